// Margin and profit, expense analytics, revenue against cost and stock-out, working-capital days.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "util/text.h"

namespace tavrino {
namespace {

using test::SeedLine;

// Adds voucher-booking helpers to the ledger-check fixture. Every helper draws its voucher number
// from no_, so no two vouchers booked in one test share a number.
class MarginCheckTest : public LedgerCheckTest {
protected:
    // Last voucher number handed out. It is pre-incremented, so the first voucher gets number 1.
    int64_t no_ = 0;
    // One voucher of the given lines, dated the 15th unless a date is given.
    void book(const std::string& period, std::vector<SeedLine> lines, const std::string& date = "",
              const std::string& resume = "") {
        seed({period, ++no_, date, resume, std::move(lines)});
    }
    // Books a sale: debit 1002 bank and credit 5001 main revenue, both for the same amount. The
    // third field of each line is 0 for the debit side and 1 for the credit side throughout these
    // tests.
    void revenue(const std::string& period, const std::string& amount, const std::string& date = "") {
        book(period, {{"1002", "银行存款", 0, amount}, {"5001", "主营业务收入", 1, amount}}, date);
    }
    // Books cost of sales: debit 5401 against a credit to 1405 stock.
    void cost(const std::string& period, const std::string& amount, const std::string& date = "") {
        book(period, {{"5401", "主营业务成本", 0, amount}, {"1405", "库存商品", 1, amount}}, date);
    }
    // Books an expense through seedSimple with no date or resume. The expense_ratio checks below
    // report its amount under 管理费用.
    void admin(const std::string& period, const std::string& amount) { seedSimple(period, ++no_, "", "", amount); }
};

// April 100 revenue against 50 cost gives 50%. May 100 against 47 gives 53%, a change of +3
// points, below the default alert of 5 points.
TEST_F(MarginCheckTest, GrossMarginThresholdAndComparison) {
    revenue("2024-04", "100"), cost("2024-04", "50");
    revenue("2024-05", "100"), cost("2024-05", "47");
    // A check with no period reports on 2024-05, as the messages show.
    auto a = check("gross_margin");
    EXPECT_EQ(a.message(), "2024年5月营业收入 100.00 元，营业成本 47.00 元，毛利约 53.00 元，毛利率 53.00%。上期（2024年4月）"
                           "毛利率 50.00%，变化 +3.00 个百分点（变动不大）。通俗说：卖 100 元货大约留下 53.0 元毛利。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"gross_margin","revenue":100.0,"cost":47.0,"gross_profit":53.0,)"
                                  R"("margin_pct":53.0,"prev_margin_pct":50.0,"delta_pp":3.0,"alert_pp":5,"changed_a_lot":false})");
    // " HIGH ", padded and in capitals, still selects a threshold of 3 points. The +3.00 change
    // meets it exactly and counts as a large change, so the comparison includes the threshold.
    a = checkArgs(Json{{"check", "gross_margin"}, {"sensitivity", " HIGH "}});
    EXPECT_TRUE(has(a.message(), "+3.00 个百分点（变动较大，阈值 3 个百分点）。")) << a.message();
    EXPECT_EQ(a.summary()["changed_a_lot"], true);
    // A numeric sensitivity is not taken as a level, and alert_pp stays at 5.
    EXPECT_EQ(checkArgs(Json{{"check", "gross_margin"}, {"sensitivity", 3}}).summary()["alert_pp"], 5);

    // No revenue: a zero margin, spoken of as 0.0 元 per 100 元; no previous revenue to compare with.
    cost("2024-07", "500");
    // With no revenue the margin is reported as 0.00% instead of being divided out, while gross
    // profit still shows 0 - 500 = -500. June has no revenue either, so there is nothing to
    // compare with.
    a = check("gross_margin", "2024-07");
    EXPECT_EQ(a.message(), "2024年7月营业收入 0.00 元，营业成本 500.00 元，毛利约 -500.00 元，毛利率 0.00%。"
                           "上期暂无收入，无法对比毛利率变化。通俗说：卖 100 元货大约留下 0.0 元毛利。");
    EXPECT_EQ(a.summary()["gross_profit"], -500.0);
    EXPECT_EQ(a.summary()["changed_a_lot"], false);
    // Nothing at all is booked in 2024-09.
    EXPECT_EQ(check("gross_margin", "2024-09").message(), "还没有相关数据。2024年9月利润表暂无收入/成本数据，算不出毛利率");
}

// Revenue of 300 is credited and then debited back to 3103 in May. The margin is taken from the
// 300 of 5001 credits, and with no cost it comes to 100%.
TEST_F(MarginCheckTest, GrossMarginFallsBackToVoucherCreditsWhenTheStatementNets) {
    // Revenue credited and debited back in the same month: the statement shows nothing.
    revenue("2024-05", "300");
    book("2024-05", {{"5001", "主营业务收入", 0, "300"}, {"3103", "本年利润", 1, "300"}});
    const auto a = check("gross_margin");
    EXPECT_EQ(a.summary()["revenue"], 300.0) << a.message();
    EXPECT_EQ(a.summary()["margin_pct"], 100.0);
}

// May nets to 1000 - 600 - 400 = 0, yet the message reports 400 under the gross label. April is
// empty, so May is 400 ahead of it. The year figure of 200 is May's 0 plus August's 200.
TEST_F(MarginCheckTest, ProfitPlainChoosesItsMeasure) {
    revenue("2024-05", "1000"), cost("2024-05", "600"), admin("2024-05", "400");
    revenue("2024-08", "200");  // a later month of the same year counts in the year's profit
    auto a = check("profit_plain");
    EXPECT_EQ(a.message(), "2024年5月这个月大概赚了 400.00 元（口径：毛利粗算（收入-成本））。收入大约 1000.00 元，成本大约 600.00 元。"
                           "毛利率大约 40.0%。比 2024年4月 大约多赚 400.00 元。今年累计大约赚了 200.00 元。"
                           "这是本地账本大白话，未含纳税调整。");
    EXPECT_EQ(a.summary()["profit_label"], "毛利粗算（收入-成本）");
    EXPECT_EQ(a.summary()["gross_margin_pct"], 40.0);

    // April has no entries: the label stays 净利润, the month reads as break-even, and
    // gross_margin_pct is left out because there is no revenue.
    a = check("profit_plain", "2024-04");
    EXPECT_EQ(a.message(), "2024年4月这个月基本打平（口径：净利润）。收入大约 0.00 元，成本大约 0.00 元。"
                           "今年累计大约赚了 200.00 元。这是本地账本大白话，未含纳税调整。");
    EXPECT_FALSE(a.summary().contains("gross_margin_pct"));

    // August has revenue only, so it is reported as net profit and compared with an empty July,
    // 200 ahead.
    a = check("profit_plain", "2024-08");
    EXPECT_EQ(a.summary()["profit_label"], "净利润");
    EXPECT_TRUE(has(a.message(), "比 2024年7月 大约多赚 200.00 元。")) << a.message();
    // 2023 has no vouchers, so even the year figure is missing.
    EXPECT_EQ(check("profit_plain", "2023-05").message(), "还没有相关数据。2023年5月利润表暂无足够数据判断盈亏");

    // Asked for May, the year-to-date profit of 200 already includes August's revenue.
    a = check("cash_earned");
    EXPECT_TRUE(startsWith(a.message(), "今年到现在：账面净利润约 200.00 元；经营活动现金流净额约 ")) << a.message();
    EXPECT_EQ(a.summary()["ytd_net_profit"], 200.0);
    EXPECT_EQ(check("cash_earned", "2023-05").message(), "还没有相关数据。本年暂无足够数据估算「挣到手里」的钱");
}

// 400 of expenses on 1000 of revenue is exactly 40%, which raises no note.
TEST_F(MarginCheckTest, ExpenseRatioNoteAndComparison) {
    revenue("2024-04", "1000"), admin("2024-04", "400");
    auto a = check("expense_ratio", "2024-04");
    EXPECT_EQ(a.message(), "2024年4月营业收入 1000.00 元；销售费用 0.00（0.00%），管理费用 400.00（40.00%），"
                           "财务费用 0.00（0.00%）；三费合计 400.00 元，占收入 40.00%。");
    // ratio is a fraction, not a percentage.
    EXPECT_EQ(a.summary()["ratio"], 0.4);

    // 400.01 / 1000 = 40.001%. It prints as 40.00% but lies above 40%, so the note appears,
    // followed by the comparison with April.
    revenue("2024-05", "1000"), admin("2024-05", "400.01");
    a = check("expense_ratio", "2024-05");
    EXPECT_TRUE(has(a.message(), "占收入 40.00%。\n提示：三费占收入超过 40%，建议结合业务看看是否偏高。"
                                 "\n对比 2024年4月：三费合计 400.00 元，占收入 40.00%。"))
        << a.message();
    // The summary ratio is rounded, so 0.40001 reads 0.4.
    EXPECT_EQ(a.summary()["ratio"], 0.4);

    // No revenue: no shares.
    admin("2024-07", "250");
    // With no revenue each share prints as "-" and ratio is 0.
    a = check("expense_ratio", "2024-07");
    EXPECT_EQ(a.message(), "2024年7月营业收入 0.00 元；销售费用 0.00（-），管理费用 250.00（-），财务费用 0.00（-）；"
                           "三费合计 250.00 元，占收入 -。\n提示：本期几乎没有营业收入，期间费用占比暂无法按收入计算。");
    EXPECT_EQ(a.summary()["ratio"], 0);

    // Expenses carried out within the month: the statement nets them to zero, the debits count.
    admin("2024-09", "300");
    // The expense is closed to 3103 in the same month. The statement shows no expense, but the 300
    // of debits to 管理费用 are still counted.
    book("2024-09", {{"3103", "本年利润", 0, "300"}, {"5602", "管理费用", 1, "300"}});
    EXPECT_EQ(check("expense_ratio", "2024-09").summary()["admin"], 300.0);
    // 2024-11 has neither expenses nor revenue.
    EXPECT_EQ(check("expense_ratio", "2024-11").message(), "还没有相关数据。2024年11月暂无期间费用/收入数据");
}

// The rule under test is a change of at least 10% or a difference of at least 1000. 4600 to 5000
// is +400 and 8.70%, so no hit. 900 to 1000 is 11.11%, a hit. 19000 to 20000 is only 5.26%, but
// the difference is 1000, so it is a hit.
TEST_F(MarginCheckTest, PeriodCompareThresholds) {
    const struct {
        std::string prev, now, from, to;
        bool hit;
    } cases[] = {
        {"2024-01", "2024-02", "4600", "5000", false},    // +8.70 % by 400
        {"2024-03", "2024-04", "900", "1000", true},      // +11.11 %
        {"2024-05", "2024-06", "19000", "20000", true},   // +5.26 % but by 1000
    };
    // Each case uses its own pair of months, so one case's revenue never becomes another's
    // previous period.
    for (const auto& c : cases) {
        revenue(c.prev, c.from), revenue(c.now, c.to);
        const auto a = check("period_compare", c.now);
        EXPECT_EQ(a.summary()["hit_count"] != 0, c.hit) << c.now << " " << a.message();
    }
    auto a = check("period_compare", "2024-02");
    EXPECT_EQ(a.message(), "2024年2月相对 2024年1月，主要损益项目暂无显著异动（阈值：变动≥10% 或金额差≥1000 元）。");
    a = check("period_compare", "2024-04");
    EXPECT_TRUE(startsWith(a.message(), "通俗说：本期收入比上月多了 100.00 元（约增 11.1%）。\n2024年4月相对 2024年3月 的费用/收入异动：\n"
                                        "· 营业收入：本期 1000.00，上期 900.00，差异 100.00，约 11.1%"))
        << a.message();
    // 100 / 900 = 11.111%: the summary keeps two decimals, the message one.
    EXPECT_EQ(a.summary()["hits"][0]["pct"], 11.11);
    EXPECT_EQ(a.summary()["previous_period"], "2024-03");

    // A small fall of revenue counts only when asked about revenue.
    revenue("2024-07", "10000"), revenue("2024-08", "9850");
    a = checkArgs(Json{{"check", "period_compare"}, {"focus", " Revenue"}}, "2024-08");
    EXPECT_EQ(a.summary()["hit_count"], 1) << a.message();
    EXPECT_TRUE(startsWith(a.message(), "通俗说：本期收入比上月少了 150.00 元（约降 1.5%）。\n")) << a.message();
    EXPECT_EQ(checkArgs(Json{{"check", "period_compare"}, {"focus", "income"}}, "2024-08").summary()["hit_count"], 0);

    // From nothing, and a loss that triples.
    admin("2024-10", "1000"), admin("2024-11", "3000");
    // With focus expense only the expense line is listed.
    a = checkArgs(Json{{"check", "period_compare"}, {"focus", "expense"}}, "2024-10");
    EXPECT_EQ(a.message(), "2024年10月相对 2024年9月 的费用/收入异动：\n· 管理费用：本期 1000.00，上期 0.00，差异 1000.00（上期为 0，无法算比例）");
    EXPECT_TRUE(a.summary()["hits"][0]["pct"].is_null());
    a = check("period_compare", "2024-11");
    EXPECT_TRUE(has(a.message(), "· 净利润：本期 -3000.00，上期 -1000.00，差异 -2000.00，约 -200.0%")) << a.message();
    // A period with no data gives a summary with just the check id, a zero count and the default
    // focus "all".
    EXPECT_EQ(check("period_compare", "2025-03").summary().dump(), R"({"check":"period_compare","hit_count":0,"focus":"all"})");
}

// The department comes from the voucher resume (支付销售部), from the text after the dash in a subject
// name (财务部), or from a line's own summary (市场中心). The 560x subjects are sorted into the sales
// column or the admin column.
TEST_F(MarginCheckTest, DepartmentsFromSummariesAndSubjects) {
    book("2024-05", {{"5601", "销售费用", 0, "300"}, {"1002", "银行存款", 1, "300"}}, "", "支付销售部差旅费");
    book("2024-05", {{"560201", "管理费用-财务部", 0, "200"}, {"1002", "银行存款", 1, "200"}});
    // The fifth field of a seed line is that line's own summary.
    book("2024-05", {{"6602", "管理费用", 0, "50", "市场中心会议"}, {"1002", "银行存款", 1, "50"}});
    auto a = check("dept_expense");
    EXPECT_EQ(a.message(), "2024年5月各部门费用汇总：\n· 支付销售部：销售 300.00，管理 0.00\n· 财务部：销售 0.00，管理 200.00\n"
                           "· 市场中心：销售 0.00，管理 50.00");

    // Neither the resume nor the subject name 管理费用-办公费 yields a department, so the amount falls
    // under 未标注部门 and a hint follows.
    seedSimple("2024-06", ++no_, "", "", "80", "560202", "管理费用-办公费");
    a = check("dept_expense", "2024-06");
    EXPECT_EQ(a.message(), "2024年6月各部门费用汇总：\n· 未标注部门：销售 0.00，管理 80.00\n"
                           "提示：摘要/科目未标注部门时，已按「未标注部门」汇总；可在摘要写「销售部/财务部」便于归集。");

    // Thirteen groups with amounts 100 to 112. The largest, 付寅组 at 112, is listed first. hits is
    // capped at 12 while hit_count keeps 13, and the message has a header line plus 12 entries,
    // which makes 12 newlines.
    const char* names[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸", "子", "丑", "寅"};
    for (int i = 0; i < 13; ++i)
        book("2024-07", {{"5602", "管理费用", 0, std::to_string(100 + i)}, {"1002", "银行存款", 1, "1"}}, "",
             std::string("付") + names[i] + "组费用");
    a = check("dept_expense", "2024-07");
    EXPECT_EQ(a.summary()["hit_count"], 13);
    EXPECT_EQ(a.summary()["hits"].size(), 12u);
    EXPECT_EQ(a.summary()["hits"][0]["dept"], "付寅组");
    EXPECT_EQ(std::count(a.message().begin(), a.message().end(), '\n'), 12);
}

TEST_F(MarginCheckTest, RevenueAgainstCostByDay) {
    const auto day = [&](const std::string& date, const std::string& rev, const std::string& cogs) {
        book("2024-05", {{"1002", "银行存款", 0, rev}, {"5001", "主营业务收入", 1, rev}, {"5401", "主营业务成本", 0, cogs},
                         {"1405", "库存商品", 1, cogs}},
             date);
    };
    day("2024-05-10", "2000", "3000");
    day("2024-05-11", "2000", "3000.01");
    day("2024-05-12", "499.99", "0");
    day("2024-05-13", "800", "0.004");
    // Revenue is 2000 + 2000 + 499.99 + 800 = 5299.99 and cost is 6000.014. The ratio 6000.014 /
    // 5299.99 = 1.13208 is stored as 1.1321 and printed as 113.2%.
    auto a = check("revenue_cost");
    EXPECT_EQ(a.message(), "2024年5月收入 5299.99 元，营业成本 6000.01 元，成本/收入约 113.2%。\n可疑日期 2 个：\n"
                           "· 2024-05-11 成本显著高于收入：收入 2000.00 / 成本 3000.01\n"
                           "· 2024-05-13 有收入无成本：收入 800.00 / 成本 0.00");
    // The summary keeps the unrounded cost of 0.004.
    EXPECT_EQ(a.summary()["hits"][1]["cost"], 0.004);
    EXPECT_EQ(a.summary()["ratio"], 1.1321);

    // June has cost without revenue: the ratio prints as 0.0% and no day reaches 500 of revenue.
    cost("2024-06", "700");
    a = check("revenue_cost", "2024-06");
    EXPECT_EQ(a.message(), "2024年6月收入 0.00 元，营业成本 700.00 元，成本/收入约 0.0%。\n按日抽查（收入≥500 元），未发现明显配比异常。");
    // July has no vouchers at all.
    EXPECT_EQ(check("revenue_cost", "2024-07").message(), "还没有相关数据。2024年7月暂无凭证可做收入成本配比");
}

// Each case books 2000 of revenue and a cost entry on another day of the same voucher period. Days
// are grouped by period, not by date, so March dates sit under January to August. Three days
// apart, before or after, is within reach: 10 to 13, 10 to 7, 28 Feb to 1 Mar in the leap year
// 2024, and 30 Dec to 2 Jan. Four days, 10 to 14, is a hit.
TEST_F(MarginCheckTest, StockOutWithinThreeCalendarDays) {
    const struct {
        std::string period, revenueDay, outDay;
        bool hit;
    } cases[] = {
        {"2024-01", "2024-03-10", "2024-03-13", false}, {"2024-02", "2024-03-10", "2024-03-14", true},
        {"2024-03", "2024-03-10", "2024-03-07", false}, {"2024-04", "2024-02-28", "2024-03-01", false},
        {"2024-05", "2024-03-10", "2024-3-12", false},  {"2024-06", "2024/03/10", "2024-03-12", false},
        {"2024-07", "2023-12-30", "2024-01-02", false}, {"2024-08", "2024-03-10", "2024-03-1", true},
    };
    for (const auto& c : cases) {
        revenue(c.period, "2000", c.revenueDay);
        // A 6401 line named 主营业务成本 also counts as an outflow of stock.
        book(c.period, {{"6401", "主营业务成本", 0, "10"}, {"1002", "银行存款", 1, "10"}}, c.outDay);
        const auto a = check("inventory_out", c.period);
        EXPECT_EQ(a.summary()["hit_count"] != 0, c.hit) << c.revenueDay << " " << c.outDay << " " << a.message();
    }
    EXPECT_EQ(check("inventory_out", "2024-02").message(),
              "2024年2月以下日期有实质收入（≥500 元）但附近未见出库/成本（共 1 天）：\n· 2024-03-10（收入 2000.00）");

    // October has revenue but no cost entries, so it is treated as service-like. Both revenue days
    // are counted, including the one with only 300.
    revenue("2024-10", "300", "2024-10-01"), revenue("2024-10", "5000", "2024-10-20");
    const auto a = check("inventory_out", "2024-10");
    EXPECT_EQ(a.message(), "2024年10月本期未见存货出库/营业成本分录；若公司以服务收入为主，通常无需逐日匹配出库。本期收入发生日 2 天。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"inventory_out","hit_count":0,"service_like":true,"revenue_days":2})");
}

// April: receivables 600, revenue 300, so daily revenue is 300 / 30 = 10 and DSO is 600 / 10 = 60
// days. That is the medium band, with no hit.
TEST_F(MarginCheckTest, CollectionDaysBands) {
    book("2024-04", {{"1122", "应收账款", 0, "600"}, {"5001", "主营业务收入", 1, "300"}, {"1002", "银行存款", 1, "300"}});
    auto a = check("collection_days", "2024-04");
    EXPECT_EQ(a.message(), "2024年4月回款天数粗算：应收账款 600.00 元，营业收入 300.00 元；约合 DSO 60.0 天。"
                           "回款周期中等，建议盯大客户账期。（示意：应收÷日均收入，日均按本月收入/30。）");
    EXPECT_EQ(a.summary().dump(), R"({"check":"collection_days","ar":600.0,"revenue":300.0,"dso_days":60.0,"hit_count":0})");
    // A prepayment debit adds; a receivable with a credit balance adds nothing.
    book("2024-05", {{"1123", "预付账款", 0, "1"}, {"1131", "应收账款-乙", 1, "50"}, {"5001", "主营业务收入", 1, "300"},
                     {"1002", "银行存款", 0, "349"}});
    // The 1 of prepayment brings receivables to 601, so DSO is 601 / 10 = 60.1. That just passes
    // into the slow band, which counts as a hit.
    a = check("collection_days", "2024-05");
    EXPECT_EQ(a.summary()["dso_days"], 60.1) << a.message();
    EXPECT_TRUE(has(a.message(), "回款偏慢，注意现金流与坏账风险。"));
    EXPECT_EQ(a.summary()["hit_count"], 1);
    // June keeps the 601 balance but has no revenue, which is also a hit.
    a = check("collection_days", "2024-06");
    EXPECT_EQ(a.message(), "2024年6月应收账款约 601.00 元，但本期几乎无营业收入，无法估算回款天数。");
    EXPECT_EQ(a.summary()["hit_count"], 1);
}

// DSO is 400 / (300 / 30) = 40, DIO is 700 / (600 / 30) = 35, DPO is 400 / (600 / 30) = 20, and
// CCC is 40 + 35 - 20 = 55. Stock stays at 700 because the cost is not credited out of 1405.
TEST_F(MarginCheckTest, PaymentDaysAndCashCycle) {
    book("2024-05", {{"1122", "应收账款", 0, "400"}, {"1405", "库存商品", 0, "700"}, {"5401", "主营业务成本", 0, "600"},
                     {"5001", "主营业务收入", 1, "300"}, {"2202", "应付账款", 1, "400"}, {"1002", "银行存款", 1, "1000"}});
    auto a = check("cash_cycle");
    EXPECT_EQ(a.message(), "2024年5月现金周转周期粗算：DSO（回款） 40.0 天 + DIO（存货） 35.0 天 − DPO（付款） 20.0 天 = CCC 55.0 天。"
                           "现金周转中等。（示意口径，按本月收入/成本÷30。）");
    EXPECT_EQ(a.summary().dump(), R"({"check":"cash_cycle","dso_days":40.0,"dio_days":35.0,"dpo_days":20.0,"ccc_days":55.0,)"
                                  R"("ar":400.0,"ap":400.0,"inventory":700.0,"hit_count":0})");

    // Payables reach 400 + 1400 = 1800 against daily cost 600 / 30 = 20, giving DPO 90. That is
    // the high band, but not a hit.
    book("2024-06", {{"5401", "主营业务成本", 0, "600"}, {"2202", "应付账款", 1, "1400"}, {"1002", "银行存款", 0, "800"}});
    a = check("payment_days", "2024-06");
    EXPECT_EQ(a.message(), "2024年6月应付账期粗算：应付账款 1800.00 元，营业成本 600.00 元；约合 DPO 90.0 天。"
                           "占用供应商资金较多，注意合作关系与信用。（示意：应付÷日均成本，日均按本月成本/30。）");
    EXPECT_EQ(a.summary()["hit_count"], 0);

    // July has revenue and no cost. DSO is 400 / 10 = 40, DIO and DPO are null, and the incomplete
    // cycle counts as one hit.
    revenue("2024-07", "300");
    a = check("cash_cycle", "2024-07");
    EXPECT_TRUE(startsWith(a.message(), "2024年7月现金周转要素不全：应收 400.00、存货 700.00、应付 1800.00；收入 300.00、成本 0.00。"))
        << a.message();
    EXPECT_EQ(a.summary()["dso_days"], 40.0);
    EXPECT_TRUE(a.summary()["dio_days"].is_null());
    EXPECT_TRUE(a.summary()["dpo_days"].is_null());
    EXPECT_EQ(a.summary()["hit_count"], 1);
    EXPECT_EQ(check("payment_days", "2024-07").message(),
              "2024年7月应付账款约 1800.00 元，但本期几乎无营业成本，无法估算付款天数。");
}

// Every check id on a ledger with no vouchers still answers ok, echoes its id and says there is no
// data.
TEST_F(MarginCheckTest, EmptyLedgerAnswersForEveryCheck) {
    for (const char* id : {"gross_margin", "profit_plain", "cash_earned", "expense_ratio", "period_compare",
                           "dept_expense", "revenue_cost", "inventory_out", "collection_days", "payment_days",
                           "cash_cycle"}) {
        const auto a = check(id);
        EXPECT_TRUE(a.ok()) << id;
        EXPECT_EQ(a.summary()["check"], id);
        EXPECT_TRUE(has(a.message(), "还没有相关数据")) << id << " " << a.message();
    }
}

}  // namespace
}  // namespace tavrino
