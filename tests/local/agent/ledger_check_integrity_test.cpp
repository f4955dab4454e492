// Integrity checks: balanced, red and duplicate vouchers; summaries and evidence; period-end
// zero and statement tie-outs; cash against bank; wrong-side balances.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace tavrino {
namespace {

using test::SeedLine;
using test::SeedVoucher;

TEST_F(LedgerCheckTest, VoucherBalance) {
    // A voucher with no lines counts both as unbalanced and as empty, and adds 0 to the period's
    // debit.
    seed({"2024-05", 1, "2024-05-02", "空", {}});
    auto a = check("voucher_balance");
    EXPECT_EQ(a.message(), "2024年5月有效凭证 1 张，发现 1 张异常（其中 1 张无分录）：\n· 记-1（2024-05-02）无分录");
    EXPECT_EQ(a.summary()["unbalanced_count"], 1);
    EXPECT_EQ(a.summary()["empty_entry_count"], 1);
    EXPECT_EQ(a.summary()["period_debit"], 0.0);

    seed({"2024-06", 1, "2024-06-02", "", {{"5602", "管理费用", 0, "1000"}, {"1002", "银行存款", 1, "999.996"}}});
    seed({"2024-06", 2, "2024-06-03", "", {{"5602", "管理费用", 0, "1000"}, {"1002", "银行存款", 1, "999.994"}}});
    seed({"2024-06", 3, "2024-06-04", "", {{"5602", "管理费用", 0, "100"}, {"1002", "银行存款", 1, "200"}}});
    // Differences are judged after rounding to cents. Voucher 1's credit of 999.996 rounds to 1000
    // and passes. Voucher 2's 999.994 shows as 999.99 with a gap of 0.01, and voucher 3 is off by
    // 100 - 200 = -100.
    a = check("voucher_balance", "2024-06");
    EXPECT_EQ(a.summary()["unbalanced_count"], 2) << a.message();
    EXPECT_TRUE(has(a.message(), "· 记-3（2024-06-04）借 100.00 / 贷 200.00，差 -100.00"));
    EXPECT_TRUE(has(a.message(), "· 记-2（2024-06-03）借 1000.00 / 贷 999.99，差 0.01"));

    a = check("voucher_balance", "2024-07");
    // A month without vouchers gives the no-data message and a summary of only the check id and a
    // zero count.
    EXPECT_EQ(a.message(), "还没有相关数据。2024年7月还没有记账凭证");
    EXPECT_EQ(a.summary().dump(), R"({"check":"voucher_balance","hit_count":0})");
}

TEST_F(LedgerCheckTest, RedAndDuplicateVouchers) {
    for (int i = 1; i <= 25; ++i)
        seed({"2024-05", i, "2024-05-02", "冲红", {{"5602", "管理费用", 0, "-5"}, {"1002", "银行存款", 1, "-5"}}});
    auto a = check("red_voucher");
    // Twenty-five red vouchers are counted only up to 20, and 12 of them are listed.
    EXPECT_EQ(a.summary()["hit_count"], 20);
    EXPECT_EQ(a.summary()["hits"].size(), 12u);
    EXPECT_TRUE(has(a.message(), "2024年5月红字/冲销相关凭证 20 张：\n"));

    seedSimple("2024-06", 1, "2024-06-01", "冲销", "10");
    seed({"2024-06", 2, "2024-06-02", "",
          {{"5602", "管理费用", 0, "-0.004"}, {"5602", "管理费用", 0, "-0.003"}, {"1002", "银行存款", 1, "-0.007"}}});
    seedSimple("2024-06", 3, "2024-06-03", "房租 ", "500");
    seedSimple("2024-06", 4, "2024-06-04", " 房租", "500.004");
    seedSimple("2024-06", 5, "2024-06-05", "", "77");
    seedSimple("2024-06", 6, "2024-06-06", "", "77");
    // Two hits in June. 冲销 in the summary marks voucher 1 even though its amounts are positive.
    // Voucher 2 has only tiny negative lines. The positive vouchers 3 to 6 do not count.
    EXPECT_EQ(check("red_voucher", "2024-06").summary()["hit_count"], 2);
    // Summaries are compared after trimming, and amounts after rounding to cents. So '房租 ' at 500
    // and ' 房租' at 500.004 form one group, which keeps the newest voucher's summary text. Vouchers
    // 5 and 6 share an amount but have blank summaries, and they form no group.
    a = check("duplicate_voucher", "2024-06");
    ASSERT_EQ(a.summary()["hit_count"], 1) << a.message();
    EXPECT_EQ(a.summary()["hits"][0].dump(),
              R"({"resume":" 房租","amount":500.0,"count":2,"vouchers":"记-4、记-3"})");

    for (int i = 1; i <= 7; ++i) seedSimple("2024-07", i, "2024-07-01", "水费", "20");
    a = check("duplicate_voucher", "2024-07");
    // The group counts all 7 vouchers but names only the 5 newest.
    EXPECT_EQ(a.message(), "2024年7月疑似重复入账 1 组：\n· 摘要「水费」金额 20.00 元出现 7 次（记-7、记-6、记-5、记-4、记-3）");
    seedSimple("2024-08", 1, "2024-08-01", "水费", "20");
    // A single voucher forms no group.
    a = check("duplicate_voucher", "2024-08");
    EXPECT_EQ(a.message(), "2024年8月未发现金额与摘要完全相同的重复入账。");
    EXPECT_EQ(a.summary()["hit_count"], 0);
}

TEST_F(LedgerCheckTest, SummaryNormReasons) {
    const struct {
        std::string resume;
        bool lineResume;
        std::string reason;
    } cases[] = {
        {"无", true, "摘要过短、摘要过于笼统"},
        {"无", false, "摘要过短、摘要过于笼统、分录行也无摘要"},
        {"TEST", true, "摘要过于笼统"},
        {"测试一下", true, ""},
        {"2024-05-31", true, "摘要几乎只有数字/符号"},
        {"？？", true, "摘要无效"},
        {"。", true, "摘要过短、摘要无效"},
        {"", false, "摘要为空、分录行也无摘要"},
    };
    // Each case gets its own month from 2024-01 on, so no two cases share a period.
    int period = 1;
    for (const auto& cse : cases) {
        const std::string p = "2024-" + std::string(period < 10 ? "0" : "") + std::to_string(period);
        ++period;
        // The line summaries are either all 明细 or all empty; empty ones add the reason 分录行也无摘要.
        const std::string lr = cse.lineResume ? "明细" : "";
        seed({p, 1, p + "-02", cse.resume, {{"5602", "管理费用", 0, "1", lr}, {"1002", "银行存款", 1, "1", lr}}});
        const auto a = check("summary_norm", p);
        if (cse.reason.empty()) {
            EXPECT_EQ(a.summary()["hit_count"], 0) << cse.resume;
            // _periodZh gives the month heading the messages start with, here 2024年4月 for this
            // fourth case.
            EXPECT_EQ(a.message(), LocalAgentLedgerCheck::_periodZh(p) + "抽查摘要信息，未发现明显不规范项。");
            continue;
        }
        ASSERT_EQ(a.summary()["hit_count"], 1) << cse.resume << a.message();
        EXPECT_EQ(a.summary()["hits"][0]["reason"], cse.reason) << cse.resume;
    }
    for (int i = 1; i <= 6; ++i) seedSimple("2024-11", i, "2024-11-02", "房租", "1");
    for (int i = 7; i <= 12; ++i) seedSimple("2024-11", i, "2024-11-02", "七个字的摘要呀", "1");
    // The six vouchers sharing 房研 are hits. The six with a seven-character summary have no line
    // summaries either, yet are not hits, so a missing line summary only adds to a reason and
    // never makes a hit by itself.
    const auto a = check("summary_norm", "2024-11");
    EXPECT_EQ(a.summary()["hit_count"], 6);
    EXPECT_EQ(a.summary()["hits"][0]["reason"], "多张凭证共用过短摘要、分录行也无摘要");
}

TEST_F(LedgerCheckTest, AttachmentsAndCostsWithoutInvoice) {
    for (int i = 1; i <= 25; ++i)
        seed({"2024-05", i, "2024-05-02", "办公", {{"1123", "预付账款", 0, "1"}, {"1002", "银行存款", 1, "1"}}, 0, {}, 0,
              "   "});
    // An attachment path of three spaces counts as no attachment. The 25 vouchers are counted only
    // up to 20, and 12 are listed.
    auto a = check("missing_attachment");
    EXPECT_EQ(a.summary()["hit_count"], 20);
    EXPECT_EQ(a.summary()["hits"].size(), 12u);

    const std::vector<SeedLine> provisional = {{"6602", "管理费用", 0, "300", "暂估"}, {"2202", "应付账款", 1, "300"}};
    seed({"2024-06", 1, "2024-06-02", "咨询费", provisional, 0, {}, 0, "/a/b.pdf"});
    seed({"2024-06", 2, "2024-06-03", "咨询费", provisional});
    seed({"2024-06", 3, "2024-06-04", "退费", {{"1002", "银行存款", 0, "50"}, {"6602", "管理费用", 1, "50"}}});
    seed({"2024-06", 4, "2024-06-05", "零头",
          {{"6602", "管理费用", 0, "0.004"}, {"1002", "银行存款", 1, "0.004"}}});
    seed({"2024-06", 5, "2024-06-06", "两笔",
          {{"5602", "管理费用", 0, "500"}, {"5602", "管理费用", 0, "-200"}, {"1002", "银行存款", 1, "300"}}, 0, {}, 0,
          "/a/c.pdf"});
    // Two hits out of five vouchers: the two with the 暂估 line summary. 无附件 is added only where no
    // file path was given. The refund, the 0.004 voucher and the voucher with two expense lines
    // are not listed.
    a = check("cost_no_invoice", "2024-06");
    EXPECT_EQ(a.summary()["hit_count"], 2) << a.message();
    EXPECT_EQ(a.message(), "2024年6月可能缺票/暂估相关凭证 2 笔：\n· 记-2 咨询费 300.00 元（暂估、无附件）\n"
                           "· 记-1 咨询费 300.00 元（暂估）");
    a = check("cost_no_invoice", "2024-07");
    // A month with nothing found reports the local invoice count, here 0.
    EXPECT_EQ(a.message(), "还没有相关数据。2024年7月暂无成本费用缺票或暂估线索（本地发票台账 0 张）");
    EXPECT_EQ(a.summary().dump(), R"({"check":"cost_no_invoice","hit_count":0,"invoice_count":0})");
}

TEST_F(LedgerCheckTest, NonOperating) {
    seed({"2024-05", 1, "2024-05-02", "",
          {{"6301", "营业外收入", 0, "-50", "罚没"}, {"6711", "营业外支出", 0, "80", "捐赠"}, {"1002", "银行存款", 1, "30"}}});
    // Lines on 6301 and 6711 combine into one hit. Their line summaries are joined with ；, and the
    // amount adds the sizes: |-50| + 80 = 130.
    auto a = check("non_operating");
    EXPECT_EQ(a.message(), "2024年5月营业外相关业务 1 笔：\n· 记-1 营业外收入、营业外支出：罚没；捐赠 约 130.00 元");
    for (int i = 1; i <= 16; ++i) seedSimple("2024-06", i, "2024-06-02", "捐赠", "1", "6711", "营业外支出");
    a = check("non_operating", "2024-06");
    // Sixteen vouchers are counted only up to 15, and all 15 are listed.
    EXPECT_EQ(a.summary()["hit_count"], 15);
    EXPECT_EQ(a.summary()["hits"].size(), 15u);
}

TEST_F(LedgerCheckTest, PlZeroListsOpenLeaves) {
    // Parent 5602 with one child carrying the balance; a cleared leaf; 0.005 and 0.006 endings.
    seed({"2024-05", 1, "2024-05-02", "",
          {{"5602", "管理费用", 0, "0"}, {"560201", "管理费用-办公费", 0, "100"}, {"1002", "银行存款", 1, "100"}}});
    seed({"2024-05", 2, "2024-05-03", "",
          {{"5603", "财务费用", 0, "0.005"}, {"5401", "主营业务成本", 0, "0.006"}, {"1002", "银行存款", 1, "0.011"}}});
    seed({"2024-05", 3, "2024-05-04", "",
          {{"1002", "银行存款", 0, "40"}, {"5001", "主营业务收入", 1, "40"}}});
    // 5602 ends at 0 and has the child 560201, so only the child is listed. 5603 with 0.005 is not
    // listed, while 5401 with 0.006 is, shown as 0.01. Revenue's credit of 40 shows as -40, marked
    // 贷/负, and the list runs by the size of the ending.
    const auto a = check("pl_zero");
    EXPECT_EQ(a.summary()["non_zero_count"], 3) << a.message();
    EXPECT_EQ(a.message(), "2024年5月有 3 个损益叶子科目期末未清零：像是尚未做期末损益结转（或结转不完整）。\n"
                           "· 560201 管理费用-办公费 期末 100.00 元（借/正）\n"
                           "· 5001 主营业务收入 期末 -40.00 元（贷/负）\n"
                           "· 5401 主营业务成本 期末 0.01 元（借/正）");
    EXPECT_EQ(a.summary()["hits"][1]["ending"], -40.0);
}

TEST_F(LedgerCheckTest, BalanceSheetTieAndDigest) {
    // The total-row matchers accept a leading space and reject the subtotals 流动资产合计 and 非流动负债合计.
    // The liabilities-and-equity matcher takes a bracketed form without 合计, but not 流动负债和权益合计.
    EXPECT_TRUE(LocalAgentLedgerCheck::_isBsAssetTotalName(" 资产合计"));
    EXPECT_FALSE(LocalAgentLedgerCheck::_isBsAssetTotalName("流动资产合计"));
    EXPECT_TRUE(LocalAgentLedgerCheck::_isBsLiabTotalName("负债合计"));
    EXPECT_FALSE(LocalAgentLedgerCheck::_isBsLiabTotalName("非流动负债合计"));
    EXPECT_TRUE(LocalAgentLedgerCheck::_isBsLiabEquityTotalName("负债和所有者权益（或股东权益）"));
    EXPECT_FALSE(LocalAgentLedgerCheck::_isBsLiabEquityTotalName("流动负债和权益合计"));

    auto a = check("bs_tie");
    // With no vouchers both sides are 0.0, and no balanced key is written.
    EXPECT_EQ(a.summary().dump(), R"({"check":"bs_tie","assets":0.0,"liab_equity":0.0})");

    seed({"2024-05", 1, "2024-05-02", "投资",
          {{"1002", "银行存款", 0, "10000"}, {"3001", "实收资本", 1, "10000"}}});
    seed({"2024-05", 2, "2024-05-03", "销售",
          {{"1002", "银行存款", 0, "1000"}, {"5001", "主营业务收入", 1, "1000"}}});
    // Assets are 10000 + 1000 in 1002. Capital is 10000, so the 1000 of revenue has to land on the
    // equity side for both sides to read 11000.
    a = check("bs_tie");
    EXPECT_TRUE(a.summary()["balanced"].get<bool>()) << a.message();
    EXPECT_TRUE(has(a.message(), "2024年5月资产负债勾稽平衡：资产合计 11000.00 元 = 负债和所有者权益 11000.00 元。"));

    // Three report rows are registered; the cashflow row's path is a single space. So 2 count as
    // having a file and 1 as missing.
    ledger->upsertDeclareReport("p.xlsx", "/x/p.xlsx", "2024-05", "profit", kTax);
    ledger->upsertDeclareReport("b.xlsx", "/x/b.xlsx", "2024-05", "balance", kTax);
    ledger->upsertDeclareReport("c.xlsx", " ", "2024-05", "cashflow", kTax);
    a = check("three_reports");
    EXPECT_TRUE(has(a.message(), "2024年5月三大表摘要（来自本地账本）：\n· 利润表：收入 1000.00，成本 0.00，净利润 1000.00\n"))
        << a.message();
    EXPECT_TRUE(has(a.message(), "\n本地申报三大表文件登记 3 份（有文件 2 / 缺文件 1）。"));
    EXPECT_EQ(a.summary()["declare_report_count"], 3);
}

TEST_F(LedgerCheckTest, CashBankAndAbnormalBalances) {
    seed({"2024-05", 1, "2024-05-02", "投资", {{"1002", "银行存款", 0, "500"}, {"3001", "实收资本", 1, "500"}}});
    test::seedBankFlow(ledger->db(), kTax, {.amount = 500, .date = "2024-05-02", .resume = "投资", .direction = 1,
                                            .balance = 500});
    test::seedBankFlow(ledger->db(), kTax, {.amount = 20, .date = "2024-05-20", .resume = "手续费"});
    // Flow net is 500 - 20 = 480. The 20 flow sets no balance, and the reported last balance stays
    // at the 500 set on the first flow.
    auto a = check("cash_bank");
    EXPECT_EQ(a.summary()["matched_cf_bs"], true) << a.message();
    EXPECT_EQ(a.summary()["flow_count"], 2);
    EXPECT_EQ(a.summary()["flow_last_balance"], 500.0);
    EXPECT_TRUE(has(a.message(), "· 现金流量表期末现金与资产负债表货币资金基本一致（约 500.00 元）"));
    EXPECT_TRUE(has(a.message(), "· 本期银行流水收入 500.00、支出 20.00，净流入 480.00 元（2 笔）；流水末笔余额约 500.00 元"));

    seed({"2024-06", 1, "2024-06-02", "",
          {{"1602", "累计折旧", 1, "100"}, {"140301", "原材料-钢材", 1, "200"}, {"2202", "应付账款", 0, "300"}}});
    // In June, stock account 140301 ends at -200, 1602 carries a credit of 100, and 2202 a debit
    // of 300. Each gets its own reason.
    a = check("abnormal_balance", "2024-06");
    EXPECT_EQ(a.message(), "2024年6月发现 3 个异常余额科目：\n· 原材料-钢材(140301) -200.00 元 — 存货期末负数余额\n"
                           "· 累计折旧(1602) -100.00 元 — 资产类出现贷方余额\n"
                           "· 应付账款(2202) 300.00 元 — 负债/权益类出现借方余额");
    a = check("abnormal_balance", "2023-01");
    // January 2023 has no vouchers, and the check reports nothing abnormal rather than no data.
    EXPECT_EQ(a.message(), "2023年1月未发现明显的余额方向异常或存货负数。");
}

}  // namespace
}  // namespace tavrino
