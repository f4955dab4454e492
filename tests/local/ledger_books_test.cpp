/*
 * Exercises three books that LocalLedger builds from vouchers and stored opening balances: the
 * subject balance sheet, the general ledger and the detail ledger. BooksTest seeds vouchers,
 * opening balances and a subject catalogue for book T1 straight into the database, and each test
 * compares the rows against hand-worked amounts. The tests cover which months count as opening, as
 * period or as neither; how voided and trashed vouchers, sides and amount texts are read; and how
 * parents roll up from child codes. They also check that the three books reach the same balance
 * for the same lines.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/ledger_fixture.h"
#include "local/own_parts.h"
#include "util/errors.h"
#include "core/ledger_seed.h"

using namespace tavrino;
using tavrino::test::SeedLine;
using tavrino::test::SeedVoucher;

namespace {

class BooksTest : public tavrino::test::LedgerTest {
protected:
    // Seeds a T1 voucher; voided and deletedAt mark it void or trashed. The returned id is what
    // detail rows carry as voucherId.
    int64_t add(const std::string& period, int64_t no, std::vector<SeedLine> lines, const std::string& resume = "",
                const std::string& date = "", int64_t voided = 0, const std::string& deletedAt = "") {
        return tavrino::test::seedVoucher(ledger->db(), "T1",
                                          SeedVoucher(period, no, date, resume, std::move(lines), voided, deletedAt));
    }
    // Stores an opening balance for the code, dated to month asOf.
    void opening(const std::string& code, double debit, double credit, const std::string& asOf,
                 const std::string& name = "") {
        tavrino::test::seedOpening(ledger->db(), "T1", code, name, debit, credit, asOf);
    }
    // Replaces T1's subject catalogue, with each level taken from inferSubjectLevel.
    void catalogue(std::vector<std::pair<std::string, std::string>> subjects) {
        std::vector<SubjectItem> items;
        for (auto& [code, name] : subjects) {
            SubjectItem s;
            s.class_id = code;
            s.class_level = inferSubjectLevel(code);
            s.class_name_one = name;
            items.push_back(s);
        }
        ledger->replaceCompanySubjects("T1", items);
    }
    // Months may be unsorted or repeated; the first balance-sheet test shows how both are handled.
    std::vector<SubjectBalanceRow> sheet(std::vector<std::string> months) {
        return ledger->subjectBalanceSheet(months, "T1");
    }
};

// Returns the first row with the code, or nullptr so that expectAmounts fails on its assert.
const SubjectBalanceRow* rowOf(const std::vector<SubjectBalanceRow>& rows, const std::string& code) {
    for (const auto& r : rows)
        if (r.classId == code) return &r;
    return nullptr;
}

// opening debit/credit, period debit/credit, ending debit/credit
void expectAmounts(const SubjectBalanceRow* r, std::array<double, 6> want) {
    ASSERT_NE(r, nullptr);
    // Compared with exact equality, so expected sums must be written as the code adds them, such
    // as 0.1 + 0.2.
    const std::array<double, 6> got = {r->openingDebit, r->openingCredit, r->periodDebit,
                                       r->periodCredit, r->endingDebit,   r->endingCredit};
    EXPECT_EQ(got, want) << r->classId;
}

std::vector<std::string> codes(const std::vector<SubjectBalanceRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.classId);
    return out;
}

struct GlExpect {
    GeneralLedgerRowKind kind;
    const char* summary;
    double debit, credit, balance;
    const char* period;
};

// Checks want.size() consecutive rows from index from, all of one subject.
void expectGl(const std::vector<GeneralLedgerRow>& rows, size_t from, const std::string& code,
              const std::vector<GlExpect>& want) {
    ASSERT_GE(rows.size(), from + want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& r = rows[from + i];
        SCOPED_TRACE("row " + std::to_string(from + i));
        EXPECT_EQ(r.classId, code);
        EXPECT_EQ(r.kind, want[i].kind);
        EXPECT_EQ(r.summary, want[i].summary);
        EXPECT_EQ(r.debit, want[i].debit);
        EXPECT_EQ(r.credit, want[i].credit);
        EXPECT_EQ(r.balance, want[i].balance);
        EXPECT_EQ(r.period, want[i].period);
    }
}

struct DlExpect {
    DetailLedgerRowKind kind;
    std::string summary;
    double debit, credit, balance;
    std::string period;
};

void expectDl(const std::vector<DetailLedgerRow>& rows, const std::vector<DlExpect>& want) {
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(r.kind, want[i].kind);
        EXPECT_EQ(r.summary, want[i].summary);
        EXPECT_EQ(r.debit, want[i].debit);
        EXPECT_EQ(r.credit, want[i].credit);
        EXPECT_EQ(r.balance, want[i].balance);
        EXPECT_EQ(r.period, want[i].period);
        // Only entry rows carry a voucher id; opening and total rows must have none.
        EXPECT_EQ(r.voucherId.has_value(), r.kind == DetailLedgerRowKind::entry);
    }
}

constexpr auto O = GeneralLedgerRowKind::opening;
constexpr auto PT = GeneralLedgerRowKind::periodTotal;
constexpr auto YT = GeneralLedgerRowKind::yearTotal;
constexpr auto DO = DetailLedgerRowKind::opening;
constexpr auto DE = DetailLedgerRowKind::entry;
constexpr auto DP = DetailLedgerRowKind::periodTotal;
constexpr auto DY = DetailLedgerRowKind::yearTotal;

}  // namespace

// ---- subject balance sheet ----

TEST_F(BooksTest, BalanceSheetSplitsOpeningPeriodAndIgnoredMonths) {
    // Seed lines are code, name, side (0 for debit, anything else for credit) and amount text.
    add("2024-01", 1, {{"1001", "现金", 0, "100"}, {"6602", "管理费用", 0, "7"}});
    add("2024-02", 1, {{"1001", "", 1, "40"}});
    add("2024-03", 1, {{"1001", "", 1, "150"}, {"2202", "应付", 0, "100"}, {"2202", "", 1, "100"}});
    add("2024-05", 1, {{"1001", "", 0, "999"}, {"9999", "", 0, "1"}});
    add("2024-03", 2, {{"1001", "", 0, "1000"}}, "", "", 1);                              // voided
    add("2024-03", 3, {{"1001", "", 0, "1000"}}, "", "", 1, "2024-04-02T00:00:00.000");  // in the trash

    // The voided and trashed 1000s and May's lines do not count, so 9999 gets no row. 6602 is
    // listed from its January line alone.
    auto rows = sheet({"2024-03"});
    EXPECT_EQ(codes(rows), (std::vector<std::string>{"1001", "2202", "6602"}));
    // January and February open; May is after the range.
    expectAmounts(rowOf(rows, "1001"), {60, 0, 0, 150, 0, 90});
    // Moves in the month alone still give a row.
    expectAmounts(rowOf(rows, "2202"), {0, 0, 100, 100, 0, 0});

    // February lies between two requested months and counts nowhere; duplicates do no harm.
    rows = sheet({"2024-03", "2024-01", "2024-03"});
    // Only lines before the first month, January, open, giving 0. The period adds January's debit
    // 100 and March's credit 150, which leaves credit 50.
    expectAmounts(rowOf(rows, "1001"), {0, 0, 100, 150, 0, 50});

    // With no months, the result is empty.
    EXPECT_TRUE(sheet({}).empty());
    // A second ledger on the same folder, which these calls treat as closed. Empty month lists
    // still return empty, while any month raises StateError.
    LocalLedger closed(dir.str());
    EXPECT_TRUE(closed.subjectBalanceSheet({}, "T1").empty());
    EXPECT_THROW(closed.subjectBalanceSheet({"2024-03"}, "T1"), StateError);
    EXPECT_THROW(closed.generalLedgerSheet({"2024-03"}, "T1"), StateError);
    EXPECT_THROW(closed.detailLedger("1001", {"2024-03"}, "T1"), StateError);
    EXPECT_TRUE(closed.detailLedger("1001", {}, "T1").empty());
    EXPECT_TRUE(closed._openingBalancesApplicable("2024-03", "T1").empty());
}

TEST_F(BooksTest, BalanceSheetAmountsSidesAndNames) {
    // " 10 " is trimmed to a debit of 10.
    add("2024-03", 1, {{"1122", "应收A", 2, "1,234.50"}, {"1122", "", 0, "abc"}, {"1122", "应收B", 0, " 10 "}});
    add("2024-02", 1, {{"1122", "应收旧", 0, "0.1"}, {"1122", "", 0, "0.2"}});
    auto rows = sheet({"2024-03"});
    // Ending: 0.3 + 10 − 1234.5 is negative, so it shows as a credit, 1224.2 up to rounding.
    ASSERT_EQ(rows.size(), 1u);
    // Side 2 is credit; the comma is dropped; "abc" counts 0; the sums are not rounded.
    expectAmounts(&rows[0], {0.1 + 0.2, 0, 10, 1234.5, 0, -((0.1 + 0.2 + 10) - 1234.5)});
    // Newest period first: the last naming line of the oldest voucher stands.
    EXPECT_EQ(rows[0].className, "应收旧");
}

TEST_F(BooksTest, BalanceSheetTakesHandWrittenSumsAsSqlGroupsThem) {
    add("2024-03", 1, {{"1001", "现金", 0, "1.50"}, {"2202", "应付", 1, "1.50"}});
    // Values the triggers never write: a fraction of a cent, split over the audited and the
    // unaudited row of one group. Summed per group they make 301 cents, read row by row 300.
    ledger->db().exec("UPDATE local_line_sums SET debit_cents = 150.5 WHERE class_id = '1001'");
    ledger->db().exec("INSERT INTO local_line_sums SELECT tax_id, period, class_id, class_name, carry, 1 - audited, "
                      "lines, nonzero, odd, debit_cents, credit_cents FROM local_line_sums WHERE class_id = '1001'");
    const auto rows = sheet({"2024-03"});
    // 1001 shows the group sum of 3.01, while 2202, left untouched, keeps 1.50 on credit.
    expectAmounts(rowOf(rows, "1001"), {0, 0, 3.01, 0, 3.01, 0});
    expectAmounts(rowOf(rows, "2202"), {0, 0, 0, 1.5, 0, 1.5});
}

TEST_F(BooksTest, BalanceSheetAppliesLatestStoredOpeningBalance) {
    opening("1001", 500, 0, "2024-01", "库存现金");
    opening("1001", 300, 0, "2023-07");
    opening(" 2001 ", 0, 80, "2023-01", "短期借款");
    add("2023-10", 1, {{"1001", "现金", 0, "20"}});

    auto applicable = [&](const std::string& first) {
        std::vector<std::pair<std::string, double>> out;
        // Code and book are given padded; each balance is reduced to debit minus credit.
        for (const auto& b : ledger->_openingBalancesApplicable(first, " T1 ")) out.emplace_back(b.classId, b.debit - b.credit);
        return out;
    };
    using V = std::vector<std::pair<std::string, double>>;
    // The latest balance dated on or before the first month applies: 2024-01 for March and 2023-07
    // for December. None of 1001's balances applies for June 2023.
    EXPECT_EQ(applicable("2024-03"), (V{{"1001", 500}, {"2001", -80}}));
    EXPECT_EQ(applicable("2023-12"), (V{{"1001", 300}, {"2001", -80}}));
    EXPECT_EQ(applicable("2023-06"), (V{{"2001", -80}}));
    // A blank book yields nothing.
    EXPECT_TRUE(ledger->_openingBalancesApplicable("2024-03", " ").empty());

    // Stored balances come on top of the lines before the first month.
    auto rows = sheet({"2024-03"});
    // 500 from the 2024-01 balance plus the 20 from 2023-10 gives 520. The stored name 库存现金 wins
    // over the line's 现金.
    expectAmounts(rowOf(rows, "1001"), {520, 0, 0, 0, 520, 0});
    EXPECT_EQ(rowOf(rows, "1001")->className, "库存现金");
    expectAmounts(rowOf(rows, "2001"), {0, 80, 0, 0, 0, 80});
    // For December 2023 it is 300 + 20 = 320. For June 2023 neither the 2023-07 balance nor the
    // later line applies, so 1001 has no row.
    expectAmounts(rowOf(sheet({"2023-12"}), "1001"), {320, 0, 0, 0, 320, 0});
    EXPECT_EQ(rowOf(sheet({"2023-06"}), "1001"), nullptr);
}

TEST_F(BooksTest, BalanceSheetRollsUpToAncestors) {
    // Lines sit on 1601001, on 1601002001 and on 1601 itself.
    add("2024-03", 1, {{"1601001", "电脑", 0, "5000"}, {"1601002001", "", 0, "300"}, {"1601", "固定资产", 0, "7"}});
    auto rows = sheet({"2024-03"});
    // Without a catalogue the cuts at 4 and 7 still bring the parents.
    EXPECT_EQ(codes(rows), (std::vector<std::string>{"1601", "1601001", "1601002", "1601002001"}));
    // 1601 sums 5000 + 300 + its own 7 = 5307. 1601002 exists only by cutting 1601002001, so it
    // has no name.
    expectAmounts(rowOf(rows, "1601"), {0, 0, 5307, 0, 5307, 0});
    expectAmounts(rowOf(rows, "1601002"), {0, 0, 300, 0, 300, 0});
    EXPECT_EQ(rowOf(rows, "1601002")->className, "");
    EXPECT_EQ(rowOf(rows, "1601002")->level, 2);
    EXPECT_EQ(rowOf(rows, "1601002001")->level, 3);

    // The catalogue brings the two-digit code 16 in as a level-1 parent, and 1601002 takes its
    // catalogue name. 1601, absent from the catalogue, keeps the name from its line.
    catalogue({{"16", "资产类"}, {"1601002", "办公设备"}, {"1601002001", ""}});
    rows = sheet({"2024-03"});
    EXPECT_EQ(codes(rows), (std::vector<std::string>{"16", "1601", "1601001", "1601002", "1601002001"}));
    expectAmounts(rowOf(rows, "16"), {0, 0, 5307, 0, 5307, 0});
    EXPECT_EQ(rowOf(rows, "16")->className, "资产类");
    EXPECT_EQ(rowOf(rows, "16")->level, 1);
    EXPECT_EQ(rowOf(rows, "1601002")->className, "办公设备");
    EXPECT_EQ(rowOf(rows, "1601")->className, "固定资产");
}

// ---- profit and loss over the balance rows ----

TEST_F(BooksTest, OwnPartsOfTheSheet) {
    add("2024-03", 1, {{"6602001", "办公费", 0, "10"}, {"6602002", "差旅费", 0, "5"}, {"1002", "银行存款", 1, "15"}});
    const auto rows = sheet({"2024-03"});
    std::vector<std::string> codes;
    // OwnParts lists 1002 and the two 6602 children; the parent 6602, which exists only by
    // roll-up, is not among them.
    for (const auto* r : OwnParts(rows)) codes.push_back(r->classId);
    EXPECT_EQ(codes, (std::vector<std::string>{"1002", "6602001", "6602002"}));
}

// ---- general ledger ----

TEST_F(BooksTest, GeneralLedgerRunningBalanceAndTotals) {
    add("2024-01", 1, {{"1001", "现金", 0, "100"}});
    add("2024-02", 1, {{"1001", "", 1, "30"}});
    add("2024-04", 1, {{"1001", "", 1, "1"}, {"2202", "应付", 1, "1"}});  // after the range: no rows for 2202
    add("2024-02", 2, {{"  ", "空", 0, "5"}});                           // a blank code is ignored
    // Months are given out of order and come back ascending. The opening is January's 100,
    // February's credit of 30 brings it to 70, and March gets totals despite having no movement.
    // The year totals include January even though it was not asked for.
    const auto rows = ledger->generalLedgerSheet({"2024-03", "2024-02"}, "T1");
    ASSERT_EQ(rows.size(), 5u);
    expectGl(rows, 0, "1001",
             {{O, "期初余额", 100, 0, 100, ""},
              {PT, "本期合计", 0, 30, 70, "2024-02"},
              {YT, "本年合计", 100, 30, 70, "2024-02"},
              {PT, "本期合计", 0, 0, 70, "2024-03"},
              {YT, "本年合计", 100, 30, 70, "2024-03"}});
    EXPECT_EQ(rows[0].className, "现金");
    EXPECT_EQ(rows[0].level, 1);

    // A month asked for twice is shown once and its movement counted once.
    EXPECT_EQ(ledger->generalLedgerSheet({"2024-02", "2024-03", "2024-02"}, "T1").size(), 5u);
    // No months give no rows.
    EXPECT_TRUE(ledger->generalLedgerSheet({}, "T1").empty());
}

TEST_F(BooksTest, GeneralLedgerYearToDateRestartsAndIgnoresStoredBalances) {
    opening("1001", 1000, 0, "2023-01");
    add("2023-03", 1, {{"1001", "", 0, "10"}});
    add("2023-12", 1, {{"1001", "", 0, "20"}});
    add("2024-01", 1, {{"1001", "", 1, "5"}});
    // Opening for December 2023 is the stored 1000 plus March's 10 = 1010. The 2023 year total is
    // 10 + 20 = 30, without the stored balance, and January 2024 restarts it at 0 and 5. For
    // February 2024 the opening row shows gross sums: debit 1000 + 10 + 20 = 1030 and credit 5.
    expectGl(ledger->generalLedgerSheet({"2024-01", "2023-12"}, "T1"), 0, "1001",
             {{O, "期初余额", 1010, 0, 1010, ""},
              {PT, "本期合计", 20, 0, 1030, "2023-12"},
              {YT, "本年合计", 30, 0, 1030, "2023-12"},
              {PT, "本期合计", 0, 5, 1025, "2024-01"},
              {YT, "本年合计", 0, 5, 1025, "2024-01"}});
    // Lines of 2023 open February 2024 but are not in its year-to-date; nor are stored balances.
    expectGl(ledger->generalLedgerSheet({"2024-02"}, "T1"), 0, "1001",
             {{O, "期初余额", 1030, 5, 1025, ""},
              {PT, "本期合计", 0, 0, 1025, "2024-02"},
              {YT, "本年合计", 0, 5, 1025, "2024-02"}});
}

TEST_F(BooksTest, GeneralLedgerRollsUpMonthsToAncestors) {
    catalogue({{"1601", "固定资产"}});
    add("2024-01", 1, {{"1601001", "电脑", 0, "200"}});
    add("2024-03", 1, {{"1601001", "", 1, "50"}, {"1601", "", 0, "7"}});
    const auto rows = ledger->generalLedgerSheet({"2024-02", "2024-03"}, "T1");
    // Five rows for 1601, named from the catalogue, and five for 1601001, which appears through
    // its January line.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].className, "固定资产");
    // March on 1601 takes its own 7 and the child's credit of 50: 200 + 7 − 50 = 157, and the year
    // to date is 207 and 50.
    expectGl(rows, 0, "1601",
             {{O, "期初余额", 200, 0, 200, ""},
              {PT, "本期合计", 0, 0, 200, "2024-02"},
              {YT, "本年合计", 200, 0, 200, "2024-02"},
              {PT, "本期合计", 7, 50, 157, "2024-03"},
              {YT, "本年合计", 207, 50, 157, "2024-03"}});
    expectGl(rows, 5, "1601001", {{O, "期初余额", 200, 0, 200, ""}});
    EXPECT_EQ(rows[5].className, "电脑");
    EXPECT_EQ(rows[5].level, 2);
}

// ---- detail ledger ----

TEST_F(BooksTest, DetailLedgerEntriesSummariesAndTotals) {
    // Lines here carry a fifth field, the line's own summary.
    const int64_t v1 = add("2024-03", 2, {{"1601001", "电脑", 0, "5000", "购入电脑"}, {"1002", "", 1, "5000"}},
                           "采购", "2024-03-10");
    const int64_t v2 = add("2024-03", 1, {{"1601", "固定资产", 0, "100", "  "}, {"16019", "", 0, "1"}}, "调整",
                           "2024-03-10");
    add("2024-01", 1, {{"1601", "", 0, "40"}, {"1602", "", 0, "999"}}, "", "2024-01-05");
    add("2023-12", 1, {{"1601", "", 0, "60"}}, "", "2023-12-05");
    opening("1601", 0, 10, "2023-01");

    // The code is trimmed, and lines of any code starting with 1601 count, 16019 and 1601001
    // included, while 1602 and 1002 do not. Opening: debits of 60 and 40 against the stored credit
    // of 10, balance 90.
    const auto rows = ledger->detailLedger(" 1601 ", {"2024-03"}, "T1");
    expectDl(rows, {{DO, "期初余额", 100, 10, 90, ""},
                    {DE, "调整", 100, 0, 190, "2024-03"},
                    {DE, "[16019] 调整", 1, 0, 191, "2024-03"},
                    {DE, "[1601001] 购入电脑", 5000, 0, 5191, "2024-03"},
                    {DP, "本期合计", 5101, 0, 5191, "2024-03"},
                    {DY, "本年合计", 5141, 0, 5191, "2024-03"}});
    // Both vouchers are dated 2024-03-10, so 记-1 comes before 记-2. A blank line summary falls back
    // to the voucher's resume, and lines of another code get that code in brackets. The period is
    // 100 + 1 + 5000 = 5101, and the year adds January's 40 for 5141.
    EXPECT_EQ(rows[1].voucherId, v2);
    EXPECT_EQ(rows[1].voucherNo, "记-1");
    EXPECT_EQ(rows[1].dateRecord, "2024-03-10");
    EXPECT_EQ(rows[3].voucherId, v1);
    EXPECT_EQ(rows[3].voucherNo, "记-2");
    // Opening and total rows carry no date and no voucher number.
    EXPECT_TRUE(rows[0].dateRecord.empty() && rows[4].voucherNo.empty());

    // No matching lines: the opening row and the totals of the last month only.
    expectDl(ledger->detailLedger("1601", {"2024-04", "2024-05"}, "T1"),
             {{DO, "期初余额", 5201, 10, 5191, ""},
              {DP, "本期合计", 0, 0, 5191, "2024-05"},
              {DY, "本年合计", 5141, 0, 5191, "2024-05"}});
    // For April, the opening absorbs March: 100 + 5101 = 5201 against 10, balance 5191. A blank
    // code gives no rows at all.
    EXPECT_TRUE(ledger->detailLedger("  ", {"2024-03"}, "T1").empty());
}

// The book finds a subject's lines through their keys: codes stored with leading white space
// (ASCII or not), longer codes, and no line twice where the code itself is not ASCII.
TEST_F(BooksTest, DetailLedgerFindsEveryLineWhoseTrimmedCodeBeginsWithTheSubject) {
    // Amounts are powers of two, so each total shows exactly which lines were counted.
    add("2024-03", 1,
        {{"1601", "", 0, "1"}, {"\t1601", "", 0, "2"}, {"\xE3\x80\x80" "1601001", "", 0, "4"}, {"16010", "", 0, "8"},
         {"\xC2\xA0" "1601", "", 0, "16"}, {"1602", "", 0, "32"}, {"\xC2\xA0" "1602", "", 0, "64"},
         {"160", "", 0, "128"}, {"银行01", "", 0, "256"}, {"\x01" "9", "", 0, "512"}},
        "a", "2024-03-02");
    add("2024-04", 1, {{"1601", "", 0, "1024"}}, "b", "2024-04-02");
    tavrino::test::seedVoucher(ledger->db(), "T2", SeedVoucher("2024-03", 1, "", "", {{"1601", "", 0, "2048"}}));
    auto periodDebit = [&](const std::string& code) {
        const auto rows = ledger->detailLedger(code, {"2024-03"}, "T1");
        double entries = 0;
        for (const auto& r : rows)
            if (r.kind == DE) entries += r.debit;
        // The period-total row, second to last, must equal the sum of the entries; with fewer than
        // three rows the comparison uses −1 and fails.
        EXPECT_EQ(rows.size() >= 3 ? rows[rows.size() - 2].debit : -1, entries) << code;
        return entries;
    };
    // 1601 takes 1, 2, 4, 8 and 16: its own code, the padded ones and the longer 16010 and
    // 1601001. T2's 2048 and April's 1024 stay out.
    EXPECT_EQ(periodDebit("1601"), 1 + 2 + 4 + 8 + 16);
    // The prefix 160 adds both 1602 lines, padded or not, and 160 itself.
    EXPECT_EQ(periodDebit("160"), 1 + 2 + 4 + 8 + 16 + 32 + 64 + 128);
    // 银 matches 银行01 once.
    EXPECT_EQ(periodDebit("银"), 256);
    EXPECT_EQ(periodDebit("\x01"), 512);
    // A line moved to another code or month by any SQL is found where it now is.
    ledger->db().exec("UPDATE local_voucher_entries SET class_id = '1601' WHERE class_id = '1602'");
    EXPECT_EQ(periodDebit("1601"), 1 + 2 + 4 + 8 + 16 + 32);
    ledger->db().exec("UPDATE local_vouchers SET period = '2024-03', voucher_no = 2 WHERE period = '2024-04'");
    // Moving April's voucher into March brings in its 1024, so lookups follow the rows as they
    // stand now.
    EXPECT_EQ(periodDebit("1601"), 1 + 2 + 4 + 8 + 16 + 32 + 1024);
}

TEST_F(BooksTest, DetailLedgerMonthChangesAndYearRestart) {
    add("2023-12", 1, {{"1001", "", 0, "10"}}, "a", "2023-12-20");
    add("2024-01", 1, {{"1001", "", 1, "4"}}, "b", "2024-01-03");
    add("2024-03", 1, {{"1001", "", 0, "2"}}, "c", "2024-03-01");
    // February has no lines and gets no rows. January restarts the year total, so March's year
    // total is debit 2 and credit 4, and the balance runs 10, 6, 8.
    expectDl(ledger->detailLedger("1001", {"2023-12", "2024-01", "2024-02", "2024-03"}, "T1"),
             {{DO, "期初余额", 0, 0, 0, ""},
              {DE, "a", 10, 0, 10, "2023-12"},
              {DP, "本期合计", 10, 0, 10, "2023-12"},
              {DY, "本年合计", 10, 0, 10, "2023-12"},
              {DE, "b", 0, 4, 6, "2024-01"},
              {DP, "本期合计", 0, 4, 6, "2024-01"},
              {DY, "本年合计", 0, 4, 6, "2024-01"},
              {DE, "c", 2, 0, 8, "2024-03"},
              {DP, "本期合计", 2, 0, 8, "2024-03"},
              {DY, "本年合计", 2, 4, 8, "2024-03"}});

    // A voucher dated outside its month sorts by date; alternating months flush at each change.
    add("2024-05", 1, {{"1001", "", 0, "1"}}, "d", "2024-05-10");
    // A voucher of period 2024-06 dated in May.
    add("2024-06", 1, {{"1001", "", 0, "2"}}, "e", "2024-05-01");
    // A voucher of period 2024-05 dated in June.
    add("2024-05", 2, {{"1001", "", 0, "3"}}, "f", "2024-06-01");
    const auto rows = ledger->detailLedger("1001", {"2024-05", "2024-06"}, "T1");
    std::vector<std::string> shape;
    for (const auto& r : rows) shape.push_back(r.summary + "@" + r.period);
    // Sorted by date, e comes first, so its June totals appear before May's entries. Totals are
    // emitted each time the period changes.
    EXPECT_EQ(shape, (std::vector<std::string>{"期初余额@", "e@2024-06", "本期合计@2024-06", "本年合计@2024-06",
                                               "d@2024-05", "f@2024-05", "本期合计@2024-05", "本年合计@2024-05"}));
}

TEST_F(BooksTest, DetailLedgerCountsAnyNonZeroSideAsCreditLikeTheOtherBooks) {
    // Side 2 counts as credit, so the opening is credit 30 with balance −30.
    add("2024-02", 1, {{"2202", "应付", 2, "30"}});
    add("2024-03", 1, {{"2202", "", 0, "100"}, {"2202", "", 7, "45.5"}});
    const auto rows = ledger->detailLedger("2202", {"2024-03"}, "T1");
    // The 100 debit brings −30 to 70, and side 7's credit of 45.5 brings it to 24.5; the year
    // credit is 30 + 45.5 = 75.5.
    expectDl(rows, {{DO, "期初余额", 0, 30, -30, ""},
                    {DE, "", 100, 0, 70, "2024-03"},
                    {DE, "", 0, 45.5, 24.5, "2024-03"},
                    {DP, "本期合计", 100, 45.5, 24.5, "2024-03"},
                    {DY, "本年合计", 100, 75.5, 24.5, "2024-03"}});
    const auto gl = ledger->generalLedgerSheet({"2024-03"}, "T1");
    // gl[0] is the opening row and gl[1] the March total; the general ledger and the balance sheet
    // reach the same 24.5.
    EXPECT_EQ(gl[1].balance, rows.back().balance);
    const auto sb = ledger->subjectBalanceSheet({"2024-03"}, "T1");
    EXPECT_EQ(sb[0].endingDebit, rows.back().balance);
}

TEST(DetailLedgerRowLabel, BalanceLabel) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "平"}, {-0.0, "平"}, {1200, "借 1200.00"}, {-35.5, "贷 35.50"}, {0.004, "借 0.00"}, {1234567.125, "借 1234567.13"}};
    for (const auto& [balance, label] : cases) {
        DetailLedgerRow r;
        r.balance = balance;
        EXPECT_EQ(r.balanceLabel(), label) << balance;
    }
}
