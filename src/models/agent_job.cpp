/*
 * Turns the service's job JSON into an AgentJob with its steps and tool traces, using the lenient
 * json helpers for every field. The optional cleaner is applied only to titles and messages; all
 * other texts are kept as read. Two queries report whether a job has finished and which step is
 * current.
 */
#include "models/agent_job.h"

namespace tavrino {
namespace {

// A default-constructed cleaner is empty, so the text passes through unchanged.
std::string cleaned(const Json& obj, std::string_view key, const TextCleaner& clean) {
    std::string text = jsonText(obj, key);
    return clean ? clean(text) : text;
}

// A missing key or a non-array gives an empty list. Non-object elements are dropped, and the order
// of the rest is kept. Each element is built by T::fromJson with the same cleaner.
template <typename T>
std::vector<T> objects(const Json& obj, std::string_view key, const TextCleaner& clean) {
    std::vector<T> out;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return out;
    for (const auto& el : *it)
        if (el.is_object()) out.push_back(T::fromJson(el, clean));
    return out;
}

}  // namespace

AgentJobStep AgentJobStep::fromJson(const Json& obj, const TextCleaner& clean) {
    AgentJobStep s;
    s.step_no = jsonLooseInt(obj, "step_no");
    s.step_type = jsonText(obj, "step_type");
    s.title = cleaned(obj, "title", clean);
    // Only a present, non-null value replaces the default "local", and the value is taken in its
    // text form.
    if (auto it = obj.find("executor"); it != obj.end() && !it->is_null()) s.executor = jsonValueText(*it);
    s.status = jsonText(obj, "status");
    s.need_confirm = jsonIsTrue(obj, "need_confirm");
    s.message = cleaned(obj, "message", clean);
    s.result_json = jsonText(obj, "result_json");
    s.ref_id = jsonText(obj, "ref_id");
    s.tool = jsonText(obj, "tool");
    // Only an object replaces args, which keeps args an object in every case.
    if (auto it = obj.find("args"); it != obj.end() && it->is_object()) s.args = *it;
    return s;
}

AgentToolTrace AgentToolTrace::fromJson(const Json& obj, const TextCleaner& clean) {
    AgentToolTrace t;
    t.step_no = jsonLooseInt(obj, "step_no");
    t.tool = jsonText(obj, "tool");
    t.title = cleaned(obj, "title", clean);
    // Unlike a step's executor, an absent executor here reads as "".
    t.executor = jsonText(obj, "executor");
    t.status = jsonText(obj, "status");
    t.message = cleaned(obj, "message", clean);
    t.error_code = jsonText(obj, "error_code");
    return t;
}

AgentJob AgentJob::fromJson(const Json& obj, const TextCleaner& clean) {
    AgentJob j;
    // A non-object input gives a job with every field at its default.
    if (!obj.is_object()) return j;
    j.job_id = jsonText(obj, "job_id");
    j.tax_id = jsonText(obj, "tax_id");
    j.period = jsonText(obj, "period");
    j.playbook = jsonText(obj, "playbook");
    j.user_ask = jsonText(obj, "user_ask");
    j.status = jsonText(obj, "status");
    j.message = cleaned(obj, "message", clean);
    j.current_step = jsonLooseInt(obj, "current_step");
    j.created_at = jsonText(obj, "created_at");
    j.needs_clarify = jsonIsTrue(obj, "needs_clarify");
    j.steps = objects<AgentJobStep>(obj, "steps", clean);
    j.traces = objects<AgentToolTrace>(obj, "traces", clean);
    return j;
}

bool AgentJob::isTerminal() const {
    // Any other status, including "", counts as still running.
    return status == "succeeded" || status == "failed" || status == "cancelled";
}

const AgentJobStep* AgentJob::activeStep() const {
    if (current_step <= 0) return nullptr;
    // The first match wins when two steps share a step number.
    for (const auto& s : steps)
        if (s.step_no == current_step) return &s;
    return nullptr;
}

}  // namespace tavrino
