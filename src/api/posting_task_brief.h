#pragma once
// The short answer of creating or retrying a smart-posting task.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

// The label the pages show for a task status: 0 "待处理", 1 "处理中", 2 "成功", 3 "失败",
// any other "未知".
std::string postingStatusLabel(int64_t status);

struct PostingTaskBrief {
    int64_t id = 0;
    std::string postingId;
    int64_t status = 0;
    std::string taxId;

    // Throws RecordFormatError when "id" or "status" is present and not a number.
    static PostingTaskBrief fromJson(const nlohmann::ordered_json& map);
    std::string statusLabel() const { return postingStatusLabel(status); }

    bool operator==(const PostingTaskBrief&) const = default;
};

}  // namespace tavrino
