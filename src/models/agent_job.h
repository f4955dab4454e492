#pragma once
// The service's agent jobs as the desktop reads them: a job, its ordered steps and its tool trace.
//
// Read leniently, so that one malformed job never stops a listing: texts are the value written
// as text ("" when absent or null), whole numbers truncate and a text holding a number reads as
// that number (anything else is 0), booleans are true only for JSON true, list elements that are
// not objects are skipped. Messages and titles go through the cleaner given to fromJson (the
// service layer passes its cleaning of service texts).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tavrino {

using TextCleaner = std::function<std::string(std::string_view)>;

struct AgentJobStep {
    int64_t step_no = 0;
    std::string step_type;  // "local.check_context", "server.declare_tax_zero", ...
    std::string title;
    std::string executor = "local";  // "local" or "server"
    std::string status;
    bool need_confirm = false;
    std::string message;
    std::string result_json;  // the step's payload as JSON text
    std::string ref_id;
    std::string tool;
    Json args = Json::object();  // always an object

    static AgentJobStep fromJson(const Json& obj, const TextCleaner& clean = {});
    bool succeeded() const { return status == "succeeded"; }
};

struct AgentToolTrace {
    int64_t step_no = 0;
    std::string tool;
    std::string title;
    std::string executor;  // "" when absent
    std::string status;
    std::string message;
    std::string error_code;

    static AgentToolTrace fromJson(const Json& obj, const TextCleaner& clean = {});
};

struct AgentJob {
    std::string job_id;
    std::string tax_id;
    std::string period;
    std::string playbook;
    std::string user_ask;
    std::string status;
    std::string message;
    int64_t current_step = 0;  // step_no of the current step; 0 or less: none
    std::string created_at;
    bool needs_clarify = false;
    std::vector<AgentJobStep> steps;
    std::vector<AgentToolTrace> traces;

    static AgentJob fromJson(const Json& obj, const TextCleaner& clean = {});
    bool isTerminal() const;
    // The first step whose number is the current step; null when none (or current_step <= 0).
    const AgentJobStep* activeStep() const;
};

}  // namespace tavrino
