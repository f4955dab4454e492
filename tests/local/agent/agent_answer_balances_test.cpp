/*
 * Checks the agent's answer tools on a seeded ledger: lookup of subject balances by code, prefix,
 * name or keyword, and the split of cash, bank accounts and other funds. Argument-parsing helpers
 * are tested directly. The ledger is filled with the fixture's move postings; the results show
 * that the first account named is debited and the second credited.
 */
#include <gtest/gtest.h>

#include "answer_fixture.h"
#include "local/local_ledger.h"

namespace tavrino {
namespace {

using SubjectBalanceQueryTest = AnswerToolsTest;
using CashByBankTest = AnswerToolsTest;

// Collects each hit's class_id in the order the summary lists the hits.
std::vector<std::string> hitCodes(const AgentStepLocalResult& r) {
    std::vector<std::string> out;
    for (const auto& h : r.summary()["hits"]) out.push_back(h["class_id"]);
    return out;
}

TEST(SubjectBalanceArgsTest, ClassIdsAreReadOnceEach) {
    // A numeric class_id 1122 is read as "1122". class_ids is split on full-width commas, 、 and
    // spaces, and the repeated 1122 is kept once.
    EXPECT_EQ(AgentAnswerTools::_parseClassIds(Json{{"class_id", 1122}, {"class_ids", "1122，2202、 2241"}}),
              (std::vector<std::string>{"1122", "2202", "2241"}));
    // A number under class_ids gives no ids.
    EXPECT_EQ(AgentAnswerTools::_parseClassIds(Json{{"class_ids", 1122}}), std::vector<std::string>{});
    // Items are trimmed, empty items are dropped and numbers become strings.
    EXPECT_EQ(AgentAnswerTools::_parseStringList(Json::array({" a ", "", 3})), (std::vector<std::string>{"a", "3"}));
}

TEST_F(SubjectBalanceQueryTest, FindsByCodeNameOrKeywordAndListsDetails) {
    move(1, "112201", "应收账款-甲公司", "6001", "主营业务收入", "500");
    // 0.004 rounds to 0.00, so 银行存款 counts as having no balance below.
    move(2, "1002", "银行存款", "1122", "应收账款", "0.004");

    const auto exact = tools()._subjectBalanceQuery(company, "2024-05", Json{{"class_id", "1122"}});
    EXPECT_EQ(hitCodes(exact), std::vector<std::string>{"1122"});

    // The prefix "112" finds 1122 and its level-2 detail 112201; the message names the parent
    // first, then lists the details.
    const auto byPrefix = tools()._subjectBalanceQuery(company, "2024-05", Json{{"class_id", "112"}});
    EXPECT_EQ(byPrefix.message(),
              "2024年5月「应收账款」(1122) 期末余额 500.00 元（本期借方 500.00，贷方 0.00）。\n"
              "明细：应收账款-甲公司(112201) 余额 500.00 元。");
    EXPECT_EQ(byPrefix.summary()["hits"][1].dump(),
              R"({"class_id":"112201","class_name":"应收账款-甲公司","ending_balance":500.0,"period_debit":500.0,)"
              R"("period_credit":0.0,"level":2})");
    EXPECT_FALSE(byPrefix.summary().contains("no_balance"));

    // A name finds rows whose name it contains, too.
    const auto byName = tools()._subjectBalanceQuery(company, "2024-05", Json{{"class_name", "应收账款-甲公司"}});
    EXPECT_EQ(hitCodes(byName), (std::vector<std::string>{"1122", "112201"}));

    const auto noBalance = tools()._subjectBalanceQuery(company, "2024-05", Json{{"class_names", "银行存款"}});
    EXPECT_EQ(noBalance.message(), "2024年5月「银行存款」该科目没有余额。");
    EXPECT_EQ(noBalance.summary()["no_balance"], true);
    EXPECT_EQ(noBalance.summary()["hits"][0]["ending_balance"], 0.0);

    // An unknown code is echoed where a name would be.
    const auto unknownCode = tools()._subjectBalanceQuery(company, "2024-05", Json{{"class_id", "9999"}});
    EXPECT_EQ(unknownCode.message(), "2024年5月「9999」该科目没有余额。");
    EXPECT_EQ(unknownCode.summary()["no_balance"], true);

    const auto keyword = tools("余额多少")._subjectBalanceQuery(company, "2024-05", Json{{"q", "存货"}});
    EXPECT_EQ(keyword.message(), "按您的问题「余额多少」，本地还没有相关数据。2024年5月账上没找到叫「存货」的科目。");
    // A keyword with no matching subject is not a no_balance case; the message starts with the
    // question given to tools().
    EXPECT_EQ(keyword.summary()["no_balance"], false);

    const auto empty = tools()._subjectBalanceQuery(company, "2024-05", Json{{"class_ids", 1122}});
    EXPECT_FALSE(empty.ok());
    EXPECT_EQ(empty.message(), "请说明要查询的科目名称或编码，例如「应收账款」");
}

TEST_F(CashByBankTest, SplitsCashBanksAndOtherFunds) {
    move(1, "1001", "库存现金", "4001", "实收资本", "200");
    move(2, "100202", "银行存款—建行", "4001", "实收资本", "800");
    move(3, "100201", "银行存款-工行", "4001", "实收资本", "1000");
    move(4, "100203", "银行存款-农行", "4001", "实收资本", "0.004");
    const auto r = tools()._cashBalanceByBank(company, "2024-05");
    // 200 + 1000 + 800 = 2000. The bank labels drop the "银行存款" prefix behind either kind of dash.
    // 农行 at 0.004 is left out, so detail_count is 3.
    EXPECT_EQ(r.message(), "2024年5月账上可用资金一共 2000.00 元。\n其中：库存现金 200.00 元；工行 1000.00 元；建行 800.00 元。");
    EXPECT_EQ(r.summary()["detail_count"], 3);
    EXPECT_EQ(r.summary()["bank"], 1800.0);
    EXPECT_EQ(r.summary()["details"][1].dump(), R"({"label":"工行","class_id":"100201","ending_balance":1000.0})");

    EXPECT_EQ(tools()._cashBalanceByBank(company, "2023-01").message(),
              "2023年1月账上几乎没有可用资金（现金和银行存款都接近 0）。");
}

TEST_F(CashByBankTest, OneAccountOrAnOverdraft) {
    move(1, "5602", "管理费用", "1002", "银行存款", "300");
    const auto r = tools()._cashBalanceByBank(company, "2024-05");
    // Crediting 1002 with 300 gives −300, and one account gets the "都在银行存款" wording.
    EXPECT_EQ(r.message(), "2024年5月账上可用资金一共 -300.00 元，都在银行存款。");
    EXPECT_EQ(r.summary()["details"][0]["ending_balance"], -300.0);
    // When stripping the prefix leaves only spaces and an underscore, the prefix itself is the
    // label.
    EXPECT_EQ(AgentAnswerTools::_bankDisplayName(" 其他货币资金_ ", "其他货币资金"), "其他货币资金");
}

}  // namespace
}  // namespace tavrino
