// Closing: is the month's profit-and-loss carry-over complete, and what should be dealt with
// before the month is closed.
#include <cmath>

#include "local/agent/agent_common.h"
#include "local/agent/local_agent_ledger_check.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

using Check = LocalAgentLedgerCheck;
using check::isZero;

// Decides whether a voucher is a profit-and-loss carry voucher. The voucher summary is joined with
// every entry's subject name and entry summary into one clue string. Any one of the five carry
// phrases in that clue is enough. Failing that, the voucher must mention 本年利润 and its entries must
// touch both a P&L subject (per _isPlClassId) and the year-profit subject (code starting 4103, or
// a name containing 本年利润). Example: a voucher with only a 本年利润 line and a bank line fails, because
// no entry is a P&L subject.
bool isCarryVoucher(const LocalVoucher& v) {
    std::string clue = v.resume;
    for (const auto& e : v.entries) clue += e.class_name + e.resume;
    for (std::string_view w : {"结转损益", "损益结转", "结转本期损益", "结转本年利润", "转入本年利润"})
        if (contains(clue, w)) return true;
    // Without 本年利润 anywhere in the clue, the per-entry test below can never pass, so the scan is
    // skipped.
    if (!contains(clue, "本年利润")) return false;
    bool pl = false, profit = false;
    for (const auto& e : v.entries) {
        pl = pl || Check::_isPlClassId(e.class_id);
        profit = profit || startsWith(e.class_id, "4103") || contains(e.class_name, "本年利润");
    }
    return pl && profit;
}

// Combines three counts to judge the carry. j is the number of P&L leaves that moved this period,
// i is the number still holding a net ending balance, and cCount is the number of carry vouchers.
// Y, the year-profit activity, only softens the empty case and adds a phrase to the headline.
AgentStepLocalResult plCarry(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    int64_t j = 0, i = 0;
    std::vector<const SubjectBalanceRow*> pl;
    for (const auto& r : rows)
        if (Check::_isPlClassId(r.classId)) pl.push_back(&r);
    // OwnParts reduces the rows to each subject's own part, so a parent is not counted again
    // beside its children. A leaf has moved when either period side is non-zero, and is open when
    // its ending debit minus ending credit is non-zero.
    for (const auto* r : OwnParts(pl)) {
        if (!isZero(r->periodDebit) || !isZero(r->periodCredit)) ++j;
        if (!isZero(r->endingDebit - r->endingCredit)) ++i;
    }
    // Year-profit activity: the own parts of 4103/本年利润, each amount once.
    double Y = 0;
    std::vector<const SubjectBalanceRow*> yearProfit;
    for (const auto& r : rows)
        if (startsWith(r.classId, "4103") || contains(r.className, "本年利润")) yearProfit.push_back(&r);
    for (const auto* r : OwnParts(yearProfit)) Y += r->periodDebit + r->periodCredit;
    // Every carry voucher counts; the first ten are listed.
    std::vector<Json> hits;
    std::vector<std::string> lines;
    int64_t cCount = 0;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (!isCarryVoucher(v)) continue;
        ++cCount;
        // Counting continues past ten so that carry_count is the full total; only the listing
        // stops at ten.
        if (hits.size() == 10) continue;
        const double amount = check::debitTotal(v);
        Json h = Json::object();
        h["voucher"] = check::voucherLabel(v);
        h["date"] = v.date_record;
        h["amount"] = agent::twoDecimalValue(amount);
        h["resume"] = trim(v.resume);
        hits.push_back(std::move(h));
        lines.push_back("· " + check::voucherLabel(v) + "（" + v.date_record + "）" + trim(v.resume) + " " +
                        check::money(amount));
    }

    Json s = check::summary("pl_carry");
    // If nothing moved, there is no carry voucher and year-profit activity is under half a cent,
    // the answer is a plain note with zero counts and no issue list.
    if (j == 0 && cCount == 0 && std::fabs(Y) < 0.005) {
        s["hit_count"] = 0;
        s["moved_leaf_count"] = 0;
        s["carry_count"] = 0;
        return AgentStepLocalResult::answer(P + "本期暂无明显损益发生额，也未见结转凭证（可视为无需结转或尚未记账）。",
                                            std::move(s));
    }
    std::vector<std::string> issues;
    // Example: j=5, i=2, cCount=1 skips this rule but triggers the next two, so hit_count is 2.
    if (j > 0 && cCount == 0)
        issues.push_back("本期有 " + std::to_string(j) + " 个损益叶子发生额，但未见结转损益/本年利润凭证");
    if (j > 0 && i > 0) issues.push_back("仍有 " + std::to_string(i) + " 个损益叶子期末未清零，结转可能不完整");
    if (cCount > 0 && i > 0) issues.push_back("已有结转凭证，但损益科目仍有期末余额，请核对是否漏结或科目错挂");

    std::string headline = P + "损益结转完整性：损益发生叶子 " + std::to_string(j) + " 个，期末未清零 " +
                           std::to_string(i) + " 个，结转类凭证 " + std::to_string(cCount) + " 张";
    if (std::fabs(Y) > 0.005) headline += "，本年利润有本期发生";
    headline += "。";

    std::string lineBlock;
    // Joins the listed voucher lines with newlines and no leading newline, so the block can be
    // appended after any prefix.
    for (size_t k = 0; k < lines.size(); ++k) lineBlock += (k ? "\n" : "") + lines[k];

    // hit_count is the number of issues, not the number of carry vouchers; the vouchers are
    // reported in carry_count and hits.
    s["hit_count"] = issues.size();
    s["moved_leaf_count"] = j;
    s["non_zero_count"] = i;
    s["carry_count"] = cCount;
    std::string msg = headline;
    if (!issues.empty()) {
        Json list = Json::array();
        msg += "\n关注：";
        for (const auto& t : issues) msg += "\n· " + t, list.push_back(t);
        s["issues"] = std::move(list);
        // The voucher list is added only when carry vouchers exist; otherwise lineBlock is empty.
        if (cCount > 0) msg += "\n结转凭证：\n" + lineBlock;
        msg += "\n提示：12 月还需关注本年利润转入利润分配；日常月末结转以企业结账流程为准。";
    } else {
        msg += "结转过程未见明显缺口。";
        if (cCount > 0) msg += "\n" + lineBlock;
        msg += "\n期末是否已清零可用「损益科目是不是都为0」再确认。";
    }
    s["hits"] = check::capped(hits, 10);
    return AgentStepLocalResult::answer(std::move(msg), std::move(s));
}

// A number from a sub-check's summary; absent when missing or no number.
std::optional<double> summaryNumber(const Json& summary, std::string_view key) {
    const auto it = summary.find(key);
    if (it == summary.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Runs four sub-checks for the same company and period and turns selected summary fields into
// blockers. It uses hit_count from the unaudited, bank_unmatched and depreciation_miss checks, and
// non_zero_count from pl_zero. runCheck throws logic_error for an id without a handler, and run
// turns that exception into a refusal.
AgentStepLocalResult closeBlockers(Check& c, const CheckCall& call) {
    // Without its sub-checks it could call a month clean that is not: answer as unsupported.
    if (!c.hasHandlers({"bank_unmatched", "depreciation_miss", "pl_zero"})) return check::unsupportedId("close_blockers");
    // Every sub-check receives an empty object, so none of this step's own arguments reach them.
    static const Json kNoArgs = Json::object();
    const Json unaudited = c.runCheck("unaudited_voucher", call.company, call.period, kNoArgs).summary();
    const Json unmatched = c.runCheck("bank_unmatched", call.company, call.period, kNoArgs).summary();
    const Json depreciation = c.runCheck("depreciation_miss", call.company, call.period, kNoArgs).summary();
    const Json plZero = c.runCheck("pl_zero", call.company, call.period, kNoArgs).summary();

    std::vector<std::string> blockers;
    Json s = check::summary("close_blockers");
    if (auto n = summaryNumber(unaudited, "hit_count"); n && *n > 0) {
        // The count is cast to an integer for the text, but the summary keeps the sub-check's raw
        // JSON value.
        blockers.push_back("未审核凭证 " + std::to_string(static_cast<int64_t>(*n)) + " 张");
        s["unaudited_count"] = unaudited["hit_count"];
    }
    if (auto n = summaryNumber(unmatched, "hit_count"); n && *n > 0) {
        blockers.push_back("未匹配凭证的流水 " + std::to_string(static_cast<int64_t>(*n)) + " 笔");
        s["unmatched_flow_count"] = unmatched["hit_count"];
    }
    if (auto n = summaryNumber(depreciation, "hit_count"); n && *n > 0) {
        const auto run = depreciation.find("already_run");
        // The hit is dropped only when already_run is a boolean true; if it is absent or of
        // another type, it is treated as not run.
        const bool alreadyRun = run != depreciation.end() && run->is_boolean() && run->get<bool>();
        if (!alreadyRun) {
            const auto due = summaryNumber(depreciation, "due_amount");
            // The due amount is shown when it is a number; otherwise the hit count's text stands
            // in its place.
            blockers.push_back("疑似漏提折旧（应提约 " +
                               (due ? formatShortest(*due) : jsonValueText(depreciation["hit_count"])) + "）");
            s["depreciation_miss"] = depreciation["hit_count"];
        }
    }
    if (auto n = summaryNumber(plZero, "non_zero_count"); n && *n > 0) {
        blockers.push_back("损益科目期末未清零 " + std::to_string(static_cast<int64_t>(*n)) + " 个");
        s["pl_nonzero"] = plZero["non_zero_count"];
    }
    const std::string P = Check::_periodZh(call.period);
    // hit_count and blocker_count always carry the same number.
    s["hit_count"] = blockers.size();
    s["blocker_count"] = blockers.size();
    if (blockers.empty())
        return AgentStepLocalResult::answer(
            P + "结账前快速检查：未审核凭证、流水未匹配、漏提折旧、损益未结转等未见明显阻塞。若仍要结账，可再说「帮我结这个月的账」。",
            std::move(s));
    std::string msg = P + "结账前还建议先处理：";
    for (const auto& b : blockers) msg += "\n· " + b;
    msg += "\n处理完再结账更稳妥。也可分别追问「未审核凭证」「流水未匹配凭证」「漏提折旧」。";
    return AgentStepLocalResult::answer(std::move(msg), std::move(s));
}

}  // namespace

void registerClosingChecks(CheckRegistry& r) {
    r.add("pl_carry", plCarry);
    r.add("close_blockers", closeBlockers);
}

}  // namespace tavrino
