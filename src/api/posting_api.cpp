/*
 * Calls the smart-posting task endpoints through ApiClient and reads each reply's "data" object
 * into a brief or detail record. Each call throws ApiException with its own sentence when the
 * envelope has no "data" object. get and retry pass the id through taskPath first, so a blank id
 * fails before any request.
 */
#include "api/posting_api.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {
namespace {

constexpr const char* kMissingId = "请输入分录任务 ID";

// Points into env, so the result is valid only while env lives; a non-object "data" counts as
// missing.
const Json* dataObject(const Json& env) {
    auto it = env.find("data");
    if (it == env.end() || !it->is_object()) return nullptr;
    return &*it;
}

// The trimmed id as one path segment; "." and ".." would change the path, so they count as no id.
std::string taskPath(const std::string& postingId) {
    return "/api/v1/posting/" + encodePathSegment(trim(postingId), kMissingId);
}

}  // namespace

// Codes outside 0 to 3, negatives included, read as "未知".
std::string postingStatusLabel(int64_t status) {
    switch (status) {
    case 0: return "待处理";
    case 1: return "处理中";
    case 2: return "成功";
    case 3: return "失败";
    default: return "未知";
    }
}

PostingTaskBrief PostingTaskBrief::fromJson(const Json& map) {
    PostingTaskBrief b;
    b.id = jsonInt(map, "id");
    b.postingId = jsonText(map, "posting_id");
    b.status = jsonInt(map, "status");
    b.taxId = jsonText(map, "tax_id");
    return b;
}

QCoro::Task<PostingTaskBrief> PostingApi::generate(QByteArray bytes, std::string fileName, std::string period,
                                                   std::string taxId, std::string userAsk) {
    TextPairs fields;
    fields.emplace_back("tax_id", taxId);
    // An empty ask is left out, while a blank but non-empty one is sent untrimmed; tax_id is sent
    // even when empty.
    if (!userAsk.empty()) fields.emplace_back("user_ask", userAsk);
    if (!isBlank(period)) fields.emplace_back("period", trim(period));
    const Json env = co_await api_.postMultipart(std::move(bytes), std::move(fields), std::move(fileName));
    const Json* data = dataObject(env);
    if (!data) throw ApiException("创建分录任务失败");
    co_return PostingTaskBrief::fromJson(*data);
}

QCoro::Task<PostingTaskDetail> PostingApi::get(std::string postingId) {
    const std::string path = taskPath(postingId);
    const Json env = co_await api_.get(path);
    const Json* data = dataObject(env);
    if (!data) throw ApiException("分录任务不存在");
    co_return PostingTaskDetail::fromJson(*data);
}

QCoro::Task<PostingTaskBrief> PostingApi::retry(std::string postingId) {
    const std::string path = taskPath(postingId) + "/retry";
    // The retry endpoint gets an empty JSON object as its body.
    const Json env = co_await api_.postJson(path, Json::object());
    const Json* data = dataObject(env);
    if (!data) throw ApiException("重试失败");
    co_return PostingTaskBrief::fromJson(*data);
}

}  // namespace tavrino
