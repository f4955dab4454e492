/*
 * Tests _reportQuery. The statement is picked from report_type or type, a keyword or q is matched
 * against line names, and each hit is worded. Without a keyword the query lists the lines that
 * carry amounts. A bad period or a closed ledger fails with the prefix 报表查询失败 followed by the
 * display text.
 */
#include <gtest/gtest.h>

#include "answer_fixture.h"
#include "local/local_ledger.h"

namespace tavrino {
namespace {

using ReportQueryTest = AnswerToolsTest;

TEST_F(ReportQueryTest, ChoosesTheStatementAndWordsOneHit) {
    // A single posting of 1000 to revenue makes the month's amount and the year-to-date amount
    // both 1000.
    move(1, "1122", "应收账款", "5001", "主营业务收入", "1000");
    const auto income = tools()._reportQuery(company, "2024-05", Json{{"report_type", "profit"}, {"q", "营业收入"}});
    EXPECT_EQ(income.summary()["report_type"], "profit");
    EXPECT_EQ(income.summary()["hit_count"], 1) << income.message();
    EXPECT_EQ(income.message(), "2024年5月：一、营业收入这个月 1000.00 元，今年累计 1000.00 元。");

    // The second balance-sheet amount is the start-of-year one.
    const auto bs = tools()._reportQuery(company, "2024-05", Json{{"report_type", " BS "}, {"keyword", "应收账款"}});
    EXPECT_EQ(bs.message(), "2024年5月：应收账款现在是 1000.00 元（年初 0.00 元）。");
    EXPECT_EQ(bs.summary()["hits"][0].dump(), R"({"name":"应收账款","row_no":4,"ending":1000.0,"opening":0.0})");

    // A keyword with no match is still ok. The answer quotes the question and sends an empty hits
    // list.
    const auto cf = tools("现金流")._reportQuery(company, "2024-05", Json{{"type", "cf"}, {"keyword", "不存在"}});
    EXPECT_TRUE(cf.ok());
    EXPECT_EQ(cf.message(), "按您的问题「现金流」，本地还没有相关数据。2024年5月的现金流量表里，没找到跟「不存在」对应的数字。");
    EXPECT_EQ(cf.summary().dump(), R"({"report_type":"cf","keyword":"不存在","hit_count":0,"hits":[]})");
}

TEST_F(ReportQueryTest, WithoutKeywordListsLinesWithAmountsAndBoldLines) {
    move(1, "1122", "应收账款", "5001", "主营业务收入", "1000");
    // Without a type the listing comes from the profit statement, yet report_type stays "" and the
    // hits stay at 12 or fewer.
    const auto r = tools()._reportQuery(company, "2024-05", Json::object());
    EXPECT_EQ(r.summary()["report_type"], "");
    EXPECT_GE(r.summary()["hit_count"].get<int>(), 4);
    EXPECT_TRUE(r.message().starts_with("2024年5月利润表查到这些：\n· ")) << r.message();
    EXPECT_LE(r.summary()["hits"].size(), 12u);

    // The balance-sheet listing skips lines whose ending and opening amounts are both zero.
    const auto bs = tools()._reportQuery(company, "2024-05", Json{{"type", "balance"}});
    for (const auto& hit : bs.summary()["hits"])
        EXPECT_TRUE(hit["ending"] != 0.0 || hit["opening"] != 0.0) << hit.dump();
}

TEST_F(ReportQueryTest, FailuresUseTheDisplayText) {
    // Month 13 is refused with the ledger's display text after the query's own prefix.
    const auto bad = tools()._reportQuery(company, "2024-13", Json::object());
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "报表查询失败：请选择有效的会计期间");
    ledger->closeDatabase();
    EXPECT_EQ(tools()._reportQuery(company, "2024-05", Json::object()).message(),
              "报表查询失败：本地账本操作失败");
}

}  // namespace
}  // namespace tavrino
