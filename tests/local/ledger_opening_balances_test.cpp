/*
 * Tests how an opening-balance posting becomes per-subject rows of local_opening_balances that
 * replace one month of one company, and the guards around that: period parsing, blank tax ids, a
 * ledger that was never bound, and a refusal once the books hold data. Helpers build a posting
 * task from lines, read the table back as pipe-joined text, and insert raw vouchers to make books
 * non-empty. The last test reads the stored rows through listOpeningBalanceSummaries with filters,
 * a clamped limit and literal keyword matching.
 */
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;

namespace {

// The company every test writes to unless it names another.
constexpr const char* kOpeningBalancesTax = "91110000MA01";

PostingTaskDetail trialBalance(std::vector<PostingEntry> entries, std::string postingId = "OB-1") {
    PostingTaskDetail t;
    t.posting_id = std::move(postingId);
    // The task carries the opening-balance document type; status is set to 2 as given, with no
    // meaning checked here.
    t.status = 2;
    t.doc_type = "opening_balance";
    t.entries = std::move(entries);
    return t;
}

PostingEntry openingLine(const char* code, const char* name, int64_t side, const char* amount) {
    PostingEntry e;
    e.class_id = code;
    e.class_name = name;
    e.class_side = side;
    e.amount = amount;
    return e;
}

class OpeningBalanceTest : public test::LedgerTest {
protected:
    // Rows of the company as "code|name|debit|credit|as_of|source", by id.
    std::vector<std::string> rows(const std::string& tax = kOpeningBalancesTax) {
        auto st = ledger->db().prepare(
            "SELECT class_id, class_name, debit, credit, as_of_period, source_posting_id FROM local_opening_balances "
            "WHERE tax_id = ? ORDER BY id");
        st.bind(1, tax);
        std::vector<std::string> out;
        while (st.step())
            out.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3) + "|" + st.text(4) + "|" +
                          st.text(5));
        return out;
    }
    // voided and deletedAt decide whether the voucher makes the books non-new; an empty deletedAt
    // is bound as given.
    void addVoucher(const std::string& tax, int64_t no, int voided, const std::string& deletedAt) {
        ledger->db()
            .prepare("INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, voided, deleted_at, "
                     "created_at) VALUES (?, '2024-01', ?, '2024-01-31', ?, ?, '2024-01-31T09:00:00.000')")
            .bindAll(tax, no, voided, deletedAt)
            .exec();
    }
};

}  // namespace

TEST_F(OpeningBalanceTest, EntriesNetPerSubjectInFirstSeenOrder) {
    // 1002 nets 500 debit minus 200 credit to 300 debit and takes the later non-blank name; " 1001
    // " is trimmed and -80 debit becomes 80 credit; 6602 nets to zero; the blank code, "abc" and
    // "1,00" give nothing.
    const auto task = trialBalance({
        openingLine("1002", "", 0, "500"),
        openingLine(" 1001 ", "库存现金", 0, "-80"),
        openingLine("1002", "银行存款", 1, "200"),
        openingLine("1002", "  ", 0, "0"),  // zero: skipped, its blank name changes nothing
        openingLine("2202", "应付账款", 1, "1,234.50"),
        openingLine("2202", "应付账款-甲公司", 1, ""),  // no amount: skipped with its name
        openingLine("6602", "管理费用", 0, "300"),
        openingLine("6602", "管理费用", 1, "300.00"),  // nets to zero: no row
        openingLine("", "无编码", 0, "99"),
        openingLine("4001", "实收资本", 1, "abc"),
        openingLine("3001", "本年利润", 1, "1,00"),  // a misplaced comma: no amount, never 100
    });
    EXPECT_EQ(ledger->replaceOpeningBalancesFromPosting("2024年1月", task, kOpeningBalancesTax), 3);
    // Rows follow the order in which each code first appeared: 1002, 1001, 2202.
    EXPECT_EQ(rows(), (std::vector<std::string>{"1002|银行存款|300.0|0.0|2024-01|OB-1",
                                                "1001|库存现金|0.0|80.0|2024-01|OB-1",
                                                "2202|应付账款|0.0|1234.5|2024-01|OB-1"}));
}

TEST_F(OpeningBalanceTest, PeriodTaxAndSourceId) {
    // With an empty posting id, the source becomes the task id, 42.
    auto task = trialBalance({openingLine("1001", "库存现金", 0, "10")}, "");
    task.id = 42;
    // A month that is none is refused, never stored as given.
    EXPECT_EQ(test::failure([&] { ledger->replaceOpeningBalancesFromPosting(" 2024-13x ", task, kOpeningBalancesTax); }),
              "属期不是有效的会计期间（应为 YYYY-MM）");
    // The refused call stored nothing.
    EXPECT_TRUE(rows().empty());
    // " 2024-3 " is trimmed and padded to 2024-03.
    EXPECT_EQ(ledger->replaceOpeningBalancesFromPosting(" 2024-3 ", task, kOpeningBalancesTax), 1);
    EXPECT_EQ(rows(), std::vector<std::string>{"1001|库存现金|10.0|0.0|2024-03|42"});

    // A blank period or a blank tax id returns 0 without writing.
    EXPECT_EQ(ledger->replaceOpeningBalancesFromPosting("  ", task, "other", false), 0);
    EXPECT_EQ(ledger->replaceOpeningBalancesFromPosting("2024-01", task, "  ", false), 0);
    // This ledger was never bound: a blank tax id still returns 0 before the database is needed,
    // while a real one throws StateError.
    LocalLedger closed(dir.str());
    EXPECT_EQ(closed.replaceOpeningBalancesFromPosting("2024-01", task, " "), 0);  // before any database use
    EXPECT_THROW(closed.replaceOpeningBalancesFromPosting("2024-01", task, kOpeningBalancesTax), StateError);
    EXPECT_TRUE(rows("other").empty());
}

TEST_F(OpeningBalanceTest, ReplacingAMonthKeepsOtherMonthsAndRollsBackOnFailure) {
    ledger->replaceOpeningBalancesFromPosting("2024-01", trialBalance({openingLine("1001", "现金", 0, "1"),
                                                                       openingLine("1002", "银行", 0, "2")}),
                                              kOpeningBalancesTax);
    // The trailing false lets a company that already holds balances be written again; the default
    // call is refused further down.
    ledger->replaceOpeningBalancesFromPosting("2023-12", trialBalance({openingLine("1001", "现金", 0, "5")}), kOpeningBalancesTax, false);
    ledger->replaceOpeningBalancesFromPosting("2024-01", trialBalance({openingLine("1001", "现金", 0, "1")}), "other-co");

    // Replacing 2024-01 drops both of its rows, keeps 2023-12 and the other company, and returns
    // 1.
    EXPECT_EQ(ledger->replaceOpeningBalancesFromPosting("2024-01", trialBalance({openingLine("2202", "应付", 1, "7")}, "OB-2"),
                                                        kOpeningBalancesTax, false),
              1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1001|现金|5.0|0.0|2023-12|OB-1", "2202|应付|0.0|7.0|2024-01|OB-2"}));
    EXPECT_EQ(rows("other-co").size(), 1u);

    // A failing insert leaves the month as it was.
    ledger->db().exec(
        "CREATE TRIGGER refuse_bad BEFORE INSERT ON local_opening_balances WHEN NEW.class_id = 'BAD' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(ledger->replaceOpeningBalancesFromPosting(
        "2024-01", trialBalance({openingLine("1001", "现金", 0, "3"), openingLine("BAD", "x", 0, "1")}), kOpeningBalancesTax, false));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1001|现金|5.0|0.0|2023-12|OB-1", "2202|应付|0.0|7.0|2024-01|OB-2"}));
}

TEST_F(OpeningBalanceTest, CanImportOnlyIntoNewBooks) {
    EXPECT_FALSE(ledger->canImportOpeningBalance("  "));
    EXPECT_TRUE(ledger->canImportOpeningBalance(kOpeningBalancesTax));

    // A voucher in the trash, and another company's voucher, leave the books new; the id is
    // trimmed.
    addVoucher(kOpeningBalancesTax, 1, 0, "2024-02-01T10:00:00.000");  // in the trash: does not count
    addVoucher("other-co", 1, 0, "");
    EXPECT_TRUE(ledger->canImportOpeningBalance(std::string(" ") + kOpeningBalancesTax + " "));
    // A voided voucher still counts, since it is not in the trash.
    addVoucher(kOpeningBalancesTax, 2, 1, "");  // voided but not in the trash
    EXPECT_FALSE(ledger->canImportOpeningBalance(kOpeningBalancesTax));

    ledger->replaceOpeningBalancesFromPosting("2024-01", trialBalance({openingLine("1001", "现金", 0, "1")}), "new-co");
    // Stored balances make books non-new too.
    EXPECT_FALSE(ledger->canImportOpeningBalance("new-co"));

    LocalLedger closed(dir.str());
    // With a blank id the unbound ledger answers false without raising; a real id raises
    // StateError.
    EXPECT_FALSE(closed.canImportOpeningBalance(""));
    try {
        closed.canImportOpeningBalance(kOpeningBalancesTax);
        FAIL();
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "LocalLedger 未初始化");
    }
}

TEST_F(OpeningBalanceTest, ImportRefusedWhenBooksGotDataAfterTheCheck) {
    const auto task = trialBalance({openingLine("1001", "现金", 0, "1")});
    ASSERT_TRUE(ledger->canImportOpeningBalance(kOpeningBalancesTax));
    // The check is made again inside the write, so a voucher booked after canImportOpeningBalance
    // still refuses the import.
    addVoucher(kOpeningBalancesTax, 1, 0, "");  // booked while the document was being recognised
    try {
        ledger->replaceOpeningBalancesFromPosting("2024-01", task, kOpeningBalancesTax);
        FAIL();
    } catch (const LedgerError& e) {
        EXPECT_STREQ(e.what(), "该账套已有数据，不能再次初始化期初余额");
    }
    EXPECT_TRUE(rows().empty());

    // Balances stored meanwhile refuse it the same way.
    ledger->replaceOpeningBalancesFromPosting("2024-01", task, "co-2");
    // A second default import into co-2 is refused and leaves its single row.
    EXPECT_THROW(ledger->replaceOpeningBalancesFromPosting("2024-02", task, "co-2"), LedgerError);
    EXPECT_EQ(rows("co-2").size(), 1u);
}

TEST_F(OpeningBalanceTest, SummariesFilterClampAndMatchKeywordsLiterally) {
    std::vector<PostingEntry> many;
    // 60 subjects plus 1001 and 1002 give 62 rows in 2024-01; 2024-02 holds one more 1001.
    for (int i = 0; i < 60; ++i) many.push_back(openingLine(std::to_string(5000 + i).c_str(), "科目", 0, "1"));
    many.push_back(openingLine("1001", "现金_50%", 0, "12.5"));
    many.push_back(openingLine("1002", "现金X500", 1, "8"));
    ledger->replaceOpeningBalancesFromPosting("2024-01", trialBalance(many), kOpeningBalancesTax);
    ledger->replaceOpeningBalancesFromPosting("2024-02", trialBalance({openingLine("1001", "现金", 0, "1")}), kOpeningBalancesTax, false);

    // A limit of 0 is raised to 1, and 500 below is cut to 50.
    EXPECT_EQ(ledger->listOpeningBalanceSummaries(kOpeningBalancesTax, std::nullopt, std::nullopt, "", 0).size(), 1u);
    EXPECT_EQ(ledger->listOpeningBalanceSummaries(kOpeningBalancesTax, std::nullopt, std::nullopt, "", 500).size(), 50u);
    // Blank period and keyword count as no filter; sorted by code, the two 1001 rows come before
    // 1002 and the 5000s.
    const auto first = ledger->listOpeningBalanceSummaries(std::string(" ") + kOpeningBalancesTax, std::string(" "), std::nullopt, " ", 3);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]["class_id"], "1001");
    EXPECT_EQ(first[2]["class_id"], "1002");

    // "_50%" is matched as text: under LIKE wildcards it would also match "现金X500".
    const auto hit = ledger->listOpeningBalanceSummaries(kOpeningBalancesTax, std::string("2024-01"), std::nullopt, "_50%", 50);
    ASSERT_EQ(hit.size(), 1u);
    const std::string stamp = hit[0]["updated_at"];
    // updated_at is taken from the result because the write sets it; amounts are JSON numbers.
    EXPECT_EQ(dumpCompact(hit[0]), R"({"class_id":"1001","class_name":"现金_50%","debit":12.5,"credit":0.0,)"
                                   R"("as_of_period":"2024-01","updated_at":")" + stamp + "\"}");
    EXPECT_FALSE(stamp.empty());
    // The code filter is trimmed too.
    EXPECT_EQ(ledger->listOpeningBalanceSummaries(kOpeningBalancesTax, std::nullopt, std::string(" 1002 "), "", 50).size(), 1u);
    // The keyword also matches codes: "100" finds the 2024-02 row 1001.
    EXPECT_EQ(ledger->listOpeningBalanceSummaries(kOpeningBalancesTax, std::string("2024-02"), std::nullopt, "100", 50).size(), 1u);
    EXPECT_TRUE(ledger->listOpeningBalanceSummaries("other", std::nullopt, std::nullopt, "", 50).empty());
}
