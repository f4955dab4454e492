// The query tool's dispatcher, kind table and shared builders.
#include <set>

#include "agent_query_fixture.h"

namespace tavrino::test {
namespace {

using Q = LocalAgentLedgerQuery;

// The constructor rejects four shapes: success with a missing list, success with an error code, a
// failure with a non-empty summary and the fifth flag set, and an array summary.
TEST(AgentStepResult, RefusesShapesNoProducerMayBuild) {
    EXPECT_THROW(AgentStepLocalResult(true, "m", {"企业"}, Json::object(), false, ""), std::invalid_argument);
    EXPECT_THROW(AgentStepLocalResult(true, "m", {}, Json::object(), false, "exec_failed"), std::invalid_argument);
    EXPECT_THROW(AgentStepLocalResult(false, "m", {}, Json{{"k", 1}}, true, ""), std::invalid_argument);
    EXPECT_THROW(AgentStepLocalResult(false, "m", {}, Json::array(), false, ""), std::invalid_argument);
    // A failure that names what is missing is accepted and hands the list back.
    const AgentStepLocalResult missing(false, "未选择企业", {"企业"}, Json::object(), false, "missing_context");
    EXPECT_EQ(missing.missing(), std::vector<std::string>{"企业"});
    // refusal() yields a failure whose summary is an empty object.
    const auto refused = AgentStepLocalResult::refusal("不行");
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.summary().is_object() && refused.summary().empty());
}

TEST(AgentQueryBuilders, OkListSummaryKeysInOrder) {
    Json rows = Json::array({Json{{"a", 1}}});
    // hit_count 0 overrides the one row and sets no_data, and sum 0.125 rounds to 0.13. Shape and
    // keyword are trimmed, the shape is lower-cased, and the period becomes period_zh. Keys come
    // out in a fixed order.
    const auto r = Q::_okList("voucher", "m", rows,
                              Q::OkListOptions()
                                  .withAgg("count")
                                  .withSum(0.125)
                                  .withAnswerShape(" Existence ")
                                  .withPeriod("2024-03")
                                  .withKeyword(" 房租 ")
                                  .withRawCount(3)
                                  .withHitCount(0));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(dumpCompact(r.summary()),
              R"({"entity":"voucher","hit_count":0,"agg":"count","sum":0.13,"answer_shape":"existence",)"
              R"("period_zh":"2024年3月","keyword":"房租","raw_count":3,"rows":[{"a":1}],"no_data":true})");
    // Without options, hit_count is the row count and agg is none.
    EXPECT_EQ(dumpCompact(Q::_okList("x", "m", rows).summary()),
              R"({"entity":"x","hit_count":1,"agg":"none","rows":[{"a":1}],"no_data":false})");
}

TEST(AgentQueryBuilders, PickProjectsRequestedFieldsElseDefaults) {
    const Json row = {{"a", 1}, {"b", nullptr}, {"c", "x"}};
    const std::vector<std::string> defaults{"c", "a"};
    // Requested fields keep their order, a repeat is dropped, and a null value is kept.
    EXPECT_EQ(dumpCompact(Q::_pick({"b", "a", "b"}, row, defaults)), R"({"b":null,"a":1})");
    EXPECT_EQ(dumpCompact(Q::_pick({}, row, defaults)), R"({"c":"x","a":1})");
    // When no requested field is known, the defaults apply in their own order.
    EXPECT_EQ(dumpCompact(Q::_pick({"zz"}, row, defaults)), R"({"c":"x","a":1})");
    // Only the existence shape gets the period wording; otherwise the fallback text comes back
    // unchanged.
    EXPECT_EQ(Q::_existenceEmptyMessage(Json{{"answer_shape", "existence"}}, "凭证", "F", "2024-04"),
              "2024年4月还没有凭证（尚未导入/上传）。");
    EXPECT_EQ(Q::_existenceEmptyMessage(Json::object(), "凭证", "F", "2024-04"), "F");
}

TEST(AgentQueryKinds, TableHoldsTwentyEightKindsWithDistinctNames) {
    EXPECT_EQ(Q::kinds().size(), 28u);
    std::set<std::string_view> names;
    // Names must be unique across all kinds, so one alias can never select two kinds.
    for (const auto& k : Q::kinds())
        for (auto n : k.names) EXPECT_TRUE(names.insert(n).second) << n;
    EXPECT_EQ(Q::kinds().front().entity, "voucher");
    EXPECT_EQ(Q::kinds().back().entity, "general_ledger");
}

TEST_F(AgentQueryTest, EveryKindAnswersWithItsEntityOrAsUnsupported) {
    // On an empty ledger, detail_ledger asks for a subject, and kinds with a handler succeed under
    // their canonical entity. The rest answer with the unsupported text for the name asked.
    for (const auto& k : Q::kinds()) {
        for (auto name : k.names) {
            const auto r = ask(Json{{"entity", std::string(name)}});
            if (k.entity == "detail_ledger") {
                EXPECT_EQ(r.message(), "请说明要查的科目，例如「银行存款明细账」「1002 明细账」");
            } else if (k.handler) {
                EXPECT_TRUE(r.ok()) << name << r.message();
                EXPECT_EQ(r.summary().value("entity", ""), k.entity) << name;
            } else {
                EXPECT_EQ(r.message(), Q::unsupportedKindMessage(name)) << name;
            }
        }
    }
}

TEST_F(AgentQueryTest, KindNameIsReadFromEntityThenTable) {
    // Kind names are trimmed and case-folded, and a plural alias maps to the same kind. A null
    // entity falls back to table.
    EXPECT_EQ(ask(Json{{"entity", " Vouchers "}}).summary()["entity"], "voucher");
    EXPECT_EQ(ask(Json{{"entity", nullptr}, {"table", "vouchers"}}).summary()["entity"], "voucher");

    // Refused cases are no kind at all, a blank entity even when table is set, arguments that are
    // not an object, and a Chinese label that is no alias. A refusal carries no summary, missing
    // list, cancel flag or error code.
    const std::pair<Json, std::string> refusals[] = {
        {Json::object(), std::string(Q::kBlankKindMessage)},
        {Json{{"entity", "  "}, {"table", "vouchers"}}, std::string(Q::kBlankKindMessage)},
        {Json("not a map"), std::string(Q::kBlankKindMessage)},
        {Json{{"entity", "发票"}},
         "暂不支持查询类型「发票」。可查：凭证、分录、发票、流水、回单、开放项、科目余额、科目字典、固定资产、折旧、"
         "花名册、报表行、期初、月结/年结、属期列表、总账、明细账、当前企业、客户企业列表、多企业结账/待审状态、"
         "审计日志、待办、分录任务、申报三大表、合伙人。"},
    };
    for (const auto& [args, message] : refusals) {
        const auto r = ask(args);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.message(), message);
        EXPECT_TRUE(r.summary().empty());
        EXPECT_TRUE(r.missing().empty());
        EXPECT_FALSE(r.cancelled());
        EXPECT_EQ(r.errorCode(), "");
    }
}

TEST_F(AgentQueryTest, ArgumentsAreNormalisedBeforeTheKindReadsThem) {
    // agg trimmed and lower-cased; the shape inside "filters" is normalised and read back there.
    const auto r = ask(Json{{"entity", "voucher"}, {"agg", " COUNT "}, {"filters", {{"answer_shape", " Existence "}}}});
    EXPECT_EQ(r.message(), "2024年4月还没有凭证（尚未导入/上传）。");
    EXPECT_EQ(r.summary()["agg"], "count");
    EXPECT_EQ(r.summary()["answer_shape"], "existence");
    // Without agg, the summary reports none.
    EXPECT_EQ(ask(Json{{"entity", "voucher"}}).summary()["agg"], "none");
    // A shape given beside the filters wins over the one inside.
    const auto top = ask(Json{{"entity", "voucher"}, {"answer_shape", "LIST"}, {"filters", {{"answer_shape", "existence"}}}});
    EXPECT_EQ(top.summary()["answer_shape"], "list");
}

TEST_F(AgentQueryTest, FailuresBecomeAnAnswerAndNeverEscape) {
    // With the database closed, the error is caught and returned as a failed answer with an empty
    // summary.
    ledger->closeDatabase();
    const auto r = ask(Json{{"entity", "vouchers"}});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "账本查询失败：本地账本操作失败");
    EXPECT_TRUE(r.summary().empty());
}

TEST_F(AgentQueryTest, DatabaseFailuresAnswerAShortTextWithoutTheirOwn) {
    // The answer keeps to the short text and leaves out the database's own error.
    ledger->db().exec("DROP TABLE local_vouchers");
    EXPECT_EQ(ask(Json{{"entity", "vouchers"}}).message(), "账本查询失败：本地账本操作失败");
}

TEST_F(AgentQueryTest, NoAnswerCarriesAPortalPassword) {
    // Seeds data for many kinds: a voucher with an attachment and audit status, a trashed voucher,
    // a closed month and the stored company row.
    const int64_t id = voucher({"2024-04", 1, "", "收款", {{"1002", "银行存款", 0, "10"}, {"6001", "收入", 1, "10"}}});
    setVoucherColumns(id, 1, "/a/b.pdf");
    voucher({"2024-03", 2, "", "旧", {{"1001", "库存现金", 0, "5"}}, 1, "2024-04-02T00:00:00.000"});
    ledger->db().exec("INSERT INTO local_periods (tax_id, period, closed, closed_at) VALUES ('T1','2024-04',1,'x')");
    // The stored company row holds the passwords too (in the clear without a protector).
    CompanyFields secrets;
    secrets.taxLoginPassword = company.tax_login_password;
    secrets.personalTaxPassword = company.personal_tax_password;
    secrets.businessLoginPassword = company.business_login_password;
    ledger->upsertCompany(company.company_name, company.tax_id, secrets);
    const Json fields = Json::array({"tax_login_password", "personal_tax_password", "business_login_password",
                                     "password", "company", "tax_id"});
    // Every handled kind is asked for password-named fields under three aggregations. None of the
    // three passwords may appear in the message or the summary.
    for (const auto& k : Q::kinds()) {
        if (!k.handler) continue;
        for (const char* agg : {"none", "count", "group_by_industry"}) {
            const auto r = ask(Json{{"entity", std::string(k.names.front())}, {"fields", fields}, {"agg", agg}});
            const std::string all = r.message() + dumpCompact(r.summary());
            for (const auto& pw : {company.tax_login_password, company.personal_tax_password,
                                   company.business_login_password})
                EXPECT_EQ(all.find(pw), std::string::npos) << k.entity;
        }
    }
}

}  // namespace
}  // namespace tavrino::test
