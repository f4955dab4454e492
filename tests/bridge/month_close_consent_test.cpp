// A month close the service planned runs without its own question only when the user, in this
// job, agreed to that close of that company and month, asked as the close itself. Words in a
// confirmation's title are no consent: a title that merely holds "结账", another month, another
// company, a "no" or an earlier job leave the close to ask, and "no" there closes nothing. The
// consent is the job's company's, whatever tax id the service put in the step's arguments, and
// the question is the job's, whatever playbook the step names.
#include <gtest/gtest.h>

#include "core/close_in_order.h"
#include "api/declare_api.h"
#include "api/posting_api.h"
#include "bridge/agent_dialog_host.h"
#include "bridge/local_agent_executor.h"
#include "local/local_ledger.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/ledger_worker.h"

namespace tavrino {
namespace {

using test::runTask;

// Answers the executor's two kinds of question from a script and records them.
class CloseConsentHost : public AgentDialogHost {
public:
    bool windowShown() const override { return true; }
    QCoro::Task<bool> confirmFacts(executor::ConfirmCopy copy, std::vector<std::string>) override {
        confirmations.push_back(copy);
        co_return confirmAnswer;
    }
    QCoro::Task<bool> confirm(std::string title, std::string body, std::string) override {
        closeQuestions.push_back(title + " / " + body);
        co_return false;
    }
    bool confirmAnswer = true;
    std::vector<executor::ConfirmCopy> confirmations;
    std::vector<std::string> closeQuestions;
};

AgentJobStep closeConsentStep(std::string tool, Json args = Json::object()) {
    AgentJobStep s;
    s.step_no = 1;
    s.tool = tool;
    s.step_type = "local." + tool;
    s.args = std::move(args);
    return s;
}

class MonthCloseConsentTest : public test::ServiceFixture {
protected:
    MonthCloseConsentTest() {
        runTask(worker.bindOwner(1));
        runTask(worker.run([](LocalLedger& l) {
            l.upsertCompany("甲公司", "91110000X", {.enablePeriod = "2024-01"});
            l.upsertCompany("乙公司", "91110000Y", {.enablePeriod = "2024-01"});
            // Months close in order: the months before the one these jobs close are closed.
            for (const char* tax : {"91110000X", "91110000Y"}) test::closeMonthsBefore(l, tax, "2024-03");
        }));
        company.company_name = "甲公司";
        company.tax_id = "91110000X";
        other.company_name = "乙公司";
        other.tax_id = "91110000Y";
    }
    // One job drive: the executor the bridge builds for it.
    std::unique_ptr<LocalAgentExecutor> job() {
        return std::make_unique<LocalAgentExecutor>(worker, posting, declare, "把这个月的账结了");
    }
    // A job of the generic agent whose plan is the confirmation, then the close.
    AgentStepLocalResult run(LocalAgentExecutor& ex, const AgentJobStep& s, const CompanyItem& c, std::string period,
                             std::string playbook = "agent") {
        std::vector<AgentJobStep> later;
        if (s.tool == "user_confirm") later.push_back(closeConsentStep("month_close_run"));
        return runTask(ex.run(c, &host, std::move(period), std::move(playbook), {}, s, std::move(later)));
    }
    bool closed(const std::string& period, const std::string& taxId = "91110000X") {
        return runTask(worker.run([=](LocalLedger& l) { return l.getPeriodClose(taxId, period).closed; }));
    }

    test::TempDir dir;
    LedgerWorker worker{std::make_unique<LocalLedger>(dir.str())};
    PostingApi posting{api};
    DeclareApi declare{api};
    CloseConsentHost host;
    CompanyItem company, other;
};

TEST_F(MonthCloseConsentTest, OnlyAgreeingToThisCloseOfThisCompanyAndMonthStandsForTheClose) {
    struct Case {
        std::string title;
        bool agreed = true;
        bool otherCompany = false;
        std::string confirmedPeriod = "2024-03";
        bool earlierJob = false;
        bool sound = false;
        std::string copy = "";       // a playbook the step's arguments name
        std::string argsTaxId = "";  // a tax id the service put in the step's arguments
        std::string job = "agent";   // the job's playbook
    };
    const std::vector<Case> cases = {
        {"取消结账"},
        {"本月不结账，只核对发票"},
        {"结账前请先核对本月发票"},
        {"年终结账"},
        {"年度 结账"},
        {"反 结账"},
        {"确认 2024-05 月末结账"},
        {"本月月末结账，并反结账 2024-02"},
        {"确认结账"},
        {"月末结账？"},
        {"确认２０２４-０３月末结账"},
        {"本月月末结账", false},
        {"本月月末结账", true, true},
        {"本月月末结账", true, false, "2024-02"},
        {"确认 2024-03 月末结账", true, false, "2024-03", true},
        {"本月月末结账", true, false, "2024-03", false, true},
        {"确认 2024-03 月末结账", true, false, "2024-03", false, true},
        {"确认2024年3月月末结账", true, false, "2024-03", false, true},
        {"2024年03月\u3000月末结账", true, false, "2024-03", false, true},
        {"月末结账", true, false, "2024-03", false, true},
        // The step's playbook changes nothing: the question is the job's.
        {.title = "本月月末结账", .sound = true, .copy = "invoice_blue"},
        {.title = "确认 2024-03 月末结账", .sound = true, .copy = "tax_flow"},
        {.title = "整理三月费用发票", .copy = "zero_declare"},
        // Nothing but the close follows, in a job of any playbook: the close alone is asked.
        {.title = "本月月末结账", .sound = true, .job = "zero_declare"},
        {.title = "本月月末结账", .sound = true, .job = "invoice_blue"},
        // The consent is the job's company's, not the arguments' tax id's.
        {.title = "本月月末结账", .sound = true, .argsTaxId = "91110000Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + (c.agreed ? "" : " / no") + (c.otherCompany ? " / 乙公司" : "") + " / " +
                     c.confirmedPeriod + (c.earlierJob ? " / earlier job" : "") + " / " + c.copy + " / " +
                     c.argsTaxId + " / " + c.job);
        host.confirmations.clear();
        host.closeQuestions.clear();
        host.confirmAnswer = c.agreed;
        auto first = job();
        Json args = {{"title", c.title}};
        if (!c.copy.empty()) args["playbook"] = c.copy;
        if (!c.argsTaxId.empty()) args["tax_id"] = c.argsTaxId;
        const auto confirmed = run(*first, closeConsentStep("user_confirm", std::move(args)),
                                   c.otherCompany ? other : company, c.confirmedPeriod, c.job);
        if (c.agreed) {
            EXPECT_EQ(confirmed.summary().value("playbook", ""), c.job);
        }
        EXPECT_EQ(confirmed.ok(), c.agreed);
        ASSERT_EQ(host.confirmations.size(), 1u);
        // What the user is asked there: the close itself, named from the job, or the generic copy.
        if (c.sound) {
            EXPECT_EQ(host.confirmations[0].title, "确认月末结账");
            EXPECT_EQ(host.confirmations[0].body,
                      std::vector<std::string>{"将为「甲公司」（税号 91110000X）属期 2024-03 执行月末结账：计提到期折旧、"
                                               "生成损益结转凭证，并将该月标记为已结账。"});
        } else if (!c.otherCompany && c.confirmedPeriod == "2024-03" && !c.earlierJob && c.agreed) {
            EXPECT_EQ(host.confirmations[0].title, executor::confirmCopy(c.job, "甲公司", "2024-03").title);
        }

        auto second = c.earlierJob ? job() : std::move(first);
        const auto r = run(*second, closeConsentStep("month_close_run"), company, "2024-03", c.job);
        if (c.sound) {
            EXPECT_TRUE(r.ok()) << r.message();
            EXPECT_TRUE(host.closeQuestions.empty());
            EXPECT_TRUE(closed("2024-03"));
            runTask(worker.run([](LocalLedger& l) { l.reopenPeriods("91110000X", {"2024-03"}); }));
        } else {
            EXPECT_EQ(host.closeQuestions,
                      std::vector<std::string>{"确认月末结账 / 将为「甲公司」（税号 91110000X）属期 2024-03 执行月末结账："
                                               "计提到期折旧、生成损益结转凭证，并将该月标记为已结账。"});
            EXPECT_TRUE(r.cancelled()) << r.message();
            EXPECT_EQ(r.message(), "用户取消月末结账");
        }
        EXPECT_FALSE(closed("2024-03"));

        // Whatever was agreed for 甲公司 leaves 乙公司's close to ask.
        if (c.otherCompany) continue;
        host.closeQuestions.clear();
        const auto theOther = run(*second, closeConsentStep("month_close_run"), other, "2024-03", c.job);
        EXPECT_EQ(host.closeQuestions.size(), 1u);
        EXPECT_TRUE(theOther.cancelled()) << theOther.message();
        EXPECT_FALSE(closed("2024-03", "91110000Y"));
    }
}

}  // namespace
}  // namespace tavrino
