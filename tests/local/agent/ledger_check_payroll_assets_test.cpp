// Payroll, social insurance and employee loans, fixed assets, deferred expenses and allowances.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace tavrino {
namespace {

using test::ItemSeed;

// Adds helpers that seed open items, a roster per period and fixed-asset cards, all under kTax.
class PayrollAssetCheckTest : public LedgerCheckTest {
protected:
    void item(ItemSeed i) { test::seedOpenItem(ledger->db(), kTax, i); }
    // Replaces the period's roster with `people` rows. The first withIncome rows carry 5000 and
    // the rest 0, and names fall back to 员工 plus the index once the list runs out.
    void roster(const std::string& period, int people, int withIncome, const std::vector<std::string>& names = {}) {
        std::vector<IitEmployeeRow> rows;
        for (int i = 0; i < people; ++i) {
            IitEmployeeRow r;
            r.xm = i < static_cast<int>(names.size()) ? names[i] : "员工" + std::to_string(i);
            // Appending 1000 + i makes this value distinct for each row.
            r.zzhm = "11010119900101" + std::to_string(1000 + i);
            r.sre = i < withIncome ? 5000 : 0;
            rows.push_back(r);
        }
        ledger->replaceIitEmployees(rows, period, kTax);
    }
    // Every card is in category building with a five-year life. The id that upsertFixedAsset
    // returns is passed back.
    int64_t asset(const std::string& name, double value, const std::string& start) {
        FixedAssetUpsert in;
        in.taxId = kTax;
        in.categoryId = "building";
        in.name = name;
        in.startUseDate = start;
        in.originalValue = value;
        in.usefulYears = 5;
        return ledger->upsertFixedAsset(in);
    }
};

// Crediting 221101 and 221102 for 6000 and 4000 gives a subject balance of 10000. Once an open
// item exists, its 3000 is reported instead, and the summary keeps both figures.
TEST_F(PayrollAssetCheckTest, UnpaidSalary) {
    EXPECT_EQ(check("unpaid_salary").message(), "还没有相关数据。2024年5月账上暂无未发放工资余额");
    seed({"2024-05", 1, "2024-05-31", "计提工资",
          {{"5602", "管理费用", 0, "10000"}, {"221101", "应付职工薪酬-工资", 1, "6000"},
           {"221102", "应付职工薪酬-奖金", 1, "4000"}}});
    auto a = check("unpaid_salary");
    EXPECT_EQ(a.message(), "2024年5月估算未发放工资约 10000.00 元（按应付职工薪酬科目余额）。");
    // An open item from April still counts in May.
    item({.type = "payroll_net", .remaining = 3000, .period = "2024-04"});
    a = check("unpaid_salary");
    EXPECT_EQ(a.message(), "2024年5月估算未发放工资约 3000.00 元（开放项 1 笔）。");
    EXPECT_EQ(a.summary().dump(),
              R"({"check":"unpaid_salary","amount":3000.0,"subject_balance":10000.0,"open_remaining":3000.0,"open_count":1})");
}

// Five people on the roster, four with income, and no 2211 credits gives two hits. A 300 debit to
// 管理费用-职工福利 adds a third.
TEST_F(PayrollAssetCheckTest, PayrollCompleteAndRoster) {
    roster("2024-05", 5, 4);
    auto a = check("payroll_complete");
    EXPECT_EQ(a.summary()["hit_count"], 2) << a.message();
    EXPECT_TRUE(has(a.message(), "· 花名册有 5 人，但本期未见应付职工薪酬贷方计提\n· 花名册有应发工资人数 4，但科目本期贷方发生额为 0"));
    seedSimple("2024-05", 1, "2024-05-20", "福利", "300", "560201", "管理费用-职工福利");
    a = check("payroll_complete");
    EXPECT_EQ(a.summary()["hit_count"], 3);
    EXPECT_TRUE(has(a.message(), "费用中似有工资 300.00 元，但未同步看到薪酬负债计提"));

    // A gap of 1 between roster and earners passes while 2 is flagged. Resumes naming 8 of 10
    // people pass while 7 is flagged.
    const struct {
        int people, income, named;
        std::string conclusion;
    } cases[] = {
        {10, 9, 0, "花名册与工资侧未见明显人数断裂，仅供交叉核对参考。"},
        {10, 8, 0, "花名册人数与有收入人数相差 2，建议核对是否有人未发薪或名册冗余。"},
        {10, 10, 8, "花名册与工资侧未见明显人数断裂，仅供交叉核对参考。"},
        {10, 10, 7, "摘要能对上的姓名明显少于花名册，可能存在代发或姓名未写入摘要。"},
    };
    // Each case gets its own month, from 2024-06 onward.
    int month = 6;
    for (const auto& cse : cases) {
        const std::string p = "2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month);
        ++month;
        std::vector<std::string> names;
        for (int i = 0; i < cse.people; ++i) names.push_back("张" + std::string(1, static_cast<char>('A' + i)) + "某");
        roster(p, cse.people, cse.income, names);
        std::string resume = "发放工资";
        // The resume lists the first `named` roster names.
        for (int i = 0; i < cse.named; ++i) resume += names[i];
        seedSimple(p, 1, p + "-10", resume, "1000", "2211", "应付职工薪酬");
        a = check("roster_payroll", p);
        EXPECT_TRUE(has(a.message(), "\n" + cse.conclusion)) << p << a.message();
    }
    EXPECT_EQ(check("roster_payroll", "2023-01").message(), "还没有相关数据。2023年1月暂无花名册与工资相关数据可核对");
}

TEST_F(PayrollAssetCheckTest, SocialInsuranceAndLoans) {
    // With nothing owed the check states that none were found rather than saying there is no data.
    EXPECT_EQ(check("si_unpaid").message(), "2024年5月未发现待缴社保/公积金开放项（或对应应付余额）。");
    seed({"2024-05", 1, "2024-05-31", "",
          {{"5602", "管理费用", 0, "1200"}, {"221103", "应付职工薪酬-社保", 1, "1200"}}});
    // The 221103 balance of 1200 has no open item, so it is shown as 其他.
    auto a = check("si_unpaid");
    EXPECT_EQ(a.summary()["total"], 1200.0);
    EXPECT_TRUE(has(a.message(), "，其他 1200.00）：\n· 科目余额 应付职工薪酬-社保 待缴 1200.00 元（属期 2024-05）"));

    item({.type = "si_personal", .remaining = 800, .period = "2024-05", .classId = "221103", .className = "应付职工薪酬-社保"});
    item({.type = "si_company", .remaining = 1200, .period = "2024-05", .classId = "221103", .className = "应付职工薪酬-社保"});
    // The open items of 800 and 1200 replace the subject balance rather than adding to it: the
    // total is 2000, not 3200, and 其他 disappears.
    a = check("si_unpaid");
    EXPECT_EQ(a.summary()["total"], 2000.0) << a.message();
    EXPECT_TRUE(has(a.message(), "（个人社保 800.00，企业社保 1200.00，公积金 0.00）："));
    EXPECT_FALSE(has(a.message(), "其他"));

    EXPECT_EQ(check("employee_loan").message(), "还没有相关数据。暂无超过一年未归还的员工借款明细");
    // An open item from 2021-03 with a counterpart is flagged at 2022-03, twelve months later, but
    // not at 2022-02.
    item({.type = "other", .remaining = 500, .period = "2021-03", .classId = "122101", .className = "其他应收款-押金",
          .counterpart = "李四"});
    EXPECT_EQ(check("employee_loan", "2022-03").message(),
              "员工/个人借款超一年或长期挂账 1 笔，可能涉及视同分红等涉税风险：\n· 李四 500.00 元（约 12 个月）");
    EXPECT_EQ(check("employee_loan", "2022-02").summary()["hit_count"], 0);
}

// The warehouse started in January and is due. The shelving starts in May and is not, so before
// the run one asset is due and one hit is raised. After runMonthlyDepreciation the run is recorded
// and the hit clears.
TEST_F(PayrollAssetCheckTest, FixedAssetsAndDepreciation) {
    EXPECT_EQ(check("depreciation_miss").summary().dump(), R"({"check":"depreciation_miss","hit_count":0})");
    asset("仓库", 6000, "2024-01-05");
    asset("货架", 3000, "2024-05-05");  // starts this month: nothing due for it yet
    auto a = check("depreciation_miss");
    EXPECT_EQ(a.summary()["already_run"], false);
    EXPECT_EQ(a.summary()["due_count"], 1) << a.message();
    EXPECT_EQ(a.summary()["hit_count"], 1);
    a = check("fixed_asset");
    EXPECT_TRUE(has(a.message(), "2024年5月在用固定资产 2 项：原值合计 9000.00 元，累计折旧 0.00 元，账面价值 9000.00 元"));

    ASSERT_TRUE(ledger->runMonthlyDepreciation("2024-05", kTax).ok);
    a = check("depreciation_miss");
    EXPECT_EQ(a.summary()["already_run"], true);
    EXPECT_EQ(a.summary()["hit_count"], 0);
    EXPECT_TRUE(has(check("fixed_asset").message(), "（本期已计提）。"));

    // The cards now carry one month's depreciation; the books have no 1601 balance.
    a = check("fixed_asset_tie");
    EXPECT_EQ(a.summary()["card_original"], 9000.0);
    EXPECT_GE(a.summary()["hit_count"].get<int>(), 1);
    EXPECT_TRUE(has(a.message(), "原值：科目 0.00 vs 卡片 9000.00，差 9000.00"));
    // The string "0.5" is read as 0.5, the unreadable "abc" falls back to 1, and -3 becomes 3.
    const struct {
        Json tolerance;
        double used;
    } tolerances[] = {{"0.5", 0.5}, {"abc", 1}, {-3, 3}};
    for (const auto& t : tolerances)
        EXPECT_EQ(checkArgs(Json{{"check", "fixed_asset_tie"}, {"tolerance", t.tolerance}}).summary()["tolerance"], t.used);
}

// Books and cards that differ by exactly the tolerance agree; a cent more is reported.
TEST_F(PayrollAssetCheckTest, FixedAssetTieToleranceIsInclusive) {
    // The card at 9000 matches the 9000 booked to 1601 in April.
    asset("仓库", 9000, "2024-01-05");
    seed({"2024-04", 1, "2024-04-10", "购入仓库", {{"1601", "固定资产", 0, "9000"}, {"1002", "银行存款", 1, "9000"}}});
    auto a = check("fixed_asset_tie");
    EXPECT_EQ(a.message(), "2024年5月固定资产科目与卡片勾稽一致（卡片 1 项；原值 9000.00，累计折旧 0.00，净值 9000.00；"
                           "容差 1.00 元）。");
    EXPECT_EQ(a.summary()["hit_count"], 0);

    // The extra 1 makes the books 9001, a difference equal to the 1.00 tolerance, so there is
    // still no hit.
    seed({"2024-05", 1, "2024-05-10", "安装费", {{"1601", "固定资产", 0, "1"}, {"1002", "银行存款", 1, "1"}}});
    a = check("fixed_asset_tie");
    EXPECT_EQ(a.summary()["hit_count"], 0) << a.message();
    EXPECT_EQ(a.summary()["book_original"], 9001.0);

    // At 9001.01 both original value and net value differ by 1.01, since no depreciation has run.
    seed({"2024-05", 2, "2024-05-11", "调试费", {{"1601", "固定资产", 0, "0.01"}, {"1002", "银行存款", 1, "0.01"}}});
    a = check("fixed_asset_tie");
    EXPECT_EQ(a.summary()["hit_count"], 2) << a.message();  // original and net, each 1.01 apart
    EXPECT_TRUE(has(a.message(), "\n· 原值：科目 9001.01 vs 卡片 9000.00，差 1.01\n· 净值：科目 9001.01 vs 卡片 9000.00，差 1.01\n"))
        << a.message();
    // The same books under a wider tolerance agree again.
    EXPECT_EQ(checkArgs(Json{{"check", "fixed_asset_tie"}, {"tolerance", 2}}).summary()["hit_count"], 0);
}

TEST_F(PayrollAssetCheckTest, DeferredExpensesAndAllowances) {
    // The April 600 is May's opening balance, and 300 is added in May. Amortization is 50 + 25 =
    // 75, closing at 825, and 75 / (600 + 300) = 8.3%.
    seed({"2024-04", 1, "2024-04-10", "", {{"180101", "长期待摊费用-装修", 0, "600"}, {"1002", "银行存款", 1, "600"}}});
    seed({"2024-05", 1, "2024-05-10", "",
          {{"180102", "长期待摊费用-软件", 0, "300"}, {"1002", "银行存款", 1, "300"}}});
    seed({"2024-05", 2, "2024-05-31", "摊销",
          {{"5602", "管理费用", 0, "75"}, {"180101", "长期待摊费用-装修", 1, "50"},
           {"180102", "长期待摊费用-软件", 1, "25"}}});
    auto a = check("deferred_amort");
    EXPECT_EQ(a.message(), "2024年5月长期待摊摊销进度：期初 600.00，本期新增 300.00，本期摊销 75.00，期末余额 825.00。"
                           "约摊销 8.3%（相对期初+本期新增）。\n· 长期待摊费用-装修：期初 600.00，本期摊销 50.00，期末 550.00\n"
                           "· 长期待摊费用-软件：期初 0.00，本期摊销 25.00，期末 275.00");
    // June has no amortization, which is one hit.
    EXPECT_EQ(check("deferred_amort", "2024-06").summary()["hit_count"], 1);

    // 10000 of receivables with no provision raises three hits.
    seed({"2024-05", 3, "2024-05-10", "", {{"1122", "应收账款", 0, "10000"}, {"5001", "主营业务收入", 1, "10000"}}});
    a = check("bad_debt");
    EXPECT_EQ(a.summary()["hit_count"], 3) << a.message();
    seed({"2024-05", 4, "2024-05-31", "计提坏账",
          {{"6702", "信用减值损失", 0, "30"}, {"1231", "坏账准备", 1, "30"}}});
    // A provision of 30 covers 30 / 10000 = 0.30%, below 0.5. Given as the string "0.3", the line
    // is met but not undercut, so there are no hits.
    a = checkArgs(Json{{"check", "bad_debt"}, {"min_ratio_pct", 0.5}});
    EXPECT_EQ(a.summary()["issues"].dump(), R"(["准备覆盖率约 0.30%，低于示意关注线 0.5%"])") << a.message();
    EXPECT_EQ(a.summary()["provision"], 30.0);
    EXPECT_EQ(checkArgs(Json{{"check", "bad_debt"}, {"min_ratio_pct", "0.3"}}).summary()["hit_count"], 0);

    // Stock of 500 with an allowance of 50 gives 10%, which raises no hit.
    seed({"2024-05", 5, "2024-05-10", "", {{"1405", "库存商品", 0, "500"}, {"1002", "银行存款", 1, "500"}}});
    seed({"2024-05", 6, "2024-05-31", "存货减值", {{"6701", "资产减值损失", 0, "50"}, {"1407", "存货跌价准备", 1, "50"}}});
    a = check("inv_impair");
    EXPECT_EQ(a.summary()["ratio_pct"], 10.0);
    EXPECT_EQ(a.summary()["hit_count"], 0) << a.message();
}

}  // namespace
}  // namespace tavrino
