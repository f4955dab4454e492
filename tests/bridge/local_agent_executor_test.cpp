#include "bridge/local_agent_executor.h"

#include <gtest/gtest.h>

#include "api/declare_api.h"
#include "api/posting_api.h"
#include "bridge/agent_dialog_host.h"
#include "core/roster_faults.h"
#include "local/local_ledger.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/ledger_worker.h"
#include "util/json.h"

namespace tavrino {
namespace {

using test::runTask;

AgentJobStep step(std::string tool, std::string type, std::string resultJson = {}, Json args = Json::object()) {
    AgentJobStep s;
    s.step_no = 1;
    s.tool = std::move(tool);
    s.step_type = std::move(type);
    s.result_json = std::move(resultJson);
    s.args = std::move(args);
    return s;
}

class LocalAgentExecutorTest : public test::ServiceFixture {
protected:
    LocalAgentExecutorTest() {
        runTask(worker.bindOwner(1));
        company.company_name = "甲公司";
        company.tax_id = "91110000X";
        company.tax_login_password = standin::StandinService::kDummyPortalPassword;
        runTask(worker.run([](LocalLedger& l) { l.upsertCompany("甲公司", "91110000X", {.enablePeriod = "2024-01"}); }));
    }

    AgentStepLocalResult run(const AgentJobStep& s, std::optional<CompanyItem> c, std::string period = "2024-05") {
        return runTask(executor.run(std::move(c), nullptr, std::move(period), "agent", {}, s));
    }

    test::TempDir dir;
    LedgerWorker worker{std::make_unique<LocalLedger>(dir.str())};
    PostingApi posting{api};
    DeclareApi declare{api};
    LocalAgentExecutor executor{worker, posting, declare, "本月凭证有哪些"};
    CompanyItem company;
};

TEST_F(LocalAgentExecutorTest, TableHoldsTheToolNamesInOrder) {
    std::vector<std::string> names;
    for (const auto& row : LocalAgentExecutor::toolTable()) names.push_back(row.name);
    const std::vector<std::string> expected = {
        "check_context",       "month_close_hint",     "ledger_overview",   "voucher_summary",
        "invoice_summary",     "bank_flow_summary",    "subject_balance_hint", "cash_balance_by_bank",
        "report_query",        "subject_balance_query", "voucher_query",    "counterparty_balance",
        "employee_count",      "open_item_summary",    "fixed_asset_hint",  "month_close_run",
        "ask_user",            "inspect_batch",        "ledger_check",      "ledger_query",
        "collect_invoice_args", "ensure_reports",      "ensure_iit_roster", "user_confirm",
        "posting_file"};
    EXPECT_EQ(names, expected);
}

// The service's payroll people reach the books only when every amount is one: a roster with an
// impossible income is refused whole, naming the person, and nothing of it is written.
TEST_F(LocalAgentExecutorTest, RosterWithAnImpossibleIncomeIsNotWritten) {
    signInSeedUser();
    auto stored = [&] {
        return runTask(worker.run([tax = company.tax_id](LocalLedger& l) { return l.listIitEmployees("2024-05", tax); }));
    };
    service.setPayrollPreview(company.tax_id, "202405", Json::parse(R"([{"xm":"张三","zzhm":"330106198506120015","sre":5000},
        {"xm":"李四","zzhm":"11010519900307005X","sre":-5000}])"));
    const auto refused = run(step("ensure_iit_roster", "local.ensure_iit_roster"), company);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "「李四」的收入额不在 0 至 1 万亿元之间，整批人员未写入");
    EXPECT_TRUE(stored().empty());

    service.setPayrollPreview(company.tax_id, "202405", Json::parse(R"([{"xm":"张三","zzhm":"330106198506120015","sre":5000},
        {"xm":"李四","zzhm":"11010519900307005X","sre":0}])"));
    const auto ready = run(step("ensure_iit_roster", "local.ensure_iit_roster"), company);
    EXPECT_TRUE(ready.ok()) << ready.message();
    EXPECT_EQ(stored().size(), 2u);
}

// Every person of the roster is checked before it is written or handed on: from the payroll
// reply (nothing written) and from the books (refused, as it stands).
TEST_F(LocalAgentExecutorTest, RosterPeopleTheDeclarationCannotCarryAreNeitherWrittenNorAnswered) {
    signInSeedUser();
    auto stored = [&] {
        return runTask(worker.run([tax = company.tax_id](LocalLedger& l) { return l.listIitEmployees("2024-05", tax); }));
    };
    const Json sound = Json::parse(test::kSoundPerson);
    for (const test::RosterFault& f : test::rosterFaults()) {
        SCOPED_TRACE(f.person);
        service.setPayrollPreview(company.tax_id, "202405", Json::array({sound, Json::parse(f.person)}));
        const auto refused = run(step("ensure_iit_roster", "local.ensure_iit_roster"), company);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.message(), f.refusal);
        EXPECT_TRUE(stored().empty());

        const std::vector<IitEmployeeRow> kept = {IitEmployeeRow::fromServerJson(sound),
                                                  IitEmployeeRow::fromServerJson(Json::parse(f.person))};
        runTask(worker.run([&](LocalLedger& l) { l.replaceIitEmployees(kept, "2024-05", company.tax_id); }));
        EXPECT_EQ(run(step("ensure_iit_roster", "local.ensure_iit_roster"), company).message(), f.refusal);
        runTask(worker.run([&](LocalLedger& l) { l.replaceIitEmployees({}, "2024-05", company.tax_id); }));
    }

    // A sound person is written and handed on as the service wrote them (the hire date read).
    service.setPayrollPreview(company.tax_id, "202405", Json::array({sound}));
    const auto ready = run(step("ensure_iit_roster", "local.ensure_iit_roster"), company);
    ASSERT_TRUE(ready.ok()) << ready.message();
    EXPECT_EQ(dumpCompact(ready.summary()["employees"]),
              R"([{"role":"employee","xm":"张三","zzlx":"居民身份证","zzhm":"330106198506120015","lxdh":"0571-87654321",)"
              R"("rzsgrq":"2020-03-05","sfgy":"雇员","sre":5000.5,"jbylaobxf":400.0,"jbylbxf":100.25,"sybxf":0.0,)"
              R"("zfgjj":0.0,"source":"manual"}])");
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(LocalAgentExecutorTest, LedgerQueryRunsThroughTheWorkerAndNeedsACompany) {
    const auto noCompany = run(step("ledger_query", "local.ledger_query", {}, Json::parse(R"({"entity":"vouchers"})")),
                               std::nullopt);
    EXPECT_FALSE(noCompany.ok());
    EXPECT_EQ(noCompany.message(), "未选择企业");
    EXPECT_EQ(noCompany.missing(), std::vector<std::string>{"企业"});
    EXPECT_EQ(noCompany.errorCode(), "missing_context");
    EXPECT_EQ(noCompany.summary()["tool"], "ledger_query");

    const auto answered =
        run(step(" ledger_query ", "local.x", {}, Json::parse(R"({"entity":"vouchers"})")), company);
    EXPECT_TRUE(answered.ok()) << answered.message();
    EXPECT_NE(answered.message().find("还没有相关数据"), std::string::npos) << answered.message();
    EXPECT_NE(answered.message().find("本月凭证有哪些"), std::string::npos) << "the job's question is quoted";
    EXPECT_EQ(answered.summary()["tool"], "ledger_query");
    EXPECT_EQ(answered.summary().dump().find(standin::StandinService::kDummyPortalPassword), std::string::npos);

    const auto refused = run(step("ledger_query", "local.x"), company);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.errorCode(), "exec_failed");
}

TEST_F(LocalAgentExecutorTest, LedgerCheckRunsTheCheckToolAndKeepsDatabaseTextsHome) {
    const Json args = Json::parse(R"({"check":"voucher_balance"})");
    const auto checked = run(step(" ledger_check ", "local.x", {}, args), company);
    EXPECT_TRUE(checked.ok()) << checked.message();
    EXPECT_EQ(checked.summary()["check"], "voucher_balance");
    EXPECT_EQ(checked.summary()["tool"], "ledger_check");

    EXPECT_EQ(run(step("ledger_check", "local.x", {}, args), std::nullopt).errorCode(), "missing_context");

    auto drop = [](LocalLedger& l) { l.db().exec("DROP TABLE local_vouchers"); };
    runTask(worker.run(std::move(drop)));
    const auto failed = run(step("ledger_check", "local.x", {}, args), company);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "账本核对失败：本地账本操作失败");
    EXPECT_EQ(failed.errorCode(), "exec_failed");
}

TEST_F(LocalAgentExecutorTest, FallsBackToTheStepTypeThenAnswersUnknownTools) {
    const auto file = run(step("", "local.x", R"({"file_name":"a.pdf"})"), company);
    EXPECT_EQ(file.message(), "本地分录执行器未就绪");
    EXPECT_EQ(file.errorCode(), "exec_failed");
    EXPECT_EQ(file.summary()["tool"], "posting_file");

    const auto unknown = run(step("", "server.declare_tax_zero"), company);
    EXPECT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.message(), "未知本地工具: declare_tax_zero (server.declare_tax_zero)");
    EXPECT_EQ(unknown.errorCode(), "") << "the service gets no code for a tool it named wrongly";
    EXPECT_TRUE(unknown.summary().empty());

    // An unknown tool on a check_context step runs check_context under the step's own name.
    const auto context = run(step("mystery", "local.check_context"), company);
    EXPECT_TRUE(context.ok());
    EXPECT_EQ(context.message(), "当前企业：甲公司（税号 91110000X），属期 2024-05");
    EXPECT_EQ(context.summary()["tool"], "mystery");

    const auto incomplete = run(step("check_context", "local.x"), std::nullopt, " ");
    EXPECT_EQ(incomplete.missing(), (std::vector<std::string>{"企业", "属期"}));
    EXPECT_EQ(incomplete.errorCode(), "missing_context");

    const auto byType = run(step("", "local.posting_file"), company);
    EXPECT_EQ(byType.summary()["tool"], "posting_file");
}

TEST_F(LocalAgentExecutorTest, ReadingToolsAnswerNoDataForANonsensePeriodAndEchoLittle) {
    const std::string huge(200000, '7');
    for (const char* tool : {"counterparty_balance", "ledger_overview", "voucher_query", "inspect_batch"}) {
        const auto r = run(step(tool, "local.x", {}, Json{{"keyword", huge}}), company, huge);
        EXPECT_TRUE(r.ok()) << tool << ": " << r.message().substr(0, 200);
        EXPECT_EQ(r.message(), "按您的问题「本月凭证有哪些」，本地还没有相关数据。属期不是有效的会计期间（应为 YYYY-MM）");
        EXPECT_EQ(r.summary()["no_data"], true);
    }
    const auto checked = run(step("ledger_check", "local.x", {}, Json{{"check", "cash_bank"}}), company, "2024-13");
    EXPECT_TRUE(checked.ok());
    EXPECT_EQ(checked.summary().dump(), R"({"check":"cash_bank","hit_count":0,"tool":"ledger_check"})");
    const auto queried = run(step("ledger_query", "local.x", {}, Json{{"entity", "vouchers"}}), company, "2024-13");
    EXPECT_TRUE(queried.ok());
    EXPECT_EQ(queried.summary()["no_data"], true);

    // A huge check id is an id outside the table, not a failure of the step.
    const auto id = run(step("ledger_check", "local.x", {}, Json::parse(R"({"check":18446744073709551615})")), company);
    EXPECT_EQ(id.message(), "暂不支持该核对类型「18446744073709551615」，请换一种说法，例如借贷平衡、毛利率、账龄等");
    EXPECT_EQ(id.errorCode(), "exec_failed");

    // Whatever the job sends, the answer stays small.
    const auto unknown = run(step(huge, huge), company, huge);
    EXPECT_LT(unknown.message().size(), 300u);
    const auto context = run(step("check_context", "local.x"), company, huge);
    EXPECT_LT(context.message().size() + context.summary().dump().size(), 600u);
    const auto kind = run(step("ledger_query", "local.x", {}, Json{{"entity", huge}}), company);
    EXPECT_LT(kind.message().size(), 1000u);
}

TEST_F(LocalAgentExecutorTest, AnswerToolsRunThroughTheWorkerAndAreTagged) {
    const auto batch = run(step("inspect_batch", "local.inspect_batch"), company);
    ASSERT_TRUE(batch.ok()) << batch.message();
    EXPECT_TRUE(batch.message().starts_with("这个月大概情况：记了 0 笔账")) << batch.message();
    EXPECT_TRUE(batch.message().ends_with("这个月还没结账：目前有 0 笔记账，其中 0 笔还没审核"));
    EXPECT_EQ(batch.summary()["batch"], true);
    EXPECT_EQ(batch.summary()["tool"], "inspect_batch");

    const auto noCompany = run(step("cash_balance_by_bank", "local.x"), std::nullopt);
    EXPECT_EQ(noCompany.errorCode(), "missing_context");

    const auto refused = run(step("voucher_query", "local.x", {}, Json{{"keyword", ""}}), company);
    EXPECT_EQ(refused.message(), "请说明要查找的凭证关键词，例如摘要或科目");
    EXPECT_EQ(refused.errorCode(), "exec_failed");
    EXPECT_EQ(refused.summary()["tool"], "voucher_query");

    const auto report = run(step("report_query", "local.x", {}, Json{{"keyword", "营业收入"}}), company, "2024 年 3 月");
    EXPECT_TRUE(report.ok()) << "any form the pages read names its month: " << report.message();
}

}  // namespace
}  // namespace tavrino

namespace tavrino {
namespace {

// A window that answers the executor's dialogs from a script and records what it was asked.
class ScriptedHost : public AgentDialogHost {
public:
    bool windowShown() const override { return true; }
    QCoro::Task<bool> confirmFacts(executor::ConfirmCopy copy, std::vector<std::string> facts) override {
        titles.push_back(copy.title);
        shownFacts = facts;
        co_return confirmAnswer;
    }
    QCoro::Task<std::optional<std::string>> askText(std::string question) override {
        titles.push_back(question);
        co_return textAnswer;
    }
    QCoro::Task<bool> confirm(std::string title, std::string body, std::string confirmText) override {
        titles.push_back(title);
        bodies.push_back(body);
        EXPECT_EQ(confirmText, "确认结账");
        co_return closeAnswer;
    }
    bool confirmAnswer = true;
    bool closeAnswer = false;
    std::optional<std::string> textAnswer;
    std::vector<std::string> titles, bodies, shownFacts;
};

class ExecutorDialogsTest : public LocalAgentExecutorTest {
protected:
    AgentStepLocalResult runWith(const AgentJobStep& s, std::optional<CompanyItem> c, std::string period = "2024-05",
                                 std::string playbook = "agent") {
        return runTask(executor.run(std::move(c), &host, std::move(period), std::move(playbook), {}, s));
    }
    bool closed() {
        return runTask(worker.run([tax = company.tax_id](LocalLedger& l) { return l.getPeriodClose(tax, "2024-05").closed; }));
    }
    ScriptedHost host;
};

TEST_F(ExecutorDialogsTest, APlannedMonthCloseAsksUnlessTheDriveConfirmed) {
    auto r = runWith(step("month_close_run", "local.month_close_run"), company);
    ASSERT_EQ(host.titles, std::vector<std::string>{"确认月末结账"});
    EXPECT_EQ(host.bodies[0], "将为「甲公司」（税号 91110000X）属期 2024-05 执行月末结账：计提到期折旧、生成损益结转凭证，"
                              "并将该月标记为已结账。");
    EXPECT_EQ(r.message(), "用户取消月末结账");
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(r.errorCode(), "cancelled");
    EXPECT_FALSE(closed());

    r = runWith(step("user_confirm", "local.user_confirm"), company);
    EXPECT_EQ(r.message(), "用户已确认");
    EXPECT_EQ(host.shownFacts, (std::vector<std::string>{"企业：甲公司", "属期：2024-05"}));
    r = runWith(step("month_close_run", "local.month_close_run"), company);
    EXPECT_TRUE(r.ok()) << r.message() << " / " << r.summary().dump();
    EXPECT_TRUE(closed());
    EXPECT_EQ(host.titles.size(), 2u) << "no second question after the drive's confirmation";
    EXPECT_EQ(r.summary()["tool"], "month_close_run");
}

TEST_F(ExecutorDialogsTest, AConfirmationIsConsentOnlyForTheActionItsCopyNamed) {
    for (const char* playbook : {"invoice_blue", "smart_posting", "iit_payroll", "tax_flow", ""}) {
        SCOPED_TRACE(playbook);
        host.titles.clear();
        auto r = runWith(step("user_confirm", "local.user_confirm"), company, "2024-05", playbook);
        EXPECT_EQ(r.message(), "用户已确认");
        r = runWith(step("month_close_run", "local.month_close_run"), company, "2024-05", playbook);
        ASSERT_EQ(host.titles.size(), 2u);
        EXPECT_EQ(host.titles[1], "确认月末结账");
        EXPECT_TRUE(r.cancelled());
        EXPECT_FALSE(closed());
    }
    // The agent copy names the close, but only of its own company and month.
    host.titles.clear();
    runWith(step("user_confirm", "local.user_confirm"), company, "2024-04");
    runWith(step("month_close_run", "local.month_close_run"), company);
    EXPECT_EQ(host.titles, (std::vector<std::string>{"确认继续执行", "确认月末结账"}));
    EXPECT_FALSE(closed());
}

TEST_F(ExecutorDialogsTest, WritingToolsTakeOnlyRealMonthsOfCompaniesInTheBooks) {
    CompanyItem stranger = company;
    stranger.tax_id = "91440000NOTHERE";
    struct Case {
        std::optional<CompanyItem> company;
        std::string period, reason, missing;
    };
    const std::string invalid = "属期不是有效的会计期间（应为 YYYY-MM）";
    const std::vector<Case> cases = {
        {company, "2024-13", invalid, "属期"},
        {company, "", invalid, "属期"},
        {company, "2024", invalid, "属期"},
        {company, "24-05", invalid, "属期"},
        {company, "9999-99", invalid, "属期"},
        {company, "2024-05' OR '1'='1", invalid, "属期"},
        {company, "2024-05\n2024-06", invalid, "属期"},
        {company, std::string(200000, '9'), invalid, "属期"},
        {company, "2023-12", "属期 2023-12 早于企业启用期间 2024-01", "属期"},
        {stranger, "2024-05", "本地账本中没有该企业，未执行", "企业"},
    };
    host.closeAnswer = true;
    host.confirmAnswer = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period.substr(0, 20) + " " + c.company->tax_id);
        host.titles.clear();
        auto r = runWith(step("month_close_run", "local.month_close_run"), c.company, c.period);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "月末结账失败：" + c.reason);
        EXPECT_EQ(r.errorCode(), "exec_failed");
        r = runWith(step("ensure_iit_roster", "local.ensure_iit_roster"), c.company, c.period);
        EXPECT_EQ(r.message(), c.reason);
        EXPECT_EQ(r.missing(), std::vector<std::string>{c.missing});
        EXPECT_EQ(r.errorCode(), "missing_context");
        EXPECT_EQ(r.summary()["count"], 0);
        r = runWith(step("collect_invoice_args", "local.collect_invoice_args"), c.company, c.period);
        EXPECT_EQ(r.message(), c.reason);
        EXPECT_EQ(r.errorCode(), "missing_context");
        EXPECT_TRUE(host.titles.empty()) << "nobody is asked about a write that cannot happen";
    }
    auto rows = [](LocalLedger& l) {
        auto st = l.db().prepare(
            "SELECT (SELECT COUNT(*) FROM local_vouchers) + (SELECT COUNT(*) FROM local_periods) + "
            "(SELECT COUNT(*) FROM local_iit_employees)");
        st.step();
        return st.int64(0);
    };
    EXPECT_EQ(runTask(worker.run(rows)), 0) << "nothing written";
    EXPECT_EQ(service.requestsTo("/api/v1/declare/iit_employees/from_payroll").size(), 0u) << "nothing asked of the service";
}

TEST_F(ExecutorDialogsTest, QuestionsAndTheInvoiceFormNeedTheirAnswers) {
    auto r = runWith(step("ask_user", "local.ask_user", {}, Json{{"question", "哪个月？"}}), company);
    EXPECT_EQ(r.message(), "用户取消补充");
    EXPECT_EQ(r.errorCode(), "cancelled");
    host.textAnswer = "3月";
    r = runWith(step("ask_user", "local.ask_user", {}, Json{{"question", "哪个月？"}}), company);
    EXPECT_EQ(r.message(), "已收到补充：3月");

    const size_t asked = host.titles.size();
    r = runWith(step("collect_invoice_args", "local.collect_invoice_args"), std::nullopt);
    EXPECT_EQ(r.message(), "未选择企业");
    EXPECT_EQ(r.errorCode(), "missing_context");
    EXPECT_EQ(host.titles.size(), asked) << "no dialog without a company";

    host.confirmAnswer = false;
    r = runWith(step("user_confirm", "local.user_confirm"), company);
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(r.errorCode(), "cancelled");
}

TEST_F(ExecutorDialogsTest, AToolThatFailsOnTheWayStillAnswers) {
    // The invoice form's prefill cannot read a number beyond the books' range.
    const auto r = runWith(step("collect_invoice_args", "local.x", {}, Json::parse(R"({"jshj":18446744073709551615})")),
                           company);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "本地执行失败：数字超出可处理的范围：18446744073709551615");
    EXPECT_EQ(r.errorCode(), "exec_failed");
    EXPECT_EQ(r.summary()["tool"], "collect_invoice_args");
}

}  // namespace
}  // namespace tavrino
