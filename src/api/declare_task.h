#pragma once
// Declaration goals and tasks as the declaration service reports them.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/declare_data.h"

namespace tavrino {

// The goals the service runs, sent as their code in "goal".
namespace DeclareGoal {
inline constexpr const char* kSetup = "setup";
inline constexpr const char* kTaxZero = "tax_zero";
inline constexpr const char* kTaxFlow = "tax_flow";
inline constexpr const char* kIitZero = "iit_zero";
inline constexpr const char* kIitPayroll = "iit_payroll";
inline constexpr const char* kIitCorrect = "iit_correct";
// The Chinese label of a goal code; any other text comes back unchanged.
std::string label(const std::string& goal);
}  // namespace DeclareGoal

struct DeclareStepView {
    int64_t stepNo = 0;
    std::string stepName;
    std::string path;
    bool ok = false;  // JSON true or the number 1
    std::string message;
    std::string reqId;

    // A "step_no" that is no number fails with RecordFormatError.
    static DeclareStepView fromJson(const nlohmann::ordered_json& obj);
};

struct DeclareTaskView {
    std::string taskId;
    std::string status;
    std::string message;  // cleaned for display
    std::vector<DeclareStepView> steps;

    static DeclareTaskView fromJson(const nlohmann::ordered_json& obj);
    bool ok() const { return status == "success"; }
    // "success", "failed" and "paused" end a task; anything else is still going.
    bool finished() const { return status == "success" || status == "failed" || status == "paused"; }
};

// The company's tax-office SMS number as the service holds it.
struct DeclareXphoneStatus {
    bool bound = false;         // only the JSON literal true
    std::string xphone;         // trimmed; "" when none
    std::string smsContent;     // the last message received on the number, trimmed
    int64_t sendCooldownSec = 0;  // integer part; seconds until the next send is accepted

    static DeclareXphoneStatus fromJson(const nlohmann::ordered_json& obj);
    // Bound only with a number: the service may say bound and hold none.
    bool showsBoundNumber() const { return bound && !xphone.empty(); }
};

struct IitFromPayrollResult {
    std::vector<IitEmployeeRow> employees;  // in reply order
};

}  // namespace tavrino
