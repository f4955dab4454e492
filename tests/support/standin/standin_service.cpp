/*
 * Runs a local HTTP server on cpp-httplib that answers the client's API paths from in-memory
 * state. Every request enters Impl::handle, which logs it, then serves a queued scripted Answer
 * for its method and path if one exists. Otherwise route runs under the mutex against state held
 * in Impl: accounts and tokens, posting tasks, companies, declaration tasks, agent jobs, relay
 * requests and sync items. The public StandinService methods seed and read that same state under
 * the same mutex. Construction binds the port and starts the listening thread, and stop wakes
 * pending delays before joining it.
 */
#include "standin/standin_service.h"

#include <httplib.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "standin/standin_balance_sheet.h"
#include "standin/standin_posting.h"

namespace tavrino::standin {
namespace {

// Only SO_REUSEADDR, so that a port a stopped stand-in left in TIME_WAIT is taken again at once;
// cpp-httplib's default adds SO_REUSEPORT, with which a second stand-in binds a busy port as well.
void standinSocketOptions(socket_t sock) {
    int yes = 1;
    // The return value is not checked; a failed option leaves the socket as created.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Whether host:port is refused because something listens there (cpp-httplib's failed bind does
// not say why): a socket set up as the server's is bound there once more and let go.
bool standinPortTaken(const std::string& host, int port) {
    // A passive lookup with a numeric service, so the port is never looked up as a service name.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // A host that does not resolve counts as not taken, and the constructor then throws its
    // generic listen error instead.
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool taken = false;
    // Stops at the first address that reports EADDRINUSE; a successful bind or any other error
    // leaves taken false for that address.
    for (addrinfo* a = found; a && !taken; a = a->ai_next) {
        const int sock = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (sock < 0) continue;
        standinSocketOptions(sock);
        // errno is read only after a failed bind, and the socket is closed either way, so the
        // probe holds no port afterwards.
        taken = bind(sock, a->ai_addr, a->ai_addrlen) != 0 && errno == EADDRINUSE;
        close(sock);
    }
    freeaddrinfo(found);
    return taken;
}

// ASCII lowering byte by byte, used for header names and e-mail comparison; multibyte characters
// pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One generator per thread, seeded once from random_device; alphabet must not be empty, since the
// distribution's upper bound is size() - 1.
std::string randomText(size_t n, std::string_view alphabet) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(alphabet[pick(rng)]);
    return s;
}

// Missing keys, null values and non-object inputs all give "", so callers cannot tell absent from
// empty; strings come back unquoted and other values dumped, e.g. 5 becomes "5".
std::string textOf(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// Local wall-clock time as strftime writes it ("%Y-%m" is this month).
std::string localNow(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Exactly 11 ASCII digits, so a prefix, a space or a dash fails.
bool isPhone(const std::string& s) {
    return s.size() == 11 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// standard is only copied into each row; standards 1 and 2 list the same subjects.
Json baseSubjects(int standard) {
    // Detail subjects (a second name) are those the posting answers use (standin_posting.cpp).
    struct S { const char* id; const char* name; const char* detail; int side; int type; };
    static const S kRows[] = {
        {"1001", "库存现金", "", 0, 1},         {"1002", "银行存款", "", 0, 1},
        {"1002001", "银行存款", "工商银行基本户", 0, 1},
        {"1122", "应收账款", "", 0, 1},         {"1221", "其他应收款", "", 0, 1},
        {"1221002", "其他应收款", "社保", 0, 1}, {"1405", "库存商品", "", 0, 1},
        {"1601", "固定资产", "", 0, 1},         {"1602", "累计折旧", "", 1, 1},
        {"2202", "应付账款", "", 1, 2},         {"2211", "应付职工薪酬", "", 1, 2},
        {"2211001", "应付职工薪酬", "工资", 1, 2}, {"2221", "应交税费", "", 1, 2},
        {"2221001", "应交税费", "应交增值税", 1, 2}, {"2221011", "应交税费", "应交个人所得税", 1, 2},
        {"3001", "实收资本", "", 1, 4},         {"3103", "本年利润", "", 1, 4},
        {"3104", "利润分配", "", 1, 4},         {"5001", "主营业务收入", "", 1, 5},
        {"5401", "主营业务成本", "", 0, 5},     {"5602", "管理费用", "", 0, 5},
        {"5602001", "管理费用", "工资", 0, 5},  {"5602002", "管理费用", "办公费", 0, 5},
        {"5602003", "管理费用", "水电费", 0, 5}, {"5603", "财务费用", "", 0, 5},
        {"5603001", "财务费用", "手续费", 0, 5},
    };
    Json list = Json::array();
    for (const auto& r : kRows) {
        Json s = Json::object();
        s["class_id"] = r.id;
        s["class_name_one"] = r.name;
        s["class_name_two"] = r.detail;
        s["class_name_three"] = "";
        s["class_name_four"] = "";
        s["class_name_five"] = "";
        // A row with a detail name is level 2 (e.g. 1002001), one without is level 1 (e.g. 1002).
        s["class_level"] = *r.detail ? 2 : 1;
        // Same 0 debit, 1 credit convention as the posting lines.
        s["class_side"] = r.side;
        s["class_type"] = r.type;
        s["standard_type"] = standard;
        s["status"] = 0;
        list.push_back(std::move(s));
    }
    return list;
}

}  // namespace

// ---- records ----

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    // Case-insensitive: both sides are lowered, and the first matching header wins.
    const std::string want = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == want) return v;
    return std::nullopt;
}

// Exact, case-sensitive name; a repeated parameter answers with its first value.
std::optional<std::string> LoggedRequest::param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return std::nullopt;
}

// The pointer points into this request's parts and lives only as long as the LoggedRequest does.
const LoggedPart* LoggedRequest::part(std::string_view name) const {
    for (const auto& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

// Parses without throwing; an empty or invalid body gives a null Json rather than the discarded
// value.
Json LoggedRequest::json() const {
    Json j = Json::parse(body, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

// The same code/msg/data envelope the built-in endpoints write; code and the HTTP status are set
// independently.
Answer Answer::envelope(const Json& data, int code, const std::string& msg, int status) {
    Json env = Json::object();
    env["code"] = code;
    env["msg"] = msg;
    env["data"] = data;
    return json(env, status);
}

// Compact dump; the content type is whatever the Answer defaults to.
Answer Answer::json(const Json& value, int status) {
    Answer a;
    a.status = status;
    a.body = value.dump();
    return a;
}

Answer Answer::text(std::string body, std::string contentType, int status) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = std::move(contentType);
    return a;
}

// The same fixed HTML page whatever status is given.
Answer Answer::html(int status) {
    return text("<!DOCTYPE html><html><body><h1>Bad Gateway</h1></body></html>", "text/html", status);
}

// An empty body labelled as JSON, for clients that must cope with no content.
Answer Answer::empty(int status) { return text("", "application/json", status); }

// apply answers a dropped Answer with a provider that promises one byte and writes none, so the
// response breaks off after its headers.
Answer Answer::dropped() {
    Answer a;
    a.drop = true;
    return a;
}

// An empty text body plus a Location header; status decides which redirect it is.
Answer Answer::redirect(const std::string& location, int status) {
    Answer a = text("", "text/plain", status);
    a.headers.emplace_back("Location", location);
    return a;
}

// ---- service ----

struct StandinService::Impl {
    Options options;
    // Its handlers all lead to handle; listen runs on thread.
    httplib::Server server;
    std::thread thread;
    // Set once by the constructor from the bind; port() and baseUrl() read it.
    int port = 0;

    // Guards every field below, including stopping; mutable so the const accessors can lock it.
    mutable std::mutex mutex;
    std::condition_variable stopCv;
    // Read by pause's wait predicate; once set it stays set, so every later delay returns at once.
    bool stopping = false;

    // times counts the answers left: script() turns 0 into 1, and a negative count never reaches
    // zero, so it answers forever.
    struct Scripted {
        Answer answer;
        int times;
    };
    // Keyed by "METHOD path", e.g. "GET /api/v1/user/info"; the path carries no query string, so
    // all queries share one queue.
    std::map<std::string, std::deque<Scripted>> scripts;
    std::vector<LoggedRequest> log;

    // Keyed by uid; seeded with two accounts in the constructor and grown by signup, SMS sign-in
    // and addAccount.
    std::map<int64_t, Account> accounts;
    // Token to uid; tokens are never removed, so each one issued stays valid while its account
    // exists.
    std::map<std::string, int64_t> tokens;
    // Next uid for accounts opened without one.
    int64_t nextUid = 10003;
    std::map<std::string, Json> tasks;  // by posting id
    // Filled when generate runs and merged into the task only when it reaches status 2.
    std::map<std::string, Json> postingResults;  // by posting id: what the task carries once finished
    int64_t nextTaskId = 1;
    std::map<int64_t, std::vector<Json>> companies;  // by uid, in upsert order
    // Keyed by tax id; the company-subjects route answers an empty list for unknown ids.
    std::map<std::string, Json> companySubjects;
    std::map<std::string, Json> declareTasks;                     // by task id
    std::map<std::string, std::deque<Json>> declareScripts;       // by task id
    // Each value holds up to two keys, "tax" and "iit", naming the last successful goal of that
    // kind.
    std::map<std::string, Json> declared;                         // "tax|period" -> goals that succeeded
    // Seeded by setPayrollPreview; the from_payroll route checks it before the demo rows.
    std::map<std::string, Json> payrollPreviews;                  // "tax|period" -> rows
    int64_t nextDeclareTask = 1;
    // Created on first use by xphoneOf with a default unbound state.
    std::map<std::string, Json> xphones;  // by tax id
    int64_t nextXphone = 1;

    // A job with its script and a countdown for a server step set running by advance.
    struct ScriptedJob {
        Json job;
        AgentJobScript script;
        int pollsLeft = 0;  // of a running server step
    };
    // Kept in queue order; job ids stay unique because queueJob replaces a job of the same id in
    // place.
    std::vector<ScriptedJob> jobs;
    int64_t nextJobNo = 1;
    // Demo jobs not yet queued, the one running, and when the next may come.
    std::deque<Json> demoQueue;
    std::string demoJob;
    // Unset until the first heartbeat, so no demo job is released before the desktop reports in.
    std::optional<std::chrono::steady_clock::time_point> demoNextAt;
    // Called with the mutex held, from queueJob and agentJobs.
    std::function<void(const std::string&)> jobLog;
    std::vector<Json> relays;
    // Keyed by request_id; a relay with an entry here no longer counts as pending.
    std::map<std::string, Json> relayResults;
    std::vector<Json> syncItems;
    // Keyed by sync_id; an acked item leaves the pending list.
    std::map<std::string, bool> syncAckedIds;
    std::map<std::string, std::string> uploads;
    Json desktopRelease = Json::object();
    // Served to any GET on the exact path, before sign-in is checked.
    std::map<std::string, std::string> downloads;  // by path

    // Waits, but wakes at once when the service stops.
    void pause(std::chrono::milliseconds d) {
        if (d.count() <= 0) return;
        // wait_for releases the mutex while waiting, so other requests are served during a delay.
        std::unique_lock lock(mutex);
        stopCv.wait_for(lock, d, [this] { return stopping; });
    }

    // handle calls this without the mutex held, so a delayed or slowly streamed answer holds up no
    // other request.
    void apply(const Answer& a, httplib::Response& res) {
        pause(a.delay);
        res.status = a.status;
        for (const auto& [k, v] : a.headers) res.set_header(k, v);
        // Status and headers are still set above; the body alone fails.
        if (a.drop) {
            res.set_content_provider(
                1, a.contentType, [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        // With neither chunking nor a missing length asked for, the body goes out whole with its
        // Content-Length.
        if (!a.withoutLength && a.chunkSize == 0) {
            res.set_content(a.body, a.contentType.c_str());
            return;
        }
        // The lambdas below run after apply returns, while the response is written, so they share
        // their own copy of the body.
        auto body = std::make_shared<std::string>(a.body);
        // Never 0, so each call makes progress: with only withoutLength set, the whole body is one
        // piece, and an empty body still gets piece 1.
        const size_t piece = a.chunkSize > 0 ? a.chunkSize : std::max<size_t>(body->size(), 1);
        const auto gap = a.chunkDelay;
        if (a.withoutLength) {
            // No Content-Length; offsets grow by what each write sent until the end calls done().
            res.set_chunked_content_provider(a.contentType, [this, body, piece, gap](size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                // Gaps fall between pieces only: a 10-byte body with chunkSize 4 goes out as 4, 4
                // and 2 bytes with two gaps.
                if (offset > 0) pause(gap);
                const size_t n = std::min(piece, body->size() - offset);
                return sink.write(body->data() + offset, n);
            });
        } else {
            // Content-Length is the full size; httplib calls again with the next offset until that
            // many bytes are written.
            res.set_content_provider(body->size(), a.contentType,
                                     [this, body, piece, gap](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) pause(gap);
                                         const size_t n = std::min(piece, body->size() - offset);
                                         return sink.write(body->data() + offset, n);
                                     });
        }
    }

    // Answers with the front entry of its queue; an entry with times 3 answers three requests and
    // is then popped, letting the next entry answer.
    std::optional<Answer> takeScript(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        auto it = scripts.find(method + " " + path);
        if (it == scripts.end() || it->second.empty()) return std::nullopt;
        Scripted& s = it->second.front();
        Answer a = s.answer;
        // The answer is copied before the pop, which destroys the entry.
        if (s.times > 0 && --s.times == 0) it->second.pop_front();
        return a;
    }

    // Copies the request outside the lock and takes it only to append, so every request is logged,
    // scripted ones included.
    void record(const httplib::Request& req) {
        LoggedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& [k, v] : req.params) r.params.emplace_back(k, v);
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        // Multipart parts as httplib parsed them; the parts' name is used, not the map key.
        for (const auto& [name, f] : req.files) r.parts.push_back({f.name, f.filename, f.content_type, f.content});
        std::lock_guard lock(mutex);
        log.push_back(std::move(r));
    }

    // Order matters: log first, then scripts, then routes, so a scripted answer overrides even a
    // path route already knows.
    void handle(const httplib::Request& req, httplib::Response& res) {
        record(req);
        if (auto scripted = takeScript(req.method, req.path)) {
            apply(*scripted, res);
            return;
        }
        // route and everything it calls run with the mutex held for the whole request.
        std::lock_guard lock(mutex);
        route(req, res);
    }

    // ---- built-in endpoints (called with the mutex held) ----

    static void ok(httplib::Response& res, const Json& data = nullptr) {
        Json env = Json::object();
        env["code"] = 200;
        env["msg"] = "ok";
        env["data"] = data;
        res.status = 200;
        res.set_content(env.dump(), "application/json");
    }

    // Errors go in the envelope code with HTTP 200 unless status says otherwise; the sign-in
    // failure passes 401 for both.
    static void fail(httplib::Response& res, int code, const std::string& msg, int status = 200) {
        Json env = Json::object();
        env["code"] = code;
        env["msg"] = msg;
        env["data"] = nullptr;
        res.status = status;
        res.set_content(env.dump(), "application/json");
    }

    // The "Bearer " prefix is case-sensitive, and the token must map to an account that still
    // exists, so a token issued for an unknown uid fails here.
    std::optional<int64_t> signedIn(const httplib::Request& req) {
        const std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) != 0) return std::nullopt;
        auto it = tokens.find(auth.substr(7));
        if (it == tokens.end() || !accounts.count(it->second)) return std::nullopt;
        return it->second;
    }

    std::string newToken(int64_t uid) {
        // 40 characters from 36 symbols; the map entry is overwritten without checking for a
        // clash.
        std::string t = randomText(40, "abcdefghijklmnopqrstuvwxyz0123456789");
        tokens[t] = uid;
        return t;
    }

    // companies[a.uid] creates an empty list for a uid without one, giving company_count 0.
    Json userJson(const Account& a) {
        Json u = Json::object();
        u["uid"] = a.uid;
        u["phone"] = a.phone;
        u["email"] = a.email;
        u["nickname"] = a.nickname;
        u["avatar"] = "";
        u["company_count"] = static_cast<int64_t>(companies[a.uid].size());
        u["phone_bind"] = !a.phone.empty();
        u["email_bind"] = !a.email.empty();
        u["wechat_bind"] = false;
        return u;
    }

    // Phone matches exactly, e-mail case-insensitively; the first account in uid order matching
    // either wins, and an empty argument skips its field.
    Account* findBy(const std::string& phone, const std::string& email) {
        for (auto& [uid, a] : accounts) {
            if (!phone.empty() && a.phone == phone) return &a;
            if (!email.empty() && lower(a.email) == lower(email)) return &a;
        }
        return nullptr;
    }

    static Json brief(const Json& task) {
        Json b = Json::object();
        b["id"] = task["id"];
        b["posting_id"] = task["posting_id"];
        b["status"] = task["status"];
        b["tax_id"] = task["tax_id"];
        return b;
    }

    // total is the size of the list given, so after limitOf has cut a list it counts only what was
    // kept.
    static Json listPage(const Json& list) {
        Json page = Json::object();
        page["list"] = list;
        page["total"] = list.size();
        return page;
    }

    // Open endpoints come first; every route after signedIn needs a valid token, and a path
    // matched by none answers 404 in both code and status.
    void route(const httplib::Request& req, httplib::Response& res) {
        const std::string& m = req.method;
        const std::string& p = req.path;
        // Non-throwing parse: an invalid body becomes a discarded value that is not an object, so
        // every textOf on it yields "".
        const Json body = Json::parse(req.body, nullptr, false);

        // Open endpoints.
        if (m == "POST" && p == "/api/v1/login") return login(body, res);
        // Only the format is checked and nothing is sent; sign-in compares against the fixed
        // kSmsCode.
        if (m == "POST" && p == "/api/v1/send_sms") {
            if (!isPhone(textOf(body, "mobile"))) return fail(res, 400, "手机号格式不正确");
            return ok(res);
        }
        if (m == "POST" && p == "/api/v1/send_email") {
            if (textOf(body, "email").find('@') == std::string::npos) return fail(res, 400, "邮箱格式不正确");
            return ok(res);
        }
        if (m == "POST" && p == "/api/v1/signup") return signup(body, res);
        if (m == "POST" && p == "/api/v1/find_password") return findPassword(body, res);
        // The release object is served as seeded, an empty object by default, without sign-in.
        if (m == "GET" && p == "/api/v1/client/desktop_release") return ok(res, desktopRelease);
        // The stand-in's own control: queue an agent job (loopback only, like the whole server).
        if (m == "POST" && p == "/standin/jobs") {
            if (!body.is_object()) return fail(res, 400, "任务须为 JSON 对象");
            // stamped adds created_at when missing; the job gets an empty AgentJobScript.
            return ok(res, queueJob(stamped(body), {}));
        }
        // Checked before sign-in, so a download registered on an API path answers any GET there.
        if (m == "GET" && downloads.count(p)) {
            res.status = 200;
            res.set_content(downloads[p], "application/octet-stream");
            return;
        }

        const auto uid = signedIn(req);
        if (!uid) return fail(res, 401, "未登录或登录已过期", 401);
        // Safe to index: signedIn only returns uids present in accounts.
        Account& me = accounts[*uid];

        if (m == "GET" && p == "/api/v1/user/info") return ok(res, userJson(me));
        if (m == "POST" && p == "/api/v1/user/update_password") {
            // Checks run in order: old password, match of the two new ones, then length, e.g. a
            // new password "abc" given twice fails on length.
            if (textOf(body, "old_password") != me.password) return fail(res, 400, "原密码错误");
            const std::string pw = textOf(body, "new_password");
            if (pw != textOf(body, "re_password")) return fail(res, 400, "两次输入的密码不一致");
            if (pw.size() < 6) return fail(res, 400, "密码长度至少 6 位");
            me.password = pw;
            return ok(res);
        }
        if (m == "POST" && p == "/api/v1/user/bind_phone") {
            const std::string phone = textOf(body, "phone");
            if (!isPhone(phone)) return fail(res, 400, "手机号格式不正确");
            if (textOf(body, "sms_code") != kSmsCode) return fail(res, 400, "验证码错误");
            // Replacing a bound phone also needs old_sms_code; binding a first phone does not.
            if (!me.phone.empty() && textOf(body, "old_sms_code") != kSmsCode)
                return fail(res, 400, "请填写原手机号验证码");
            // Re-binding the account's own number is allowed; only another account's number is
            // refused.
            if (Account* other = findBy(phone, ""); other && other->uid != me.uid)
                return fail(res, 400, "该手机号已被其他账号绑定");
            me.phone = phone;
            return ok(res);
        }
        if (m == "POST" && p == "/api/v1/user/bind_email") {
            const std::string email = textOf(body, "email");
            if (email.find('@') == std::string::npos) return fail(res, 400, "邮箱格式不正确");
            if (textOf(body, "email_code") != kEmailCode) return fail(res, 400, "验证码错误");
            // The clash check is case-insensitive, but the e-mail is stored as typed.
            if (Account* other = findBy("", email); other && other->uid != me.uid)
                return fail(res, 400, "该邮箱已被其他账号绑定");
            me.email = email;
            Json data = Json::object();
            data["email"] = email;
            return ok(res, data);
        }

        if (m == "GET" && p == "/api/v1/subjects/base") {
            // "2" selects standard 2; anything else, including a missing parameter, selects 1.
            const int standard = req.get_param_value("standard") == "2" ? 2 : 1;
            Json page = listPage(baseSubjects(standard));
            page["standard"] = standard;
            return ok(res, page);
        }
        if (m == "GET" && p == "/api/v1/subjects/company") {
            const std::string taxId = req.get_param_value("tax_id");
            if (taxId.empty()) return fail(res, 400, "请填写税号");
            auto it = companySubjects.find(taxId);
            // An unknown tax id answers an empty list, not 404.
            Json page = listPage(it == companySubjects.end() ? Json::array() : it->second);
            page["tax_id"] = taxId;
            return ok(res, page);
        }

        if (m == "POST" && p == "/api/v1/posting/generate") return generate(req, res);
        static const std::string kPostingPrefix = "/api/v1/posting/";
        // Only POST .../retry and GET on the bare id are served here; other methods under this
        // prefix fall through to the 404 at the end.
        if (p.rfind(kPostingPrefix, 0) == 0) {
            std::string rest = p.substr(kPostingPrefix.size());
            // "P100001/retry" gives rest "P100001" with retry true; the size check keeps a bare
            // "/retry" from counting.
            const bool retry = rest.size() > 6 && rest.compare(rest.size() - 6, 6, "/retry") == 0;
            if (retry) rest.resize(rest.size() - 6);
            auto it = tasks.find(rest);
            if (it == tasks.end()) return fail(res, 404, "分录任务不存在");
            Json& task = it->second;
            if (retry && m == "POST") {
                // Only status and error are reset; entries and other fields already merged stay.
                task["status"] = 0;
                task["error_msg"] = "";
                return ok(res, brief(task));
            }
            if (!retry && m == "GET") {
                // The answer is the state before this read advances it: three reads show status 0,
                // 1 and 2, and only the third carries the merged result.
                Json answer = task;
                if (options.autoAdvancePostingTasks && task["status"].get<int64_t>() < 2) {
                    task["status"] = task["status"].get<int64_t>() + 1;
                    // The result is merged once, on the step to 2; later reads leave status at 2.
                    if (task["status"] == 2) finishPostingTask(task);
                }
                return ok(res, answer);
            }
        }

        if (m == "POST" && p == "/api/v1/company/upsert") {
            const std::string taxId = textOf(body, "tax_id");
            if (taxId.empty()) return fail(res, 400, "请填写税号");
            auto& list = companies[me.uid];
            // Companies are matched by tax_id inside the signed-in user's list only, and a match
            // is replaced by the whole new body.
            auto it = std::find_if(list.begin(), list.end(), [&](const Json& c) { return textOf(c, "tax_id") == taxId; });
            if (it == list.end()) list.push_back(body);
            else *it = body;
            return ok(res);
        }
        if (m == "POST" && p == "/api/v1/company/delete") {
            auto& list = companies[me.uid];
            const std::string taxId = textOf(body, "tax_id");
            // An unknown or missing tax id removes nothing and still answers ok.
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const Json& c) { return textOf(c, "tax_id") == taxId; }),
                       list.end());
            return ok(res);
        }
        if (m == "GET" && p == "/api/v1/company_list") {
            Json list = Json::array();
            // Iterates by copy, so stored bodies keep a boolean is_zero while answers carry 1 or
            // 0.
            for (Json c : companies[me.uid]) {
                // The registry answers with its own columns: the flag as a number.
                if (c.contains("is_zero") && c["is_zero"].is_boolean()) c["is_zero"] = c["is_zero"].get<bool>() ? 1 : 0;
                list.push_back(std::move(c));
            }
            Json page = listPage(list);
            // Fixed paging values, whatever the list's length.
            page["page"] = 1;
            page["limit"] = 100;
            return ok(res, page);
        }

        if (m == "GET" && p == "/api/v1/declare/period_status")
            return ok(res, periodStatus(req.get_param_value("tax_id"), req.get_param_value("period")));
        if (m == "GET" && p == "/api/v1/declare/iit_status") {
            // Read only from what successful declaration tasks recorded for this tax id and
            // period.
            const bool declaredIit = !textOf(declaredGoals(req.get_param_value("tax_id"), req.get_param_value("period")), "iit").empty();
            Json s = Json::object();
            s["declared"] = declaredIit;
            s["label"] = declaredIit ? "已申报" : "未申报";
            s["source"] = declaredIit ? "local" : "none";
            return ok(res, s);
        }
        if (m == "POST" && p == "/api/v1/declare/run") return declareRun(body, res);
        if (m == "POST" && p == "/api/v1/declare/invoice/blue") return issueBlueInvoice(body, res);
        static const std::string kTaskPrefix = "/api/v1/declare/tasks/";
        if (m == "GET" && p.rfind(kTaskPrefix, 0) == 0) return declareTask(p.substr(kTaskPrefix.size()), res);
        // These three routes only require a tax_id and store nothing.
        if (m == "POST" && (p == "/api/v1/declare/legal_person" || p == "/api/v1/declare/partners" ||
                            p == "/api/v1/declare/reports")) {
            if (textOf(body, "tax_id").empty()) return fail(res, 400, "请填写税号");
            return ok(res);
        }
        // Even a read creates the default entry for the tax id.
        if (m == "GET" && p == "/api/v1/declare/xphone") return ok(res, xphoneOf(req.get_param_value("tax_id")));
        if (m == "POST" && p == "/api/v1/declare/xphone/allocate") {
            Json& x = xphoneOf(textOf(body, "tax_id"));
            // A number is made only once per tax id: the first allocation with nextXphone 1 gives
            // "1700000" + "1001", i.e. "17000001001".
            if (textOf(x, "xphone").empty()) x["xphone"] = "1700000" + std::to_string(1000 + nextXphone++);
            x["bound"] = true;
            return ok(res, x);
        }
        if (m == "POST" && p == "/api/v1/declare/xphone/send") {
            Json& x = xphoneOf(textOf(body, "tax_id"));
            if (textOf(x, "xphone").empty()) return fail(res, 400, "请先绑定办税小号");
            // A cooldown_on_send seeded through setXphone sets the cooldown; otherwise 120. The
            // key stays in the stored state but is removed from the answer.
            x["send_cooldown_sec"] = x.contains("cooldown_on_send") ? x["cooldown_on_send"] : Json(120);
            Json answer = x;
            answer.erase("cooldown_on_send");
            return ok(res, answer);
        }
        if (m == "POST" && p == "/api/v1/declare/iit_employees/from_payroll") {
            auto it = payrollPreviews.find(textOf(body, "tax_id") + "|" + textOf(body, "period"));
            Json data = Json::object();
            data["source"] = "payroll";
            // Rows seeded for this tax id and period win, then the demo rows when enabled, then an
            // empty list.
            data["list"] = it != payrollPreviews.end() ? it->second
                           : options.demoPayrollPreview ? demoPayrollRows()
                                                        : Json::array();
            int64_t missing = 0;
            // Counts rows with an empty zzhm; the demo rows give 1.
            for (const Json& row : data["list"])
                if (textOf(row, "zzhm").empty()) ++missing;
            data["missing_id_count"] = missing;
            return ok(res, data);
        }
        if (m == "POST" && p == "/api/v1/declare/period_status/batch") {
            Json list = Json::array();
            const std::string period = textOf(body, "period");
            // Answers in the order given; entries that are not strings are skipped, and a body
            // without a tax_ids array answers an empty list.
            if (body.is_object() && body.contains("tax_ids") && body["tax_ids"].is_array())
                for (const Json& id : body["tax_ids"])
                    if (id.is_string()) list.push_back(periodStatus(id.get<std::string>(), period));
            return ok(res, list);
        }

        if (m == "POST" && p == "/api/v1/desktop/heartbeat") {
            // The desktop's bridge is up: the demo jobs may start coming.
            if (options.demoJobs && !demoNextAt) demoNextAt = std::chrono::steady_clock::now() + options.demoJobGap;
            return ok(res);
        }
        if (p.rfind("/api/v1/agent/jobs", 0) == 0) {
            // Any agent-jobs request by a signed-in user may first release the next demo job for
            // that user.
            releaseDemoJob(me.uid);
            return agentJobs(req, body, res);
        }
        if (p.rfind("/api/v1/desktop/relay/", 0) == 0) return relay(req, body, res);
        if (p.rfind("/api/v1/desktop/sync/", 0) == 0) return sync(req, res);

        fail(res, 404, "接口不存在", 404);
    }

    static Json demoPayrollRows() {
        return Json::parse(R"([
            {"xm":"演示员工甲","zzlx":"居民身份证","zzhm":"110101199001010015","lxdh":"13800000011","rzsgrq":"2022-03-01",
             "sre":8000,"jbylaobxf":640,"jbylbxf":160,"sybxf":40,"zfgjj":400,"source":"payroll","role":"employee"},
            {"xm":"演示员工乙","zzlx":"居民身份证","zzhm":"","lxdh":"","rzsgrq":"2023-07-15",
             "sre":6000,"jbylaobxf":0,"jbylbxf":0,"sybxf":0,"zfgjj":0,"source":"payroll","role":"employee"}])");
    }

    // Returns a reference into xphones; a missing or non-object entry is replaced by the unbound
    // default first.
    Json& xphoneOf(const std::string& taxId) {
        Json& x = xphones[taxId];
        if (!x.is_object()) {
            x = Json::object();
            x["bound"] = false;
            x["xphone"] = "";
            x["sms_content"] = "";
            x["send_cooldown_sec"] = 0;
        }
        return x;
    }

    // Returns a copy: an empty object when nothing succeeded for this tax id and period.
    Json declaredGoals(const std::string& taxId, const std::string& period) {
        auto it = declared.find(taxId + "|" + period);
        return it == declared.end() ? Json::object() : it->second;
    }

    // Both taxes of one company and service period, as the single and the batch route answer it.
    Json periodStatus(const std::string& taxId, const std::string& period) {
        const Json goals = declaredGoals(taxId, period);
        const std::string taxGoal = textOf(goals, "tax");
        const std::string iitGoal = textOf(goals, "iit");
        Json s = Json::object();
        s["tax_id"] = taxId;
        s["period"] = period;
        s["tax_declared"] = !taxGoal.empty();
        s["tax_goal"] = taxGoal;
        s["tax_label"] = taxGoal.empty() ? "未申报" : "已申报";
        s["iit_declared"] = !iitGoal.empty();
        s["iit_goal"] = iitGoal;
        s["iit_label"] = iitGoal.empty() ? "未申报" : "已申报";
        return s;
    }

    void declareRun(const Json& body, httplib::Response& res) {
        const std::string taxId = textOf(body, "tax_id");
        if (taxId.empty()) return fail(res, 400, "请填写税号");
        // goal and period are taken as given, even empty; the new task is answered while still
        // pending.
        ok(res, newDeclareTask(taxId, textOf(body, "goal"), textOf(body, "period")));
    }

    // A new task of the table, "pending".
    const Json& newDeclareTask(const std::string& taxId, const std::string& goal, const std::string& period) {
        Json task = Json::object();
        // Ids run "D1", "D2" and on; nextDeclareTaskId reports the next one without using it.
        task["task_id"] = "D" + std::to_string(nextDeclareTask++);
        task["tax_id"] = taxId;
        task["goal"] = goal;
        task["period"] = period;
        task["status"] = "pending";
        task["message"] = "";
        task["steps"] = Json::array();
        const std::string id = task["task_id"].get<std::string>();
        // Returns a reference into declareTasks, which ok copies at once.
        return declareTasks[id] = std::move(task);
    }

    // An issue runs as a task of the same table, read through the same route.
    void issueBlueInvoice(const Json& body, httplib::Response& res) {
        const std::string taxId = textOf(body, "tax_id");
        if (taxId.empty()) return fail(res, 400, "请填写税号");
        if (textOf(body, "gmf_nsrmc").empty()) return fail(res, 400, "请填写购方名称");
        // The period is left empty, so a success is recorded under the key tax id + "|".
        ok(res, newDeclareTask(taxId, "invoice_blue", ""));
    }

    // Each read advances the task: an unscripted task succeeds on its first read, while a scripted
    // one takes its next scripted state.
    void declareTask(const std::string& id, httplib::Response& res) {
        auto script = declareScripts.find(id);
        const bool scripted = script != declareScripts.end() && !script->second.empty();
        auto it = declareTasks.find(id);
        // A scripted id may be read before any run created it; a bare pending task is made for it.
        if (it == declareTasks.end()) {
            if (!scripted) return fail(res, 404, "任务不存在");
            Json task = Json::object();
            task["task_id"] = id;
            task["status"] = "pending";
            task["message"] = "";
            it = declareTasks.emplace(id, task).first;
        }
        Json& task = it->second;
        if (scripted) {
            const Json next = script->second.front();
            // The last entry is never popped, so a script of "running" then "success" reads
            // running, success, success and so on.
            if (script->second.size() > 1) script->second.pop_front();
            // A string sets status only; an object merges its keys over the task; other values
            // change nothing.
            if (next.is_string()) task["status"] = next;
            else if (next.is_object())
                for (const auto& [k, v] : next.items()) task[k] = v;
        } else {
            task["status"] = "success";
            // What the real service says; a script says its own.
            if (textOf(task, "message").empty())
                task["message"] = textOf(task, "goal") == "invoice_blue" ? "开票成功" : "申报成功";
        }
        // Any success, scripted or not, records its goal: a goal starting with "tax_" sets the tax
        // entry, one with "iit_" the iit entry, and others such as invoice_blue neither.
        if (task["status"] == "success") {
            const std::string goal = textOf(task, "goal");
            Json& goals = declared[textOf(task, "tax_id") + "|" + textOf(task, "period")];
            if (!goals.is_object()) goals = Json::object();
            if (goal.rfind("tax_", 0) == 0) goals["tax"] = goal;
            if (goal.rfind("iit_", 0) == 0) goals["iit"] = goal;
        }
        ok(res, task);
    }

    // ---- agent side ----

    // The path's segments after `prefix`, each percent-decoded on its own (an encoded "/" stays
    // inside its segment).
    static std::vector<std::string> segmentsAfter(const httplib::Request& req, std::string_view prefix) {
        // The raw target is split before decoding: "/api/v1/agent/jobs/a%2Fb/cancel?x=1" gives
        // ["a/b", "cancel"]; empty pieces from "//" or a trailing "/" are dropped.
        std::string raw = req.target.substr(0, req.target.find('?'));
        std::vector<std::string> out;
        if (raw.rfind(prefix, 0) != 0) return out;
        raw = raw.substr(prefix.size());
        size_t start = 0;
        while (start <= raw.size()) {
            const size_t slash = raw.find('/', start);
            const std::string piece = raw.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (!piece.empty()) out.push_back(httplib::detail::decode_url(piece, false));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return out;
    }

    // A missing or non-numeric limit gives 10; "0" gives 0, so a list route then answers an empty
    // list.
    static size_t limitOf(const httplib::Request& req) {
        const std::string l = req.get_param_value("limit");
        try {
            return l.empty() ? 10 : static_cast<size_t>(std::stoul(l));
        } catch (...) {
            return 10;
        }
    }

    // A linear search by job_id; the pointer is invalidated when jobs grows.
    ScriptedJob* findJob(const std::string& id) {
        for (auto& j : jobs)
            if (textOf(j.job, "job_id") == id) return &j;
        return nullptr;
    }

    // Matched by Json equality, so a current_step of 2 finds step_no 2 but not step_no "2"; a
    // non-numeric current_step finds nothing.
    static Json* currentStep(Json& job) {
        if (!job.contains("steps") || !job["steps"].is_array() || !job["current_step"].is_number()) return nullptr;
        for (auto& s : job["steps"])
            if (s.is_object() && s["step_no"] == job["current_step"]) return &s;
        return nullptr;
    }

    static bool isServer(const Json& step) { return textOf(step, "executor") == "server"; }

    // Finishes the current step and makes the next one current, or ends the job.
    static void moveOn(Json& job) {
        // With no current step, the job is left as it is.
        Json* cur = currentStep(job);
        if (!cur) return;
        (*cur)["status"] = "succeeded";
        // Only server steps get a default message, e.g. a title "核对" becomes "核对：已完成".
        if (isServer(*cur) && textOf(*cur, "message").empty()) (*cur)["message"] = textOf(*cur, "title") + "：已完成";
        Json& steps = job["steps"];
        bool passed = false;
        // The next step is the next object in array order, not the next step_no.
        for (auto& s : steps) {
            if (passed && s.is_object()) {
                job["current_step"] = s["step_no"];
                s["status"] = isServer(s) ? "pending" : "awaiting_local";
                job["status"] = isServer(s) ? "running" : "awaiting_local";
                return;
            }
            if (&s == cur) passed = true;
        }
        // Reached when the finished step was the last object in the array.
        job["status"] = "succeeded";
        if (textOf(job, "message").empty()) job["message"] = "任务已完成";
    }

    // A finished task carries what the document's kind gives, or says it found nothing.
    void finishPostingTask(Json& task) {
        auto it = postingResults.find(textOf(task, "posting_id"));
        // postingWithoutEntries wins even when a result exists; otherwise the result's keys
        // overwrite the task's empty placeholders.
        if (options.postingWithoutEntries || it == postingResults.end()) {
            task["understand"]["summary"] = "本地服务未识别单据内容";
            return;
        }
        for (const auto& [k, v] : it->second.items()) task[k] = v;
    }

    // A job queued now was created now (the bridge cancels jobs waiting for more than ten minutes).
    static Json stamped(Json job) {
        // An existing created_at is kept, so a job can be seeded as already old.
        if (!job.contains("created_at")) job["created_at"] = localNow("%Y-%m-%d %H:%M:%S");
        return job;
    }

    static bool terminal(const Json& job) {
        const std::string s = textOf(job, "status");
        // The three statuses after which no step moves on.
        return s == "succeeded" || s == "failed" || s == "cancelled";
    }

    // Fills what a planned job lacks (id, current step, statuses) and stores it, replacing a job of
    // the same id.
    const Json& queueJob(Json job, AgentJobScript script) {
        // Generated ids run "standin-1", "standin-2" and on; the counter moves only when an id is
        // generated.
        if (textOf(job, "job_id").empty()) job["job_id"] = "standin-" + std::to_string(nextJobNo++);
        if (!job.contains("steps") || !job["steps"].is_array()) job["steps"] = Json::array();
        if (!job.contains("current_step") && !job["steps"].empty() && job["steps"][0].is_object())
            job["current_step"] = job["steps"][0]["step_no"];
        // The current step gets its status before the loop below, so it is not marked pending.
        if (Json* cur = currentStep(job); cur && !cur->contains("status"))
            (*cur)["status"] = isServer(*cur) ? "pending" : "awaiting_local";
        for (auto& step : job["steps"])
            if (step.is_object() && !step.contains("status")) step["status"] = "pending";
        if (!job.contains("status")) {
            const Json* cur = currentStep(job);
            // A job without steps counts as running.
            job["status"] = cur && !isServer(*cur) ? "awaiting_local" : "running";
        }
        const std::string id = textOf(job, "job_id");
        // Logged as queued even when it replaces an existing job.
        logJobChange(nullptr, job);
        if (ScriptedJob* existing = findJob(id)) {
            *existing = {job, script, 0};
            return existing->job;
        }
        jobs.push_back({job, script, 0});
        return jobs.back().job;
    }

    // A text cut to about `limit` bytes, never inside a character.
    static std::string cutText(std::string text, size_t limit) {
        if (text.size() <= limit) return text;
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        return text.substr(0, end) + "…";
    }

    // Tells jobLog what moved in a job between two of its states (`before` null: it was queued).
    void logJobChange(const Json* before, const Json& after) const {
        if (!jobLog) return;
        const std::string id = "job " + textOf(after, "job_id");
        // A queued job also logs every step that is not pending, since all of them count as
        // changed.
        if (!before) jobLog(id + " queued: " + textOf(after, "user_ask"));
        const auto stepStatus = [](const Json& job, const Json& stepNo) {
            const auto steps = job.find("steps");
            if (steps != job.end() && steps->is_array())
                for (const Json& s : *steps)
                    if (s.is_object() && s.value("step_no", Json()) == stepNo) return textOf(s, "status");
            return std::string();
        };
        const auto steps = after.find("steps");
        if (steps != after.end() && steps->is_array()) {
            for (const Json& s : *steps) {
                if (!s.is_object()) continue;
                const std::string status = textOf(s, "status");
                // Pending steps are never logged; other steps only when their status differs from
                // before.
                if (status == "pending" || (before && stepStatus(*before, s.value("step_no", Json())) == status)) continue;
                std::string line = id + " step " + textOf(s, "step_no") + " " + textOf(s, "title") + ": " + status;
                if (const std::string message = textOf(s, "message"); !message.empty()) line += " - " + message;
                jobLog(line);
                // What the desktop answered: the summary of its posted result.
                const Json result = Json::parse(textOf(s, "result_json"), nullptr, false);
                // A summary that is not a string is dumped with invalid UTF-8 replaced, and an
                // empty object is not logged.
                if (result.is_object() && result.contains("summary") && !result["summary"].is_null()) {
                    const Json& summary = result["summary"];
                    const std::string text = summary.is_string()
                                                 ? summary.get<std::string>()
                                                 : summary.dump(-1, ' ', false, Json::error_handler_t::replace);
                    if (!text.empty() && text != "{}") jobLog(id + "   answer: " + cutText(text, 600));
                }
            }
        }
        const std::string status = textOf(after, "status");
        // The end of a job is logged once, when its status first becomes terminal.
        if (terminal(after) && (!before || textOf(*before, "status") != status)) {
            std::string line = id + " " + status;
            if (const std::string message = textOf(after, "message"); !message.empty()) line += ": " + message;
            jobLog(line);
        }
    }

    // The next demo job, once the previous one ended and a pause has passed, and only for an
    // account that has a company to run it for.
    void releaseDemoJob(int64_t uid) {
        if (!demoNextAt || demoQueue.empty()) return;
        const auto now = std::chrono::steady_clock::now();
        // After the running demo job ends, this call only clears it and schedules the next; a
        // later call after demoJobGap queues it.
        if (!demoJob.empty()) {
            const ScriptedJob* running = findJob(demoJob);
            if (running && !terminal(running->job)) return;
            demoJob.clear();
            demoNextAt = now + options.demoJobGap;
            return;
        }
        // A user without companies leaves the queue waiting; companies[uid] also creates an empty
        // list for that uid.
        if (now < *demoNextAt || companies[uid].empty()) return;
        demoJob = textOf(queueJob(stamped(demoQueue.front()), {}), "job_id");
        demoQueue.pop_front();
    }

    void agentJobs(const httplib::Request& req, const Json& body, httplib::Response& res) {
        const auto segs = segmentsAfter(req, "/api/v1/agent/jobs");
        // A snapshot is taken only when jobLog is set and the path names a job, before the route
        // changes it.
        ScriptedJob* sj = !jobLog || segs.empty() ? nullptr : findJob(segs[0]);
        const Json before = sj ? sj->job : Json();
        agentJobRoute(req, body, res);
        // sj is still valid: the route adds no job, so jobs is not reallocated.
        if (sj) logJobChange(&before, sj->job);
    }

    void agentJobRoute(const httplib::Request& req, const Json& body, httplib::Response& res) {
        const std::string& m = req.method;
        const auto segs = segmentsAfter(req, "/api/v1/agent/jobs");
        if (segs.empty() && m == "GET") {
            const std::string status = req.get_param_value("status");
            Json list = Json::array();
            for (const auto& j : jobs) {
                // The limit counts jobs that match, in queue order.
                if (list.size() >= limitOf(req)) break;
                if (status.empty() || textOf(j.job, "status") == status) list.push_back(j.job);
            }
            return ok(res, listPage(list));
        }
        ScriptedJob* sj = segs.empty() ? nullptr : findJob(segs[0]);
        if (!sj) return fail(res, 404, "任务不存在");
        Json& job = sj->job;
        // A read moves a running server step on: with serverRunningPolls 2, advance sets it
        // running, reads one and two still show running, and read three shows the next step.
        if (segs.size() == 1 && m == "GET") {
            Json* cur = currentStep(job);
            if (cur && isServer(*cur) && textOf(*cur, "status") == "running") {
                if (sj->pollsLeft > 0) --sj->pollsLeft;
                else if (sj->pollsLeft == 0) moveOn(job);
            }
            return ok(res, job);
        }
        if (segs.size() == 2 && segs[1] == "advance" && m == "POST") {
            Json* cur = currentStep(job);
            // Only server steps advance here; for a local step the job is answered unchanged.
            if (cur && isServer(*cur)) {
                // With no polls scripted, the step finishes at once and the answer already shows
                // the next step.
                if (sj->script.serverRunningPolls == 0) {
                    moveOn(job);
                } else {
                    (*cur)["status"] = "running";
                    job["status"] = "running";
                    sj->pollsLeft = sj->script.serverRunningPolls;
                }
            }
            return ok(res, job);
        }
        if (segs.size() == 2 && segs[1] == "cancel" && m == "POST") {
            // Only the job's status changes; steps stay as they are, and a finished job can be
            // cancelled too.
            job["status"] = "cancelled";
            return ok(res, job);
        }
        if (segs.size() == 4 && segs[1] == "steps" && segs[3] == "result" && m == "POST") {
            Json* cur = currentStep(job);
            // The step number is compared as text, so path "2" matches step_no 2.
            if (!cur || textOf(*cur, "step_no") != segs[2]) return fail(res, 400, "步骤不是当前步骤");
            // Accepts the post but changes nothing, so the same step stays current.
            if (sj->script.stepStaysCurrent) return ok(res, job);
            // Later steps read what this one found (a confirmation lists it among its facts).
            if (body.is_object()) (*cur)["message"] = textOf(body, "message");
            if (body.is_object() && body.value("ok", false)) {
                (*cur)["result_json"] = body.dump();
                moveOn(job);
            } else {
                (*cur)["status"] = "failed";
                job["status"] = "failed";
            }
            return ok(res, job);
        }
        fail(res, 404, "接口不存在", 404);
    }

    void relay(const httplib::Request& req, const Json& body, httplib::Response& res) {
        const auto segs = segmentsAfter(req, "/api/v1/desktop/relay");
        // Lists relays that have no posted result yet, up to limitOf.
        if (segs.size() == 1 && segs[0] == "pending" && req.method == "GET") {
            Json list = Json::array();
            for (const auto& r : relays) {
                if (list.size() >= limitOf(req)) break;
                if (!relayResults.count(textOf(r, "request_id"))) list.push_back(r);
            }
            return ok(res, listPage(list));
        }
        // Only a known request id is accepted; posting again overwrites the stored result.
        if (segs.size() == 2 && segs[1] == "result" && req.method == "POST") {
            for (const auto& r : relays)
                if (textOf(r, "request_id") == segs[0]) {
                    relayResults[segs[0]] = body;
                    return ok(res);
                }
            return fail(res, 404, "请求不存在");
        }
        fail(res, 404, "接口不存在", 404);
    }

    void sync(const httplib::Request& req, httplib::Response& res) {
        const auto segs = segmentsAfter(req, "/api/v1/desktop/sync");
        if (segs.size() == 1 && segs[0] == "pending" && req.method == "GET") {
            Json list = Json::array();
            for (const auto& it : syncItems) {
                if (list.size() >= limitOf(req)) break;
                if (!syncAckedIds.count(textOf(it, "sync_id"))) list.push_back(it);
            }
            return ok(res, listPage(list));
        }
        // Upload ids come decoded from the path; the bytes are served as seeded.
        if (segs.size() == 2 && segs[0] == "uploads" && req.method == "GET") {
            auto it = uploads.find(segs[1]);
            if (it == uploads.end()) return fail(res, 404, "文件不存在", 404);
            res.status = 200;
            res.set_content(it->second, "application/octet-stream");
            return;
        }
        // Acking twice is harmless; unknown ids answer a 404 code with HTTP 200.
        if (segs.size() == 2 && segs[1] == "ack" && req.method == "POST") {
            for (const auto& it : syncItems)
                if (textOf(it, "sync_id") == segs[0]) {
                    syncAckedIds[segs[0]] = true;
                    return ok(res);
                }
            return fail(res, 404, "同步项不存在");
        }
        fail(res, 404, "接口不存在", 404);
    }

    void login(const Json& body, httplib::Response& res) {
        // Only two login types exist; any other value, including a missing one, is refused.
        const std::string type = textOf(body, "login_type");
        Account* a = nullptr;
        if (type == "email_password") {
            a = findBy("", textOf(body, "email"));
            if (!a || a->password != textOf(body, "password")) return fail(res, 400, "邮箱或密码错误");
        } else if (type == "phone_sms") {
            if (textOf(body, "sms_code") != kSmsCode) return fail(res, 400, "验证码错误");
            const std::string phone = textOf(body, "phone");
            a = findBy(phone, "");
            // An unknown number opens an account on its first successful SMS sign-in.
            if (!a && isPhone(phone)) {
                Account opened;
                opened.uid = nextUid++;
                opened.phone = phone;
                accounts[opened.uid] = opened;
                // std::map nodes do not move, so this pointer stays valid while the map grows.
                a = &accounts[opened.uid];
            }
            if (!a) return fail(res, 400, "账号不存在");
        } else {
            return fail(res, 400, "不支持的登录方式");
        }
        Json data = Json::object();
        // Every sign-in issues a new token, and earlier tokens keep working.
        data["token"] = newToken(a->uid);
        ok(res, data);
    }

    void signup(const Json& body, httplib::Response& res) {
        const std::string email = textOf(body, "email");
        const std::string pw = textOf(body, "password");
        // Checks run in order: format, code, match, length, then uniqueness; signup issues no
        // token.
        if (email.find('@') == std::string::npos) return fail(res, 400, "邮箱格式不正确");
        if (textOf(body, "email_code") != kEmailCode) return fail(res, 400, "验证码错误");
        if (pw != textOf(body, "re_password")) return fail(res, 400, "两次输入的密码不一致");
        if (pw.size() < 6) return fail(res, 400, "密码长度至少 6 位");
        if (findBy("", email)) return fail(res, 400, "该邮箱已注册");
        Account a;
        a.uid = nextUid++;
        a.email = email;
        a.password = pw;
        accounts[a.uid] = a;
        ok(res);
    }

    void findPassword(const Json& body, httplib::Response& res) {
        const std::string phone = textOf(body, "phone");
        const std::string email = textOf(body, "email");
        Account* a = nullptr;
        // A phone takes precedence when both are given; with neither, a stays null and the account
        // is not found.
        if (!phone.empty()) {
            if (textOf(body, "sms_code") != kSmsCode) return fail(res, 400, "验证码错误");
            a = findBy(phone, "");
        } else if (!email.empty()) {
            if (textOf(body, "email_code") != kEmailCode) return fail(res, 400, "验证码错误");
            a = findBy("", email);
        }
        if (!a) return fail(res, 400, "账号不存在");
        const std::string pw = textOf(body, "new_password");
        if (pw != textOf(body, "re_password")) return fail(res, 400, "两次输入的密码不一致");
        if (pw.size() < 6) return fail(res, 400, "密码长度至少 6 位");
        a->password = pw;
        ok(res);
    }

    void generate(const httplib::Request& req, httplib::Response& res) {
        // tax_id, period and user_ask arrive as multipart fields, read through httplib's file
        // accessors.
        if (!req.has_file("file")) return fail(res, 400, "请上传文件");
        const std::string taxId = req.has_file("tax_id") ? req.get_file_value("tax_id").content : "";
        if (taxId.empty()) return fail(res, 400, "请填写税号");
        const int64_t id = nextTaskId++;
        // Posting ids run "P100001", "P100002" and on, one per generate.
        const std::string postingId = "P" + std::to_string(100000 + id);
        Json task = Json::object();
        task["id"] = id;
        task["posting_id"] = postingId;
        task["tax_id"] = taxId;
        task["status"] = 0;
        task["balanced"] = true;
        task["error_msg"] = "";
        task["file_name"] = req.get_file_value("file").filename;
        // A blank or malformed period is handled by postingResultFor's fallback to the current
        // month.
        task["period"] = req.has_file("period") ? req.get_file_value("period").content : "";
        task["entries"] = Json::array();
        Json understand = Json::object();
        understand["summary"] = "";
        understand["biz_type"] = "";
        task["understand"] = understand;
        task["doc_type"] = "";
        task["open_items"] = Json::array();
        task["bank_flows"] = Json::array();
        task["fixed_assets"] = Json::array();
        tasks[postingId] = task;
        const auto& file = req.get_file_value("file");
        // A balance table sent for the opening balances is read as one, whatever its name.
        const std::string ask = req.has_file("user_ask") ? req.get_file_value("user_ask").content : "";
        // The result is computed now and held back until the task reaches status 2; the user_ask
        // text alone picks which of the two it is.
        postingResults[postingId] =
            asksForOpeningBalances(ask)
                ? openingBalancesFor(file.content)
                : postingResultFor(file.filename, file.content, textOf(task, "period"), localNow("%Y-%m"));
        ok(res, brief(task));
    }
};

// Keeps the port so a caller can report which one was taken.
PortInUseError::PortInUseError(const std::string& host, int port)
    : std::runtime_error("Port " + std::to_string(port) + " on " + host +
                         " is already in use (another local service or program listens there); choose a free one "
                         "with PORT=… for scripts/run, or --port for tavrino_local_service."),
      port_(port) {}

StandinService::StandinService() : StandinService(Options{}) {}

// Order matters: options and password before the seed accounts that use them, handlers before
// binding, and binding before the listen thread.
StandinService::StandinService(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.options = std::move(options);
    // A missing password gets 12 random characters, shared by both seeded accounts.
    if (d.options.password.empty())
        d.options.password = randomText(12, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789");
    d.accounts[kFullUid] = Account{kFullUid, kFullPhone, kFullEmail, d.options.password, "演示账号"};
    d.accounts[kPhoneOnlyUid] = Account{kPhoneOnlyUid, kPhoneOnlyPhone, "", d.options.password, "待绑定邮箱"};
    if (d.options.demoJobs)
        for (const Json& job : demoAgentJobs()) d.demoQueue.push_back(job);

    // Captures this and goes through impl_ on each request.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    // Every method and path reaches handle; scripts and route do all the dispatching.
    d.server.Get(".*", handler);
    d.server.Post(".*", handler);
    d.server.Put(".*", handler);
    d.server.Delete(".*", handler);
    d.server.Patch(".*", handler);
    d.server.set_socket_options(standinSocketOptions);
    // Port 0 lets the system pick a free port, which bind_to_any_port returns.
    if (d.options.port == 0) {
        d.port = d.server.bind_to_any_port(d.options.host);
    } else {
        d.port = d.server.bind_to_port(d.options.host, d.options.port) ? d.options.port : -1;
        // Tells a busy port from any other bind failure; the other failures fall through to the
        // generic error below.
        if (d.port < 0 && standinPortTaken(d.options.host, d.options.port))
            throw PortInUseError(d.options.host, d.options.port);
    }
    if (d.port <= 0) throw std::runtime_error("stand-in service: cannot listen on " + d.options.host);
    // The thread only runs the loop, since binding is already done.
    d.thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet, so wait for it.
    while (!d.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stops and joins, so no handler outlives the Impl it uses.
StandinService::~StandinService() { stop(); }

// stopping is set under the lock so pause's predicate sees it; the notify wakes delayed answers
// before the server stops and the thread is joined. A second call finds the thread not joinable.
void StandinService::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopCv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// Blocks until the server loop ends, which takes stop from another thread.
void StandinService::wait() {
    if (impl_->thread.joinable()) impl_->thread.join();
}

int StandinService::port() const { return impl_->port; }
std::string StandinService::baseUrl() const {
    return "http://" + impl_->options.host + ":" + std::to_string(impl_->port);
}
const std::string& StandinService::password() const { return impl_->options.password; }

// Appended behind earlier scripts for the same method and path; times 0 means one answer, a
// negative count every answer from then on.
void StandinService::script(const std::string& method, const std::string& path, Answer answer, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[method + " " + path].push_back({std::move(answer), times == 0 ? 1 : times});
}

void StandinService::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

// Returns a copy, so later requests do not change it.
std::vector<LoggedRequest> StandinService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

// Exact path match; queries are not part of path.
std::vector<LoggedRequest> StandinService::requestsTo(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<LoggedRequest> out;
    for (const auto& r : impl_->log)
        if (r.path == path) out.push_back(r);
    return out;
}

void StandinService::clearLog() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

// Any uid gets a token, but signedIn rejects it unless that account exists.
std::string StandinService::issueToken(int64_t uid) {
    std::lock_guard lock(impl_->mutex);
    return impl_->newToken(uid);
}

std::optional<Account> StandinService::account(int64_t uid) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->accounts.find(uid);
    if (it == impl_->accounts.end()) return std::nullopt;
    return it->second;
}

// A uid of 0 or below gets the next free one; an existing uid is overwritten.
int64_t StandinService::addAccount(Account account) {
    std::lock_guard lock(impl_->mutex);
    if (account.uid <= 0) account.uid = impl_->nextUid++;
    impl_->accounts[account.uid] = account;
    return account.uid;
}

// Replaces the whole task; with no postingResults entry, finishing it reports that nothing was
// found.
void StandinService::setPostingTask(const std::string& postingId, const Json& task) {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks[postingId] = task;
}

std::optional<Json> StandinService::postingTask(const std::string& postingId) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->tasks.find(postingId);
    if (it == impl_->tasks.end()) return std::nullopt;
    return it->second;
}

// Enables auto-advance for good, since nothing here clears the flag; withoutEntries is updated on
// each call.
void StandinService::autoAdvancePostingTasks(bool withoutEntries) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.autoAdvancePostingTasks = true;
    impl_->options.postingWithoutEntries = withoutEntries;
}

void StandinService::setCompanySubjects(const std::string& taxId, const Json& list) {
    std::lock_guard lock(impl_->mutex);
    impl_->companySubjects[taxId] = list;
}

void StandinService::setDeclareTaskScript(const std::string& taskId, std::vector<Json> reads) {
    std::lock_guard lock(impl_->mutex);
    // Replaces any earlier script for the id; each GET of the task consumes one entry, and the
    // last entry repeats.
    impl_->declareScripts[taskId] = std::deque<Json>(reads.begin(), reads.end());
}

std::string StandinService::nextDeclareTaskId() const {
    std::lock_guard lock(impl_->mutex);
    return "D" + std::to_string(impl_->nextDeclareTask);
}

// Keyed the same "tax|period" way the from_payroll route looks it up.
void StandinService::setPayrollPreview(const std::string& taxId, const std::string& period, const Json& rows) {
    std::lock_guard lock(impl_->mutex);
    impl_->payrollPreviews[taxId + "|" + period] = rows;
}

// Stored as given; a non-object state is replaced by the default on next use.
void StandinService::setXphone(const std::string& taxId, const Json& state) {
    std::lock_guard lock(impl_->mutex);
    impl_->xphones[taxId] = state;
}

// A null Json when the tax id has no entry.
Json StandinService::xphone(const std::string& taxId) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->xphones.find(taxId);
    return it == impl_->xphones.end() ? Json() : it->second;
}

// A copy of the stored bodies in upsert order, with is_zero not converted.
Json StandinService::companies(int64_t uid) const {
    std::lock_guard lock(impl_->mutex);
    Json list = Json::array();
    auto it = impl_->companies.find(uid);
    if (it != impl_->companies.end())
        for (const auto& c : it->second) list.push_back(c);
    return list;
}

// Built outside the lock; unlike upsert, it appends even when the tax id is already listed.
Json StandinService::addCompany(int64_t uid, const std::string& taxId, const std::string& name) {
    Json c = Json::object();
    c["company_name"] = name;
    c["tax_id"] = taxId;
    c["is_zero"] = 0;
    c["tax_type"] = "小规模纳税人";
    c["tax_login_password"] = kDummyPortalPassword;
    c["personal_tax_password"] = kDummyPortalPassword;
    c["business_login_password"] = kDummyPortalPassword;
    std::lock_guard lock(impl_->mutex);
    impl_->companies[uid].push_back(c);
    return c;
}

void StandinService::setAgentJob(const Json& job, AgentJobScript script) {
    std::lock_guard lock(impl_->mutex);
    // Goes through queueJob, so missing fields are filled and a job with the same id is replaced.
    impl_->queueJob(job, script);
}

// The callback runs with the mutex held, so it must not call back into StandinService.
void StandinService::setJobLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(impl_->mutex);
    impl_->jobLog = std::move(log);
}

std::optional<Json> StandinService::agentJob(const std::string& jobId) const {
    std::lock_guard lock(impl_->mutex);
    // A copy of the job as it stands now.
    if (auto* j = impl_->findJob(jobId)) return j->job;
    return std::nullopt;
}

void StandinService::addRelayRequest(const Json& request) {
    std::lock_guard lock(impl_->mutex);
    // Stored as given; pending lists it until a result is posted for its request_id.
    impl_->relays.push_back(request);
}

std::optional<Json> StandinService::relayCompletion(const std::string& requestId) const {
    std::lock_guard lock(impl_->mutex);
    // Holds the body the desktop posted for that request id.
    auto it = impl_->relayResults.find(requestId);
    if (it == impl_->relayResults.end()) return std::nullopt;
    return it->second;
}

void StandinService::addSyncItem(const Json& item) {
    std::lock_guard lock(impl_->mutex);
    // Listed as pending until acked by its sync_id.
    impl_->syncItems.push_back(item);
}

bool StandinService::syncAcked(const std::string& syncId) const {
    std::lock_guard lock(impl_->mutex);
    // True once the ack route has seen the id.
    return impl_->syncAckedIds.count(syncId) != 0;
}

void StandinService::setUpload(const std::string& uploadId, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    // Served at GET /api/v1/desktop/sync/uploads/{id} to a signed-in user.
    impl_->uploads[uploadId] = std::move(bytes);
}

void StandinService::setDesktopRelease(const Json& release) {
    std::lock_guard lock(impl_->mutex);
    // Served without sign-in at /api/v1/client/desktop_release.
    impl_->desktopRelease = release;
}

void StandinService::setDownload(const std::string& path, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    // Served to any GET on the exact path, without sign-in.
    impl_->downloads[path] = std::move(bytes);
}

}  // namespace tavrino::standin
