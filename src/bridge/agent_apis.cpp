#include "bridge/agent_apis.h"

#include "api/api_client.h"
#include "util/json.h"

namespace tavrino {

QCoro::Task<void> MobileRelayApi::desktopHeartbeat(std::string appVersion, std::string deviceId) {
    Json body = Json::object();
    body["device_id"] = deviceId;
    body["app_version"] = appVersion;
    std::string path = "/api/v1/desktop/heartbeat";
    co_await api_.postJson(std::move(path), std::move(body));
}

}  // namespace tavrino
