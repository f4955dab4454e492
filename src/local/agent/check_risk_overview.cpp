// The quick health scan: fifteen checks, read in a fixed order, condensed into at most eight
// finding lines.
#include <cmath>

#include "local/agent/agent_common.h"
#include "local/agent/local_agent_ledger_check.h"
#include "util/text.h"

namespace tavrino {
namespace {

using Check = LocalAgentLedgerCheck;

// One entry of the fixed scan list: the registered check id to run, and whether it gets the
// six-month argument object instead of an empty one.
struct OverviewCheck {
    std::string_view id;
    bool lookback6;  // advance_stuck is asked with {"age_months_min": 6}
};

// This order is the order the checks run and the order their finding lines appear. Only the first
// eight lines reach the message, so earlier entries win when many checks find something.
// riskOverview indexes this array alongside its answers vector, so each entry must stay paired
// one-to-one with an answer.
constexpr OverviewCheck kChecks[] = {
    {"voucher_balance", false},  {"abnormal_balance", false}, {"duplicate_voucher", false},
    {"missing_attachment", false}, {"bs_tie", false},         {"aging", false},
    {"cross_period", false},     {"unpaid_salary", false},    {"depreciation_miss", false},
    {"unaudited_voucher", false}, {"bank_unmatched", false},  {"consecutive_loss", false},
    {"same_day_reverse", false}, {"advance_stuck", true},     {"tax_rate_anomaly", false},
};

// Gives a pointer into summary for key, or null when summary is not an object or lacks the key.
// The pointer is valid only while summary lives.
const Json* summaryMember(const Json& summary, std::string_view key) {
    if (!summary.is_object()) return nullptr;
    const auto it = summary.find(key);
    return it == summary.end() ? nullptr : &*it;
}

// Both need a real JSON boolean. A missing key, null, number or string makes isTrue and isFalse
// both return false, so neither is the negation of the other.
bool isTrue(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }
bool isFalse(const Json* v) { return v && v->is_boolean() && !v->get<bool>(); }

// Whether one check's answer is a finding.
bool hasIssue(const AgentStepLocalResult& r) {
    // A message carrying the no-data phrase is never a finding, whatever its summary holds.
    if (contains(r.message(), "还没有相关数据")) return false;
    const Json& s = r.summary();
    // balanced: true beats any count key that follows.
    if (isTrue(summaryMember(s, "balanced"))) return false;
    const Json* count = nullptr;
    // Only the first key present is used, in this order. For example,
    // {"hit_count":0,"issue_count":3} stops at hit_count and yields no finding.
    for (const char* key : {"unbalanced_count", "hit_count", "long_count", "issue_count"})
        if ((count = summaryMember(s, key))) break;
    // A non-numeric count, or a negative or NaN one, falls through to the balanced test. Then only
    // balanced: false is a finding, and a summary with neither key gives none.
    if (count && count->is_number()) {
        const double n = count->get<double>();
        if (n == 0) return false;
        if (n > 0) return true;
    }
    return isFalse(summaryMember(s, "balanced"));
}

// Null when absent or not numeric, so callers can tell a missing value from a zero.
std::optional<double> number(const Json* v) {
    if (v && v->is_number()) return v->get<double>();
    return std::nullopt;
}

// Keeps only the text before the first newline, trimmed and capped at 80 UTF-16 units. For
// example, a 100-unit line becomes its first 80 units plus "…".
std::string firstLine(std::string_view message) {
    const size_t nl = message.find('\n');
    std::string line = trim(nl == std::string_view::npos ? message : message.substr(0, nl));
    if (utf16Length(line) > 80) line = utf16Left(line, 80) + "…";
    return line;
}

// All or nothing: if any of the listed ids has no handler, the scan answers unsupported before
// running a single check.
AgentStepLocalResult riskOverview(Check& c, const CheckCall& call) {
    for (const auto& k : kChecks)
        if (!c.hasHandlers({k.id})) return check::unsupportedId("risk_overview");
    // Built once and shared by every call, since both argument objects are constant.
    static const Json kNoArgs = Json::object();
    static const Json kAdvanceArgs = Json{{"age_months_min", 6}};
    // They only read, so running them one after another gives the same answers as at once.
    std::vector<AgentStepLocalResult> answers;
    // Each check gets the caller's company and period, and answers[i] always belongs to
    // kChecks[i].
    for (const auto& k : kChecks)
        answers.push_back(c.runCheck(k.id, call.company, call.period, k.lookback6 ? kAdvanceArgs : kNoArgs));

    std::vector<std::string> lines;
    Json s = check::summary("risk_overview");
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto& a = answers[i];
        const Json& sum = a.summary();
        // The id comes from the answer's own "check" field, not from kChecks. An answer without
        // that field takes the generic branch below and adds its message line but no summary key.
        const std::string id = summaryMember(sum, "check") ? jsonValueText(*summaryMember(sum, "check")) : "";
        // Found unpaid wages carry no count; an estimate of at least a cent is a finding.
        if (kChecks[i].id == "unpaid_salary") {
            const auto amount = number(summaryMember(sum, "amount"));
            if (amount && *amount >= 0.005 && !contains(a.message(), "还没有相关数据")) {
                lines.push_back(firstLine(a.message()));
                // The key is written as null; only its presence marks the hit.
                s["unpaid_salary_hit"] = nullptr;
            }
            // unpaid_salary never reaches hasIssue, whatever its summary holds.
            continue;
        }
        if (!hasIssue(a)) continue;
        // These three build their own line from a summary number instead of the check's message.
        // If that number is missing or below the threshold, nothing is added even though hasIssue
        // said yes.
        if (id == "aging") {
            if (auto n = number(summaryMember(sum, "long_count")); n && *n > 0) {
                lines.push_back("往来长期挂账：≥6个月 " + std::to_string(static_cast<int64_t>(*n)) + " 笔");
                s["aging_long_count"] = *summaryMember(sum, "long_count");
            }
        } else if (id == "consecutive_loss") {
            // A streak of one month is not reported; two or more is.
            if (auto n = number(summaryMember(sum, "streak")); n && *n >= 2) {
                lines.push_back("已连续亏损 " + std::to_string(static_cast<int64_t>(*n)) + " 个月");
                s["loss_streak"] = *summaryMember(sum, "streak");
            }
        } else if (id == "advance_stuck") {
            const Json* v = summaryMember(sum, "long_count");
            // Prefers long_count and falls back to hit_count, and the same pointer is copied into
            // the summary.
            if (!v) v = summaryMember(sum, "hit_count");
            if (auto n = number(v); n && *n > 0) {
                lines.push_back("预收长期挂账 " + std::to_string(static_cast<int64_t>(*n)) + " 项");
                s["advance_stuck_count"] = *v;
            }
        } else {
            lines.push_back(firstLine(a.message()));
            if (!id.empty()) {
                const Json* v = summaryMember(sum, "hit_count");
                if (!v) v = summaryMember(sum, "unbalanced_count");
                // Prefers hit_count, then unbalanced_count. With neither present, the key is still
                // written, as null.
                s[id + "_hit"] = v ? *v : Json(nullptr);
            }
        }
    }
    // Counts every collected line, which may exceed the eight shown in the message.
    s["issue_count"] = lines.size();
    const std::string P = Check::_periodZh(call.period);
    if (lines.empty())
        return AgentStepLocalResult::answer(
            P + "快速巡检：借贷平衡、余额方向、重复入账、缺附件、资产负债勾稽、长期挂账、跨期费用、未发工资、折旧计提、未审核、"
                "流水未匹配、连续亏损、同日对冲、预收挂账、税率异常等均未发现明显异常。若需单项深挖，可继续问存货周转、"
                "未开票收入、花名册与工资人数等。",
            std::move(s));
    std::string msg = P + "账本风险主要集中在：";
    // Lines past the eighth are dropped from the text only; issue_count above still includes them.
    for (size_t i = 0; i < lines.size() && i < 8; ++i) msg += "\n· " + lines[i];
    return AgentStepLocalResult::answer(std::move(msg), std::move(s));
}

}  // namespace

// risk_overview registers like any other check, and its handler then runs the others through the
// same Check object.
void registerRiskOverview(CheckRegistry& r) { r.add("risk_overview", riskOverview); }

}  // namespace tavrino
