/*
 * Checks how an agent job step becomes a tool call, and how a result payload is parsed on its own.
 * A call's tool is chosen in this order: the step's own tool, then a tool named in the step's
 * result JSON, then a name derived from the step type. The args travel with whichever source
 * supplied the tool. When the tool comes from the step type, the args stay empty, except in the
 * one case where a file payload is taken whole as the args.
 */
#include "models/agent_tool.h"

#include <gtest/gtest.h>

using namespace tavrino;

namespace {
// Fills only the four fields these tests vary. Args defaults to an empty object, so the fallback
// cases can check that nothing leaked into them.
AgentJobStep step(std::string tool, std::string resultJson, std::string type, Json args = Json::object()) {
    AgentJobStep s;
    s.tool = std::move(tool);
    s.result_json = std::move(resultJson);
    s.step_type = std::move(type);
    s.args = std::move(args);
    return s;
}
}  // namespace

TEST(AgentToolCall, FromStepPrefersTheToolThenThePayloadThenTheType) {
    // The step's own tool is trimmed and wins over the payload's tool "other". The args then come
    // from the step, not from the payload.
    const auto own = AgentToolCall::fromStep(
        step(" ledger_check ", R"({"tool":"other"})", "local.x", Json::parse(R"({"check":"pl_zero"})")));
    EXPECT_EQ(own.tool, "ledger_check");
    EXPECT_EQ(own.args, Json::parse(R"({"check":"pl_zero"})"));

    // A blank tool counts as absent. The payload may carry surrounding whitespace, and the tool
    // name inside it is trimmed as well.
    const auto payload = AgentToolCall::fromStep(step("  ", R"(  {"tool":" ask_user ","args":{"q":1}} )", "local.x"));
    EXPECT_EQ(payload.tool, "ask_user");
    EXPECT_EQ(payload.args, Json::parse(R"({"q":1})"));

    // With no tool anywhere, a user_confirm step whose payload has a file_name becomes
    // posting_file.
    const auto file = AgentToolCall::fromStep(step("", R"({"file_name":"a.pdf","size":3})", "local.user_confirm"));
    EXPECT_EQ(file.tool, "posting_file");
    EXPECT_EQ(file.args, Json::parse(R"({"file_name":"a.pdf","size":3})")) << "the whole object";

    struct Case {
        const char* resultJson;
        const char* type;
        const char* tool;
    } byType[] = {
        {"", "local.ensure_reports", "ensure_reports"},
        {R"({"file_name":"a.pdf","ok":true})", "local.check_context", "check_context"},
        {"{not json", "local.inspect_batch", "inspect_batch"},
        {"[1]", "server.declare_tax_zero", "declare_tax_zero"},
        {R"({"tool":"  ","args":[]})", "server.declare_iit_payroll", "declare_iit_payroll"},
        {"", "server.other", "server.other"},
        {"", "local.", ""},
        {"", "", ""},
    };
    // In every case here the name comes from the type. The local. prefix is dropped whatever
    // follows, so "local." gives an empty name. The server. prefix is dropped only for the two
    // declare names. Unparseable, array and blank-tool payloads are ignored.
    for (const auto& c : byType) {
        const auto call = AgentToolCall::fromStep(step("", c.resultJson, c.type));
        EXPECT_EQ(call.tool, c.tool) << c.type;
        EXPECT_TRUE(call.args.empty()) << c.type;
    }
}

TEST(AgentToolCall, PayloadArgsMustBeAnObject) {
    const auto call = AgentToolCall::_parsePayload(R"({"tool": 7, "args": "x"})");
    ASSERT_TRUE(call);
    // A non-string tool keeps its JSON text, so 7 becomes "7". Args that are not an object become
    // an empty object rather than failing the parse.
    EXPECT_EQ(call->tool, "7");
    EXPECT_TRUE(call->args.is_object() && call->args.empty());
    EXPECT_FALSE(AgentToolCall::_parsePayload(R"({"ok":false})"));
    EXPECT_FALSE(AgentToolCall::_parsePayload("null"));
}
