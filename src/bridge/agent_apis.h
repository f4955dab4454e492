#pragma once
// Facades of the agent side of the service. The root builds each once; the desktop bridge and
// the executor use them.
#include <QCoroTask>

#include <string>

namespace tavrino {

class ApiClient;

class AgentJobApi {
public:
    explicit AgentJobApi(ApiClient& api) : api_(api) {}
    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

// Holds nothing; offered to the pages, called by nothing.
class AgentPromptApi {};

class MobileRelayApi {
public:
    explicit MobileRelayApi(ApiClient& api) : api_(api) {}
    // POST "/api/v1/desktop/heartbeat" {"device_id", "app_version"}.
    QCoro::Task<void> desktopHeartbeat(std::string appVersion, std::string deviceId);
    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

// For the bridge only; not offered to the pages.
class DesktopSyncApi {
public:
    explicit DesktopSyncApi(ApiClient& api) : api_(api) {}
    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

}  // namespace tavrino
