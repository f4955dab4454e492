/*
 * Checks the ledger file schema and the SQLite wrapper. A new file opened with
 * schema::openWithSchema reaches user_version 20 with its tables and indices. Files built by
 * running only steps 1..v upgrade to the same description as a fresh file, keep their rows and
 * fill added columns with defaults. A newer file is refused and left untouched, a failed upgrade
 * leaves the old version, and unique keys reject repeats. describe turns every local table, column
 * and explicit index into one comparable text, and makeOldFile builds a file at version v by
 * running steps 1..v and stamping that version.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/temp_dir.h"
#include "local/ledger_schema.h"
#include "local/local_ledger.h"
#include "util/errors.h"

using namespace tavrino;
using tavrino::test::TempDir;

namespace {

// Every table with its columns in order (name, type, not-null, default) and every index with its columns.
std::string describe(sql::Database& d) {
    std::string out;
    // The underscore is escaped so LIKE matches the literal prefix local_ rather than any one
    // character; ordering by name makes the text independent of creation order.
    auto tables = d.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'local\\_%' ESCAPE '\\' ORDER BY name");
    while (tables.step()) {
        const std::string t = tables.text(0);
        out += "T " + t + ":";
        auto cols = d.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
        cols.bind(1, t);
        while (cols.step())
            out += " " + cols.text(0) + "/" + cols.text(1) + "/" + cols.text(2) + "/" + cols.text(3) + "/" + cols.text(4);
        out += "\n";
    }
    // Automatic indices that SQLite makes for UNIQUE and PRIMARY KEY constraints have NULL sql, so
    // only explicit CREATE INDEX statements are compared, by their exact text.
    auto idx = d.prepare("SELECT name, tbl_name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name");
    while (idx.step()) out += "I " + idx.text(0) + " " + idx.text(1) + " " + idx.text(2) + "\n";
    return out;
}

int64_t queryInt(sql::Database& d, const std::string& q) {
    auto st = d.prepare(q);
    // -1 when the query yields no row, so a missing result cannot pass as a count of zero.
    return st.step() ? st.int64(0) : -1;
}

// A file as an older build left it: steps 1..v and user_version v.
void makeOldFile(const std::string& path, int v) {
    sql::Database d;
    d.open(path);
    // Steps run in order from 1 with no version check, so the file holds exactly what steps 1..v
    // create.
    for (int n = 1; n <= v; ++n) schema::runStep(d, n);
    d.setUserVersion(v);
}

}  // namespace

TEST(LedgerSchema, NewFileHasTwentyTablesAndIndices) {
    TempDir dir;
    sql::Database d;
    schema::openWithSchema(d, (dir / "a.db").string());
    EXPECT_EQ(d.userVersion(), 20);
    // The line-sum objects are left out of the table count and counted apart below across every
    // object type, since they carry no version of their own.
    EXPECT_EQ(queryInt(d, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name LIKE 'local%' "
                        "AND name NOT LIKE 'local_line_sums%'"),
              20);
    // The line sums, their stamp, the kept cash flows and the lines' keys lie beside the twenty,
    // without a version of their own.
    EXPECT_EQ(queryInt(d, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'local_line_sum%'"), 24);
    EXPECT_EQ(queryInt(d, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx%'"), 20);
    // The whole description is streamed on failure so a column-order difference can be read off
    // directly.
    const std::string desc = describe(d);
    // Column order of tables that grew over several steps.
    EXPECT_NE(desc.find("T local_posting_tasks: posting_id/TEXT/0//1 remote_id/INTEGER/0/0/0 tax_id/TEXT/1//0 "
                        "status/INTEGER/1//0 summary/TEXT/0/''/0 error_msg/TEXT/0/''/0 balanced/INTEGER/0/0/0 "
                        "entries_json/TEXT/0/''/0 period/TEXT/0/''/0 local_voucher_id/INTEGER/0//0 "
                        "updated_at/TEXT/1//0 source_file_path/TEXT/0/''/0 source_file_name/TEXT/0/''/0 "
                        "file_hash/TEXT/0/''/0 bank_flows_json/TEXT/0/''/0 user_ask/TEXT/0/''/0\n"),
              std::string::npos)
        << desc;
}

TEST(LedgerSchema, OldFilesUpgradeToTheSameSchemaKeepingRows) {
    TempDir dir;
    sql::Database fresh;
    schema::openWithSchema(fresh, (dir / "fresh.db").string());
    const std::string want = describe(fresh);
    // Each version gets its own file, upgraded separately and compared with the fresh description,
    // so an upgrade path that places a column differently or misses an index fails.
    for (int v : {1, 3, 8, 14, 17, 19}) {
        const std::string path = (dir / ("v" + std::to_string(v) + ".db")).string();
        makeOldFile(path, v);
        {
            sql::Database d;
            d.open(path);
            d.exec("INSERT INTO local_companies(tax_id, company_name, created_at) VALUES('T1','华北商贸','2024-01-01T00:00:00.000')");
            // Each insert is guarded by the first version whose table takes it: bank flows from 3,
            // employees from 17, posting tasks from 2.
            if (v >= 3)
                d.exec("INSERT INTO local_bank_flows(tax_id, trade_date, direction, amount, created_at) "
                       "VALUES('T1','2024-01-02',1,12.5,'x')");
            if (v >= 17)
                d.exec("INSERT INTO local_iit_employees(tax_id, period, xm, zzhm) VALUES('T1','2024-01','张三','110')");
            if (v >= 2)
                d.exec("INSERT INTO local_posting_tasks(posting_id, tax_id, status, updated_at) VALUES('P1','T1',2,'x')");
        }
        sql::Database d;
        schema::openWithSchema(d, path);
        EXPECT_EQ(d.userVersion(), 20) << v;
        EXPECT_EQ(describe(d), want) << "from version " << v;
        // Columns added by later steps must read their defaults on old rows: is_zero 0,
        // legal_mobile empty, need_accrue 0, role employee.
        auto st = d.prepare("SELECT company_name, is_zero, legal_mobile FROM local_companies");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), "华北商贸");
        EXPECT_EQ(st.int64(1), 0);
        EXPECT_EQ(st.text(2), "");
        // At version 1 no task row was written, so the expected count is 0; otherwise the one task
        // row must carry an empty user_ask.
        EXPECT_EQ(queryInt(d, "SELECT COUNT(*) FROM local_posting_tasks WHERE user_ask = ''"), v >= 2 ? 1 : 0);
        if (v >= 3) {
            auto bf = d.prepare("SELECT amount, need_accrue FROM local_bank_flows");
            ASSERT_TRUE(bf.step());
            EXPECT_EQ(bf.real(0), 12.5);
            EXPECT_EQ(bf.int64(1), 0);
        }
        if (v >= 17) {
            auto e = d.prepare("SELECT role FROM local_iit_employees");
            ASSERT_TRUE(e.step());
            EXPECT_EQ(e.text(0), "employee");
        }
    }
}

TEST(LedgerSchema, NewerFileIsRefusedAndLeftUntouched) {
    TempDir dir;
    const std::string path = (dir / "newer.db").string();
    {
        sql::Database d;
        d.open(path);
        d.exec("CREATE TABLE future(x)");
        d.setUserVersion(21);
    }
    sql::Database d;
    try {
        // Version 21 is one past the highest version the opener knows, so it must throw before
        // running any step.
        schema::openWithSchema(d, path);
        FAIL();
    } catch (const LedgerError& e) {
        EXPECT_STREQ(e.what(), "账套文件版本较新，请升级客户端后再打开");
    }
    // After the refusal the handle is closed, and a second connection still sees version 21 and no
    // local object.
    EXPECT_FALSE(d.isOpen());
    sql::Database check;
    check.open(path);
    EXPECT_EQ(check.userVersion(), 21);
    EXPECT_EQ(queryInt(check, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'local%'"), 0);
}

TEST(LedgerSchema, FailedUpgradeRollsBackWholly) {
    TempDir dir;
    const std::string path = (dir / "v7.db").string();
    makeOldFile(path, 7);
    {
        sql::Database d;
        d.open(path);
        d.exec("ALTER TABLE local_vouchers ADD COLUMN deleted_at TEXT");  // added by hand: step 8 collides
    }
    sql::Database d;
    // Step 8 fails on the column added by hand; the checks below require the upgrade to be all or
    // nothing, with version 7 kept and local_year_closes absent.
    EXPECT_ANY_THROW(schema::openWithSchema(d, path));
    sql::Database check;
    check.open(path);
    EXPECT_EQ(check.userVersion(), 7);
    EXPECT_EQ(queryInt(check, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'local_year_closes'"), 0);
}

TEST(LedgerSchema, UniqueConstraintsRejectDuplicates) {
    TempDir dir;
    sql::Database d;
    schema::openWithSchema(d, (dir / "u.db").string());
    // Each insert succeeds once on the empty file and must throw when repeated, so every table
    // listed has a unique constraint among the columns given.
    const std::pair<const char*, const char*> dupes[] = {
        {"INSERT INTO local_vouchers(tax_id, period, voucher_word, voucher_no, date_record, created_at) "
         "VALUES('T','2024-01','记',1,'2024-01-01','x')", "vouchers"},
        {"INSERT INTO local_opening_balances(tax_id, class_id, as_of_period) VALUES('T','1001','2024-01')", "opening"},
        {"INSERT INTO local_iit_employees(tax_id, period, xm, zzhm) VALUES('T','2024-01','A','1')", "iit"},
        {"INSERT INTO local_declare_partners(tax_id, name, sfz) VALUES('T','A','1')", "partners"},
        {"INSERT INTO local_fixed_assets(tax_id, asset_no, name, category_id, category_label, original_value, "
         "useful_years, start_use_date, asset_class_id, asset_class_name, expense_class_id, expense_class_name, "
         "created_at) VALUES('T','FW-0001','A','c','l',1,1,'d','1601','固定资产','6602','管理费用','x')", "assets"},
        {"INSERT INTO local_asset_depreciations(tax_id, asset_id, period, amount, voucher_id, created_at) "
         "VALUES('T',1,'2024-01',1,1,'x')", "depr"},
    };
    for (const auto& [q, name] : dupes) {
        d.exec(q);
        EXPECT_THROW(d.exec(q), sql::SqliteError) << name;
    }
}

TEST(SqliteWrapper, TypedReadersAndTransactionGuard) {
    TempDir dir;
    sql::Database d;
    d.open((dir / "w.db").string());
    d.exec("CREATE TABLE t(a, b)");
    // bindAll binds from parameter 1 in order; the quoted text is stored as a value, never run as
    // SQL, as the unchanged table and the final count confirm.
    d.prepare("INSERT INTO t VALUES(?, ?)").bindAll(std::string("x'; DROP TABLE t; --"), 2.5).exec();
    auto st = d.prepare("SELECT a, b FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "x'; DROP TABLE t; --");
    // Non-numeric text read as an integer throws rather than yielding 0, while the real 2.5 reads
    // as 2 by int64 and as 2.5 by text.
    EXPECT_THROW(st.int64(0), RecordFormatError);
    EXPECT_EQ(st.int64(1), 2);
    EXPECT_EQ(st.text(1), "2.5");
    {
        sql::Transaction tx(d);
        d.exec("INSERT INTO t VALUES(1, 1)");
        // A second Transaction on a connection already inside one throws StateError; the outer
        // guard then leaves scope uncommitted and rolls the insert back, leaving one row.
        EXPECT_THROW(sql::Transaction nested(d), StateError);
    }  // not committed: rolled back
    EXPECT_EQ(queryInt(d, "SELECT COUNT(*) FROM t"), 1);
}
