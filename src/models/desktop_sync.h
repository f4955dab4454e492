#pragma once
// A smart-posting task finished on another device and queued for this desktop to import.
// Read leniently like the agent jobs (models/agent_job.h); a "posting" that is no object or
// does not read as a task leaves the item without one.
#include <optional>
#include <string>

#include "models/posting_task.h"

namespace tavrino {

struct DesktopSyncPendingItem {
    std::string sync_id;
    std::string kind;
    std::string tax_id;
    std::string period;
    std::string posting_id;
    std::string upload_id;
    bool has_file = false;
    std::string file_name;
    std::string summary;
    std::string expire_at;
    std::string created_at;
    std::optional<PostingTaskDetail> posting;

    static DesktopSyncPendingItem fromJson(const nlohmann::ordered_json& obj);
};

}  // namespace tavrino
