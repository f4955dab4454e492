#pragma once
// The tool call of one local agent step: which tool, with which arguments.
#include <optional>
#include <string>
#include <string_view>

#include "models/agent_job.h"
#include "util/json.h"

namespace tavrino {

struct AgentToolCall {
    std::string tool;
    Json args = Json::object();

    // The step's own tool (trimmed) with its args; else the call in its result_json; else the
    // tool its step type implies, without arguments.
    static AgentToolCall fromStep(const AgentJobStep& step);
    // {"tool": name, "args": {...}} -> that call; an object with "file_name" and no "ok" (a
    // posting file) -> "posting_file" with the whole object; anything else (not JSON, not an
    // object, no tool) -> none.
    static std::optional<AgentToolCall> _parsePayload(std::string_view text);
    // "local.x" -> "x" (five server step types map to their own names); anything else unchanged.
    static std::string _fromStepType(std::string_view stepType);
};

}  // namespace tavrino
