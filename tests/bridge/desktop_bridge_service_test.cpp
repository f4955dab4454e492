/*
 * Tests the desktop bridge through a scheduler whose clock only moves when a test advances it. The
 * fixture signs in a user, seeds one local company into a ledger in a temporary folder, and builds
 * the bridge from the API wrappers, the ledger worker, a dialog window, the session and that
 * clock. Each test seeds jobs, relay requests or sync items on the fixture's service, starts the
 * bridge and settles or advances the clock. It then checks the recorded requests, counted by
 * method and path, and the state of the books. The asserted timings are heartbeats every 30 s, job
 * polls every 4 s and server-step polls 2 s apart.
 */
#include "core/close_in_order.h"
#include "bridge/desktop_bridge_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <coroutine>
#include <functional>
#include <utility>

#include "api/company_api.h"
#include "api/declare_api.h"
#include "api/posting_api.h"
#include "bridge/agent_apis.h"
#include "bridge/agent_dialog_host.h"
#include "platform/attachment_store.h"
#include "qt/fake_scheduler.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/app_session.h"

namespace tavrino {
namespace {

using standin::AgentJobScript;
using standin::Answer;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::runTask;

// A shown window whose question dialog stays open until the test closes it as the user would.
class ShownWindow : public AgentDialogHost {
public:
    // Read through windowShown; a test sets it false to act as a hidden window, so the bridge
    // leaves jobs alone while it stays false.
    bool shown = true;
    bool windowShown() const override { return shown; }

    // Records the question, then suspends on Open until close() resumes it; the exchange hands
    // back the reply and resets it, so a later question never sees an old reply.
    QCoro::Task<std::optional<std::string>> askText(std::string question) override {
        asked.push_back(question);
        co_await Open{this};
        co_return std::exchange(answer, std::nullopt);
    }
    // The write confirmation is agreed to; the month close's own question is answered by closeAnswer.
    QCoro::Task<bool> confirmFacts(executor::ConfirmCopy copy, std::vector<std::string>) override {
        // Any title is recorded, including a title the bridge takes from the job's playbook, so
        // tests can check which dialogs appeared and in what order.
        asked.push_back(copy.title);
        co_return true;
    }
    // Answers every month-close question with closeAnswer; the default false means the user says
    // no.
    QCoro::Task<bool> confirm(std::string title, std::string, std::string) override {
        asked.push_back(title);
        co_return closeAnswer;
    }
    bool closeAnswer = false;
    // True only between a suspended askText and the close() that resumes it.
    bool dialogOpen() const { return static_cast<bool>(waiting); }
    // The reply is stored before resuming because the resumed coroutine reads it at once; exchange
    // empties the handle first, so dialogOpen is false while the bridge carries on.
    void close(std::optional<std::string> reply) {
        answer = std::move(reply);
        std::exchange(waiting, {}).resume();
    }
    std::vector<std::string> asked;

private:
    // An awaiter that always suspends and keeps the handle in the window; await_suspend returns
    // void, so the coroutine stays suspended until close().
    struct Open {
        ShownWindow* w;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { w->waiting = h; }
        void await_resume() const noexcept {}
    };
    // Empty whenever no question dialog is open.
    std::coroutine_handle<> waiting;
    std::optional<std::string> answer;
};

// Tax id of the one company seeded into the local books; jobs, relay requests and sync items use
// it unless a test gives another.
constexpr const char* kTax = "91110000MA01";

// A job at its local check_context step; a server step follows when asked.
Json job(const std::string& id, const std::string& createdAt, bool serverStep = false, const char* taxId = kTax) {
    // Step 1 is always the local check_context step waiting for the desktop; it runs no writing
    // tool, so a driven job finishes on it.
    Json steps = Json::array();
    steps.push_back({{"step_no", 1}, {"step_type", "local.check_context"}, {"executor", "local"},
                     {"status", "awaiting_local"}});
    if (serverStep)
        steps.push_back({{"step_no", 2}, {"step_type", "server.declare_tax_zero"}, {"executor", "server"},
                         {"status", "pending"}});
    // The job points at step 1 and period 2024-04, the month the session also selects, so the
    // posted context message names April.
    return {{"job_id", id},     {"tax_id", taxId},          {"period", "2024-04"}, {"playbook", "agent"},
            {"user_ask", "查账"}, {"status", "awaiting_local"}, {"current_step", 1}, {"created_at", createdAt},
            {"steps", steps}};
}

// Tests share one signed-in service, one set of books under owner uid 1 and one bridge; every
// member is rebuilt for each test.
class DesktopBridgeTest : public test::ServiceFixture {
protected:
    // Order matters: attachments and the worker are bound to owner 1 before any sync can archive
    // files. The seeded company carries a password that expectNoSecretsSent later looks for in
    // every request.
    DesktopBridgeTest() {
        signInSeedUser();
        AttachmentStore::setSupportDirectory(dir.str());
        AttachmentStore::setOwnerUid(1);
        runTask(worker.bindOwner(1));
        auto seed = [](LocalLedger& l) {
            l.upsertCompany("甲公司", kTax, {.enablePeriod = "2024-01", .taxLoginPassword = "ledger-secret"});
        };
        runTask(worker.run(std::move(seed)));
        session.setPeriod("2024-04");
        // Gives the clock a predicate that is true once the bridge has no I/O outstanding, so
        // settling can take the bridge's own requests into account.
        clock.watch([this] { return !bridge.awaitingIo(); });
    }
    // Stops the bridge in the destructor body, before any member is destroyed, so no bridge timer
    // fires against members that are being torn down.
    ~DesktopBridgeTest() override { bridge.stop(); }

    // Counts recorded requests to one path with the given method; GET and POST to the same path
    // are told apart this way.
    size_t count(const std::string& method, std::string_view path) {
        size_t n = 0;
        for (const auto& r : service.requestsTo(path))
            if (r.method == method) ++n;
        return n;
    }
    // No request may carry a password of a company or a local path.
    void expectNoSecretsSent() {
        for (const auto& r : service.requests()) {
            EXPECT_EQ(r.body.find(standin::StandinService::kDummyPortalPassword), std::string::npos) << r.path;
            EXPECT_EQ(r.body.find("ledger-secret"), std::string::npos) << r.path;
            EXPECT_EQ(r.body.find(dir.str()), std::string::npos) << r.path;
        }
    }
    // Starts the bridge and lets every immediate poll, heartbeat and drive run to completion
    // without moving time forward.
    void startAndSettle() {
        bridge.start();
        clock.settle();
    }

    // Declared first because the worker's ledger is opened in this folder and members are built in
    // declaration order.
    test::TempDir dir;
    LedgerWorker worker{std::make_unique<LocalLedger>(dir.str())};
    AppSession session{prefs};
    AgentJobApi jobs{api};
    CompanyApi companies{api};
    DeclareApi declare{api};
    DesktopSyncApi sync{api};
    PostingApi posting{api};
    MobileRelayApi relay{api};
    ShownWindow window;
    // Local time 2024-05-01 09:41:00; the staleness tests measure job creation times against it.
    test::FakeScheduler clock{fromLocal({2024, 5, 1, 9, 41, 0, 0})};
    // Declared last, so it is built after every dependency it keeps a reference to and destroyed
    // before any of them.
    DesktopBridgeService bridge{
        DesktopBridgeDeps{jobs, companies, declare, sync, worker, &window, posting, relay, session, &clock}};
};

// A second start adds nothing: the clock still holds just two timers, one for heartbeats and one
// for ticks, and only one heartbeat is sent.
TEST_F(DesktopBridgeTest, HeartbeatsAndTicksRunOnTheirPeriods) {
    bridge.start();
    bridge.start();
    clock.settle();
    EXPECT_EQ(clock.liveTimers(), 2u);
    ASSERT_EQ(count("POST", "/api/v1/desktop/heartbeat"), 1u);
    const Json first = service.requestsTo("/api/v1/desktop/heartbeat").at(0).json();
    // The heartbeat sends an empty app_version until one is set; the device id must match desk-,
    // some text, a dash and one to six hex digits.
    EXPECT_EQ(first.value("app_version", "-"), "") << "the version is not known yet";
    const std::string device = first.value("device_id", "");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^desk-.+-[0-9a-f]{1,6}$")).match(QString::fromStdString(device)).hasMatch())
        << device;

    bridge.appVersion = "1.2.3";
    clock.advance(seconds(60));
    // Over 60 s, heartbeats come at 0, 30 and 60 s, which makes 3; job lists come at 0, 4, …, 60
    // s, which makes 16.
    EXPECT_EQ(count("POST", "/api/v1/desktop/heartbeat"), 3u) << "at 0, 30 and 60 s";
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs"), 16u) << "at once, then every 4 s";
    EXPECT_EQ(service.requestsTo("/api/v1/desktop/heartbeat").back().json()["app_version"], "1.2.3");

    // Stopping removes both timers, and another minute brings no heartbeat; a restart reuses the
    // same device id.
    bridge.stop();
    EXPECT_EQ(clock.liveTimers(), 0u);
    clock.advance(seconds(60));
    EXPECT_EQ(count("POST", "/api/v1/desktop/heartbeat"), 3u);
    startAndSettle();
    EXPECT_EQ(service.requestsTo("/api/v1/desktop/heartbeat").back().json()["device_id"], device)
        << "the device id stays for the object's life";
}

// The clock reads 09:41:00. "old" was created 11 minutes before and is cancelled without being
// read. "edge" was created exactly 10 minutes before and is still driven, as are the blank and
// unreadable times.
TEST_F(DesktopBridgeTest, StaleJobsAreCancelledByTheirLocalCreationTime) {
    service.setAgentJob(job("old", "2024-05-01 09:30:00"));
    // A T between date and time is read the same as a space.
    service.setAgentJob(job("edge", "2024-05-01T09:31:00"));
    service.setAgentJob(job("blank", ""));
    service.setAgentJob(job("junk", "yesterday"));
    startAndSettle();
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/old/cancel"), 1u);
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs/old"), 0u);
    for (const char* driven : {"edge", "blank", "junk"}) {
        EXPECT_EQ(count("POST", std::string("/api/v1/agent/jobs/") + driven + "/steps/1/result"), 1u) << driven;
        EXPECT_EQ(service.agentJob(driven)->value("status", ""), "succeeded") << driven;
    }
    const Json posted = service.requestsTo("/api/v1/agent/jobs/edge/steps/1/result").at(0).json();
    // The check_context answer names the seeded company, its tax id and the session's period.
    EXPECT_EQ(posted.value("message", ""), "当前企业：甲公司（税号 91110000MA01），属期 2024-04");
    EXPECT_EQ(posted.value("summary", Json::object()).value("tool", ""), "check_context");
    expectNoSecretsSent();
}

// A server step that reports running on every poll is advanced once. It is then watched for a
// bounded number of polls, and the job is left running.
TEST_F(DesktopBridgeTest, AServerStepRunningForEverIsWatchedOnceThenLeft) {
    service.setAgentJob(job("j", "2024-05-01 09:40:00", true), AgentJobScript{.serverRunningPolls = -1});
    startAndSettle();
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/advance"), 1u);
    clock.advance(seconds(200));
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/advance"), 1u) << "not advanced again";
    // 61 GETs are one read by the drive plus 60 polls 2 s apart. That is 120 s in all, well inside
    // the 200 s advanced, and later 4 s ticks do not start the wait again.
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs/j"), 61u) << "the drive's read, then 60 waits";
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/steps/1/result"), 1u);
}

// The server step reports running for two polls and finished on the third, so the drive goes on to
// step 3, whose tool is check_context.
TEST_F(DesktopBridgeTest, ServerStepsThatFinishLetTheDriveGoOn) {
    Json j = job("j", "2024-05-01 09:40:00", true);
    j["steps"].push_back({{"step_no", 3}, {"step_type", "local.x"}, {"tool", "check_context"}, {"status", "pending"}});
    service.setAgentJob(j, AgentJobScript{.serverRunningPolls = 2});
    startAndSettle();
    clock.advance(seconds(6));
    // 4 reads are the drive's read plus polls at 2, 4 and 6 s; the 6 s advance covers exactly
    // these.
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs/j"), 4u) << "read, then three polls 2 s apart";
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/steps/3/result"), 1u);
    EXPECT_EQ(service.agentJob("j")->value("status", ""), "succeeded");
}

// Even if the service keeps step 1 current after its result, one drive posts its result only once
// instead of looping on it.
TEST_F(DesktopBridgeTest, ALocalStepKeptCurrentIsPostedOncePerDrive) {
    service.setAgentJob(job("j", "2024-05-01 09:40:00"), AgentJobScript{.stepStaysCurrent = true});
    startAndSettle();
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/steps/1/result"), 1u);
}

// Stopping mid-wait lets the GET already in flight finish, and exactly one more request is
// recorded.
TEST_F(DesktopBridgeTest, StopDuringAServerWaitEndsAfterTheReadInFlight) {
    service.setAgentJob(job("j", "2024-05-01 09:40:00", true), AgentJobScript{.serverRunningPolls = -1});
    startAndSettle();
    const size_t reads = count("GET", "/api/v1/agent/jobs/j");
    const size_t requests = service.requests().size();
    bridge.stop();
    clock.advance(seconds(120));
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs/j"), reads + 1) << "the read ending the wait, nothing after";
    EXPECT_EQ(service.requests().size(), requests + 1) << "no pass, listing, relay, sync or heartbeat after it";
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/advance"), 1u);
}

// The job's own tax id decides the company, not the company selected in the session. 9999 is known
// nowhere, and 9222 is in the service's company list but not in the local books.
TEST_F(DesktopBridgeTest, AJobAboutAnUnknownCompanyRunsNoTool) {
    service.addCompany(standin::StandinService::kFullUid, "9222", "乙公司");
    service.setAgentJob(job("j", "2024-05-01 09:40:00", false, "9999"));
    service.setAgentJob(job("cloud", "2024-05-01 09:40:00", false, "9222"));
    CompanyItem selected;
    selected.company_name = "甲公司";
    selected.tax_id = kTax;
    session.selectCompany(selected);
    startAndSettle();
    const Json posted = service.requestsTo("/api/v1/agent/jobs/j/steps/1/result").at(0).json();
    EXPECT_EQ(posted.dump(), R"({"ok":false,"message":"未找到任务对应的企业","missing":["企业"],"summary":{},)"
                             R"("error_code":"missing_context"})");
    const Json cloud = service.requestsTo("/api/v1/agent/jobs/cloud/steps/1/result").at(0).json();
    // Found in the cloud list, but with no books here: no context a later write could go on with.
    EXPECT_EQ(cloud.value("message", ""), "本地账本中没有该企业，未执行");
    EXPECT_EQ(cloud.value("error_code", ""), "missing_context");
    expectNoSecretsSent();
}

// While the window is hidden, stale jobs are still cancelled but fresh ones are not read; the next
// 4 s tick after showing the window drives them.
TEST_F(DesktopBridgeTest, NoWindowLeavesJobsForALaterTick) {
    window.shown = false;
    service.setAgentJob(job("old", "2024-05-01 09:00:00"));
    service.setAgentJob(job("j", "2024-05-01 09:40:00"));
    startAndSettle();
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/old/cancel"), 1u) << "stale jobs are still cancelled";
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs/j"), 0u);
    window.shown = true;
    clock.advance(seconds(4));
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/steps/1/result"), 1u);
}

// A relay request for the seeded company and April unless told otherwise; args defaults to an
// empty object.
Json relayRequest(const std::string& id, const std::string& kind, Json args = Json::object(),
                  const std::string& taxId = kTax, const std::string& period = "2024-04") {
    return {{"request_id", id}, {"tax_id", taxId}, {"period", period}, {"kind", kind}, {"args", std::move(args)}};
}

// Kinds match exactly, so "Reports" is refused while "reports" is served. The report type, tax id
// and period are trimmed of spaces, and the report type defaults to income.
TEST_F(DesktopBridgeTest, RelayRequestsAreAnsweredFromTheBooks) {
    service.addRelayRequest(relayRequest("caps", "Reports"));
    service.addRelayRequest(relayRequest("income", "reports"));
    service.addRelayRequest(relayRequest("cash", "reports", {{"report_type", " cashFlow "}}));
    service.addRelayRequest(relayRequest("foreign", "reports", Json::object(), "9999"));
    service.addRelayRequest(relayRequest("month", "subject_balance", Json::object(), kTax, "2024-13"));
    service.addRelayRequest(relayRequest("vouchers", "voucher_summary", Json::object(), " 91110000MA01 ", " 2024-04 "));
    startAndSettle();

    EXPECT_EQ(service.relayCompletion("caps")->dump(), R"({"ok":false,"error_msg":"不支持的查询类型"})");
    EXPECT_EQ(service.relayCompletion("foreign")->dump(), R"({"ok":false,"error_msg":"企业不存在"})");
    EXPECT_EQ(service.relayCompletion("month")->dump(), R"({"ok":false,"error_msg":"属期无效"})");
    const Json income = (*service.relayCompletion("income"))["result"];
    EXPECT_EQ(income.value("report_type", ""), "income");
    EXPECT_EQ(income.value("kind", ""), "reports");
    EXPECT_FALSE(income.value("lines", Json::array()).empty());
    const Json cash = (*service.relayCompletion("cash"))["result"];
    EXPECT_EQ(cash.value("report_type", ""), "cashFlow");
    EXPECT_NE(cash.value("lines", Json()), income.value("lines", Json())) << "the cash-flow lines";
    const Json vouchers = (*service.relayCompletion("vouchers"))["result"];
    EXPECT_EQ(vouchers.dump(), R"({"kind":"voucher_summary","tax_id":"91110000MA01","period":"2024-04",)"
                               R"("voucher_count":0,"unaudited_count":0,"recent":[]})");
    // Every relay request, including each refused one, is completed, so none is left pending.
    EXPECT_TRUE(runTask(relay.listPendingDesktopRelays()).empty());
}

// A sync item with a balanced two-line posting of 100 on each side. Each key in extra replaces the
// top-level field of that name, and a "posting" key replaces the whole posting.
Json syncItem(const std::string& id, int status, Json extra = Json::object()) {
    Json item = {{"sync_id", id},       {"kind", "posting"}, {"tax_id", kTax}, {"period", "2024-04"},
                 {"posting_id", "P-" + id}, {"upload_id", ""},  {"has_file", false}};
    // The posting's id 77 becomes the archive folder name checked in the sync test.
    item["posting"] = {{"id", 77},          {"posting_id", "P-" + id}, {"tax_id", kTax}, {"status", status},
                       {"balanced", true}, {"entries", Json::array({{{"class_id", "1002"}, {"class_name", "银行存款"},
                                                                      {"class_side", 0}, {"amount", "100"},
                                                                      {"resume", "收款"}, {"date_record", "2024-04-03"}},
                                                                     {{"class_id", "5001"}, {"class_name", "主营业务收入"},
                                                                      {"class_side", 1}, {"amount", "100"},
                                                                      {"resume", "收款"}, {"date_record", "2024-04-03"}}})}};
    for (auto& [k, v] : extra.items()) item[k] = v;
    return item;
}

// Counts April vouchers of the seeded company in the books, read through the worker.
size_t vouchersOfApril(LedgerWorker& worker) {
    auto read = [](LocalLedger& l) { return l.listVouchers(kTax, std::string("2024-04")).size(); };
    return runTask(worker.run(std::move(read)));
}

// Status 1 is not finished and stays pending. Status 3 and a posting that is not an object can
// never be imported and are acknowledged. An unknown company or an invalid period is held for the
// user and not acknowledged.
TEST_F(DesktopBridgeTest, SyncImportsFinishedTasksOfLocalCompaniesOnly) {
    service.addSyncItem(syncItem("busy", 1));
    service.addSyncItem(syncItem("failed", 3));
    service.addSyncItem(syncItem("none", 2, {{"posting", "x"}}));
    service.addSyncItem(syncItem("foreign", 2, {{"tax_id", "9999"}}));
    service.addSyncItem(syncItem("month", 2, {{"period", "2024-13"}}));
    // A blank file name and an empty posting_id still import; the attachment is then archived
    // under the name attachment.bin.
    service.addSyncItem(syncItem("ok", 2, {{"has_file", true}, {"upload_id", "u1"}, {"file_name", " "},
                                           {"posting_id", ""}}));
    // The debit stays 100 while the credit drops to 90, so the import fails and the item stays
    // pending for a later tick.
    Json unbalanced = syncItem("bad", 2);
    unbalanced["posting"]["entries"][1]["amount"] = "90";
    service.addSyncItem(unbalanced);
    service.setUpload("u1", "%PDF-1.4");
    startAndSettle();

    EXPECT_FALSE(service.syncAcked("bad")) << "a failed import stays pending";
    EXPECT_FALSE(service.syncAcked("busy"));
    EXPECT_TRUE(service.syncAcked("failed")) << "never importable: acknowledged";
    EXPECT_TRUE(service.syncAcked("none"));
    EXPECT_FALSE(service.syncAcked("foreign"));
    EXPECT_FALSE(service.syncAcked("month"));
    EXPECT_TRUE(service.syncAcked("ok"));
    // Only "ok" is written, which makes one voucher; "bad" failed and every other item was
    // skipped.
    EXPECT_EQ(vouchersOfApril(worker), 1u) << "only the local company's task";
    const QString archived = QString::fromStdString(AttachmentStore::rootPathForOwner()) + "/" + kTax + "/77/attachment.bin";
    EXPECT_TRUE(QFileInfo::exists(archived)) << archived.toStdString();

    // Held items keep the order they were seen in, each with the reason shown to the user.
    ASSERT_EQ(bridge.heldSyncItems().size(), 2u);
    EXPECT_EQ(bridge.heldSyncItems()[0].syncId, "foreign");
    EXPECT_EQ(bridge.heldSyncItems()[1].syncId, "month");
    EXPECT_EQ(bridge.heldSyncItems()[1].reason, "同步的分录属期无效，未导入");

    // A later tick sees the held items again but adds no second entry for them, and the
    // acknowledged upload is not downloaded again.
    clock.advance(seconds(4));
    EXPECT_EQ(bridge.heldSyncItems().size(), 2u) << "one to-do per item, however often it is seen";
    EXPECT_EQ(count("GET", "/api/v1/desktop/sync/uploads/u1"), 1u);
    expectNoSecretsSent();
}

// A file name and posting id made of parent-directory steps must not lead out of the owner's
// attachment folder.
TEST_F(DesktopBridgeTest, SyncFilesStayInsideTheOwnersFolderAndFailuresDoNotStopTheImport) {
    service.addSyncItem(syncItem("dots", 2, {{"has_file", true}, {"upload_id", "u1"}, {"file_name", "../../a.pdf"},
                                             {"posting_id", ".."}}));
    service.addSyncItem(syncItem("lost", 2, {{"has_file", true}, {"upload_id", "missing"}, {"posting_id", "P-lost"}}));
    service.setUpload("u1", "%PDF-1.4");
    startAndSettle();
    EXPECT_TRUE(service.syncAcked("dots"));
    EXPECT_TRUE(service.syncAcked("lost")) << "a failed download still imports";
    const QDir root(QString::fromStdString(AttachmentStore::rootPathForOwner()));
    int files = 0;
    // Walks the whole temporary folder, not just the owner's root, so a file written outside the
    // root would still be counted.
    std::function<void(const QDir&)> walk = [&](const QDir& d) {
        for (const auto& info : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (info.isDir()) walk(QDir(info.filePath()));
            else if (info.fileName().endsWith(QStringLiteral(".pdf"))) {
                ++files;
                // Canonical paths resolve any .. parts; the trailing slash stops a sibling folder
                // whose name merely begins with the root's name from passing.
                EXPECT_TRUE(info.canonicalFilePath().startsWith(root.canonicalPath() + "/")) << info.filePath().toStdString();
            }
        }
    };
    walk(QDir(QString::fromStdString(dir.str())));
    EXPECT_EQ(files, 1);
}

// The download takes 300 ms; as soon as it is seen, the worker is rebound to owner 2 while the
// request is still in flight.
TEST_F(DesktopBridgeTest, AnOwnerChangeDuringADownloadAbandonsTheImport) {
    service.addSyncItem(syncItem("s", 2, {{"has_file", true}, {"upload_id", "u1"}}));
    Answer slow = Answer::text("%PDF-1.4", "application/octet-stream");
    slow.delay = milliseconds(300);
    service.script("GET", "/api/v1/desktop/sync/uploads/u1", slow);
    bool rebound = false;
    // Keeps the rebinding task alive beyond the lambda call that starts it.
    std::optional<QCoro::Task<void>> rebind;
    clock.watch([&] {
        if (!rebound && !service.requestsTo("/api/v1/desktop/sync/uploads/u1").empty()) {
            rebound = true;
            rebind.emplace(worker.bindOwner(2));
        }
        // Still reports the bridge's outstanding I/O, like the fixture's own predicate.
        return !bridge.awaitingIo();
    });
    startAndSettle();
    ASSERT_TRUE(rebound);
    EXPECT_FALSE(service.syncAcked("s"));
    // Binding owner 1 again shows that no April voucher was written for it, and the item was not
    // acknowledged.
    runTask(worker.bindOwner(1));
    EXPECT_EQ(vouchersOfApril(worker), 0u);
}

// An ask_user step opens a dialog that stays open. The job poll waits on it, while sync and relay
// polls go on with every tick.
TEST_F(DesktopBridgeTest, AnOpenDialogHoldsUpOnlyTheJobPoll) {
    Json asking = job("j", "2024-05-01 09:40:00");
    asking["steps"][0] = {{"step_no", 1}, {"step_type", "local.ask_user"}, {"tool", "ask_user"}, {"executor", "local"},
                          {"status", "awaiting_local"}, {"args", {{"question", "哪个月？"}}}};
    service.setAgentJob(asking);
    startAndSettle();
    ASSERT_TRUE(window.dialogOpen());
    ASSERT_EQ(count("GET", "/api/v1/agent/jobs"), 1u);

    service.addSyncItem(syncItem("later", 2));
    service.addRelayRequest(relayRequest("later", "voucher_summary"));
    clock.advance(seconds(8));
    // Three polls each: at 0 s, 4 s and 8 s.
    EXPECT_EQ(count("GET", "/api/v1/desktop/sync/pending"), 3u) << "each later tick polls sync";
    EXPECT_EQ(count("GET", "/api/v1/desktop/relay/pending"), 3u) << "and the relay";
    EXPECT_TRUE(service.syncAcked("later"));
    EXPECT_TRUE(service.relayCompletion("later").has_value());
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs"), 1u) << "never a second job poll";
    EXPECT_EQ(window.asked, std::vector<std::string>{"哪个月？"});

    // The user cancels: the job is cancelled, no result is posted, and the job poll is free again.
    window.close(std::nullopt);
    clock.settle();
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/cancel"), 1u);
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/steps/1/result"), 0u);
    clock.advance(seconds(4));
    // Once the dialog is closed, the next tick lists jobs again, making 2; the cancelled job is
    // not asked about again.
    EXPECT_EQ(count("GET", "/api/v1/agent/jobs"), 2u);
    EXPECT_EQ(window.asked.size(), 1u);
}

}  // namespace
}  // namespace tavrino

namespace tavrino {
namespace {

// A job that confirms a write of its playbook (its point `title`, when given), then closes April.
Json confirmThenClose(const std::string& id, const std::string& playbook, const std::string& title = {}) {
    // Two local steps: a user_confirm carrying the title, then a pending month_close_run for
    // April.
    Json j = job(id, "2024-05-01 09:40:00");
    j["playbook"] = playbook;
    j["steps"] = Json::array(
        {{{"step_no", 1}, {"step_type", "local.user_confirm"}, {"tool", "user_confirm"}, {"args", {{"title", title}}},
          {"executor", "local"}, {"status", "awaiting_local"}},
         {{"step_no", 2}, {"step_type", "local.month_close_run"}, {"tool", "month_close_run"}, {"executor", "local"},
          {"status", "pending"}}});
    return j;
}

// Reads from the books whether the seeded company's April is marked closed.
bool aprilClosed(LedgerWorker& worker) {
    return runTask(worker.run([](LocalLedger& l) { return l.getPeriodClose(kTax, "2024-04").closed; }));
}

// The invoice playbook's confirmation appears with the playbook's own title. The close then asks
// its own question, the window answers no, and the job ends cancelled with no step 2 result.
TEST_F(DesktopBridgeTest, AnInvoiceConfirmationIsNoConsentToCloseTheMonth) {
    // The months before April are closed, so that the close is asked about rather than refused.
    runTask(worker.run([](LocalLedger& l) { test::closeMonthsBefore(l, kTax, "2024-04"); }));
    service.setAgentJob(confirmThenClose("j", "invoice_blue"));
    startAndSettle();
    EXPECT_EQ(window.asked, (std::vector<std::string>{"确认开具蓝票", "确认月末结账"}));
    EXPECT_EQ(service.agentJob("j")->value("status", ""), "cancelled");
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j/steps/2/result"), 0u);
    EXPECT_FALSE(aprilClosed(worker)) << "the user cancelled the close";
}

// A 5-unit voucher left unaudited in April makes the close fail once it runs.
TEST_F(DesktopBridgeTest, ARefusedCloseFailsTheJob) {
    auto unaudited = [](LocalLedger& l) {
        test::closeMonthsBefore(l, kTax, "2024-04");  // refused for its voucher, not for the months before it
        LocalVoucherEntry debit, credit;
        debit.class_id = "1002", debit.class_name = "银行存款", debit.class_side = 0, debit.amount = "5";
        credit.class_id = "5001", credit.class_name = "主营业务收入", credit.class_side = 1, credit.amount = "5";
        l.createManualVoucher(kTax, "2024-04", "2024-04-10", "未审", {debit, credit}, "会计");
    };
    runTask(worker.run(std::move(unaudited)));
    // A confirmation titled as this month's close stands for the close's question, so only one
    // dialog appears, and it carries the close's title.
    service.setAgentJob(confirmThenClose("j", "agent", "本月月末结账"));
    startAndSettle();
    EXPECT_EQ(window.asked, std::vector<std::string>{"确认月末结账"}) << "the confirmation was the close's own question";
    const Json posted = service.requestsTo("/api/v1/agent/jobs/j/steps/2/result").at(0).json();
    EXPECT_EQ(posted.value("ok", true), false);
    // The refusal goes back as a failed step with exec_failed, the job ends failed, and April
    // stays open.
    EXPECT_EQ(posted.value("message", ""), "月末结账失败：尚有 1 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
    EXPECT_EQ(posted.value("error_code", ""), "exec_failed");
    EXPECT_EQ(service.agentJob("j")->value("status", ""), "failed");
    EXPECT_FALSE(aprilClosed(worker));
}

}  // namespace
}  // namespace tavrino
