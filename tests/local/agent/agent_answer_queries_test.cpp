/*
 * Tests voucher keyword search and counterparty balances on the AnswerToolsTest fixture, as well
 * as the static prefix lists and prefix stripping of AgentAnswerTools. The voucher search matches
 * summaries, subject codes and subject names, leaves voided vouchers out and stops at twelve hits.
 * Counterparty balances join the book balances of receivable and payable subjects with open items,
 * and the side argument chooses which half or halves are answered.
 */
#include <gtest/gtest.h>

#include "answer_fixture.h"
#include "local/local_ledger.h"

namespace tavrino {
namespace {

using VoucherQueryTest = AnswerToolsTest;
using CounterpartyTest = AnswerToolsTest;

TEST_F(VoucherQueryTest, MatchesSummariesLinesAndCodesAndPreviewsMatchingLines) {
    seed({"2024-05", 1, "2024-05-02", "收到甲公司货款",
          {{"1002", "银行存款", 0, "500"}, {"1122", "应收账款", 1, "500"}}});
    seed({"2024-05", 2, "2024-05-03", "",
          {{"5602", "管理费用", 0, "1,000"}, {"6602", "销售费用", 0, "20"}, {"1002", "银行存款", 1, "1020"}}});
    seed({"2024-05", 3, "2024-05-04", "银行手续费", {{"5603", "财务费用", 0, "5"}, {"1001", "库存现金", 1, "5"}}});
    // The trailing 1 voids voucher 4, so the keyword 甲公司 later hits only voucher 1.
    seed({"2024-05", 4, "", "甲公司", {{"5602", "管理费用", 0, "9"}, {"1001", "库存现金", 1, "9"}}, 1});  // voided

    // With keyword null the search uses q. Code 1002 hits vouchers 2 and 1, newest first.
    const auto byCode = tools()._voucherQuery(company, "2024-05", Json{{"q", "1002"}, {"keyword", nullptr}});
    EXPECT_EQ(byCode.message(),
              "2024年5月跟「1002」有关的记账共 2 笔：\n· 记-2（2024-05-03），金额约 20.00 元\n"
              "· 记-1（2024-05-02） 收到甲公司货款，金额约 500.00 元");
    // Voucher 2's debit total is 20: the text "1,000" does not parse and counts as 0. The preview
    // shows the matched credit line with its raw amount text.
    EXPECT_EQ(byCode.summary()["hits"][0].dump(),
              R"({"voucher":"记-2","date":"2024-05-03","resume":"","debit_total":20.0,"preview":"贷银行存款 1020"})")
        << "an unreadable amount counts as 0";

    // When both are given, keyword wins over q, and a hit found in the summary previews the
    // summary itself.
    const auto bySummary = tools()._voucherQuery(company, "2024-05", Json{{"keyword", "甲公司"}, {"q", "x"}});
    EXPECT_EQ(bySummary.summary()["hit_count"], 1);
    EXPECT_EQ(bySummary.summary()["hits"][0]["preview"], "收到甲公司货款");

    // No hit is still ok, and the wording quotes the question given to tools().
    const auto none = tools("查凭证")._voucherQuery(company, "2024-05", Json{{"keyword", "乙"}});
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.message(), "按您的问题「查凭证」，本地还没有相关数据。2024年5月没找到跟「乙」有关的记账。");

    // A blank keyword fails and asks for one.
    const auto blank = tools()._voucherQuery(company, "2024-05", Json{{"keyword", " "}});
    EXPECT_FALSE(blank.ok());
    EXPECT_EQ(blank.message(), "请说明要查找的凭证关键词，例如摘要或科目");
    EXPECT_EQ(tools()._voucherQuery(std::nullopt, "2024-05", Json::object()).message(), "未选择企业");
}

TEST_F(VoucherQueryTest, StopsAtTwelveHits) {
    // Twenty matching vouchers are seeded, but hit_count and the message both stop at 12.
    for (int no = 1; no <= 20; ++no) seedSimple("2024-05", no, "", "房租", "10");
    const auto r = tools()._voucherQuery(company, "2024-05", Json{{"keyword", "房租"}});
    EXPECT_EQ(r.summary()["hit_count"], 12);
    EXPECT_NE(r.message().find("共 12 笔"), std::string::npos);
}

TEST(CounterpartyPrefixTest, StripsTheFirstMatchingPrefix) {
    const auto& ar = AgentAnswerTools::receivablePrefixes();
    // There are 16 receivable prefixes and 20 payable prefixes. Each subject name's dash forms
    // come before the bare name, so the longer form is the one stripped.
    EXPECT_EQ(ar.size(), 16u);
    EXPECT_EQ(AgentAnswerTools::payablePrefixes().size(), 20u);
    EXPECT_EQ((std::vector<std::string>(ar.begin(), ar.begin() + 5)),
              (std::vector<std::string>{"应收账款-", "应收账款—", "应收账款_", "应收账款", "应收票据-"}));
    // Spaces are trimmed around both the text and the remaining part, and a text with no prefix
    // comes back unchanged.
    EXPECT_EQ(AgentAnswerTools::_stripSubjectPrefix(" 应收账款— 甲公司 ", ar), "甲公司");
    EXPECT_EQ(AgentAnswerTools::_stripSubjectPrefix("其他应收款-张三", ar), "张三");
    EXPECT_EQ(AgentAnswerTools::_stripSubjectPrefix("甲公司", ar), "甲公司");
}

TEST_F(CounterpartyTest, ListsOwnPartsOfReceivablesAndPayablesWithOpenItems) {
    // Receivables: the unnamed 1121 shows as 未分明细 with 300, 112201 shows 800, and 122101 has only
    // a credit, giving -50. Total: 800 + 300 - 50 = 1050.
    move(1, "1121", "", "6001", "主营业务收入", "300");                // childless, unnamed
    move(2, "112201", "应收账款—甲公司", "6001", "主营业务收入", "800");
    move(3, "6001", "主营业务收入", "122101", "其他应收款-张三", "50");  // credit balance on a receivable
    move(4, "5602", "管理费用", "220201", "应付账款-乙公司", "200");
    move(5, "5602", "管理费用", "2202", "应付账款", "100");             // a parent's own part, beside its child
    move(6, "5602", "管理费用", "2211", "应付职工薪酬", "900");
    // Payables: book 200 + 100 + 900 = 1200, plus the open item's 900, gives 2100.
    seedItem({.type = "payroll_net", .remaining = 900, .counterpart = "王五"});

    const auto r = tools()._counterpartyBalance(company, "2024-05", Json::object());
    ASSERT_TRUE(r.ok()) << r.message();
    // The message sorts every payable by amount, book entry or open item, while the summary lists
    // book payables sorted first and the open items after them.
    EXPECT_EQ(r.message(),
              "2024年5月还有人欠咱们钱，一共 1050.00 元：\n· 甲公司 800.00 元\n· 未分明细 300.00 元\n· 张三 -50.00 元"
              "\n\n2024年5月咱们还欠外面一共 2100.00 元：\n· 应付职工薪酬 900.00 元\n· 实发工资-王五 900.00 元\n"
              "· 乙公司 200.00 元\n· 应付账款 100.00 元");
    EXPECT_EQ(r.summary()["side"], "both");
    ASSERT_EQ(r.summary()["payables"].size(), 4u) << r.summary().dump();
    EXPECT_EQ(r.summary()["payable_book_total"], 1200.0);
    EXPECT_EQ(r.summary()["open_item_total"], 900.0);
    // Book payables sorted, then the open items as read.
    EXPECT_EQ(r.summary()["payables"][1]["label"], "乙公司");
    EXPECT_EQ(r.summary()["payables"][2]["class_id"], "2202");
    EXPECT_EQ(r.summary()["payables"][3].dump(),
              R"({"label":"实发工资-王五","class_id":"2211001","class_name":"应付职工薪酬-工资","amount":900.0,)"
              R"("source":"open_item","item_type":"payroll_net"})");

    // The side value is trimmed and read without regard to case, so " AR " answers only
    // receivables.
    const auto ar = tools()._counterpartyBalance(company, "2024-05", Json{{"side", " AR "}});
    EXPECT_EQ(ar.message().find("欠外面"), std::string::npos);
    EXPECT_EQ(ar.summary()["side"], "ar");

    // An unknown side is still ok, with an empty message and zero totals.
    const auto neither = tools()._counterpartyBalance(company, "2024-05", Json{{"side", "xyz"}});
    EXPECT_TRUE(neither.ok());
    EXPECT_EQ(neither.message(), "");
    EXPECT_EQ(neither.summary()["receivable_total"], 0.0);
    EXPECT_EQ(neither.summary()["payable_total"], 0.0);

    // In 2023-01 the book balances are zero, yet the open item still appears.
    EXPECT_EQ(tools()._counterpartyBalance(company, "2023-01", Json{{"side", "ap"}}).message(),
              "2023年1月咱们还欠外面一共 900.00 元：\n· 实发工资-王五 900.00 元")
        << "an open item of any period still counts";
    EXPECT_EQ(tools()._counterpartyBalance(company, "2023-01", Json{{"side", "ar"}}).message(),
              "还没有相关数据。2023年1月目前没有人欠咱们钱（应收账款等明细都接近 0）。");
}

TEST_F(CounterpartyTest, ListsTwentyOfManyPayables) {
    // Twenty-five payables from 100 to 124 are seeded.
    for (int i = 0; i < 25; ++i)
        move(i + 1, "5602", "管理费用", "2202" + std::to_string(10 + i), "应付账款-供应商" + std::to_string(i),
             std::to_string(100 + i));
    const auto r = tools()._counterpartyBalance(company, "2024-05", Json{{"side", "payable"}});
    // The message lists the 20 largest, starting with 124.00. The heading's newline plus 19
    // separators give 20 newlines, and the summary keeps all 25.
    EXPECT_NE(r.message().find("（列出前 20 家）：\n· 供应商24 124.00 元"), std::string::npos) << r.message();
    EXPECT_EQ(std::count(r.message().begin(), r.message().end(), '\n'), 20);
    EXPECT_EQ(r.summary()["payables"].size(), 25u);
}

}  // namespace
}  // namespace tavrino
