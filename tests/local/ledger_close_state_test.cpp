// Reading the close state of months and years.
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/json.h"

namespace tavrino::test {
namespace {

// Fixture that writes rows straight into local_periods and local_vouchers under tax id 'T1', so
// the readers are checked against raw table contents rather than against a close run.
class CloseStateTest : public LedgerTest {
protected:
    // Inserts one local_periods row; carry defaults to NULL and closed_at to a fixed timestamp, so
    // an open month is modelled by passing closed 0 and an empty `at`.
    void period(const std::string& p, int closed, std::optional<int64_t> carry = std::nullopt,
                const std::string& at = "2024-04-01T10:00:00.000") {
        ledger->db()
            .prepare("INSERT INTO local_periods (tax_id, period, closed, carry_voucher_id, closed_at) VALUES ('T1',?,?,?,?)")
            .bindAll(p, closed, carry, at)
            .exec();
    }
    // Inserts one voucher row with an empty record date; `voided` and a non-empty `deletedAt` let
    // a test plant rows that the summaries must leave out of the live count.
    void voucher(const std::string& p, int64_t no, int voided = 0, const std::string& deletedAt = "") {
        ledger->db()
            .prepare("INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, voided, deleted_at, created_at) "
                     "VALUES ('T1',?,?,'',?,?,'')")
            .bindAll(p, no, voided, deletedAt)
            .exec();
    }
    // Renders each summary as compact JSON, one per line, so a whole listing, including its order
    // and which keys appear, compares as a single string.
    std::string summaries(std::optional<bool> closed, int64_t limit, std::optional<std::string> prefix = std::nullopt) {
        std::string out;
        for (const auto& s : ledger->listPeriodSummaries("T1", closed, limit, prefix)) out += dumpCompact(s.toJson()) + "\n";
        return out;
    }
};

TEST_F(CloseStateTest, MonthAndYearState) {
    period("2024-03", 1, 42);
    period("2024-01", 1);
    period("2024-02", 0, std::nullopt, "");
    // A closed row with an empty period; the listClosedPeriods check below shows it never appears
    // among the closed months.
    period("", 1);
    const auto m = ledger->getPeriodClose("T1", "2024-03");
    EXPECT_TRUE(m.closed);
    EXPECT_EQ(m.carryVoucherId, 42);
    EXPECT_EQ(m.closedAt, "2024-04-01T10:00:00.000");
    EXPECT_FALSE(ledger->getPeriodClose("T1", " 2024-03").closed);  // matched exactly
    // A row that exists with closed = 0 still reads as open.
    EXPECT_FALSE(ledger->getPeriodClose("T1", "2024-02").closed);
    // A month with no row at all still returns a state that echoes the requested period, with no
    // carry id and an empty closedAt.
    const auto open = ledger->getPeriodClose("T1", "2025-01");
    EXPECT_EQ(open.period, "2025-01");
    EXPECT_FALSE(open.carryVoucherId);
    EXPECT_EQ(open.closedAt, "");

    std::vector<std::string> closed;
    for (const auto& p : ledger->listClosedPeriods("T1")) closed.push_back(p.period);
    // Ascending order although 2024-03 was inserted first; the open 2024-02 and the empty-period
    // row are both left out.
    EXPECT_EQ(closed, (std::vector<std::string>{"2024-01", "2024-03"}));

    // Year closes live in their own table keyed by an integer year, not by a period text.
    ledger->db().exec("INSERT INTO local_year_closes (tax_id, year, closed, carry_voucher_id, closed_at) VALUES ('T1', 2023, 1, 7, 'x')");
    EXPECT_TRUE(ledger->getYearClose("T1", 2023).closed);
    EXPECT_EQ(ledger->getYearClose("T1", 2023).carryVoucherId, 7);
    EXPECT_FALSE(ledger->getYearClose("T1", 2024).closed);
}

TEST_F(CloseStateTest, SummariesJoinCloseRowsAndLiveVoucherCounts) {
    period("2024-02", 1, 9);
    period("2024-01", 0, std::nullopt, "");
    voucher("2024-03", 1);
    voucher("2024-03", 2);
    voucher("2024-03", 3, 1, "2024-04-01T00:00:00.000");  // trashed
    voucher("2024-01", 1, 1);                             // voided by reopening
    voucher("2023-12", 1);
    // Newest first, over every month found in either close rows or vouchers; 2024-03 has three
    // rows but one is trashed, so the count is 2, and 2024-01 holds only a voided row, so
    // has_voucher is false and voucher_count is omitted.
    EXPECT_EQ(summaries(std::nullopt, 100),
              "{\"period\":\"2024-03\",\"closed\":false,\"closed_at\":\"\",\"carry_voucher_id\":null,\"has_voucher\":true,\"voucher_count\":2}\n"
              "{\"period\":\"2024-02\",\"closed\":true,\"closed_at\":\"2024-04-01T10:00:00.000\",\"carry_voucher_id\":9,\"has_voucher\":false}\n"
              "{\"period\":\"2024-01\",\"closed\":false,\"closed_at\":\"\",\"carry_voucher_id\":null,\"has_voucher\":false}\n"
              "{\"period\":\"2023-12\",\"closed\":false,\"closed_at\":\"\",\"carry_voucher_id\":null,\"has_voucher\":true,\"voucher_count\":1}\n");
    auto periods = [&](std::optional<bool> closed, int64_t limit, std::optional<std::string> prefix) {
        std::string out;
        for (const auto& s : ledger->listPeriodSummaries("T1", closed, limit, prefix)) out += s.period + " ";
        return out;
    };
    // The prefix is trimmed to "2024", which drops 2023-12, and closed=false drops the closed
    // 2024-02.
    EXPECT_EQ(periods(false, 100, std::string(" 2024 ")), "2024-03 2024-01 ");
    EXPECT_EQ(periods(true, 100, std::nullopt), "2024-02 ");
    // The limit applies after the newest-first ordering: of four months, only the first two are
    // returned.
    EXPECT_EQ(periods(std::nullopt, 2, std::nullopt), "2024-03 2024-02 ");
    // A blank tax id yields an empty list rather than an error.
    EXPECT_TRUE(ledger->listPeriodSummaries("  ", std::nullopt, 10).empty());
    ledger->closeDatabase();
    EXPECT_TRUE(ledger->listPeriodSummaries("", std::nullopt, 10).empty());  // no database access
}

}  // namespace
}  // namespace tavrino::test
