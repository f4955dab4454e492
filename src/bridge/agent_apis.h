#pragma once
// Facades of the agent side of the service: agent jobs, the desktop heartbeat and mobile relay,
// and desktop sync. The root builds each once; the desktop bridge and the executor use them.
//
// Ids taken from service records (job, request, sync, upload) are trimmed and placed in the path
// as one encoded segment. A blank id fails with "<name> 为空", ".", ".." or an id over 128
// characters with "<name> 无效" (ApiException without code), before any request is made.
// Listings read leniently: a malformed reply is an empty list, non-object elements are skipped.
#include <QByteArray>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/agent_job.h"
#include "models/desktop_sync.h"
#include "models/mobile_relay.h"

namespace tavrino {

class AgentStepLocalResult;
class ApiClient;

// The id as one path segment, or ApiException as above; name is the id's key ("job_id").
std::string agentIdSegment(std::string_view id, std::string_view name);

class AgentJobApi {
public:
    explicit AgentJobApi(ApiClient& api) : api_(api) {}

    // GET "/api/v1/agent/jobs" limit=10, status (trimmed; left out when blank).
    QCoro::Task<std::vector<AgentJob>> listJobs(std::string status = "awaiting_local");
    QCoro::Task<AgentJob> getJob(std::string jobId);
    QCoro::Task<AgentJob> advance(std::string jobId);
    QCoro::Task<AgentJob> cancel(std::string jobId);
    // POST ".../steps/<n>/result" with {"ok","message","missing","summary"[,"error_code"]};
    // `cancelled` is never sent (the bridge cancels the job instead).
    QCoro::Task<AgentJob> reportStepResult(std::string jobId, AgentStepLocalResult result, int64_t stepNo);

    // The posted body of a step result.
    static Json stepResultBody(const AgentStepLocalResult& result);

    ApiClient& client() { return api_; }

private:
    QCoro::Task<AgentJob> postForJob(std::string path);

    ApiClient& api_;
};

// Holds nothing; offered to the pages, called by nothing.
class AgentPromptApi {};

class MobileRelayApi {
public:
    explicit MobileRelayApi(ApiClient& api) : api_(api) {}
    // POST "/api/v1/desktop/heartbeat" {"device_id", "app_version"}.
    QCoro::Task<void> desktopHeartbeat(std::string appVersion, std::string deviceId);
    // GET "/api/v1/desktop/relay/pending" limit=10.
    QCoro::Task<std::vector<MobileRelayRequest>> listPendingDesktopRelays();
    // POST "/api/v1/desktop/relay/<id>/result" {"ok"[,"result"][,"error_msg" trimmed, when not blank]}.
    QCoro::Task<void> completeDesktopRelay(bool ok, std::string requestId, std::optional<Json> result = std::nullopt,
                                           std::string errorMsg = {});
    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

// For the bridge only; not offered to the pages.
class DesktopSyncApi {
public:
    explicit DesktopSyncApi(ApiClient& api) : api_(api) {}
    // GET "/api/v1/desktop/sync/pending" limit=10.
    QCoro::Task<std::vector<DesktopSyncPendingItem>> listPending();
    // The uploaded source file's bytes (fails as ApiClient::getBytes does); a file over 50 MB
    // fails as a download failure.
    static constexpr int64_t kMaxUploadBytes = 50LL * 1024 * 1024;
    QCoro::Task<QByteArray> downloadUpload(std::string uploadId, int64_t maxBytes = kMaxUploadBytes);
    // POST "/api/v1/desktop/sync/<id>/ack" {}.
    QCoro::Task<void> ack(std::string syncId);
    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

}  // namespace tavrino
