/*
 * Turns the declaration service's JSON for a task, its steps and the company's SMS number into
 * view structs, and maps goal codes to labels; display messages are cleaned, other texts kept as
 * sent.
 */
#include "api/declare_task.h"

#include "api/error_texts.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {

std::string DeclareGoal::label(const std::string& goal) {
    if (goal == kSetup) return "申报通道初始化";
    if (goal == kTaxZero) return "企税零申报";
    if (goal == kTaxFlow) return "企税有流水申报";
    if (goal == kIitZero) return "个税法人零申报";
    if (goal == kIitPayroll) return "个税全员申报";
    if (goal == kIitCorrect) return "个税更正重报";
    return goal;
}

DeclareStepView DeclareStepView::fromJson(const Json& obj) {
    DeclareStepView s;
    s.stepNo = jsonInt(obj, "step_no");
    s.stepName = jsonText(obj, "step_name");
    s.path = jsonText(obj, "path");
    const auto ok = obj.find("ok");
    // A number counts when it equals 1, so 1 and 1.0 give true and 2 gives false; a missing key or
    // any other type gives false.
    s.ok = ok != obj.end() && ((ok->is_boolean() && ok->get<bool>()) || (ok->is_number() && ok->get<double>() == 1));
    s.message = sanitizeClientFacingText(jsonText(obj, "message"));
    s.reqId = jsonText(obj, "req_id");
    return s;
}

DeclareXphoneStatus DeclareXphoneStatus::fromJson(const Json& obj) {
    DeclareXphoneStatus s;
    const auto bound = obj.find("bound");
    s.bound = bound != obj.end() && bound->is_boolean() && bound->get<bool>();
    // Trimmed, so white space alone reads as no number and showsBoundNumber stays false.
    s.xphone = trim(jsonText(obj, "xphone"));
    s.smsContent = trim(jsonText(obj, "sms_content"));
    s.sendCooldownSec = jsonInt(obj, "send_cooldown_sec");
    return s;
}

DeclareTaskView DeclareTaskView::fromJson(const Json& obj) {
    DeclareTaskView t;
    t.taskId = jsonText(obj, "task_id");
    t.status = jsonText(obj, "status");
    t.message = sanitizeClientFacingText(jsonText(obj, "message"));
    const auto steps = obj.find("steps");
    // A missing or non-array "steps" leaves the list empty; non-object entries are skipped and the
    // rest keep their reply order.
    if (steps != obj.end() && steps->is_array())
        for (const Json& s : *steps)
            if (s.is_object()) t.steps.push_back(DeclareStepView::fromJson(s));
    return t;
}

}  // namespace tavrino
