#pragma once
// LocalAgentExecutor: runs one local step of an agent job. The bridge builds one per job drive;
// `run` finds the step's tool (AgentToolCall), calls it with the job's company, period and
// question and the step's arguments, and returns its result tagged with the tool's name and an
// error code. The books are reached only through the LedgerWorker, the user only through the
// dialog host.
//
//   LocalAgentExecutor ex(worker, postingApi, declareApi, job.user_ask);
//   AgentStepLocalResult r = co_await ex.run(company, host, period, job.playbook, done, step, later);
//
// Every tool turns every failure into its answer: a tool that throws on the way still answers
// (exec_failed), so a job never fails tick after tick until it goes stale. Writing tools take only
// a company of these books and a real month (local/ledger_company_month.h); reading tools
// answer no data for a period that names no month.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "local/agent/agent_executor_core.h"
#include "local/agent/agent_executor_steps.h"
#include "models/agent_job.h"
#include "models/agent_step_result.h"
#include "models/company.h"
#include "session/ledger_worker.h"

namespace tavrino {

class AgentAnswerTools;
class AgentDialogHost;
class DeclareApi;
class PostingApi;

// What a tool of the table is called with; each tool reads its own inputs.
struct AgentToolInputs {
    std::optional<CompanyItem> company;
    AgentDialogHost* context = nullptr;
    std::string period;
    std::string playbook;
    std::vector<AgentJobStep> succeededSteps;
    Json args = Json::object();
    std::optional<std::vector<AgentJobStep>> laterSteps;  // none: the job's plan is not known
};

class LocalAgentExecutor : public AgentExecutorCore {
public:
    // ownerGuard: the ledger owner the drive began with; tools that write test it inside their
    // worker call (LedgerWorker::holds) and write nothing once the owner changed.
    // consent: what the user's yeses in this job covered, kept by the bridge for as long as the job
    // lives; none: this executor keeps its own.
    LocalAgentExecutor(LedgerWorker& ledger, PostingApi& postingApi, DeclareApi& declareApi, std::string question,
                       std::optional<LedgerOwnerGuard> ownerGuard = std::nullopt,
                       std::shared_ptr<executor::JobConsent> consent = nullptr);

    // laterSteps: the job's steps still to run besides this one; a confirmation is asked as the
    // close alone only when they are known and nothing but the close is among them.
    QCoro::Task<AgentStepLocalResult> run(std::optional<CompanyItem> company, AgentDialogHost* context,
                                          std::string period, std::string playbook,
                                          std::vector<AgentJobStep> succeededSteps, AgentJobStep step,
                                          std::optional<std::vector<AgentJobStep>> laterSteps = std::nullopt);

    const executor::JobConsent& consent() const { return *consent_; }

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
    const std::optional<LedgerOwnerGuard>& ownerGuard() const { return ownerGuard_; }

private:
    static Tool served(std::string_view name);

    QCoro::Task<AgentStepLocalResult> checkContextTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> ledgerCheckTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> ledgerQueryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> postingFileTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> userConfirmTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> askUserTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> collectInvoiceArgsTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> ensureReportsTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> ensureIitRosterTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> monthCloseRunTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> monthCloseHintTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> ledgerOverviewTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> voucherSummaryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> invoiceSummaryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> bankFlowSummaryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> subjectBalanceHintTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> cashBalanceByBankTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> reportQueryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> subjectBalanceQueryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> voucherQueryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> counterpartyBalanceTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> employeeCountTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> openItemSummaryTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> fixedAssetHintTool(AgentToolInputs in);
    QCoro::Task<AgentStepLocalResult> inspectBatchTool(AgentToolInputs in);

    using AnswerCall = std::function<AgentStepLocalResult(AgentAnswerTools&, const std::optional<CompanyItem>&,
                                                          const std::string&, const Json&)>;
    QCoro::Task<AgentStepLocalResult> answerTool(AgentToolInputs in, AnswerCall answer);
    // None when the company is in the books and the period is a month the service may have written
    // (checkedCompanyMonth, not after the current month); else the refusal of a writing tool that
    // asks for context (error code "missing_context"). check_context answers with the same check.
    QCoro::Task<std::optional<AgentStepLocalResult>> refuseContext(const CompanyItem& company, std::string period,
                                                                   Json summary);

    LedgerWorker& ledger_;
    PostingApi& postingApi_;
    DeclareApi& declareApi_;
    std::optional<LedgerOwnerGuard> ownerGuard_;  // taken at the first step when the bridge gave none
    // Every question of the job is built from the job (its playbook, company and month) and the
    // steps that can still follow, and its yes is recorded here: the close runs unasked only when a
    // yes named it for the job's company and month (confirmIsMonthClose, monthCloseCopy,
    // confirmCopyWithClose).
    std::shared_ptr<executor::JobConsent> consent_;
};

}  // namespace tavrino
