// Profit and expense checks; revenue, cost and inventory checks.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace tavrino {
namespace {

// Adds two helpers that post balanced two-line vouchers, so each test below gives only a period, a
// voucher number and an amount.
class ProfitCheckTest : public LedgerCheckTest {
protected:
    // Debits bank and credits revenue by the same amount. An empty date becomes the 10th of the
    // period, and the revenue cutoff test passes explicit dates to put a voucher near month end or
    // in another month.
    void sale(const std::string& period, int64_t no, const std::string& amount, const std::string& date = "") {
        seed({period, no, date.empty() ? period + "-10" : date, "销售",
              {{"1002", "银行存款", 0, amount}, {"5001", "主营业务收入", 1, amount}}});
    }
    // Dated the 11th, this moves the amount from inventory (1405) into cost (5401). That is what
    // the cost ratio and inventory turnover checks read.
    void cost(const std::string& period, int64_t no, const std::string& amount) {
        seed({period, no, period + "-11", "结转成本", {{"5401", "主营业务成本", 0, amount}, {"1405", "库存商品", 1, amount}}});
    }
};

TEST_F(ProfitCheckTest, ExpenseShare) {
    // Each case pairs a threshold argument with the value the summary should echo. The
    // expectations show 0.5 lifted to 1, 80 capped at 50, and the non-number "abc" falling back to
    // 5.
    const struct {
        Json arg;
        double used;
    } thresholds[] = {{0.5, 1}, {80, 50}, {"abc", 5}};
    // With no expense rows, the no-data summary has no threshold_pct, so value() returns the -1
    // fallback.
    for (const auto& t : thresholds)
        EXPECT_EQ(checkArgs(Json{{"check", "expense_share"}, {"threshold_pct", t.arg}}).summary().value("threshold_pct", -1.0),
                  -1.0);  // no expense rows: the no-data summary carries no threshold
    sale("2024-05", 1, "10000");
    // The parent 5602 is posted at zero and the two children carry 300 and 100. Only the children
    // are listed: 400 of expense against 10000 of revenue is 4%, and each child stays below 5%.
    seed({"2024-05", 2, "2024-05-12", "",
          {{"5602", "管理费用", 0, "0"}, {"560201", "管理费用-房租", 0, "300"}, {"560202", "管理费用-水电", 0, "100"},
           {"1002", "银行存款", 1, "400"}}});
    for (const auto& t : thresholds)
        EXPECT_EQ(checkArgs(Json{{"check", "expense_share"}, {"threshold_pct", t.arg}}).summary()["threshold_pct"], t.used);
    auto a = check("expense_share");
    EXPECT_EQ(a.summary()["hit_count"], 0);
    // With no hit, the message still lists the largest items: 300 / 10000 = 3.00% and 100 / 10000
    // = 1.00%.
    EXPECT_EQ(a.message(), "2024年5月费用科目占收入（阈值 ≥5%）：费用合计 400.00 元，约占收入 4.00%。\n"
                           "未发现单科超过 5% 的科目，下列为占比最高的几项。\n"
                           "管理费用-房租(560201) 300.00 元，占收入 3.00%\n管理费用-水电(560202) 100.00 元，占收入 1.00%");
}

TEST_F(ProfitCheckTest, ExpenseYearOnYear) {
    // Even with no data, the summary names the year-ago month of the default period.
    EXPECT_EQ(check("expense_yoy").summary().dump(), R"({"check":"expense_yoy","hit_count":0,"yoy_period":"2023-05"})");
    // Office expense goes from 1000 to 1100 (+10%) and is not reported. Wages go from 36000 to
    // 40000 (+4000, about 11.1%), and travel from 0 to 5000. Those last two are the two hits.
    seedSimple("2023-05", 1, "2023-05-10", "", "1000", "560201", "管理费用-办公");
    seedSimple("2023-05", 2, "2023-05-10", "", "36000", "560202", "管理费用-工资");
    seedSimple("2024-05", 1, "2024-05-10", "", "1100", "560201", "管理费用-办公");
    seedSimple("2024-05", 2, "2024-05-10", "", "40000", "560202", "管理费用-工资");
    seedSimple("2024-05", 3, "2024-05-10", "", "5000", "560203", "管理费用-差旅");
    const auto a = check("expense_yoy");
    ASSERT_EQ(a.summary()["hit_count"], 2) << a.message();
    // The 5000 travel difference is listed ahead of the 4000 wage difference.
    EXPECT_EQ(a.summary()["hits"][0]["class_id"], "560203");
    EXPECT_TRUE(has(a.message(), "管理费用-差旅(560203)：本期 5000.00 / 去年同期 0.00，差 5000.00（去年同期为 0）"));
    EXPECT_TRUE(has(a.message(), "管理费用-工资(560202)：本期 40000.00 / 去年同期 36000.00，差 4000.00，约 11.1%"));
}

TEST_F(ProfitCheckTest, ConsecutiveLossAndProfitCashGap) {
    // A lookback of 2 still reads three months, as the message shows.
    EXPECT_EQ(checkArgs(Json{{"check", "consecutive_loss"}, {"lookback", 2}}).message(),
              "还没有相关数据。近 3 个月暂无足够利润数据判断是否连续亏损");
    sale("2024-03", 1, "500");
    seedSimple("2024-04", 1, "2024-04-10", "房租", "100");
    seedSimple("2024-05", 1, "2024-05-10", "房租", "200");
    // A lookback of 30 is capped at 24. April (-100) and May (-200) are losses, and March's profit
    // of 500 ends the streak at 2.
    auto a = checkArgs(Json{{"check", "consecutive_loss"}, {"lookback", 30}});
    EXPECT_EQ(a.summary()["lookback"], 24);
    EXPECT_EQ(a.summary()["streak"], 2);
    EXPECT_EQ(a.summary()["hit_count"], 2);
    EXPECT_TRUE(has(a.message(), "已连续亏损 2 个月，建议盯一下下月能否扭亏。\n近况：2024年5月 亏 -200.00；2024年4月 亏 -100.00；2024年3月 盈 500.00"));

    sale("2024-06", 1, "10000");
    // The 0.01 receivable paid from the bank gives June some operating cash movement beside its
    // 10000 profit.
    seed({"2024-06", 2, "2024-06-12", "", {{"1122", "应收账款", 0, "0.01"}, {"1002", "银行存款", 1, "0.01"}}});
    a = check("profit_cash_gap", "2024-06");
    EXPECT_TRUE(has(a.message(), "2024年6月利润 vs 经营现金流：利润约 10000.00 元")) << a.message();
    // A period with no vouchers gives a summary holding only check and hit_count.
    EXPECT_EQ(check("profit_cash_gap", "2023-01").summary().dump(), R"({"check":"profit_cash_gap","hit_count":0})");
}

TEST_F(ProfitCheckTest, CostRatioSteadiness) {
    // Ratios 75, 62 and 60 from the newest back, with months without revenue between them.
    sale("2024-01", 1, "100");
    // Cost ratios are 60% (January), 62% (March) and 75% (May). The swing is 75 - 60 = 15.
    cost("2024-01", 2, "60");
    sale("2024-03", 1, "100");
    cost("2024-03", 2, "62");
    sale("2024-05", 1, "100");
    cost("2024-05", 2, "75");
    auto a = check("rev_cost_vol");
    EXPECT_EQ(a.summary()["swing"], 15.0);
    EXPECT_EQ(a.summary()["hit_count"], 1);
    EXPECT_EQ(a.summary()["jumps"].size(), 1u);
    // The only jump is 75 - 62 = 13, measured across the revenue-less April. The 2-point step from
    // January to March is below the 10-point bar.
    EXPECT_EQ(a.summary()["jumps"][0]["delta_pp"], 13.0);
    EXPECT_TRUE(has(a.message(), "（波幅 15.0 个百分点），波动偏大。\n环比跳变（≥10 个百分点） 1 次：2024年5月 13.0pp"));
    EXPECT_TRUE(has(a.message(), "\n2024年4月：收入 0.00 / 成本 0.00，成本率 无收入"));
    // A lookback of 1 is raised to 3, and a negative swing_pp of -8 is read as 8.
    EXPECT_EQ(checkArgs(Json{{"check", "rev_cost_vol"}, {"lookback", 1}}).summary()["lookback"], 3);
    EXPECT_EQ(checkArgs(Json{{"check", "rev_cost_vol"}, {"swing_pp", -8}}).summary()["swing_pp"], 8.0);
}

TEST_F(ProfitCheckTest, RevenueCutoff) {
    // 9999.996 prints as 10000.00 and falls in March's last three days. The 20000 sale on the 28th
    // is outside that window. The 50 voucher dated in February but booked in March is flagged for
    // the mismatch.
    sale("2024-03", 1, "9999.996", "2024-03-30");
    sale("2024-03", 2, "20000", "2024-03-28");
    sale("2024-03", 3, "50", "2024-02-27");
    auto a = check("revenue_cutoff", "2024-03");
    EXPECT_EQ(a.summary()["hit_count"], 2) << a.message();
    EXPECT_TRUE(has(a.message(), "记-1（2024-03-30）销售 10000.00 元 — 月末3日内大额收入"));
    EXPECT_TRUE(has(a.message(), "记-3（2024-02-27）销售 50.00 元 — 凭证日期属期与账期不一致"));
    // A request for 10 month-end days is capped at 7. That window reaches the 28th, so the 20000
    // sale becomes the third hit.
    a = checkArgs(Json{{"check", "revenue_cutoff"}, {"month_end_days", 10}}, "2024-03");
    EXPECT_EQ(a.summary()["month_end_days"], 7);
    EXPECT_EQ(a.summary()["hit_count"], 3);
    EXPECT_EQ(check("revenue_cutoff", "2023-01").message(), "还没有相关数据。2023年1月暂无凭证/销项发票可做收入截止检查");
}

TEST_F(ProfitCheckTest, InventoryTurnover) {
    // Inventory stands at 10000 at both the start and the end of May, because May's 1000 purchase
    // is offset by the 1000 cost. That gives 1000 / 10000 = 0.1 turns, and 300 days matches 30 /
    // 0.1.
    seed({"2024-04", 1, "2024-04-10", "", {{"1405", "库存商品", 0, "10000"}, {"1002", "银行存款", 1, "10000"}}});
    seed({"2024-05", 1, "2024-05-10", "", {{"1405", "库存商品", 0, "1000"}, {"1002", "银行存款", 1, "1000"}}});
    cost("2024-05", 2, "1000");
    auto a = check("inventory_turnover");
    EXPECT_EQ(a.summary()["turns"], 0.1) << a.message();
    EXPECT_EQ(a.summary()["days"], 300.0);
    EXPECT_EQ(a.summary()["hit_count"], 1);
    EXPECT_TRUE(has(a.message(), "周转偏慢，存货可能积压，建议看滞销品与采购节奏。"));
}

TEST_F(ProfitCheckTest, MarginBreakdown) {
    // Even with no invoices, the focus argument is echoed lowercased.
    EXPECT_EQ(checkArgs(Json{{"check", "margin_breakdown"}, {"focus", "Product"}}).summary().dump(),
              R"({"check":"margin_breakdown","hit_count":0,"focus":"product"})");
    // Two output invoices of 600 and 400 are posted, one with an empty customer. The empty
    // customer is shown as 未填客户, and the 600 invoice holds 60% of output.
    for (const auto& [customer, amount] : std::vector<std::pair<std::string, double>>{{"甲公司", 600}, {"", 400}}) {
        InvoiceUpsert in;
        in.tax_id = kTax;
        in.direction = 1;
        in.period = "2024-05";
        in.invoice_no = "NO" + customer;
        in.counterpart = customer;
        in.amount = amount;
        ledger->upsertInvoice(in);
    }
    const auto a = check("margin_breakdown");
    EXPECT_EQ(a.summary()["party_count"], 2);
    // With no revenue or cost vouchers the overall margin is 0, so each illustrative gross profit
    // is 0.00.
    EXPECT_EQ(a.summary()["overall_margin_pct"], 0.0);
    EXPECT_TRUE(has(a.message(), "前 8 大：\n甲公司：开票不含税 600.00 元（占销项 60.0%），按整体毛利率示意毛利约 0.00 元\n（未填客户）"));
}

}  // namespace
}  // namespace tavrino
