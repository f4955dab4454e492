// The check tool's id table, its registry and the dispatcher.
#include <stdexcept>

#include "local/agent/agent_common.h"
#include "local/agent/local_agent_ledger_check.h"
#include "util/error_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

// The refusal text used when the step names no check id at all.
constexpr std::string_view kEmptyId = "请说明要核对的内容，例如借贷平衡、毛利率、红字凭证等";

// Linear search of the id table. Returns the table size as the not-found marker, which add, find
// and run all compare against. A found position is also the handler's slot in the registry.
size_t indexOf(std::string_view id) {
    const auto& ids = allCheckIds();
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i].id == id) return i;
    return ids.size();
}

// The id as the step names it: "check", else "type", else "kind"; trimmed, lower-cased. Any
// number is an id by its text, even one beyond what the books count with.
std::string requestedId(const Json& args) {
    if (!args.is_object()) return {};
    // The first key present with a non-null value decides the id, even when its value trims to
    // empty; later keys are then not read.
    for (const char* key : {"check", "type", "kind"}) {
        const auto it = args.find(key);
        if (it == args.end() || it->is_null()) continue;
        // Unsigned numbers become their decimal digits. Every other value goes through
        // jsonValueText, then is trimmed and ASCII lower-cased, so " Pl_Zero " matches pl_zero.
        if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
        return asciiLower(trim(jsonValueText(*it)));
    }
    return {};
}

}  // namespace

// Echoes the id inside the refusal; run passes user-typed ids through capEcho before they get
// here.
AgentStepLocalResult check::unsupportedId(std::string_view id) {
    return AgentStepLocalResult::refusal("暂不支持该核对类型「" + std::string(id) +
                                         "」，请换一种说法，例如借贷平衡、毛利率、账龄等");
}

// Fixed table of every known check id, built once as a function-local static. The bool is
// takesArgs: only ids marked true receive the step's arguments from run. An id's position in this
// table is its registry slot index.
const std::vector<CheckId>& allCheckIds() {
    static const std::vector<CheckId> ids = {
        {"voucher_balance", false},   {"pl_zero", false},          {"bs_tie", false},
        {"gross_margin", true},       {"cash_bank", false},        {"cost_no_invoice", false},
        {"unpaid_salary", false},     {"red_voucher", false},      {"abnormal_balance", false},
        {"fixed_asset", false},       {"tax_payable", true},       {"profit_plain", false},
        {"non_operating", false},     {"bank_in_out", false},      {"private_transfer", true},
        {"entertainment_adjust", false}, {"missing_attachment", false}, {"cit_estimate", false},
        {"cash_earned", false},       {"expense_ratio", false},    {"risk_overview", false},
        {"period_compare", true},     {"summary_norm", false},     {"three_reports", false},
        {"revenue_cost", false},      {"dept_expense", false},     {"duplicate_voucher", false},
        {"aging", false},             {"dual_hang", false},        {"prepaid_stuck", false},
        {"inventory_out", false},     {"employee_loan", false},    {"cross_period", false},
        {"tax_policy", false},        {"vat_estimate", false},     {"tax_burden", false},
        {"large_amount", true},       {"profit_cash_gap", false},  {"depreciation_miss", false},
        {"voided_voucher", false},    {"cash_on_hand", true},      {"unaudited_voucher", false},
        {"weekend_voucher", false},   {"ar_concentration", true},  {"si_unpaid", false},
        {"bank_unmatched", false},    {"consecutive_loss", true},  {"unbilled_revenue", false},
        {"same_day_reverse", false},  {"roster_payroll", false},   {"inventory_turnover", false},
        {"advance_stuck", true},      {"tax_rate_anomaly", false}, {"margin_breakdown", true},
        {"expense_yoy", false},       {"close_blockers", false},   {"collection_days", false},
        {"expense_share", true},      {"tax_identity_rate", false}, {"payment_days", false},
        {"cash_cycle", false},        {"input_cert", false},       {"advance_progress", false},
        {"related_party", false},     {"round_amount", true},      {"suspense_stuck", true},
        {"cross_company", false},     {"bank_overdraft", false},   {"revenue_cutoff", true},
        {"fixed_asset_tie", true},    {"empty_period", false},     {"deferred_amort", false},
        {"note_due", true},           {"rev_cost_vol", true},      {"bad_debt", true},
        {"payroll_complete", false},  {"bank_recon", false},       {"inv_impair", false},
        {"tax_accrual", false},       {"pl_carry", false},
    };
    return ids;
}

// Strict registration: an id missing from the table, or registered twice, throws logic_error.
// Mistakes in any register function therefore surface as soon as the registry is built.
void CheckRegistry::add(std::string_view id, CheckHandler handler) {
    const size_t i = indexOf(id);
    if (i == allCheckIds().size()) throw std::logic_error("unknown check id: " + std::string(id));
    if (handlers_[i]) throw std::logic_error("check registered twice: " + std::string(id));
    handlers_[i] = std::move(handler);
}

// Returns a pointer to the handler stored in this registry, valid as long as the registry lives.
// Gives null both for unknown ids and for known ids with no handler.
const CheckHandler* CheckRegistry::find(std::string_view id) const {
    const size_t i = indexOf(id);
    if (i == allCheckIds().size() || !handlers_[i]) return nullptr;
    return &*handlers_[i];
}

// Each group function adds its own ids. Because add rejects duplicates, an id can belong to only
// one group.
CheckRegistry CheckRegistry::withAllGroups() {
    CheckRegistry r;
    registerVoucherHygieneChecks(r);
    registerClosingChecks(r);
    registerIntegrityChecks(r);
    registerBankChecks(r);
    registerPayrollAndAssetChecks(r);
    registerTaxChecks(r);
    registerAgingChecks(r);
    registerMarginAndExpenseChecks(r);
    registerProfitAndRevenueChecks(r);
    registerRiskOverview(r);
    return r;
}

// Built on first use through static initialisation and then shared by every caller. A logic_error
// from add would be thrown from this first call.
const CheckRegistry& CheckRegistry::standard() {
    static const CheckRegistry registry = withAllGroups();
    return registry;
}

LocalAgentLedgerCheck::LocalAgentLedgerCheck(LocalLedger& ledger, std::string question,
                                             const CheckRegistry& registry)
    : ledger_(ledger), question_(std::move(question)), registry_(registry) {}

// Handles one check step in order: resolve the id, find its handler, validate the period, choose
// the arguments, then call the handler. Any exception becomes a refusal, so a step never throws to
// its caller.
AgentStepLocalResult LocalAgentLedgerCheck::run(const Json& args, const CompanyItem& company,
                                                const std::string& period) {
    // What one run holds ends with it: the next run may follow a write.
    struct Holding {
        LocalAgentLedgerCheck& tool;
        explicit Holding(LocalAgentLedgerCheck& t) : tool(t) { tool.running_ = true; }
        // Runs on every exit path, including the catch block, so running_ is cleared and held_
        // reset even when a handler throws.
        ~Holding() {
            tool.running_ = false;
            tool.held_.reset();
        }
    } holding(*this);
    try {
        const std::string id = requestedId(args);
        if (id.empty()) return AgentStepLocalResult::refusal(std::string(kEmptyId));
        // Reaching the handler call implies the id is in the table, so i is a valid index into
        // allCheckIds there.
        const size_t i = indexOf(id);
        const CheckHandler* handler = registry_.find(id);
        if (!handler) return check::unsupportedId(agent::capEcho(id));
        // A text that names no month is not scanned for.
        const std::optional<std::string> month = agent::readablePeriod(period);
        // An unreadable period gives a clean answer with hit_count 0 and the requested id, not a
        // refusal.
        if (!month) {
            Json clean = Json::object();
            clean["check"] = id;
            clean["hit_count"] = 0;
            return AgentStepLocalResult::answer(_empty(std::string(agent::kInvalidPeriodHint)), std::move(clean));
        }
        static const Json kNoArgs = Json::object();
        // Only ids flagged takesArgs see the caller's arguments, and only when those arguments are
        // an object; every other check gets the shared empty object.
        const Json& passed = allCheckIds()[i].takesArgs && args.is_object() ? args : kNoArgs;
        return (*handler)(*this, CheckCall{company, *month, passed});
    } catch (...) {
        // Our own errors keep their words; database and file texts (which name paths) do not leave.
        return AgentStepLocalResult::refusal("账本核对失败：" + shortErrorText(std::current_exception()));
    }
}

// Lets one check run another, as close_blockers does. The period is passed as given, without
// readablePeriod. A missing handler is a logic_error here, not an unsupported answer.
AgentStepLocalResult LocalAgentLedgerCheck::runCheck(std::string_view id, const CompanyItem& company,
                                                     const std::string& period, const Json& args) {
    const CheckHandler* handler = registry_.find(id);
    if (!handler) throw std::logic_error("check without handler: " + std::string(id));
    return (*handler)(*this, CheckCall{company, period, args});
}

// True only when every listed id has a handler in this tool's registry; an empty list gives true.
bool LocalAgentLedgerCheck::hasHandlers(std::initializer_list<std::string_view> ids) const {
    for (auto id : ids)
        if (!registry_.find(id)) return false;
    return true;
}

}  // namespace tavrino
