// Aging and stuck balances, advance recognition and suspense items, concentration and notes due.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace tavrino {
namespace {

using test::ItemSeed;

class AgingCheckTest : public LedgerCheckTest {
protected:
    // Writes an open item for the fixture's tax id; any field left out of the seed keeps its
    // default.
    void item(ItemSeed i) { test::seedOpenItem(ledger->db(), kTax, i); }
};

TEST_F(AgingCheckTest, AgingOfOpenItemsAndBalances) {
    // With no open items and no vouchers, the check reports that there is no data.
    EXPECT_EQ(check("aging").message(), "还没有相关数据。暂无往来挂账可出具账龄");
    // Balance fallback: the child of 1122 only, a net of 0.004 ignored, a credit net listed by size.
    seed({"2024-05", 1, "2024-05-02", "",
          {{"1122", "应收账款", 0, "0"}, {"112201", "应收账款-甲", 0, "100"}, {"112202", "应收账款-乙", 1, "300"},
           {"112203", "应收账款-丙", 0, "0.004"}, {"1002", "银行存款", 0, "199.996"}}});
    auto a = check("aging");
    // Only the child accounts survive. The 1122 parent at 0 is not listed, and 112203's 0.004
    // falls below a cent and is dropped. 112202's credit of 300 is shown unsigned, and both lines
    // are aged as current for the check's own month.
    EXPECT_EQ(a.message(), "往来账龄（摘要）共 2 笔：\n· 应收账款-甲 100.00 元（当期）\n· 应收账款-乙 300.00 元（当期）");

    item({.type = "payroll_net", .remaining = 10, .period = "2024-06"});  // later than the check: left out
    item({.type = "payroll_net", .remaining = 11, .period = "2024-05", .counterpart = "当月"});
    item({.type = "other", .remaining = 12, .period = "2023-11", .counterpart = "六个月"});
    item({.type = "other", .remaining = 13, .period = "2023-06", .counterpart = "十一个月"});
    item({.type = "other", .remaining = 14, .period = "2023-05", .counterpart = "一年"});
    // Once open items exist, the check lists them instead of the balances. The 2024-06 item is
    // left out. Ages run from each item's period to 2024-05: 2023-05 gives 12, 2023-06 gives 11
    // and 2023-11 gives 6. The oldest comes first, and the footer counts ages of 6 or more (3) and
    // of 12 or more (1).
    a = check("aging");
    EXPECT_EQ(a.message(), "往来账龄（摘要）共 4 笔：\n· 一年 14.00 元（约 12 个月）\n· 十一个月 13.00 元（约 11 个月）\n"
                           "· 六个月 12.00 元（约 6 个月）\n· 当月 11.00 元（当期）\n其中挂账≥6个月 3 笔、≥12个月 1 笔，建议优先清理。");
    EXPECT_EQ(a.summary()["long_count"], 3);
    EXPECT_EQ(a.summary()["over_year_count"], 1);
}

TEST_F(AgingCheckTest, DualHangAndPrepaid) {
    EXPECT_EQ(check("prepaid_stuck").message(), "还没有相关数据。2024年5月暂无预付账款挂账");
    seed({"2024-05", 1, "2024-05-02", "",
          {{"112201", "应收账款-甲公司", 0, "500"}, {"220301", "预收账款—甲公司", 1, "200"},
           {"122101", "其他应收款-预收乙公司", 1, "50"}, {"112301", "预付账款-丙", 0, "80"}, {"1002", "银行存款", 1, "330"}}});
    // 甲公司 sits under both 112201 (receivable, debit 500) and 220301 (advance received, credit
    // 200). The name after the dash pairs them, whether the dash is '-' or '—'. The 1221 line
    // naming 乙公司 does not make a second pair.
    auto a = check("dual_hang");
    EXPECT_EQ(a.message(), "2024年5月双向挂账 1 家，建议核对后对冲：\n· 甲公司：既挂应收又挂预收（500.00 / 200.00）");
    a = check("prepaid_stuck");
    EXPECT_EQ(a.message(), "2024年5月仍有预付挂账 1 项（可能只有付款未费用化）：\n· 预付账款-丙 80.00 元\n建议核对是否已收票/已入成本费用。");
    // April has no vouchers, and the check reports that no pairs were found.
    EXPECT_EQ(check("dual_hang", "2024-04").message(), "2024年4月未发现同一单位双向挂账（应收/预收或应付/预付）。");
}

TEST_F(AgingCheckTest, AdvanceStuckAndProgress) {
    // Each row pairs an age_months_min argument with the value the check reports. The string "2"
    // is read as 2 and raised to 3, and 30 is lowered to 24. Text that is not a number gives 6,
    // and 7.9 is cut to 7.
    const struct {
        Json arg;
        int64_t min;
    } mins[] = {{"2", 3}, {30, 24}, {"abc", 6}, {7.9, 7}};
    for (const auto& m : mins)
        EXPECT_EQ(checkArgs(Json{{"check", "advance_stuck"}, {"age_months_min", m.arg}}).summary()["age_months_min"], m.min);

    item({.type = "advance", .remaining = 100, .period = "2024-03", .classId = "2203", .className = "预收账款"});
    seed({"2024-05", 1, "2024-05-02", "", {{"1002", "银行存款", 0, "400"}, {"220301", "预收账款-丁", 1, "400"}}});
    // The 2203 open item is only two months old at 2024-05, under the default of 6. The check
    // therefore falls back to the 220301 balance of 400 with an unknown age and counts no long
    // items.
    auto a = check("advance_stuck");
    EXPECT_EQ(a.summary()["long_count"], 0);
    EXPECT_EQ(a.message(), "2024年5月预收挂账关注 1 项，合计约 400.00 元（开放项账龄不足，下列为科目余额）：\n"
                           "· 预收账款-丁 400.00 元（账龄未知(科目余额)）\n建议核对是否应确认收入或退款。");
    a = checkArgs(Json{{"check", "advance_stuck"}, {"age_months_min", 2}});  // clamped to 3: aged 2, still too young
    EXPECT_EQ(a.summary()["long_count"], 0);
    EXPECT_EQ(check("advance_stuck", "2024-09").summary()["long_count"], 1);  // aged exactly 6

    // Progress: opening credit 1000, new 500, recognised 300, ending 1200.
    seed({"2024-04", 1, "2024-04-02", "", {{"1002", "银行存款", 0, "1000"}, {"220302", "预收账款-戊", 1, "1000"}}});
    seed({"2024-06", 1, "2024-06-02", "", {{"1002", "银行存款", 0, "500"}, {"220302", "预收账款-戊", 1, "500"}}});
    seed({"2024-06", 2, "2024-06-03", "", {{"220302", "预收账款-戊", 0, "300"}, {"5001", "主营业务收入", 1, "300"}}});
    // For June, the opening credit of 1400 is April's 1000 plus May's 400 on 220301. Then 500 is
    // added and 300 is moved to revenue. That gives 300 / (1400 + 500) = 0.15789, reported as
    // 15.79, and an ending of 1400 + 500 - 300 = 1600.
    a = check("advance_progress", "2024-06");
    EXPECT_EQ(a.summary()["progress_pct"], 15.79) << a.message();  // 300 of 1400 + 500
    EXPECT_EQ(a.summary()["hit_count"], 1);
    EXPECT_TRUE(has(a.message(), "期初 1400.00，本期新增 500.00，本期确认收入（冲减预收） 300.00，期末余额 1600.00。"));
}

TEST_F(AgingCheckTest, SuspenseItems) {
    item({.type = "other_recv", .remaining = 50, .period = "2023-01", .classId = "1221", .className = "其他应收款"});
    item({.type = "other_recv", .remaining = 70, .period = "2023-01", .classId = "1221", .className = "其他应收款"});
    item({.type = "other_pay", .remaining = 90, .period = "2023-01", .classId = "2241", .className = "其他应付款"});
    // The focus text is trimmed and lower-cased: 'Payable ' becomes payable and matches only the
    // 2241 item.
    auto a = checkArgs(Json{{"check", "suspense_stuck"}, {"focus", "Payable "}});
    EXPECT_EQ(a.summary()["focus"], "payable");
    EXPECT_EQ(a.summary()["hit_count"], 1);
    a = checkArgs(Json{{"check", "suspense_stuck"}, {"focus", "receivable"}});
    EXPECT_EQ(a.summary()["hits"][0]["amount"], 70.0);  // equal ages: the larger first
    // An unknown focus is echoed back as given, next to the default age threshold of 6 months.
    a = checkArgs(Json{{"check", "suspense_stuck"}, {"focus", "xyz"}}, "2022-01");
    EXPECT_TRUE(has(a.message(), "（focus=xyz）（开放项账龄阈值 ≥6 个月）。")) << a.message();
    // 99 is lowered to the ceiling of 24, as for advance_stuck.
    EXPECT_EQ(checkArgs(Json{{"check", "suspense_stuck"}, {"age_months_min", 99}}).summary()["age_months_min"], 24);
}

TEST_F(AgingCheckTest, ConcentrationAndNotes) {
    // With no focus given the check reports receivable, even when there are no balances to rank.
    EXPECT_EQ(checkArgs(Json{{"check", "ar_concentration"}, {"top_n", "2"}}).summary()["focus"], "receivable");
    seed({"2024-05", 1, "2024-05-02", "",
          {{"112201", "应收账款—甲公司", 0, "700"}, {"112202", "应收账款", 0, "300"}, {"5001", "主营业务收入", 1, "1000"}}});
    // A top_n of 40 is lowered to 15. For 112201 the name after the dash, 甲公司, is shown, while
    // 112202 keeps its full account name. The 700 ranks above the 300.
    auto a = checkArgs(Json{{"check", "ar_concentration"}, {"top_n", 40}});
    EXPECT_EQ(a.summary()["top_n"], 15);
    EXPECT_EQ(a.summary()["hits"][0]["name"], "甲公司");
    EXPECT_EQ(a.summary()["hits"][1]["name"], "应收账款");
    // With only two parties, the top 15 hold the whole 1000: a share of 100.0%, flagged as high.
    EXPECT_TRUE(has(a.message(), "前 15 家合计占比 100.0%，集中度偏高，注意回款/付款依赖风险。"));
    // With focus both, the total covers receivables and payables; only the 1000 of receivables
    // exists here.
    EXPECT_TRUE(has(checkArgs(Json{{"check", "ar_concentration"}, {"focus", "both"}}).message(), "2024年5月往来余额合计 1000.00 元"));

    item({.type = "note", .remaining = 10, .period = "2024-01", .expect = "2024-06", .classId = "1121", .className = "应收票据"});
    item({.type = "note", .remaining = 20, .period = "2024-01", .expect = "2024-07", .classId = "1121", .className = "应收票据"});
    item({.type = "note", .remaining = 30, .period = "2024-01", .expect = "2024-05", .classId = "1121", .className = "应收票据"});
    item({.type = "note", .remaining = 40, .period = "2024-01", .expect = "", .classId = "1121", .className = "应收票据"});
    seed({"2024-05", 2, "2024-05-20", "银行承兑汇票到期托收",
          {{"1002", "银行存款", 0, "50000"}, {"1121", "应收票据", 1, "50000"}}});
    // Against 2024-05 there are four hits. The 2024-06 note is coming due and the 2024-05 note is
    // due this month. The note with no expected month is aged from its 2024-01 period, about 4
    // months overdue. The 50000 voucher counts through its summary. The 2024-07 note is left out.
    a = check("note_due");
    EXPECT_EQ(a.summary()["hit_count"], 4) << a.message();
    EXPECT_TRUE(has(a.message(), "· 记-2 50000.00 元（2024-05 · 本期凭证含到期/兑付摘要 · 银行承兑汇票到期托收）"));
    EXPECT_TRUE(has(a.message(), "· 应收票据 40.00 元（2024-01 · 已逾期约4个月）"));
    EXPECT_TRUE(has(a.message(), "· 应收票据 30.00 元（2024-05 · 本月到期）"));
    EXPECT_TRUE(has(a.message(), "· 应收票据 10.00 元（2024-06 · 即将到期）"));
    // within_months 0 narrows the window to notes already due, and in 2023-01 there are none.
    a = checkArgs(Json{{"check", "note_due"}, {"within_months", 0}}, "2023-01");
    EXPECT_EQ(a.message(), "2023年1月未发现票据到期/临近到期线索（关注窗口 已到期）。");
}

}  // namespace
}  // namespace tavrino
