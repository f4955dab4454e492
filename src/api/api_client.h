#pragma once
// The one HTTP client of the system: JSON GET and POST, the posting upload, byte and streamed
// downloads. Every reply becomes the decoded envelope or an ApiException.
//
// Safe forms kept by every request:
// - the base URL and every download must be https; plain http only to a loopback host;
// - API requests follow a redirect only within the same origin (scheme, host and port), so that
//   neither the bearer token nor a request body (passwords) reaches another host; a download,
//   which carries neither, may follow a redirect to another https (or loopback) address;
// - every request fails as a network error (code -1) when no byte moves for the inactivity
//   time-out, so a stalled connection cannot hold a busy flag forever; a download only times out
//   when no byte arrives for that long;
// - nothing is logged, and no error text carries a request body, a token or a password.
#include <QByteArray>
#include <QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class QNetworkAccessManager;
class QNetworkRequest;
class QUrl;

namespace tavrino {

class TokenStore;

// Ordered text pairs (query parameters, form fields): sent in the given order.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// Places an id into a request path as exactly one percent-encoded segment. An id that is empty,
// "." or ".." is refused with ApiException(emptyMessage) before any request is made.
std::string encodePathSegment(std::string_view id, const std::string& emptyMessage = "请求参数无效");

// Whether a URL may be used: https, or http to a loopback host (127.0.0.0/8, ::1, localhost).
bool isAllowedServiceUrl(const QUrl& url);

class ApiClient {
public:
    static constexpr std::chrono::milliseconds kDefaultInactivityTimeout{60000};

    // tokens may be null (no token is ever sent). The client owns its network access manager.
    ApiClient(std::string baseUrl, TokenStore* tokens,
              std::chrono::milliseconds inactivityTimeout = kDefaultInactivityTimeout);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    const std::string& baseUrl() const { return baseUrl_; }
    std::chrono::milliseconds inactivityTimeout() const { return timeout_; }

    QCoro::Task<nlohmann::ordered_json> get(std::string path, bool auth = true,
                                            std::optional<TextPairs> query = std::nullopt);
    QCoro::Task<nlohmann::ordered_json> postJson(std::string path, nlohmann::ordered_json body, bool auth = true);
    // Always to "/api/v1/posting/generate" with the token; text fields first, then the file part.
    QCoro::Task<nlohmann::ordered_json> postMultipart(QByteArray fileBytes, TextPairs fields, std::string fileName);
    // A body over maxBytes (when given) is cut off and fails as a download failure.
    QCoro::Task<QByteArray> getBytes(std::string path, std::optional<int64_t> maxBytes = std::nullopt);
    // Never sends the token. Each chunk goes to onChunk, then onProgress(received, total or -1).
    // A failure thrown by onChunk or onProgress aborts the download and is rethrown as it is.
    // Returns the number of bytes received.
    QCoro::Task<int64_t> downloadStreaming(std::string urlOrPath, std::function<void(const QByteArray&)> onChunk,
                                           std::function<void(int64_t, int64_t)> onProgress);

    // The reply decoding of every JSON call (status, body) -> envelope, or throws ApiException.
    static nlohmann::ordered_json decodeEnvelope(int status, const QByteArray& body);

private:
    QUrl uri(std::string_view path, const std::optional<TextPairs>& query = std::nullopt) const;
    void applyHeaders(QNetworkRequest& request, bool auth) const;
    void prepare(QNetworkRequest& request) const;

    std::string baseUrl_;
    TokenStore* tokens_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<QNetworkAccessManager> nam_;
};

}  // namespace tavrino
