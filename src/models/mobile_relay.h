#pragma once
// A mobile client's question about a company's books, queued by the service for this desktop.
// Read leniently like the agent jobs (models/agent_job.h).
#include <optional>
#include <string>

#include "util/json.h"

namespace tavrino {

struct MobileRelayRequest {
    std::string request_id;
    std::string tax_id;
    std::string period;
    std::string kind;  // "reports", "subject_balance" or "voucher_summary"
    std::string status;
    Json args = Json::object();  // always an object
    std::optional<Json> result;  // none when absent or null; an object otherwise
    std::string error_msg;
    std::string expire_at;
    std::string created_at;

    static MobileRelayRequest fromJson(const Json& obj);
};

}  // namespace tavrino
