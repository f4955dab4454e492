// Declaration task, registration and payroll-preview calls against the loopback stand-in.
#include <gtest/gtest.h>

#include <chrono>

#include "api/api_exception.h"
#include "api/declare_api.h"
#include "api/error_texts.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "util/clock.h"
#include "util/json.h"

namespace tavrino {
namespace {

using namespace std::chrono_literals;
using standin::Answer;

// The path that run posts to; several tests script it afresh or read its requests.
constexpr const char* kRun = "/api/v1/declare/run";

class DeclareTaskTest : public test::ServiceFixture {
protected:
    void SetUp() override { signInSeedUser(); }
    // Resets the Clock override so that a fake time from one test does not reach the next.
    void TearDown() override { Clock::setForTesting({}); }

    // Rethrows to read what(); an exception not derived from std::exception would leave the test.
    std::string message(const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            return x.what();
        }
    }

    // Real time between reads is kept short; the deadline is measured on the Clock.
    DeclareApi declare{api, 1ms};
};

TEST_F(DeclareTaskTest, RunSendsOnlyWhatIsGiven) {
    DeclareReportsPayload payload;
    payload.granularity = "quarter";
    payload.anchor = "2024-03";
    IitEmployeeRow row;
    row.xm = " 张三 ";
    row.zzhm = "110101199001011237";

    struct Case {
        const char* period;
        std::optional<DeclareReportsPayload> reports;
        std::optional<std::vector<IitEmployeeRow>> employees;
        const char* body;
    };
    DeclareReportsPayload full = payload;
    full.income.push_back({"一、营业收入", 1, 30, 30});
    // An all-space period and absent reports and employees leave only tax_id and goal. The tax id
    // is trimmed, and "2024-03" is sent as "202403". Reports with no rows and an empty employee
    // list are left out too. Once a row exists, the empty report lists are sent, the employee's
    // name is trimmed, and the unset fields go with their defaults.
    const Case cases[] = {
        {"  ", std::nullopt, std::nullopt, R"({"tax_id":"91A","goal":"tax_zero"})"},
        {"2024-03", payload, std::vector<IitEmployeeRow>{}, R"({"tax_id":"91A","goal":"tax_zero","period":"202403"})"},
        {"2024-03", full, std::vector<IitEmployeeRow>{row},
         R"({"tax_id":"91A","goal":"tax_zero","period":"202403","reports":{"granularity":"quarter","anchor":"2024-03",)"
         R"("income":[{"name":"一、营业收入","row_no":1,"period_amount":30.0,"ytd_amount":30.0}],"cash_flow":[],"balance":[]},)"
         R"("employees":[{"role":"employee","xm":"张三","zzlx":"居民身份证","zzhm":"110101199001011237","lxdh":"",)"
         R"("rzsgrq":"","sfgy":"雇员","sre":0.0,"jbylaobxf":0.0,"jbylbxf":0.0,"sybxf":0.0,"zfgjj":0.0,"source":"manual"}]})"},
    };
    for (const Case& c : cases) {
        // Clearing the log lets each case find exactly its own run request.
        service.clearLog();
        // The id the service will hand out next, to compare with the returned view.
        const std::string next = service.nextDeclareTaskId();
        const DeclareTaskView v = test::runTask(declare.run(" 91A ", "tax_zero", c.period, c.reports, c.employees));
        EXPECT_EQ(v.taskId, next);
        EXPECT_EQ(v.status, "pending");
        const auto sent = service.requestsTo(kRun);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(dumpCompact(sent[0].json()), c.body) << c.period;
    }
}

TEST_F(DeclareTaskTest, TaskIdsAreOneCheckedPathSegment) {
    // Each of these fails with the empty-task-id text before any request is sent, as the empty log
    // below shows.
    for (const char* bad : {"  ", "", ".", " .. "}) {
        const auto e = test::failureOf(declare.getTask(bad));
        ASSERT_TRUE(e) << bad;
        EXPECT_EQ(message(e), "任务号为空") << bad;
    }
    EXPECT_TRUE(service.requests().empty());

    service.setDeclareTaskScript("a/b", {"running"});
    // The id is trimmed, and its slash is sent as %2F so it stays one path segment, while the view
    // keeps "a/b".
    const DeclareTaskView v = test::runTask(declare.getTask(" a/b "));
    EXPECT_EQ(v.taskId, "a/b");
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/v1/declare/tasks/a%2Fb");
}

TEST_F(DeclareTaskTest, WaitEndsAtOnceOnAFinalFirstRead) {
    for (const char* status : {"failed", "paused", "success"}) {
        service.clearLog();
        const std::string id = std::string("T-") + status;
        Json read = Json::object();
        read["status"] = status;
        read["message"] = "";
        // The final status is read first and "running" only after it, so a single request proves
        // the wait stopped at once; failed, paused and success all end it.
        service.setDeclareTaskScript(id, {read, "running"});
        const DeclareTaskView v = test::runTask(declare.waitTask(id));
        EXPECT_EQ(v.status, status);
        EXPECT_EQ(service.requests().size(), 1u) << status;
    }
}

// The deadline runs from the first read: the wait gives up on the first read that comes more
// than 180 s after it, each read here coming 2 s after the one before.
TEST_F(DeclareTaskTest, WaitTimesOutAsItsOwnKindOfFailure) {
    const TimePoint base = Clock::now();
    // Time moves only when a read is logged: 2 s for each read so far.
    Clock::setForTesting([&] {
        return base + 2s * static_cast<int>(service.requestsTo("/api/v1/declare/tasks/SLOW").size());
    });
    service.setDeclareTaskScript("SLOW", {"running"});
    const auto e = test::failureOf(DeclareApi(api, 1ms).waitTask("SLOW"));
    ASSERT_TRUE(e);
    EXPECT_EQ(message(e), "任务超时，请稍后查看：SLOW");
    const int reads = static_cast<int>(service.requestsTo("/api/v1/declare/tasks/SLOW").size());
    // Only 92 reads satisfy both bounds: (92 - 1) × 2 = 182 is over 180, and (92 - 2) × 2 = 180 is
    // not.
    EXPECT_GT((reads - 1) * 2, 180);
    EXPECT_LE((reads - 2) * 2, 180);
    // Rethrown to check the type; anything other than TaskWaitTimeout escapes the catch and fails
    // the test.
    try {
        std::rethrow_exception(e);
    } catch (const TaskWaitTimeout& t) {
        EXPECT_EQ(t.taskId(), "SLOW");
        EXPECT_FALSE(t.code().has_value());
    }
    // Still running at the service, not offline: callers show the sentence itself.
    EXPECT_FALSE(isNetworkException(e));
    EXPECT_EQ(friendlyNetworkRequired(e, "申报"), "任务超时，请稍后查看：SLOW");
    EXPECT_EQ(friendlyAuthMessage(e), "任务超时，请稍后查看：SLOW");
}

TEST_F(DeclareTaskTest, RunAndWaitFollowsTheLatestTaskId) {
    const std::string id = service.nextDeclareTaskId();
    Json moved = Json::object();
    moved["status"] = "running";
    moved["task_id"] = "MOVED";
    // The new task's first read moves the wait to MOVED, which is then read until it reaches its
    // final status.
    service.setDeclareTaskScript(id, {moved});
    Json done = Json::object();
    done["status"] = "failed";
    done["message"] = "税局系统繁忙";
    service.setDeclareTaskScript("MOVED", {"running", done});

    const DeclareTaskView v = test::runTask(declare.runAndWait("91A", "tax_zero", "2024-04"));
    EXPECT_EQ(v.taskId, "MOVED");
    EXPECT_EQ(v.status, "failed");
    EXPECT_EQ(v.message, "税局系统繁忙");
    EXPECT_FALSE(v.ok());
    // One read of the first id and two of MOVED: the wait never goes back to the old id.
    EXPECT_EQ(service.requestsTo("/api/v1/declare/tasks/" + id).size(), 1u);
    EXPECT_EQ(service.requestsTo("/api/v1/declare/tasks/MOVED").size(), 2u);

    // A created task without an id cannot be read.
    service.script("POST", kRun, Answer::envelope(Json::parse(R"({"status":"pending"})")), 1);
    EXPECT_EQ(message(test::failureOf(declare.runAndWait("91A", "tax_zero", "2024-04"))), "任务号为空");
    // A reply without a task object.
    service.script("POST", kRun, Answer::envelope(Json::array()), 1);
    EXPECT_EQ(message(test::failureOf(declare.run("91A", "tax_zero", "2024-04"))), "申报任务响应为空");
}

TEST_F(DeclareTaskTest, SuccessfulRunsShowInTheStatus) {
    // A successful iit_payroll run sets iitDeclared for that period but not taxDeclared. A
    // tax_flow run then sets taxDeclared, and only for that period.
    const DeclareTaskView v = test::runTask(declare.runAndWait("91A", "iit_payroll", "2024-04"));
    EXPECT_TRUE(v.ok());
    const ResolvedDeclareStatus s = test::runTask(declare.resolveDeclareStatus("91A", "2024-04"));
    EXPECT_TRUE(s.period.iitDeclared);
    EXPECT_TRUE(s.iit.declared);
    EXPECT_FALSE(s.period.taxDeclared);
    test::runTask(declare.runAndWait("91A", "tax_flow", "2024-04"));
    EXPECT_TRUE(test::runTask(declare.resolveDeclareStatus("91A", "2024-04")).period.taxDeclared);
    EXPECT_FALSE(test::runTask(declare.resolveDeclareStatus("91A", "2024-05")).period.taxDeclared);
}

TEST_F(DeclareTaskTest, RegistrationBodies) {
    // All text arguments are trimmed. The report's empty period is sent as "" rather than left
    // out, and its file_url is empty.
    test::runTask(declare.saveLegalPerson(" 91A ", " 张三 ", " 110101199001011237 ", " 13800000000 ", " 2020-01-01 "));
    test::runTask(declare.saveReport("91A", "", "profit", " 利润表.xlsx "));
    DeclarePartnerItem partner;
    partner.name = "李四";
    partner.sfz = "110101199001011237";
    test::runTask(declare.savePartners("91A", {partner}));
    test::runTask(declare.savePartners("91A", {}));

    EXPECT_EQ(dumpCompact(service.requestsTo("/api/v1/declare/legal_person").at(0).json()),
              R"({"tax_id":"91A","legal_name":"张三","legal_id_no":"110101199001011237","legal_mobile":"13800000000",)"
              R"("legal_hire_date":"2020-01-01"})");
    EXPECT_EQ(dumpCompact(service.requestsTo("/api/v1/declare/reports").at(0).json()),
              R"({"tax_id":"91A","period":"","report_type":"profit","file_name":"利润表.xlsx","file_url":""})");
    const auto partners = service.requestsTo("/api/v1/declare/partners");
    ASSERT_EQ(partners.size(), 2u);
    // Unset partner fields go as empty text or 0.0, with the default position.
    EXPECT_EQ(dumpCompact(partners[0].json()),
              R"({"tax_id":"91A","list":[{"name":"李四","sfz":"110101199001011237","phone":"","email":"","join_date":"","salary":0.0,)"
              R"("position":"合伙人"}]})");
    // An empty partner list is still sent, as an empty array.
    EXPECT_EQ(dumpCompact(partners[1].json()), R"({"tax_id":"91A","list":[]})");
}

TEST_F(DeclareTaskTest, PayrollPreviewReadsTheListOrNothing) {
    // Of the three entries, one is text: only the two objects become employees, and the period
    // goes as "202404".
    service.setPayrollPreview("91A", "202404", Json::parse(R"([{"xm":"张三","zzhm":"X1","sre":5000},
        "not a row", {"xm":"李四","zzhm":"","sre":3000.5}])"));
    const IitFromPayrollResult r = test::runTask(declare.previewIitFromPayroll("91A", "2024-04"));
    ASSERT_EQ(r.employees.size(), 2u);
    EXPECT_EQ(r.employees[0].xm, "张三");
    EXPECT_EQ(r.employees[1].xm, "李四");
    EXPECT_EQ(dumpCompact(service.requestsTo("/api/v1/declare/iit_employees/from_payroll").at(0).json()),
              R"({"tax_id":"91A","period":"202404"})");

    const char* path = "/api/v1/declare/iit_employees/from_payroll";
    // Data that is not an object, or a list that is not an array, gives no employees; a count sent
    // as text fails the call.
    service.script("POST", path, Answer::envelope(Json::array()), 1);
    EXPECT_TRUE(test::runTask(declare.previewIitFromPayroll("91A", "2024-04")).employees.empty());
    service.script("POST", path, Answer::envelope(Json::parse(R"({"list":{}})")), 1);
    EXPECT_TRUE(test::runTask(declare.previewIitFromPayroll("91A", "2024-04")).employees.empty());
    service.script("POST", path, Answer::envelope(Json::parse(R"({"list":[],"missing_id_count":"2"})")), 1);
    EXPECT_TRUE(test::failureOf(declare.previewIitFromPayroll("91A", "2024-04")));
}

// The body in its fixed key order, then the wait on the task the issue answered.
TEST_F(DeclareTaskTest, IssueBlueInvoiceSendsTheBuyerThenWaits) {
    const std::string id = service.nextDeclareTaskId();
    Json done = Json::object();
    done["status"] = "failed";
    done["message"] = "购方税号有误";
    service.setDeclareTaskScript(id, {"running", done});
    // The caller hears the id before the first read of the wait.
    std::string heard;
    // Starts at 99 so that the check below shows the callback really set it.
    size_t readsWhenHeard = 99;
    const DeclareTaskView v = test::runTask(declare.issueBlueInvoice(
        " 岚舟客户 ", " 91B ", 0, " 咨询费 ", " 91A ", 1000, 0.06, [&](const std::string& taskId) {
            heard = taskId;
            readsWhenHeard = service.requestsTo("/api/v1/declare/tasks/" + id).size();
        }));
    EXPECT_EQ(heard, id);
    // The callback ran before the first read of the task.
    EXPECT_EQ(readsWhenHeard, 0u);
    EXPECT_EQ(v.taskId, id);
    EXPECT_EQ(v.status, "failed");
    EXPECT_EQ(v.message, "购方税号有误");
    const auto sent = service.requestsTo("/api/v1/declare/invoice/blue");
    ASSERT_EQ(sent.size(), 1u);
    // Names are trimmed, gmf_lx 0 goes as the text "0", the amount goes as a floating-point
    // number, and fplxdm is "030".
    EXPECT_EQ(dumpCompact(sent[0].json()),
              R"({"tax_id":"91A","gmf_nsrmc":"岚舟客户","gmf_nsrsbh":"91B","gmf_lx":"0","amount":1000.0,)"
              R"("tax_rate":0.06,"goods_name":"咨询费","fplxdm":"030"})");
    // Two reads: running, then the final failed status.
    EXPECT_EQ(service.requestsTo("/api/v1/declare/tasks/" + id).size(), 2u);

    // A private person; the stand-in's unscripted task ends at once.
    const DeclareTaskView person = test::runTask(declare.issueBlueInvoice("张三", "", 1, "技术服务费", "91A", 50, 0.01));
    EXPECT_TRUE(person.ok());
    // gmf_lx 1 goes as the text "1".
    EXPECT_EQ(service.requestsTo("/api/v1/declare/invoice/blue").at(1).json()["gmf_lx"], "1");

    // A reply without a task object.
    service.script("POST", "/api/v1/declare/invoice/blue", Answer::envelope(Json::array()), 1);
    EXPECT_EQ(message(test::failureOf(declare.issueBlueInvoice("张三", "", 1, "x", "91A", 1, 0.01))), "申报任务响应为空");
}

TEST(DeclareTaskRecordsTest, ViewsAndLabels) {
    const DeclareTaskView v = DeclareTaskView::fromJson(Json::parse(
        R"({"task_id":12,"status":"running","message":null,"steps":[{"step_no":2.7,"ok":1,"message":"澄联云：完成"},
            "x", {"ok":"true"}]})"));
    // A numeric task_id becomes text, and a null message reads as empty.
    EXPECT_EQ(v.taskId, "12");
    EXPECT_EQ(v.message, "");
    EXPECT_FALSE(v.finished());
    // The text entry is skipped. step_no 2.7 becomes 2, and ok 1 counts as true while the text
    // "true" does not. The step text keeps only what follows the full-width colon.
    ASSERT_EQ(v.steps.size(), 2u);
    EXPECT_EQ(v.steps[0].stepNo, 2);
    EXPECT_TRUE(v.steps[0].ok);
    EXPECT_EQ(v.steps[0].message, "完成");
    EXPECT_FALSE(v.steps[1].ok);
    // A step_no that is not a number throws.
    EXPECT_THROW(DeclareTaskView::fromJson(Json::parse(R"({"steps":[{"step_no":"x"}]})")), std::exception);
    EXPECT_EQ(DeclareGoal::label("iit_correct"), "个税更正重报");
    // An unknown goal is returned as its own label.
    EXPECT_EQ(DeclareGoal::label("other"), "other");
    // Data that is not an object maps to an empty object.
    EXPECT_EQ(dumpCompact(DeclareApi::_dataMap(Json::parse(R"({"data":[1]})"))), "{}");
}

}  // namespace
}  // namespace tavrino
