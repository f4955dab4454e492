#pragma once
// The executor's read-only answer tools: overview summaries of a period, voucher and
// counterparty queries, subject and cash balances, the report query, the month-close hint and
// the batch inspection. Each reads the books once through `LocalLedger` (run by the executor in
// one worker call) and answers with an AgentStepLocalResult; none writes.
//
//   AgentAnswerTools tools(ledger, job.user_ask);
//   AgentStepLocalResult r = tools._ledgerOverview(company, "2024-05");
//
// A tool without company answers "未选择企业"; a failure inside a tool is caught and answered
// with its own prefix and the display text of the error (errorDisplayText), so no SQLite text
// or file path leaves the desktop.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/agent/agent_executor_core.h"
#include "models/books.h"
#include "models/company.h"
#include "util/json.h"

namespace tavrino {

class LocalLedger;

class AgentAnswerTools : public AgentExecutorCore {
public:
    AgentAnswerTools(LocalLedger& ledger, std::string question)
        : AgentExecutorCore(std::move(question)), ledger_(ledger) {}

    using Company = std::optional<CompanyItem>;

    // Overview summaries of one period.
    AgentStepLocalResult _ledgerOverview(const Company& company, const std::string& period);
    AgentStepLocalResult _voucherSummary(const Company& company, const std::string& period);
    AgentStepLocalResult _invoiceSummary(const Company& company, const std::string& period);
    AgentStepLocalResult _bankFlowSummary(const Company& company, const std::string& period);
    AgentStepLocalResult _openItemSummary(const Company& company, const std::string& period);
    AgentStepLocalResult _subjectBalanceHint(const Company& company, const std::string& period);
    AgentStepLocalResult _fixedAssetHint(const Company& company, const std::string& period);
    AgentStepLocalResult _employeeCountQuery(const Company& company, const std::string& period);

    // Whether the month is closed; a preview that cannot be read only skips the hint (ok).
    AgentStepLocalResult _monthCloseHint(const Company& company, const std::string& period);
    // Five overview summaries and the month-close hint in one answer.
    AgentStepLocalResult _inspectBatch(const Company& company, const std::string& period);

    // Vouchers by keyword; who owes the company and whom it owes.
    AgentStepLocalResult _voucherQuery(const Company& company, const std::string& period, const Json& args);
    AgentStepLocalResult _counterpartyBalance(const Company& company, const std::string& period, const Json& args);
    // Entry maps of the subjects' own parts (OwnParts) under `codes`, largest absolute amount
    // first (ties keep their order); amounts on the side's normal side are positive.
    static std::vector<Json> _counterpartyLeaves(const std::vector<SubjectBalanceRow>& rows, bool payable,
                                                 const std::vector<std::string>& codes,
                                                 const std::vector<std::string>& prefixes);
    // The name trimmed, without the first prefix (in list order) it begins with, trimmed again.
    static std::string _stripSubjectPrefix(std::string_view name, const std::vector<std::string>& prefixes);
    static const std::vector<std::string>& receivablePrefixes();
    static const std::vector<std::string>& payablePrefixes();

    // Subject balances by code, name or keyword; money by cash, bank account and other funds.
    AgentStepLocalResult _subjectBalanceQuery(const Company& company, const std::string& period, const Json& args);
    // `class_id` then `class_ids`, first occurrence kept.
    static std::vector<std::string> _parseClassIds(const Json& args);
    static std::vector<std::string> _parseStringList(const Json& value);
    AgentStepLocalResult _cashBalanceByBank(const Company& company, const std::string& period);
    static std::string _bankDisplayName(std::string_view name, std::string_view fallbackPrefix = "银行存款");

    // Lines of the income statement, balance sheet or cash-flow statement.
    AgentStepLocalResult _reportQuery(const Company& company, const std::string& period, const Json& args);

private:
    // Runs `body`; a throw becomes `prefix` + the error's display text.
    static AgentStepLocalResult guarded(std::string_view prefix, const std::function<AgentStepLocalResult()>& body);

    LocalLedger& ledger_;
};

namespace agent {
// The text of args[first], or of args[second] when `first` is missing or null; trimmed.
std::string argTextOr(const Json& args, std::string_view first, std::string_view second);
}  // namespace agent

}  // namespace tavrino
