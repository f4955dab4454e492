#pragma once
// The agent's "ledger_check" tool: one named health check of one company's books for one month,
// answered as an AgentStepLocalResult (a Chinese message for the user, a summary map for the
// service). Read-only and synchronous; the executor runs it through the LedgerWorker.
//
// The eighty check ids live in one table (dispatch order). Each group of checks registers its
// handlers with one call in check_groups.cpp; an id without a handler answers like an unknown id.
// `run` never throws: a failure anywhere becomes "账本核对失败：" and the error's text.
//
//   LocalAgentLedgerCheck tool(ledger, question);
//   AgentStepLocalResult r = tool.run(args, company, "2024-05");
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/agent_step_result.h"
#include "local/own_parts.h"
#include "models/books.h"
#include "models/company.h"
#include "models/statements.h"
#include "models/voucher.h"
#include "util/json.h"

namespace tavrino {

class LocalLedger;
class LocalAgentLedgerCheck;

// What one check is given: the company (its tax id keys every read), the period "YYYY-MM" and
// the step's args map (an empty object for checks that read no arguments).
struct CheckCall {
    const CompanyItem& company;
    const std::string& period;
    const Json& args;
};

using CheckHandler = std::function<AgentStepLocalResult(LocalAgentLedgerCheck&, const CheckCall&)>;

// One row of the id table.
struct CheckId {
    std::string_view id;
    bool takesArgs;
};

// The eighty ids in dispatch order.
const std::vector<CheckId>& allCheckIds();

// Handlers by id. Adding an id outside the table, or one id twice, is a programming error
// (std::logic_error).
class CheckRegistry {
public:
    void add(std::string_view id, CheckHandler handler);
    // nullptr when the id has no handler (yet).
    const CheckHandler* find(std::string_view id) const;
    // Every group of checks, as the program runs them.
    static const CheckRegistry& standard();
    // A registry with every group registered (tests add stand-ins to a copy of it).
    static CheckRegistry withAllGroups();

private:
    std::vector<std::optional<CheckHandler>> handlers_ = std::vector<std::optional<CheckHandler>>(80);
};

// One registration call per group of checks.
void registerVoucherHygieneChecks(CheckRegistry& registry);
void registerClosingChecks(CheckRegistry& registry);
void registerIntegrityChecks(CheckRegistry& registry);
void registerBankChecks(CheckRegistry& registry);
void registerPayrollAndAssetChecks(CheckRegistry& registry);
void registerTaxChecks(CheckRegistry& registry);
void registerAgingChecks(CheckRegistry& registry);
void registerMarginAndExpenseChecks(CheckRegistry& registry);
void registerProfitAndRevenueChecks(CheckRegistry& registry);
void registerRiskOverview(CheckRegistry& registry);

// A period's vouchers as the ledger keeps them: the checks of one month read the same list
// instead of each copying it.
class VoucherList {
public:
    explicit VoucherList(std::shared_ptr<const std::vector<LocalVoucher>> list) : list_(std::move(list)) {}
    std::vector<LocalVoucher>::const_iterator begin() const { return list_->begin(); }
    std::vector<LocalVoucher>::const_iterator end() const { return list_->end(); }
    size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const LocalVoucher& operator[](size_t i) const { return (*list_)[i]; }
    const std::vector<LocalVoucher>& all() const { return *list_; }

private:
    std::shared_ptr<const std::vector<LocalVoucher>> list_;
};

class LocalAgentLedgerCheck {
public:
    LocalAgentLedgerCheck(LocalLedger& ledger, std::string question,
                          const CheckRegistry& registry = CheckRegistry::standard());

    AgentStepLocalResult run(const Json& args, const CompanyItem& company, const std::string& period);
    // Runs one registered check by id, as a composite check does with its sub-checks.
    // Throws std::logic_error when the id has no handler; ledger failures pass through.
    AgentStepLocalResult runCheck(std::string_view id, const CompanyItem& company, const std::string& period,
                                  const Json& args);
    // Whether every id has a handler (a composite answers only when its sub-checks exist).
    bool hasHandlers(std::initializer_list<std::string_view> ids) const;

    LocalLedger& ledger() { return ledger_; }
    const std::string& question() const { return question_; }

    // ---- shared routines of every check ----
    // Live vouchers of the period with their lines, newest number first. Within one run the
    // last month read is held, so that a composite check's sub-checks share one listing even
    // after the ledger's kept answers have let it go.
    VoucherList _vouchers(const CompanyItem& company, const std::string& period);
    std::vector<SubjectBalanceRow> _balances(const CompanyItem& company, const std::string& period);
    // The no-data message: quotes the question (40 units and "…") when there is one.
    std::string _empty(std::string_view hint) const;
    // {"rev": revenue credits, "cost": cost-of-sales debits} of the period's vouchers.
    struct RevCost {
        double rev = 0;
        double cost = 0;
    };
    RevCost _periodRevCostFromVouchers(const CompanyItem& company, const std::string& period);
    // A month's revenue and cost from its income statement, or from its vouchers when the
    // statement shows neither (lines that net to zero within the month).
    RevCost _monthRevCost(const CompanyItem& company, const std::string& period);

    static std::string _periodZh(std::string_view period);
    // The line's amount as the statements read it (commas removed); unreadable text is 0.
    static double _entryAmt(const LocalVoucherEntry& entry);
    static double _lineAmount(const std::vector<IncomeStatementLine>& lines, const std::vector<std::string>& words,
                              bool yearToDate = false);
    static double _preferProfit(const std::vector<IncomeStatementLine>& lines, bool yearToDate = false);
    // The period amounts of the revenue ("营业收入", "主营业务收入") and cost ("营业成本", "主营业务成本") lines.
    static double _revenueLine(const std::vector<IncomeStatementLine>& lines);
    static double _costLine(const std::vector<IncomeStatementLine>& lines);
    static bool _isRevenueCredit(const LocalVoucherEntry& entry);
    static bool _isCogsDebit(const LocalVoucherEntry& entry);
    static bool _isPlClassId(std::string_view code);
    static int64_t _monthDiff(std::string_view from, std::string_view to);
    static std::string _dateToYm(std::string_view date);
    static std::optional<int> _dayOfMonth(std::string_view date);
    static int _lastDayOfPeriod(std::string_view period);
    static std::optional<int> _weekdayOfDate(std::string_view date);
    // Balance-sheet row names of the grand totals (never the current/non-current subtotals).
    static bool _isBsAssetTotalName(std::string_view name);
    static bool _isBsLiabTotalName(std::string_view name);
    static bool _isBsLiabEquityTotalName(std::string_view name);

private:
    struct HeldList {
        std::string taxId;
        std::string period;
        VoucherList list;
    };

    LocalLedger& ledger_;
    std::string question_;
    const CheckRegistry& registry_;
    bool running_ = false;
    std::optional<HeldList> held_;
};

// Pieces every check's answer is made of.
namespace check {

// |x| < 0.005
bool isZero(double x);
bool containsAny(std::string_view s, std::initializer_list<std::string_view> words);
bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes);
// The first `cap` lines joined by line feeds.
std::string joinCapped(const std::vector<std::string>& lines, size_t cap);
// The voucher word, "-" and the number: 记-12.
std::string voucherLabel(const LocalVoucher& v);
// Sum of the debit lines' amounts, signed as entered.
double debitTotal(const LocalVoucher& v);
// The trimmed summary and " · ", or nothing.
std::string summaryPrefix(const LocalVoucher& v);
// Two decimals and " 元".
std::string money(double x);
// A number with no decimals (thresholds in headlines).
std::string whole(double x);
// "voucher", "date", "resume" (trimmed), "amount" (two-decimal value).
Json voucherHit(const LocalVoucher& v, double amount);
// A summary that starts with "check".
Json summary(std::string_view id);
// The clean summary of a check without findings: its id and hit_count 0.
Json noData(std::string_view id);
// An answer of a check: ok, with its message and summary.
AgentStepLocalResult answer(std::string message, Json summary);
// The first `cap` elements of a list of findings.
Json capped(const std::vector<Json>& hits, size_t cap);
// The answer of a check that lists its findings: the headline, a line feed, its first `cap`
// lines and the note after them; the summary gains the first `cap` findings as "hits".
AgentStepLocalResult listed(std::string headline, const std::vector<std::string>& lines,
                            const std::vector<Json>& hits, size_t cap, Json summary, std::string_view note = {});
// The answer for an id outside the table or without a handler yet.
AgentStepLocalResult unsupportedId(std::string_view id);
// A real argument: a number as is, anything else parsed as text; absent or unreadable: the default.
double numberArg(const Json& args, std::string_view key, double def);
// A whole-number argument: a number truncated, a text parsed as an integer; absent or unreadable:
// the default; then clamped to lo..hi.
int64_t intArg(const Json& args, std::string_view key, int64_t def, int64_t lo, int64_t hi);
// A text argument (focus, side) trimmed and lower-cased; absent: the default.
std::string focusArg(const Json& args, std::string_view key, std::string_view def);

}  // namespace check

}  // namespace tavrino
