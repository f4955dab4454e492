/*
 * Checks the allowed combinations of fields when a local step result is built, so every result
 * that exists satisfies them. Two factories build the usual shapes: an answer and a refusal.
 */
#include "models/agent_step_result.h"

#include <stdexcept>

namespace tavrino {

// A null summary becomes an empty object before the checks run; any other non-object, such as an
// array, throws below.
AgentStepLocalResult::AgentStepLocalResult(bool ok, std::string message, std::vector<std::string> missing,
                                           Json summary, bool cancelled, std::string errorCode)
    : ok_(ok), message_(std::move(message)), missing_(std::move(missing)),
      summary_(summary.is_null() ? Json::object() : std::move(summary)), cancelled_(cancelled),
      errorCode_(std::move(errorCode)) {
    if (!summary_.is_object()) throw std::invalid_argument("AgentStepLocalResult: summary must be a map");
    // This check also covers the rule that missing items go only with ok false.
    if (ok_ && (!missing_.empty() || cancelled_ || !errorCode_.empty()))
        throw std::invalid_argument("AgentStepLocalResult: an ok result carries no missing items, cancel or code");
    if (cancelled_ && (ok_ || !missing_.empty() || !summary_.empty()))
        throw std::invalid_argument("AgentStepLocalResult: a cancelled result carries nothing else");
}

AgentStepLocalResult AgentStepLocalResult::answer(std::string message, Json summary) {
    return {true, std::move(message), {}, std::move(summary), false, {}};
}

AgentStepLocalResult AgentStepLocalResult::refusal(std::string message, std::string errorCode) {
    // With ok false and not cancelled, a refusal passes both checks whatever its error code.
    return {false, std::move(message), {}, Json::object(), false, std::move(errorCode)};
}

}  // namespace tavrino
