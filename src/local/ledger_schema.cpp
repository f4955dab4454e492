/*
 * Opens a ledger file and brings its schema to version kVersion, refusing files that are damaged,
 * foreign or newer. openWithSchema reads the page count first: an empty file gets every step, a
 * non-empty one is checked with quick_check (unless the caller vouches it was closed cleanly and
 * left untouched), then its user_version and expected tables. A current file only has its line
 * sums ensured. An older one runs the missing steps v(n+1)..v20 through runStep, which indexes
 * kSteps by n-1. Those steps, the version stamp and line_sums::ensure all run in one exclusive
 * transaction, and any exception closes the database before it is rethrown.
 */
#include "local/ledger_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "local/ledger_line_sums.h"
#include "local/sqlite.h"
#include "util/errors.h"

namespace tavrino::schema {
namespace {

// Creating steps use IF NOT EXISTS, so running one over a file that already has the table does not
// fail. The ALTER TABLE steps have no such guard and must run exactly once, which user_version
// provides.
void v1(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_companies (
  tax_id TEXT PRIMARY KEY,
  company_name TEXT NOT NULL,
  tax_type TEXT DEFAULT '',
  company_person TEXT DEFAULT '',
  company_industry TEXT DEFAULT '',
  accounting_standard TEXT DEFAULT '',
  enable_period TEXT DEFAULT '',
  created_at TEXT NOT NULL
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_todos (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  company_name TEXT NOT NULL,
  todo_type TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
))");
}

// The UNIQUE key on local_vouchers makes an insert fail when a voucher number is repeated for the
// same company, period and voucher word.
void v2(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_posting_tasks (
  posting_id TEXT PRIMARY KEY,
  remote_id INTEGER DEFAULT 0,
  tax_id TEXT NOT NULL,
  status INTEGER NOT NULL,
  summary TEXT DEFAULT '',
  error_msg TEXT DEFAULT '',
  balanced INTEGER DEFAULT 0,
  entries_json TEXT DEFAULT '',
  period TEXT DEFAULT '',
  local_voucher_id INTEGER,
  updated_at TEXT NOT NULL
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_vouchers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  period TEXT NOT NULL,
  voucher_word TEXT DEFAULT '记',
  voucher_no INTEGER NOT NULL,
  date_record TEXT NOT NULL,
  resume TEXT DEFAULT '',
  posting_id TEXT DEFAULT '',
  audit_status INTEGER DEFAULT 0,
  voided INTEGER DEFAULT 0,
  created_at TEXT NOT NULL,
  UNIQUE(tax_id, period, voucher_word, voucher_no)
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_voucher_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  voucher_id INTEGER NOT NULL,
  tax_id TEXT NOT NULL,
  line_no INTEGER NOT NULL,
  class_id TEXT NOT NULL,
  class_name TEXT NOT NULL,
  class_side INTEGER NOT NULL,
  amount TEXT NOT NULL,
  resume TEXT DEFAULT ''
))");
    // Indexes are created in the same step as their tables, so a file at version 2 or later always
    // has both.
    db.exec("CREATE INDEX IF NOT EXISTS idx_vouchers_tax_period ON local_vouchers(tax_id, period)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_voucher_entries_vid ON local_voucher_entries(voucher_id)");
}

// The composite primary key allows one row per company and period; the same pattern holds per
// company and year in local_year_closes.
void v3(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_periods (
  tax_id TEXT NOT NULL,
  period TEXT NOT NULL,
  closed INTEGER NOT NULL DEFAULT 0,
  carry_voucher_id INTEGER,
  closed_at TEXT DEFAULT '',
  PRIMARY KEY (tax_id, period)
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_bank_flows (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  trade_date TEXT NOT NULL,
  direction INTEGER NOT NULL,
  amount REAL NOT NULL,
  balance REAL DEFAULT 0,
  counterpart TEXT DEFAULT '',
  resume TEXT DEFAULT '',
  account_no TEXT DEFAULT '',
  voucher_id INTEGER,
  created_at TEXT NOT NULL
))");
    // The descending trade_date column orders the index newest first within each tax_id.
    db.exec("CREATE INDEX IF NOT EXISTS idx_bank_flows_tax_date ON local_bank_flows(tax_id, trade_date DESC)");
}

void v4(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_audit_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  action TEXT NOT NULL,
  target_type TEXT NOT NULL,
  target_id TEXT NOT NULL,
  summary TEXT DEFAULT '',
  detail_json TEXT DEFAULT '',
  operator_name TEXT DEFAULT '',
  created_at TEXT NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_audit_logs_tax_time ON local_audit_logs(tax_id, created_at DESC)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_audit_logs_target ON local_audit_logs(target_type, target_id)");
}

void v5(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_invoices (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  direction INTEGER NOT NULL,
  period TEXT NOT NULL,
  invoice_date TEXT NOT NULL,
  invoice_no TEXT NOT NULL,
  invoice_code TEXT DEFAULT '',
  counterpart TEXT DEFAULT '',
  amount REAL NOT NULL DEFAULT 0,
  tax_amount REAL NOT NULL DEFAULT 0,
  resume TEXT DEFAULT '',
  voucher_id INTEGER,
  created_at TEXT NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_invoices_tax_period ON local_invoices(tax_id, period DESC)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_invoices_tax_date ON local_invoices(tax_id, invoice_date DESC)");
}

// SQLite rejects ADD COLUMN for a column that already exists, so rerunning this step on a
// version-6 file would throw.
void v6(sql::Database& db) {
    db.exec("ALTER TABLE local_companies ADD COLUMN tax_login_password TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_companies ADD COLUMN personal_tax_password TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_companies ADD COLUMN business_login_password TEXT DEFAULT ''");
}

void v7(sql::Database& db) {
    db.exec("ALTER TABLE local_posting_tasks ADD COLUMN source_file_path TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_posting_tasks ADD COLUMN source_file_name TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_vouchers ADD COLUMN attachment_path TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_vouchers ADD COLUMN attachment_name TEXT DEFAULT ''");
}

// New column defaults to the empty string, so every row that existed before this step reads as
// having no deleted_at.
void v8(sql::Database& db) { db.exec("ALTER TABLE local_vouchers ADD COLUMN deleted_at TEXT DEFAULT ''"); }

void v9(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_year_closes (
  tax_id TEXT NOT NULL,
  year INTEGER NOT NULL,
  closed INTEGER DEFAULT 0,
  carry_voucher_id INTEGER,
  closed_at TEXT DEFAULT '',
  PRIMARY KEY (tax_id, year)
))");
}

// asset_no is unique per company. local_asset_depreciations allows one row per asset per period,
// so a second depreciation of the same asset in a month fails on insert.
void v10(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_fixed_assets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  asset_no TEXT NOT NULL,
  name TEXT NOT NULL,
  category_id TEXT NOT NULL,
  category_label TEXT NOT NULL,
  original_value REAL NOT NULL,
  residual_rate REAL NOT NULL DEFAULT 0.05,
  useful_years INTEGER NOT NULL,
  start_use_date TEXT NOT NULL,
  asset_class_id TEXT NOT NULL,
  asset_class_name TEXT NOT NULL,
  accum_class_id TEXT NOT NULL DEFAULT '1602',
  accum_class_name TEXT NOT NULL DEFAULT '累计折旧',
  expense_class_id TEXT NOT NULL,
  expense_class_name TEXT NOT NULL,
  accumulated_depreciation REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'active',
  remark TEXT DEFAULT '',
  created_at TEXT NOT NULL,
  UNIQUE(tax_id, asset_no)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_fixed_assets_tax ON local_fixed_assets(tax_id, status)");
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_asset_depreciations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  asset_id INTEGER NOT NULL,
  period TEXT NOT NULL,
  amount REAL NOT NULL,
  voucher_id INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(tax_id, asset_id, period)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_asset_depr_tax_period ON local_asset_depreciations(tax_id, period)");
}

void v11(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_bank_receipts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  period TEXT NOT NULL,
  trade_date TEXT NOT NULL,
  direction INTEGER NOT NULL DEFAULT 2,
  amount REAL NOT NULL DEFAULT 0,
  counterpart TEXT DEFAULT '',
  resume TEXT DEFAULT '',
  account_no TEXT DEFAULT '',
  receipt_no TEXT DEFAULT '',
  file_path TEXT DEFAULT '',
  file_name TEXT DEFAULT '',
  voucher_id INTEGER,
  created_at TEXT NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_bank_receipts_tax_period ON local_bank_receipts(tax_id, period DESC)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_bank_receipts_tax_date ON local_bank_receipts(tax_id, trade_date DESC)");
}

void v12(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_base_subjects (
  class_id TEXT PRIMARY KEY,
  class_level INTEGER NOT NULL,
  class_name_one TEXT DEFAULT '',
  class_name_two TEXT DEFAULT '',
  class_name_three TEXT DEFAULT '',
  class_name_four TEXT DEFAULT '',
  class_name_five TEXT DEFAULT '',
  class_side INTEGER NOT NULL DEFAULT 0,
  class_type INTEGER NOT NULL DEFAULT 0,
  standard_type INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_base_subjects_standard ON local_base_subjects(standard_type, status)");
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_company_subjects (
  tax_id TEXT NOT NULL,
  class_id TEXT NOT NULL,
  class_level INTEGER NOT NULL,
  class_name_one TEXT DEFAULT '',
  class_name_two TEXT DEFAULT '',
  class_name_three TEXT DEFAULT '',
  class_name_four TEXT DEFAULT '',
  class_name_five TEXT DEFAULT '',
  class_side INTEGER NOT NULL DEFAULT 0,
  class_type INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tax_id, class_id)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_company_subjects_tax ON local_company_subjects(tax_id, status)");
}

// The column must be added before the index that names it; with the two statements swapped, CREATE
// INDEX fails.
void v13(sql::Database& db) {
    db.exec("ALTER TABLE local_posting_tasks ADD COLUMN file_hash TEXT DEFAULT ''");
    db.exec("CREATE INDEX IF NOT EXISTS idx_posting_tax_file_hash ON local_posting_tasks(tax_id, file_hash)");
}

void v14(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_open_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  item_type TEXT NOT NULL,
  class_id TEXT NOT NULL,
  class_name TEXT DEFAULT '',
  amount REAL NOT NULL,
  remaining REAL NOT NULL,
  period TEXT NOT NULL,
  expect_pay_period TEXT DEFAULT '',
  source_posting_id TEXT DEFAULT '',
  source_voucher_id INTEGER,
  status INTEGER NOT NULL DEFAULT 0,
  counterpart TEXT DEFAULT '',
  resume TEXT DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_open_items_tax_status ON local_open_items(tax_id, status, period)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_open_items_posting ON local_open_items(source_posting_id)");
}

void v15(sql::Database& db) {
    db.exec("ALTER TABLE local_bank_flows ADD COLUMN match_type TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_bank_flows ADD COLUMN need_accrue INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE local_bank_flows ADD COLUMN source_posting_id TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_posting_tasks ADD COLUMN bank_flows_json TEXT DEFAULT ''");
}

// One opening balance per company, subject and as_of_period; writing the same triple again
// violates the UNIQUE key.
void v16(sql::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_opening_balances (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  class_id TEXT NOT NULL,
  class_name TEXT DEFAULT '',
  debit REAL NOT NULL DEFAULT 0,
  credit REAL NOT NULL DEFAULT 0,
  as_of_period TEXT NOT NULL,
  source_posting_id TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  UNIQUE(tax_id, class_id, as_of_period)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_opening_balances_tax ON local_opening_balances(tax_id, as_of_period)");
}

void v17(sql::Database& db) {
    db.exec("ALTER TABLE local_companies ADD COLUMN is_zero INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE local_companies ADD COLUMN legal_id_no TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_companies ADD COLUMN legal_mobile TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_companies ADD COLUMN legal_hire_date TEXT DEFAULT ''");
    // Besides new local_companies columns, this step creates the report table (one file row per
    // company, period and report_type) and the employee table below.
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_declare_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  period TEXT NOT NULL,
  report_type TEXT NOT NULL,
  file_path TEXT DEFAULT '',
  file_name TEXT DEFAULT '',
  updated_at TEXT DEFAULT '',
  UNIQUE(tax_id, period, report_type)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_declare_reports_tax_period ON local_declare_reports(tax_id, period)");
    // An employee is unique by zzhm within a company and period, so the same person gets one row
    // per period.
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_iit_employees (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  period TEXT NOT NULL,
  xm TEXT NOT NULL,
  zzlx TEXT DEFAULT '居民身份证',
  zzhm TEXT NOT NULL,
  lxdh TEXT DEFAULT '',
  rzsgrq TEXT DEFAULT '',
  sfgy TEXT DEFAULT '雇员',
  sre REAL NOT NULL DEFAULT 0,
  jbylaobxf REAL NOT NULL DEFAULT 0,
  jbylbxf REAL NOT NULL DEFAULT 0,
  sybxf REAL NOT NULL DEFAULT 0,
  zfgjj REAL NOT NULL DEFAULT 0,
  source TEXT DEFAULT 'manual',
  updated_at TEXT DEFAULT '',
  UNIQUE(tax_id, period, zzhm)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_iit_employees_tax_period ON local_iit_employees(tax_id, period)");
}

// Twelve columns are added in sequence. A failure partway leaves the earlier ones inside the open
// transaction, and the commit in openWithSchema is then never reached.
void v18(sql::Database& db) {
    db.exec("ALTER TABLE local_invoices ADD COLUMN buyer_type INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE local_invoices ADD COLUMN buyer_tax_id TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN buyer_address TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN buyer_phone TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN buyer_bank TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN bank_account TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN goods_name TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN tax_rate REAL NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE local_invoices ADD COLUMN pdf_path TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN pdf_name TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN issue_status TEXT DEFAULT ''");
    db.exec("ALTER TABLE local_invoices ADD COLUMN issue_source TEXT DEFAULT ''");
}

void v19(sql::Database& db) {
    db.exec("ALTER TABLE local_iit_employees ADD COLUMN role TEXT DEFAULT 'employee'");
    db.exec(R"(CREATE TABLE IF NOT EXISTS local_declare_partners (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tax_id TEXT NOT NULL,
  name TEXT NOT NULL,
  sfz TEXT NOT NULL,
  phone TEXT DEFAULT '',
  email TEXT DEFAULT '',
  join_date TEXT DEFAULT '',
  salary REAL NOT NULL DEFAULT 0,
  position TEXT DEFAULT '合伙人',
  updated_at TEXT DEFAULT '',
  UNIQUE(tax_id, sfz)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_declare_partners_tax ON local_declare_partners(tax_id)");
}

// Last step; its position in kSteps must equal kVersion.
void v20(sql::Database& db) { db.exec("ALTER TABLE local_posting_tasks ADD COLUMN user_ask TEXT DEFAULT ''"); }

using StepFn = void (*)(sql::Database&);
// Entry n-1 is step n. More initializers than kVersion fails to compile, so adding a step means
// adding it here and raising kVersion.
constexpr StepFn kSteps[kVersion] = {v1,  v2,  v3,  v4,  v5,  v6,  v7,  v8,  v9,  v10,
                                     v11, v12, v13, v14, v15, v16, v17, v18, v19, v20};

}  // namespace

// Runs one step with no transaction of its own; openWithSchema supplies the exclusive one.
void runStep(sql::Database& db, int n) {
    // The range check keeps kSteps in bounds: n = 0 or n = 21 throws StateError instead of reading
    // past the array.
    if (n < 1 || n > kVersion) throw StateError("未知的账套结构版本");
    kSteps[n - 1](db);
}

namespace {

// What the user reads about a file that is not a sound ledger; nothing was written to it.
[[noreturn]] void refuseFile(const std::string& path, bool damaged) {
    // damaged picks between the two messages. Both name the unchanged path and how to start over
    // and restore, and every call throws before any write.
    throw LedgerError(std::string(damaged ? "本地账套文件已损坏，无法打开。" : "本地账套文件不是本程序的账套，无法打开。") +
                      "文件未做任何改动，仍在：" + path +
                      "。可将它移到别处后点「重试」（会新建空账套），再到「设置 → 本地数据 → 从备份恢复 / "
                      "迁移」恢复备份。");
}

// Pages in the file; a file that SQLite cannot read at all (random bytes, a damaged header)
// fails here, on the first read.
int64_t pageCount(sql::Database& db, const std::string& path) {
    // This is the first read of the file. A SqliteError here means SQLite cannot read it at all
    // and is reported as damage; a step with no row yields 0, which openWithSchema treats as an
    // empty file.
    try {
        auto st = db.prepare("PRAGMA page_count");
        return st.step() ? st.int64(0) : 0;
    } catch (const sql::SqliteError&) {
        refuseFile(path, true);
    }
}

// An estimate of how many virtual-machine steps quick_check spends on a page of a ledger file; it only
// paces the progress told, so an estimate is enough.
constexpr int64_t kCheckStepsPerPage = 1500;
// SQLite calls the progress handler once per this many virtual-machine steps.
constexpr int kCheckStepsPerTick = 200000;

// Reads every page; on a big file this takes seconds, so it tells how far it has come.
void quickCheck(sql::Database& db, const std::string& path, int64_t pages, const line_sums::Progress& progress) {
    // ticks counts handler calls, and told is the last percentage reported, so reports only rise.
    int64_t ticks = 0;
    int told = 0;
    // Example: 1000 pages gives an estimate of 1,500,000 steps. Tick 1 reports 200000*100/1500000
    // = 13, tick 7 reports 93, and tick 8 computes 106, which is held back; only the call after
    // the check reports 100. Returning 0 lets SQLite continue, since a non-zero value would
    // interrupt the statement.
    std::function<int()> tick = [&] {
        const int64_t p = ++ticks * kCheckStepsPerTick * 100 / std::max<int64_t>(1, pages * kCheckStepsPerPage);
        if (p > told && p < 100) progress(told = static_cast<int>(p));
        return 0;
    };
    // Without a callback no handler is installed and no percentages are reported.
    if (progress) {
        progress(0);
        // A captureless lambda converts to the C function pointer the API needs; it calls tick
        // through the void* passed alongside. tick lives on this frame, so the handler must be
        // removed before returning.
        sqlite3_progress_handler(
            db.handle(), kCheckStepsPerTick, [](void* f) { return (*static_cast<std::function<int()>*>(f))(); }, &tick);
    }
    // The file counts as sound only when the first result row is exactly "ok". A thrown
    // SqliteError, no row or any other text leaves ok false.
    bool ok = false;
    try {
        auto st = db.prepare("PRAGMA quick_check");
        ok = st.step() && st.text(0) == "ok";
    } catch (const sql::SqliteError&) {
    }
    if (progress) {
        // The handler is removed before refuseFile can throw, so no handler is left pointing at
        // tick after this frame is gone.
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        progress(100);
    }
    if (!ok) refuseFile(path, true);
}

// The tables every version of our file has from `version` on.
bool hasOurTables(sql::Database& db, int64_t version) {
    // Tables from local_companies onward; version 1 had only the first two, and from version 2 the
    // three voucher-related tables are required as well.
    std::vector<std::string> wanted{"local_companies", "local_todos"};
    if (version >= 2) {
        for (const char* t : {"local_posting_tasks", "local_vouchers", "local_voucher_entries"}) wanted.emplace_back(t);
    }
    auto st = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    for (const auto& name : wanted) {
        // One prepared statement serves every name: reset before rebinding so each step runs the
        // query afresh. The first missing table returns false.
        st.reset();
        st.bind(1, name);
        if (!st.step()) return false;
    }
    return true;
}

}  // namespace

void openWithSchema(sql::Database& db, const std::string& path, bool unchangedSinceCleanClose,
                    const line_sums::Progress& progress, const line_sums::Progress& checkProgress) {
    // Opened before the try, so a failed open leaves nothing to close here.
    db.open(path);
    try {
        // The schema goes only into a file without pages: new, or left empty by an interrupted
        // first start. Any other file must already be ours and sound; one that is not is
        // refused before anything is written to it.
        int from = 1;
        // With no pages, from stays 1 and every step runs: a new file, or one left empty by an
        // interrupted first start.
        if (const int64_t pages = pageCount(db, path); pages > 0) {
            // The whole-file check runs for any file not vouched for by the caller.
            if (!unchangedSinceCleanClose) quickCheck(db, path, pages, checkProgress);
            const int64_t v = db.userVersion();
            // A file written by a newer build must not be stamped back to our version.
            if (v > kVersion) throw LedgerError("账套文件版本较新，请升级客户端后再打开");
            // A non-empty file whose user_version is 0 or negative, or which lacks the tables its
            // version requires, is refused as foreign.
            if (v < 1 || !hasOurTables(db, v)) refuseFile(path, false);
            // A current file needs no transaction; only the line sums are made or rebuilt.
            // Failures there still reach the catch below.
            if (v == kVersion) {
                line_sums::ensure(db, progress);
                return;
            }
            // Example: a file at version 17 gives from = 18, so steps 18, 19 and 20 run.
            from = static_cast<int>(v) + 1;
        }
        // Everything from here to commit is one exclusive transaction: steps, version stamp and
        // line sums. An exception anywhere skips commit.
        sql::Transaction tx(db, sql::Transaction::Mode::Exclusive);
        for (int n = from; n <= kVersion; ++n) runStep(db, n);
        // The version is stamped inside the transaction, so it lands together with the schema it
        // describes.
        db.setUserVersion(kVersion);
        line_sums::ensure(db, progress);
        tx.commit();
    } catch (...) {
        db.close();
        throw;
    }
}

}  // namespace tavrino::schema
