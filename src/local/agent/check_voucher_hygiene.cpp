// Voucher hygiene: empty month, same-day red/blue pairs, weekend dates, unaudited and voided
// vouchers, large amounts, expenses that look like an earlier period's, large round totals.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "local/agent/agent_common.h"
#include "local/agent/check_text_scan.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

using check::containsAny;
using check::debitTotal;
using check::money;
using check::summaryPrefix;
using check::voucherHit;
using check::voucherLabel;
using check::whole;
using Check = LocalAgentLedgerCheck;

// Appended to the period's Chinese name and passed through _empty whenever a check finds nothing
// because the period has no live vouchers.
constexpr std::string_view kNoVouchers = "还没有记账凭证";
// Findings an answer lists; the rest are only counted.
constexpr size_t kShown = 15;

using check::answer;
using check::listed;

// Flags a month without live vouchers (hit_count 1) and otherwise reports counts; invoices, bank
// flows and trashed vouchers of the period are read only to explain the empty case or to round out
// the counts.
AgentStepLocalResult emptyPeriod(Check& c, const CheckCall& call) {
    LocalLedger& l = c.ledger();
    const std::string& taxId = call.company.tax_id;
    const int64_t p = static_cast<int64_t>(c._vouchers(call.company, call.period).size());
    const int64_t q = static_cast<int64_t>(l.listTrashedVoucherHeads(taxId, call.period).size());
    const int64_t n = static_cast<int64_t>(l.listInvoices(taxId, std::nullopt, "", call.period).size());
    const int64_t m = static_cast<int64_t>(l.listBankFlows(call.period, taxId).size());
    const bool closed = l.getPeriodClose(taxId, call.period).closed;
    const std::string P = Check::_periodZh(call.period);

    Json s = check::summary("empty_period");
    s["hit_count"] = p == 0 ? 1 : 0;
    s["voucher_count"] = p;
    s["voided_count"] = q;
    s["invoice_count"] = n;
    s["bank_flow_count"] = m;
    s["closed"] = closed;
    if (p == 0) {
        std::vector<std::string> parts;
        if (n > 0) parts.push_back("已有发票 " + std::to_string(n) + " 张未体现为凭证");
        if (m > 0) parts.push_back("已有银行流水 " + std::to_string(m) + " 笔可核对是否需入账");
        if (q > 0) parts.push_back("回收站/作废凭证 " + std::to_string(q) + " 张");
        std::string detail;
        // Joins the parts with a full-width semicolon; the first part gets no separator.
        for (size_t i = 0; i < parts.size(); ++i) detail += (i ? "；" : "") + parts[i];
        // With no invoices, flows or trashed vouchers the detail is a fixed no-data sentence;
        // otherwise the joined parts end with a full stop.
        detail = parts.empty() ? "本地亦未见同期发票/流水。" : detail + "。";
        return answer(P + "暂无有效记账凭证（空账关注）。" + detail +
                          (closed ? "注意：属期已标记结账。" : "若本月有业务，建议补录或上传票据做智能分录。"),
                      std::move(s));
    }
    std::string msg = P + "已有记账凭证 " + std::to_string(p) + " 张";
    // The voided count is mentioned only when there is at least one.
    if (q >= 1) msg += "（另有作废 " + std::to_string(q) + " 张）";
    msg += "；发票 " + std::to_string(n) + " 张，银行流水 " + std::to_string(m) + " 笔";
    msg += closed ? "；本属期已结账" : "；本属期尚未结账";
    return answer(msg + "。", std::move(s));
}

// Sum of the absolute values of the debit lines.
double absDebitTotal(const LocalVoucher& v) {
    // Taking the size of each line lets a red voucher entered as -5000 on the debit side compare
    // equal to its 5000 blue counterpart.
    double sum = 0;
    for (const auto& e : v.entries)
        if (e.class_side == 0) sum += std::fabs(Check::_entryAmt(e));
    return sum;
}

// A voucher counts as red when its summary uses reversal wording or any line is negative beyond
// half a cent, so a -0.004 rounding residue does not make it red.
bool looksRed(const LocalVoucher& v) {
    if (containsAny(v.resume, {"红字", "冲红", "冲销", "对冲"})) return true;
    for (const auto& e : v.entries)
        if (Check::_entryAmt(e) < -0.005) return true;
    return false;
}

// Close means within 1 absolutely or within 2% of base. Example: 10000 and 10150 differ by 150,
// and 150/10000 = 0.015, so they pair; 100 and 103 differ by 3, which is 3%, so they do not.
// Callers pass a positive base.
bool amountsClose(double a, double b, double base) {
    const double d = std::fabs(a - b);
    return d <= 1 || d / base <= 0.02;
}

// Looks for same-day pairs. On each date, every red voucher is matched to the blue one closest in
// size. On a date with only red vouchers, any two of close size pair up. A blue voucher may pair
// with several reds.
AgentStepLocalResult sameDayReverse(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    // A voucher's colour and debit size, worked out once: a busy day pairs every voucher with
    // every other.
    struct Dated {
        const LocalVoucher* v;
        bool red;
        double total;
    };
    // Groups by trimmed date, in the order the dates first appear.
    std::vector<std::pair<std::string, std::vector<Dated>>> groups;
    std::unordered_map<std::string, size_t> groupOf;
    for (const auto& v : vouchers) {
        // Dates are grouped as trimmed text, so only identical strings share a group; vouchers
        // with no date never pair.
        std::string d = trim(v.date_record);
        if (d.empty()) continue;
        // try_emplace leaves an existing index untouched, so a date's group is made once, at its
        // first voucher.
        const auto [it, added] = groupOf.try_emplace(d, groups.size());
        if (added) groups.push_back({std::move(d), {}});
        // The pointer points into the shared voucher list, which stays alive for the whole check.
        groups[it->second].second.push_back({&v, looksRed(v), absDebitTotal(v)});
    }
    std::vector<Json> hits;
    std::vector<std::string> lines;
    // Labels and summaries are written a-then-b; in the mixed red/blue case a is the blue voucher
    // and b the red one.
    auto record = [&](const std::string& date, const LocalVoucher& a, const LocalVoucher& b, double amount) {
        Json h = Json::object();
        h["date"] = date;
        h["voucher_a"] = voucherLabel(a);
        h["voucher_b"] = voucherLabel(b);
        h["amount"] = agent::twoDecimalValue(amount);
        h["resume_a"] = trim(a.resume);
        h["resume_b"] = trim(b.resume);
        lines.push_back("· " + date + "：" + voucherLabel(a) + " ↔ " + voucherLabel(b) + "，金额约 " +
                        money(amount) + "（" + trim(a.resume) + " / " + trim(b.resume) + "）");
        hits.push_back(std::move(h));
    };
    for (const auto& [date, group] : groups) {
        if (group.size() < 2) continue;
        std::vector<const Dated*> reds, blues;
        for (const auto& d : group) (d.red ? reds : blues).push_back(&d);
        if (!reds.empty() && !blues.empty()) {
            for (const auto* r : reds) {
                const double R = r->total;
                // A red voucher with no debit size has nothing to pair with.
                if (R < 0.005) continue;
                const Dated* best = nullptr;
                // Strict < keeps the earlier blue in list order when two gaps are equal.
                for (const auto* b : blues)
                    if (!best || std::fabs(R - b->total) < std::fabs(R - best->total)) best = b;
                // The red total is the base. Example: red 5000 against blues 4990 and 7000 picks
                // 4990; the gap of 10 exceeds 1, but 10/5000 = 0.002 is within 2%, so the pair is
                // recorded at 5000.
                if (amountsClose(R, best->total, R)) record(date, *best->v, *r->v, R);
            }
        } else if (blues.empty()) {
            // Only red vouchers that day: any two of close size make a pair (all blue makes none).
            for (size_t i = 0; i < group.size(); ++i) {
                for (size_t j = i + 1; j < group.size(); ++j) {
                    const double A = group[i].total, B = group[j].total;
                    // Zero-sized vouchers are skipped, so the relative test never divides by zero.
                    if (A < 0.005 || B < 0.005) continue;
                    // The larger total is the base, so the result does not depend on which voucher
                    // of the pair comes first.
                    if (!amountsClose(A, B, std::max(A, B))) continue;
                    record(date, *group[i].v, *group[j].v, A);
                }
            }
        }
    }
    Json s = check::summary("same_day_reverse");
    // hit_count counts every pair, while the listing shows the first 12.
    s["hit_count"] = hits.size();
    if (hits.empty()) {
        if (vouchers.empty()) return answer(c._empty(P + std::string(kNoVouchers)), std::move(s));
        return answer(P + "未发现同日金额接近的红蓝/冲销对。", std::move(s));
    }
    return listed(P + "疑似同日红蓝对冲 " + std::to_string(hits.size()) + " 组：", lines, hits, 12, std::move(s),
                  "\n提示：同日对冲不一定错误，但需确认是否误操作或人为调账。");
}

// Lists vouchers dated on a Saturday (6) or Sunday (7) as _weekdayOfDate numbers them; dates it
// cannot read are skipped.
AgentStepLocalResult weekendVoucher(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    size_t found = 0;
    for (const auto& v : vouchers) {
        const auto w = Check::_weekdayOfDate(v.date_record);
        if (!w || (*w != 6 && *w != 7)) continue;
        // Counted all, written out only as many as the answer shows.
        if (++found > kShown) continue;
        const std::string day = *w == 6 ? "周六" : "周日";
        const double amount = debitTotal(v);
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["weekday"] = day;
        h["resume"] = trim(v.resume);
        h["amount"] = agent::twoDecimalValue(amount);
        hits.push_back(std::move(h));
        lines.push_back("· " + voucherLabel(v) + "（" + v.date_record + " " + day + "）" + summaryPrefix(v) + "金额 " +
                        money(amount));
    }
    Json s = check::summary("weekend_voucher");
    // hit_count is the full count, which can exceed the kShown vouchers listed.
    s["hit_count"] = found;
    if (found == 0) {
        if (vouchers.empty()) return answer(c._empty(P + std::string(kNoVouchers)), std::move(s));
        return answer(P + "未发现落在周六/周日的入账凭证。", std::move(s));
    }
    return listed(P + "周末入账凭证 " + std::to_string(found) + " 张（仅按日历周六日判断，不含法定节假日调休）：",
                  lines, hits, kShown, std::move(s));
}

// Only audit_status 1 counts as audited; any other value is reported.
AgentStepLocalResult unauditedVoucher(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    size_t found = 0;
    for (const auto& v : vouchers) {
        // The audit test runs first, so audited vouchers are never counted; past kShown the rest
        // are counted but not written out.
        if (v.audit_status == 1 || ++found > kShown) continue;
        const double amount = debitTotal(v);
        hits.push_back(voucherHit(v, amount));
        lines.push_back("· " + voucherLabel(v) + "（" + v.date_record + "）" + summaryPrefix(v) + "借方 " + money(amount));
    }
    Json s = check::summary("unaudited_voucher");
    s["hit_count"] = found;
    if (found == 0) {
        // voucher_count appears in the summary only on the all-audited path.
        const size_t k = vouchers.size();
        s["voucher_count"] = k;
        if (k == 0) return answer(c._empty(P + std::string(kNoVouchers)), std::move(s));
        return answer(P + "有效凭证均已审核（共 " + std::to_string(k) + " 张）。", std::move(s));
    }
    return listed(P + "未审核凭证 " + std::to_string(found) + " 张：", lines, hits, kShown, std::move(s));
}

// Reads the trashed voucher heads straight from the ledger rather than the live list, so a month
// with nothing trashed answers plainly, without the _empty wording.
AgentStepLocalResult voidedVoucher(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : c.ledger().listTrashedVoucherHeads(call.company.tax_id, call.period)) {
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["resume"] = trim(v.resume);
        h["deleted_at"] = v.deleted_at;
        hits.push_back(std::move(h));
        const std::string resume = trim(v.resume);
        lines.push_back("· " + voucherLabel(v) + "（" + v.date_record + "）" + (resume.empty() ? "（无摘要）" : resume));
    }
    Json s = check::summary("voided_voucher");
    // Every trashed voucher is counted and made a finding; listed keeps the first kShown.
    s["hit_count"] = hits.size();
    if (hits.empty()) return answer(P + "没有作废凭证。", std::move(s));
    return listed(P + "作废凭证 " + std::to_string(hits.size()) + " 张：", lines, hits, kShown, std::move(s));
}

struct AmountHit {
    // Points into the period's VoucherList and is valid only while that list lives.
    const LocalVoucher* voucher;
    double amount;
};

// Findings sorted by amount, largest first (ties keep list order).
void sortHitsByAmount(std::vector<AmountHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const AmountHit& a, const AmountHit& b) { return a.amount > b.amount; });
}

std::string amountLine(const AmountHit& h) {
    return "· " + voucherLabel(*h.voucher) + "（" + h.voucher->date_record + "）" + summaryPrefix(*h.voucher) + "金额 " +
           money(h.amount);
}

// The answer listing the largest of the sorted findings.
AgentStepLocalResult listedByAmount(std::string headline, const std::vector<AmountHit>& found, Json summary,
                                    std::string_view note = {}) {
    std::vector<Json> hits;
    std::vector<std::string> lines;
    // Only the first kShown findings become JSON and lines; the caller's summary already holds the
    // full hit_count.
    for (size_t i = 0; i < found.size() && i < kShown; ++i)
        hits.push_back(voucherHit(*found[i].voucher, found[i].amount)), lines.push_back(amountLine(found[i]));
    return listed(std::move(headline), lines, hits, kShown, std::move(summary), note);
}

AgentStepLocalResult largeAmount(Check& c, const CheckCall& call) {
    // The threshold's sign is dropped, so -50000 works like 50000; absent or unreadable, it is
    // 50000.
    const double T = std::fabs(check::numberArg(call.args, "threshold", 50000));
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<AmountHit> found;
    for (const auto& v : vouchers) {
        const double D = debitTotal(v);
        // The signed debit total is compared with half a cent of slack: 49999.996 counts at
        // threshold 50000, and a red voucher with a negative total never counts.
        if (D + 0.005 >= T) found.push_back({&v, D});
    }
    sortHitsByAmount(found);
    Json s = check::summary("large_amount");
    s["hit_count"] = found.size();
    s["threshold"] = T;
    if (found.empty()) {
        if (vouchers.empty()) return answer(c._empty(P + std::string(kNoVouchers)), std::move(s));
        return answer(P + "未发现借方合计 ≥ " + whole(T) + " 元的大额凭证。", std::move(s));
    }
    return listedByAmount(P + "大额凭证（阈值 " + whole(T) + " 元）共 " + std::to_string(found.size()) + " 张：", found,
                          std::move(s));
}

bool isExpenseDebit(const LocalVoucherEntry& e) {
    // A debit line counts as cost or expense when its subject code starts with one of these
    // prefixes or its name contains 成本 or 费用.
    if (e.class_side != 0) return false;
    for (std::string_view p : {"5401", "5601", "5602", "5603", "6401", "6601", "6602", "6603"})
        if (startsWith(e.class_id, p)) return true;
    return contains(e.class_name, "成本") || contains(e.class_name, "费用");
}

// Some "20dd" (matches taken left to right, not overlapping) below the period's year.
bool hasEarlierYear(std::string_view text, int64_t year) {
    using check::scan::Token;
    // Example: with year 2024, "2024年及2023年补提" first matches 2024, which is not earlier. The
    // search resumes after it and finds 2023, so the result is true. Resuming at m->end keeps
    // matches from overlapping.
    size_t from = 0;
    while (auto m = check::scan::find(text, {Token::lit("20"), Token::digits(2, 2)}, from)) {
        // groups[1] holds the two digits after "20", so "2023" gives 2000 + 23.
        const int64_t y = 2000 + parseInt64(m->groups[1]).value_or(0);
        if (y > 0 && y < year) return true;
        from = m->end;
    }
    return false;
}

// Flags vouchers with an expense debit line whose wording, date month or a year in the text points
// to an earlier period.
AgentStepLocalResult crossPeriod(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    // S keeps the period's first seven UTF-16 units, the "YYYY-MM" part, and Y takes the first
    // four as the year; an unreadable year is 0 and turns the year clue off.
    const std::string S = utf16Length(call.period) > 7 ? utf16Left(call.period, 7) : call.period;
    const int64_t Y = utf16Length(S) >= 4 ? parseInt64(utf16Left(S, 4)).value_or(0) : 0;
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : vouchers) {
        // Scanning stops after 15 findings, so hit_count is at most 15 and the listing shows them
        // all.
        if (hits.size() >= 15) break;
        if (std::none_of(v.entries.begin(), v.entries.end(), isExpenseDebit)) continue;
        std::string clue = v.resume;
        // The clue text joins the voucher summary with every line's summary and subject name.
        for (const auto& e : v.entries) clue += e.resume + e.class_name;
        const bool wording = containsAny(clue, {"上月", "上年", "去年", "前期", "跨期", "补记", "补提", "以前期间"});
        const std::string M = Check::_dateToYm(v.date_record);
        // Months compare as text, which orders them only when both are "YYYY-MM" strings; an empty
        // month on either side gives no date clue.
        const bool dateClue = !M.empty() && !S.empty() && M < S;
        const bool yearClue = Y > 0 && hasEarlierYear(clue, Y);
        if (!wording && !dateClue && !yearClue) continue;
        const double amount = debitTotal(v);
        // The date clue decides the reason when present; wording and year clues share one label.
        const std::string reason = dateClue ? "凭证日期早于属期" : "摘要跨期线索";
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["resume"] = v.resume;
        h["amount"] = agent::twoDecimalValue(amount);
        h["reason"] = reason;
        hits.push_back(std::move(h));
        lines.push_back("· " + voucherLabel(v) + " " + v.date_record + " " + v.resume + " 约 " + formatFixed2(amount) +
                        " 元（" + reason + "）");
    }
    Json s = check::summary("cross_period");
    s["hit_count"] = hits.size();
    if (hits.empty()) {
        // This empty message uses its own hint, not kNoVouchers.
        if (vouchers.empty()) return answer(c._empty(P + "暂无凭证"), std::move(s));
        return answer(P + "未发现明显的跨期费用凭证（摘要/日期线索）。", std::move(s));
    }
    return listed(P + "疑似跨期费用 " + std::to_string(hits.size()) + " 张：", lines, hits, hits.size(), std::move(s));
}

// Flags vouchers whose debit total is at or above the threshold and is a whole multiple of the
// round unit; both arguments lose their sign.
AgentStepLocalResult roundAmount(Check& c, const CheckCall& call) {
    const double T = std::fabs(check::numberArg(call.args, "threshold", 10000));
    const double U = std::fabs(check::numberArg(call.args, "round_unit", 1000));
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<AmountHit> found;
    for (const auto& v : vouchers) {
        const double D = debitTotal(v);
        // A zero unit skips every voucher, which keeps fmod away from a zero divisor.
        if (D + 0.005 < T || U == 0) continue;
        double r = std::fmod(D, U);
        // fmod keeps the dividend's sign; adding U moves a negative remainder into 0..U.
        if (r < 0) r += U;
        // The remainder must be within 0.05 of a multiple on either side. Example: with U 1000, D
        // 11999.98 gives r 999.98 and U - r 0.02, so it passes this test.
        if (!(r < 0.05 || U - r < 0.05)) continue;
        const double cents = std::round(D * 100);  // std::round: halves away from zero
        // The total must also be whole yuan. 11999.98 rounds to 1199998 cents, which leaves 98
        // over 100, so it is dropped. 15000 gives 1500000 and is kept.
        if (std::fmod(cents, 100) != 0) continue;
        found.push_back({&v, D});
    }
    sortHitsByAmount(found);
    Json s = check::summary("round_amount");
    s["hit_count"] = found.size();
    s["threshold"] = T;
    s["round_unit"] = U;
    if (found.empty()) {
        if (vouchers.empty()) return answer(c._empty(P + std::string(kNoVouchers)), std::move(s));
        return answer(P + "未发现 ≥" + whole(T) + " 元且按 " + whole(U) + " 凑整的凭证。", std::move(s));
    }
    return listedByAmount(P + "大额整数分录 " + std::to_string(found.size()) + " 张（阈值 ≥" + whole(T) + "，按 " +
                              whole(U) + " 整数）：",
                          found, std::move(s), "\n提示：整数金额不一定错误，但异常高频凑整值得复核。");
}

}  // namespace

// Each id may be added once and must be in the id table, or add throws std::logic_error.
void registerVoucherHygieneChecks(CheckRegistry& r) {
    r.add("empty_period", emptyPeriod);
    r.add("same_day_reverse", sameDayReverse);
    r.add("weekend_voucher", weekendVoucher);
    r.add("unaudited_voucher", unauditedVoucher);
    r.add("voided_voucher", voidedVoucher);
    r.add("large_amount", largeAmount);
    r.add("cross_period", crossPeriod);
    r.add("round_amount", roundAmount);
}

}  // namespace tavrino
