/*
 * Sends the program's requests to the service and turns each reply into JSON, bytes or streamed
 * chunks, or into an ApiException. Every method follows the same path: uri() joins the base
 * address, path and percent-encoded query and rejects any address isAllowedServiceUrl refuses;
 * prepare() sets the inactivity timeout and hands every redirect to guardRedirects; applyHeaders()
 * reads the bearer token for that request. awaitReply() then waits for the reply, counts it in
 * runningApiRequests while it runs, and collects status, content type and body into a RawReply.
 * finishJson and decodeEnvelope map that outcome to an error text and code, or return the
 * envelope.
 */
#include "api/api_client.h"
#include "api/api_activity.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <limits>

#include "api/api_exception.h"
#include "api/error_texts.h"
#include "auth/token_store.h"
#include "util/data_protector.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {
namespace {

// The multipart upload always posts here; uri() still joins it to the base address like any other
// path.
constexpr const char* kPostingGeneratePath = "/api/v1/posting/generate";
constexpr const char* kBadServiceUrl = "服务地址无效";

// Letters, digits and -._~ pass through unchanged; every other byte is written as %XX.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one %XX per byte. For example "a
// b/c" gives "a+b%2Fc" with spaceAsPlus (query form) and "a%20b%2Fc" without (path segment); 0x2F
// splits into kHex[2] and kHex[F].
std::string percentEncode(std::string_view s, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ' && spaceAsPlus) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

// Saturates an envelope code that does not fit an int: 5000000000 becomes INT_MAX instead of
// wrapping.
int clampToInt(int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const int defA = a.scheme() == QLatin1String("https") ? 443 : 80;
    const int defB = b.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defA) == b.port(defB);
}

// SameOrigin keeps API calls on the host they were sent to. AnySafe lets a streamed download move
// to any address isAllowedServiceUrl accepts.
enum class Redirects { SameOrigin, AnySafe };

// body is filled only when the reply is neither a transport failure nor a refused redirect. status
// stays 0 when no HTTP status arrived.
struct RawReply {
    bool transportError = false;
    bool redirectRefused = false;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// deleteLater hands the deletion to the event loop, so a reply is not destroyed from inside one of
// its own signals.
struct LaterDeleter {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, LaterDeleter>;

// Decides each redirect: followed only when allowed; otherwise the reply is ended and marked.
void guardRedirects(QNetworkReply* reply, Redirects rule, bool* refused) {
    // Relative targets are resolved against the request's first address. Because of
    // UserVerifiedRedirectPolicy, the reply follows a redirect only after redirectAllowed is
    // emitted. A refusal sets the flag and queues the abort rather than calling it inside the
    // redirected signal.
    const QUrl origin = reply->request().url();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, rule, origin, refused](const QUrl& target) {
        const QUrl resolved = origin.resolved(target);
        const bool ok = rule == Redirects::SameOrigin ? sameOrigin(origin, resolved) && isAllowedServiceUrl(resolved)
                                                      : isAllowedServiceUrl(resolved);
        if (ok) {
            emit reply->redirectAllowed();
        } else {
            *refused = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
}

// HTTP-level outcomes (a status arrived and the body was read whole) versus transport failures.
// Qt reports an error status as a content, server or "invalid operation" (400) error.
bool isHttpLevel(QNetworkReply::NetworkError e) {
    // These ranges of Qt's error enum are errors that follow a received status: 201–299 are
    // content errors (404 arrives as ContentNotFoundError), 401–499 are server errors, and
    // ProtocolInvalidOperationError stands for 400. A refused connection or a timeout falls
    // outside them.
    return e == QNetworkReply::NoError || (e >= 201 && e <= 299) || (e >= 401 && e <= 499) ||
           e == QNetworkReply::ProtocolInvalidOperationError;
}

// The abort after a refused redirect would count as a transport error, so the refusal keeps its
// own flag. The body is read only for an HTTP-level outcome.
void readOutcome(QNetworkReply* reply, RawReply& out) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.status = status.isValid() ? status.toInt() : 0;
    if (!out.redirectRefused) out.transportError = !isHttpLevel(reply->error()) || !status.isValid();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!out.transportError && !out.redirectRefused) out.body = reply->readAll();
}

// The counter behind runningApiRequests, shared by every ApiClient in the process.
int running = 0;

// Counts a request from its start until its answer has been read.
struct Running {
    Running() { ++running; }
    ~Running() { --running; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// Takes ownership of raw. The count guard and ReplyPtr live in the coroutine frame, so the count
// drops and the reply is scheduled for deletion when the coroutine ends, including when it throws.
// The redirect guard is attached before the wait so that the first redirect is seen.
QCoro::Task<RawReply> awaitReply(QNetworkReply* raw, Redirects rule) {
    const Running counted;
    ReplyPtr reply(raw);
    RawReply out;
    guardRedirects(raw, rule, &out.redirectRefused);
    co_await raw;
    readOutcome(raw, out);
    co_return out;
}

// Checked in order: a transport failure gives the network text with code -1, a refused redirect
// gives the server text with the last status, and anything else goes to decodeEnvelope.
Json finishJson(const RawReply& r) {
    if (r.transportError) throw ApiException(kTextNetworkError, -1);
    if (r.redirectRefused) throw ApiException(kTextServerError, r.status);
    return ApiClient::decodeEnvelope(r.status, r.body);
}

// Escapes the quote, CR and LF so that a field or file name cannot close its quoted parameter or
// start a new header line. For example a"b becomes a%22b.
QString quotedParam(const std::string& s) {
    std::string v = replaceAll(s, "\"", "%22");
    v = replaceAll(std::move(v), "\r", "%0D");
    v = replaceAll(std::move(v), "\n", "%0A");
    return QString::fromStdString(v);
}

}  // namespace

int runningApiRequests() { return running; }

// Empty, "." and ".." are refused because they would vanish from or climb out of the path.
// Anything else is fully encoded, so "/" becomes %2F and stays inside one segment.
std::string encodePathSegment(std::string_view id, const std::string& emptyMessage) {
    if (id.empty() || id == "." || id == "..") throw ApiException(emptyMessage);
    return percentEncode(id, false);
}

bool isAllowedServiceUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress addr(host);
    return !addr.isNull() && addr.isLoopback();
}

// nam_ carries every request except the multipart upload. When tokens is null, no request gets an
// Authorization header.
ApiClient::ApiClient(std::string baseUrl, TokenStore* tokens, std::chrono::milliseconds inactivityTimeout)
    : baseUrl_(std::move(baseUrl)), tokens_(tokens), timeout_(inactivityTimeout),
      nam_(std::make_unique<QNetworkAccessManager>()) {}

ApiClient::~ApiClient() = default;

QUrl ApiClient::uri(std::string_view path, const std::optional<TextPairs>& query) const {
    std::string full = baseUrl_;
    if (!startsWith(path, "/")) full += '/';
    full += path;
    if (query) {
        std::string q;
        for (const auto& [k, v] : *query) {
            if (!q.empty()) q += '&';
            q += percentEncode(k, true) + '=' + percentEncode(v, true);
        }
        full += '?' + q;
    }
    QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(full));
    if (!isAllowedServiceUrl(url)) throw ApiException(kBadServiceUrl);
    return url;
}

// The transfer timeout aborts a reply after timeout_ milliseconds without data, not after a total
// duration. The redirect policy routes every redirect through guardRedirects.
void ApiClient::prepare(QNetworkRequest& request) const {
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

// Accept is always set. Authorization is set only when auth is asked for, a store exists, and the
// token is present and non-empty.
void ApiClient::applyHeaders(QNetworkRequest& request, bool auth) const {
    request.setRawHeader("Accept", "application/json");
    if (!auth || !tokens_) return;
    // Read for this very request, so that a sign-in or sign-out takes effect at once. A token that
    // cannot be read just now stops the request: sent without it, the refusal would sign the
    // account out.
    std::optional<std::string> token;
    try {
        token = tokens_->readToken();
    } catch (const KeyUnavailableError& e) {
        throw ApiException(e.what(), -1);
    }
    if (!token || token->empty()) return;
    for (unsigned char c : *token)
        if (c < 0x20 || c == 0x7F) return;  // never let a damaged value split the header
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*token));
}

// 5xx and 401/403 are decided before the body is read. An unparsable body is a server error.
// Non-object JSON is wrapped as {"data": …}. "msg" is preferred over "message". An integer code
// other than 200 throws with that code even under HTTP 200, so {"code":1001,"msg":"x"} gives
// ApiException("x", 1001). Without such a code, a status below 400 returns the envelope.
Json ApiClient::decodeEnvelope(int status, const QByteArray& body) {
    if (status >= 500) throw ApiException(kTextServerError, status);
    if (status == 401 || status == 403) throw ApiException(kTextBadCredentials, status);
    auto parsed = parseJson(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    if (!parsed || parsed->is_discarded()) throw ApiException(kTextServerError, status);
    Json env;
    if (parsed->is_object()) {
        env = std::move(*parsed);
    } else {
        env = Json::object();
        env["data"] = std::move(*parsed);
    }
    std::string message;
    if (auto it = env.find("msg"); it != env.end() && !it->is_null()) message = jsonValueText(*it);
    else if (auto m = env.find("message"); m != env.end() && !m->is_null()) message = jsonValueText(*m);

    if (auto c = env.find("code"); c != env.end() && (c->is_number_integer() || c->is_number_unsigned())) {
        const int64_t code = c->is_number_unsigned()
                                 ? static_cast<int64_t>(std::min<uint64_t>(c->get<uint64_t>(), INT64_MAX))
                                 : c->get<int64_t>();
        if (code != 200) throw ApiException(message.empty() ? kTextOperationFailed : message, clampToInt(code));
    }
    if (status < 400) return env;
    throw ApiException(message.empty() ? kTextServerError : message, status);
}

// The JSON methods share one pattern: an ApiException passes through unchanged, and any other
// exception from building, sending or parsing becomes the network text with code -1.
QCoro::Task<Json> ApiClient::get(std::string path, bool auth, std::optional<TextPairs> query) {
    try {
        QNetworkRequest req(uri(path, query));
        prepare(req);
        applyHeaders(req, auth);
        const RawReply r = co_await awaitReply(nam_->get(req), Redirects::SameOrigin);
        co_return finishJson(r);
    } catch (const ApiException&) {
        throw;
    } catch (...) {
        throw ApiException(kTextNetworkError, -1);
    }
}

QCoro::Task<Json> ApiClient::postJson(std::string path, Json body, bool auth) {
    try {
        QNetworkRequest req(uri(path));
        prepare(req);
        applyHeaders(req, auth);
        req.setRawHeader("Content-Type", "application/json");
        const QByteArray payload = QByteArray::fromStdString(dumpCompact(body));
        const RawReply r = co_await awaitReply(nam_->post(req, payload), Redirects::SameOrigin);
        co_return finishJson(r);
    } catch (const ApiException&) {
        throw;
    } catch (...) {
        throw ApiException(kTextNetworkError, -1);
    }
}

// Each field becomes a form-data part with its quoted name. The file goes last, under the name
// "file". The upload is always authenticated and always goes to the posting path.
QCoro::Task<Json> ApiClient::postMultipart(QByteArray fileBytes, TextPairs fields, std::string fileName) {
    try {
        QNetworkRequest req(uri(kPostingGeneratePath));
        prepare(req);
        applyHeaders(req, true);

        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& [name, value] : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(quotedParam(name)));
            part.setBody(QByteArray::fromStdString(value));
            multi->append(part);
        }
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(quotedParam(fileName)));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        file.setBody(fileBytes);
        multi->append(file);

        // The upload runs on a connection of its own, apart from the shared client.
        QNetworkAccessManager uploadNam;
        QNetworkReply* reply = uploadNam.post(req, multi);
        // Parenting the multipart body to the reply keeps it alive for exactly as long as the
        // reply that streams it. uploadNam lives in the coroutine frame until the awaited reply
        // has finished.
        multi->setParent(reply);
        const RawReply r = co_await awaitReply(reply, Redirects::SameOrigin);
        co_return finishJson(r);
    } catch (const ApiException&) {
        throw;
    } catch (...) {
        throw ApiException(kTextNetworkError, -1);
    }
}

// The limit is checked against both the bytes received and the declared total: with a 1000-byte
// limit, a 5000-byte Content-Length aborts at the first progress report. The flag is shared
// because the connected lambda and the coroutine both read it.
QCoro::Task<QByteArray> ApiClient::getBytes(std::string path, std::optional<int64_t> maxBytes) {
    try {
        QNetworkRequest req(uri(path));
        prepare(req);
        applyHeaders(req, true);
        QNetworkReply* raw = nam_->get(req);
        auto tooLarge = std::make_shared<bool>(false);
        if (maxBytes) {
            QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                             [raw, limit = *maxBytes, tooLarge](qint64 received, qint64 total) {
                                 if (received > limit || total > limit) {
                                     *tooLarge = true;
                                     raw->abort();
                                 }
                             });
        }
        const RawReply r = co_await awaitReply(raw, Redirects::SameOrigin);
        // Checked first because the abort it caused would otherwise read as a transport error.
        if (*tooLarge) throw ApiException(kTextDownloadFailed, -1);
        if (r.transportError) throw ApiException(kTextNetworkError, -1);
        if (r.status >= 500) throw ApiException(kTextServerError, r.status);
        if (r.status == 401 || r.status == 403) throw ApiException(kTextBadCredentials, r.status);
        if (r.redirectRefused) throw ApiException(kTextDownloadFailed, r.status);
        // A JSON reply means the service sent an envelope instead of the file. decodeEnvelope
        // throws the service's own message if the envelope reports an error; otherwise the
        // download still fails.
        if (r.contentType.contains("application/json")) {
            decodeEnvelope(r.status, r.body);
            throw ApiException(kTextDownloadFailed, -1);
        }
        if (r.status >= 200 && r.status <= 299) co_return r.body;
        throw ApiException(kTextDownloadFailed, r.status);
    } catch (const ApiException&) {
        throw;
    } catch (...) {
        throw ApiException(kTextNetworkError, -1);
    }
}

// A full http(s) address is used as given once it is allowed, and anything else is a path under
// the base. No token is ever sent, and redirects may leave the origin under AnySafe. Returns the
// number of bytes handed to onChunk.
QCoro::Task<int64_t> ApiClient::downloadStreaming(std::string urlOrPath, std::function<void(const QByteArray&)> onChunk,
                                                  std::function<void(int64_t, int64_t)> onProgress) {
    QUrl url;
    if (startsWith(urlOrPath, "http://") || startsWith(urlOrPath, "https://")) {
        url = QUrl::fromEncoded(QByteArray::fromStdString(urlOrPath));
        if (!isAllowedServiceUrl(url)) throw ApiException(kTextDownloadFailed);
    } else {
        url = uri(urlOrPath);
    }

    QNetworkRequest req(url);
    prepare(req);
    applyHeaders(req, false);
    QNetworkReply* raw = nam_->get(req);
    ReplyPtr reply(raw);
    const Running counted;

    bool refused = false;
    guardRedirects(raw, Redirects::AnySafe, &refused);

    // Shared with pump. streaming is true only for a 2xx status, and total is the Content-Length
    // or -1 when none is given.
    bool statusSeen = false;
    bool streaming = false;
    int64_t received = 0;
    int64_t total = -1;
    std::exception_ptr callbackError;
    // Chunks are handed on as they arrive; the body is never held whole.
    auto pump = [&] {
        if (callbackError) return;
        if (!statusSeen) {
            const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) return;
            statusSeen = true;
            const int s = status.toInt();
            streaming = s >= 200 && s <= 299;
            const QVariant len = raw->header(QNetworkRequest::ContentLengthHeader);
            total = len.isValid() ? len.toLongLong() : -1;
        }
        const QByteArray chunk = raw->readAll();
        if (!streaming || chunk.isEmpty()) return;
        try {
            if (onChunk) onChunk(chunk);
            received += chunk.size();
            if (onProgress) onProgress(received, total);
        } catch (...) {
            callbackError = std::current_exception();
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    const auto conn = QObject::connect(raw, &QNetworkReply::readyRead, raw, pump);
    try {
        co_await raw;
    } catch (...) {
        QObject::disconnect(conn);
        throw ApiException(kTextNetworkError, -1);
    }
    // Hands on whatever is still buffered when the reply finishes. This is skipped after a
    // callback failure or a transport error.
    if (!callbackError && isHttpLevel(raw->error())) pump();
    QObject::disconnect(conn);

    // The receiver's own failure (a full disk) is told as itself, not as a lost connection.
    if (callbackError) std::rethrow_exception(callbackError);
    // The outcome is checked in order: refused redirect, transport failure, 5xx, success with the
    // byte count, 401/403 as forbidden, and any other status as a failed download.
    const QVariant statusVar = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusVar.isValid() ? statusVar.toInt() : 0;
    if (refused) throw ApiException(kTextDownloadFailed, status);
    if (!isHttpLevel(raw->error()) || !statusVar.isValid()) throw ApiException(kTextNetworkError, -1);
    if (status >= 500) throw ApiException(kTextServerError, status);
    if (status >= 200 && status <= 299) co_return received;
    if (status == 401 || status == 403) throw ApiException(kTextDownloadForbidden, status);
    throw ApiException(kTextDownloadFailed, status);
}

}  // namespace tavrino
