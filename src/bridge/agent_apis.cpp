/*
 * Builds the agent job, heartbeat, relay and sync requests on ApiClient and turns their envelopes
 * into model objects. Ids go through agentIdSegment first, so a bad id fails before any request is
 * sent. Listings are read through listOf and keep only object elements of data.list, while job
 * replies must carry a data object or they fail.
 */
#include "bridge/agent_apis.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/error_texts.h"
#include "models/agent_step_result.h"
#include "util/text.h"

namespace tavrino {
namespace {

constexpr size_t kMaxIdLength = 128;

// Texts in job records are passed through sanitizeClientFacingText before they are kept.
TextCleaner serviceTextCleaner() {
    return [](std::string_view text) { return sanitizeClientFacingText(text); };
}

// The objects of the envelope's data.list, in order; anything else gives none.
template <typename T, typename Make>
std::vector<T> listOf(const Json& env, Make make) {
    std::vector<T> out;
    auto data = env.find("data");
    if (data == env.end() || !data->is_object()) return out;
    auto list = data->find("list");
    // A missing data object or list, or one of the wrong type, gives an empty list rather than an
    // error.
    if (list == data->end() || !list->is_array()) return out;
    for (const auto& el : *list)
        if (el.is_object()) out.push_back(make(el));
    return out;
}

AgentJob parseJob(const Json& env) {
    auto data = env.find("data");
    // Unlike listings, a job reply without a data object throws an ApiException with no code.
    if (data == env.end() || !data->is_object()) throw ApiException("未返回编排任务");
    return AgentJob::fromJson(*data, serviceTextCleaner());
}

std::optional<TextPairs> limitTen() { return TextPairs{{"limit", "10"}}; }

}  // namespace

std::string agentIdSegment(std::string_view id, std::string_view name) {
    // The length is counted in UTF-16 units after trimming: for example, 129 units fail, while "
    // abc " becomes "abc" and is then encoded as one segment.
    const std::string trimmed = trim(id);
    if (trimmed.empty()) throw ApiException(std::string(name) + " 为空");
    if (trimmed == "." || trimmed == ".." || utf16Length(trimmed) > kMaxIdLength)
        throw ApiException(std::string(name) + " 无效");
    return encodePathSegment(trimmed);
}

// ---- agent jobs ----

QCoro::Task<std::vector<AgentJob>> AgentJobApi::listJobs(std::string status) {
    TextPairs query{{"limit", "10"}};
    // A blank status leaves the filter out, so jobs of every status are listed, still capped at
    // 10.
    if (!isBlank(status)) query.emplace_back("status", trim(status));
    std::string path = "/api/v1/agent/jobs";
    std::optional<TextPairs> params = std::move(query);
    const Json env = co_await api_.get(std::move(path), true, std::move(params));
    const TextCleaner clean = serviceTextCleaner();
    co_return listOf<AgentJob>(env, [&](const Json& el) { return AgentJob::fromJson(el, clean); });
}

QCoro::Task<AgentJob> AgentJobApi::getJob(std::string jobId) {
    const std::string path = "/api/v1/agent/jobs/" + agentIdSegment(jobId, "job_id");
    const Json env = co_await api_.get(path);
    co_return parseJob(env);
}

QCoro::Task<AgentJob> AgentJobApi::postForJob(std::string path) {
    // Advance and cancel post an empty JSON object and expect the updated job back.
    Json body = Json::object();
    const Json env = co_await api_.postJson(std::move(path), std::move(body));
    co_return parseJob(env);
}

QCoro::Task<AgentJob> AgentJobApi::advance(std::string jobId) {
    std::string path = "/api/v1/agent/jobs/" + agentIdSegment(jobId, "job_id") + "/advance";
    co_return co_await postForJob(std::move(path));
}

QCoro::Task<AgentJob> AgentJobApi::cancel(std::string jobId) {
    std::string path = "/api/v1/agent/jobs/" + agentIdSegment(jobId, "job_id") + "/cancel";
    co_return co_await postForJob(std::move(path));
}

Json AgentJobApi::stepResultBody(const AgentStepLocalResult& result) {
    Json body = Json::object();
    body["ok"] = result.ok();
    body["message"] = result.message();
    body["missing"] = result.missing();
    body["summary"] = result.summary();
    const std::string code = trim(result.errorCode());
    // error_code is sent only when it is non-blank after trimming.
    if (!code.empty()) body["error_code"] = code;
    return body;
}

QCoro::Task<AgentJob> AgentJobApi::reportStepResult(std::string jobId, AgentStepLocalResult result, int64_t stepNo) {
    // The step number is written in decimal, so step 3 posts to "/steps/3/result".
    const std::string path =
        "/api/v1/agent/jobs/" + agentIdSegment(jobId, "job_id") + "/steps/" + std::to_string(stepNo) + "/result";
    Json body = stepResultBody(result);
    const Json env = co_await api_.postJson(path, std::move(body));
    co_return parseJob(env);
}

// ---- heartbeat and mobile relay ----

QCoro::Task<void> MobileRelayApi::desktopHeartbeat(std::string appVersion, std::string deviceId) {
    Json body = Json::object();
    body["device_id"] = deviceId;
    body["app_version"] = appVersion;
    std::string path = "/api/v1/desktop/heartbeat";
    co_await api_.postJson(std::move(path), std::move(body));
}

QCoro::Task<std::vector<MobileRelayRequest>> MobileRelayApi::listPendingDesktopRelays() {
    std::string path = "/api/v1/desktop/relay/pending";
    std::optional<TextPairs> query = limitTen();
    const Json env = co_await api_.get(std::move(path), true, std::move(query));
    co_return listOf<MobileRelayRequest>(env, [](const Json& el) { return MobileRelayRequest::fromJson(el); });
}

QCoro::Task<void> MobileRelayApi::completeDesktopRelay(bool ok, std::string requestId, std::optional<Json> result,
                                                       std::string errorMsg) {
    const std::string path = "/api/v1/desktop/relay/" + agentIdSegment(requestId, "request_id") + "/result";
    Json body = Json::object();
    body["ok"] = ok;
    // The result is sent only when given; errorMsg is trimmed and left out when blank.
    if (result) body["result"] = std::move(*result);
    if (!isBlank(errorMsg)) body["error_msg"] = trim(errorMsg);
    co_await api_.postJson(path, std::move(body));
}

// ---- desktop sync ----

QCoro::Task<std::vector<DesktopSyncPendingItem>> DesktopSyncApi::listPending() {
    std::string path = "/api/v1/desktop/sync/pending";
    std::optional<TextPairs> query = limitTen();
    const Json env = co_await api_.get(std::move(path), true, std::move(query));
    co_return listOf<DesktopSyncPendingItem>(env,
                                             [](const Json& el) { return DesktopSyncPendingItem::fromJson(el); });
}

QCoro::Task<QByteArray> DesktopSyncApi::downloadUpload(std::string uploadId, int64_t maxBytes) {
    std::string path = "/api/v1/desktop/sync/uploads/" + agentIdSegment(uploadId, "upload_id");
    // The limit is passed to getBytes, which enforces it.
    std::optional<int64_t> limit = maxBytes;
    co_return co_await api_.getBytes(std::move(path), std::move(limit));
}

QCoro::Task<void> DesktopSyncApi::ack(std::string syncId) {
    std::string path = "/api/v1/desktop/sync/" + agentIdSegment(syncId, "sync_id") + "/ack";
    // The acknowledgement body is an empty object.
    Json body = Json::object();
    co_await api_.postJson(std::move(path), std::move(body));
}

}  // namespace tavrino
