// Profit, expenses, revenue, cost and inventory: expense shares and year-on-year moves, loss
// streaks, profit against operating cash, the cost ratio's steadiness, revenue cut-off, the
// output split by customer or product, and a rough inventory turnover.
#include <algorithm>
#include <cmath>

#include "local/agent/agent_common.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {
namespace {

using Check = LocalAgentLedgerCheck;
using agent::twoDecimalValue;
using check::capped;
using check::containsAny;
using check::money;
using check::startsWithAny;
using check::whole;

using check::answer;

using check::noData;

// Counts a value as present when its magnitude reaches half a cent, so 0.004 is treated as zero
// while -0.005 counts. Every check uses this as its "is nonzero" test for money and percentages.
bool some(double x) { return std::fabs(x) >= 0.005; }

// Builds a fresh monthly income statement for the given period, scoped to the call's company tax
// id. Each call rebuilds it, so a check that looks back over several months builds one statement
// per month.
IncomeStatementReport monthStatement(Check& c, const CheckCall& call, const std::string& period) {
    return c.ledger().buildIncomeStatement(period, ReportGranularity::month, call.company.tax_id);
}

// ---- profit and expenses ----

AgentStepLocalResult expenseShare(Check& c, const CheckCall& call) {
    // The threshold percent defaults to 5 and is clamped to 1–50, so an argument of 80 becomes 50
    // and 0.5 becomes 1.
    const double threshold = std::clamp(check::numberArg(call.args, "threshold_pct", 5), 1.0, 50.0);
    // Revenue comes from the income statement's revenue line. If that rounds to zero, the next
    // line falls back to the revenue summed from the period's vouchers.
    double revenue = Check::_revenueLine(monthStatement(c, call, call.period).lines);
    if (!some(revenue)) revenue = c._periodRevCostFromVouchers(call.company, call.period).rev;
    struct Hit {
        const SubjectBalanceRow* row;
        double share;
    };
    std::vector<Hit> hits;
    double total = 0;
    // rows must stay alive for the rest of the function, because the hits keep raw pointers to
    // rows reached through parts.
    const auto rows = c._balances(call.company, call.period);
    const OwnParts parts(rows);  // the hits point into it
    for (const auto* r : parts) {
        // A row counts as a period expense when its code starts with one of these prefixes or its
        // name contains one of these names. Rows with no period debit are skipped. When revenue is
        // zero each share is 0, so only the amounts are meaningful.
        const bool expense = startsWithAny(r->classId, {"5601", "5602", "5603", "6601", "6602", "6603"}) ||
                             containsAny(r->className, {"销售费用", "管理费用", "财务费用"});
        if (!expense || !some(r->periodDebit)) continue;
        hits.push_back({r, some(revenue) ? r->periodDebit / revenue * 100 : 0});
        total += r->periodDebit;
    }
    const std::string P = Check::_periodZh(call.period);
    if (hits.empty()) return answer(c._empty(P + "暂无期间费用科目可算占比"), noData("expense_share"));
    // Sorts by the share rounded to two decimals, highest first. The stable sort keeps ledger
    // order for ties, which is every row when revenue is zero.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return twoDecimalValue(a.share) > twoDecimalValue(b.share);
    });
    std::vector<Hit> over;
    // The test uses the rounded share, so 4.996% shows as 5.00 and passes a threshold of 5.
    for (const auto& h : hits)
        if (twoDecimalValue(h.share) >= threshold) over.push_back(h);
    std::vector<Hit> listed = over;
    // When nothing passes the threshold, up to eight of the highest shares are listed instead, so
    // the answer is never an empty list.
    if (listed.empty()) listed.assign(hits.begin(), hits.begin() + std::min<size_t>(8, hits.size()));
    std::string msg = some(revenue) ? P + "费用科目占收入（阈值 ≥" + whole(threshold) + "%）：费用合计 " + money(total) +
                                          "，约占收入 " + formatFixed2(total / revenue * 100) + "%。"
                                    : P + "本期几乎无收入，下列为费用发生额（无法算占比）：";
    // The "nothing over threshold" note appears only when revenue exists; otherwise the header
    // already says shares cannot be computed.
    if (over.empty() && some(revenue))
        msg += "\n未发现单科超过 " + whole(threshold) + "% 的科目，下列为占比最高的几项。";
    std::vector<Json> maps;
    for (const auto& h : listed) {
        Json m = Json::object();
        m["class_id"] = h.row->classId;
        m["class_name"] = h.row->className;
        m["amount"] = twoDecimalValue(h.row->periodDebit);
        m["share_pct"] = twoDecimalValue(h.share);
        maps.push_back(std::move(m));
        msg += "\n" + h.row->className + "(" + h.row->classId + ") " + money(h.row->periodDebit) + "，占收入 " +
               formatFixed2(h.share) + "%";
    }
    Json s = check::summary("expense_share");
    s["revenue"] = twoDecimalValue(revenue);
    s["expense_total"] = twoDecimalValue(total);
    s["threshold_pct"] = threshold;
    // hit_count counts only the rows over the threshold. It stays 0 when the fallback top eight
    // are listed.
    s["hit_count"] = over.size();
    s["hits"] = capped(maps, 15);
    return answer(std::move(msg), std::move(s));
}

// Widens the expense test to cost accounts as well, by code prefix or by name, for the
// year-on-year comparison.
bool isExpenseOrCost(const SubjectBalanceRow& r) {
    return startsWithAny(r.classId, {"5601", "5602", "5603", "5401", "5402", "6601", "6602", "6603", "6401"}) ||
           containsAny(r.className, {"销售费用", "管理费用", "财务费用", "营业成本", "主营业务成本"});
}

AgentStepLocalResult expenseYoy(Check& c, const CheckCall& call) {
    // The comparison period is twelve months earlier, the same month of the previous year.
    const std::string previousPeriod = PeriodUtil::shift(call.period, -12);
    const auto now = c._balances(call.company, call.period);
    const auto before = c._balances(call.company, previousPeriod);
    struct Hit {
        const SubjectBalanceRow* row;
        double current, previous, delta;
        std::optional<double> pct;
    };
    std::vector<Hit> hits;
    // A year ago is compared part for part: a parent's own part with its own part then.
    const OwnParts nowParts(now);
    const OwnParts beforeParts(before);
    for (const auto* r : nowParts) {
        if (!isExpenseOrCost(*r)) continue;
        const double current = r->periodDebit;
        double previous = 0;
        // A linear search over last year's rows. If several rows share a code, the last match
        // wins; a code missing last year leaves previous at 0.
        for (const auto* b : beforeParts)
            if (b->classId == r->classId) previous = b->periodDebit;
        // A code that rounds to zero in both years is ignored entirely.
        if (!some(current) && !some(previous)) continue;
        const double delta = twoDecimalValue(current - previous);
        std::optional<double> pct;
        // The percentage exists only when last year is nonzero. Dividing by the absolute value
        // keeps the sign equal to the direction of change. Example: previous 10000, current 14000
        // gives delta 4000 and pct 40.
        if (some(previous)) pct = twoDecimalValue((current - previous) / std::fabs(previous) * 100);
        // A row is flagged if either limit is reached. Previous 5000 and current 6000 gives 20%
        // and 1000, so it is not flagged. Previous 0 and current 3500 has no pct but a delta of
        // 3500, so it is flagged.
        if ((pct && std::fabs(*pct) >= 30) || std::fabs(delta) >= 3000) hits.push_back({r, current, previous, delta, pct});
    }
    const std::string P = Check::_periodZh(call.period);
    Json s = check::summary("expense_yoy");
    if (hits.empty()) {
        s["hit_count"] = 0;
        s["yoy_period"] = previousPeriod;
        // Scans all rows of both years, not just own parts, to choose between a "no data" answer
        // and a "no notable change" answer.
        const bool any = std::any_of(now.begin(), now.end(), isExpenseOrCost) ||
                         std::any_of(before.begin(), before.end(), isExpenseOrCost);
        if (!any) return answer(c._empty(P + "暂无费用科目可做同比"), std::move(s));
        return answer(P + "相对 " + Check::_periodZh(previousPeriod) +
                          "，费用/成本叶子科目暂无显著同比异动（阈值：变动≥30% 或差额≥3000 元）。",
                      std::move(s));
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        // Rows with no percentage (last year zero) get key 9999 so they sort first. Ties on the
        // key fall back to the larger absolute delta.
        const double ka = a.pct ? std::fabs(*a.pct) : 9999, kb = b.pct ? std::fabs(*b.pct) : 9999;
        if (ka != kb) return ka > kb;
        return std::fabs(a.delta) > std::fabs(b.delta);
    });
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (size_t i = 0; i < hits.size(); ++i) {
        const auto& h = hits[i];
        Json m = Json::object();
        m["class_id"] = h.row->classId;
        m["class_name"] = h.row->className;
        m["current"] = twoDecimalValue(h.current);
        m["previous"] = twoDecimalValue(h.previous);
        m["delta"] = h.delta;
        m["pct"] = h.pct ? Json(*h.pct) : Json(nullptr);
        maps.push_back(std::move(m));
        // Every hit goes into the structured list, but only the first 15 produce text lines.
        if (i >= 15) continue;
        lines.push_back(h.row->className + "(" + h.row->classId + ")：本期 " + formatFixed2(h.current) + " / 去年同期 " +
                        formatFixed2(h.previous) + "，差 " + formatFixed2(h.delta) +
                        (h.pct ? "，约 " + formatFixed(*h.pct, 1) + "%" : "（去年同期为 0）"));
    }
    s["yoy_period"] = previousPeriod;
    s["hit_count"] = hits.size();
    return check::listed(P + "费用科目同比（对照 " + Check::_periodZh(previousPeriod) + "）异常 " +
                             std::to_string(hits.size()) + " 项：",
                         lines, maps, 15, std::move(s));
}

AgentStepLocalResult consecutiveLoss(Check& c, const CheckCall& call) {
    // Lookback defaults to 12 months and is limited to 3–24.
    const int64_t n = check::intArg(call.args, "lookback", 12, 3, 24);
    struct Month {
        std::string period;
        double profit;
    };
    std::vector<Month> months;
    // Months are stored newest first: index 0 is the call's period and index i is i months
    // earlier.
    for (int64_t i = 0; i < n; ++i) {
        const std::string p = PeriodUtil::shift(call.period, static_cast<int>(-i));
        months.push_back({p, Check::_preferProfit(monthStatement(c, call, p).lines)});
    }
    // A month is a loss only when profit is below -0.005; a month that rounds to zero is
    // break-even.
    const auto isLoss = [](const Month& m) { return m.profit < -0.005; };
    int64_t streak = 0;
    while (streak < static_cast<int64_t>(months.size()) && isLoss(months[streak])) ++streak;
    const int64_t lossMonths = std::count_if(months.begin(), months.end(), isLoss);
    // When every month's profit rounds to zero, the answer is "not enough data" rather than a
    // verdict, even though the streak was already computed.
    if (std::all_of(months.begin(), months.end(), [](const Month& m) { return !some(twoDecimalValue(m.profit)); })) {
        Json s = noData("consecutive_loss");
        s["streak"] = 0;
        return answer(c._empty("近 " + std::to_string(n) + " 个月暂无足够利润数据判断是否连续亏损"), std::move(s));
    }
    std::string verdict;
    if (streak >= 3) verdict = "截至当前已连续亏损 " + std::to_string(streak) + " 个月，需要重点关注收入与费用。";
    else if (streak == 2) verdict = "已连续亏损 2 个月，建议盯一下下月能否扭亏。";
    else if (streak == 1) verdict = "本月亏损，但尚未形成连续亏损（上月未亏或持平）。";
    else {
        verdict = "当前月末未处于连续亏损状态";
        // With no current streak, earlier loss months in the window are still mentioned by count.
        if (lossMonths >= 1)
            verdict += "（近 " + std::to_string(n) + " 个月中有 " + std::to_string(lossMonths) + " 个月亏损）";
        verdict += "。";
    }
    std::string recent;
    Json records = Json::array();
    for (size_t i = 0; i < months.size(); ++i) {
        const auto& m = months[i];
        Json r = Json::object();
        r["period"] = m.period;
        r["profit"] = twoDecimalValue(m.profit);
        r["loss"] = isLoss(m);
        records.push_back(std::move(r));
        // The text shows only the six most recent months, while the records keep the whole
        // lookback.
        if (i < 6)
            recent += (i ? "；" : "") + Check::_periodZh(m.period) + " " +
                      (isLoss(m) ? "亏" : m.profit > 0.005 ? "盈" : "平") + " " + formatFixed2(m.profit);
    }
    Json s = check::summary("consecutive_loss");
    s["lookback"] = n;
    s["streak"] = streak;
    s["loss_months"] = lossMonths;
    // A single loss month is not a hit; hit_count is the streak only from two months up.
    s["hit_count"] = streak >= 2 ? streak : 0;
    s["months"] = std::move(records);
    return answer(Check::_periodZh(call.period) + "连续亏损检查（回看 " + std::to_string(n) + " 个月）：" + verdict +
                      "\n近况：" + recent,
                  std::move(s));
}

AgentStepLocalResult profitCashGap(Check& c, const CheckCall& call) {
    // Profit is the preferred profit line of this month's income statement.
    const double profit = Check::_preferProfit(monthStatement(c, call, call.period).lines);
    const auto cf = c.ledger().buildCashFlowStatement(call.period, ReportGranularity::month, call.company.tax_id);
    // Operating cash flow is taken from the cash flow statement line with this net operating name.
    const double opCf = Check::_lineAmount(cf.lines, {"经营活动产生的现金流量净额"});
    const std::string P = Check::_periodZh(call.period);
    // "No data" is returned only when both figures round to zero; one nonzero side is enough to
    // compare.
    if (!some(profit) && !some(opCf)) return answer(c._empty(P + "暂无利润/经营现金流可对比"), noData("profit_cash_gap"));
    // The gap is profit minus operating cash. Profit 50000 and cash -20000 give a gap of 70000.
    const double gap = twoDecimalValue(profit - opCf);
    const double size = std::fabs(gap);
    std::string remark;
    // Opposite signs are checked first, so the 70000 example gets the "profit but cash outflow"
    // remark. Only same-sign or zero cases fall through to the 1000-yuan closeness test and then
    // to which side is larger.
    if (profit > 0.005 && opCf < -0.005)
        remark = "通俗说：账面上赚钱了，但经营现金在净流出——常见于回款慢、存货积压、或应付还得多。";
    else if (profit < -0.005 && opCf > 0.005)
        remark = "通俗说：账面亏损，但经营现金仍净流入——可能折旧摊销较大，或回款快于确认收入。";
    else if (size < 1000)
        remark = "利润与经营现金流大体接近，差异不大。";
    else if (profit > opCf)
        remark = "利润高于经营现金流，差额约 " + formatFixed2(size) + " 元，钱未必都进了口袋。";
    else
        remark = "经营现金流高于利润，差额约 " + formatFixed2(size) + " 元，现金情况相对账面更好看。";
    Json s = check::summary("profit_cash_gap");
    s["profit"] = twoDecimalValue(profit);
    s["op_cf"] = twoDecimalValue(opCf);
    s["gap"] = gap;
    return answer(P + "利润 vs 经营现金流：利润约 " + money(profit) + "，经营活动现金流净额约 " + money(opCf) +
                      "，差额（利润−经营现金流） " + money(gap) + "。" + remark,
                  std::move(s));
}

// ---- revenue, cost and inventory ----

AgentStepLocalResult revCostVol(Check& c, const CheckCall& call) {
    // Lookback defaults to 6 and is limited to 3–12. The swing threshold is taken as an absolute
    // value, defaults to 10 points and has no cap.
    const int64_t n = check::intArg(call.args, "lookback", 6, 3, 12);
    const double swingPp = std::fabs(check::numberArg(call.args, "swing_pp", 10));
    struct Month {
        std::string period;
        double revenue, cost;
        std::optional<double> ratio;
    };
    std::vector<Month> months;
    // Months are gathered newest first, one revenue/cost lookup per month.
    for (int64_t i = 0; i < n; ++i) {
        const std::string p = PeriodUtil::shift(call.period, static_cast<int>(-i));
        const auto rc = c._monthRevCost(call.company, p);
        std::optional<double> ratio;
        // The cost ratio exists only for months with revenue. Revenue 200000 and cost 150000 give
        // 75%.
        if (some(rc.rev)) ratio = rc.cost / rc.rev * 100;
        months.push_back({p, rc.rev, rc.cost, ratio});
    }
    std::vector<const Month*> kept;
    for (const auto& m : months)
        if (m.ratio) kept.push_back(&m);
    // At least two months with a ratio are needed for a spread or any month-to-month jump.
    if (kept.size() < 2) {
        Json s = noData("rev_cost_vol");
        s["lookback"] = n;
        return answer(c._empty("近 " + std::to_string(n) + " 个月暂无足够收入/成本数据测算成本率波动"), std::move(s));
    }
    // Min, max and mean are taken over ratios rounded to two decimals, so the reported figures
    // match what is shown.
    double maxPct = -1e300, minPct = 1e300, sum = 0;
    for (const auto* m : kept) {
        const double r = twoDecimalValue(*m->ratio);
        maxPct = std::max(maxPct, r), minPct = std::min(minPct, r), sum += r;
    }
    const double avg = sum / static_cast<double>(kept.size());
    const double swing = maxPct - minPct;
    // Ratios of 70, 82 and 75 give a swing of 12 points, which is at least the default 10, so the
    // result is large.
    const bool large = swing >= swingPp;
    Json jumps = Json::array();
    std::vector<std::string> jumpTexts;
    // Compares each kept month with the next older kept month, so months without revenue are
    // skipped over rather than breaking the chain. With the current month at 82 and the prior kept
    // month at 70, delta is +12 and the jump is recorded under the current month.
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
        const double later = twoDecimalValue(*kept[i]->ratio), earlier = twoDecimalValue(*kept[i + 1]->ratio);
        const double delta = later - earlier;
        if (std::fabs(delta) < swingPp) continue;
        Json j = Json::object();
        j["period"] = kept[i]->period;
        j["from_pct"] = earlier;
        j["to_pct"] = later;
        j["delta_pp"] = twoDecimalValue(delta);
        jumps.push_back(std::move(j));
        jumpTexts.push_back(Check::_periodZh(kept[i]->period) + " " + formatFixed(delta, 1) + "pp");
    }
    std::string msg = Check::_periodZh(call.period) + "近 " + std::to_string(n) + " 个月收入成本率：均值 " +
                      formatFixed(avg, 1) + "%，区间 " + formatFixed(minPct, 1) + "%～" + formatFixed(maxPct, 1) +
                      "%（波幅 " + formatFixed(swing, 1) + " 个百分点）" + (large ? "，波动偏大" : "，整体相对平稳") + "。";
    if (!jumpTexts.empty()) {
        // The text names at most five jumps, the most recent ones because the list runs newest
        // first.
        msg += "\n环比跳变（≥" + whole(swingPp) + " 个百分点） " + std::to_string(jumpTexts.size()) + " 次：";
        for (size_t i = 0; i < jumpTexts.size() && i < 5; ++i) msg += (i ? "；" : "") + jumpTexts[i];
    }
    Json records = Json::array();
    // Every month appears in the records and the text, including months with no revenue, whose
    // ratio is null or "无收入".
    for (const auto& m : months) {
        Json r = Json::object();
        r["period"] = m.period;
        r["revenue"] = twoDecimalValue(m.revenue);
        r["cost"] = twoDecimalValue(m.cost);
        r["ratio_pct"] = m.ratio ? Json(twoDecimalValue(*m.ratio)) : Json(nullptr);
        records.push_back(std::move(r));
        msg += "\n" + Check::_periodZh(m.period) + "：收入 " + formatFixed2(m.revenue) + " / 成本 " + formatFixed2(m.cost) +
               "，成本率 " + (m.ratio ? formatFixed(*m.ratio, 1) + "%" : std::string("无收入"));
    }
    Json s = check::summary("rev_cost_vol");
    // hit_count reflects only the overall swing; individual jumps do not add to it.
    s["hit_count"] = large ? 1 : 0;
    s["lookback"] = n;
    s["swing_pp"] = swingPp;
    s["avg_pct"] = twoDecimalValue(avg);
    s["min_pct"] = twoDecimalValue(minPct);
    s["max_pct"] = twoDecimalValue(maxPct);
    s["swing"] = twoDecimalValue(swing);
    Json cappedJumps = Json::array();
    // The summary keeps at most eight jumps.
    for (size_t i = 0; i < jumps.size() && i < 8; ++i) cappedJumps.push_back(jumps[i]);
    s["jumps"] = std::move(cappedJumps);
    s["months"] = std::move(records);
    return answer(std::move(msg), std::move(s));
}

AgentStepLocalResult revenueCutoff(Check& c, const CheckCall& call) {
    // The amount threshold is taken as an absolute value and defaults to 10000. The month-end
    // window defaults to 3 days and is limited to 1–7.
    const double T = std::fabs(check::numberArg(call.args, "threshold", 10000));
    const int64_t D = check::intArg(call.args, "month_end_days", 3, 1, 7);
    const int last = Check::_lastDayOfPeriod(call.period);
    // The window starts D-1 days before the last day and never before day 1. In a 31-day month
    // with D = 3 it covers days 29–31.
    const int64_t windowStart = std::max<int64_t>(1, last - D + 1);
    // Keeps the first seven characters of the period as the year-month key that is compared with
    // each voucher's and invoice's year-month.
    const std::string prefix = utf16Length(call.period) > 7 ? utf16Left(call.period, 7) : call.period;
    struct Hit {
        std::string label, date, resume, reason;
        double amount;
    };
    std::vector<Hit> hits;
    const auto vouchers = c._vouchers(call.company, call.period);
    for (const auto& v : vouchers) {
        // Voided vouchers are ignored.
        if (v.voided) continue;
        double revenue = 0;
        std::string text = v.resume;
        // Revenue sums the credit-side entries (class_side 1) that _isRevenueCredit accepts. The
        // voucher summary and all entry summaries are joined into one text for the keyword search.
        for (const auto& e : v.entries) {
            if (e.class_side == 1 && Check::_isRevenueCredit(e)) revenue += Check::_entryAmt(e);
            text += e.resume;
        }
        // Vouchers without revenue are never flagged, even if their summaries contain cut-off
        // keywords.
        if (!some(revenue)) continue;
        std::vector<std::string> reasons;
        if (containsAny(text, {"上月收入", "跨期确认", "补确认收入", "提前确认", "延后确认", "以前期间收入", "跨月确认"}))
            reasons.push_back("摘要含跨期/截止线索");
        const auto day = Check::_dayOfMonth(v.date_record);
        // A voucher flags as large month-end revenue only when its day is inside the window and
        // its absolute revenue reaches the threshold, with a half-cent tolerance.
        if (day && *day >= windowStart && std::fabs(revenue) + 0.005 >= T)
            reasons.push_back("月末" + std::to_string(D) + "日内大额收入");
        const std::string ym = Check::_dateToYm(v.date_record);
        // A voucher dated in another month than the period is flagged, but only when both
        // year-months are known.
        if (!ym.empty() && !prefix.empty() && ym != prefix) reasons.push_back("凭证日期属期与账期不一致");
        if (reasons.empty()) continue;
        std::string reason;
        // A voucher can carry several reasons, joined with "；".
        for (size_t i = 0; i < reasons.size(); ++i) reason += (i ? "；" : "") + reasons[i];
        hits.push_back({check::voucherLabel(v), v.date_record, trim(v.resume), reason, revenue});
    }
    const auto invoices = c.ledger().listInvoices(call.company.tax_id, std::nullopt, "", call.period);
    for (const auto& inv : invoices) {
        // Only direction-1 (output) invoices are examined, and only the date-month mismatch is
        // tested. The mismatch counts only when the amount reaches the threshold.
        if (inv.direction != 1) continue;
        const std::string ym = Check::_dateToYm(inv.invoice_date);
        if (ym.empty() || prefix.empty() || ym == prefix || std::fabs(inv.amount) + 0.005 < T) continue;
        hits.push_back({"销项发票 " + inv.invoice_no, inv.invoice_date, inv.counterpart,
                        "票面日期 " + ym + " 与属期 " + prefix + " 不一致", inv.amount});
    }
    // Sorted by signed amount, largest first, so negative amounts end up last.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.amount > b.amount; });
    Json s = check::summary("revenue_cutoff");
    s["hit_count"] = hits.size();
    s["threshold"] = T;
    s["month_end_days"] = D;
    const std::string P = Check::_periodZh(call.period);
    if (hits.empty()) {
        // The empty-data answer appears only when there are neither vouchers nor invoices;
        // otherwise a clean result is reported.
        if (vouchers.empty() && invoices.empty())
            return answer(c._empty(P + "暂无凭证/销项发票可做收入截止检查"), std::move(s));
        return answer(P + "未发现明显收入截止风险（阈值 ≥" + whole(T) + " 元，关注月末 " + std::to_string(D) + " 日及跨期摘要）。",
                      std::move(s));
    }
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (size_t i = 0; i < hits.size(); ++i) {
        const auto& h = hits[i];
        Json m = Json::object();
        m["voucher"] = h.label;
        m["date"] = h.date;
        m["resume"] = h.resume;
        m["amount"] = twoDecimalValue(h.amount);
        m["reason"] = h.reason;
        maps.push_back(std::move(m));
        if (i < 15) lines.push_back(h.label + "（" + h.date + "）" + h.resume + " " + money(h.amount) + " — " + h.reason);
    }
    return check::listed(P + "收入截止关注 " + std::to_string(hits.size()) + " 项：", lines, maps, 15, std::move(s),
                         "\n提示：月末大额或跨期摘要不一定违规，请结合合同与履约时点判断。");
}

AgentStepLocalResult marginBreakdown(Check& c, const CheckCall& call) {
    // Focus defaults to customer; any value other than "product" groups by counterpart.
    const std::string focus = check::focusArg(call.args, "focus", "customer");
    const int64_t topN = check::intArg(call.args, "top_n", 8, 3, 15);
    const bool byProduct = focus == "product";
    const std::string word = byProduct ? "商品" : "客户";
    const auto rc = c._monthRevCost(call.company, call.period);
    // One overall margin for the whole month. Revenue 100000 and cost 70000 give 30%, and revenue
    // that rounds to zero gives 0.
    const double margin = some(rc.rev) ? (rc.rev - rc.cost) / rc.rev * 100 : 0;
    std::vector<std::pair<std::string, double>> parties;
    // Groups output invoices by trimmed name using a linear search, keeping first-seen order.
    // Blank names are pooled under a placeholder.
    for (const auto& inv : c.ledger().listInvoices(call.company.tax_id, std::nullopt, "", call.period)) {
        if (inv.direction != 1) continue;
        std::string name = trim(byProduct ? inv.goods_name : inv.counterpart);
        if (name.empty()) name = byProduct ? "（未填商品名称）" : "（未填客户）";
        auto it = std::find_if(parties.begin(), parties.end(), [&](const auto& p) { return p.first == name; });
        if (it == parties.end()) parties.push_back({name, inv.amount});
        else it->second += inv.amount;
    }
    const std::string P = Check::_periodZh(call.period);
    if (parties.empty()) {
        Json s = noData("margin_breakdown");
        s["focus"] = focus;
        return answer(c._empty(P + "暂无销项发票可按" + word + "拆分"), std::move(s));
    }
    double total = 0;
    for (const auto& p : parties) total += p.second;
    // Largest amount first; the stable sort keeps first-seen order for equal amounts.
    std::stable_sort(parties.begin(), parties.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Lists topN parties, or fewer when there are fewer parties.
    const size_t listed = std::min<size_t>(parties.size(), static_cast<size_t>(topN));
    double listedSum = 0;
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (size_t i = 0; i < listed; ++i) {
        const auto& [name, amount] = parties[i];
        listedSum += amount;
        // The share is of the total output amount. It is zero when the total is below 0.005, which
        // includes a negative total.
        const double share = total >= 0.005 ? amount / total * 100 : 0;
        Json h = Json::object();
        h["name"] = name;
        h["amount"] = twoDecimalValue(amount);
        h["share_pct"] = twoDecimalValue(share);
        // Estimated gross is only the party's amount times the overall margin: 50000 at 30% gives
        // 15000. No per-party cost is involved.
        h["est_gross"] = twoDecimalValue(amount * margin / 100);
        hits.push_back(std::move(h));
        lines.push_back(name + "：开票不含税 " + money(amount) + "（占销项 " + formatFixed(share, 1) +
                        "%），按整体毛利率示意毛利约 " + money(amount * margin / 100));
    }
    const double listedShare = total >= 0.005 ? listedSum / total * 100 : 0;
    Json s = check::summary("margin_breakdown");
    s["focus"] = focus;
    s["top_n"] = topN;
    s["party_count"] = parties.size();
    s["output_total"] = twoDecimalValue(total);
    s["overall_margin_pct"] = twoDecimalValue(margin);
    s["top_share_pct"] = twoDecimalValue(listedShare);
    // hit_count is the number of parties listed, not a count of problems.
    s["hit_count"] = listed;
    return check::listed(P + "按" + word + "拆分销项（共 " + std::to_string(parties.size()) + " 个" + word +
                             "，不含税合计 " + money(total) + "）。公司整体毛利率约 " + formatFixed2(margin) + "%（收入 " +
                             formatFixed2(rc.rev) + " / 成本 " + formatFixed2(rc.cost) + "）。前 " + std::to_string(topN) +
                             " 大：",
                         lines, hits, listed, std::move(s),
                         "\n前 " + std::to_string(topN) + " 合计约占销项 " + formatFixed(listedShare, 1) +
                             "%。说明：本地无分客户/商品成本核算，毛利为整体毛利率示意分摊，仅供结构分析。");
}

AgentStepLocalResult inventoryTurnover(Check& c, const CheckCall& call) {
    // Cost of sales comes from the income statement cost line, falling back to voucher totals when
    // that rounds to zero.
    double cost = Check::_costLine(monthStatement(c, call, call.period).lines);
    if (!some(cost)) cost = c._periodRevCostFromVouchers(call.company, call.period).cost;
    double ending = 0, opening = 0;
    const auto rows = c._balances(call.company, call.period);
    // Inventory rows are matched by code prefix or name. Ending and opening are net
    // debit-minus-credit balances summed over the matching own-part rows.
    for (const auto* r : OwnParts(rows)) {
        if (!startsWithAny(r->classId, {"1403", "1405", "1406"}) &&
            !containsAny(r->className, {"原材料", "库存商品", "发出商品", "周转材料"}))
            continue;
        ending += r->endingDebit - r->endingCredit;
        opening += r->openingDebit - r->openingCredit;
    }
    // When the period shows no opening but has an ending balance, the previous month's ending
    // inventory balances are used as the opening.
    if (!some(opening) && some(ending)) {
        opening = 0;
        const auto previous = c._balances(call.company, PeriodUtil::shift(call.period, -1));
        for (const auto* r : OwnParts(previous)) {
            if (startsWithAny(r->classId, {"1403", "1405", "1406"}) ||
                containsAny(r->className, {"原材料", "库存商品", "发出商品"}))
                opening += r->endingDebit - r->endingCredit;
        }
    }
    const std::string P = Check::_periodZh(call.period);
    // "No data" is returned only when cost, ending and opening all round to zero.
    if (!some(cost) && !some(ending) && !some(opening))
        return answer(c._empty(P + "暂无成本/存货数据测算周转"), noData("inventory_turnover"));
    // Opening 40000 and ending 60000 give an average of 50000. With cost 25000 that is 0.5 turns
    // and 60 days.
    const double average = (opening + ending) / 2;
    // An average near zero would make the turnover ratio meaningless, so only cost is reported and
    // hit_count is 0.
    if (!some(average)) {
        Json s = check::summary("inventory_turnover");
        s["cogs"] = twoDecimalValue(cost);
        s["avg_inventory"] = 0.0;
        s["hit_count"] = 0;
        return answer(P + "存货平均余额接近 0，营业成本 " + money(cost) + "；无法计算有意义的周转率（可能是服务型或存货已出清）。",
                      std::move(s));
    }
    const double turns = cost / average;
    // Days assume a 30-day month and are 0 when turns are practically zero, which avoids dividing
    // by zero.
    const double days = std::fabs(turns) >= 0.0001 ? 30 / turns : 0;
    // Slow means under 0.3 turns a month while stock is still held at the period end. More than 3
    // turns counts as fast, and anything else is normal.
    const bool slow = turns < 0.3 && ending > 0.005;
    const std::string remark = slow        ? "周转偏慢，存货可能积压，建议看滞销品与采购节奏。"
                               : turns > 3 ? "周转较快（按月口径），注意是否备货不足影响交付。"
                                           : "按月口径大致正常，可结合行业再看。";
    Json s = check::summary("inventory_turnover");
    s["cogs"] = twoDecimalValue(cost);
    s["opening_inventory"] = twoDecimalValue(opening);
    s["ending_inventory"] = twoDecimalValue(ending);
    s["avg_inventory"] = twoDecimalValue(average);
    s["turns"] = twoDecimalValue(turns);
    // Days are rounded to one decimal by formatting and parsing back, so the summary matches the
    // text.
    s["days"] = parseDouble(formatFixed(days, 1)).value_or(0);
    s["hit_count"] = slow ? 1 : 0;
    return answer(P + "存货周转粗算：营业成本 " + money(cost) + "，存货期初 " + formatFixed2(opening) + " / 期末 " +
                      formatFixed2(ending) + "，平均存货 " + money(average) + "；月周转约 " + formatFixed2(turns) +
                      " 次，约合周转天数 " + formatFixed(days, 1) + " 天。" + remark + "（示意：成本÷平均存货，未区分品种。）",
                  std::move(s));
}

}  // namespace

// Each check is registered under the same name it uses for its summary.
void registerProfitAndRevenueChecks(CheckRegistry& r) {
    r.add("expense_share", expenseShare);
    r.add("expense_yoy", expenseYoy);
    r.add("consecutive_loss", consecutiveLoss);
    r.add("profit_cash_gap", profitCashGap);
    r.add("rev_cost_vol", revCostVol);
    r.add("revenue_cutoff", revenueCutoff);
    r.add("margin_breakdown", marginBreakdown);
    r.add("inventory_turnover", inventoryTurnover);
}

}  // namespace tavrino
