// Profitability and expenses in plain words: gross margin, the month's profit, profit against
// operating cash, expense shares, month-on-month movements, expenses by department, revenue
// against cost of sales day by day, stock leaving around revenue days, and working-capital days.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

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
using check::isZero;
using check::joinCapped;
using check::startsWithAny;

using Lines = std::vector<IncomeStatementLine>;

using check::answer;
using check::listed;

using check::noData;

// Both formatting helpers return text only. Numbers stored in summaries go through
// twoDecimalValue, fourDecimalValue or dayValue instead.
std::string f2(double x) { return formatFixed2(x); }
std::string f1(double x) { return formatFixed(x, 1); }
// Rounds by formatting with four decimals and parsing the text back. A failed parse yields 0.0. It
// is used for ratios kept as fractions rather than percents.
double fourDecimalValue(double x) { return parseDouble(formatFixed(x, 4)).value_or(0.0); }

// Builds the whole income statement for the company's tax id on every call and keeps only its
// lines. Callers that need both month and year figures therefore build two statements.
Lines income(Check& c, const CheckCall& call, const std::string& period, ReportGranularity g) {
    return c.ledger().buildIncomeStatement(period, g, call.company.tax_id).lines;
}

// ---- margin and profit ----

double marginPct(double revenue, double cost) { return isZero(revenue) ? 0 : (revenue - cost) / revenue * 100; }

// Compares this month's gross margin with the previous month's, using revenue and cost from
// _monthRevCost for each. The margin change is judged in percentage points against a threshold
// that depends on the sensitivity argument.
AgentStepLocalResult grossMargin(Check& c, const CheckCall& call) {
    // The threshold is 3 points when sensitivity is "high" and 5 points otherwise. For example, a
    // margin of 30% against 25% last month gives a delta of 5.00, which counts as large at normal
    // sensitivity.
    const int alert = check::focusArg(call.args, "sensitivity", "normal") == "high" ? 3 : 5;
    const std::string P = Check::_periodZh(call.period);
    const std::string prevPeriod = PeriodUtil::shift(call.period, -1);
    const auto now = c._monthRevCost(call.company, call.period);
    const auto prev = c._monthRevCost(call.company, prevPeriod);
    // Only a month with neither revenue nor cost is empty. Cost without revenue still answers, and
    // marginPct gives 0 for it.
    if (isZero(now.rev) && isZero(now.cost))
        return answer(c._empty(P + "利润表暂无收入/成本数据，算不出毛利率"), noData("gross_margin"));
    const double margin = marginPct(now.rev, now.cost);
    // With no previous revenue, marginPct returns 0, so the delta is still computed from a zero
    // base. The comparable flag below keeps that delta from being reported as a change.
    const double prevMargin = marginPct(prev.rev, prev.cost);
    const double delta = twoDecimalValue(margin - prevMargin);
    // A previous month counts as comparable only when it had revenue. Previous cost alone does not
    // qualify.
    const bool comparable = !isZero(prev.rev);
    const bool large = std::fabs(delta) >= alert;
    std::string compare = "上期暂无收入，无法对比毛利率变化。";
    if (comparable)
        compare = "上期（" + Check::_periodZh(prevPeriod) + "）毛利率 " + f2(prevMargin) + "%，变化 " +
                  (delta >= 0 ? "+" : "") + f2(delta) + " 个百分点" +
                  (large ? "（变动较大，阈值 " + std::to_string(alert) + " 个百分点）" : std::string("（变动不大）")) +
                  "。";
    // A zero margin (no revenue) reads as 0.0 元 per 100 元, not as the negative-margin sentence.
    const std::string plain = margin >= 0 ? "通俗说：卖 100 元货大约留下 " + f1(margin) + " 元毛利。"
                                          : "通俗说：成本高于收入，毛利率为负，需要重点看看定价或成本入账。";
    Json s = check::summary("gross_margin");
    s["revenue"] = twoDecimalValue(now.rev);
    s["cost"] = twoDecimalValue(now.cost);
    s["gross_profit"] = twoDecimalValue(now.rev - now.cost);
    s["margin_pct"] = twoDecimalValue(margin);
    s["prev_margin_pct"] = twoDecimalValue(prevMargin);
    s["delta_pp"] = delta;
    s["alert_pp"] = alert;
    // The flag needs both a comparable previous month and a delta at or beyond the threshold, so
    // an uncomparable month never reports a large change.
    s["changed_a_lot"] = comparable && large;
    return answer(P + "营业收入 " + f2(now.rev) + " 元，营业成本 " + f2(now.cost) + " 元，毛利约 " +
                      f2(now.rev - now.cost) + " 元，毛利率 " + f2(margin) + "%。" + compare + plain,
                  std::move(s));
}

// Reports the month's profit in plain words, plus the change from the previous month and the
// year-to-date figure. The month's profit is taken from the first non-zero of a chain of statement
// lines.
AgentStepLocalResult profitPlain(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const Lines month = income(c, call, call.period, ReportGranularity::month);
    const Lines year = income(c, call, call.period, ReportGranularity::year);
    const double revenue = Check::_revenueLine(month);
    const double cost = Check::_costLine(month);
    const double operating = Check::_lineAmount(month, {"营业利润"});
    const double total = Check::_lineAmount(month, {"利润总额"});
    const double net = Check::_lineAmount(month, {"净利润"});
    // The chain tries 净利润, then 利润总额, then 营业利润, then revenue minus cost. Each later step runs
    // only while the chosen profit is still zero, and the label records which line won.
    double profit = net;
    std::string label = "净利润";
    if (isZero(net) && !isZero(total)) profit = total, label = "利润总额";
    if (isZero(profit) && !isZero(operating)) profit = operating, label = "营业利润";
    // Example: net, total and operating profit are all zero, revenue is 1000 and cost is 800.
    // Profit becomes 200 with the rough gross-profit label.
    if (isZero(profit) && (!isZero(revenue) || !isZero(cost))) profit = revenue - cost, label = "毛利粗算（收入-成本）";
    const double ytd = Check::_preferProfit(year, true);
    // The month is empty only when revenue, cost, the chosen profit and the year-to-date profit
    // are all zero. A loss-free year with one non-zero figure still answers.
    if (isZero(revenue) && isZero(cost) && isZero(profit) && isZero(ytd))
        return answer(c._empty(P + "利润表暂无足够数据判断盈亏"), noData("profit_plain"));

    // Amounts within half a cent of zero read as break-even. For example, 0.004 reads as 打平, and
    // -0.01 reads as a loss of 0.01.
    std::string verdict = profit >= 0.005    ? "这个月大概赚了 " + f2(profit) + " 元"
                          : profit > -0.005 ? std::string("这个月基本打平")
                                            : "这个月大概亏了 " + f2(std::fabs(profit)) + " 元";
    std::string marginText;
    if (!isZero(revenue)) marginText = "毛利率大约 " + f1(marginPct(revenue, cost)) + "%。";
    const std::string prevPeriod = PeriodUtil::shift(call.period, -1);
    // The previous month's profit comes from _preferProfit on that month's statement, not from
    // this function's own fallback chain.
    const double prevProfit = Check::_preferProfit(income(c, call, prevPeriod, ReportGranularity::month));
    std::string prevText;
    // The comparison sentence is dropped when both months are zero, or when their difference is
    // zero.
    if (!(isZero(prevProfit) && isZero(profit))) {
        const double change = profit - prevProfit;
        if (!isZero(change))
            prevText = "比 " + Check::_periodZh(prevPeriod) +
                       (change >= 0 ? " 大约多赚 " + f2(change) : " 大约少 " + f2(std::fabs(change))) + " 元。";
    }
    const std::string yearText = isZero(ytd) ? std::string("今年累计盈亏还看不太清。")
                                 : ytd > 0   ? "今年累计大约赚了 " + f2(ytd) + " 元。"
                                             : "今年累计大约亏了 " + f2(std::fabs(ytd)) + " 元。";
    Json s = check::summary("profit_plain");
    s["revenue"] = twoDecimalValue(revenue);
    s["cost"] = twoDecimalValue(cost);
    s["profit"] = twoDecimalValue(profit);
    s["profit_label"] = label;
    s["ytd_profit"] = twoDecimalValue(ytd);
    // The margin key appears only when there is revenue to divide by.
    if (!isZero(revenue)) s["gross_margin_pct"] = twoDecimalValue(marginPct(revenue, cost));
    return answer(P + verdict + "（口径：" + label + "）。收入大约 " + f2(revenue) + " 元，成本大约 " + f2(cost) +
                      " 元。" + marginText + prevText + yearText + "这是本地账本大白话，未含纳税调整。",
                  std::move(s));
}

// Sets year-to-date operating cash flow against year-to-date net profit, both taken from the
// year-granularity statements for the period.
AgentStepLocalResult cashEarned(Check& c, const CheckCall& call) {
    const auto flow = c.ledger().buildCashFlowStatement(call.period, ReportGranularity::year, call.company.tax_id);
    const Lines year = income(c, call, call.period, ReportGranularity::year);
    const double opCf = Check::_lineAmount(flow.lines, {"经营活动产生的现金流量净额"}, true);
    const double net = Check::_lineAmount(year, {"净利润"}, true);
    // The answer is empty only when both figures are zero. One non-zero figure is enough to
    // answer.
    if (isZero(opCf) && isZero(net)) return answer(c._empty("本年暂无足够数据估算「挣到手里」的钱"), noData("cash_earned"));
    Json s = check::summary("cash_earned");
    s["ytd_net_profit"] = twoDecimalValue(net);
    s["ytd_op_cf"] = twoDecimalValue(opCf);
    return answer("今年到现在：账面净利润约 " + f2(net) + " 元；经营活动现金流净额约 " + f2(opCf) +
                      " 元。「挣到手里」更接近经营现金流，而不只是利润。",
                  std::move(s));
}

// ---- expenses ----

bool isSelling(const LocalVoucherEntry& e) {
    // An entry is selling expense by either of two subject-code prefixes or by its subject name.
    // isAdmin and isFinance follow the same pattern with their own prefixes and names.
    return startsWithAny(e.class_id, {"5601", "6601"}) || contains(e.class_name, "销售费用");
}
bool isAdmin(const LocalVoucherEntry& e) {
    return startsWithAny(e.class_id, {"5602", "6602"}) || contains(e.class_name, "管理费用");
}
bool isFinance(const LocalVoucherEntry& e) {
    return startsWithAny(e.class_id, {"5603", "6603"}) || contains(e.class_name, "财务费用");
}

// Per-period sums from vouchers. Expenses are split into three classes, and revenue is kept
// separately.
struct PeriodExpense {
    double sale = 0, admin = 0, fin = 0, rev = 0;
};

// The expense debits and revenue credits of the vouchers, without netting.
PeriodExpense periodExpenseFromVouchers(Check& c, const CheckCall& call) {
    // Voided vouchers are skipped. Revenue is tested before the debit-side filter because revenue
    // entries sit on the credit side (class_side 1) and would otherwise be skipped.
    PeriodExpense out;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        for (const auto& e : v.entries) {
            const double amount = Check::_entryAmt(e);
            if (e.class_side == 1 && Check::_isRevenueCredit(e)) out.rev += amount;
            if (e.class_side != 0) continue;
            // The else-if order means an entry matching several classes counts once, in the first
            // class matched: selling, then admin, then finance.
            if (isSelling(e)) out.sale += amount;
            else if (isAdmin(e)) out.admin += amount;
            else if (isFinance(e)) out.fin += amount;
        }
    }
    return out;
}

// The amount's share of revenue in percent, or "-" without revenue.
std::string shareText(double amount, double revenue) {
    // Example: an amount of 300 against revenue of 1000 gives "30.00%". Zero revenue gives "-"
    // rather than dividing.
    return isZero(revenue) ? std::string("-") : f2(amount / revenue * 100) + "%";
}

// Works out the three period expenses as shares of revenue. Figures come from the month's income
// statement first, and the vouchers are a fallback.
AgentStepLocalResult expenseRatio(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const Lines lines = income(c, call, call.period, ReportGranularity::month);
    double revenue = Check::_revenueLine(lines);
    double sale = Check::_lineAmount(lines, {"销售费用"});
    double admin = Check::_lineAmount(lines, {"管理费用"});
    double fin = Check::_lineAmount(lines, {"财务费用"});
    std::optional<PeriodExpense> fromVouchers;
    // Scans the vouchers lazily and at most once. The first call fills the optional, and later
    // calls reuse it.
    const auto vouchers = [&]() -> const PeriodExpense& {
        if (!fromVouchers) fromVouchers = periodExpenseFromVouchers(c, call);
        return *fromVouchers;
    };
    // The three statement expenses are replaced together, and only when all three are zero, so a
    // partly filled statement is never mixed with voucher sums.
    if (isZero(sale) && isZero(admin) && isZero(fin)) sale = vouchers().sale, admin = vouchers().admin, fin = vouchers().fin;
    // Any call here with zero statement revenue triggers the voucher scan, even when the expenses
    // came from the statement.
    if (isZero(revenue) && std::fabs(vouchers().rev) > 0.005) revenue = vouchers().rev;
    if (isZero(revenue) && isZero(sale) && isZero(admin) && isZero(fin))
        return answer(c._empty(P + "暂无期间费用/收入数据"), noData("expense_ratio"));
    const double total = sale + admin + fin;
    // The ratio is a fraction of revenue, left at 0 without revenue.
    const double ratio = isZero(revenue) ? 0 : total / revenue;
    std::string note;
    // Example: revenue 10000 and expenses 4500 give a ratio of 0.45, which exceeds 0.4 and adds
    // the hint. Without revenue, the other hint appears instead, but only if there are expenses.
    if (std::fabs(revenue) > 0.005 && ratio > 0.4) note = "\n提示：三费占收入超过 40%，建议结合业务看看是否偏高。";
    else if (isZero(revenue) && std::fabs(total) > 0.005)
        note = "\n提示：本期几乎没有营业收入，期间费用占比暂无法按收入计算。";
    const std::string prevPeriod = PeriodUtil::shift(call.period, -1);
    // The previous month uses statement lines only, with no voucher fallback.
    const Lines prev = income(c, call, prevPeriod, ReportGranularity::month);
    const double prevRevenue = Check::_revenueLine(prev);
    const double prevTotal = Check::_lineAmount(prev, {"销售费用"}) + Check::_lineAmount(prev, {"管理费用"}) +
                             Check::_lineAmount(prev, {"财务费用"});
    std::string compare;
    // The previous-month line appears only if that month has revenue or expenses beyond half a
    // cent.
    if (std::fabs(prevRevenue) > 0.005 || std::fabs(prevTotal) > 0.005)
        compare = "\n对比 " + Check::_periodZh(prevPeriod) + "：三费合计 " + f2(prevTotal) + " 元，占收入 " +
                  shareText(prevTotal, prevRevenue) + "。";
    Json s = check::summary("expense_ratio");
    s["revenue"] = twoDecimalValue(revenue);
    s["selling"] = twoDecimalValue(sale);
    s["admin"] = twoDecimalValue(admin);
    s["finance"] = twoDecimalValue(fin);
    s["total"] = twoDecimalValue(total);
    // The ratio is stored as a four-decimal fraction, not as a percent.
    s["ratio"] = fourDecimalValue(ratio);
    return answer(P + "营业收入 " + f2(revenue) + " 元；销售费用 " + f2(sale) + "（" + shareText(sale, revenue) +
                      "），管理费用 " + f2(admin) + "（" + shareText(admin, revenue) + "），财务费用 " + f2(fin) + "（" +
                      shareText(fin, revenue) + "）；三费合计 " + f2(total) + " 元，占收入 " +
                      shareText(total, revenue) + "。" + note + compare,
                  std::move(s));
}

// One line item's change between months. pct stays empty when the previous amount is zero.
struct Movement {
    std::string name;
    double current = 0, previous = 0, delta = 0;
    std::optional<double> pct;
};

// Lists income-statement items whose month-on-month change crosses a threshold. The focus argument
// picks which items are checked.
AgentStepLocalResult periodCompare(Check& c, const CheckCall& call) {
    const std::string focus = check::focusArg(call.args, "focus", "all");
    const std::string P = Check::_periodZh(call.period);
    const std::string prevPeriod = PeriodUtil::shift(call.period, -1);
    const std::string prevP = Check::_periodZh(prevPeriod);
    std::vector<std::string> items = {"营业收入", "营业成本", "销售费用", "管理费用", "财务费用", "净利润"};
    // "revenue" or "income" narrows the list to three items, and "expense" selects the expense
    // items plus cost. Any other focus keeps all six items.
    if (focus == "revenue" || focus == "income") items = {"营业收入", "营业成本", "净利润"};
    else if (focus == "expense") items = {"销售费用", "管理费用", "财务费用", "营业成本"};
    const Lines now = income(c, call, call.period, ReportGranularity::month);
    const Lines prev = income(c, call, prevPeriod, ReportGranularity::month);
    // anyData only decides between the no-data answer and the no-change answer. Items where both
    // months are zero are skipped before the delta is computed.
    bool anyData = false;
    std::vector<Movement> hits;
    for (const auto& item : items) {
        Movement m{item, Check::_lineAmount(now, {item}), Check::_lineAmount(prev, {item}), 0, std::nullopt};
        if (std::fabs(m.current) > 0.005 || std::fabs(m.previous) > 0.005) anyData = true;
        if (isZero(m.current) && isZero(m.previous)) continue;
        m.delta = twoDecimalValue(m.current - m.previous);
        // Dividing by the size of the previous amount makes a growing loss a negative change.
        if (!isZero(m.previous)) m.pct = twoDecimalValue((m.current - m.previous) / std::fabs(m.previous) * 100);
        // An item is a hit when its percent change is at least 10, or its amount change is at
        // least 1000. Under revenue focus, a revenue drop of more than 100 also counts. Example:
        // 20000 growing to 21500 is only 7.5%, but the 1500 change makes it a hit.
        const bool hit = (m.pct && std::fabs(*m.pct) >= 10) || std::fabs(m.delta) >= 1000 ||
                         (focus == "revenue" && contains(item, "收入") && m.delta < -100);
        if (hit) hits.push_back(std::move(m));
    }
    Json s = check::summary("period_compare");
    if (!anyData) {
        s["hit_count"] = 0;
        s["focus"] = focus;
        return answer(c._empty(P + "与 " + prevP + " 暂无利润表数据可对比"), std::move(s));
    }
    if (hits.empty()) {
        s["hit_count"] = 0;
        s["focus"] = focus;
        return answer(P + "相对 " + prevP + "，主要损益项目暂无显著异动（阈值：变动≥10% 或金额差≥1000 元）。", std::move(s));
    }
    // Hits are sorted by the size of the percent change, with a missing percent counting as 0, and
    // ties go to the larger amount change. The stable sort keeps the item-list order for full
    // ties.
    std::stable_sort(hits.begin(), hits.end(), [](const Movement& a, const Movement& b) {
        const double pa = std::fabs(a.pct.value_or(0)), pb = std::fabs(b.pct.value_or(0));
        if (pa != pb) return pa > pb;
        return std::fabs(a.delta) > std::fabs(b.delta);
    });
    std::string opening;
    // Only item names containing 收入 match here, and after sorting the first one found leads the
    // plain-words opening.
    const auto rev = std::find_if(hits.begin(), hits.end(), [](const Movement& m) { return contains(m.name, "收入"); });
    if (rev != hits.end() && rev->delta != 0) {
        const bool down = rev->delta < 0;
        opening = std::string("通俗说：本期收入比上月") + (down ? "少了 " : "多了 ") + f2(std::fabs(rev->delta)) + " 元";
        if (rev->pct) opening += std::string(down ? "（约降 " : "（约增 ") + f1(std::fabs(*rev->pct)) + "%）";
        opening += "。\n";
    }
    std::vector<std::string> lines;
    std::vector<Json> maps;
    for (const auto& m : hits) {
        lines.push_back("· " + m.name + "：本期 " + f2(m.current) + "，上期 " + f2(m.previous) + "，差异 " + f2(m.delta) +
                        (m.pct ? "，约 " + f1(*m.pct) + "%" : std::string("（上期为 0，无法算比例）")));
        Json h = Json::object();
        h["name"] = m.name;
        h["current"] = m.current;
        h["previous"] = m.previous;
        h["delta"] = m.delta;
        h["pct"] = m.pct ? Json(*m.pct) : Json(nullptr);
        maps.push_back(std::move(h));
    }
    // hit_count counts every hit, while listed is given 8 as its limit for the listing.
    s["hit_count"] = hits.size();
    s["focus"] = focus;
    s["previous_period"] = prevPeriod;
    return listed(opening + P + "相对 " + prevP + " 的费用/收入异动：", lines, maps, 8, std::move(s));
}

// The bucket used when neither the summaries nor the subject name yield a department.
constexpr std::string_view kNoDept = "未标注部门";

// Tests the basic CJK Unified Ideographs block. Characters outside it, including those encoded as
// surrogate pairs, end a run.
bool isIdeograph(char16_t ch) { return ch >= 0x4E00 && ch <= 0x9FFF; }

// The first run of 2 to 12 ideographs directly followed by 部, 中心, 组, 处 or 团队, earliest start
// first and the longest run at that start, so leading words stay in the name.
std::string departmentIn(std::string_view text) {
    // The suffixes are ideographs themselves, so they can sit inside the run that is being
    // measured.
    static const std::u16string kSuffixes[] = {u"部", u"中心", u"组", u"处", u"团队"};
    // Converting to UTF-16 makes each ideograph one unit, so run lengths and substrings count
    // characters, not bytes.
    const std::u16string s = toUtf16(text);
    for (size_t start = 0; start < s.size(); ++start) {
        size_t run = 0;
        while (start + run < s.size() && run < 12 && isIdeograph(s[start + run])) ++run;
        // Lengths are tried from longest down to 2. Example: in "付市场部差旅" the run from the first
        // character is 6, and at length 3 the next character is 部, so the result is "付市场部".
        for (size_t len = run; len >= 2; --len)
            for (const auto& suffix : kSuffixes)
                if (s.compare(start + len, suffix.size(), suffix) == 0) return fromUtf16(s.substr(start, len + suffix.size()));
    }
    return {};
}

// The department a subject name carries after its last "-" (管理费用-财务部).
std::string departmentOfSubject(const std::string& name) {
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size()) return {};
    const std::string tail = trim(std::string_view(name).substr(dash + 1));
    // The trimmed tail counts only if it ends in one of the suffixes. For example, "管理费用-财务部"
    // gives "财务部", while "管理费用-差旅" gives empty.
    for (std::string_view suffix : {"部", "中心", "组", "处", "团队"})
        if (endsWith(tail, suffix)) return tail;
    return {};
}

// Totals debit-side selling and admin expenses per department found in the texts. Finance expenses
// are left out.
AgentStepLocalResult deptExpense(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    struct Dept {
        std::string name;
        double sale = 0, admin = 0;
    };
    std::vector<Dept> depts;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        for (const auto& e : v.entries) {
            if (e.class_side != 0) continue;
            const bool selling = isSelling(e);
            if (!selling && !isAdmin(e)) continue;
            // The entry's summary and the voucher's summary are searched as one joined text, entry
            // first. The subject name is the fallback, and the unlabelled bucket is the last
            // resort.
            std::string dept = departmentIn(e.resume + v.resume);
            if (dept.empty()) dept = departmentOfSubject(e.class_name);
            if (dept.empty()) dept = kNoDept;
            // A linear search keeps the departments in first-seen order. The stable sort below
            // then leaves equal totals in that order.
            auto it = std::find_if(depts.begin(), depts.end(), [&](const Dept& d) { return d.name == dept; });
            if (it == depts.end()) it = depts.insert(depts.end(), Dept{dept});
            (selling ? it->sale : it->admin) += Check::_entryAmt(e);
        }
    }
    if (depts.empty()) return answer(c._empty(P + "暂无按部门可汇总的销售/管理费用"), noData("dept_expense"));
    // Departments are ordered by selling plus admin, largest first.
    std::stable_sort(depts.begin(), depts.end(),
                     [](const Dept& a, const Dept& b) { return a.sale + a.admin > b.sale + b.admin; });
    std::vector<std::string> lines;
    std::vector<Json> maps;
    for (const auto& d : depts) {
        lines.push_back("· " + d.name + "：销售 " + f2(d.sale) + "，管理 " + f2(d.admin));
        Json h = Json::object();
        h["dept"] = d.name;
        h["sale"] = twoDecimalValue(d.sale);
        h["admin"] = twoDecimalValue(d.admin);
        maps.push_back(std::move(h));
    }
    // The hint appears only when every entry fell into the unlabelled bucket.
    const bool unnamed = depts.size() == 1 && depts[0].name == kNoDept;
    Json s = check::summary("dept_expense");
    s["hit_count"] = depts.size();
    return listed(P + "各部门费用汇总：", lines, maps, 12, std::move(s),
                  unnamed ? "\n提示：摘要/科目未标注部门时，已按「未标注部门」汇总；可在摘要写「销售部/财务部」便于归集。" : "");
}

// ---- revenue, cost and stock-out ----

constexpr double kSubstantialRevenue = 500;

// The entry must be on the credit side and pass _isRevenueCredit. isCostDebit is the debit-side
// counterpart using _isCogsDebit.
bool isRevenueCredit(const LocalVoucherEntry& e) { return e.class_side == 1 && Check::_isRevenueCredit(e); }
bool isCostDebit(const LocalVoucherEntry& e) { return e.class_side == 0 && Check::_isCogsDebit(e); }
// A credit to a stock subject is counted, matched by code prefix or by name.
bool isStockOut(const LocalVoucherEntry& e) {
    return e.class_side == 1 && (startsWithAny(e.class_id, {"1405", "1403", "1406"}) ||
                                 containsAny(e.class_name, {"库存商品", "原材料", "发出商品"}));
}

// Checks each day's revenue against its cost of sales. Days with substantial revenue are flagged
// when they show no cost or a cost well above revenue.
AgentStepLocalResult revenueCost(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const auto vouchers = c._vouchers(call.company, call.period);
    struct Day {
        double revenue = 0, cost = 0;
    };
    std::map<std::string, Day> days;  // ordered by the date text
    double revenue = 0, cost = 0;
    for (const auto& v : vouchers) {
        if (v.voided) continue;
        // A day slot is created for every non-voided voucher, even one with no revenue or cost.
        // Such days fall below the revenue floor and are skipped.
        Day& day = days[v.date_record];
        for (const auto& e : v.entries) {
            const double amount = Check::_entryAmt(e);
            if (isRevenueCredit(e)) day.revenue += amount, revenue += amount;
            if (isCostDebit(e)) day.cost += amount, cost += amount;
        }
    }
    // The empty message tells apart "no vouchers at all" from "vouchers without revenue or cost".
    if (isZero(revenue) && isZero(cost))
        return answer(c._empty(P + (vouchers.empty() ? "暂无凭证可做收入成本配比" : "暂无主营收入/成本发生额可配比")),
                      noData("revenue_cost"));
    std::vector<std::string> lines;
    std::vector<Json> maps;
    for (const auto& [date, day] : days) {
        // Only days with at least kSubstantialRevenue of revenue are judged, which also keeps the
        // division below away from zero.
        if (day.revenue < kSubstantialRevenue) continue;
        // Example: revenue 1000 with cost 1600 gives a ratio of 1.6, which is flagged. Cost 1400
        // gives 1.4, which is not flagged. A cost under half a cent counts as no cost.
        const char* issue = day.cost < 0.005               ? "有收入无成本"
                            : day.cost / day.revenue > 1.5 ? "成本显著高于收入"
                                                           : nullptr;
        if (!issue) continue;
        lines.push_back("· " + date + " " + issue + "：收入 " + f2(day.revenue) + " / 成本 " + f2(day.cost));
        Json h = Json::object();
        h["date"] = date;
        h["revenue"] = day.revenue;
        h["cost"] = day.cost;
        h["issue"] = issue;
        maps.push_back(std::move(h));
    }
    const double ratio = std::fabs(revenue) >= 0.005 ? cost / revenue : 0;
    const std::string head = P + "收入 " + f2(revenue) + " 元，营业成本 " + f2(cost) + " 元，成本/收入约 " +
                             f1(ratio * 100) + "%。";
    Json s = check::summary("revenue_cost");
    // hit_count equals the number of flagged days.
    s["hit_count"] = maps.size();
    s["period_revenue"] = twoDecimalValue(revenue);
    s["period_cost"] = twoDecimalValue(cost);
    s["ratio"] = fourDecimalValue(ratio);
    if (maps.empty())
        return answer(head + "\n按日抽查（收入≥" + check::whole(kSubstantialRevenue) + " 元），未发现明显配比异常。",
                      std::move(s));
    return listed(head + "\n可疑日期 " + std::to_string(maps.size()) + " 个：", lines, maps, 12, std::move(s));
}

// An empty string passes, but every piece checked here has a fixed width of four or two
// characters.
bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// An ISO-8601 date (2024-03-10 or 20240310, a time may follow); "/" reads as "-".
std::optional<CivilDate> parsedIsoDate(std::string text) {
    text = replaceAll(std::move(text), "/", "-");
    std::string y, m, d;
    size_t used = 0;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-')
        y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2), used = 10;
    else if (text.size() >= 8)
        y = text.substr(0, 4), m = text.substr(4, 2), d = text.substr(6, 2), used = 8;
    else
        return std::nullopt;
    if (!allDigits(y) || !allDigits(m) || !allDigits(d)) return std::nullopt;
    // After the date, only 'T' or a space may follow, so "2024-03-10 08:00" parses and
    // "2024-03-10x" does not.
    if (used < text.size() && text[used] != 'T' && text[used] != ' ') return std::nullopt;
    const CivilDate date{std::stoi(y), std::stoi(m), std::stoi(d)};
    // Checks the day against the month's length, so 2023-02-29 is rejected.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > PeriodUtil::daysInMonth(date.year, date.month))
        return std::nullopt;
    return date;
}

// The calendar date `offset` days (at most a month) away, through the civil day count.
CivilDate addDays(const CivilDate& date, int offset) {
    const int64_t target = PeriodUtil::civilDayCount(date.year, date.month, date.day) + offset;
    for (int step : {-1, 0, 1}) {
        int y = date.year, m = date.month + step;
        if (m < 1) m = 12, --y;
        if (m > 12) m = 1, ++y;
        const int64_t day = target - PeriodUtil::civilDayCount(y, m, 1) + 1;
        if (day >= 1 && day <= PeriodUtil::daysInMonth(y, m)) return {y, m, static_cast<int>(day)};
    }
    return date;
}

// Left-pads with zeros. A value already at or past the width is returned as it is.
std::string pad(int value, int width) {
    std::string s = std::to_string(value);
    return s.size() < static_cast<size_t>(width) ? std::string(width - s.size(), '0') + s : s;
}

// Whether the day itself or a calendar day at most three days away is in the set, written with
// or without leading zeros.
bool hasNearbyDate(const std::string& day, const std::set<std::string>& days) {
    if (days.count(day)) return true;
    const auto date = parsedIsoDate(day);
    if (!date) return false;
    for (int offset : {-3, -2, -1, 1, 2, 3}) {
        const CivilDate d = addDays(*date, offset);
        // Each neighbour is looked up both zero-padded and unpadded, so a stored "2024-3-9" still
        // matches a day near it.
        const std::string padded = pad(d.year, 4) + "-" + pad(d.month, 2) + "-" + pad(d.day, 2);
        const std::string plain =
            std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
        if (days.count(padded) || days.count(plain)) return true;
    }
    return false;
}

// Flags days with substantial revenue that have no stock-out or cost entry within three calendar
// days.
AgentStepLocalResult inventoryOut(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const auto vouchers = c._vouchers(call.company, call.period);
    std::map<std::string, double> revenueDays;
    std::set<std::string> outDays;
    for (const auto& v : vouchers) {
        if (v.voided) continue;
        for (const auto& e : v.entries) {
            if (isRevenueCredit(e)) revenueDays[v.date_record] += Check::_entryAmt(e);
            // A day counts as a stock-out day if any entry on it credits stock or debits cost of
            // sales.
            if (isStockOut(e) || isCostDebit(e)) outDays.insert(v.date_record);
        }
    }
    // Any revenue entry creates a day key, even one with a zero amount, so the empty answer needs
    // a period with no revenue entries at all.
    if (revenueDays.empty())
        return answer(c._empty(P + (vouchers.empty() ? "暂无凭证可核收入出库" : "暂无收入分录可核对出库")),
                      noData("inventory_out"));
    // A period with revenue but no stock-out or cost entry at all is reported as service-like, not
    // day by day.
    if (outDays.empty()) {
        Json s = noData("inventory_out");
        s["service_like"] = true;
        s["revenue_days"] = revenueDays.size();
        return answer(P + "本期未见存货出库/营业成本分录；若公司以服务收入为主，通常无需逐日匹配出库。本期收入发生日 " +
                          std::to_string(revenueDays.size()) + " 天。",
                      std::move(s));
    }
    std::vector<std::string> lines;
    std::vector<Json> maps;
    for (const auto& [day, amount] : revenueDays) {
        // Days below kSubstantialRevenue, or with a stock-out day within three days, are not
        // flagged.
        if (amount < kSubstantialRevenue || hasNearbyDate(day, outDays)) continue;
        lines.push_back("· " + day + "（收入 " + f2(amount) + "）");
        maps.push_back(day);
    }
    if (maps.empty())
        return answer(P + "未发现「大额收入日附近无明显出库/成本」的异常（±3 天窗口）。", noData("inventory_out"));
    Json s = check::summary("inventory_out");
    s["hit_count"] = maps.size();
    // The stored dates are capped at 12, while hit_count keeps the full count.
    s["dates"] = capped(maps, 12);
    return answer(P + "以下日期有实质收入（≥" + check::whole(kSubstantialRevenue) + " 元）但附近未见出库/成本（共 " +
                      std::to_string(maps.size()) + " 天）：\n" + joinCapped(lines, 12),
                  std::move(s));
}

// ---- working-capital days ----

bool nonZero(double x) { return !isZero(x); }

// Debit minus credit of the ending balances, so a debit balance is positive.
double netOf(const SubjectBalanceRow& r) { return r.endingDebit - r.endingCredit; }

// quantity ÷ (base ÷ 30), only with a base.
std::optional<double> daysOf(double quantity, double base) {
    if (!nonZero(base)) return std::nullopt;
    return quantity / (base / 30);
}

// Rounds to one decimal through text. A missing value becomes JSON null.
Json dayValue(const std::optional<double>& d) {
    return d ? Json(parseDouble(f1(*d)).value_or(0.0)) : Json(nullptr);
}

// Each bound belongs to the lower band.
const char* band(double days, const char* upTo30, const char* upTo60, const char* upTo90, const char* above) {
    return days <= 30 ? upTo30 : days <= 60 ? upTo60 : days <= 90 ? upTo90 : above;
}

// Month figures and balances shared by the payment-days and cash-cycle checks.
struct WcSnapshot {
    double ap = 0, ar = 0, cogs = 0, inventory = 0, revenue = 0;
};

// Revenue and cost come from the statement. The voucher sums replace both only when both are zero,
// so one zero figure alone stays zero.
WcSnapshot wcSnapshot(Check& c, const CheckCall& call) {
    WcSnapshot w;
    const Lines lines = income(c, call, call.period, ReportGranularity::month);
    w.revenue = Check::_revenueLine(lines);
    w.cogs = Check::_costLine(lines);
    if (!nonZero(w.revenue) && !nonZero(w.cogs)) {
        const auto rc = c._periodRevCostFromVouchers(call.company, call.period);
        w.revenue = rc.rev, w.cogs = rc.cost;
    }
    const auto rows = c._balances(call.company, call.period);
    for (const auto* r : OwnParts(rows)) {
        const double net = netOf(*r);
        // Names containing 预 are excluded only from the name match. A matching code prefix still
        // counts them.
        const bool notAdvance = !contains(r->className, "预");
        // Receivables count only debit nets. Payables and inventory add the absolute net, so
        // either balance side adds.
        if ((startsWith(r->classId, "1122") || (contains(r->className, "应收账款") && notAdvance)) && net > 0.005)
            w.ar += net;
        if ((startsWith(r->classId, "2202") || (contains(r->className, "应付账款") && notAdvance)) &&
            std::fabs(net) > 0.005)
            w.ap += std::fabs(net);
        if ((startsWithAny(r->classId, {"1403", "1405", "1406"}) ||
             containsAny(r->className, {"原材料", "库存商品", "发出商品"})) &&
            std::fabs(net) > 0.005)
            w.inventory += std::fabs(net);
    }
    return w;
}

// Estimates collection days as receivables over a daily revenue of one thirtieth of the month's
// revenue.
AgentStepLocalResult collectionDays(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    double revenue = Check::_revenueLine(income(c, call, call.period, ReportGranularity::month));
    // The voucher fallback replaces revenue only, and only when statement revenue is zero.
    if (!nonZero(revenue)) revenue = c._periodRevCostFromVouchers(call.company, call.period).rev;
    double ar = 0;
    const auto rows = c._balances(call.company, call.period);
    for (const auto* r : OwnParts(rows)) {
        const double net = netOf(*r);
        // Counts positive nets on two receivable code prefixes, or on names containing 应收账款.
        // Unlike wcSnapshot, it has no exclusion for 预.
        if ((startsWithAny(r->classId, {"1122", "1123"}) || contains(r->className, "应收账款")) && net > 0.005) ar += net;
    }
    if (!nonZero(revenue) && !nonZero(ar))
        return answer(c._empty(P + "暂无收入/应收数据测算回款天数"), noData("collection_days"));
    Json s = check::summary("collection_days");
    s["ar"] = twoDecimalValue(ar);
    if (!nonZero(revenue)) {
        s["revenue"] = 0.0;
        // Receivables with no revenue still report one hit.
        s["hit_count"] = ar > 0.005 ? 1 : 0;
        return answer(P + "应收账款约 " + f2(ar) + " 元，但本期几乎无营业收入，无法估算回款天数。", std::move(s));
    }
    // Dereferencing is sound here because revenue was checked to be non-zero above.
    const double dso = *daysOf(ar, revenue);
    s["revenue"] = twoDecimalValue(revenue);
    s["dso_days"] = dayValue(dso);
    // More than 60 days counts as a hit.
    s["hit_count"] = dso > 60 ? 1 : 0;
    return answer(P + "回款天数粗算：应收账款 " + f2(ar) + " 元，营业收入 " + f2(revenue) + " 元；约合 DSO " + f1(dso) +
                      " 天。" +
                      band(dso, "回款较快（约一个月内）。", "回款周期中等，建议盯大客户账期。",
                           "回款偏慢，注意现金流与坏账风险。", "回款明显偏慢，建议优先催收与评估坏账。") +
                      "（示意：应收÷日均收入，日均按本月收入/30。）",
                  std::move(s));
}

// Estimates payment days as payables over a daily cost of one thirtieth of the month's cost of
// sales.
AgentStepLocalResult paymentDays(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const WcSnapshot w = wcSnapshot(c, call);
    if (!nonZero(w.ap) && !nonZero(w.cogs))
        return answer(c._empty(P + "暂无应付/成本数据测算应付账期"), noData("payment_days"));
    Json s = check::summary("payment_days");
    s["ap"] = twoDecimalValue(w.ap);
    if (!nonZero(w.cogs)) {
        s["cogs"] = 0.0;
        // Payables with no cost still report one hit.
        s["hit_count"] = w.ap > 0.005 ? 1 : 0;
        return answer(P + "应付账款约 " + f2(w.ap) + " 元，但本期几乎无营业成本，无法估算付款天数。", std::move(s));
    }
    const double dpo = *daysOf(w.ap, w.cogs);
    s["cogs"] = twoDecimalValue(w.cogs);
    s["dpo_days"] = dayValue(dpo);
    // More than 90 days counts as a hit.
    s["hit_count"] = dpo > 90 ? 1 : 0;
    return answer(P + "应付账期粗算：应付账款 " + f2(w.ap) + " 元，营业成本 " + f2(w.cogs) + " 元；约合 DPO " + f1(dpo) +
                      " 天。" +
                      band(dpo, "付款较快（约一个月内结清供应商）。", "付款账期中等。",
                           "占用供应商资金较多，注意合作关系与信用。", "应付账期偏长，建议核对是否逾期未付。") +
                      "（示意：应付÷日均成本，日均按本月成本/30。）",
                  std::move(s));
}

// Combines collection, inventory and payment days into the cash cycle: DSO plus DIO minus DPO.
AgentStepLocalResult cashCycle(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const WcSnapshot w = wcSnapshot(c, call);
    if (!nonZero(w.revenue) && !nonZero(w.cogs) && !nonZero(w.ar) && !nonZero(w.ap) && !nonZero(w.inventory))
        return answer(c._empty(P + "暂无足够数据测算现金周转周期"), noData("cash_cycle"));
    const auto dso = daysOf(w.ar, w.revenue);
    const auto dio = daysOf(w.inventory, w.cogs);
    const auto dpo = daysOf(w.ap, w.cogs);
    Json s = check::summary("cash_cycle");
    // Inventory days and payment days share cost as their base, so they are missing together. Any
    // missing part reports all inputs with one hit.
    if (!dso || !dio || !dpo) {
        s["ar"] = twoDecimalValue(w.ar);
        s["ap"] = twoDecimalValue(w.ap);
        s["inventory"] = twoDecimalValue(w.inventory);
        s["revenue"] = twoDecimalValue(w.revenue);
        s["cogs"] = twoDecimalValue(w.cogs);
        s["dso_days"] = dayValue(dso);
        s["dio_days"] = dayValue(dio);
        s["dpo_days"] = dayValue(dpo);
        s["hit_count"] = 1;
        return answer(P + "现金周转要素不全：应收 " + f2(w.ar) + "、存货 " + f2(w.inventory) + "、应付 " + f2(w.ap) +
                          "；收入 " + f2(w.revenue) + "、成本 " + f2(w.cogs) +
                          "。缺收入或成本时无法完整计算 CCC（DSO+DIO−DPO）。",
                      std::move(s));
    }
    // Example: DSO 40 plus DIO 30 minus DPO 20 gives 50 days, which is in the second band and not
    // a hit.
    const double ccc = *dso + *dio - *dpo;
    s["dso_days"] = dayValue(dso);
    s["dio_days"] = dayValue(dio);
    s["dpo_days"] = dayValue(dpo);
    s["ccc_days"] = dayValue(ccc);
    s["ar"] = twoDecimalValue(w.ar);
    s["ap"] = twoDecimalValue(w.ap);
    s["inventory"] = twoDecimalValue(w.inventory);
    // More than 60 days counts as a hit.
    s["hit_count"] = ccc > 60 ? 1 : 0;
    return answer(P + "现金周转周期粗算：DSO（回款） " + f1(*dso) + " 天 + DIO（存货） " + f1(*dio) + " 天 − DPO（付款） " +
                      f1(*dpo) + " 天 = CCC " + f1(ccc) + " 天。" +
                      band(ccc, "现金周转较快，资金占用相对可控。", "现金周转中等。",
                           "现金周转偏慢，钱在应收/存货里压得较久。",
                           "现金周转明显偏慢，建议优先催收、去库存或与供应商谈账期。") +
                      "（示意口径，按本月收入/成本÷30。）",
                  std::move(s));
}

}  // namespace

// Each registered name matches the key its function passes to check::summary or noData.
void registerMarginAndExpenseChecks(CheckRegistry& r) {
    r.add("gross_margin", grossMargin);
    r.add("profit_plain", profitPlain);
    r.add("cash_earned", cashEarned);
    r.add("expense_ratio", expenseRatio);
    r.add("period_compare", periodCompare);
    r.add("dept_expense", deptExpense);
    r.add("revenue_cost", revenueCost);
    r.add("inventory_out", inventoryOut);
    r.add("collection_days", collectionDays);
    r.add("payment_days", paymentDays);
    r.add("cash_cycle", cashCycle);
}

}  // namespace tavrino
