// Every date and month the books store passes one rule (util/date_rule.h): a date is a real
// calendar day, a month a real month stored as it normalises ("2024年2月" is 2024-02). A door
// given anything else refuses with a LedgerError and stores nothing, whoever sent the value: a
// form, the service's answers (the posting import), a file (the opening balances). A real day is
// taken in any plain spelling (2024/02/29, 20240229, 2024年2月29日, blanks around it) and stored
// as YYYY-MM-DD.
//
// The doors are the ledger's writers of date and month columns, found by
//   grep -rnE "INSERT|UPDATE " -A4 src/local --include=*.cpp | grep -E "_date|period|date_record"
// Each writer of a value from outside is a row below. Not rows:
// - the dates of a person (the roster's hire dates, the legal person's and the partners' dates:
//   rzsgrq, legal_hire_date, join_date), which the person rule covers (checkPerson in
//   util/form_values.h, with its own door tests);
// - columns made from values the rows check: the line sums' and audit rows' months (a voucher's),
//   the open items' months (the import's book month), the write-off's vouchers (the voucher
//   writer checks every voucher), its repaired trade dates and expected pay months (from stored
//   flows and their month).
#include <gtest/gtest.h>

#include <functional>

#include "core/ledger_fixture.h"
#include "local/local_ledger.h"
#include "local/sqlite.h"
#include "models/fixed_asset.h"
#include "models/invoice.h"
#include "models/posting_task.h"
#include "util/text.h"

using namespace tavrino;

namespace {

const std::string kDatesTax = "91330100MA2DATES01";

std::vector<LocalVoucherEntry> datedPair() {
    LocalVoucherEntry debit, credit;
    debit.class_id = "5602";
    debit.class_name = "管理费用";
    debit.amount = "100";
    credit.class_id = "1002";
    credit.class_name = "银行存款";
    credit.class_side = 1;
    credit.amount = "100";
    return {debit, credit};
}

FixedAssetUpsert asset(const std::string& start) {
    FixedAssetUpsert in;
    in.taxId = kDatesTax;
    in.name = "笔记本电脑";
    in.originalValue = 6000;
    in.startUseDate = start;
    return in;
}

InvoiceUpsert invoice(const std::string& period, const std::string& date) {
    InvoiceUpsert in;
    in.tax_id = kDatesTax;
    in.period = period;
    in.invoice_date = date;
    in.invoice_no = "00012345";
    in.amount = 100;
    return in;
}

PostingTaskDetail task(const std::string& id) {
    PostingTaskDetail t;
    t.posting_id = id;
    t.tax_id = kDatesTax;
    t.status = kPostingSucceeded;
    t.summary = "采购";
    return t;
}

PostingEntry entry(const std::string& classId, int64_t side, const std::string& date) {
    PostingEntry e;
    e.class_id = classId;
    e.class_name = classId == "5602" ? "管理费用" : "银行存款";
    e.class_side = side;
    e.amount = "100";
    e.resume = "办公用品";
    e.date_record = date;
    return e;
}

// A new task each time: the import writes a task once.
PostingTaskDetail importedVouchers(const std::string& date) {
    static int tasks = 0;
    PostingTaskDetail t = task("P-V-" + std::to_string(++tasks));
    t.entries = {entry("5602", 0, date), entry("1002", 1, date)};
    return t;
}

// A new task each time: the import writes a task once.
PostingTaskDetail importedGroups(const std::string& date) {
    static int tasks = 0;
    PostingTaskDetail t = task("P-G-" + std::to_string(++tasks));
    t.entries = {entry("5602", 0, date), entry("1002", 1, date)};
    for (PostingEntry& e : t.entries) e.voucher_group = "G1";
    return t;
}

// A new task each time: the import writes a task once.
PostingTaskDetail importedFlow(const std::string& date) {
    static int tasks = 0;
    PostingTaskDetail t = task("P-F-" + std::to_string(++tasks));
    BankFlowTxHint h;
    h.amount = 50;
    h.direction = 2;
    h.trade_date = date;
    h.resume = "付款";
    h.skip_posting = true;
    t.bank_flows = {h};
    return t;
}

IitEmployeeRow person() {
    IitEmployeeRow r;
    r.xm = "林岚";
    r.zzhm = "11010519491231002X";
    r.sre = 8000;
    return r;
}

enum class Kind { date, month };

struct Door {
    const char* name;
    Kind kind;
    std::function<void(LocalLedger&)> seed;
    std::function<void(LocalLedger&, const std::string&)> write;
    const char* stored;  // SQL listing what the door stores
};

// Every row the query gives, columns joined by "," and rows by ";".
std::string rowsOf(LocalLedger& l, const char* query) {
    auto st = l.db().prepare(query);
    std::string out;
    while (st.step()) {
        for (int c = 0; c < st.columnCount(); ++c) out += (c ? "," : "") + (st.isNull(c) ? "<null>" : st.text(c));
        out += ";";
    }
    return out;
}

class StoredDatesTest : public ::testing::Test {};

TEST_F(StoredDatesTest, EveryDoorStoresOnlyRealDaysAndMonths) {
    const auto none = [](LocalLedger&) {};
    const auto company = [](LocalLedger& l) {
        l.upsertCompany("岚舟科技", kDatesTax, {.enablePeriod = "2024-01"});
    };
    const Door doors[] = {
        {"新增资产", Kind::date, none, [](LocalLedger& l, const std::string& v) { l.upsertFixedAsset(asset(v)); },
         "SELECT start_use_date FROM local_fixed_assets"},
        {"编辑资产", Kind::date, [](LocalLedger& l) { l.upsertFixedAsset(asset("2024-01-15")); },
         [](LocalLedger& l, const std::string& v) {
             FixedAssetUpsert in = asset(v);
             in.id = 1;
             l.upsertFixedAsset(in);
         },
         "SELECT start_use_date FROM local_fixed_assets"},
        {"新增凭证", Kind::date, none,
         [](LocalLedger& l, const std::string& v) {
             l.createManualVoucher(kDatesTax, "2024-02", v, "办公费", datedPair(), "张三");
         },
         "SELECT period, date_record FROM local_vouchers"},
        {"修改凭证", Kind::date,
         [](LocalLedger& l) { l.createManualVoucher(kDatesTax, "2024-02", "2024-02-01", "办公费", datedPair(), "张三"); },
         [](LocalLedger& l, const std::string& v) { l.updateVoucher(1, v, "办公费", datedPair(), "张三"); },
         "SELECT period, date_record FROM local_vouchers"},
        {"新增发票", Kind::date, none, [](LocalLedger& l, const std::string& v) { l.upsertInvoice(invoice("2024-02", v)); },
         "SELECT period, invoice_date FROM local_invoices"},
        {"修改发票", Kind::date, [](LocalLedger& l) { l.upsertInvoice(invoice("2024-02", "2024-02-01")); },
         [](LocalLedger& l, const std::string& v) {
             InvoiceUpsert in = invoice("2024-02", v);
             in.id = 1;
             l.upsertInvoice(in);
         },
         "SELECT period, invoice_date FROM local_invoices"},
        {"智能记账的凭证日期", Kind::date, none,
         [](LocalLedger& l, const std::string& v) { l.materializeVoucherFromPosting(importedVouchers(v), "2024-02"); },
         "SELECT period, date_record FROM local_vouchers"},
        {"智能记账的分组凭证日期", Kind::date, none,
         [](LocalLedger& l, const std::string& v) { l.materializeVoucherFromPosting(importedGroups(v), "2024-02"); },
         "SELECT period, date_record FROM local_vouchers"},
        {"智能记账的银行流水", Kind::date, none,
         [](LocalLedger& l, const std::string& v) { l.materializeVoucherFromPosting(importedFlow(v), "2024-02"); },
         "SELECT trade_date FROM local_bank_flows"},
        {"发票所属期", Kind::month, none, [](LocalLedger& l, const std::string& v) { l.upsertInvoice(invoice(v, "")); },
         "SELECT period FROM local_invoices"},
        {"企业启用年月", Kind::month, none,
         [](LocalLedger& l, const std::string& v) { l.upsertCompany("岚舟科技", kDatesTax, {.enablePeriod = v}); },
         "SELECT enable_period FROM local_companies"},
        {"期初余额", Kind::month, none,
         [](LocalLedger& l, const std::string& v) {
             PostingTaskDetail t = task("P-O");
             t.entries = {entry("1002", 0, ""), entry("4001", 1, "")};
             l.replaceOpeningBalancesFromPosting(v, t, kDatesTax);
         },
         "SELECT DISTINCT as_of_period FROM local_opening_balances"},
        {"申报报表", Kind::month, none,
         [](LocalLedger& l, const std::string& v) {
             l.upsertDeclareReport("利润表.xlsx", "/att/利润表.xlsx", v, "profit", kDatesTax);
         },
         "SELECT period FROM local_declare_reports"},
        {"个税花名册", Kind::month, none,
         [](LocalLedger& l, const std::string& v) { l.replaceIitEmployees({person()}, v, kDatesTax); },
         "SELECT period FROM local_iit_employees"},
        {"智能记账任务", Kind::month, none,
         [](LocalLedger& l, const std::string& v) {
             PostingSourceFileOptions o;
             o.period = v;
             l.savePostingSourceFile("单据.pdf", "/att/单据.pdf", "P-T", kDatesTax, o);
         },
         "SELECT period FROM local_posting_tasks"},
        {"归档回单", Kind::month, none,
         [](LocalLedger& l, const std::string& v) { l.archiveBankReceipt(kDatesTax, v, "/att/回单.pdf", "回单.pdf", ""); },
         "SELECT period, trade_date FROM local_bank_receipts"},
        {"修改回单", Kind::month,
         [](LocalLedger& l) { l.archiveBankReceipt(kDatesTax, "2024-01", "/att/回单.pdf", "回单.pdf", ""); },
         [](LocalLedger& l, const std::string& v) { l.updateBankReceiptMeta(1, v, "回单"); },
         "SELECT period, trade_date FROM local_bank_receipts"},
        {"计提折旧", Kind::month,
         [&](LocalLedger& l) {
             company(l);
             l.upsertFixedAsset(asset("2023-12-31"));
         },
         [](LocalLedger& l, const std::string& v) { l.runMonthlyDepreciation(v, kDatesTax); },
         "SELECT DISTINCT period FROM local_asset_depreciations"},
        {"月末结账", Kind::month,
         [&](LocalLedger& l) {
             company(l);
             l.runMonthClose("2024-01", kDatesTax);  // months close in order
         },
         [](LocalLedger& l, const std::string& v) { l.runMonthClose(v, kDatesTax); },
         "SELECT period FROM local_periods WHERE closed = 1"},
    };
    struct Value {
        const char* text;
        const char* stored;  // what the door keeps of it; none: refused
    };
    // A real day in any plain spelling is stored as that day.
    const std::vector<Value> dates = {
        {"2024-13-01", nullptr},       {"2024-02-30", nullptr},       {"2024-00-10", nullptr},
        {"2023-02-29", nullptr},       {"abc", nullptr},              {"2024-02-29", "2024-02-29"},
        {" 2024-02-29 ", "2024-02-29"}, {"2024-2-29", "2024-02-29"},   {"2024/02/29", "2024-02-29"},
        {"2024.02.29", "2024-02-29"},  {"20240229", "2024-02-29"},    {"2024年2月29日", "2024-02-29"},
    };
    const std::vector<Value> months = {
        {"2024-13", nullptr}, {"2024-00", nullptr}, {"2024-02-30", nullptr}, {"2024年2月", "2024-02"},
    };
    for (const Door& door : doors) {
        test::TempDir dir;
        LocalLedger ledger(dir.str());
        ledger.bindOwner(1);
        door.seed(ledger);
        for (const Value& v : door.kind == Kind::date ? dates : months) {
            SCOPED_TRACE(std::string(door.name) + " " + v.text);
            const std::string before = rowsOf(ledger, door.stored);
            std::string refusal;
            try {
                door.write(ledger, v.text);
            } catch (const LedgerError& e) {
                refusal = e.what();
            }
            const std::string after = rowsOf(ledger, door.stored);
            if (v.stored) {
                EXPECT_EQ(refusal, "");
                EXPECT_NE(after.find(v.stored), std::string::npos) << after;
                // Stored as the day, never as it was spelled.
                if (trim(v.text) != v.stored) {
                    EXPECT_EQ(after.find(trim(v.text)), std::string::npos) << after;
                }
            } else {
                EXPECT_NE(refusal, "") << "stored: " << after;
                EXPECT_EQ(after, before);
            }
        }
    }
}

}  // namespace
