/*
 * Tests the static helpers of AgentExecutorCore. _tagged turns a failed step's missing list, its
 * own code or its cancellation into an error code and stamps the tool name into the summary.
 * _periodZh and _emptyData word a period and a no-data reply, and _checkContext checks the company
 * and the period. Two fixed answers are also checked: the unready posting file and the unknown
 * tool.
 */
#include "local/agent/agent_executor_core.h"

#include <gtest/gtest.h>

using namespace tavrino;

namespace {
// Builds a failed, not-cancelled step with the given missing list and an optional code of its own.
AgentStepLocalResult failedStep(std::vector<std::string> missing, std::string code = {}) {
    return {false, "失败", std::move(missing), Json::object(), false, std::move(code)};
}
}  // namespace

// The missing items decide the code. Roster items give missing_roster, company or period give
// missing_context, ledger statements give missing_reports and the source file gives missing_file.
// Anything else, or an empty list, gives exec_failed.
TEST(AgentExecutorCore, TaggingNamesTheToolAndTheKindOfFailure) {
    struct Case {
        std::vector<std::string> missing;
        const char* code;
    } cases[] = {
        {{"花名册"}, "missing_roster"},       {{"证件号码"}, "missing_roster"},
        {{"企业", "报表"}, "missing_context"}, {{"属期"}, "missing_context"},
        {{"账本报表"}, "missing_reports"},     {{"源文件"}, "missing_file"},
        {{"用户回答"}, "exec_failed"},         {{}, "exec_failed"},
    };
    for (const auto& c : cases) {
        const auto tagged = AgentExecutorCore::_tagged(failedStep(c.missing), "ask_user");
        EXPECT_EQ(tagged.errorCode(), c.code) << (c.missing.empty() ? "" : c.missing[0]);
        EXPECT_EQ(tagged.summary(), Json::parse(R"({"tool":"ask_user"})"));
        EXPECT_EQ(tagged.missing(), c.missing);
    }

    EXPECT_EQ(AgentExecutorCore::_tagged(failedStep({"企业"}, "missing_file"), "t").errorCode(), "missing_file")
        << "a code of its own stays";
    // A cancelled step is coded cancelled whatever else it carries.
    const AgentStepLocalResult cancelled(false, "用户取消确认", {}, Json::object(), true, {});
    const auto c = AgentExecutorCore::_tagged(cancelled, "user_confirm");
    EXPECT_EQ(c.errorCode(), "cancelled");
    EXPECT_TRUE(c.cancelled());

    // A successful step gets no code. A tool key already in its summary stays; otherwise the tool
    // is appended as the last key.
    Json own = Json::object();
    own["tool"] = "inner";
    own["n"] = 1;
    const auto ok = AgentExecutorCore::_tagged(AgentStepLocalResult::answer("好", own), "outer");
    EXPECT_EQ(ok.summary(), Json::parse(R"({"tool":"inner","n":1})")) << "a summary's own tool stays";
    EXPECT_EQ(ok.errorCode(), "");
    Json plain = Json::object();
    plain["n"] = 1;
    EXPECT_EQ(AgentExecutorCore::_tagged(AgentStepLocalResult::answer("好", plain), "x").summary().dump(),
              R"({"n":1,"tool":"x"})") << "added at the end";

    // A blank tool name leaves a failed step untouched: it gets no code and no summary.
    const auto untouched = AgentExecutorCore::_tagged(failedStep({}), "  ");
    EXPECT_EQ(untouched.errorCode(), "");
    EXPECT_TRUE(untouched.summary().empty());
}

// Unlike agent::_periodZh, a blank period becomes 本期, and any text not in YYYY-MM shape comes back
// as given.
TEST(AgentExecutorCore, PeriodLabelAndNoDataText) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"2024-12", "2024年12月"}, {" 2024-03 ", "2024年3月"}, {"2024-3", "2024-3"},
                 {"2024年3月", "2024年3月"}, {"   ", "本期"},           {"", "本期"},
                 {"2024-03-01", "2024-03-01"}};
    for (const auto& c : cases) EXPECT_EQ(AgentExecutorCore::_periodZh(c.in), c.out) << c.in;

    // q41 has 41 characters, and the quoted question keeps the first 40 followed by an ellipsis.
    const std::string q41 = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多";
    EXPECT_EQ(AgentExecutorCore(q41)._emptyData("无凭证"),
              "按您的问题「一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十…」，本地还没有相关数据。无凭证");
    EXPECT_EQ(AgentExecutorCore(" ")._emptyData(""), "还没有相关数据");
    EXPECT_EQ(AgentExecutorCore("")._emptyData(" 无凭证 "), "还没有相关数据。无凭证");
    EXPECT_EQ(AgentExecutorCore("利润")._emptyData(""), "按您的问题「利润」，本地还没有相关数据。");
}

TEST(AgentExecutorCore, CheckContextAndFixedAnswers) {
    // A null company and a blank period are both reported missing, and the result carries no code
    // of its own.
    const auto none = AgentExecutorCore::_checkContext(std::nullopt, " ");
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "上下文不完整");
    EXPECT_EQ(none.missing(), (std::vector<std::string>{"企业", "属期"}));
    EXPECT_EQ(none.errorCode(), "");

    CompanyItem blankTax;
    blankTax.company_name = "甲";
    blankTax.tax_id = "  ";
    EXPECT_EQ(AgentExecutorCore::_checkContext(blankTax, "2024-05").missing(), (std::vector<std::string>{"企业"}));

    CompanyItem c;
    c.company_name = "甲公司";
    c.tax_id = "9111";
    c.tax_login_password = "secret";
    // The summary and message carry the name, tax ID and period only. The password set on the
    // company does not appear.
    const auto ok = AgentExecutorCore::_checkContext(c, "2024-05");
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.message(), "当前企业：甲公司（税号 9111），属期 2024-05");
    EXPECT_EQ(ok.summary().dump(), R"({"tax_id":"9111","company_name":"甲公司","period":"2024-05"})");

    // _postingFile fails with no missing items, so tagging gives it exec_failed.
    const auto file = AgentExecutorCore::_tagged(AgentExecutorCore::_postingFile(), "posting_file");
    EXPECT_EQ(file.message(), "本地分录执行器未就绪");
    EXPECT_EQ(file.errorCode(), "exec_failed");
    // unknownTool names both the tool and its step type, and is left without code or summary.
    const auto unknown = AgentExecutorCore::unknownTool("declare_tax_zero", "server.declare_tax_zero");
    EXPECT_EQ(unknown.message(), "未知本地工具: declare_tax_zero (server.declare_tax_zero)");
    EXPECT_EQ(unknown.errorCode(), "");
    EXPECT_TRUE(unknown.summary().empty());
}
