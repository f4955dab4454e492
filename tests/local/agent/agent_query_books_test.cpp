// Book and statement kinds of the query tool over a small company of April 2024.
#include "agent_query_fixture.h"

namespace tavrino::test {
namespace {

// names is padded to five entries, so reading names[1] and names[2] stays in range when fewer
// names are given; the missing levels become empty strings.
SubjectItem bookSubject(const std::string& code, int64_t level, std::vector<std::string> names) {
    SubjectItem s;
    s.class_id = code;
    s.class_level = level;
    names.resize(5);
    s.class_name_one = names[0];
    s.class_name_two = names[1];
    s.class_name_three = names[2];
    return s;
}

// The chart holds 1002 with its sub-account 100201, and 6602 down to level 3 (6602001001); 1403
// appears only in vouchers, never in the chart.
class AgentBooksQueryTest : public AgentQueryTest {
protected:
    void SetUp() override {
        AgentQueryTest::SetUp();
        ledger->replaceCompanySubjects(
            "T1", {bookSubject("1001", 1, {"库存现金"}), bookSubject("1002", 1, {"银行存款"}),
                   bookSubject("100201", 2, {"银行存款", "工行"}), bookSubject("1122", 1, {"应收账款"}),
                   bookSubject("2202", 1, {"应付账款"}), bookSubject("6001", 1, {"主营业务收入"}),
                   bookSubject("6602", 1, {"管理费用"}), bookSubject("6602001", 2, {"管理费用", "办公费"}),
                   bookSubject("6602001001", 3, {"管理费用", "办公费", "纸张"})});
        // March leaves 1122 with a 500 debit and 6001 with 500 of revenue; these carry into
        // April's balances and year-to-date amounts.
        voucher({"2024-03", 1, "", "赊销", {{"1122", "应收账款", 0, "500"}, {"6001", "主营业务收入", 1, "500"}}});
        // This 5-in, 5-out move on 1403 leaves that subject at zero, which the non_zero_only
        // checks rely on.
        voucher({"2024-03", 2, "", "领料", {{"1403", "原材料", 0, "5"}, {"1403", "原材料", 1, "5"}}});
        // "1,000" has a thousands separator and must read as 1000: the 1002 line later shows 借
        // 1000.00.
        voucher({"2024-04", 1, "2024-04-03", "收款", {{"100201", "工行", 0, "1,000"}, {"6001", "主营业务收入", 1, "1000"}}});
        voucher({"2024-04", 2, "2024-04-05", "办公", {{"6602001", "办公费", 0, "350.5"}, {"1001", "库存现金", 1, "350.5"}}});
        voucher({"2024-04", 3, "2024-04-06", "纸张", {{"6602001001", "纸张", 0, "10"}, {"2202", "应付账款", 1, "10"}}});
        // 2202 is credited 10 and then debited 10 within April, so it ends balanced (平).
        voucher({"2024-04", 4, "2024-04-07", "付款", {{"2202", "应付账款", 0, "10"}, {"100201", "工行", 1, "10"}}});
    }
    // Collects each summary row's class_id in order, with an empty string where a row lacks one.
    std::vector<std::string> codes(const AgentStepLocalResult& r) {
        std::vector<std::string> out;
        for (const auto& row : r.summary().at("rows")) out.push_back(row.value("class_id", ""));
        return out;
    }
};

using V = std::vector<std::string>;

TEST_F(AgentBooksQueryTest, GeneralLedgerPeriodTotals) {
    const auto all = ask(Json{{"entity", "gl"}});
    // Levels 1 and 2 that moved in April, by code; 1122 did not move, 6602001001 is level 3.
    EXPECT_EQ(codes(all), (V{"1001", "1002", "100201", "2202", "6001", "6602", "6602001"}));
    const std::string& m = all.message();
    // The header counts the seven rows listed.
    EXPECT_EQ(m.substr(0, m.find('\n')), "2024年4月总账本期合计 7 条：");
    // 1001 moved only by voucher 2's credit of 350.50, so its balance falls on the 贷 side.
    EXPECT_NE(m.find("\n· 1001 库存现金 借 0.00 / 贷 350.50 → 贷 350.50\n"), std::string::npos);
    EXPECT_NE(m.find("\n· 2202 应付账款 借 10.00 / 贷 10.00 → 平\n"), std::string::npos);
    // 1002 rolls up 100201: a debit of 1000 against a credit of 10 gives 借 990.00.
    EXPECT_NE(m.find("\n· 1002 银行存款 借 1000.00 / 贷 10.00 → 借 990.00\n"), std::string::npos);

    // A code filter returns the subject together with its sub-accounts.
    EXPECT_EQ(codes(ask(Json{{"entity", "general_ledger"}, {"filters", {{"class_id", "1002"}}}})), (V{"1002", "100201"}));
    // Any level and no movement needed under a named subject.
    EXPECT_EQ(codes(ask(Json{{"entity", "gl"}, {"filters", {{"class_id", "6602"}}}})), (V{"6602", "6602001", "6602001001"}));
    // 1122 did not move in April but still carries its March 500 debit.
    EXPECT_EQ(rowsOf(ask(Json{{"entity", "gl"}, {"fields", "class_id balance_label"}, {"filters", {{"class_id", "1122"}}}})),
              R"([{"class_id":"1122","balance_label":"借 500.00"}])");
    // A keyword naming a chart subject acts as its code (the shortest one); any other filters by name.
    EXPECT_EQ(codes(ask(Json{{"entity", "gl"}, {"filters", {{"keyword", "银行存款"}}}})), (V{"1002", "100201"}));
    // class_name matches the sub-account's own name 工行, so its parent 1002 is left out.
    EXPECT_EQ(codes(ask(Json{{"entity", "gl"}, {"filters", {{"class_name", "工行"}}}})), (V{"100201"}));
    // 原材料 names no chart subject, so it filters by name, and no general-ledger row matches.
    EXPECT_EQ(codes(ask(Json{{"entity", "gl"}, {"filters", {{"keyword", "原材料"}}}})), V{});
    // level_max 1 keeps the five level-1 subjects that moved in April: 1001, 1002, 2202, 6001 and
    // 6602.
    EXPECT_EQ(ask(Json{{"entity", "gl"}, {"filters", {{"level_max", 1}}}}).summary().at("hit_count"), 5);
}

TEST_F(AgentBooksQueryTest, DetailLedgerOfOneSubject) {
    // Without a subject the detail ledger asks for one instead of listing anything.
    EXPECT_EQ(ask(Json{{"entity", "detail_ledger"}}).message(), "请说明要查的科目，例如「银行存款明细账」「1002 明细账」");
    // subsidiary_ledger is another name; the first row is an opening row with empty date and
    // voucher.
    const auto cash = ask(Json{{"entity", "subsidiary_ledger"}, {"filters", {{"class_id", "1001"}}}});
    EXPECT_EQ(cash.message(),
              "2024年4月「库存现金」明细账 2 行：\n· 期初 平\n· 2024-04-05 记-2 办公 借 0.00 / 贷 350.50 → 贷 350.50");
    EXPECT_EQ(cash.summary().at("rows")[0],
              (Json{{"date_record", ""}, {"voucher_no", ""}, {"resume", "期初余额"}, {"debit", 0.0}, {"credit", 0.0},
                    {"balance_label", "平"}}));
    // The bank deposit name resolves to 1002 and lists its sub-account's entries.
    const auto bank = ask(Json{{"entity", "detail_ledger"}, {"filters", {{"keyword", "银行存款"}}}, {"limit", 2}});
    // 1002 has an opening row and two April entries, so limit 2 cuts the list, and the header
    // counts only the rows returned.
    EXPECT_EQ(bank.summary().at("rows").size(), 2u);
    EXPECT_EQ(bank.message().substr(0, bank.message().find('\n')), "2024年4月「银行存款」明细账 2 行：");
    // A subject only the books know (not in the chart) is found there.
    const auto stock = ask(Json{{"entity", "detail_ledger"}, {"filters", {{"keyword", "原材料"}}}}, "2024-03");
    // The opening row plus voucher 2's debit and credit lines make three rows.
    EXPECT_EQ(stock.message().substr(0, stock.message().find('\n')), "2024年3月「原材料」明细账 3 行：");
}

TEST_F(AgentBooksQueryTest, SubjectBalances) {
    // 9999 is in neither the chart nor the books, so the reply quotes the code and sets no_data.
    const auto missing = ask(Json{{"entity", "subject_balance"}, {"filters", {{"class_id", "9999"}}}}, "2024-03");
    EXPECT_EQ(missing.message(), "2024年3月「9999」该科目没有余额。");
    EXPECT_TRUE(missing.summary().at("no_data").get<bool>());

    const auto receivable = ask(Json{{"entity", "subject_balance"}, {"filters", {{"keyword", "应收"}}}});
    // Only 应收账款 matches 应收, and its March 500 is still its April balance.
    EXPECT_EQ(receivable.message(), "2024年4月科目余额 1 条：\n· 应收账款(1122) 余额 500.00 元");
    // 1403 ended March at zero and did not move in April: listed only without non_zero_only.
    const auto stock = Json{{"class_id_prefix", "14"}};
    EXPECT_EQ(codes(ask(Json{{"entity", "subject_balance"}, {"filters", stock}})), V{});
    // The string "false" is read as false, so the zero-balance 1403 is listed.
    EXPECT_EQ(codes(ask(Json{{"entity", "subject_balance"}, {"filters", {{"class_id_prefix", "14"}, {"non_zero_only", "false"}}}})),
              (V{"1403"}));
    // level_max 2 drops the level-3 6602001001 under 6602.
    EXPECT_EQ(codes(ask(Json{{"entity", "subject_balance"}, {"filters", {{"class_id", "6602"}, {"level_max", 2}}}})),
              (V{"6602", "6602001"}));
}

TEST_F(AgentBooksQueryTest, ChartOfAccounts) {
    const auto r = ask(Json{{"entity", "subject"}, {"filters", {{"keyword", "办公"}}}});
    // The keyword matches both subjects under 办公费; their name levels are joined with hyphens.
    EXPECT_EQ(r.message(), "科目字典 2 条：\n· 6602001 管理费用-办公费\n· 6602001001 管理费用-办公费-纸张");
    EXPECT_EQ(codes(ask(Json{{"entity", "subject_dict"}, {"filters", {{"class_id_prefix", "66"}, {"level_max", 2}}}})),
              (V{"6602", "6602001"}));
    question = "";
    // None of the subjects seeded by replaceCompanySubjects matches source BASE.
    EXPECT_EQ(ask(Json{{"entity", "subject_dict"}, {"filters", {{"source", "BASE"}}}}).message(),
              "还没有相关数据。本地还没有匹配的科目字典。");
}

TEST_F(AgentBooksQueryTest, OpeningBalancesStoredOrFromTheSheet) {
    // Nothing stored: the sheet's opening columns, zero rows included.
    const auto sheet = ask(Json{{"entity", "opening_balance"}, {"limit", 3}});
    // With no snapshot stored, rows come from the statement sheet in code order with zero openings
    // included; limit 3 stops after 100201.
    EXPECT_EQ(sheet.message(),
              "2024年4月期初余额 3 条：\n· 库存现金 期初借 0.00 / 贷 0.00\n· 银行存款 期初借 0.00 / 贷 0.00"
              "\n· 工行 期初借 0.00 / 贷 0.00");
    EXPECT_EQ(sheet.summary().at("entity"), "opening_balance");
    // 1122's April opening is its March 500 debit.
    EXPECT_EQ(rowsOf(ask(Json{{"entity", "opening_balance"}, {"filters", {{"class_id", "1122"}}}})),
              R"([{"class_id":"1122","class_name":"应收账款","opening_debit":500.0,"opening_credit":0.0}])");

    // Once snapshots are stored they are answered instead of the sheet; 2202 is stored with an
    // empty name.
    seedOpening(ledger->db(), "T1", "1001", "库存现金", 80, 0, "2024-01");
    seedOpening(ledger->db(), "T1", "2202", "", 0, 12.5, "2024-01");
    const auto stored = ask(Json{{"entity", "opening_balance"}, {"fields", "class_id debit credit as_of_period"}});
    EXPECT_EQ(stored.message(),
              "期初余额快照 2 条：\n· 1001 借 80.00 / 贷 0.00（截至 2024-01）\n· 2202 借 0.00 / 贷 12.50（截至 2024-01）");
    // 现金 matches the stored name 库存现金, so only that snapshot is returned.
    EXPECT_EQ(ask(Json{{"entity", "opening_balance"}, {"filters", {{"keyword", "现金"}}}}).message(),
              "期初余额快照 1 条：\n· 库存现金 借 80.00 / 贷 0.00（截至 2024-01）");
}

TEST_F(AgentBooksQueryTest, StatementLines) {
    const auto bs = ask(Json{{"entity", "report_line"}, {"filters", {{"report_type", "bs"}}}, {"limit", 5}});
    EXPECT_EQ(bs.summary().at("rows").size(), 6u);
    EXPECT_EQ(bs.summary().at("rows")[0].size(), 3u);
    EXPECT_TRUE(bs.summary().at("rows")[0].contains("ending"));

    // The profit request is answered with rows whose report_type is income.
    const auto profit = ask(Json{{"entity", "report"}, {"fields", "report_type name period_amount"},
                                 {"filters", {{"report_type", "profit"}, {"non_zero_only", true}}}});
    ASSERT_FALSE(profit.summary().at("rows").empty());
    for (const auto& r : profit.summary().at("rows")) EXPECT_EQ(r.at("report_type"), "income");
    const auto revenue = ask(Json{{"entity", "report"}, {"filters", {{"keyword", "营业收入"}}}, {"limit", 1}});
    // The period amount is April's 1000; year to date adds March's 500.
    EXPECT_EQ(revenue.message(), "2024年4月报表行 1 条：\n· 一、营业收入 本期 1000.00 / 累计 1500.00");
    // report_type matches the upper-case CF, and non_zero_only accepts "yes"; every row must then
    // have a non-zero period or year-to-date amount.
    const auto cash = ask(Json{{"entity", "report"}, {"filters", {{"report_type", "CF"}, {"non_zero_only", "yes"}}}});
    for (const auto& r : cash.summary().at("rows")) EXPECT_NE(r.value("period_amount", 0.0) + r.value("ytd_amount", 0.0), 0.0);
}

}  // namespace
}  // namespace tavrino::test
