#pragma once
// LocalAgentLedgerQuery: the agent tool "ledger_query". One read-only question about the books
// of one company (and period), asked by a step of a server agent job; made per step with the
// ledger and the job's question, and never writes. `run` normalises the step arguments, picks
// the kind by name from the kind table (kinds()) and answers through the shared builders below.
// Synchronous on the ledger: the agent executor runs the whole call through the LedgerWorker.
//
//   LocalAgentLedgerQuery q(ledger, question);
//   AgentStepLocalResult r = q.run(args, company, "2024-03");   // never throws
//
// Kind operations live in agent_query_<area>.cpp; a kind is added by giving its row of the table
// (agent_query_kinds.cpp) a handler. Only non-secret company data reaches an answer: the kinds
// read the company's tax id and never copy a CompanyItem into a row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/agent_step_result.h"
#include "models/company.h"
#include "util/json.h"

namespace tavrino {

class LocalLedger;

// The named options of the query tool's `_okList`; absent counts and sums stay out of the summary.
struct AgentOkListOptions {
    std::string agg = "none";
    std::string answerShape;
    std::string keyword;
    std::string period;
    std::optional<int64_t> hitCount;
    std::optional<int64_t> rawCount;
    std::optional<double> sum;

    AgentOkListOptions& withAgg(std::string v) { agg = std::move(v); return *this; }
    AgentOkListOptions& withAnswerShape(std::string v) { answerShape = std::move(v); return *this; }
    AgentOkListOptions& withKeyword(std::string v) { keyword = std::move(v); return *this; }
    AgentOkListOptions& withPeriod(std::string v) { period = std::move(v); return *this; }
    AgentOkListOptions& withHitCount(int64_t v) { hitCount = v; return *this; }
    AgentOkListOptions& withRawCount(int64_t v) { rawCount = v; return *this; }
    AgentOkListOptions& withSum(double v) { sum = v; return *this; }
};

class LocalAgentLedgerQuery {
public:
    // The normalised inputs of one call, handed to the kind's operation.
    struct Input {
        const CompanyItem& company;
        const std::string& period;
        const std::vector<std::string>& fields;
        const Json& filters;
        int64_t limit;
        const std::string& agg;
    };
    using Handler = AgentStepLocalResult (*)(LocalAgentLedgerQuery&, const Input&);
    // One row of the kind table: the names that select it, its summary entity, its operation
    // (none yet: the kind answers like an unknown one).
    struct Kind {
        std::vector<std::string_view> names;
        std::string_view entity;
        Handler handler = nullptr;
    };
    // The twenty-eight kinds in the order `run` tests their names.
    static const std::vector<Kind>& kinds();

    static constexpr std::string_view kBlankKindMessage = "请说明要查的数据类型，例如发票、凭证、银行流水、科目余额等";
    static constexpr std::string_view kFailurePrefix = "账本查询失败：";
    // The refusal of a kind name outside the table.
    static std::string unsupportedKindMessage(std::string_view kind);

    LocalAgentLedgerQuery(LocalLedger& ledger, std::string question);

    AgentStepLocalResult run(const Json& args, const CompanyItem& company, const std::string& period);

    // ---- shared builders ----
    using OkListOptions = AgentOkListOptions;
    // ok true; summary keys: entity, hit_count, agg, [sum], [answer_shape], [period_zh],
    // [keyword], [raw_count], rows, no_data.
    static AgentStepLocalResult _okList(std::string_view entity, std::string message, Json rows,
                                        const OkListOptions& options = {});
    std::string _emptyForAsk(std::string_view hint) const;
    // "<period>还没有<noun>（尚未导入/上传）。" for an existence question, else the fallback.
    static std::string _existenceEmptyMessage(const Json& filters, std::string_view noun, std::string fallback,
                                              std::string_view period);
    // The row's keys named by `fields` (else the defaults), in that order, first place kept; the
    // defaults again when none of the fields is in the row.
    static Json _pick(const std::vector<std::string>& fields, const Json& row,
                      const std::vector<std::string>& defaults);
    // "the no-data answer with the hint H": _okList(entity, _emptyForAsk(H), []).
    AgentStepLocalResult noDataAnswer(std::string_view entity, std::string_view hint) const;
    // "the list answer with the headline T": the headline, the "· " lines and the rows.
    static AgentStepLocalResult listAnswer(std::string_view entity, std::string_view headline,
                                           const std::vector<std::string>& lines, const Json& rows);

    // ---- vouchers (agent_query_vouchers.cpp) ----
    AgentStepLocalResult _vouchers(const CompanyItem& company, const std::string& period,
                                   const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                   const std::string& agg);
    AgentStepLocalResult _voucherEntries(const CompanyItem& company, const std::string& period,
                                         const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                         const std::string& agg);
    AgentStepLocalResult _trashedVouchers(const CompanyItem& company, const std::vector<std::string>& fields,
                                          const Json& filters, int64_t limit);

    // ---- periods and closes (agent_query_periods.cpp) ----
    AgentStepLocalResult _periods(const CompanyItem& company, const std::vector<std::string>& fields,
                                  const Json& filters, int64_t limit);
    AgentStepLocalResult _closedPeriods(const CompanyItem& company, const std::vector<std::string>& fields,
                                        const Json& filters, int64_t limit);
    AgentStepLocalResult _periodClose(const CompanyItem& company, const std::string& period,
                                      const std::vector<std::string>& fields, const Json& filters);
    AgentStepLocalResult _yearClose(const CompanyItem& company, const std::string& period,
                                    const std::vector<std::string>& fields, const Json& filters);

    // ---- books and statements (agent_query_books.cpp) ----
    AgentStepLocalResult _generalLedger(const CompanyItem& company, const std::string& period,
                                        const std::vector<std::string>& fields, const Json& filters, int64_t limit);
    AgentStepLocalResult _detailLedger(const CompanyItem& company, const std::string& period,
                                       const std::vector<std::string>& fields, const Json& filters, int64_t limit);
    AgentStepLocalResult _subjectBalance(const CompanyItem& company, const std::string& period,
                                         const std::vector<std::string>& fields, const Json& filters, int64_t limit);
    AgentStepLocalResult _subjectDict(const CompanyItem& company, const std::vector<std::string>& fields,
                                      const Json& filters, int64_t limit);
    AgentStepLocalResult _openingViaBalance(const CompanyItem& company, const std::string& period,
                                            const std::vector<std::string>& fields, const Json& filters,
                                            int64_t limit);
    AgentStepLocalResult _reportLines(const CompanyItem& company, const std::string& period,
                                      const std::vector<std::string>& fields, const Json& filters, int64_t limit);

    // ---- invoices, bank and open items (agent_query_money.cpp) ----
    AgentStepLocalResult _invoices(const CompanyItem& company, const std::string& period,
                                   const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                   const std::string& agg);
    AgentStepLocalResult _bankFlows(const CompanyItem& company, const std::string& period,
                                    const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                    const std::string& agg);
    AgentStepLocalResult _bankReceipts(const CompanyItem& company, const std::string& period,
                                       const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                       const std::string& agg);
    AgentStepLocalResult _openItems(const CompanyItem& company, const std::string& period,
                                    const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                    const std::string& agg);

    // ---- assets, roster and declaration data (agent_query_assets.cpp) ----
    AgentStepLocalResult _fixedAssets(const CompanyItem& company, const std::vector<std::string>& fields,
                                      const Json& filters, int64_t limit, const std::string& agg);
    AgentStepLocalResult _assetDepreciations(const CompanyItem& company, const std::string& period,
                                             const std::vector<std::string>& fields, const Json& filters,
                                             int64_t limit);
    AgentStepLocalResult _employees(const CompanyItem& company, const std::string& period,
                                    const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                    const std::string& agg);
    AgentStepLocalResult _declarePartners(const CompanyItem& company, const std::vector<std::string>& fields,
                                          const Json& filters, int64_t limit);
    AgentStepLocalResult _declareReports(const CompanyItem& company, const std::string& period,
                                         const std::vector<std::string>& fields, const Json& filters, int64_t limit);

    // ---- companies, to-dos, audit log and posting tasks (agent_query_companies.cpp) ----
    AgentStepLocalResult _companyInfo(const CompanyItem& company, const std::vector<std::string>& fields,
                                      const Json& filters, int64_t limit, const std::string& agg);
    AgentStepLocalResult _companies(const std::vector<std::string>& fields, const Json& filters, int64_t limit,
                                    const std::string& agg);
    AgentStepLocalResult _companyStatus(const std::string& period, const std::vector<std::string>& fields,
                                        const Json& filters, int64_t limit, const std::string& agg);
    AgentStepLocalResult _todos(const CompanyItem& company, const std::vector<std::string>& fields,
                                const Json& filters, int64_t limit);
    AgentStepLocalResult _auditLogs(const CompanyItem& company, const std::vector<std::string>& fields,
                                    const Json& filters, int64_t limit);
    AgentStepLocalResult _postingTasks(const CompanyItem& company, const std::string& period,
                                       const std::vector<std::string>& fields, const Json& filters, int64_t limit);

    LocalLedger& ledger() { return ledger_; }
    const std::string& question() const { return question_; }

private:
    LocalLedger& ledger_;
    std::string question_;
};

}  // namespace tavrino
