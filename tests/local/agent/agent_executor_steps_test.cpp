// The executor's asking and preparation steps: facts and copy, answers, the invoice form, the
// roster answer and the book steps against a real ledger.
#include <gtest/gtest.h>

#include "core/close_in_order.h"
#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "local/agent/agent_common.h"
#include "local/agent/agent_executor_core.h"
#include "local/agent/agent_executor_steps.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/period_util.h"

namespace tavrino {
namespace {

using namespace executor;

// Builds a succeeded step with only its tool and message set.
AgentJobStep done(const std::string& tool, const std::string& message) {
    AgentJobStep s;
    s.status = "succeeded";
    s.tool = tool;
    s.message = message;
    return s;
}

TEST(ExecutorStepsTest, ConfirmFactsAndCopy) {
    // With no title and no steps, the facts are just the company line and the period line.
    EXPECT_EQ(confirmFacts(Json::object(), "甲公司", "2024-05", {}),
              (std::vector<std::string>{"企业：甲公司", "属期：2024-05"}));
    std::vector<AgentJobStep> steps;
    for (int i = 1; i <= 6; ++i) steps.push_back(done("ledger_check", "答" + std::to_string(i)));
    steps.push_back(done("user_confirm", "已确认"));  // confirmations add nothing
    // Step messages follow, newest first: of six answers only 答6 down to 答3 appear, the
    // confirmation step adds nothing, and the title 答6 is not repeated.
    EXPECT_EQ(confirmFacts(Json{{"title", "答6"}}, "甲公司", "2024-05", steps),
              (std::vector<std::string>{"企业：甲公司", "属期：2024-05", "答6", "答5", "答4", "答3"}));
    // A roster step with an empty message is worded as the roster being ready, and the trimmed
    // title comes after the step facts.
    EXPECT_EQ(confirmFacts(Json{{"title", " 新要点 "}}, "甲", "2024-05", {done("ensure_iit_roster", "")}),
              (std::vector<std::string>{"企业：甲", "属期：2024-05", "花名册已就绪", "新要点"}));

    // Only the exact playbook name "agent" gets the continue title. A padded " agent" and
    // Invoice_Blue get the zero-declaration title.
    EXPECT_EQ(confirmCopy("Invoice_Blue", "甲", "2024-05").title, "确认发起零申报");
    EXPECT_EQ(confirmCopy(" agent", "甲", "2024-05").title, "确认发起零申报");
    EXPECT_EQ(confirmCopy("agent", "甲", "2024-05").title, "确认继续执行");
    // The smart_posting copy has two body lines, and the second says originals are only read for
    // recognition.
    const auto posting = confirmCopy("smart_posting", "甲", "2024-05");
    ASSERT_EQ(posting.body.size(), 2u);
    EXPECT_EQ(posting.body[1], "原件仅作识别，不长期存服务端。");
    EXPECT_EQ(companyNameOf(std::nullopt), "未选企业");

    // A yes sends the playbook and the facts in its summary. A no fails as cancelled with a fixed
    // message.
    auto r = confirmResult(true, "agent", {"企业：甲"});
    EXPECT_EQ(r.summary().dump(), R"({"confirmed":true,"playbook":"agent","facts":["企业：甲"]})");
    r = confirmResult(false, "agent", {});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(r.message(), "用户取消确认");
}

// What may follow the close's own question: steps of this desktop that read, ask or close. A step
// of the service under any name, a local step that prepares one and an unknown tool may not.
TEST(ExecutorStepsTest, OnlyReadingAskingAndClosingStepsLeaveTheCloseAlone) {
    // Builds a step from executor, tool and step type, leaving the other fields at their defaults.
    auto planned = [](std::string executorName, std::string tool, std::string stepType = "") {
        AgentJobStep s;
        s.executor = std::move(executorName);
        s.tool = std::move(tool);
        s.step_type = std::move(stepType);
        return s;
    };
    struct Case {
        AgentJobStep step;
        bool closeAlone;
    };
    const std::vector<Case> cases = {
        {planned("local", "month_close_run"), true},
        {planned("local", "", "local.month_close_hint"), true},
        {planned("local", " ledger_query "), true},
        {planned("local", "ask_user"), true},
        {planned("server", "", "server.declare_tax_zero"), false},
        {planned("server", "", "server.ledger_overview"), false},
        {planned("", "ledger_overview"), false},
        {planned("local", "collect_invoice_args"), false},
        {planned("local", "ensure_iit_roster"), false},
        {planned("local", "ensure_reports"), false},
        {planned("local", "posting_file"), false},
        {planned("local", "", "local.declare_anything"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step.executor + " / " + c.step.tool + " / " + c.step.step_type);
        // Each case is placed right after a close step. A trimmed local read (" ledger_query ")
        // still passes, and an empty plan has nothing that could follow.
        EXPECT_EQ(onlyTheCloseCanFollow({planned("local", "month_close_run"), c.step}), c.closeAlone);
    }
    EXPECT_TRUE(onlyTheCloseCanFollow({}));
}

// What a job's yeses let run: everything before the first yes; after it, the steps that write or
// send only as they stood when a yes was asked with them; a yes to the close alone covers no such step.
TEST(ExecutorStepsTest, AYesCoversTheStepsItWasAskedWithAndNoOther) {
    // Builds a step from number, executor, step type and tool.
    auto planned = [](int64_t no, std::string executorName, std::string stepType, std::string tool = "") {
        AgentJobStep s;
        s.step_no = no;
        s.executor = std::move(executorName);
        s.step_type = std::move(stepType);
        s.tool = std::move(tool);
        return s;
    };
    const AgentJobStep declare = planned(3, "server", "server.declare_tax_zero");
    const AgentJobStep roster = planned(2, "local", "local.ensure_iit_roster", "ensure_iit_roster");
    const AgentJobStep close = planned(2, "local", "local.month_close_run", "month_close_run");
    const AgentJobStep read = planned(4, "local", "local.ledger_query", "ledger_query");

    JobConsent none;
    // A fresh JobConsent has no yes yet, so it lets both writing and preparing steps run.
    EXPECT_TRUE(none.lets(declare) && none.lets(roster)) << "before any yes the plan runs";

    JobConsent closeAlone;
    // agreeToClose covers only that tax ID and period pair, and lets no other writing step run.
    closeAlone.agreeToClose("9111", "2024-04");
    EXPECT_TRUE(closeAlone.coversClose("9111", "2024-04"));
    EXPECT_FALSE(closeAlone.coversClose("9111", "2024-05"));
    EXPECT_FALSE(closeAlone.coversClose("9112", "2024-04"));
    EXPECT_FALSE(closeAlone.lets(declare));
    EXPECT_FALSE(closeAlone.lets(roster));
    EXPECT_TRUE(closeAlone.lets(close) && closeAlone.lets(read)) << "the close asks itself; reading needs no yes";

    JobConsent job;
    // The roster, declaration and read steps are recorded as they stood when the yes was asked.
    job.agreeToSteps(std::vector<AgentJobStep>{roster, declare, read});
    EXPECT_TRUE(job.lets(roster) && job.lets(declare));
    struct Case {
        std::string what;
        AgentJobStep step;
    };
    // Each case changes one of number, step type, tool or executor from the agreed declaration
    // step, and each of them is refused.
    const std::vector<Case> notAsked = {
        {"another kind under the same number", planned(3, "server", "server.invoice_blue")},
        {"another tool under the same number", planned(3, "server", "server.declare_tax_zero", "invoice_blue")},
        {"a step added after the yes", planned(5, "server", "server.declare_tax_zero")},
        {"a local step in its place", planned(3, "local", "server.declare_tax_zero")},
    };
    for (const Case& c : notAsked) EXPECT_FALSE(job.lets(c.step)) << c.what;

    JobConsent unknownPlan;
    // A yes given with no known plan lets any step run.
    unknownPlan.agreeToSteps(std::nullopt);
    EXPECT_TRUE(unknownPlan.lets(planned(9, "server", "server.anything")));
}

TEST(ExecutorStepsTest, QuestionAnswers) {
    // A question with no text falls back to a generic request for the missing information.
    EXPECT_EQ(askQuestion(Json::object()), "请补充完成任务所需信息");
    // No answer at all counts as a cancel.
    auto r = askResult(std::nullopt, "q");
    EXPECT_EQ(AgentExecutorCore::_tagged(r, "ask_user").errorCode(), "cancelled");
    // A blank answer fails with the user answer listed as missing and its own missing_context
    // code.
    r = askResult(std::string("   "), "q");
    EXPECT_EQ(r.message(), "未填写补充信息");
    EXPECT_EQ(r.missing(), std::vector<std::string>{"用户回答"});
    EXPECT_EQ(r.errorCode(), "missing_context");
    EXPECT_FALSE(r.cancelled());
    // An answer is echoed in the message, and the summary keeps the question and the asked flag.
    r = askResult(std::string("3月"), "哪个月？");
    EXPECT_EQ(r.message(), "已收到补充：3月");
    EXPECT_EQ(r.summary().dump(), R"({"answer":"3月","question":"哪个月？","asked":true})");
}

TEST(ExecutorStepsTest, InvoiceFormPrefillValidationAndResult) {
    // The total is read from jshj or amount and written in shortest form, so 1000.0 becomes
    // "1000".
    EXPECT_EQ(invoiceFormFromArgs(Json{{"jshj", 1000.0}}).total, "1000");
    EXPECT_EQ(invoiceFormFromArgs(Json{{"amount", 52.5}}).total, "52.5");
    // The service's rate is read as a typed rate is; what reads as no rate is left unchosen, so a
    // zero-rated or 13 % invoice never goes out at a default 1 %.
    const struct {
        Json rate;
        std::optional<double> fraction;
    } rates[] = {
        {13, 0.13},   {"13", 0.13},          {"13%", 0.13},         {13.0, 0.13},          {0.06, 0.06},
        {5, 0.05},    {0, 0.0},              {"0", 0.0},            {"０.１３", 0.13},     {"abc", std::nullopt},
        {"-13", std::nullopt}, {"NaN", std::nullopt}, {nullptr, std::nullopt}, {"7", std::nullopt},
        {"", std::nullopt},
    };
    // A rate above 1 is read as a percent (13 gives 0.13, 5 gives 0.05), fractions such as 0.06
    // stay as they are, and full-width digits read like ASCII. 7, negatives, NaN, null and
    // unreadable text leave the rate unset.
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate.dump());
        const InvoiceForm prefilled = invoiceFormFromArgs(Json{{"tax_rate", r.rate}});
        ASSERT_EQ(prefilled.taxRate.has_value(), r.fraction.has_value());
        if (r.fraction) {
            EXPECT_DOUBLE_EQ(*prefilled.taxRate, *r.fraction);
        }
    }
    EXPECT_EQ(invoiceFormFromArgs(Json::object()).taxRate, std::nullopt) << "no rate given: none guessed";
    // gmf_lx 2 and fplxdm 031 come out as buyerType "0" and invoiceType "030", and the goods name
    // falls back to its default when none is given.
    const InvoiceForm defaults = invoiceFormFromArgs(Json{{"gmf_lx", 2}, {"fplxdm", "031"}});
    EXPECT_EQ(defaults.buyerType, "0");
    EXPECT_EQ(defaults.invoiceType, "030");
    EXPECT_EQ(defaults.goodsName, "技术服务费");

    // Checks run in order: first the total, then the buyer tax ID when buyerType is "0"; buyerType
    // "1" needs no tax ID.
    InvoiceForm f = invoiceFormFromArgs(Json{{"gmf_nsrmc", "乙公司"}, {"jshj", 0}, {"tax_rate", 0.13}});
    EXPECT_EQ(validateInvoiceForm(f), "请填写价税合计");
    f.total = "52.5";
    EXPECT_EQ(validateInvoiceForm(f), "企业购方请填写税号");
    f.buyerType = "1";
    EXPECT_EQ(validateInvoiceForm(f), std::nullopt);
    // The same values the blue-invoice page refuses are refused here.
    const struct {
        std::string total, buyerTaxId, buyerType;
        std::optional<double> rate;
        std::optional<std::string> refusal;
    } forms[] = {
        {"1e15", "", "1", 0.13, "价税合计不是有效金额"},
        {"abc", "", "1", 0.13, "价税合计不是有效金额"},
        {" ", "", "1", 0.13, "请填写价税合计"},
        {"1000000000000000", "", "1", 0.13, "价税合计须小于 1 万亿元"},
        {"100.005", "", "1", 0.13, "价税合计最多两位小数"},
        {"0.001", "", "1", 0.13, "价税合计最多两位小数"},
        {"-5", "", "1", 0.13, "请填写价税合计"},
        {"52.5", "abc", "0", 0.13, "购方税号格式不正确"},
        {"52.5", "91330100MA2CFG8B7Y", "0", 0.13, "购方税号格式不正确"},
        {"52.5", "1", "1", 0.13, "购方税号格式不正确"},
        {"52.5", "91330100MA2CFG8B7X", "0", 10.0, "请填写正确的税率"},
        {"52.5", "91330100MA2CFG8B7X", "0", 0.5, "请填写正确的税率"},
        {"52.5", "91330100MA2CFG8B7X", "0", 0.07, "请填写正确的税率"},
        {"99,999,999.99", "91330100MA2CFG8B7X", "0", 0.13, std::nullopt},
        {"0.01", "", "1", 0.0, std::nullopt},
        {"52.5", "", "1", 0.005, std::nullopt},
        {"52.5", "", "1", std::nullopt, "请填写正确的税率"},
    };
    // The total checks are: 1e15 is not a valid amount; 15 digits reach the one-trillion bound;
    // more than two decimals are refused; -5 reads as no total. A given tax ID is checked even for
    // buyerType "1", and an ID that differs only in its last character from the accepted one is
    // refused. Rates 10, 0.5, 0.07 and none are refused, while 0 and 0.005 pass.
    for (const auto& c : forms) {
        InvoiceForm g = f;
        g.total = c.total, g.buyerTaxId = c.buyerTaxId, g.buyerType = c.buyerType, g.taxRate = c.rate;
        EXPECT_EQ(validateInvoiceForm(g), c.refusal) << c.total << " " << c.buyerTaxId << " " << c.rate.value_or(-1);
    }
    InvoiceForm grouped = f;
    grouped.total = "99,999,999.99";
    // Comma grouping is removed before the total is sent as the number 99999999.99.
    EXPECT_EQ(invoiceFormResult(grouped)["jshj"], 99999999.99);

    f.invoiceType = "032";
    const auto r = invoiceResult(invoiceFormResult(f));
    // The message shows the total to two decimals (52.50). A missing buyer tax ID is sent as "",
    // and a dismissed form (nullopt) cancels.
    EXPECT_EQ(r.message(), "已填写开票信息：购方 乙公司，专票，价税合计 52.50");
    EXPECT_EQ(r.summary()["gmf_nsrsbh"], "");
    EXPECT_TRUE(invoiceResult(std::nullopt).cancelled());
}

TEST(ExecutorStepsTest, RosterAnswers) {
    std::vector<IitEmployeeRow> people(4);
    people[0].xm = "张三", people[0].zzhm = "110101199001011237";
    people[1].xm = "李四", people[1].zzhm = " ", people[1].sre = 5000;  // no ID yet, but paid
    people[2].xm = "王五", people[2].zzhm = "110101199001015676";
    people[3].xm = "合计";  // a total line of the payroll sheet
    // The total line 合计 is dropped. The paid person with a blank ID is kept under the placeholder
    // "__pending__1", made from their index 1.
    const auto rows = rosterFromPayroll(people, "T1", "2024-05");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].zzhm, "__pending__1");
    const auto r = rosterAnswer(rows);
    // One missing ID fails the roster, and tagging gives it missing_roster.
    EXPECT_EQ(r.message(), "花名册有 1 人缺证件号，请到智能申报补全后再继续");
    EXPECT_EQ(r.summary().dump(), R"({"count":3,"missing_id_count":1})");
    EXPECT_EQ(AgentExecutorCore::_tagged(r, "ensure_iit_roster").errorCode(), "missing_roster");
    // An empty roster has its own message, which points to where the roster can be filled.
    EXPECT_EQ(rosterAnswer({}).message(), "本属期花名册为空：请先智能分录上传工资表，或到经典做账 · 智能申报手动添加");

    // An impossible amount refuses the whole roster, naming the person.
    for (double bad : {-5000.0, 1e15, 1e300, 18446744073709551615.0}) {
        // The second person's ID is filled in, so the out-of-range amount is the only reason left
        // to refuse. Each test value lies outside 0 to one trillion.
        std::vector<IitEmployeeRow> paid = rows;
        paid[1].zzhm = "110101199001019992";
        paid[2].sre = bad;
        const auto refused = rosterAnswer(paid);
        EXPECT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.message(), "「王五」的收入额不在 0 至 1 万亿元之间，整批人员未写入") << bad;
    }
    std::vector<IitEmployeeRow> deduction = rows;
    // A negative zfgjj is refused in the same way, naming that field and the person.
    deduction[0].zfgjj = -1;
    EXPECT_EQ(rosterAnswer(deduction).message(), "「张三」的公积金不在 0 至 1 万亿元之间，整批人员未写入");
}

class ExecutorBookStepsTest : public test::LedgerTest {
protected:
    // The company T1 is a general taxpayer whose ledger starts in 2024-01.
    void SetUp() override {
        LedgerTest::SetUp();
        company.company_name = "甲公司";
        company.tax_id = "T1";
        company.tax_type = "一般纳税人";
        ledger->upsertCompany(company.company_name, company.tax_id, {.enablePeriod = "2024-01"});
    }
    CompanyItem company;
};

TEST_F(ExecutorBookStepsTest, StatementsAndMonthClose) {
    // A month without vouchers has no statements to send.
    auto r = ensureReports(*ledger, company, "2024-05");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("账本无法生成三大表：")) << r.message();
    EXPECT_TRUE(r.message().ends_with("账本暂无可用报表数据，请先录入凭证后再申报。请确认属期凭证齐全后重试")) << r.message();
    EXPECT_EQ(AgentExecutorCore::_tagged(r, "ensure_reports").errorCode(), "missing_reports");
    r = ensureReports(*ledger, company, "2024-13");
    // A malformed period is reported as the missing 属期 with missing_context, not as missing
    // statements.
    EXPECT_EQ(r.message(), "属期不是有效的会计期间（应为 YYYY-MM）");
    EXPECT_EQ(r.missing(), std::vector<std::string>{"属期"});
    EXPECT_EQ(r.errorCode(), "missing_context");

    // A close the ledger refuses is a failure, and the month stays open.
    test::closeMonthsBefore(*ledger, "T1", "2024-04");
    // closeMonthsBefore has closed 2024-01 to 2024-03; a single unaudited voucher then blocks the
    // close of 2024-04.
    const int64_t unaudited = test::seedVoucher(
        ledger->db(), "T1", test::SeedVoucher("2024-04", 1, "", "未审", {{"1002", "银行存款", 0, "5"}, {"5001", "主营业务收入", 1, "5"}}));
    r = monthCloseRun(*ledger, company, "2024-04");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "月末结账失败：尚有 1 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
    EXPECT_EQ(r.errorCode(), "exec_failed");
    EXPECT_FALSE(ledger->getPeriodClose("T1", "2024-04").closed);

    // The service may not close a month ahead of today's; nor a month that is none.
    r = monthCloseRun(*ledger, company, PeriodUtil::shift(PeriodUtil::currentMonth(), 1));
    EXPECT_EQ(r.message(), "月末结账失败：属期 " + PeriodUtil::shift(PeriodUtil::currentMonth(), 1) +
                               " 晚于当前月份 " + PeriodUtil::currentMonth());
    EXPECT_EQ(r.errorCode(), "exec_failed");
    r = monthCloseRun(*ledger, company, "2024-05\n2024-06");
    EXPECT_EQ(r.message(), "月末结账失败：属期不是有效的会计期间（应为 YYYY-MM）");
    // Still only the three months closed by the setup: none of the refused closes added one.
    EXPECT_EQ(ledger->listClosedPeriods("T1").size(), 3u);

    // Months close in order: 2024-05 waits for the open 2024-04.
    r = monthCloseRun(*ledger, company, "2024-05");
    EXPECT_EQ(r.message(), "月末结账失败：请先完成 2024-04 月末结转并结账（月份须按顺序结账）");
    EXPECT_EQ(r.errorCode(), "exec_failed");
    EXPECT_FALSE(ledger->getPeriodClose("T1", "2024-05").closed);
    // Auditing the voucher lets 2024-04 and then 2024-05 close in order.
    ledger->setVoucherAudit(unaudited, 1, "会计");
    for (const char* month : {"2024-04", "2024-05"}) {
        r = monthCloseRun(*ledger, company, month);
        EXPECT_TRUE(r.ok()) << month << " " << r.message();
    }
    // Closing an already closed month answers with its own message, and created is false.
    r = monthCloseRun(*ledger, company, "2024-05");
    EXPECT_EQ(r.message(), "该期间已结账");
    EXPECT_EQ(r.summary()["created"], false);

    ledger->closeDatabase();
    // With the database closed, the close fails with the generic ledger text and exec_failed.
    r = monthCloseRun(*ledger, company, "2024-06");
    EXPECT_EQ(r.message(), "月末结账失败：本地账本操作失败");
    EXPECT_EQ(r.errorCode(), "exec_failed");
}

// Float sums of cents are not cents (ten 0.10 make 0.9999999999999999): what the answer says and
// the statements the service receives are to the cent, as the statements page shows them.
TEST_F(ExecutorBookStepsTest, StatementsGoOutToTheCent) {
    // Ten incomes of 0.10 and one expense of 0.07 are seeded: net profit is 1.00 - 0.07 = 0.93.
    for (int i = 1; i <= 10; ++i)
        test::seedVoucher(ledger->db(), "T1", test::SeedVoucher("2024-05", i, "", "收入", {{"1002", "银行存款", 0, "0.10"},
                                                                                       {"5001", "主营业务收入", 1, "0.10"}}));
    test::seedVoucher(ledger->db(), "T1", test::SeedVoucher("2024-05", 11, "", "费用", {{"5602", "管理费用", 0, "0.07"},
                                                                                   {"1002", "银行存款", 1, "0.07"}}));
    const auto r = ensureReports(*ledger, company, "2024-05");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.message(), "已从账本生成三大表（month · 2024-05）；净利润累计 0.93");
    size_t amounts = 0;
    const Json& reports = r.summary()["reports"];
    for (const char* list : {"income", "cash_flow", "balance"}) {
        // Every amount key present in each statement line must equal its own two-decimal rounding.
        for (const Json& line : reports[list]) {
            for (const char* key : {"period_amount", "ytd_amount", "ending", "opening"}) {
                if (!line.contains(key)) continue;
                const double v = line[key].get<double>();
                EXPECT_EQ(v, agent::twoDecimalValue(v)) << list << " " << jsonText(line, "name") << " " << key << " "
                                                 << formatShortest(v);
                ++amounts;
            }
        }
    }
    // More than 20 amounts are required, so the loop cannot pass by checking nothing.
    EXPECT_GT(amounts, 20u);
}

}  // namespace
}  // namespace tavrino
