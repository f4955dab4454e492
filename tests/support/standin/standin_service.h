#pragma once
// Loopback stand-in of the vendor service: a cpp-httplib server on 127.0.0.1 that speaks the
// service's envelope and answers the endpoints the client uses, with in-memory state, a log of
// every request and per-route scripted answers. Plain C++ (no Qt), so that tools/local_service
// can run it as a program. Never linked into the application.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrino::standin {

using Json = nlohmann::ordered_json;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct LoggedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

struct LoggedRequest {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent, before decoding (path and query)
    TextPairs params;    // decoded query parameters
    TextPairs headers;
    std::string body;
    std::vector<LoggedPart> parts;  // multipart form fields and files, by name

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
    std::optional<std::string> param(std::string_view name) const;
    const LoggedPart* part(std::string_view name) const;
    Json json() const;  // the body parsed; null when it is no JSON
};

// A scripted answer. The default is status 200 with an empty JSON body type.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    TextPairs headers;
    bool drop = false;           // send the head, then close the connection without a body
    bool withoutLength = false;  // no Content-Length: the body is sent chunked
    size_t chunkSize = 0;        // > 0: the body is written in pieces of this size
    std::chrono::milliseconds delay{0};       // wait before answering
    std::chrono::milliseconds chunkDelay{0};  // wait between pieces

    static Answer envelope(const Json& data, int code = 200, const std::string& msg = "ok", int status = 200);
    static Answer json(const Json& value, int status = 200);
    static Answer text(std::string body, std::string contentType, int status = 200);
    static Answer html(int status = 200);
    static Answer empty(int status = 200);
    static Answer dropped();
    static Answer redirect(const std::string& location, int status = 302);
};

struct Account {
    int64_t uid = 0;
    std::string phone;
    std::string email;
    std::string password;
    std::string nickname;
};

// How a scripted agent job moves on.
struct AgentJobScript {
    // After an advance, getJob answers the server step "running" this many times before it
    // succeeds (0: the advance finishes it; < 0: it runs for ever).
    int serverRunningPolls = 0;
    // A posted step result leaves the step current and awaiting local work.
    bool stepStaysCurrent = false;
};

// The port asked for is taken: another stand-in or program listens there. The stand-in does not
// share a port (a second listener would get part of the window's requests), so it refuses to start.
class PortInUseError : public std::runtime_error {
public:
    PortInUseError(const std::string& host, int port);
    int port() const { return port_; }

private:
    int port_;
};

class StandinService {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0: any free port; a port something listens on: PortInUseError
        // Password of the seed accounts; a random one is made when empty.
        std::string password;
        // Tasks move on by one status per fetch (0 -> 1 -> 2), finishing with the entries of the
        // document's kind (standin_posting.h).
        bool autoAdvancePostingTasks = false;
        // ... or with no entries at all ("本地服务未识别单据内容").
        bool postingWithoutEntries = false;
        // The payroll preview answers two demo people for a company and period without rows set.
        bool demoPayrollPreview = false;
        // Once the desktop's bridge is up (its first heartbeat) and the account has a company,
        // the demo agent jobs (demoAgentJobs) are queued one at a time: each `demoJobGap` after
        // the previous one ended.
        bool demoJobs = false;
        std::chrono::milliseconds demoJobGap{8000};
    };

    // Fixed verification codes of the stand-in.
    static constexpr const char* kSmsCode = "246810";
    static constexpr const char* kEmailCode = "135790";
    // Seed accounts: one with both contacts bound, one without e-mail.
    static constexpr int64_t kFullUid = 10001;
    static constexpr const char* kFullPhone = "13800000001";
    static constexpr const char* kFullEmail = "demo@tavrino.test";
    static constexpr int64_t kPhoneOnlyUid = 10002;
    static constexpr const char* kPhoneOnlyPhone = "13800000002";

    StandinService();
    explicit StandinService(Options options);
    ~StandinService();
    StandinService(const StandinService&) = delete;
    StandinService& operator=(const StandinService&) = delete;

    int port() const;
    std::string baseUrl() const;  // http://127.0.0.1:<port>
    const std::string& password() const;
    // Blocks until stop() (for the program); tests never call it.
    void wait();
    void stop();

    // The next `times` requests to method + path get this answer (times < 0: every one).
    // Answers for one route are used in the order they were scripted.
    void script(const std::string& method, const std::string& path, Answer answer, int times = -1);
    void clearScripts();

    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requestsTo(std::string_view path) const;
    void clearLog();

    // A valid sign-in token of the user.
    std::string issueToken(int64_t uid);
    std::optional<Account> account(int64_t uid) const;
    int64_t addAccount(Account account);  // uid 0: the next free id

    void setPostingTask(const std::string& postingId, const Json& task);
    // From now on tasks move on by themselves, as Options::autoAdvancePostingTasks (and
    // postingWithoutEntries) say.
    void autoAdvancePostingTasks(bool withoutEntries = false);
    std::optional<Json> postingTask(const std::string& postingId) const;
    void setCompanySubjects(const std::string& taxId, const Json& list);
    Json companies(int64_t uid) const;
    // A company of the user's cloud list with dummy tax-portal passwords (kDummyPortalPassword),
    // so that tests can show that no request ever carries them.
    Json addCompany(int64_t uid, const std::string& taxId, const std::string& name);
    static constexpr const char* kDummyPortalPassword = "dummy-portal-secret";

    // ---- agent side ----
    // Jobs are listed in the order they were set, filtered by "status", cut to "limit". A posted
    // ok result finishes the step and makes the next one current (a local one "awaiting_local",
    // a server one "pending"), or the job "succeeded" after the last; a failed result fails the
    // job. cancel cancels it.
    // A job without "job_id" gets "standin-<n>", one without "current_step" starts at its first
    // step, steps without a status are "pending" (the first "awaiting_local" when it is local).
    // `POST /standin/jobs` with a job object queues it the same way, its "created_at" now when it
    // has none, and answers the stored job. A posted result's "message" becomes the step's; a
    // server step ends with "<title>：已完成".
    void setAgentJob(const Json& job, AgentJobScript script = {});
    // The jobs --demo-jobs queues: a ledger question, an inspection with the risk overview, an
    // invoice with its form and confirmation, a month close with its confirmation. Blank company
    // and period: each runs for the company and period selected in the window.
    static std::vector<Json> demoAgentJobs();
    std::optional<Json> agentJob(const std::string& jobId) const;
    // From now on `log` is given one line at a time as an agent job moves on (from a server
    // thread, never two at once): queued, each step's new status with its message and what the
    // desktop answered, the job's end.
    void setJobLog(std::function<void(const std::string&)> log);
    // Relay requests stay pending until their result is posted.
    void addRelayRequest(const Json& request);
    std::optional<Json> relayCompletion(const std::string& requestId) const;  // the posted body
    // Sync items stay pending until acknowledged; uploads are served as bytes by id.
    void addSyncItem(const Json& item);
    bool syncAcked(const std::string& syncId) const;
    void setUpload(const std::string& uploadId, std::string bytes);

    // Declaration tasks. A run, and a blue-invoice issue, make the task "D<n>" (nextDeclareTaskId)
    // in status "pending".
    // Each read of a task takes the next entry of its script (a status text, or an object whose
    // keys replace the task's), the last entry staying; a task without a script reads "success".
    // A script may name an id no run made. Tasks that read "success" are what the period, batch
    // and IIT status routes answer as declared, by tax id and service period; an unscripted success
    // says "申报成功" ("开票成功" for an invoice).
    void setDeclareTaskScript(const std::string& taskId, std::vector<Json> reads);
    std::string nextDeclareTaskId() const;
    // Rows the payroll preview answers for the tax id and service period ("YYYYMM").
    void setPayrollPreview(const std::string& taxId, const std::string& period, const Json& rows);
    // The SMS number state of a company as "/api/v1/declare/xphone" answers it (the "data" object).
    // Allocating gives a company without a number "17000001" + a running number; a send (refused
    // without a number) sets "send_cooldown_sec" to the state's "cooldown_on_send" when it has
    // one (null included), else 120.
    void setXphone(const std::string& taxId, const Json& state);
    Json xphone(const std::string& taxId) const;

    // ---- desktop update ----
    // The record "/api/v1/client/desktop_release" answers with (an empty object at first).
    void setDesktopRelease(const Json& release);
    // Bytes served at GET path without sign-in (an installer); status and length as scripted.
    void setDownload(const std::string& path, std::string bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrino::standin
