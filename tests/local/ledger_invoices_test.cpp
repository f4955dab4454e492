/*
 * Exercises the local invoice store through the ledger fixture: upsertInvoice inserts when no id
 * is given and otherwise updates, keeping the columns the caller left unset, listInvoices filters
 * by company, direction, search text and period, and deleteInvoice removes by id. Tests that check
 * created_at fix the clock first, and TearDown clears it. The last test runs hand-written SELECTs
 * through the record readers to check their defaults and failures.
 */
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/clock.h"
#include "util/errors.h"

using namespace tavrino;
using tavrino::test::LedgerTest;

namespace {

class Invoices : public LedgerTest {
protected:
    // Passing an empty function clears the fixed clock so no later test sees it.
    void TearDown() override { Clock::setForTesting({}); }

    // Builds the smallest upsert for T1; the date defaults to empty, which the store fills with
    // the first day of the period.
    static InvoiceUpsert basic(const std::string& no, const std::string& period, const std::string& date = "") {
        InvoiceUpsert u;
        u.tax_id = "T1";
        u.invoice_no = no;
        u.period = period;
        u.invoice_date = date;
        return u;
    }
    std::vector<std::string> numbers(const std::vector<LocalInvoice>& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i.invoice_no);
        return out;
    }
    std::string createdAt(int64_t id) {
        auto st = ledger->db().prepare("SELECT created_at FROM local_invoices WHERE id = ?");
        st.bindAll(id);
        return st.step() ? st.text(0) : std::string("<none>");
    }
};

}  // namespace

TEST_F(Invoices, InsertWithoutIdStampsCreatedAtAndFillsTheDate) {
    // The last field, 123000, comes out as ".123" in the stamp, and 0 in the next test as ".000".
    Clock::setForTesting([] { return fromLocal({2024, 5, 6, 7, 8, 9, 123000}); });
    // Number, period and counterpart are trimmed on save; direction defaults to 1, voucher to none
    // and rate to 0.
    InvoiceUpsert u = basic(" 0001 ", " 2024-05 ");
    u.counterpart = " 甲公司 ";
    u.amount = 100;
    u.tax_amount = 13;
    const int64_t id = ledger->upsertInvoice(u);
    EXPECT_EQ(createdAt(id), "2024-05-06T07:08:09.123");

    const auto list = ledger->listInvoices("T1");
    ASSERT_EQ(list.size(), 1u);
    const LocalInvoice& inv = list[0];
    EXPECT_EQ(inv.id, id);
    EXPECT_EQ(inv.invoice_no, "0001");
    EXPECT_EQ(inv.period, "2024-05");
    EXPECT_EQ(inv.invoice_date, "2024-05-01");
    EXPECT_EQ(inv.counterpart, "甲公司");
    EXPECT_EQ(inv.direction, 1);
    EXPECT_FALSE(inv.voucher_id.has_value());
    EXPECT_EQ(inv.pdf_path, "");
    EXPECT_DOUBLE_EQ(inv.tax_rate, 0);
}

TEST_F(Invoices, EditKeepsColumnsTheCallerDidNotSupply) {
    Clock::setForTesting([] { return fromLocal({2024, 5, 6, 7, 8, 9, 0}); });
    InvoiceUpsert full = basic("0001", "2024-05", "2024-05-10");
    full.voucher_id = 42;
    full.buyer_type = 1;
    full.buyer_tax_id = "91110000";
    full.buyer_address = "北京";
    full.goods_name = "咨询服务";
    full.tax_rate = 0.06;
    full.pdf_path = "/att/inv.pdf";
    full.pdf_name = "inv.pdf";
    full.issue_status = "issued";
    full.issue_source = "service";
    const int64_t id = ledger->upsertInvoice(full);

    // The clock moves on so the created_at check below shows that an edit keeps the first stamp.
    Clock::setForTesting([] { return fromLocal({2025, 1, 1, 0, 0, 0, 0}); });
    // The invoices page edits only the basic fields.
    InvoiceUpsert edit = basic("0002", "2024-06");
    edit.id = id;
    edit.direction = -1;
    edit.amount = 200;
    edit.resume = " 改 ";
    EXPECT_EQ(ledger->upsertInvoice(edit), id);

    const LocalInvoice inv = ledger->listInvoices("T1").at(0);
    EXPECT_EQ(inv.invoice_no, "0002");
    EXPECT_EQ(inv.invoice_date, "2024-06-01");
    EXPECT_EQ(inv.direction, -1);
    EXPECT_DOUBLE_EQ(inv.amount, 200);
    EXPECT_EQ(inv.resume, "改");
    EXPECT_EQ(inv.voucher_id, 42);
    EXPECT_EQ(inv.buyer_tax_id, "91110000");
    EXPECT_EQ(inv.goods_name, "咨询服务");
    EXPECT_DOUBLE_EQ(inv.tax_rate, 0.06);
    EXPECT_EQ(inv.pdf_path, "/att/inv.pdf");
    EXPECT_EQ(inv.issue_status, "issued");
    EXPECT_EQ(createdAt(id), "2024-05-06T07:08:09.000");
    // These columns are read straight from the table to show that the edit left them as stored.
    auto st = ledger->db().prepare(
        "SELECT buyer_type, buyer_address, pdf_name, issue_source FROM local_invoices WHERE id = ?");
    st.bindAll(id);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 1);
    EXPECT_EQ(st.text(1), "北京");
    EXPECT_EQ(st.text(2), "inv.pdf");
    EXPECT_EQ(st.text(3), "service");

    // A supplied value replaces the stored one.
    edit.pdf_path = "";
    edit.voucher_id = 7;
    ledger->upsertInvoice(edit);
    const LocalInvoice again = ledger->listInvoices("T1").at(0);
    EXPECT_EQ(again.pdf_path, "");
    EXPECT_EQ(again.voucher_id, 7);
    EXPECT_EQ(again.goods_name, "咨询服务");
}

TEST_F(Invoices, BlankNumberOrPeriodIsRefusedAndUnknownIdChangesNothing) {
    const struct {
        const char* no;
        const char* period;
        const char* message;
    } cases[] = {{" ", " ", "请填写发票号码"}, {"", "2024-05", "请填写发票号码"}, {"0001", "\xE3\x80\x80", "请填写所属期"}};
    for (const auto& c : cases) {
        try {
            ledger->upsertInvoice(basic(c.no, c.period));
            ADD_FAILURE() << c.message;
        } catch (const LedgerError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // None of the refused calls stored a row.
    EXPECT_TRUE(ledger->listInvoices("T1").empty());

    const int64_t id = ledger->upsertInvoice(basic("0001", "2024-05"));
    InvoiceUpsert ghost = basic("9999", "2024-05");
    // An update with an unknown id returns that id but changes and adds nothing, and deleting that
    // id raises no error.
    ghost.id = id + 100;
    EXPECT_EQ(ledger->upsertInvoice(ghost), id + 100);
    ledger->deleteInvoice(id + 100);
    EXPECT_EQ(numbers(ledger->listInvoices("T1")), std::vector<std::string>{"0001"});
    ledger->deleteInvoice(id);
    EXPECT_TRUE(ledger->listInvoices("T1").empty());
}

TEST_F(Invoices, ListFiltersAndOrder) {
    auto add = [&](const std::string& no, const std::string& period, const std::string& date, int64_t dir,
                   const std::string& counterpart, const std::string& tax = "T1") {
        InvoiceUpsert u = basic(no, period, date);
        u.tax_id = tax;
        u.direction = dir;
        u.counterpart = counterpart;
        ledger->upsertInvoice(u);
    };
    add("A", "2024-01", "2024-01-05", 1, "甲公司");
    add("B", "2024-02", "2024-02-01", -1, "乙_公司");
    add("C", "2024-02", "2024-02-20", 1, "丙100%");
    add("D", "2024-03", "2024-02-20", 1, "丁公司");  // same date as C, later id first
    add("E", "2023-12", "2023-12-31", 1, "戊公司");
    add("X", "2024-02", "2024-02-02", 1, "别家", "T2");

    using V = std::vector<std::string>;
    using P = std::vector<std::string>;
    // Newest date first; E from 2023 comes last, and T2's X never appears.
    EXPECT_EQ(numbers(ledger->listInvoices("T1")), (V{"D", "C", "B", "A", "E"}));
    // period wins over periods; periods over the prefix.
    EXPECT_EQ(numbers(ledger->listInvoices("T1", {}, "", " 2024-02 ", "2023", P{"2024-01"})), (V{"C", "B"}));
    // A blank period is ignored, so the trimmed period list applies.
    EXPECT_EQ(numbers(ledger->listInvoices("T1", {}, "", " ", "2023", P{" 2024-01 ", "2024-03"})), (V{"D", "A"}));
    // With no period and an empty list, the trimmed prefix keeps the 2024 periods.
    EXPECT_EQ(numbers(ledger->listInvoices("T1", {}, "", std::nullopt, " 2024 ", P{})), (V{"D", "C", "B", "A"}));
    EXPECT_EQ(numbers(ledger->listInvoices("T1", -1)), (V{"B"}));
    // Direction 1 with "公司" drops C, whose counterpart lacks the text, and B, whose direction is
    // −1.
    EXPECT_EQ(numbers(ledger->listInvoices("T1", 1, "公司")), (V{"D", "A", "E"}));
    EXPECT_EQ(numbers(ledger->listInvoices("T1", {}, "2023-")), (V{"E"}));  // the period is searched too
    // The search text is literal: "%" and "_" match only themselves.
    EXPECT_EQ(numbers(ledger->listInvoices("T1", {}, "%")), (V{"C"}));
    EXPECT_EQ(numbers(ledger->listInvoices("T1", {}, "_")), (V{"B"}));
    // As a prefix "202_" matches only a literal underscore, so no period fits.
    EXPECT_EQ(numbers(ledger->listInvoices("T1", {}, "", std::nullopt, "202_")), V{});
}

TEST_F(Invoices, RecordReadersUseTheirDefaultsAndNeedAnId) {
    // The SELECT holds only some columns: 5.9 becomes id 5, a NULL direction gives 1 for an
    // invoice and 2 for a bank receipt, a NULL amount gives 0, and the integer 12 reads as "12".
    auto st = ledger->db().prepare("SELECT 5.9 AS id, NULL AS direction, NULL AS amount, 12 AS invoice_no");
    ASSERT_TRUE(st.step());
    const LocalInvoice inv = LocalInvoice::fromRow(st);
    EXPECT_EQ(inv.id, 5);
    EXPECT_EQ(inv.direction, 1);  // a missing direction is an output invoice
    EXPECT_EQ(inv.invoice_no, "12");
    const LocalBankReceipt r = LocalBankReceipt::fromRow(st);
    EXPECT_EQ(r.direction, 2);
    EXPECT_DOUBLE_EQ(r.amount, 0);

    // A NULL id, or a text amount, is refused with RecordFormatError rather than given a default.
    auto noId = ledger->db().prepare("SELECT NULL AS id, 'x' AS invoice_no");
    ASSERT_TRUE(noId.step());
    EXPECT_THROW(LocalInvoice::fromRow(noId), RecordFormatError);
    EXPECT_THROW(LocalBankReceipt::fromRow(noId), RecordFormatError);
    auto textAmount = ledger->db().prepare("SELECT 1 AS id, 'abc' AS amount");
    ASSERT_TRUE(textAmount.step());
    EXPECT_THROW(LocalInvoice::fromRow(textAmount), RecordFormatError);
}
