#pragma once
// The one result record of every local agent step (ledger queries, ledger checks, executor
// tools). Immutable: a producer that wants another result builds a new one from the old fields.
// The constructor refuses combinations no producer may build (std::invalid_argument):
//  - ok true goes with no missing items, not cancelled and no error code;
//  - cancelled true goes with ok false, no missing items and an empty summary;
//  - missing items only with ok false.
#include <string>
#include <vector>

#include "util/json.h"

namespace tavrino {

class AgentStepLocalResult {
public:
    AgentStepLocalResult(bool ok, std::string message, std::vector<std::string> missing, Json summary,
                         bool cancelled, std::string errorCode);

    // An answer, also when nothing was found.
    static AgentStepLocalResult answer(std::string message, Json summary);
    // A refused request or a caught failure: everything else empty.
    static AgentStepLocalResult refusal(std::string message, std::string errorCode = {});

    bool ok() const { return ok_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& missing() const { return missing_; }
    // A JSON object (empty when there is nothing to say).
    const Json& summary() const { return summary_; }
    bool cancelled() const { return cancelled_; }
    const std::string& errorCode() const { return errorCode_; }

private:
    bool ok_;
    std::string message_;
    std::vector<std::string> missing_;
    Json summary_;
    bool cancelled_;
    std::string errorCode_;
};

}  // namespace tavrino
