// Voucher, entry and trash kinds of the query tool.
#include "agent_query_fixture.h"

namespace tavrino::test {
namespace {

class AgentVoucherQueryTest : public AgentQueryTest {
protected:
    // Seeds 40 April vouchers numbered 1 to 40, each with one debit line, plus one March voucher
    // that April queries must leave out.
    void forty() {
        for (int n = 1; n <= 40; ++n) voucher({"2024-04", n, "", "收款" + std::to_string(n), {{"1002", "银行存款", 0, "1"}}});
        voucher({"2024-03", 1, "", "上月", {{"1002", "银行存款", 0, "1"}}});
    }
};

TEST_F(AgentVoucherQueryTest, ListAndCountModes) {
    forty();
    // List mode caps at 12 rows and reports hit_count 12. The newest number comes first with four
    // default fields, and a blank date reads back as 2024-04-15.
    const auto list = ask(Json{{"entity", "voucher"}});
    EXPECT_EQ(list.summary()["rows"].size(), 12u);
    EXPECT_EQ(list.summary()["hit_count"], 12);
    EXPECT_EQ(list.message().substr(0, list.message().find('\n')), "2024年4月凭证 12 张：");
    EXPECT_EQ(list.summary()["rows"][0], (Json{{"voucher_no", "记-40"}, {"date_record", "2024-04-15"},
                                               {"resume", "收款40"}, {"has_attachment", false}}));

    // Count mode counts every hit (40) while still listing only 12.
    const auto count = ask(Json{{"entity", "voucher"}, {"agg", "count"}});
    EXPECT_EQ(count.message(), "2024年4月共找到 40 张凭证（摘要列 12 张）。");
    EXPECT_EQ(count.summary()["rows"].size(), 12u);
    EXPECT_EQ(count.summary()["hit_count"], 40);
    EXPECT_EQ(count.summary()["period_zh"], "2024年4月");

    // When every hit is listed, the 摘要列 note is left out.
    const auto few = ask(Json{{"entity", "voucher"}, {"agg", "count"}, {"limit", 30}}, "2024-03");
    EXPECT_EQ(few.message(), "2024年3月共找到 1 张凭证。");
    // A blank step period reads every period.
    EXPECT_EQ(ask(Json{{"entity", "voucher"}, {"agg", "count"}}, "").summary()["hit_count"], 41);
}

TEST_F(AgentVoucherQueryTest, ExistenceAndNoDataWording) {
    for (int n = 1; n <= 3; ++n) voucher({"2024-04", n, "", "x", {}});
    const Json existence = {{"answer_shape", "existence"}};
    EXPECT_EQ(ask(Json{{"entity", "voucher"}, {"agg", "count"}, {"filters", existence}}).message(),
              "2024年4月已有凭证 3 张。");
    EXPECT_EQ(ask(Json{{"entity", "voucher"}, {"agg", "count"}, {"filters", existence}}, "2024-05").message(),
              "2024年5月还没有凭证（尚未导入/上传）。");

    question = "四月有作废凭证吗";
    // A voided filter that matches nothing still answers ok and quotes the question. The keyword
    // is trimmed to x.
    const auto voided = ask(Json{{"entity", "voucher"}, {"filters", {{"voided", true}, {"keyword", " x "}}}});
    EXPECT_TRUE(voided.ok());
    EXPECT_EQ(voided.message(), "按您的问题「四月有作废凭证吗」，本地还没有相关数据。2024年4月还没有符合条件的凭证。");
    EXPECT_EQ(dumpCompact(voided.summary()),
              R"({"entity":"voucher","hit_count":0,"agg":"none","period_zh":"2024年4月","keyword":"x","rows":[],"no_data":true})");
}

TEST_F(AgentVoucherQueryTest, FiltersAndLines) {
    const int64_t a = voucher({"2024-04", 1, "2024-04-02", "付房租 100%", {}});
    const int64_t b = voucher({"2024-04", 2, "2024-04-03", "", {}});
    voucher({"2024-04", 3, "2024-04-04", "付房租 100 元", {}});
    setVoucherColumns(a, 1, "/files/a.pdf");
    setVoucherColumns(b, 0, " ");

    // The keyword goes to the books' search as a literal text: "%" is no wildcard.
    const auto pct = ask(Json{{"entity", "voucher"}, {"filters", {{"keyword", "%"}}}});
    EXPECT_EQ(pct.message(), "2024年4月凭证 1 张：\n· 记-1（2024-04-02） 付房租 100%〔有附件〕");

    // A blank attachment path counts as none, as does an unset one. Vouchers run newest number
    // first, and an empty summary adds no text.
    const auto noAttachment = ask(Json{{"entity", "voucher"}, {"filters", {{"has_attachment", "no"}}}});
    EXPECT_EQ(noAttachment.message(), "2024年4月凭证 2 张：\n· 记-3（2024-04-04） 付房租 100 元〔无附件〕\n· 记-2（2024-04-03）〔无附件〕");
    // The string "1" matches audit status 1.
    const auto audited = ask(Json{{"entity", "voucher"}, {"fields", "voucher_no audit_status"}, {"filters", {{"audit_status", "1"}}}});
    EXPECT_EQ(rowsOf(audited), R"([{"voucher_no":"记-1","audit_status":1}])");
}

TEST_F(AgentVoucherQueryTest, EntryAggregationCountsAndSumsEveryHit) {
    // Amounts such as "1,000" are read despite the separator, so the 50 lines total 50000.
    for (int n = 1; n <= 25; ++n)
        voucher({"2024-04", n, "", "货款", {{"1122", "应收账款", 0, "1,000"}, {"6001", "主营业务收入", 1, "1,000"}}});
    const auto r = ask(Json{{"entity", "entry"}, {"agg", "count"}});
    // In count mode the headline counts all 50 lines, yet hit_count stays at the 12 listed, unlike
    // the voucher kind.
    EXPECT_EQ(r.message(), "2024年4月分录命中 50 行，金额合计约 50000.00 元（摘要列 12 行）。");
    EXPECT_EQ(r.summary()["hit_count"], 12);
    EXPECT_EQ(r.summary()["sum"], 50000.0);
    EXPECT_EQ(r.summary()["agg"], "count");
    EXPECT_EQ(r.summary()["rows"].size(), 12u);
    // Without aggregation the walk stops once the rows are full.
    EXPECT_EQ(ask(Json{{"entity", "entry"}}).summary()["hit_count"], 12);
}

TEST_F(AgentVoucherQueryTest, EntryFiltersAmountsAndLines) {
    voucher({"2024-04", 1, "", "采购电脑",
             {{"1601", "固定资产", 0, "1200", ""},
              {"1002", "银行存款", 1, " 1200.50 ", "付款"},
              {"6602", "管理费用", 0, "abc", "零"},
              {"6602", "管理费用", 0, "NaN", "非数"},
              {"660201", "办公费", 0, "0.5", "50%折扣"}}});
    // Amounts print with one decimal. Padded text is trimmed, and "abc" and "NaN" both read as 0.
    const auto list = ask(Json{{"entity", "voucher_entry"}});
    EXPECT_EQ(list.message(),
              "2024年4月分录 5 行：\n· 记-1 借固定资产 1200.0 元（采购电脑）\n· 记-1 贷银行存款 1200.5 元（付款）"
              "\n· 记-1 借管理费用 0.0 元（零）\n· 记-1 借管理费用 0.0 元（非数）\n· 记-1 借办公费 0.5 元（50%折扣）");

    const auto sumOf = [&](const Json& filters) {
        const auto r = ask(Json{{"entity", "voucher_entries"}, {"agg", "sum"}, {"filters", filters}});
        return r.summary().at("no_data").get<bool>() ? -1.0 : r.summary().at("sum").get<double>();
    };
    EXPECT_EQ(sumOf({{"amount_min", 1200}, {"amount_max", "1200.5"}}), 2400.5);  // both bounds inclusive
    // Side 1 is credit, which leaves only the bank line.
    EXPECT_EQ(sumOf({{"class_side", 1}}), 1200.5);
    EXPECT_EQ(sumOf({{"class_id", "6602"}}), 0.0);  // unreadable amounts count as 0 but still hit
    // The prefix reaches 660201, which the exact class id does not.
    EXPECT_EQ(sumOf({{"class_id_prefix", "6602"}}), 0.5);
    EXPECT_EQ(sumOf({{"keyword", "电脑"}}), 2401.0);  // the voucher summary matches every entry
    // Only the entry text 50%折扣 holds a literal %.
    EXPECT_EQ(sumOf({{"keyword", "%"}}), 0.5);
    // No hit sets no_data, which sumOf maps to -1.
    EXPECT_EQ(sumOf({{"class_id", "9999"}}), -1.0);
}

TEST_F(AgentVoucherQueryTest, TrashListsTheMostRecentlyTrashedOfEveryPeriod) {
    // Twenty trashed vouchers: odd numbers go to March, even to April, each trashed on day n of
    // 2024-05. The live voucher 99 must stay out.
    for (int n = 1; n <= 20; ++n) {
        char at[48];
        std::snprintf(at, sizeof at, "2024-05-%02dT00:00:00.000", n);
        voucher({n % 2 ? "2024-03" : "2024-04", n, "", "删" + std::to_string(n), {}, 1, at});
    }
    voucher({"2024-04", 99, "", "在用", {}});
    const auto r = ask(Json{{"entity", "recycle_bin"}});
    // The 12 latest trashes come first across both periods, from 20 down to 9, and each row
    // carries 6 fields.
    EXPECT_EQ(r.summary()["rows"].size(), 12u);
    EXPECT_EQ(r.summary()["rows"][0]["voucher_no"], "记-20");
    EXPECT_EQ(r.summary()["rows"][11]["voucher_no"], "记-9");
    EXPECT_EQ(r.message().substr(0, r.message().find('\n', r.message().find('\n') + 1)),
              "回收站凭证 12 张：\n· 2024-04 记-20 删20〔无附件〕");
    EXPECT_EQ(r.summary()["rows"][0].size(), 6u);
    // A blank question adds no quote to the no-data wording.
    question = " ";
    EXPECT_EQ(ask(Json{{"entity", "voucher_trash"}, {"filters", {{"has_attachment", true}}}}).message(),
              "还没有相关数据。回收站还没有符合条件的凭证。");
}

}  // namespace
}  // namespace tavrino::test
