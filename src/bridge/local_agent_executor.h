#pragma once
// LocalAgentExecutor: runs one local step of an agent job. The bridge builds one per job drive;
// `run` finds the step's tool (AgentToolCall), calls it with the job's company, period and
// question and the step's arguments, and returns its result tagged with the tool's name and an
// error code. The books are reached only through the LedgerWorker, the user only through the
// dialog host.
//
//   LocalAgentExecutor ex(worker, postingApi, declareApi, job.user_ask);
//   AgentStepLocalResult r = co_await ex.run(company, host, period, job.playbook, done, step);
//
// `run` catches nothing: a tool that throws makes the drive fail and a later tick retry it.
#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "local/agent/agent_executor_core.h"
#include "models/agent_job.h"
#include "models/agent_step_result.h"
#include "models/company.h"

namespace tavrino {

class AgentDialogHost;
class DeclareApi;
class LedgerWorker;
class PostingApi;

// What a tool of the table is called with; each tool reads its own inputs.
struct AgentToolInputs {
    std::optional<CompanyItem> company;
    AgentDialogHost* context = nullptr;
    std::string period;
    std::string playbook;
    std::vector<AgentJobStep> succeededSteps;
    Json args = Json::object();
};

class LocalAgentExecutor : public AgentExecutorCore {
public:
    LocalAgentExecutor(LedgerWorker& ledger, PostingApi& postingApi, DeclareApi& declareApi, std::string question);

    QCoro::Task<AgentStepLocalResult> run(std::optional<CompanyItem> company, AgentDialogHost* context,
                                          std::string period, std::string playbook,
                                          std::vector<AgentJobStep> succeededSteps, AgentJobStep step);

    using Tool = QCoro::Task<AgentStepLocalResult> (LocalAgentExecutor::*)(AgentToolInputs);
    struct ToolRow {
        const char* name;
        Tool tool;  // null: not served on this desktop yet (answered as an unknown tool)
    };
    // The tool names in the order `run` compares them.
    static const std::vector<ToolRow>& toolTable();

    LedgerWorker& ledger() { return ledger_; }
    PostingApi& postingApi() { return postingApi_; }
    DeclareApi& declareApi() { return declareApi_; }

private:
    static Tool served(std::string_view name);

    QCoro::Task<AgentStepLocalResult> checkContextTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> ledgerCheckTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> ledgerQueryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> postingFileTool(AgentToolInputs in);

    LedgerWorker& ledger_;
    PostingApi& postingApi_;
    DeclareApi& declareApi_;
};

}  // namespace tavrino
