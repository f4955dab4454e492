/*
 * Tests ApiClient against the local HTTP service that ServiceFixture runs, together with its api
 * client, token store and signInSeedUser. Most tests script an answer for a method and path and
 * send a request through runTask or failureOf. They then check the returned JSON or bytes, the
 * ApiException's message and code, or the requests the service logged. The cases fix how HTTP
 * status and envelope code become messages, and how queries, bodies and multipart parts are
 * encoded. They also fix when the token is sent, which addresses and redirects are used, and how
 * downloads report progress and time out.
 */
#include "api/api_client.h"

#include <gtest/gtest.h>

#include <QUrl>

#include "api/api_exception.h"
#include "api/error_texts.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "util/json.h"

namespace tavrino {
namespace {

using standin::Answer;
using test::runTask;

// Rethrows the captured failure to read it as an ApiException. A null pointer or another
// std::exception records a test failure and yields an empty ApiException, so the caller's checks
// still run.
ApiException apiFailure(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const ApiException& a) {
        return a;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not an ApiException: " << other.what();
    }
    ADD_FAILURE() << "no failure";
    return ApiException("");
}

class ApiClientTest : public test::ServiceFixture {};

TEST_F(ApiClientTest, EnvelopeRules) {
    struct Case {
        const char* name;
        Answer answer;
        std::optional<std::string> message;  // none: success
        std::optional<int> code;
    };
    Json envOk = Json::object();
    envOk["code"] = 200;
    envOk["msg"] = "ok";
    Json textCode = Json::object();
    textCode["code"] = "200";
    textCode["data"] = 7;
    Json emptyMsg = Json::object();
    emptyMsg["code"] = 0;
    emptyMsg["msg"] = "";
    emptyMsg["message"] = "另一种说法";
    Json noCodeMsg = Json::object();
    noCodeMsg["msg"] = "参数错误";
    Json code200NoMsg = Json::object();
    code200NoMsg["code"] = 200;
    // A successful HTTP status with code 200, or with code given as the text "200", succeeds. An
    // error HTTP status wins over a body code of 200 and becomes the exception's code. Code 0 uses
    // msg, and an empty msg gives the generic failure text rather than the "message" field. A
    // dropped connection has code -1.
    const std::vector<Case> cases = {
        {"500 with code 200", Answer::json(envOk, 500), "服务器异常，请稍后重试", 500},
        {"401 whatever the body", Answer::envelope(nullptr, 0, "余额不足", 401), "账号或密码错误", 401},
        {"html", Answer::html(200), "服务器异常，请稍后重试", 200},
        {"empty body", Answer::empty(200), "服务器异常，请稍后重试", 200},
        {"code as text", Answer::json(textCode), std::nullopt, std::nullopt},
        {"code 0 with message", Answer::envelope(nullptr, 0, "余额不足"), "余额不足", 0},
        {"code 0 without message", Answer::envelope(nullptr, 0, ""), "操作失败，请稍后重试", 0},
        {"empty msg does not fall back", Answer::json(emptyMsg), "操作失败，请稍后重试", 0},
        {"404 with code 200", Answer::json(code200NoMsg, 404), "服务器异常，请稍后重试", 404},
        {"400 without code", Answer::json(noCodeMsg, 400), "参数错误", 400},
        {"dropped connection", Answer::dropped(), "网络异常，请检查网络后重试", -1},
    };
    for (const auto& c : cases) {
        // The same path is scripted afresh for each case, so one client serves the whole table.
        service.script("GET", "/api/v1/probe", c.answer, 1);
        auto failure = test::failureOf(api.get("/api/v1/probe"));
        if (!c.message) {
            EXPECT_FALSE(failure) << c.name;
            continue;
        }
        const ApiException e = apiFailure(failure);
        EXPECT_EQ(e.message(), *c.message) << c.name;
        EXPECT_EQ(e.code(), c.code) << c.name;
    }
}

TEST_F(ApiClientTest, NonObjectRepliesAreWrappedUnderData) {
    service.script("GET", "/api/v1/probe", Answer::json(Json::parse("[1,2]")));
    // A JSON array reply comes back as an object holding the array under "data".
    const Json env = runTask(api.get("/api/v1/probe"));
    EXPECT_EQ(env, Json::parse(R"({"data":[1,2]})"));
}

TEST_F(ApiClientTest, DroppedConnectionCountsAsNetworkFailure) {
    service.script("POST", "/api/v1/login", Answer::dropped());
    auto failure = test::failureOf(api.postJson("/api/v1/login", Json::parse(R"({"password":"s3cret-pw"})"), false));
    EXPECT_TRUE(isNetworkException(failure));
    EXPECT_EQ(friendlyAuthMessage(failure), "网络异常，请检查网络后重试");
    // The error text must not carry any part of the password from the request body.
    EXPECT_EQ(apiFailure(failure).message().find("s3cret"), std::string::npos);
}

TEST_F(ApiClientTest, HeadersTokenPerRequestAndQueryInOrder) {
    // The client is not signed in yet, so no Authorization is sent. Parameters keep their given
    // order. The space becomes '+', the non-ASCII character becomes its UTF-8 percent escapes, and
    // '+' and '&' are escaped so the value reads back unchanged.
    runTask(api.get("/api/v1/client/desktop_release", true, TextPairs{{"z", "a b"}, {"a", "税+&"}}));
    const std::string token = signInSeedUser();
    runTask(api.get("api/v1/user/info"));  // a leading slash is added
    runTask(api.get("/api/v1/client/desktop_release", false));
    // Clearing the store between requests removes the header at once, so the token is read afresh
    // for each request.
    tokens.clear();
    runTask(api.get("/api/v1/client/desktop_release"));

    const auto log = service.requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_FALSE(log[0].header("Authorization"));
    EXPECT_EQ(log[0].target, "/api/v1/client/desktop_release?z=a+b&a=%E7%A8%8E%2B%26");
    EXPECT_EQ(log[0].param("a"), "税+&");
    EXPECT_EQ(log[1].path, "/api/v1/user/info");
    EXPECT_EQ(log[1].header("Authorization"), "Bearer " + token);
    EXPECT_FALSE(log[2].header("Authorization")) << "auth off";
    EXPECT_FALSE(log[3].header("Authorization")) << "signed out between requests";
}

TEST_F(ApiClientTest, PostJsonSendsUtf8JsonInKeyOrder) {
    Json body = Json::object();
    body["z"] = "中文";
    body["a"] = 1;
    service.script("POST", "/api/v1/echo", Answer::envelope(nullptr));
    runTask(api.postJson("/api/v1/echo", body, false));
    const auto r = service.requestsTo("/api/v1/echo").at(0);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // Keys keep insertion order, z before a, and Chinese text goes out as raw UTF-8 rather than as
    // escapes.
    EXPECT_EQ(r.body, R"({"z":"中文","a":1})");
}

TEST_F(ApiClientTest, MultipartSendsFieldsThenFileWithToken) {
    signInSeedUser();
    // The length is given because the bytes begin with a NUL, which would end a plain C string.
    const QByteArray bytes("\x00\x01PDF", 5);
    const Json env = runTask(api.postMultipart(bytes, TextPairs{{"tax_id", "91110000X"}, {"period", "2024-05"}},
                                               "银行\"流水\".pdf"));
    EXPECT_EQ(env["data"]["tax_id"], "91110000X");
    const auto r = service.requestsTo("/api/v1/posting/generate").at(0);
    EXPECT_TRUE(r.header("Authorization"));
    // The parts are two text fields plus the file; the quotes in the file name are sent as %22.
    ASSERT_EQ(r.parts.size(), 3u);
    const auto* file = r.part("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->content, std::string("\x00\x01PDF", 5));
    EXPECT_EQ(file->contentType, "application/octet-stream");
    EXPECT_EQ(file->fileName, "银行%22流水%22.pdf");
    EXPECT_EQ(r.part("period")->content, "2024-05");
    EXPECT_NE(r.header("Content-Type")->find("multipart/form-data; boundary="), std::string::npos);
}

TEST_F(ApiClientTest, OnlyHttpsOrLoopbackAddressesAreUsed) {
    // A null token store, so the client has no token to send.
    TokenStore* none = nullptr;
    ApiClient plain("http://service.example.com", none);
    // A plain-http address that is not loopback fails with the invalid-address text.
    EXPECT_EQ(apiFailure(test::failureOf(plain.get("/api/v1/user/info"))).message(), "服务地址无效");
    EXPECT_TRUE(isAllowedServiceUrl(QUrl("https://service.example.com")));
    EXPECT_TRUE(isAllowedServiceUrl(QUrl("http://localhost:8787")));
    EXPECT_TRUE(isAllowedServiceUrl(QUrl("http://[::1]:8787")));
    // A host name beginning with "127." is not loopback, and a scheme other than http or https is
    // refused even for a loopback address.
    EXPECT_FALSE(isAllowedServiceUrl(QUrl("http://127.example.com")));
    EXPECT_FALSE(isAllowedServiceUrl(QUrl("ftp://127.0.0.1")));

    auto failure = test::failureOf(
        api.downloadStreaming("http://downloads.example.com/setup.exe", [](const QByteArray&) {}, {}));
    EXPECT_EQ(apiFailure(failure).message(), "下载失败");
}

TEST_F(ApiClientTest, RedirectsStayWithinTheOrigin) {
    const std::string token = signInSeedUser();
    // A same-origin redirect is followed and keeps the token.
    service.script("GET", "/api/v1/moved", Answer::redirect("/api/v1/user/info"), 1);
    const Json env = runTask(api.get("/api/v1/moved"));
    EXPECT_EQ(env["data"]["uid"], standin::StandinService::kFullUid);
    EXPECT_EQ(service.requestsTo("/api/v1/user/info").at(0).header("Authorization"), "Bearer " + token);

    // "localhost" is another origin than 127.0.0.1: neither token nor body may follow.
    const std::string elsewhere = "http://localhost:" + std::to_string(service.port()) + "/api/v1/elsewhere";
    service.script("POST", "/api/v1/login", Answer::redirect(elsewhere, 307));
    auto failure = test::failureOf(api.postJson("/api/v1/login", Json::parse(R"({"password":"pw"})"), false));
    // The 307 is not followed; its status becomes the failure's code.
    EXPECT_EQ(apiFailure(failure).code(), 307);
    service.script("GET", "/api/v1/moved", Answer::redirect(elsewhere));
    EXPECT_TRUE(test::failureOf(api.get("/api/v1/moved")));
    // Neither the POST nor the GET reached the other origin.
    EXPECT_TRUE(service.requestsTo("/api/v1/elsewhere").empty());
}

class ApiClientTimeoutTest : public test::ServiceFixture {
protected:
    // Builds the fixture with a 500 ms limit, the value the timings in these tests are measured
    // against.
    ApiClientTimeoutTest() : test::ServiceFixture(std::chrono::milliseconds(500)) {}
};

TEST_F(ApiClientTimeoutTest, StalledReplyFailsAsNetworkError) {
    Answer slow = Answer::envelope(nullptr);
    slow.delay = std::chrono::seconds(30);  // woken when the service stops
    service.script("GET", "/api/v1/stall", slow);
    const ApiException e = apiFailure(test::failureOf(api.get("/api/v1/stall")));
    // The stall ends as a network failure with code -1, not as a server error.
    EXPECT_EQ(e.code(), -1);
    EXPECT_EQ(e.message(), "网络异常，请检查网络后重试");
}

TEST_F(ApiClientTimeoutTest, StreamTimesOutOnlyWhenNoByteArrives) {
    // Ten pieces 100 ms apart: the whole download outlasts the 500 ms limit, no gap does.
    Answer paced = Answer::text(std::string(10, 'x'), "application/octet-stream");
    paced.chunkSize = 1;
    paced.chunkDelay = std::chrono::milliseconds(100);
    service.script("GET", "/dl/paced", paced);
    // The call returns the number of bytes received, 10 here.
    EXPECT_EQ(runTask(api.downloadStreaming("/dl/paced", [](const QByteArray&) {}, {})), 10);

    Answer stalled = paced;
    // The same pieces come 30 s apart, so the first gap alone passes the limit.
    stalled.chunkDelay = std::chrono::seconds(30);
    service.script("GET", "/dl/stalled", stalled);
    EXPECT_EQ(apiFailure(test::failureOf(api.downloadStreaming("/dl/stalled", [](const QByteArray&) {}, {}))).code(),
              -1);
}

TEST_F(ApiClientTest, DownloadStreamingHandsOnChunksWithCounts) {
    signInSeedUser();
    // 200000 bytes in pieces of 65536 arrive as three full pieces and one of 3392, with no
    // Content-Length.
    const std::string payload(200000, 'z');
    Answer noLength = Answer::text(payload, "application/octet-stream");
    noLength.withoutLength = true;
    noLength.chunkSize = 65536;
    service.script("GET", "/dl/setup.exe", noLength, 1);

    std::string received;
    std::vector<std::pair<int64_t, int64_t>> progress;
    const int64_t n = runTask(api.downloadStreaming(
        service.baseUrl() + "/dl/setup.exe", [&](const QByteArray& c) { received.append(c.constData(), c.size()); },
        [&](int64_t got, int64_t total) { progress.emplace_back(got, total); }));
    EXPECT_EQ(n, static_cast<int64_t>(payload.size()));
    EXPECT_EQ(received, payload);
    ASSERT_FALSE(progress.empty());
    // Without a length, every report gives -1 as the total, and the last count equals the number
    // of bytes returned.
    for (const auto& [got, total] : progress) EXPECT_EQ(total, -1);
    EXPECT_EQ(progress.back().first, n);
    // The user is signed in, yet the download sends no token.
    EXPECT_FALSE(service.requestsTo("/dl/setup.exe").at(0).header("Authorization")) << "never the token";

    service.script("GET", "/dl/setup.exe", Answer::text(payload, "application/octet-stream"), 1);
    progress.clear();
    // An empty receiver is allowed; with a known length, the last report is (n, n).
    runTask(api.downloadStreaming("/dl/setup.exe", {}, [&](int64_t got, int64_t total) {
        progress.emplace_back(got, total);
    }));
    EXPECT_EQ(progress.back(), std::make_pair(n, n));
}

TEST_F(ApiClientTest, DownloadStreamingFailures) {
    struct Case {
        Answer answer;
        std::string message;
        int code;
    };
    // 401 has its own download-permission text and 404 the plain download-failed text; the other
    // two follow the general rules.
    const std::vector<Case> cases = {
        {Answer::empty(503), "服务器异常，请稍后重试", 503},
        {Answer::empty(401), "无权限下载更新包", 401},
        {Answer::empty(404), "下载失败", 404},
        {Answer::dropped(), "网络异常，请检查网络后重试", -1},
    };
    for (const auto& c : cases) {
        service.script("GET", "/dl/file", c.answer, 1);
        const ApiException e = apiFailure(test::failureOf(api.downloadStreaming("/dl/file", {}, {})));
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.code(), c.code);
    }
    service.script("GET", "/dl/file", Answer::text("abc", "application/octet-stream"), 1);
    // The receiver's failure (a full disk) stays itself: not a network failure.
    auto failure = test::failureOf(
        api.downloadStreaming("/dl/file", [](const QByteArray&) { throw ApiException("写入失败"); }, {}));
    EXPECT_EQ(apiFailure(failure).message(), "写入失败");
    EXPECT_FALSE(apiFailure(failure).code().has_value());
    EXPECT_FALSE(isNetworkException(failure));
}

TEST_F(ApiClientTest, GetBytes) {
    signInSeedUser();
    service.script("GET", "/api/v1/desktop/sync/uploads/u1", Answer::text("PK\x03\x04", "application/zip"), 1);
    // The bytes come back as sent, and the request carries the token.
    EXPECT_EQ(runTask(api.getBytes("/api/v1/desktop/sync/uploads/u1")), QByteArray("PK\x03\x04"));
    EXPECT_TRUE(service.requests().back().header("Authorization"));

    struct Case {
        Answer answer;
        std::string message;
        int code;
    };
    // A JSON envelope success is not a file, so it fails with code -1. An envelope error keeps its
    // own message and code. A 403 gets the same text as a 401 does in the envelope rules.
    const std::vector<Case> cases = {
        {Answer::envelope(Json::object()), "下载失败", -1},          // a JSON success is not a file
        {Answer::envelope(nullptr, 4001, "文件已过期"), "文件已过期", 4001},
        {Answer::text("nope", "text/plain", 404), "下载失败", 404},
        {Answer::text("nope", "text/plain", 403), "账号或密码错误", 403},
        {Answer::text("nope", "text/plain", 502), "服务器异常，请稍后重试", 502},
    };
    for (const auto& c : cases) {
        service.script("GET", "/api/v1/desktop/sync/uploads/u1", c.answer, 1);
        const ApiException e = apiFailure(test::failureOf(api.getBytes("/api/v1/desktop/sync/uploads/u1")));
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.code(), c.code);
    }
}

TEST(EncodePathSegment, OneSegmentAndNoDotNames) {
    EXPECT_EQ(encodePathSegment("P100001"), "P100001");
    // Everything that could end or split a segment is escaped, including '%' itself.
    EXPECT_EQ(encodePathSegment("a/b c?#%"), "a%2Fb%20c%3F%23%25");
    EXPECT_EQ(encodePathSegment("任务"), "%E4%BB%BB%E5%8A%A1");
    // Empty, "." and ".." throw the caller's text with no code, while "..." is kept as it is.
    for (const char* bad : {"", ".", ".."}) {
        try {
            encodePathSegment(bad, "请输入分录任务 ID");
            ADD_FAILURE() << bad;
        } catch (const ApiException& e) {
            EXPECT_EQ(e.message(), "请输入分录任务 ID");
            EXPECT_FALSE(e.code());
        }
    }
    EXPECT_EQ(encodePathSegment("..."), "...");
}

}  // namespace
}  // namespace tavrino
