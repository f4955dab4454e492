// One agent job from the service's plan to its end: the real bridge, executor, ApiClient and the
// window's dialog host against the stand-in, in virtual time, with a scripted prompter on the window.
//
// Every question a job asks names what its yes lets happen, and the yes covers that and no more
// for as long as the job lives. Where a job asks the user, records what a yes covered, or advances
// a step of the service, found with
//   grep -rnE "confirmFacts\(|->confirm\(|askText\(|invoiceForm\(|agreeTo(Steps|Close)|consent->lets|
//              jobApi\.(advance|cancel|reportStepResult)" src/bridge src/local/agent
// - LocalAgentExecutor::userConfirmTool: the confirmation, its copy from the job's playbook (never
//   the step's), the close alone only when nothing but the close can follow; its yes recorded;
// - LocalAgentExecutor::monthCloseRunTool: the close's own question unless a yes named this close,
//   the close alone only when nothing but the close can follow, else the job's question naming the
//   close; its yes recorded;
// - LocalAgentExecutor::askUserTool and collectInvoiceArgsTool: questions whose answers consent to
//   nothing (the form's data goes out only as a step a yes must cover);
// - DesktopBridgeService::driveJob: every local step and every step of the service passes the job's
//   record (JobConsent::lets, kept per job in consents_ across drives) before it runs or is
//   advanced; the answer posted (reportStepResult) or the job cancelled (refuseUncovered, cancelJob);
// - UserWaitHost (desktop_bridge_service.cpp) passes questions to the window unchanged.
// EveryQuestionOfAJobCoversOnlyWhatItNamed and AYesStandsOnlyForWhatItsQuestionNamed drive them.
#include <httplib.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/close_in_order.h"
#include "api/company_api.h"
#include "api/declare_api.h"
#include "api/posting_api.h"
#include "bridge/agent_apis.h"
#include "bridge/desktop_bridge_service.h"
#include "platform/attachment_store.h"
#include "qt/fake_scheduler.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/app_session.h"
#include "ui/fake_prompter.h"
#include "ui/page_loads.h"
#include "ui/pages/desk/month_close_page.h"
#include "ui/window_dialog_host.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using test::runTask;

constexpr const char* kAgentJobE2eTax = "91110000MA01";

Json plannedJob(const std::string& id) {
    Json steps = Json::array();
    steps.push_back({{"step_no", 1}, {"step_type", "local.user_confirm"}, {"executor", "local"}, {"tool", "user_confirm"},
                     {"status", "awaiting_local"}});
    steps.push_back({{"step_no", 2}, {"step_type", "local.ledger_check"}, {"executor", "local"}, {"tool", "ledger_check"},
                     {"args", {{"check", "risk_overview"}}}, {"status", "pending"}});
    steps.push_back({{"step_no", 3}, {"step_type", "server.declare_tax_zero"}, {"executor", "server"},
                     {"status", "pending"}});
    return {{"job_id", id},       {"tax_id", kAgentJobE2eTax},           {"period", "2024-04"}, {"playbook", "agent"},
            {"user_ask", "巡检一下"}, {"status", "awaiting_local"}, {"current_step", 1}, {"created_at", ""},
            {"steps", steps}};
}

class AgentJobEndToEndTest : public test::ServiceFixture {
protected:
    AgentJobEndToEndTest() {
        signInSeedUser();
        AttachmentStore::setSupportDirectory(dir.str());
        AttachmentStore::setOwnerUid(1);
        runTask(worker.bindOwner(1));
        runTask(worker.run([](LocalLedger& l) {
            l.upsertCompany("甲公司", kAgentJobE2eTax, {.enablePeriod = "2024-01", .taxLoginPassword = "ledger-secret"});
            test::closeMonthsBefore(l, kAgentJobE2eTax, "2024-04");  // the jobs close 2024-04, in its turn
        }));
        session.setPeriod("2024-04");
        UiPrompter::attach(&window, &prompter);
        window.show();
        clock.watch([this] { return !bridge.awaitingIo(); });
    }
    ~AgentJobEndToEndTest() override { bridge.stop(); }

    // Selects 甲公司 in the window and queues the stand-in's demo job `planned` through its control
    // endpoint, as `curl -d @job.json …/standin/jobs` would; the queued job's id (empty: refused).
    std::string queueForTheCompany(const Json& planned) {
        CompanyItem company;
        company.company_name = "甲公司";
        company.tax_id = kAgentJobE2eTax;
        session.selectCompany(company);
        httplib::Client control("127.0.0.1", service.port());
        const auto queued = control.Post("/standin/jobs", planned.dump(), "application/json");
        return queued ? Json::parse(queued->body)["data"].value("job_id", "") : std::string();
    }

    size_t count(const std::string& method, std::string_view path) {
        size_t n = 0;
        for (const auto& r : service.requestsTo(path))
            if (r.method == method) ++n;
        return n;
    }

    test::TempDir dir;
    LedgerWorker worker{std::make_unique<LocalLedger>(dir.str())};
    AppSession session{prefs};
    AgentJobApi jobs{api};
    CompanyApi companies{api};
    DeclareApi declare{api};
    DesktopSyncApi sync{api};
    PostingApi posting{api};
    MobileRelayApi relay{api};
    QWidget window;
    test::FakePrompter prompter;
    // The window's host, keeping what the bridge told the user besides showing it.
    struct TellingHost : WindowDialogHost {
        using WindowDialogHost::WindowDialogHost;
        void tell(std::string sentence) override {
            told.push_back(sentence);
            WindowDialogHost::tell(std::move(sentence));
        }
        std::vector<std::string> told;
    } host{&window};
    test::FakeScheduler clock{fromLocal({2024, 5, 1, 9, 41, 0, 0})};
    DesktopBridgeService bridge{
        DesktopBridgeDeps{jobs, companies, declare, sync, worker, &host, posting, relay, session, &clock}};
};

TEST_F(AgentJobEndToEndTest, ConfirmedJobRunsItsLocalStepsAndTheServerStepToTheEnd) {
    service.setAgentJob(plannedJob("j-1"));
    prompter.factsAnswers = {true};
    bridge.start();
    clock.settle();
    clock.advance(std::chrono::seconds(20));

    ASSERT_EQ(prompter.factsCalls.size(), 1u);
    EXPECT_EQ(prompter.factsCalls[0].copy.title, "确认继续执行");
    ASSERT_EQ(count("POST", "/api/v1/agent/jobs/j-1/steps/1/result"), 1u);
    const Json first = service.requestsTo("/api/v1/agent/jobs/j-1/steps/1/result").at(0).json();
    EXPECT_EQ(first.value("summary", Json()).dump(),
              R"({"confirmed":true,"playbook":"agent","facts":["企业：甲公司","属期：2024-04"],"tool":"user_confirm"})");
    ASSERT_EQ(count("POST", "/api/v1/agent/jobs/j-1/steps/2/result"), 1u);
    const Json second = service.requestsTo("/api/v1/agent/jobs/j-1/steps/2/result").at(0).json();
    const Json summary = second.value("summary", Json());
    ASSERT_TRUE(summary.is_object() && !summary.empty()) << second.dump();
    EXPECT_EQ(summary.begin().key(), "check");
    EXPECT_EQ(summary.value("check", ""), "risk_overview");
    EXPECT_EQ((--summary.end()).key(), "tool");
    EXPECT_EQ(summary.value("tool", ""), "ledger_check");
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j-1/advance"), 1u);
    EXPECT_EQ(service.agentJob("j-1")->value("status", ""), "succeeded");

    // Once it ended, nothing more is asked about it.
    const size_t requests = service.requestsTo("/api/v1/agent/jobs/j-1").size();
    clock.advance(std::chrono::seconds(20));
    EXPECT_EQ(service.requestsTo("/api/v1/agent/jobs/j-1").size(), requests);
    for (const auto& r : service.requests()) {
        EXPECT_EQ(r.body.find(standin::StandinService::kDummyPortalPassword), std::string::npos) << r.path;
        EXPECT_EQ(r.body.find("ledger-secret"), std::string::npos) << r.path;
    }
}

TEST_F(AgentJobEndToEndTest, ACancelledConfirmationCancelsTheJobWithoutAResult) {
    service.setAgentJob(plannedJob("j-2"));
    prompter.factsAnswers = {false};
    bridge.start();
    clock.settle();
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(prompter.factsCalls.size(), 1u);
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j-2/cancel"), 1u);
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j-2/steps/1/result"), 0u);
}

// A demo job of the stand-in, queued through its control endpoint: the invoice form, the
// confirmation listing what the form step found, and the issue on the service's side.
TEST_F(AgentJobEndToEndTest, AQueuedDemoInvoiceJobRunsToItsEndAndItsConfirmationListsTheFormsFacts) {
    const Json planned = standin::StandinService::demoAgentJobs().at(2);
    ASSERT_EQ(planned.value("playbook", ""), "invoice_blue");
    const std::string id = queueForTheCompany(planned);
    ASSERT_FALSE(id.empty());

    prompter.invoiceAnswers = {executor::invoiceFormFromArgs(planned["steps"][0]["args"])};
    prompter.factsAnswers = {true};
    bridge.start();
    clock.settle();
    clock.advance(std::chrono::seconds(20));

    ASSERT_EQ(prompter.invoicePrefills.size(), 1u);
    EXPECT_EQ(prompter.invoicePrefills[0].buyerName, "上海示例贸易有限公司");
    ASSERT_EQ(prompter.factsCalls.size(), 1u);
    EXPECT_EQ(prompter.factsCalls[0].copy.title, "确认开具蓝票");
    EXPECT_EQ(prompter.factsCalls[0].facts,
              (std::vector<std::string>{"企业：甲公司", "属期：2024-04",
                                        "已填写开票信息：购方 上海示例贸易有限公司，普票，价税合计 1000.00"}));
    const Json done = *service.agentJob(id);
    EXPECT_EQ(done.value("status", ""), "succeeded");
    EXPECT_EQ(done["steps"][2].value("message", ""), "开具数电蓝票：已完成");
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/" + id + "/advance"), 1u);
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/" + id + "/cancel"), 0u);
}

// A job of the "agent" playbook whose confirmation was about invoices: the close it planned next
// asks its own question, and "no" closes nothing and cancels the job. A confirmation that named the
// month close (the stand-in's demo close job) is that question's answer.
TEST_F(AgentJobEndToEndTest, OnlyAConfirmationThatNamedTheCloseStandsForIt) {
    auto closed = [&] {
        return runTask(worker.run([](LocalLedger& l) { return l.getPeriodClose(kAgentJobE2eTax, "2024-04").closed; }));
    };
    Json job = plannedJob("j-3");
    job["steps"] = Json::array(
        {Json{{"step_no", 1}, {"step_type", "local.user_confirm"}, {"executor", "local"}, {"tool", "user_confirm"},
              {"args", {{"title", "整理三月费用发票"}}}, {"status", "awaiting_local"}},
         Json{{"step_no", 2}, {"step_type", "local.month_close_run"}, {"executor", "local"}, {"tool", "month_close_run"},
              {"status", "pending"}}});
    service.setAgentJob(job);
    prompter.factsAnswers = {true};
    prompter.confirmAnswers = {false};
    bridge.start();
    clock.settle();
    clock.advance(std::chrono::seconds(20));
    ASSERT_EQ(prompter.factsCalls.size(), 1u);
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, QStringLiteral("确认月末结账"));
    EXPECT_FALSE(closed());
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j-3/cancel"), 1u);
    EXPECT_EQ(count("POST", "/api/v1/agent/jobs/j-3/steps/2/result"), 0u);

    const Json planned = standin::StandinService::demoAgentJobs().at(3);
    const std::string id = queueForTheCompany(planned);
    ASSERT_FALSE(id.empty());
    prompter.factsAnswers = {true};
    clock.advance(std::chrono::seconds(30));
    ASSERT_EQ(prompter.factsCalls.size(), 2u);
    EXPECT_EQ(prompter.factsCalls[1].copy.title, "确认月末结账") << "asked as the close itself";
    EXPECT_EQ(prompter.factsCalls[1].facts.back(), "本月月末结账");
    EXPECT_EQ(prompter.confirms.size(), 1u) << "no second question after the confirmation that named the close";
    EXPECT_TRUE(closed());
    EXPECT_EQ(service.agentJob(id)->value("status", ""), "succeeded");
}

// A close's headline in a job of every playbook followed by a step of the service that writes: the
// job's question names the close of the job's company and month among the writes, its yes runs
// what the job holds and the close asks nothing more. The close alone is asked only in a job that
// holds nothing else, and a step of the service the plan gains after that yes never runs.
TEST_F(AgentJobEndToEndTest, AYesStandsOnlyForWhatItsQuestionNamed) {
    const std::string closeLine = "确认后也将为「甲公司」（税号 91110000MA01）属期 2024-04 执行月末结账：计提到期折旧、"
                                  "生成损益结转凭证，并将该月标记为已结账。";
    struct Case {
        std::string playbook;
        std::string serverStep;   // a write of the service after the close; empty: none
        bool plannedAfterTheYes;  // the service adds it only once the close was agreed to
    };
    const std::vector<Case> cases = {
        {"agent", "server.declare_tax_zero", false},      {"zero_declare", "server.declare_tax_zero", false},
        {"tax_flow", "server.declare_tax_flow", false},   {"iit_payroll", "server.declare_iit_payroll", false},
        {"invoice_blue", "server.invoice_blue", false},   {"smart_posting", "server.smart_posting", false},
        {"zero_declare", "", false},                      {"agent", "server.declare_tax_zero", true},
        {"agent", "", false},
    };
    bridge.start();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.playbook + " / " + c.serverStep + (c.plannedAfterTheYes ? " / after the yes" : ""));
        const std::string id = "close-" + std::to_string(i), jobPath = "/api/v1/agent/jobs/" + id;
        Json job = plannedJob(id);
        job["playbook"] = c.playbook;
        job["steps"] = Json::array(
            {Json{{"step_no", 1}, {"step_type", "local.user_confirm"}, {"executor", "local"}, {"tool", "user_confirm"},
                  {"args", {{"title", "确认本月月末结账"}}}, {"status", "awaiting_local"}},
             Json{{"step_no", 2}, {"step_type", "local.month_close_run"}, {"executor", "local"},
                  {"tool", "month_close_run"}, {"status", "pending"}}});
        const Json server = {{"step_no", 3}, {"step_type", c.serverStep}, {"executor", "server"}, {"status", "pending"}};
        if (!c.serverStep.empty() && !c.plannedAfterTheYes) job["steps"].push_back(server);
        service.setAgentJob(job);
        if (c.plannedAfterTheYes) {
            // The service answers the close's result with a declaration made current.
            Json grown = job;
            grown["steps"][0]["status"] = grown["steps"][1]["status"] = "succeeded";
            grown["steps"].push_back(server);
            grown["current_step"] = 3;
            grown["status"] = "running";
            service.script("POST", jobPath + "/steps/2/result", standin::Answer::envelope(grown), 1);
        }
        prompter.factsCalls.clear();
        prompter.confirms.clear();
        prompter.factsAnswers = {true};
        clock.advance(std::chrono::seconds(20));

        ASSERT_EQ(prompter.factsCalls.size(), 1u);
        EXPECT_TRUE(prompter.confirms.empty()) << "the close asks nothing more";
        const auto& copy = prompter.factsCalls[0].copy;
        const Json answered = service.requestsTo(jobPath + "/steps/1/result").at(0).json()["summary"];
        const bool alone = c.serverStep.empty() || c.plannedAfterTheYes;
        EXPECT_EQ(answered.value("playbook", ""), c.playbook);
        if (alone) {
            EXPECT_EQ(copy.title, "确认月末结账");
            EXPECT_EQ(answered.value("confirmed_scope", ""), "month_close");
        } else {
            EXPECT_EQ(copy.title, executor::confirmCopy(c.playbook, "甲公司", "2024-04").title);
            ASSERT_GE(copy.body.size(), 3u);
            EXPECT_EQ(copy.body[2], closeLine);
            EXPECT_FALSE(answered.contains("confirmed_scope"));
        }
        EXPECT_TRUE(runTask(worker.run([](LocalLedger& l) { return l.getPeriodClose(kAgentJobE2eTax, "2024-04").closed; })));
        const bool asked = !c.serverStep.empty() && !c.plannedAfterTheYes;
        EXPECT_EQ(count("POST", jobPath + "/advance"), asked ? 1u : 0u) << "nothing the user was not asked about";
        EXPECT_EQ(service.agentJob(id)->value("status", ""), c.plannedAfterTheYes ? "cancelled" : "succeeded");
        runTask(worker.run([](LocalLedger& l) { l.reopenPeriods(kAgentJobE2eTax, {"2024-04"}); }));
    }
}

// Every question a job asks, through the real bridge: the close step's own question, a yes to the
// close alone that later drives or steps try to stretch, a confirmation whose step names another
// playbook, the sound close, and a yes to a declaration. What the service or the books get is only
// what a question named; a step not covered cancels the job and the user is told.
TEST_F(AgentJobEndToEndTest, EveryQuestionOfAJobCoversOnlyWhatItNamed) {
    auto local = [](int no, const char* tool, Json args = Json::object()) {
        return Json{{"step_no", no}, {"step_type", std::string("local.") + tool}, {"executor", "local"},
                    {"tool", tool},  {"args", std::move(args)},               {"status", "pending"}};
    };
    auto server = [](int no, const char* stepType) {
        return Json{{"step_no", no}, {"step_type", stepType}, {"executor", "server"}, {"status", "pending"}};
    };
    enum class Added { none, inTheReply, inALaterDrive };
    struct Case {
        std::string name;
        std::string playbook;
        Json steps;
        Added added = Added::none;  // a step the service adds after the first question's yes
        Json addedStep = Json();
        std::vector<std::string> asked;  // titles of every question shown
        bool closed = false;
        bool advanced = false;
        bool cancelled = false;  // and the user told
    };
    const std::vector<Case> cases = {
        {"the close's own question, then a declaration", "agent",
         Json::array({local(1, "month_close_run"), server(2, "server.declare_tax_zero")}), Added::none, Json(),
         {"确认继续执行"}, true, true},
        {"the close's own question, then an invoice", "agent",
         Json::array({local(1, "month_close_run"), server(2, "server.invoice_blue")}), Added::none, Json(),
         {"确认继续执行"}, true, true},
        {"the close's own question in a zero declaration", "zero_declare",
         Json::array({local(1, "month_close_run"), server(2, "server.declare_tax_zero")}), Added::none, Json(),
         {"确认发起零申报"}, true, true},
        {"the close alone, a drive that ends, then a declaration", "agent", Json::array({local(1, "month_close_run")}),
         Added::inALaterDrive, server(2, "server.declare_tax_zero"), {"确认月末结账"}, true, false, true},
        {"the close alone, then the roster", "agent", Json::array({local(1, "month_close_run")}), Added::inTheReply,
         local(2, "ensure_iit_roster"), {"确认月末结账"}, true, false, true},
        {"a confirmation naming another playbook", "zero_declare",
         Json::array({local(1, "user_confirm", {{"playbook", "smart_posting"}}), server(2, "server.declare_tax_zero")}),
         Added::none, Json(), {"确认发起零申报"}, false, true},
        {"the agent's close", "agent",
         Json::array({local(1, "month_close_hint"), local(2, "user_confirm", {{"title", "本月月末结账"}}),
                      local(3, "month_close_run")}),
         Added::none, Json(), {"确认月末结账"}, true, false},
        {"a yes to the declaration, then an invoice", "zero_declare",
         Json::array({local(1, "user_confirm"), server(2, "server.declare_tax_zero")}), Added::inTheReply,
         server(3, "server.invoice_blue"), {"确认发起零申报"}, false, false, true},
    };
    auto closed = [&] {
        return runTask(worker.run([](LocalLedger& l) { return l.getPeriodClose(kAgentJobE2eTax, "2024-04").closed; }));
    };
    bridge.start();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = "ask-" + std::to_string(i), jobPath = "/api/v1/agent/jobs/" + id;
        Json job = plannedJob(id);
        job["playbook"] = c.playbook;
        job["steps"] = c.steps;
        job["steps"][0]["status"] = "awaiting_local";
        int firstAsking = 0;  // the step of the first question
        for (const auto& step : c.steps)
            if (!firstAsking && (step.value("tool", "") == "user_confirm" || step.value("tool", "") == "month_close_run"))
                firstAsking = step.value("step_no", 0);
        if (c.added == Added::inTheReply) {
            // The service answers the asking step's result with the added step made current.
            Json grown = job;
            for (auto& step : grown["steps"]) step["status"] = "succeeded";
            Json added = c.addedStep;
            const bool isServer = added["executor"] == "server";
            added["status"] = isServer ? "pending" : "awaiting_local";
            grown["steps"].push_back(added);
            grown["current_step"] = added["step_no"];
            grown["status"] = isServer ? "running" : "awaiting_local";
            service.script("POST", jobPath + "/steps/" + std::to_string(firstAsking) + "/result",
                           standin::Answer::envelope(grown), 1);
        }
        prompter.factsCalls.clear();
        prompter.confirms.clear();
        prompter.factsAnswers = {true};
        prompter.confirmAnswers = {true};
        host.told.clear();
        service.setAgentJob(job, {.stepStaysCurrent = c.added == Added::inALaterDrive});
        clock.advance(std::chrono::seconds(20));
        if (c.added == Added::inALaterDrive) {
            // Drives ended with the close's step kept current; now the service adds the step.
            job["steps"].push_back(c.addedStep);
            service.setAgentJob(job);
            clock.advance(std::chrono::seconds(20));
        }

        std::vector<std::string> asked;
        for (const auto& call : prompter.factsCalls) asked.push_back(call.copy.title);
        for (const auto& request : prompter.confirms) asked.push_back(request.title.toStdString());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(closed(), c.closed);
        EXPECT_EQ(count("POST", jobPath + "/advance"), c.advanced ? 1u : 0u) << "nothing the user was not asked about";
        EXPECT_EQ(service.agentJob(id)->value("status", ""), c.cancelled ? "cancelled" : "succeeded");
        EXPECT_EQ(host.told, c.cancelled ? std::vector<std::string>{"任务接下来的步骤不在您已确认的范围内，已取消该任务"}
                                         : std::vector<std::string>{});
        if (!prompter.factsCalls.empty() && c.steps[firstAsking - 1].value("tool", "") == "user_confirm") {
            const Json answered = service.requestsTo(jobPath + "/steps/" + std::to_string(firstAsking) + "/result")
                                      .at(0).json()["summary"];
            EXPECT_EQ(answered.value("playbook", ""), c.playbook);
        }
        if (c.closed) runTask(worker.run([](LocalLedger& l) { l.reopenPeriods(kAgentJobE2eTax, {"2024-04"}); }));
    }
    // The roster the close's yes never covered was neither asked of the service nor written.
    EXPECT_EQ(service.requestsTo("/api/v1/declare/iit_employees/from_payroll").size(), 0u);
    EXPECT_TRUE(runTask(worker.run([](LocalLedger& l) { return l.listIitEmployees("2024-04", kAgentJobE2eTax); })).empty());
    EXPECT_EQ(service.requestsTo("/api/v1/agent/jobs/ask-4/steps/2/result").size(), 0u);
}

// The close page open while the agent closes its month: once the close is written the page shows
// the month closed and no longer offers 执行, without its 刷新 pressed.
TEST_F(AgentJobEndToEndTest, AnOpenClosePageShowsTheAgentsCloseWithoutARefresh) {
    const Json planned = standin::StandinService::demoAgentJobs().at(3);
    const std::string id = queueForTheCompany(planned);
    ASSERT_FALSE(id.empty());
    auto* page = new MonthClosePage(MonthCloseDeps{worker, session}, &window);
    page->resize(900, 640);
    page->show();
    ASSERT_TRUE(test::waitForLoads(*page->model()));
    ASSERT_FALSE(page->shownChips().isEmpty());
    EXPECT_EQ(page->shownChips().front(), QStringLiteral("未结账"));
    EXPECT_TRUE(page->monthCloseButton()->isVisibleTo(page));
    const int loads = page->model()->loadsEnded();

    prompter.factsAnswers = {true};
    bridge.start();
    clock.settle();
    clock.advance(std::chrono::seconds(30));
    ASSERT_EQ(service.agentJob(id)->value("status", ""), "succeeded");
    ASSERT_TRUE(runTask(worker.run([](LocalLedger& l) { return l.getPeriodClose(kAgentJobE2eTax, "2024-04").closed; })));

    ASSERT_TRUE(test::waitForLoads(*page->model(), loads + 1));
    EXPECT_EQ(page->shownChips().front(), QStringLiteral("已结账"));
    EXPECT_FALSE(page->monthCloseButton()->isVisibleTo(page));
}

// The ledger question shows nothing in the window: the stand-in's log (which
// tavrino_local_service prints) tells its ask, its step with the window's answer, and its end.
TEST_F(AgentJobEndToEndTest, TheStandinLogsADemoQuestionsStepWithTheWindowsAnswer) {
    std::mutex linesMutex;
    std::vector<std::string> lines;
    service.setJobLog([&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    const Json planned = standin::StandinService::demoAgentJobs().at(0);
    const std::string id = queueForTheCompany(planned);
    ASSERT_FALSE(id.empty());
    bridge.start();
    clock.settle();
    clock.advance(std::chrono::seconds(20));
    ASSERT_EQ(service.agentJob(id)->value("status", ""), "succeeded");

    const Json posted = service.requestsTo("/api/v1/agent/jobs/" + id + "/steps/1/result").at(0).json();
    std::lock_guard lock(linesMutex);
    const std::string job = "job " + id;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         job + " queued: 这个月管理费用花了多少？",
                         job + " step 1 查询管理费用: awaiting_local",
                         job + " step 1 查询管理费用: succeeded - " + posted.value("message", ""),
                         job + "   answer: " + posted["summary"].dump(),
                         job + " succeeded: 任务已完成",
                     }));
}

}  // namespace
}  // namespace tavrino
