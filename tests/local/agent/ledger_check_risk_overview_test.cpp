// The risk overview over its fifteen checks.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace tavrino {
namespace {

class RiskOverviewTest : public LedgerCheckTest {
protected:
    void SetUp() override {
        LedgerCheckTest::SetUp();
        registry = CheckRegistry::withAllGroups();
    }
    AgentStepLocalResult overview(const std::string& period) {
        LocalAgentLedgerCheck tool(*ledger, "", registry);
        return tool.run(Json{{"check", "risk_overview"}}, company, period);
    }
    CheckRegistry registry;
};

TEST_F(RiskOverviewTest, CleanBooksGiveTheAllClearSentence) {
    const auto a = overview("2024-03");
    EXPECT_EQ(a.message(),
              "2024年3月快速巡检：借贷平衡、余额方向、重复入账、缺附件、资产负债勾稽、长期挂账、跨期费用、未发工资、折旧计提、"
              "未审核、流水未匹配、连续亏损、同日对冲、预收挂账、税率异常等均未发现明显异常。若需单项深挖，可继续问存货周转、"
              "未开票收入、花名册与工资人数等。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"risk_overview","issue_count":0})");
}

TEST_F(RiskOverviewTest, FindingsBecomeLinesAndKeys) {
    // Two unaudited vouchers with attachments and distinct texts: only the unaudited check finds something.
    seed({"2024-03", 1, "2024-03-05", "收到甲公司投资款", {{"1002", "银行存款", 0, "100"}, {"3001", "实收资本", 1, "100"}},
          0, {}, 0, "/a/1.pdf"});
    seed({"2024-03", 2, "2024-03-06", "收到乙公司投资款", {{"1002", "银行存款", 0, "200"}, {"3001", "实收资本", 1, "200"}},
          0, {}, 0, "/a/2.pdf"});
    auto a = overview("2024-03");
    EXPECT_EQ(a.message(), "2024年3月账本风险主要集中在：\n· 2024年3月未审核凭证 2 张：");
    EXPECT_EQ(a.summary().dump(), R"({"check":"risk_overview","unaudited_voucher_hit":2,"issue_count":1})");

    // Found unpaid wages count as a finding in their table place, with a key without a count.
    test::seedOpenItem(ledger->db(), kTax, {.type = "payroll_net", .remaining = 3000, .period = "2024-03"});
    a = overview("2024-03");
    EXPECT_TRUE(has(a.message(), "\n· 2024年3月估算未发放工资约 3000.00 元（开放项 1 笔）。\n· 2024年3月未审核凭证 2 张："))
        << a.message();
    EXPECT_EQ(a.summary().dump(),
              R"({"check":"risk_overview","unpaid_salary_hit":null,"unaudited_voucher_hit":2,"issue_count":2})");
}

TEST_F(RiskOverviewTest, TwoLossMonthsMakeALossStreakLine) {
    seedSimple("2024-02", 1, "2024-02-10", "房租", "100");
    seedSimple("2024-03", 1, "2024-03-10", "水费", "50");
    for (auto id : {"2024-02", "2024-03"})
        ledger->db().prepare("UPDATE local_vouchers SET audit_status = 1, attachment_path = '/x' WHERE period = ?")
            .bindAll(std::string(id))
            .exec();
    const auto a = overview("2024-03");
    EXPECT_TRUE(has(a.message(), "· 已连续亏损 2 个月")) << a.message();
    EXPECT_EQ(a.summary()["loss_streak"], 2);
}

TEST_F(RiskOverviewTest, LongHeadlinesAreCutAndOnlyEightShown) {
    // A stand-in registry where every check of the overview reports a finding with a long headline.
    CheckRegistry r;
    for (const auto& id : allCheckIds()) {
        const std::string name(id.id);
        if (name == "risk_overview") continue;
        r.add(name, [name](LocalAgentLedgerCheck&, const CheckCall&) {
            std::string head(81, 'x');
            if (name == "duplicate_voucher") head = std::string(80, 'y');
            return AgentStepLocalResult::answer(head + "\n· more", Json{{"check", name}, {"hit_count", 1}});
        });
    }
    registerRiskOverview(r);
    LocalAgentLedgerCheck tool(*ledger, "", r);
    const auto a = tool.run(Json{{"check", "risk_overview"}}, company, "2024-03");
    // aging and consecutive_loss have no long_count or streak here, and unpaid_salary no amount: no
    // line; advance_stuck falls back to its hit_count.
    EXPECT_EQ(a.summary()["issue_count"], 12);
    EXPECT_EQ(a.summary()["advance_stuck_count"], 1);
    EXPECT_TRUE(has(a.message(), "\n· " + std::string(80, 'x') + "…\n"));
    EXPECT_TRUE(has(a.message(), "\n· " + std::string(80, 'y') + "\n"));
    size_t shown = 0;
    for (size_t p = a.message().find("\n· "); p != std::string::npos; p = a.message().find("\n· ", p + 1)) ++shown;
    EXPECT_EQ(shown, 8u);
}

}  // namespace
}  // namespace tavrino
