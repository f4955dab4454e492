// Period, closed-month, month-close and year-close kinds of the query tool.
#include "agent_query_fixture.h"
#include "util/period_util.h"

namespace tavrino::test {
namespace {

class AgentPeriodQueryTest : public AgentQueryTest {
protected:
    // Writes a local_periods row for T1. carry stays null unless given.
    void closeRow(const std::string& period, int closed, const std::string& at, std::optional<int64_t> carry = {}) {
        ledger->db()
            .prepare("INSERT INTO local_periods (tax_id, period, closed, carry_voucher_id, closed_at) VALUES ('T1',?,?,?,?)")
            .bindAll(period, closed, carry, at)
            .exec();
    }
};

TEST_F(AgentPeriodQueryTest, PeriodOverview) {
    closeRow("2023-12", 1, "2024-01-05T09:00:00.000", 7);
    closeRow("2024-01", 1, "2024-02-05T09:00:00.000");
    voucher({"2024-02", 1, "", "a", {}});
    voucher({"2024-02", 2, "", "b", {}});
    // 2024-02 has no period row, yet it lists as an open month because it holds vouchers. Months
    // run newest first.
    EXPECT_EQ(ask(Json{{"entity", "periods"}}).message(),
              "属期 3 个：\n· 2024年2月 未结账 · 凭证 2 张\n· 2024年1月 已结账 · 无凭证\n· 2023年12月 已结账 · 无凭证");
    // The year is trimmed and "yes" reads as closed, which leaves only 2024-01.
    const auto closed2024 = ask(Json{{"entity", "period_list"}, {"filters", {{"year", " 2024 "}, {"closed", "yes"}}}});
    EXPECT_EQ(rowsOf(closed2024), R"([{"period":"2024-01","closed":true,"has_voucher":false,"closed_at":"2024-02-05T09:00:00.000"}])");
    EXPECT_EQ(ask(Json{{"entity", "period"}, {"limit", 1}}).summary()["hit_count"], 1);
    EXPECT_EQ(rowsOf(ask(Json{{"entity", "period"}, {"fields", "carry_voucher_id"}, {"filters", {{"year", "2023"}}}})),
              R"([{"carry_voucher_id":7}])");
    // With a question set, an empty answer quotes it before the no-data wording.
    question = "有哪些属期";
    EXPECT_EQ(ask(Json{{"entity", "period"}, {"filters", {{"year", "2030"}}}}).message(),
              "按您的问题「有哪些属期」，本地还没有相关数据。当前企业还没有属期/凭证月份记录。");
}

TEST_F(AgentPeriodQueryTest, ClosedMonthsNewestFirst) {
    // Before any period row exists, the answer is the bare no-data wording.
    EXPECT_EQ(ask(Json{{"entity", "closed_periods"}}).message(), "还没有相关数据。还没有已结账的月份。");
    closeRow("2024-01", 1, "2024-02-05 09:00");
    closeRow("2024-02", 1, "");
    closeRow("2024-03", 0, "");
    const auto r = ask(Json{{"entity", "closed_period"}});
    // 2024-03 is open and left out. 2024-02 has a blank closed_at, so its line shows no time.
    EXPECT_EQ(r.message(), "已结账月份 2 个：\n· 2024年2月已结账\n· 2024年1月已结账（2024-02-05 09:00）");
    // The keyword is matched against closed_at.
    EXPECT_EQ(rowsOf(ask(Json{{"entity", "closed_period"}, {"filters", {{"keyword", "02-05"}}}})),
              R"([{"period":"2024-01","closed":true,"closed_at":"2024-02-05 09:00"}])");
}

TEST_F(AgentPeriodQueryTest, MonthCloseState) {
    // A month with no period row still yields one open row with a blank closed_at, so hit_count is
    // 1.
    const auto open = ask(Json{{"entity", "period_close"}}, "2024-05");
    EXPECT_EQ(open.message(), "2024年5月尚未结账。");
    EXPECT_EQ(dumpCompact(open.summary()),
              R"({"entity":"period_close","hit_count":1,"agg":"none","rows":[{"period":"2024-05","closed":false,"closed_at":""}],"no_data":false})");
    // Fields may be comma-separated. The unset carry voucher reads as null.
    EXPECT_EQ(rowsOf(ask(Json{{"entity", "month_close"}, {"fields", "period,carry_voucher_id"}}, "2024-05")),
              R"([{"period":"2024-05","carry_voucher_id":null}])");

    closeRow("2024-04", 1, "2024-05-03 10:00", 12);
    // With no period argument the query falls back to the fixture's 2024-04.
    EXPECT_EQ(ask(Json{{"entity", "period_close"}}).message(), "2024年4月已经结账（2024-05-03 10:00）。");
    // A closed filter that disagrees with the month's state empties the rows and prefixes the
    // no-data wording.
    const auto wantOpen = ask(Json{{"entity", "period_close"}, {"filters", {{"closed", false}}}});
    EXPECT_EQ(wantOpen.message(), "还没有相关数据。2024年4月已经结账了。");
    EXPECT_TRUE(wantOpen.summary()["rows"].empty());
    EXPECT_EQ(ask(Json{{"entity", "period_close"}, {"filters", {{"closed", "1"}}}}, "2024-05").message(),
              "还没有相关数据。2024年5月尚未结账。");
}

TEST_F(AgentPeriodQueryTest, YearCloseAsksTheRightYear) {
    ledger->db().exec(
        "INSERT INTO local_year_closes (tax_id, year, closed, carry_voucher_id, closed_at) VALUES ('T1', 2023, 1, 9, '2024-01-10')");
    // A year filter overrides the step period, and the summary then carries no period_zh.
    const auto given = ask(Json{{"entity", "year_close"}, {"filters", {{"year", "2023"}}}}, "2024-06");
    EXPECT_EQ(given.message(), "2023年已经年结（2024-01-10）。");
    EXPECT_EQ(rowsOf(given), R"([{"year":2023,"closed":true,"closed_at":"2024-01-10"}])");
    EXPECT_FALSE(given.summary().contains("period_zh"));

    // Without a year, the step period supplies it; an empty period falls back to the current year.
    EXPECT_EQ(ask(Json{{"entity", "year_close"}}, "2024-06").message(), "2024年尚未年结。");
    const int thisYear = PeriodUtil::today().year;
    EXPECT_EQ(ask(Json{{"entity", "year_close"}}, "").message(), std::to_string(thisYear) + "年尚未年结。");
    EXPECT_EQ(ask(Json{{"entity", "year_close"}, {"filters", {{"year", 2023}, {"closed", "no"}}}}).message(),
              "还没有相关数据。2023年已经年结了。");
    EXPECT_EQ(ask(Json{{"entity", "year_close"}, {"filters", {{"closed", true}}}}, "2024-06").message(),
              "还没有相关数据。2024年尚未年结。");
}

}  // namespace
}  // namespace tavrino::test
