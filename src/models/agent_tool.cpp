/*
 * Decides which tool a local agent step calls. It tries three sources in order: the step's own
 * tool field, a call stored in the step's result_json, and finally a name derived from the step
 * type. A later source is used only when every earlier one gives no tool name.
 */
#include "models/agent_tool.h"

#include "util/text.h"

namespace tavrino {

AgentToolCall AgentToolCall::fromStep(const AgentJobStep& step) {
    const std::string own = trim(step.tool);
    // Args that are not an object are replaced by an empty object.
    if (!own.empty()) return {own, step.args.is_object() ? step.args : Json::object()};
    if (auto payload = _parsePayload(step.result_json); payload && !payload->tool.empty()) return *payload;
    return {_fromStepType(step.step_type), Json::object()};
}

std::optional<AgentToolCall> AgentToolCall::_parsePayload(std::string_view text) {
    const std::string t = trim(text);
    // Text that does not start with "{" is rejected without being parsed.
    if (!startsWith(t, "{")) return std::nullopt;
    const auto parsed = parseJson(t);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& obj = *parsed;
    const std::string tool = trim(jsonText(obj, "tool"));
    if (!tool.empty()) {
        auto args = obj.find("args");
        return AgentToolCall{tool, args != obj.end() && args->is_object() ? *args : Json::object()};
    }
    // For example, {"file_name":"a.xlsx","rows":[]} gives "posting_file" with that whole object as
    // args; an object that also has "ok" gives none.
    if (obj.contains("file_name") && !obj.contains("ok")) return AgentToolCall{"posting_file", obj};
    return std::nullopt;
}

// For example, "server.declare_tax_zero" gives "declare_tax_zero" and "local.check_context" gives
// "check_context", while "server.other" stays as it is. The 6 is the length of "local.".
std::string AgentToolCall::_fromStepType(std::string_view stepType) {
    static constexpr std::string_view kServerTools[] = {"declare_setup", "declare_tax_zero", "declare_iit_zero",
                                                        "declare_tax_flow", "declare_iit_payroll"};
    for (auto name : kServerTools)
        if (stepType == "server." + std::string(name)) return std::string(name);
    if (startsWith(stepType, "local.")) return std::string(stepType.substr(6));
    return std::string(stepType);
}

}  // namespace tavrino
