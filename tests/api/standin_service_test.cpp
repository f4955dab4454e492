// The stand-in's own behaviour, through the client's real facades: what a finished posting task
// carries for each kind of document, the declaration status it keeps, and its job control.
#include <httplib.h>

#include <gtest/gtest.h>

#include <set>

#include "api/declare_api.h"
#include "api/posting_api.h"
#include "api/subject_api.h"
#include "local/agent/agent_executor_steps.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"

namespace tavrino {
namespace {

using standin::Json;
using test::runTask;

// Parses an amount with exactly two decimals into integer cents, so debit and credit totals
// compare exactly: "1200.50" gives 1200 * 100 + 50 = 120050. A bad format is reported, but parsing
// still goes on.
int64_t cents(const std::string& amount) {
    const size_t dot = amount.find('.');
    EXPECT_TRUE(dot != std::string::npos && amount.size() - dot == 3) << amount;
    return std::stoll(amount.substr(0, dot)) * 100 + std::stoll(amount.substr(dot + 1));
}

// Rounds by adding half a cent before truncating. 19.99 * 100 is 1998.999… in binary, and adding
// 0.5 brings the result to 1999 instead of 1998.
int64_t cents(double amount) { return static_cast<int64_t>(amount * 100 + 0.5); }

class StandinPostingTest : public test::ServiceFixture {
protected:
    // The service advances posting tasks by itself, so polling get eventually sees them finish.
    // catalogue collects every class_id from the base subject list so that entries can be checked
    // against it.
    StandinPostingTest() {
        signInSeedUser();
        service.autoAdvancePostingTasks();
        for (const SubjectItem& s : runTask(subjects.listBase(1)).items) catalogue.insert(s.class_id);
    }

    // Uploads the bytes under the given file name and period, then polls get up to three times
    // until status 2. The tests below show the kind following the name and the amounts following
    // the bytes.
    PostingTaskDetail finished(const std::string& fileName, const std::string& bytes,
                               const std::string& period = "2024-04") {
        const PostingTaskBrief brief =
            runTask(posting.generate(QByteArray::fromStdString(bytes), fileName, period, "91330000DEMO", ""));
        PostingTaskDetail d;
        for (int i = 0; i < 3 && d.status != 2; ++i) d = runTask(posting.get(brief.postingId));
        EXPECT_EQ(d.status, 2) << fileName;
        return d;
    }

    // Balanced, on the catalogue's subjects, in the upload's month.
    void expectBooks(const PostingTaskDetail& d, const std::string& period = "2024-04") {
        ASSERT_FALSE(d.entries.empty());
        int64_t debit = 0, credit = 0;
        for (const PostingEntry& e : d.entries) {
            (e.class_side == 0 ? debit : credit) += cents(e.amount);
            EXPECT_TRUE(catalogue.count(e.class_id)) << e.class_id << " " << e.class_name;
            // The first seven characters of date_record, yyyy-mm, must equal the period.
            EXPECT_EQ(e.date_record.substr(0, 7), period) << e.date_record;
        }
        EXPECT_EQ(debit, credit);
        EXPECT_GT(debit, 0);
        EXPECT_TRUE(d.balanced);
        for (const BankFlowTxHint& f : d.bank_flows) EXPECT_EQ(f.trade_date.substr(0, 7), period);
    }

    // Totals in cents the entries on one subject and side, giving 0 when none match.
    static int64_t sumOf(const PostingTaskDetail& d, const std::string& classId, int64_t side) {
        int64_t n = 0;
        for (const PostingEntry& e : d.entries)
            if (e.class_id == classId && e.class_side == side) n += cents(e.amount);
        return n;
    }

    PostingApi posting{api};
    SubjectApi subjects{api};
    std::set<std::string> catalogue;
};

TEST_F(StandinPostingTest, APayrollSheetFinishesWithBalancedPayrollEntriesAndItsBankPayment) {
    const PostingTaskDetail d = finished("4月工资表.xlsx", "PK\x03\x04 payroll of April");
    expectBooks(d);
    EXPECT_EQ(d.doc_type, "salary");
    EXPECT_EQ(d.docTypeLabel(), "工资表");
    EXPECT_EQ(d.summary, "2024年4月工资");
    // net is the credit to 2211001. The debit to 5602001 equals net plus the credits to 1221002
    // and 2221011, so the gross amount splits into exactly those three parts.
    const int64_t net = sumOf(d, "2211001", 1);
    EXPECT_GT(net, 0);
    EXPECT_EQ(sumOf(d, "5602001", 0), net + sumOf(d, "1221002", 1) + sumOf(d, "2221011", 1));
    // The net wages leave the bank; the write-off settles them against the accrued wages.
    ASSERT_EQ(d.bank_flows.size(), 1u);
    // The single flow goes out of the bank (direction 2) for exactly the net amount, and it is
    // marked skip_posting.
    EXPECT_EQ(d.bank_flows[0].direction, 2);
    EXPECT_EQ(cents(d.bank_flows[0].amount), net);
    EXPECT_EQ(d.bank_flows[0].match_type, "payroll_net");
    EXPECT_TRUE(d.bank_flows[0].skip_posting);
    EXPECT_TRUE(d.isBankFlow());

    // Another sheet gives other amounts; the same bytes the same ones.
    EXPECT_NE(sumOf(finished("5月工资表.xlsx", "PK\x03\x04 payroll of May", "2024-05"), "2211001", 1), net);
    EXPECT_EQ(sumOf(finished("工资表（重传）.xlsx", "PK\x03\x04 payroll of April"), "2211001", 1), net);
}

// Each case names a subject that only its kind books, and only the bank statement carries flows,
// three of them.
TEST_F(StandinPostingTest, EachKindOfDocumentHasItsOwnEntries) {
    struct Case {
        const char* fileName;
        const char* docType;
        const char* revealing;  // a subject only this kind books
        size_t flows;
    };
    for (const Case& c : {Case{"工商银行流水2024-04.pdf", "bank_flow", "5603001", 3},
                          Case{"4月水电费.jpg", "utilities", "5602003", 0},
                          Case{"销项发票-示例贸易.pdf", "invoice", "5001", 0},
                          Case{"采购发票.ofd", "invoice", "1405", 0},
                          Case{"发票.png", "invoice", "5602002", 0},
                          Case{"出差报销单.docx", "expense", "1001", 0}}) {
        SCOPED_TRACE(c.fileName);
        const PostingTaskDetail d = finished(c.fileName, std::string("bytes of ") + c.fileName);
        expectBooks(d);
        EXPECT_EQ(d.doc_type, c.docType);
        EXPECT_GT(sumOf(d, c.revealing, 0) + sumOf(d, c.revealing, 1), 0);
        EXPECT_EQ(d.bank_flows.size(), c.flows);
    }
    // The bank statement: two transactions booked by their groups, one left for the write-off.
    const PostingTaskDetail bank = finished("银行对账单.xlsx", "statement");
    ASSERT_EQ(bank.bank_flows.size(), 3u);
    EXPECT_EQ(bank.bank_flows[0].group, "BF1");
    EXPECT_EQ(bank.bank_flows[0].direction, 1);
    // The first flow is incoming (direction 1), and its amount equals the total debit to 1002001.
    EXPECT_EQ(cents(bank.bank_flows[0].amount), sumOf(bank, "1002001", 0));
    EXPECT_EQ(bank.bank_flows[2].group, "");

    // A blank period books into the current month.
    const PostingTaskDetail now = finished("报销单.pdf", "x", "");
    ASSERT_FALSE(now.entries.empty());
    // Only the yyyy-mm-dd length is checked, since the current month varies from run to run.
    EXPECT_EQ(now.entries[0].date_record.size(), 10u);
}

TEST_F(StandinPostingTest, TheFixedNoEntriesAnswerStaysAvailable) {
    // Passing true makes every task finish with the fixed answer that has no entries, whatever was
    // uploaded.
    service.autoAdvancePostingTasks(true);
    const PostingTaskDetail d = finished("4月工资表.xlsx", "PK");
    EXPECT_TRUE(d.entries.empty());
    EXPECT_TRUE(d.bank_flows.empty());
    EXPECT_EQ(d.summary, "本地服务未识别单据内容");
}

class StandinDeclareTest : public test::ServiceFixture {
protected:
    StandinDeclareTest() { signInSeedUser(); }
    // DeclareApi is given two extra durations here, 1 ms and 5000 ms, which runAndWait uses while
    // it waits for a job.
    DeclareApi declare{api, std::chrono::milliseconds(1), std::chrono::milliseconds(5000)};
};

TEST_F(StandinDeclareTest, TheBatchStatusAnswersWhatTheSingleStatusAnswers) {
    // runAndWait returns the job's final view. tax_zero records 91A's tax declaration for the
    // period, and iit_zero records 91B's IIT declaration.
    const DeclareTaskView done = runTask(declare.runAndWait("91A", "tax_zero", "2024-04"));
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(done.message, "申报成功");
    runTask(declare.runAndWait("91B", "iit_zero", "2024-04"));

    // 91C was never declared, yet the batch still has an entry for it, one per requested id.
    const DeclareStatusMap batch = runTask(declare.batchPeriodStatus({"91A", "91B", "91C"}, "2024-04", false));
    ASSERT_EQ(batch.size(), 3u);
    for (const char* taxId : {"91A", "91B", "91C"}) {
        SCOPED_TRACE(taxId);
        const DeclarePeriodStatus single = runTask(declare.getPeriodStatus(taxId, "2024-04"));
        const DeclarePeriodStatus& b = batch.at(taxId);
        EXPECT_EQ(b.taxDeclared, single.taxDeclared);
        EXPECT_EQ(b.taxLabel, single.taxLabel);
        EXPECT_EQ(b.iitDeclared, single.iitDeclared);
        EXPECT_EQ(b.iitLabel, single.iitLabel);
        EXPECT_EQ(b.period, single.period);
    }
    EXPECT_TRUE(batch.at("91A").taxDeclared);
    EXPECT_EQ(batch.at("91A").taxLabel, "已申报");
    EXPECT_FALSE(batch.at("91A").iitDeclared);
    EXPECT_TRUE(batch.at("91B").iitDeclared);
    EXPECT_FALSE(batch.at("91C").taxDeclared);
    // Another period is not declared.
    EXPECT_FALSE(runTask(declare.batchPeriodStatus({"91A"}, "2024-05", false)).at("91A").taxDeclared);
}

// A second stand-in on a port another one listens on would take part of the window's requests: it
// refuses to start, naming the port, and the first keeps answering. A port a stopped stand-in
// served connections on is free again at once.
TEST(StandinPortTest, ABusyPortIsRefusedAndAFreedOneTakenAgain) {
    // The first service picks its own port, and the second is given that same port explicitly.
    auto first = std::make_unique<standin::StandinService>();
    const int port = first->port();
    standin::StandinService::Options same;
    same.port = port;
    try {
        // Constructing on a busy port throws PortInUseError, so reaching the next line means both
        // services are listening.
        standin::StandinService second(same);
        ADD_FAILURE() << "a second stand-in listens on port " << port;
    } catch (const standin::PortInUseError& e) {
        EXPECT_EQ(e.port(), port);
        const std::string said = e.what();
        // The message names the port and the address, hints at the PORT setting, and stays on one
        // line.
        EXPECT_NE(said.find("Port " + std::to_string(port) + " on 127.0.0.1 is already in use"), std::string::npos)
            << said;
        EXPECT_NE(said.find("PORT=…"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    }
    httplib::Client client("127.0.0.1", port);
    // Three requests without a token all reach the first service and get 401, so the failed start
    // left it answering.
    for (int i = 0; i < 3; ++i) {
        auto res = client.Get("/api/v1/user/info");
        ASSERT_TRUE(res) << i;
        EXPECT_EQ(res->status, 401);
    }

    first.reset();  // its connection is left in TIME_WAIT on the port
    // Binding again works at once, even with the old connection still in TIME_WAIT.
    standin::StandinService again(same);
    EXPECT_EQ(again.port(), port);
}

TEST(StandinJobControlTest, APostedJobIsQueuedAndItsStepsCarryTheirMessagesOn) {
    standin::StandinService service;
    httplib::Client client("127.0.0.1", service.port());
    // The demo job at index 3 is posted unchanged, and the reply wraps the queued job under data.
    Json job = standin::StandinService::demoAgentJobs().at(3);  // month close: hint, confirm, run
    auto res = client.Post("/standin/jobs", job.dump(), "application/json");
    ASSERT_TRUE(res);
    const Json queued = Json::parse(res->body)["data"];
    const std::string id = queued.value("job_id", "");
    // Ids count from standin-1 in each service. Step 1 waits for the desktop while later steps
    // stay pending.
    EXPECT_EQ(id, "standin-1");
    EXPECT_EQ(queued["current_step"], 1);
    EXPECT_EQ(queued["status"], "awaiting_local");
    EXPECT_EQ(queued["steps"][0]["status"], "awaiting_local");
    EXPECT_EQ(queued["steps"][1]["status"], "pending");
    EXPECT_FALSE(queued.value("created_at", "").empty());
    // A JSON array instead of a job object is refused, with code 400 in the body.
    EXPECT_EQ(Json::parse(client.Post("/standin/jobs", "[1]", "application/json")->body)["code"], 400);

    // Signed in, the desktop lists it and posts its first step; the next step sees the message.
    const std::string token = service.issueToken(standin::StandinService::kFullUid);
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const Json list = Json::parse(client.Get("/api/v1/agent/jobs?status=awaiting_local", auth)->body);
    ASSERT_EQ(list["data"]["list"].size(), 1u);
    const Json result = {{"ok", true}, {"message", "这个月还没结账"}, {"missing", Json::array()},
                         {"summary", Json::object()}};
    // Posting step 1's result marks that step succeeded, stores its message on the step and moves
    // current_step to 2; the job still awaits the desktop.
    client.Post("/api/v1/agent/jobs/" + id + "/steps/1/result", auth, result.dump(), "application/json");
    const Json after = *service.agentJob(id);
    EXPECT_EQ(after["steps"][0]["message"], "这个月还没结账");
    EXPECT_EQ(after["steps"][0]["status"], "succeeded");
    EXPECT_EQ(after["current_step"], 2);
    EXPECT_EQ(after["status"], "awaiting_local");
}

// A newcomer confirms the demo's invoice form as it comes: its prefill passes the form's own check.
TEST(StandinDemoJobsTest, TheDemoInvoiceFormIsFilledWithValuesTheFormAccepts) {
    // Every demo step whose tool is collect_invoice_args is checked: its args, turned into a form,
    // must pass validateInvoiceForm with nullopt, meaning no error, and exactly one such step must
    // exist.
    int forms = 0;
    for (const Json& job : standin::StandinService::demoAgentJobs())
        for (const Json& step : job["steps"])
            if (step.value("tool", "") == "collect_invoice_args") {
                ++forms;
                EXPECT_EQ(executor::validateInvoiceForm(executor::invoiceFormFromArgs(step["args"])), std::nullopt)
                    << job.value("user_ask", "");
            }
    EXPECT_EQ(forms, 1);
}

TEST(StandinDemoJobsTest, DemoJobsComeOneAfterAnotherOnceTheBridgeIsUpAndTheAccountHasACompany) {
    standin::StandinService::Options o;
    o.demoJobs = true;
    // demoJobs turns on the sequence of demo jobs, and a zero gap removes the pause between them.
    o.demoJobGap = std::chrono::milliseconds(0);
    standin::StandinService service(o);
    httplib::Client client("127.0.0.1", service.port());
    const httplib::Headers auth{
        {"Authorization", "Bearer " + service.issueToken(standin::StandinService::kFullUid)}};
    // Lists the account's jobs as "user_ask|status" strings. The calls below rely on each listing
    // also letting the service move the demo sequence on.
    auto listed = [&] {
        std::vector<std::string> asks;
        const Json page = Json::parse(client.Get("/api/v1/agent/jobs", auth)->body)["data"];
        for (const Json& j : page["list"]) asks.push_back(j.value("user_ask", "") + "|" + j.value("status", ""));
        return asks;
    };
    EXPECT_TRUE(listed().empty());
    // A heartbeat alone brings no job while the account has no company.
    client.Post("/api/v1/desktop/heartbeat", auth, "{}", "application/json");
    EXPECT_TRUE(listed().empty()) << "no company to run it for yet";
    service.addCompany(standin::StandinService::kFullUid, "91330000DEMO", "演示公司");
    EXPECT_EQ(listed(), (std::vector<std::string>{"这个月管理费用花了多少？|awaiting_local"}));
    EXPECT_EQ(listed().size(), 1u) << "the next waits for this one to end";
    // Cancelling ends the first job. The next listing notices this, and the one after shows the
    // second job queued after it.
    client.Post("/api/v1/agent/jobs/standin-1/cancel", auth, "{}", "application/json");
    listed();  // notes the end; the next comes after the pause
    const auto second = listed();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1], "帮我把账本巡检一遍|awaiting_local");
}

}  // namespace
}  // namespace tavrino
