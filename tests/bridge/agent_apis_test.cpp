/*
 * Exercises AgentJobApi, MobileRelayApi and DesktopSyncApi against the scripted service as a
 * signed-in seed user. Tests check the query parameters, encoded targets and exact JSON bodies the
 * service recorded, and how loose or malformed replies are read. Identifiers are trimmed and
 * placed as one percent-encoded path segment. Empty, dot-only or over-long identifiers are refused
 * with an ApiException without code before any request is sent, which refusal and a cleared
 * request log verify.
 */
#include "bridge/agent_apis.h"

#include <gtest/gtest.h>

#include "api/api_exception.h"
#include "models/agent_step_result.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "util/json.h"

namespace tavrino {
namespace {

using standin::Answer;
using test::failureOf;
using test::runTask;

// The message of an ApiException without code; anything else fails the test.
std::string refusal(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const ApiException& a) {
        // A coded ApiException still returns its message, but this expectation fails the test.
        EXPECT_FALSE(a.code()) << a.message();
        return a.message();
    } catch (const std::exception& other) {
        return std::string("other: ") + other.what();
    }
    // A null pointer means the call succeeded; this text makes the caller's comparison fail
    // visibly.
    return "no failure";
}

// Builds a job whose step 1 awaits local work and whose step 2 runs on the server; the status
// defaults to awaiting_local.
Json apiJob(const char* id, const char* status = "awaiting_local") {
    return Json::parse(std::string(R"({"job_id":")") + id + R"(","status":")" + status +
                       R"(","current_step":1,"steps":[{"step_no":1,"step_type":"local.check_context",
                       "status":"awaiting_local"},{"step_no":2,"executor":"server","status":"pending"}]})");
}

class AgentApisTest : public test::ServiceFixture {
protected:
    // Signed in from the constructor, so requests from all three APIs carry a token.
    AgentApisTest() { signInSeedUser(); }
    AgentJobApi jobs{api};
    MobileRelayApi relay{api};
    DesktopSyncApi sync{api};
};

// By default only awaiting_local jobs come back, requested with limit 10 and that status; a blank
// status drops the status parameter.
TEST_F(AgentApisTest, ListsAwaitingJobsAndSkipsMalformedOnes) {
    service.setAgentJob(apiJob("j-1"));
    service.setAgentJob(apiJob("j-done", "succeeded"));
    const auto list = runTask(jobs.listJobs());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].job_id, "j-1");
    const auto r = service.requestsTo("/api/v1/agent/jobs").at(0);
    EXPECT_EQ(r.params, (standin::TextPairs{{"limit", "10"}, {"status", "awaiting_local"}}));

    runTask(jobs.listJobs("  "));
    EXPECT_EQ(service.requestsTo("/api/v1/agent/jobs").at(1).params, (standin::TextPairs{{"limit", "10"}}));

    // current_step "abc" reads as 0, "3" as 3 and 2.9 as 2. The bare 5 in the list is skipped, and
    // the message loses the prefix before its colon.
    service.script("GET", "/api/v1/agent/jobs",
                   Answer::envelope(Json::parse(R"({"list":[{"job_id":"a","current_step":"abc"}, 5,
                       {"job_id":"b","current_step":"3","message":"澄联云：处理中"}, {"job_id":"c","current_step":2.9}]})")),
                   1);
    const auto lenient = runTask(jobs.listJobs());
    ASSERT_EQ(lenient.size(), 3u) << "one malformed job does not stop the listing";
    EXPECT_EQ(lenient[0].current_step, 0);
    EXPECT_EQ(lenient[1].current_step, 3);
    EXPECT_EQ(lenient[1].message, "处理中") << "service texts are cleaned";
    EXPECT_EQ(lenient[2].current_step, 2);

    // An array, a string, or a list given as an object each yield an empty listing rather than an
    // error.
    for (const Json& data : {Json::array(), Json("x"), Json::parse(R"({"list":{}})")}) {
        service.script("GET", "/api/v1/agent/jobs", Answer::envelope(data), 1);
        EXPECT_TRUE(runTask(jobs.listJobs()).empty()) << data.dump();
    }
}

TEST_F(AgentApisTest, JobCallsPlaceTheIdAsOneSegment) {
    Json j = apiJob("a/b?x");
    service.setAgentJob(j);
    // The id is trimmed, and "/" and "?" are percent-encoded so the id stays one path segment.
    EXPECT_EQ(runTask(jobs.getJob(" a/b?x ")).job_id, "a/b?x");
    EXPECT_EQ(service.requests().back().target, "/api/v1/agent/jobs/a%2Fb%3Fx");

    Json numeric = apiJob("42");
    // A numeric job_id in the reply reads back as the string "42"; cancel posts an empty object.
    numeric["job_id"] = 42;
    service.setAgentJob(numeric);
    const AgentJob got = runTask(jobs.getJob("42"));
    EXPECT_EQ(got.job_id, "42");
    EXPECT_EQ(runTask(jobs.cancel(got.job_id)).status, "cancelled");
    EXPECT_EQ(service.requests().back().target, "/api/v1/agent/jobs/42/cancel");
    EXPECT_EQ(service.requests().back().body, "{}");

    service.clearLog();
    struct Case {
        std::string id;
        std::string text;
    } cases[] = {{"", "job_id 为空"},  {"  ", "job_id 为空"},          {"..", "job_id 无效"},
                 {" . ", "job_id 无效"}, {std::string(129, 'a'), "job_id 无效"}};
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(failureOf(jobs.getJob(c.id))), c.text) << c.id;
        EXPECT_EQ(refusal(failureOf(jobs.advance(c.id))), c.text) << c.id;
    }
    EXPECT_TRUE(service.requests().empty()) << "refused before any request";
    // 128 characters is the longest accepted id, so exactly one request goes out.
    failureOf(jobs.getJob(std::string(128, 'a')));
    EXPECT_EQ(service.requests().size(), 1u) << "128 characters are an id";

    // A reply whose data is not an object is refused with a message of its own.
    service.script("GET", "/api/v1/agent/jobs/x", Answer::envelope(Json("x")), 1);
    EXPECT_EQ(refusal(failureOf(jobs.getJob("x"))), "未返回编排任务");
}

TEST_F(AgentApisTest, StepResultBodyKeepsItsKeysInOrderAndNeverSendsCancel) {
    service.setAgentJob(apiJob("j-1"));
    Json summary = Json::object();
    summary["tool"] = "ledger_check";
    // The trailing space of the error code is trimmed, and the body keys follow the order ok,
    // message, missing, summary, error_code.
    const AgentStepLocalResult failed(false, "缺企业", {"企业"}, summary, false, "missing_context ");
    const AgentJob after = runTask(jobs.reportStepResult("j-1", failed, 1));
    EXPECT_EQ(after.status, "failed");
    const auto r = service.requests().back();
    EXPECT_EQ(r.target, "/api/v1/agent/jobs/j-1/steps/1/result");
    EXPECT_EQ(r.body,
              R"({"ok":false,"message":"缺企业","missing":["企业"],"summary":{"tool":"ledger_check"},)"
              R"("error_code":"missing_context"})");

    // A blank error code leaves error_code out entirely, and a cancelled result never adds a
    // cancelled key.
    const AgentStepLocalResult blankCode(false, "x", {}, Json::object(), false, "   ");
    EXPECT_EQ(AgentJobApi::stepResultBody(blankCode).dump(), R"({"ok":false,"message":"x","missing":[],"summary":{}})");
    const AgentStepLocalResult cancelled(false, "用户取消确认", {}, Json::object(), true, "cancelled");
    EXPECT_FALSE(AgentJobApi::stepResultBody(cancelled).contains("cancelled"));

    service.setAgentJob(apiJob("j-2"));
    // An ok answer reported for step 1 moves current_step to 2, whose executor is the server.
    const AgentJob moved = runTask(jobs.reportStepResult("j-2", AgentStepLocalResult::answer("好", {}), 1));
    EXPECT_EQ(moved.current_step, 2) << "an ok result moves the job on";
    ASSERT_NE(moved.activeStep(), nullptr);
    EXPECT_EQ(moved.activeStep()->executor, "server");
}

TEST_F(AgentApisTest, RelayListingAndCompletionBodies) {
    // An args array reads as empty on the listed relay, and the listing is requested with limit
    // 10.
    service.addRelayRequest(Json::parse(R"({"request_id":"r 1","kind":"reports","args":["x"]})"));
    service.addRelayRequest(Json::parse(R"({"request_id":"r2","kind":"subject_balance","args":{"a":1}})"));
    const auto pending = runTask(relay.listPendingDesktopRelays());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(pending[0].args.empty());
    EXPECT_EQ(service.requestsTo("/api/v1/desktop/relay/pending").at(0).params, (standin::TextPairs{{"limit", "10"}}));

    Json result = Json::object();
    result["kind"] = "reports";
    // The request id is trimmed and its space is sent as %20; error_msg is sent even though ok is
    // true.
    runTask(relay.completeDesktopRelay(true, " r 1 ", result, "ignored? no: sent"));
    EXPECT_EQ(service.requests().back().target, "/api/v1/desktop/relay/r%201/result");
    EXPECT_EQ(service.relayCompletion("r 1")->dump(),
              R"({"ok":true,"result":{"kind":"reports"},"error_msg":"ignored? no: sent"})");
    // Without a result and with a blank error_msg the body holds only ok, and a padded error_msg
    // is trimmed; completed relays leave the pending list.
    runTask(relay.completeDesktopRelay(false, "r2", std::nullopt, "  "));
    EXPECT_EQ(service.relayCompletion("r2")->dump(), R"({"ok":false})");
    runTask(relay.completeDesktopRelay(false, "r2", std::nullopt, "  不支持的查询类型 "));
    EXPECT_EQ(service.relayCompletion("r2")->dump(), R"({"ok":false,"error_msg":"不支持的查询类型"})");
    EXPECT_TRUE(runTask(relay.listPendingDesktopRelays()).empty());

    service.clearLog();
    EXPECT_EQ(refusal(failureOf(relay.completeDesktopRelay(true, " ", std::nullopt, ""))), "request_id 为空");
    EXPECT_EQ(refusal(failureOf(relay.completeDesktopRelay(true, "..", std::nullopt, ""))), "request_id 无效");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AgentApisTest, SyncListingDownloadAndAck) {
    service.addSyncItem(Json::parse(R"({"sync_id":"s1","upload_id":"u/1","has_file":true,
        "posting":{"id":7,"posting_id":"P7","status":2}})"));
    // Six bytes with a NUL inside, so the download must keep binary content past the zero byte.
    service.setUpload("u/1", std::string("%PDF\0x", 6));
    const auto items = runTask(sync.listPending());
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].posting);
    EXPECT_EQ(runTask(sync.downloadUpload(items[0].upload_id)), QByteArray("%PDF\0x", 6));
    EXPECT_EQ(service.requests().back().target, "/api/v1/desktop/sync/uploads/u%2F1");
    // A cap of 5 bytes on this 6-byte file makes the download fail.
    EXPECT_NE(failureOf(sync.downloadUpload("u/1", 5)), nullptr) << "a file over the cap is a download failure";

    // ack trims the id, and an acknowledged item leaves the pending list.
    runTask(sync.ack(" s1 "));
    EXPECT_EQ(service.requests().back().target, "/api/v1/desktop/sync/s1/ack");
    EXPECT_TRUE(service.syncAcked("s1"));
    EXPECT_TRUE(runTask(sync.listPending()).empty());

    // An unknown upload gets a JSON reply, which the download refuses as a file.
    EXPECT_NE(failureOf(sync.downloadUpload("missing")), nullptr) << "a JSON reply is no file";
    service.clearLog();
    EXPECT_EQ(refusal(failureOf(sync.downloadUpload("  "))), "upload_id 为空");
    EXPECT_EQ(refusal(failureOf(sync.ack(""))), "sync_id 为空");
    EXPECT_EQ(refusal(failureOf(sync.ack(".."))), "sync_id 无效");
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace tavrino
