// The agent's answers go to the service, which shows them to the user: a failure in them is told
// by the rule the window follows (userFacingText, util/error_text.h): the program's own
// user-facing sentences pass, a fault of the local books reads "本地账本操作失败", and no text
// of SQLite, of a misused ledger ("LocalLedger 未初始化"), of a library or of a file path leaves
// the desktop. The callers of the rule are found by
//   grep -rn "shortErrorText\|userFacingText" src/local src/bridge
// and each tool that reaches one is a row below, run through the executor as the bridge runs it,
// on a ledger that is closed and on one whose store is broken. (The relay answers of the desktop
// bridge and the ledger's own failure notes call the rule directly: its own table is in
// tests/util/error_text_test.cpp.)
#include <gtest/gtest.h>

#include "api/declare_api.h"
#include "api/posting_api.h"
#include "bridge/agent_dialog_host.h"
#include "bridge/local_agent_executor.h"
#include "local/local_ledger.h"
#include "local/sqlite.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/ledger_worker.h"

namespace tavrino {
namespace {

using test::runTask;

// Agrees to every question, so that the close runs as far as the books let it.
class AgreeingHost : public AgentDialogHost {
public:
    bool windowShown() const override { return true; }
    QCoro::Task<bool> confirmFacts(executor::ConfirmCopy, std::vector<std::string>) override { co_return true; }
    QCoro::Task<bool> confirm(std::string, std::string, std::string) override { co_return true; }
};

class AgentFailureTextTest : public test::ServiceFixture {
protected:
    AgentFailureTextTest() {
        runTask(worker.bindOwner(1));
        company.company_name = "甲公司";
        company.tax_id = "91110000X";
        runTask(worker.run([](LocalLedger& l) { l.upsertCompany("甲公司", "91110000X", {.enablePeriod = "2024-01"}); }));
    }

    AgentStepLocalResult run(const std::string& tool, Json args) {
        AgentJobStep s;
        s.step_no = 1;
        s.tool = tool;
        s.step_type = "local." + tool;
        s.args = std::move(args);
        return runTask(executor.run(company, &host, "2024-05", "agent", {}, s));
    }

    test::TempDir dir;
    LedgerWorker worker{std::make_unique<LocalLedger>(dir.str())};
    PostingApi posting{api};
    DeclareApi declare{api};
    LocalAgentExecutor executor{worker, posting, declare, "本月情况怎么样"};
    AgreeingHost host;
    CompanyItem company;
};

TEST_F(AgentFailureTextTest, NoAnswerCarriesATextThatIsNotTheProgramsOwn) {
    struct Tool {
        const char* name;
        Json args;
    };
    const Tool tools[] = {
        {"ledger_query", Json{{"entity", "vouchers"}}},  // the query's own catch
        {"ledger_check", Json{{"check", "voucher_balance"}}},  // the check dispatcher's
        {"ledger_overview", Json::object()},  // the answer tools' guard
        {"voucher_summary", Json::object()},
        {"month_close_hint", Json::object()},  // skipped, not failed
        {"inspect_batch", Json::object()},
        {"ensure_reports", Json::object()},
        {"month_close_run", Json::object()},  // the close's own check before it asks
        {"ensure_iit_roster", Json::object()},  // the tool's failure on the way
        {"collect_invoice_args", Json::object()},
        {"check_context", Json::object()},
    };
    struct Fault {
        const char* name;
        std::function<void(LocalLedger&)> apply;
    };
    const Fault faults[] = {
        {"closed", [](LocalLedger& l) { l.closeDatabase(); }},
        {"broken store",
         [](LocalLedger& l) {
             std::vector<std::string> tables;
             auto st = l.db().prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'local_%'");
             while (st.step()) tables.push_back(st.text(0));
             st.reset();
             for (const std::string& t : tables) l.db().exec("DROP TABLE \"" + t + "\"");
         }},
    };
    for (const Fault& fault : faults) {
        runTask(worker.run([&fault](LocalLedger& l) { fault.apply(l); }));
        for (const Tool& tool : tools) {
            SCOPED_TRACE(std::string(fault.name) + " " + tool.name);
            const AgentStepLocalResult r = run(tool.name, tool.args);
            const std::string text = r.message() + " " + r.summary().dump();
            // One sentence, whether the failure crossed the ledger worker or was caught inside it.
            EXPECT_NE(text.find("本地账本操作失败"), std::string::npos) << text;
            for (const char* foreign : {"LocalLedger", "no such table", "SQLITE", "sqlite", "local_", ".db"})
                EXPECT_EQ(text.find(foreign), std::string::npos) << foreign << " in " << text;
        }
        if (&fault == &faults[0]) {  // the broken store comes last: its file opens no more
            runTask(worker.bindOwner(0));
            runTask(worker.bindOwner(1));
        }
    }
}

}  // namespace
}  // namespace tavrino
