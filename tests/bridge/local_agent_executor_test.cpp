/*
 * Tests the local agent executor on its own, without the bridge. The fixture binds the worker to
 * owner 1 and seeds company 91110000X, enabled from 2024-01, into the books. run() calls the
 * executor with no dialog host, playbook "agent" and May 2024 unless told otherwise. The executor
 * is built with a fixed user question, which answers with no data quote back. The later fixture
 * adds a scripted dialog host and checks which questions reach the user and what writes the
 * answers allow.
 */
#include "core/close_in_order.h"
#include "bridge/local_agent_executor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

#include "api/declare_api.h"
#include "api/posting_api.h"
#include "bridge/agent_dialog_host.h"
#include "core/roster_faults.h"
#include "core/ledger_seed.h"
#include "local/local_ledger.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/ledger_worker.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/period_util.h"

namespace tavrino {
namespace {

using test::runTask;

// Every step built here is step 1. An empty tool leaves the executor to pick one from the step
// type or from the result_json.
AgentJobStep step(std::string tool, std::string type, std::string resultJson = {}, Json args = Json::object()) {
    // Starts from a default step and fills in only the fields these tests vary.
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
    // The CompanyItem carries the portal password constant, so tests can check that it never shows
    // up in a summary.
    LocalAgentExecutorTest() {
        runTask(worker.bindOwner(1));
        company.company_name = "甲公司";
        company.tax_id = "91110000X";
        company.tax_login_password = standin::StandinService::kDummyPortalPassword;
        runTask(worker.run([](LocalLedger& l) { l.upsertCompany("甲公司", "91110000X", {.enablePeriod = "2024-01"}); }));
    }

    // A null dialog host means no tool can ask the user anything.
    AgentStepLocalResult run(const AgentJobStep& s, std::optional<CompanyItem> c, std::string period = "2024-05") {
        return runTask(executor.run(std::move(c), nullptr, std::move(period), "agent", {}, s));
    }

    test::TempDir dir;
    LedgerWorker worker{std::make_unique<LocalLedger>(dir.str())};
    PostingApi posting{api};
    DeclareApi declare{api};
    // This question text is quoted back in answers that find no data.
    LocalAgentExecutor executor{worker, posting, declare, "本月凭证有哪些"};
    CompanyItem company;
};

// Twenty-five tool names, in the table's own order.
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
    // The payroll preview is keyed by the month without a dash. An income of -5000 lies outside 0
    // to 1 trillion, so the whole roster is refused and nothing is stored.
    service.setPayrollPreview(company.tax_id, "202405", Json::parse(R"([{"xm":"张三","zzhm":"330106198506120015","sre":5000},
        {"xm":"李四","zzhm":"11010519900307005X","sre":-5000}])"));
    const auto refused = run(step("ensure_iit_roster", "local.ensure_iit_roster"), company);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "「李四」的收入额不在 0 至 1 万亿元之间，整批人员未写入");
    EXPECT_TRUE(stored().empty());

    // An income of 0 is inside the range, so both people are written.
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
    // Each fault is paired with one sound person. Refusing the pair shows that one bad person
    // stops the whole roster.
    for (const test::RosterFault& f : test::rosterFaults()) {
        SCOPED_TRACE(f.person);
        service.setPayrollPreview(company.tax_id, "202405", Json::array({sound, Json::parse(f.person)}));
        const auto refused = run(step("ensure_iit_roster", "local.ensure_iit_roster"), company);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.message(), f.refusal);
        EXPECT_TRUE(stored().empty());

        // The same pair is then written straight into the books. Running again is refused with the
        // same message, so people already in the books are checked too.
        const std::vector<IitEmployeeRow> kept = {IitEmployeeRow::fromServerJson(sound),
                                                  IitEmployeeRow::fromServerJson(Json::parse(f.person))};
        runTask(worker.run([&](LocalLedger& l) { l.replaceIitEmployees(kept, "2024-05", company.tax_id); }));
        EXPECT_EQ(run(step("ensure_iit_roster", "local.ensure_iit_roster"), company).message(), f.refusal);
        // Empties the roster again, so the next fault starts from empty books.
        runTask(worker.run([&](LocalLedger& l) { l.replaceIitEmployees({}, "2024-05", company.tax_id); }));
    }

    // A sound person is written and handed on as the service wrote them (the hire date read).
    service.setPayrollPreview(company.tax_id, "202405", Json::array({sound}));
    const auto ready = run(step("ensure_iit_roster", "local.ensure_iit_roster"), company);
    ASSERT_TRUE(ready.ok()) << ready.message();
    // The person handed on keeps the service's amounts and hire date and is marked manual.
    EXPECT_EQ(dumpCompact(ready.summary()["employees"]),
              R"([{"role":"employee","xm":"张三","zzlx":"居民身份证","zzhm":"330106198506120015","lxdh":"0571-87654321",)"
              R"("rzsgrq":"2020-03-05","sfgy":"雇员","sre":5000.5,"jbylaobxf":400.0,"jbylbxf":100.25,"sybxf":0.0,)"
              R"("zfgjj":0.0,"source":"manual"}])");
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(LocalAgentExecutorTest, LedgerQueryRunsThroughTheWorkerAndNeedsACompany) {
    // Without a company the step fails as missing context, and the tool name is still tagged in
    // the summary.
    const auto noCompany = run(step("ledger_query", "local.ledger_query", {}, Json::parse(R"({"entity":"vouchers"})")),
                               std::nullopt);
    EXPECT_FALSE(noCompany.ok());
    EXPECT_EQ(noCompany.message(), "未选择企业");
    EXPECT_EQ(noCompany.missing(), std::vector<std::string>{"企业"});
    EXPECT_EQ(noCompany.errorCode(), "missing_context");
    EXPECT_EQ(noCompany.summary()["tool"], "ledger_query");

    // Spaces around the tool name are ignored, and the local.x step type plays no part once a tool
    // is named.
    const auto answered =
        run(step(" ledger_query ", "local.x", {}, Json::parse(R"({"entity":"vouchers"})")), company);
    EXPECT_TRUE(answered.ok()) << answered.message();
    EXPECT_NE(answered.message().find("还没有相关数据"), std::string::npos) << answered.message();
    EXPECT_NE(answered.message().find("本月凭证有哪些"), std::string::npos) << "the job's question is quoted";
    EXPECT_EQ(answered.summary()["tool"], "ledger_query");
    EXPECT_EQ(answered.summary().dump().find(standin::StandinService::kDummyPortalPassword), std::string::npos);

    // With no entity argument the query fails as a failed execution, not as missing context.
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

    // Dropping the voucher table makes the check fail. The answer carries only a general
    // ledger-failure message, not the database's own error text.
    auto drop = [](LocalLedger& l) { l.db().exec("DROP TABLE local_vouchers"); };
    runTask(worker.run(std::move(drop)));
    const auto failed = run(step("ledger_check", "local.x", {}, args), company);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "账本核对失败：本地账本操作失败");
    EXPECT_EQ(failed.errorCode(), "exec_failed");
}

TEST_F(LocalAgentExecutorTest, FallsBackToTheStepTypeThenAnswersUnknownTools) {
    // An empty tool with a file name in result_json is taken as posting_file. The executor here
    // has no posting runner, so the step fails.
    const auto file = run(step("", "local.x", R"({"file_name":"a.pdf"})"), company);
    EXPECT_EQ(file.message(), "本地分录执行器未就绪");
    EXPECT_EQ(file.errorCode(), "exec_failed");
    EXPECT_EQ(file.summary()["tool"], "posting_file");

    // The type's server. prefix is dropped to find a tool name. An unknown name gets no error code
    // and an empty summary.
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

    // A blank period and no company report both as missing.
    const auto incomplete = run(step("check_context", "local.x"), std::nullopt, " ");
    EXPECT_EQ(incomplete.missing(), (std::vector<std::string>{"企业", "属期"}));
    EXPECT_EQ(incomplete.errorCode(), "missing_context");

    // An empty tool on a local.posting_file step takes its tool from the step type.
    const auto byType = run(step("", "local.posting_file"), company);
    EXPECT_EQ(byType.summary()["tool"], "posting_file");
}

TEST_F(LocalAgentExecutorTest, ReadingToolsAnswerNoDataForANonsensePeriodAndEchoLittle) {
    // A 200000-character string serves as the keyword and as the period, to check answers stay
    // short and are read as no data.
    const std::string huge(200000, '7');
    for (const char* tool : {"counterparty_balance", "ledger_overview", "voucher_query", "inspect_batch"}) {
        const auto r = run(step(tool, "local.x", {}, Json{{"keyword", huge}}), company, huge);
        EXPECT_TRUE(r.ok()) << tool << ": " << r.message().substr(0, 200);
        EXPECT_EQ(r.message(), "按您的问题「本月凭证有哪些」，本地还没有相关数据。属期不是有效的会计期间（应为 YYYY-MM）");
        EXPECT_EQ(r.summary()["no_data"], true);
    }
    // A check on an invalid month succeeds with zero hits instead of failing.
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

// Books whose float sums are no cents (ten 0.10 make 0.9999999999999999, 8477.05 less such sums
// carries a tail): every answer and every number sent says at most two decimals.
TEST_F(LocalAgentExecutorTest, AnswersAndPayloadsAreToTheCent) {
    // Ten vouchers of 0.10 revenue, then four expenses of 8477.05, 0.07, 0.2 and 0.1, all in May.
    runTask(worker.run([tax = company.tax_id](LocalLedger& l) {
        int64_t no = 0;
        for (int i = 0; i < 10; ++i)
            test::seedVoucher(l.db(), tax, test::SeedVoucher("2024-05", ++no, "", "技术服务收入",
                                                             {{"1002", "银行存款", 0, "0.10"}, {"5001", "主营业务收入", 1, "0.10"}}));
        for (const char* amount : {"8477.05", "0.07", "0.2", "0.1"})
            test::seedVoucher(l.db(), tax, test::SeedVoucher("2024-05", ++no, "", "办公费用",
                                                             {{"5602", "管理费用", 0, amount}, {"1002", "银行存款", 1, amount}}));
    }));
    // Any digit, a point and three or more digits counts as an amount given beyond cents.
    const std::regex longFraction(R"(\d\.\d{3,})");
    // Walks the summary JSON recursively. A float must print the same as itself rounded to cents,
    // and a string must not match the long-fraction pattern; the path names the offending field.
    std::function<void(const Json&, const std::string&)> centsOnly = [&](const Json& v, const std::string& path) {
        if (v.is_number_float()) {
            const double x = v.get<double>();
            EXPECT_EQ(formatShortest(x), formatShortest(std::round(x * 100) / 100)) << path << " = " << formatShortest(x);
        } else if (v.is_string()) {
            EXPECT_FALSE(std::regex_search(v.get<std::string>(), longFraction)) << path << ": " << v.get<std::string>();
        } else if (v.is_object()) {
            for (const auto& [k, child] : v.items()) centsOnly(child, path + "." + k);
        } else if (v.is_array()) {
            for (size_t i = 0; i < v.size(); ++i) centsOnly(v[i], path + "[" + std::to_string(i) + "]");
        }
    };
    const std::vector<std::pair<std::string, Json>> tools = {
        {"month_close_hint", {}},          {"ledger_overview", {}},       {"voucher_summary", {}},
        {"subject_balance_hint", {}},      {"cash_balance_by_bank", {}},  {"report_query", {{"keyword", "净利润"}}},
        {"subject_balance_query", {{"keyword", "管理费用"}}}, {"voucher_query", {{"keyword", "办公"}}},
        {"counterparty_balance", {}},      {"inspect_batch", {}},         {"ensure_reports", {}},
        {"ledger_check", {{"check", "risk_overview"}}}, {"ledger_check", {{"check", "expense_structure"}}},
        {"ledger_query", {{"entity", "subject_balance"}}}, {"ledger_query", {{"entity", "vouchers"}}},
    };
    for (const auto& [tool, args] : tools) {
        SCOPED_TRACE(tool + " " + args.dump());
        // A null args value from the table is replaced by an empty object before it is passed as
        // the step's args.
        const auto r = run(step(tool, "local.x", {}, args.is_null() ? Json::object() : args), company);
        EXPECT_FALSE(std::regex_search(r.message(), longFraction)) << r.message();
        centsOnly(r.summary(), "summary");
        if (tool == "ensure_reports") {
            EXPECT_TRUE(r.ok()) << r.message();
            // Net profit: revenue 10 × 0.10 = 1.00, less expenses 8477.05 + 0.07 + 0.2 + 0.1 =
            // 8477.42, gives -8476.42.
            EXPECT_NE(r.message().find("净利润累计 -8476.42"), std::string::npos) << r.message();
        }
    }
}

TEST_F(LocalAgentExecutorTest, AnswerToolsRunThroughTheWorkerAndAreTagged) {
    // On empty books, the batch answer reports zero vouchers and that the month is not yet closed.
    const auto batch = run(step("inspect_batch", "local.inspect_batch"), company);
    ASSERT_TRUE(batch.ok()) << batch.message();
    EXPECT_TRUE(batch.message().starts_with("这个月大概情况：记了 0 笔账")) << batch.message();
    EXPECT_TRUE(batch.message().ends_with("这个月还没结账：目前有 0 笔记账，其中 0 笔还没审核"));
    EXPECT_EQ(batch.summary()["batch"], true);
    EXPECT_EQ(batch.summary()["tool"], "inspect_batch");

    const auto noCompany = run(step("cash_balance_by_bank", "local.x"), std::nullopt);
    EXPECT_EQ(noCompany.errorCode(), "missing_context");

    // An empty keyword is refused before anything is searched.
    const auto refused = run(step("voucher_query", "local.x", {}, Json{{"keyword", ""}}), company);
    EXPECT_EQ(refused.message(), "请说明要查找的凭证关键词，例如摘要或科目");
    EXPECT_EQ(refused.errorCode(), "exec_failed");
    EXPECT_EQ(refused.summary()["tool"], "voucher_query");

    // A period written with spaces and Chinese year and month markers is still accepted for a
    // report.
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
    // Always shown. confirm checks its button text on every call, and its answer comes from
    // closeAnswer.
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
    // The defaults agree to confirmations, say no to the month close and cancel text questions.
    bool confirmAnswer = true;
    bool closeAnswer = false;
    std::optional<std::string> textAnswer;
    std::vector<std::string> titles, bodies, shownFacts;
};

class ExecutorDialogsTest : public LocalAgentExecutorTest {
protected:
    // Passes the scripted host and an empty list of planned steps, so nothing follows the step
    // being run.
    AgentStepLocalResult runWith(const AgentJobStep& s, std::optional<CompanyItem> c, std::string period = "2024-05",
                                 std::string playbook = "agent") {
        // A job that plans nothing after this step.
        return runTask(executor.run(std::move(c), &host, std::move(period), std::move(playbook), {}, s,
                                    std::vector<AgentJobStep>{}));
    }
    // Reads from the books whether the company's May is marked closed.
    bool closed() {
        return runTask(worker.run([tax = company.tax_id](LocalLedger& l) { return l.getPeriodClose(tax, "2024-05").closed; }));
    }
    ScriptedHost host;
};

TEST_F(ExecutorDialogsTest, APlannedMonthCloseAsksUnlessTheDriveConfirmed) {
    // Closing every month before May lets the close reach its question instead of being refused.
    runTask(worker.run([tax = company.tax_id](LocalLedger& l) { test::closeMonthsBefore(l, tax, "2024-05"); }));
    auto r = runWith(step("month_close_run", "local.month_close_run"), company);
    ASSERT_EQ(host.titles, std::vector<std::string>{"确认月末结账"});
    EXPECT_EQ(host.bodies[0], "将为「甲公司」（税号 91110000X）属期 2024-05 执行月末结账：计提到期折旧、生成损益结转凭证，"
                              "并将该月标记为已结账。");
    EXPECT_EQ(r.message(), "用户取消月末结账");
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(r.errorCode(), "cancelled");
    EXPECT_FALSE(closed());

    // A confirmation titled as this month's close, for the same company and month, lets the next
    // close run without asking.
    r = runWith(step("user_confirm", "local.user_confirm", {}, Json{{"title", "本月月末结账"}}), company);
    EXPECT_EQ(r.message(), "用户已确认");
    EXPECT_EQ(host.shownFacts, (std::vector<std::string>{"企业：甲公司", "属期：2024-05", "本月月末结账"}));
    r = runWith(step("month_close_run", "local.month_close_run"), company);
    EXPECT_TRUE(r.ok()) << r.message() << " / " << r.summary().dump();
    EXPECT_TRUE(closed());
    // Two titles: the first close's question and this confirmation; the successful close added
    // none.
    EXPECT_EQ(host.titles.size(), 2u) << "no second question after the drive's confirmation";
    EXPECT_EQ(r.summary()["tool"], "month_close_run");
}

// Agreeing to one thing is no consent to close the month: only a confirmation whose own point
// named the month close, of that company and month, stands for the close's own question.
TEST_F(ExecutorDialogsTest, AConfirmationIsConsentOnlyForTheCloseItNamed) {
    CompanyItem other = company;
    other.tax_id = "91110000Y";
    runTask(worker.run([](LocalLedger& l) { l.upsertCompany("乙公司", "91110000Y", {.enablePeriod = "2024-01"}); }));
    // The months before May are closed, so that the close is asked about rather than refused.
    runTask(worker.run([tax = company.tax_id](LocalLedger& l) { test::closeMonthsBefore(l, tax, "2024-05"); }));
    struct Case {
        std::string playbook, title, period;
        CompanyItem confirmed;
    };
    // None of these confirmations counts as consent. Some have an unrelated or empty title under
    // each playbook, one names reversing the close, and one names a year close. The right title
    // fails too when its month is April or its company is another one.
    const std::vector<Case> cases = {
        {"agent", "整理三月费用发票", "2024-05", company},
        {"agent", "", "2024-05", company},
        {"invoice_blue", "", "2024-05", company},
        {"smart_posting", "", "2024-05", company},
        {"iit_payroll", "", "2024-05", company},
        {"tax_flow", "", "2024-05", company},
        {"", "", "2024-05", company},
        {"agent", "反结账 2024-05", "2024-05", company},
        {"agent", "2024 年度结账", "2024-05", company},
        {"agent", "本月月末结账", "2024-04", company},
        {"agent", "本月月末结账", "2024-05", other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playbook + " / " + c.title + " / " + c.period + " / " + c.confirmed.tax_id);
        host.titles.clear();
        auto r = runWith(step("user_confirm", "local.user_confirm", {}, Json{{"title", c.title}}), c.confirmed,
                         c.period, c.playbook);
        EXPECT_EQ(r.message(), "用户已确认");
        r = runWith(step("month_close_run", "local.month_close_run"), company, "2024-05", c.playbook);
        // The close still asks its own question and is declined, so nothing is closed.
        ASSERT_EQ(host.titles.size(), 2u);
        EXPECT_EQ(host.titles[1], "确认月末结账");
        EXPECT_TRUE(r.cancelled()) << "\"no\" closes nothing";
        EXPECT_FALSE(closed());
    }
}

// Every tool that writes or sends for a company and month, and check_context that vouches for
// them, takes only a real month, not after this one, of a company of these books: the same check,
// the same reason, and nothing written, asked or sent for a refused one.
TEST_F(ExecutorDialogsTest, WritingToolsTakeOnlyRealMonthsOfCompaniesInTheBooks) {
    // A company with no enable period, used by the last case.
    runTask(worker.run([](LocalLedger& l) { l.upsertCompany("无启用期公司", "91110000BARE"); }));
    auto variant = [&](std::string taxId) {
        CompanyItem c = company;
        c.tax_id = std::move(taxId);
        return c;
    };
    const std::string invalid = "属期不是有效的会计期间（应为 YYYY-MM）";
    // The current month comes from the real date, so the "next month" cases shift with it.
    const std::string current = PeriodUtil::currentMonth(), next = PeriodUtil::shift(current, 1);
    const std::string notHere = "本地账本中没有该企业，未执行";
    struct Case {
        CompanyItem company;
        std::string period, reason, missing;
    };
    // Periods that are malformed, padded with text, oversized, before the enable period or after
    // the current month are refused. So are tax ids that differ only by case, a leading space or
    // full-width digits. The company without an enable period and without vouchers gets its own
    // reason.
    const std::vector<Case> cases = {
        {company, "2024-13", invalid, "属期"},
        {company, "", invalid, "属期"},
        {company, "2024", invalid, "属期"},
        {company, "24-05", invalid, "属期"},
        {company, "9999-99", invalid, "属期"},
        {company, "２０２４-０５", invalid, "属期"},
        {company, "2024-05' OR '1'='1", invalid, "属期"},
        {company, "2024-05\n2024-06", invalid, "属期"},
        {company, std::string(200000, '9'), invalid, "属期"},
        {company, "2023-12", "属期 2023-12 早于企业启用期间 2024-01", "属期"},
        {company, "0000-01", "属期 0000-01 早于企业启用期间 2024-01", "属期"},
        {company, next, "属期 " + next + " 晚于当前月份 " + current, "属期"},
        {company, "9999-12", "属期 9999-12 晚于当前月份 " + current, "属期"},
        {variant("91440000NOTHERE"), "2024-05", notHere, "企业"},
        {variant("91110000x"), "2024-05", notHere, "企业"},
        {variant(" 91110000X"), "2024-05", notHere, "企业"},
        {variant("９１１１００００X"), "2024-05", notHere, "企业"},
        {variant("91110000BARE"), "0000-01", "企业未设置启用期间，账本中也还没有凭证：请先在企业管理中设置启用年月", "属期"},
    };
    // Every dialog is set to agree, so a refusal can only come from the check itself.
    host.closeAnswer = true;
    host.confirmAnswer = true;
    host.textAnswer = "2024-05";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period.substr(0, 20) + " " + c.company.tax_id);
        host.titles.clear();
        auto r = runWith(step("month_close_run", "local.month_close_run"), c.company, c.period);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.message().starts_with("月末结账失败：")) << r.message();
        EXPECT_TRUE(r.message().ends_with(c.reason)) << r.message();
        EXPECT_EQ(r.errorCode(), "exec_failed");
        // The roster, invoice, report and context tools refuse with the same reason, as missing
        // context; an empty period makes check_context give its own incomplete-context message.
        for (const char* tool : {"ensure_iit_roster", "collect_invoice_args", "ensure_reports", "check_context"}) {
            SCOPED_TRACE(tool);
            r = runWith(step(tool, std::string("local.") + tool), c.company, c.period);
            EXPECT_FALSE(r.ok());
            // check_context names a blank period among what the job lacks.
            const bool lacking = std::string_view(tool) == "check_context" && c.period.empty();
            EXPECT_EQ(r.message(), lacking ? "上下文不完整" : c.reason);
            EXPECT_EQ(r.missing(), std::vector<std::string>{c.missing});
            EXPECT_EQ(r.errorCode(), "missing_context");
            EXPECT_EQ(r.summary().contains("reports"), false);
        }
        EXPECT_TRUE(host.titles.empty()) << "nobody is asked about a write that cannot happen";
    }
    // Counts vouchers, periods and roster rows together; the total must be 0 after every refused
    // case.
    auto rows = [](LocalLedger& l) {
        auto st = l.db().prepare(
            "SELECT (SELECT COUNT(*) FROM local_vouchers) + (SELECT COUNT(*) FROM local_periods) + "
            "(SELECT COUNT(*) FROM local_iit_employees)");
        st.step();
        return st.int64(0);
    };
    EXPECT_EQ(runTask(worker.run(rows)), 0) << "nothing written";
    EXPECT_EQ(service.requestsTo("/api/v1/declare/iit_employees/from_payroll").size(), 0u) << "nothing asked of the service";

    // The month the tools go on with is the one the check names.
    const auto context = runWith(step("check_context", "local.check_context"), company, " 2024/5 ");
    EXPECT_TRUE(context.ok()) << context.message();
    EXPECT_EQ(context.message(), "当前企业：甲公司（税号 91110000X），属期 2024-05");
    EXPECT_EQ(context.summary()["period"], "2024-05");
}

// The invoice form hands the service only a rate it can read; a form that came back without one
// (or with one the form lists not) sends nothing.
TEST_F(ExecutorDialogsTest, TheInvoiceFormSendsOnlyARateItCanRead) {
    struct FormHost : ScriptedHost {
        // Returns the prefill with a total and buyer type filled in, so the rate sent is whatever
        // the prefill held.
        QCoro::Task<std::optional<executor::InvoiceForm>> invoiceForm(std::string, executor::InvoiceForm prefill) override {
            prefills.push_back(prefill);
            executor::InvoiceForm f = prefill;
            f.total = "113";
            f.buyerType = "1";
            co_return f;
        }
        std::vector<executor::InvoiceForm> prefills;
    } formHost;
    // A percent string, zero and a full-width decimal are read as rates; text, a negative number,
    // NaN and null give no rate.
    const std::vector<std::pair<Json, std::optional<double>>> rates = {
        {"13%", 0.13}, {0, 0.0}, {"０.１３", 0.13}, {"abc", std::nullopt}, {"-13", std::nullopt},
        {"NaN", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& [given, sent] : rates) {
        SCOPED_TRACE(given.dump());
        const auto r = runTask(executor.run(company, &formHost, "2024-05", "invoice_blue", {},
                                            step("collect_invoice_args", "local.collect_invoice_args", {},
                                                 Json{{"gmf_nsrmc", "乙"}, {"tax_rate", given}})));
        // The prefill shows what rate the form was opened with; with no readable rate the step
        // fails and the summary has no rate.
        ASSERT_FALSE(formHost.prefills.empty());
        EXPECT_EQ(formHost.prefills.back().taxRate, sent);
        if (sent) {
            EXPECT_TRUE(r.ok()) << r.message();
            EXPECT_EQ(r.summary()["tax_rate"], *sent);
        } else {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.message(), "请填写正确的税率");
            EXPECT_FALSE(r.summary().contains("tax_rate"));
        }
    }
}

TEST_F(ExecutorDialogsTest, QuestionsAndTheInvoiceFormNeedTheirAnswers) {
    // With no scripted text answer the question counts as cancelled; with one it is echoed back as
    // received.
    auto r = runWith(step("ask_user", "local.ask_user", {}, Json{{"question", "哪个月？"}}), company);
    EXPECT_EQ(r.message(), "用户取消补充");
    EXPECT_EQ(r.errorCode(), "cancelled");
    host.textAnswer = "3月";
    r = runWith(step("ask_user", "local.ask_user", {}, Json{{"question", "哪个月？"}}), company);
    EXPECT_EQ(r.message(), "已收到补充：3月");

    const size_t asked = host.titles.size();
    // Without a company the invoice form is never opened.
    r = runWith(step("collect_invoice_args", "local.collect_invoice_args"), std::nullopt);
    EXPECT_EQ(r.message(), "未选择企业");
    EXPECT_EQ(r.errorCode(), "missing_context");
    EXPECT_EQ(host.titles.size(), asked) << "no dialog without a company";

    // Declining a plain confirmation cancels the step.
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
