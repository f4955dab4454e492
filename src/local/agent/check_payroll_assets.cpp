// Staff and long-lived balances: unpaid wages, payroll accrual and roster headcount, social
// insurance and employee loans, fixed assets and their depreciation, deferred expenses and the
// bad-debt and inventory allowances.
#include <algorithm>
#include <cmath>
#include <functional>

#include "local/agent/agent_common.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

using Check = LocalAgentLedgerCheck;
using agent::twoDecimalValue;
using check::capped;
using check::containsAny;
using check::joinCapped;
using check::money;
using check::startsWithAny;

using check::answer;
using check::listed;

using check::noData;

// Treats any magnitude under half a cent as zero, so amounts that round to 0.00 count as absent.
// For example, 0.004 gives true and 0.005 gives false. Every "nothing here" test below relies on
// it.
bool below(double x) { return std::fabs(x) < 0.005; }

// Own parts of the rows that pass `keep`, each once.
OwnParts selectedLeaves(const std::vector<SubjectBalanceRow>& rows,
                        const std::function<bool(const SubjectBalanceRow&)>& keep) {
    // The pointers in `kept` address elements of the caller's `rows`. The filter runs before
    // OwnParts is built, so OwnParts only ever sees rows that passed `keep`.
    std::vector<const SubjectBalanceRow*> kept;
    for (const auto& r : rows)
        if (keep(r)) kept.push_back(&r);
    return OwnParts(kept);
}


// ---- payroll ----

bool isPayrollPayable(const SubjectBalanceRow& r) {
    // Matches by class-id prefix or by either payable name; a row needs only one of them.
    // payrollComplete repeats the same test inline on voucher entries.
    return startsWith(r.classId, "2211") || containsAny(r.className, {"应付职工薪酬", "应付工资"});
}

bool isPayrollItem(const OpenItem& i) {
    // Any one of three signals is enough: the item type mentions payroll, the class name carries a
    // wage or pay word, or the summary mentions wages.
    return contains(i.item_type, "payroll") || containsAny(i.class_name, {"工资", "薪酬"}) || contains(i.resume, "工资");
}

// A roster entry counts as paid when its sre differs from zero by more than half a cent. Because
// of fabs, a negative sre counts as paid too.
bool withPay(const IitEmployeeRow& e) { return std::fabs(e.sre) > 0.005; }

AgentStepLocalResult unpaidSalary(Check& c, const CheckCall& call) {
    // Takes two views of unpaid wages: the net credit balance of the payroll-payable leaves, and
    // the remaining amounts on payroll open items. It reports one of them.
    const auto rows = c._balances(call.company, call.period);
    double subject = 0;
    // Credit minus debit makes an owed payable positive. A leaf with a debit balance lowers the
    // sum.
    for (const auto* r : selectedLeaves(rows, isPayrollPayable)) subject += r->endingCredit - r->endingDebit;
    double open = 0;
    int64_t openCount = 0;
    // Every open item that passes isPayrollItem adds its remaining amount and counts once toward
    // openCount.
    for (const auto& i : c.ledger().listOpenItems(call.company.tax_id, true)) {
        if (!isPayrollItem(i)) continue;
        open += i.remaining;
        ++openCount;
    }
    const std::string P = Check::_periodZh(call.period);
    // The empty answer needs both sources near zero. If either one has a value, an estimate is
    // produced.
    if (below(subject) && below(open)) return answer(c._empty(P + "账上暂无未发放工资余额"), noData("unpaid_salary"));
    // Open items win whenever they are nonzero. Open 3,000 with subject 5,000 gives 3,000; open 0
    // with subject 5,000 gives 5,000. The wording that follows picks its note from openCount, not
    // from which source supplied the amount.
    const double estimate = std::fabs(open) > 0.005 ? open : subject;
    Json s = check::summary("unpaid_salary");
    s["amount"] = twoDecimalValue(estimate);
    s["subject_balance"] = twoDecimalValue(subject);
    s["open_remaining"] = twoDecimalValue(open);
    s["open_count"] = openCount;
    return answer(P + "估算未发放工资约 " + money(estimate) +
                      (openCount > 0 ? "（开放项 " + std::to_string(openCount) + " 笔）" : "（按应付职工薪酬科目余额）") + "。",
                  std::move(s));
}

AgentStepLocalResult payrollComplete(Check& c, const CheckCall& call) {
    // Cross-checks roster headcount against the payable's credit movement for the period and
    // against accrual vouchers. Issues are raised only when the roster or wage expense shows pay
    // but the payable shows no credit.
    const auto roster = c.ledger().listIitEmployees(call.period, call.company.tax_id);
    const int64_t rosterCount = static_cast<int64_t>(roster.size());
    const int64_t withPayCount = std::count_if(roster.begin(), roster.end(), withPay);
    const auto rows = c._balances(call.company, call.period);
    double credit = 0, ending = 0;
    for (const auto* r : selectedLeaves(rows, isPayrollPayable)) {
        credit += r->periodCredit;
        // Each leaf is clamped at zero, so a debit-balance leaf cannot offset another leaf's
        // amount owed. Leaves at +800 and -200 give 800, not 600.
        ending += std::max(0.0, r->endingCredit - r->endingDebit);
    }
    double expense = 0;
    int64_t accrualVouchers = 0;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        // Voided vouchers are ignored here and in every voucher scan below.
        if (v.voided) continue;
        bool payableCredit = false, salaryDebit = false;
        for (const auto& e : v.entries) {
            // A side-1 line on the payroll payable, matched by the same code or name test as
            // isPayrollPayable, marks the voucher as crediting the payable.
            if (e.class_side == 1 && (startsWith(e.class_id, "2211") || containsAny(e.class_name, {"应付职工薪酬", "应付工资"})))
                payableCredit = true;
            // A side-0 line qualifies by a wage word in its name, or by one of the listed expense
            // codes combined with 职工 in the name. Its amount goes into expense whether or not the
            // voucher also credits the payable.
            if (e.class_side == 0 &&
                (containsAny(e.class_name, {"工资", "薪酬"}) ||
                 (startsWithAny(e.class_id, {"5602", "5601", "6602", "6601"}) && contains(e.class_name, "职工")))) {
                salaryDebit = true;
                expense += Check::_entryAmt(e);
            }
        }
        // A voucher counts once as an accrual when it has a payable credit plus either a salary
        // debit or a wage word in its summary, however many of its lines match.
        if (payableCredit && (salaryDebit || containsAny(v.resume, {"计提工资", "计提薪酬", "工资"}))) ++accrualVouchers;
    }
    const std::string P = Check::_periodZh(call.period);
    // withPayCount and expense are not tested here. A nonzero withPayCount already implies a
    // nonzero rosterCount, and expense only comes from vouchers that are still scanned.
    if (rosterCount == 0 && below(credit) && accrualVouchers == 0)
        return answer(c._empty(P + "暂无花名册与薪酬计提数据可核对完整性"), noData("payroll_complete"));
    // All three issues depend on zero period credit. Any credit movement at all, even a small one,
    // suppresses every issue.
    const bool noCredit = below(credit);
    std::vector<std::string> issues;
    if (rosterCount > 0 && noCredit && accrualVouchers == 0)
        issues.push_back("花名册有 " + std::to_string(rosterCount) + " 人，但本期未见应付职工薪酬贷方计提");
    // This can stack with the first issue. A roster of 5 with 3 paid, no credit and no accrual
    // vouchers yields both lines.
    if (withPayCount > 0 && noCredit)
        issues.push_back("花名册有应发工资人数 " + std::to_string(withPayCount) + "，但科目本期贷方发生额为 0");
    if (expense > 0.005 && noCredit)
        issues.push_back("费用中似有工资 " + money(expense) + "，但未同步看到薪酬负债计提");
    Json s = check::summary("payroll_complete");
    // hit_count is the number of issue lines, from 0 to 3.
    s["hit_count"] = issues.size();
    s["roster_count"] = rosterCount;
    s["with_pay_count"] = withPayCount;
    s["period_credit"] = twoDecimalValue(credit);
    s["ending_payable"] = twoDecimalValue(ending);
    s["accrue_vouchers"] = accrualVouchers;
    if (issues.empty())
        return answer(P + "薪酬计提完整性：花名册 " + std::to_string(rosterCount) + " 人（有应发 " +
                          std::to_string(withPayCount) + "），本期应付职工薪酬贷方发生 " + money(credit) +
                          "，相关计提凭证约 " + std::to_string(accrualVouchers) + " 张，期末欠付约 " + money(ending) +
                          "。未见明显漏提。",
                      std::move(s));
    Json list = Json::array();
    std::string lines;
    // The comma expression both stores each issue in the JSON list and appends it as a bullet line
    // to the message.
    for (const auto& i : issues) list.push_back(i), lines += "\n· " + i;
    s["issues"] = std::move(list);
    return answer(P + "薪酬计提完整性关注 " + std::to_string(issues.size()) + " 项：" + lines + "\n（花名册 " +
                      std::to_string(rosterCount) + " 人 / 本期贷方 " + formatFixed2(credit) + " / 计提凭证 " +
                      std::to_string(accrualVouchers) + " 张）\n未发金额明细可用「还有多少工资未发」另行查询。",
                  std::move(s));
}

AgentStepLocalResult rosterPayroll(Check& c, const CheckCall& call) {
    // Compares roster headcount with payroll vouchers and with roster names found in voucher text.
    // Four warning conclusions are checked in order before a neutral one.
    const auto roster = c.ledger().listIitEmployees(call.period, call.company.tax_id);
    const int64_t rosterCount = static_cast<int64_t>(roster.size());
    const int64_t withIncome = std::count_if(roster.begin(), roster.end(), withPay);
    double debit = 0;
    int64_t vouchers = 0;
    std::vector<std::string> found;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        // `text` gathers the voucher summary and every entry's class name. It serves both the
        // keyword test and the name search.
        std::string text = v.resume;
        bool payrollLine = false;
        for (const auto& e : v.entries) {
            text += e.class_name;
            payrollLine = payrollLine || startsWith(e.class_id, "2211") || contains(e.class_name, "应付职工薪酬");
        }
        // A voucher is kept if any line sits on the payroll payable, or if the combined text
        // contains a pay word.
        if (!payrollLine && !containsAny(text, {"工资", "薪酬", "薪资"})) continue;
        ++vouchers;
        // The whole voucher's debit total is added, not only the payroll lines.
        debit += check::debitTotal(v);
        for (const auto& e : roster) {
            // Trimmed xm values shorter than two UTF-16 units are skipped. `found` removes
            // duplicates across vouchers, so each name counts once even if it appears in many
            // vouchers.
            const std::string name = trim(e.xm);
            if (utf16Length(name) >= 2 && contains(text, name) &&
                std::find(found.begin(), found.end(), name) == found.end())
                found.push_back(name);
        }
    }
    int64_t openCount = 0;
    for (const auto& i : c.ledger().listOpenItems(call.company.tax_id, true))
        if (i.item_type == "payroll_net") ++openCount;
    const std::string P = Check::_periodZh(call.period);
    if (rosterCount == 0 && vouchers == 0 && openCount == 0)
        return answer(c._empty(P + "暂无花名册与工资相关数据可核对"), noData("roster_payroll"));
    std::vector<std::string> lines = {
        "花名册 " + std::to_string(rosterCount) + " 人，其中有应税收入(sre) " + std::to_string(withIncome) + " 人",
        "本期工资/薪酬相关凭证 " + std::to_string(vouchers) + " 张，借方合计约 " + money(debit)};
    if (openCount > 0) lines.push_back("待发工资开放项 " + std::to_string(openCount) + " 笔");
    if (!found.empty()) lines.push_back("凭证摘要中能对上花名册姓名的约 " + std::to_string(found.size()) + " 人");
    const int64_t names = static_cast<int64_t>(found.size());
    std::string conclusion;
    bool warning = true;
    // The branches are tested in order and the first match wins. Only the final branch clears
    // `warning`. Roster 10 with 7 earning gives a gap of 3 and hits the third branch. Roster 10
    // with 9 earning, 5 names and 2 vouchers skips it (gap 1) and hits the fourth, since 5 + 2 <
    // 10.
    if (rosterCount == 0 && vouchers > 0)
        conclusion = "有工资凭证但花名册为空，建议先维护个税花名册。";
    else if (rosterCount > 0 && vouchers == 0 && withIncome == 0)
        conclusion = "有花名册但本期未见工资凭证/应税收入，请确认是否尚未计提工资。";
    else if (rosterCount > 0 && withIncome > 0 && std::llabs(rosterCount - withIncome) >= 2)
        conclusion = "花名册人数与有收入人数相差 " + std::to_string(std::llabs(rosterCount - withIncome)) +
                     "，建议核对是否有人未发薪或名册冗余。";
    else if (names > 0 && rosterCount > 0 && names + 2 < rosterCount && vouchers > 0)
        conclusion = "摘要能对上的姓名明显少于花名册，可能存在代发或姓名未写入摘要。";
    else
        conclusion = "花名册与工资侧未见明显人数断裂，仅供交叉核对参考。", warning = false;
    Json s = check::summary("roster_payroll");
    s["roster_count"] = rosterCount;
    s["with_income_count"] = withIncome;
    s["payroll_voucher_count"] = vouchers;
    s["payroll_debit"] = twoDecimalValue(debit);
    s["name_hit_count"] = names;
    s["payroll_open_count"] = openCount;
    // hit_count is 1 for any of the four warning conclusions and 0 for the neutral one.
    s["hit_count"] = warning ? 1 : 0;
    std::string msg = P + "花名册 vs 工资人数：";
    for (const auto& l : lines) msg += "\n· " + l;
    return answer(msg + "\n" + conclusion, std::move(s));
}

// ---- social insurance and loans ----

AgentStepLocalResult siUnpaid(Check& c, const CheckCall& call) {
    // Collects social-insurance and housing-fund amounts still owed. Open items come first;
    // balance rows are used only when no open item matched.
    const std::string P = Check::_periodZh(call.period);
    double personal = 0, company = 0, housing = 0, other = 0, total = 0;
    std::vector<Json> hits;
    std::vector<std::string> lines;
    // addHit adds the two-decimal rounded remaining to `total`, while the category buckets below
    // add raw remaining amounts. The headline total and the parts can therefore differ by cents.
    const auto addHit = [&](const std::string& type, const std::string& name, double remaining,
                            const std::string& period, const std::string& itemType) {
        Json h = Json::object();
        h["type"] = type;
        h["name"] = name;
        h["remaining"] = twoDecimalValue(remaining);
        h["period"] = period;
        h["item_type"] = itemType;
        hits.push_back(std::move(h));
        total += twoDecimalValue(remaining);
        lines.push_back("· " + type + " " + name + " 待缴 " + money(remaining) + "（属期 " + period + "）");
    };
    for (const auto& i : c.ledger().listOpenItems(call.company.tax_id, true)) {
        const std::string text = i.class_name + i.resume + i.counterpart;
        // An item is kept either by its explicit si type or by social-insurance or housing-fund
        // words anywhere in its combined text.
        if (i.item_type != "si_personal" && i.item_type != "si_company" &&
            !containsAny(text, {"社保", "社会保险", "公积金", "住房公积金"}))
            continue;
        // The label shows the counterpart when there is one, otherwise the class name.
        addHit(i.typeLabel(), i.counterpart.empty() ? i.class_name : i.counterpart, i.remaining, i.period, i.item_type);
        // The buckets are tested in order, so each item lands in exactly one. An si-typed item
        // goes to personal or company even when its text also mentions the housing fund.
        if (i.item_type == "si_personal" || contains(text, "个人社保")) personal += i.remaining;
        else if (i.item_type == "si_company" || (contains(text, "社保") && contains(text, "企业"))) company += i.remaining;
        else if (containsAny(text, {"公积金", "住房公积金"})) housing += i.remaining;
        else other += i.remaining;
    }
    // The two sources never mix: balances are read only when the open-item pass found nothing.
    if (hits.empty()) {
        const auto rows = c._balances(call.company, call.period);
        for (const auto* part : OwnParts(rows)) {
            const SubjectBalanceRow& r = *part;
            const double net = r.endingDebit - r.endingCredit;
            if (!containsAny(r.className, {"社保", "公积金", "住房公积金"}) || std::fabs(net) < 0.005) continue;
            // A credit balance is owed as -net. A debit balance counts only when the name contains
            // 应付. Net -1,200 gives 1,200; net +300 on a name without 应付 gives 0 and is skipped.
            const double amount = net < 0 ? -net : (contains(r.className, "应付") ? net : 0);
            if (amount < 0.005) continue;
            addHit("科目余额", r.className, amount, call.period, "balance");
            (contains(r.className, "公积金") ? housing : other) += amount;
        }
    }
    if (hits.empty()) return answer(P + "未发现待缴社保/公积金开放项（或对应应付余额）。", noData("si_unpaid"));
    Json s = check::summary("si_unpaid");
    s["hit_count"] = hits.size();
    s["total"] = twoDecimalValue(total);
    s["si_personal"] = twoDecimalValue(personal);
    s["si_company"] = twoDecimalValue(company);
    s["housing_fund"] = twoDecimalValue(housing);
    std::string head = P + "社保/公积金待缴约 " + money(total) + "（个人社保 " + formatFixed2(personal) + "，企业社保 " +
                       formatFixed2(company) + "，公积金 " + formatFixed2(housing);
    if (std::fabs(other) >= 0.005) head += "，其他 " + formatFixed2(other);
    return listed(head + "）：", lines, hits, 15, std::move(s));
}

AgentStepLocalResult employeeLoan(Check& c, const CheckCall& call) {
    // Lists loan or petty-cash items outstanding for a year or more, with a fallback to loan-like
    // receivable balances when no aged item is found.
    std::vector<Json> hits;
    std::vector<std::string> lines;
    const auto addHit = [&](const std::string& name, double amount, const std::string& period, int64_t age) {
        Json h = Json::object();
        h["name"] = name;
        h["amount"] = twoDecimalValue(amount);
        h["period"] = period;
        h["age_months"] = age;
        hits.push_back(std::move(h));
        lines.push_back("· " + name + " " + money(amount) + (age >= 1 ? "（约 " + std::to_string(age) + " 个月）" : ""));
    };
    for (const auto& i : c.ledger().listOpenItems(call.company.tax_id, true)) {
        const std::string text = i.counterpart + i.resume + i.class_name;
        // An item qualifies by loan or petty-cash words in its combined text, or by class prefix
        // 1221.
        if (!containsAny(text, {"借款", "备用金"}) && !startsWith(i.class_id, "1221")) continue;
        // Age is the month gap from the item's period to the queried period. An item 11 months old
        // is dropped; one 12 months old is kept.
        const int64_t age = Check::_monthDiff(i.period, call.period);
        if (age < 12) continue;
        addHit(i.counterpart.empty() ? i.class_name : i.counterpart, i.remaining, i.period, age);
    }
    // Fallback balance rows are listed with age 0. They carry no "months" suffix and are not
    // filtered by age at all.
    if (hits.empty()) {
        const auto rows = c._balances(call.company, call.period);
        for (const auto* part : OwnParts(rows)) {
            const SubjectBalanceRow& r = *part;
            const double net = r.endingDebit - r.endingCredit;
            // A row must be on 1221 or be named as another receivable, have a nonzero net, and
            // carry an employee, personal or loan word.
            if ((!startsWith(r.classId, "1221") && !contains(r.className, "其他应收")) || std::fabs(net) < 0.005 ||
                !containsAny(r.className, {"借款", "备用金", "员工", "个人"}))
                continue;
            // fabs lists credit-side balances as positive amounts as well.
            addHit(r.className, std::fabs(net), call.period, 0);
        }
    }
    if (hits.empty()) return answer(c._empty("暂无超过一年未归还的员工借款明细"), noData("employee_loan"));
    Json s = check::summary("employee_loan");
    s["hit_count"] = hits.size();
    return listed("员工/个人借款超一年或长期挂账 " + std::to_string(hits.size()) + " 笔，可能涉及视同分红等涉税风险：",
                  lines, hits, 12, std::move(s));
}

// ---- fixed assets ----

struct CardTotals {
    // Number of cards summed.
    size_t count = 0;
    // `net` sums the per-card rounded net values. It can differ by cents from `original` minus
    // `accumulated`.
    double original = 0, accumulated = 0, net = 0;
};

CardTotals cardTotals(const std::vector<LocalFixedAsset>& cards) {
    CardTotals t;
    t.count = cards.size();
    for (const auto& a : cards) {
        t.original += a.originalValue;
        t.accumulated += a.accumulatedDepreciation;
        // Rounding happens per card. Two cards each worth 100.004 with no depreciation give net
        // 200.00 while original is 200.008.
        t.net += twoDecimalValue(a.originalValue - a.accumulatedDepreciation);
    }
    return t;
}

AgentStepLocalResult fixedAsset(Check& c, const CheckCall& call) {
    // The function returns before calling previewDepreciation when there are no cards. Of the
    // preview, only the due amount and the already-run flag are used.
    const auto cards = c.ledger().listFixedAssets(call.company.tax_id, false);
    if (cards.empty()) return answer(c._empty("本地暂无在用固定资产"), noData("fixed_asset"));
    const auto preview = c.ledger().previewDepreciation(call.company.tax_id, call.period);
    const CardTotals t = cardTotals(cards);
    Json s = check::summary("fixed_asset");
    s["active_count"] = t.count;
    s["original_total"] = twoDecimalValue(t.original);
    s["accum_total"] = twoDecimalValue(t.accumulated);
    s["net_value"] = twoDecimalValue(t.net);
    s["period_depr"] = twoDecimalValue(preview.dueAmount);
    s["already_run"] = preview.alreadyRun;
    return answer(Check::_periodZh(call.period) + "在用固定资产 " + std::to_string(t.count) + " 项：原值合计 " +
                      money(t.original) + "，累计折旧 " + money(t.accumulated) + "，账面价值 " + money(t.net) +
                      "；本期应提折旧 " + money(preview.dueAmount) + (preview.alreadyRun ? "（本期已计提）" : "") + "。",
                  std::move(s));
}

AgentStepLocalResult depreciationMiss(Check& c, const CheckCall& call) {
    // Three outcomes are possible: depreciation already run, depreciation due but not run (a hit),
    // or nothing due this period.
    const auto p = c.ledger().previewDepreciation(call.company.tax_id, call.period);
    const std::string P = Check::_periodZh(call.period);
    if (p.activeCount <= 0) return answer(c._empty(P + "暂无在用固定资产，谈不上漏提折旧"), noData("depreciation_miss"));
    Json s = check::summary("depreciation_miss");
    // The already-run flag wins over any due count or amount.
    if (p.alreadyRun) {
        s["hit_count"] = 0;
        s["already_run"] = true;
        s["due_count"] = p.dueCount;
        s["due_amount"] = twoDecimalValue(p.dueAmount);
        return answer(P + "固定资产折旧已计提：涉及约 " + std::to_string(p.dueCount) + " 项，金额 " + money(p.dueAmount) +
                          "。未见漏提。",
                      std::move(s));
    }
    // A hit needs both a positive count and at least half a cent. Three items due at 0.00 fall
    // through to the "nothing due" answer.
    if (p.dueCount > 0 && p.dueAmount >= 0.005) {
        s["hit_count"] = p.dueCount;
        s["already_run"] = false;
        s["due_count"] = p.dueCount;
        s["due_amount"] = twoDecimalValue(p.dueAmount);
        s["issue_count"] = p.dueCount;
        return answer(P + "疑似漏提折旧：在用资产 " + std::to_string(p.activeCount) + " 项，本期应提约 " +
                          std::to_string(p.dueCount) + " 项、金额 " + money(p.dueAmount) + "，但尚未计提。结账前建议先跑折旧。",
                      std::move(s));
    }
    s["hit_count"] = 0;
    s["already_run"] = false;
    return answer(P + "在用固定资产 " + std::to_string(p.activeCount) + " 项，本期无需计提折旧（可能已提足或未到计提月）。",
                  std::move(s));
}

AgentStepLocalResult fixedAssetTie(Check& c, const CheckCall& call) {
    // The tolerance defaults to 1. fabs turns a negative argument into a positive tolerance.
    const double tolerance = std::fabs(check::numberArg(call.args, "tolerance", 1));
    const auto cards = c.ledger().listFixedAssets(call.company.tax_id, false);
    const CardTotals t = cardTotals(cards);
    const auto rows = c._balances(call.company, call.period);
    // Sums debit minus credit over the leaves chosen by `keep`, so asset cost normally comes out
    // positive.
    const auto signedSum = [&](const std::function<bool(const SubjectBalanceRow&)>& keep) {
        double sum = 0;
        for (const auto* r : selectedLeaves(rows, keep)) sum += r->endingDebit - r->endingCredit;
        return sum;
    };
    // The first pass excludes names containing 累计折旧 and any 1602 code.
    double bookOriginal = signedSum([](const SubjectBalanceRow& r) {
        return (startsWith(r.classId, "1601") || (contains(r.className, "固定资产") && !contains(r.className, "累计折旧"))) &&
               !startsWith(r.classId, "1602");
    });
    // When the first pass finds nothing, the second pass drops those exclusions and takes any 1601
    // code or any name containing 固定资产.
    if (std::fabs(bookOriginal) <= 0.005)
        bookOriginal = signedSum([](const SubjectBalanceRow& r) {
            return startsWith(r.classId, "1601") || contains(r.className, "固定资产");
        });
    double bookAccum = 0;
    for (const auto* r : selectedLeaves(rows, [](const SubjectBalanceRow& r) {
             return startsWith(r.classId, "1602") || contains(r.className, "累计折旧");
         }))
        bookAccum += std::fabs(r->endingDebit - r->endingCredit);
    const double bookNet = bookOriginal - bookAccum;
    const std::string P = Check::_periodZh(call.period);
    // The empty answer needs no cards and both book figures near zero. Cards with no balances
    // still go on to the comparison.
    if (cards.empty() && below(bookOriginal) && below(bookAccum))
        return answer(c._empty(P + "暂无固定资产卡片与相关科目余额可勾稽"), noData("fixed_asset_tie"));
    // All three gaps are absolute, so the direction of a difference is not kept in the summary.
    const double dOriginal = std::fabs(bookOriginal - t.original);
    const double dAccum = std::fabs(bookAccum - t.accumulated);
    const double dNet = std::fabs(bookNet - t.net);
    std::vector<std::string> issues;
    const auto compare = [&](const char* label, double book, double card, double diff) {
        // Compared on the two-decimal values, so a difference of exactly the tolerance is not reported.
        if (twoDecimalValue(diff) > tolerance)
            issues.push_back(std::string(label) + "：科目 " + formatFixed2(book) + " vs 卡片 " + formatFixed2(card) + "，差 " +
                             formatFixed2(diff));
    };
    // Each of the three comparisons can add one issue, so between 0 and 3 issues result.
    compare("原值", bookOriginal, t.original, dOriginal);
    compare("累计折旧", bookAccum, t.accumulated, dAccum);
    compare("净值", bookNet, t.net, dNet);
    Json s = check::summary("fixed_asset_tie");
    s["hit_count"] = issues.size();
    s["card_count"] = t.count;
    s["book_original"] = twoDecimalValue(bookOriginal);
    s["card_original"] = twoDecimalValue(t.original);
    s["book_accum"] = twoDecimalValue(bookAccum);
    s["card_accum"] = twoDecimalValue(t.accumulated);
    if (issues.empty()) {
        s["tolerance"] = tolerance;
        return answer(P + "固定资产科目与卡片勾稽一致（卡片 " + std::to_string(t.count) + " 项；原值 " +
                          formatFixed2(t.original) + "，累计折旧 " + formatFixed2(t.accumulated) + "，净值 " +
                          formatFixed2(t.net) + "；容差 " + formatFixed2(tolerance) + " 元）。",
                      std::move(s));
    }
    s["book_net"] = twoDecimalValue(bookNet);
    s["card_net"] = twoDecimalValue(t.net);
    s["diff_original"] = twoDecimalValue(dOriginal);
    s["diff_accum"] = twoDecimalValue(dAccum);
    s["diff_net"] = twoDecimalValue(dNet);
    s["tolerance"] = tolerance;
    Json list = Json::array();
    std::string lines;
    for (const auto& i : issues) list.push_back(i), lines += "\n· " + i;
    s["issues"] = std::move(list);
    return answer(P + "固定资产科目与卡片不一致 " + std::to_string(issues.size()) + " 项（卡片 " + std::to_string(t.count) +
                      " 项，容差 " + formatFixed2(tolerance) + " 元）：" + lines +
                      "\n建议核对未入卡片资产、已处置未销卡、或折旧入账科目。",
                  std::move(s));
}

// ---- deferred expenses and allowances ----

AgentStepLocalResult deferredAmort(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    // The same test serves balance rows and voucher lines, which expose code and name under
    // different field names.
    const auto isDeferred = [](std::string_view code, std::string_view name) {
        return startsWith(code, "1801") || containsAny(name, {"长期待摊", "待摊费用"});
    };
    const OwnParts parts(rows);  // `kept` points into it
    std::vector<const SubjectBalanceRow*> kept;
    for (const auto* r : parts) {
        if (!isDeferred(r->classId, r->className)) continue;
        // Names with 预付 but without 待摊 are excluded even when their code starts with 1801.
        if (contains(r->className, "预付") && !contains(r->className, "待摊")) continue;
        kept.push_back(r);
    }
    double opening = 0, added = 0, amortized = 0, ending = 0;
    std::vector<const SubjectBalanceRow*> listed;
    // Opening and ending are debit minus credit. Period debit is read as new additions and period
    // credit as amortization.
    for (const auto* r : kept) {
        opening += r->openingDebit - r->openingCredit;
        added += r->periodDebit;
        amortized += r->periodCredit;
        const double end = r->endingDebit - r->endingCredit;
        ending += end;
        // Rows with no ending balance and no movement are left out of the detail list, but their
        // values are still included in the totals.
        const bool quiet = std::fabs(end) <= 0.005 && std::fabs(r->periodDebit) <= 0.005 && std::fabs(r->periodCredit) <= 0.005;
        if (!quiet) listed.push_back(r);
    }
    // When the balances show no amortization, credit lines on deferred subjects in this period's
    // vouchers are summed instead. The reset to 0 first drops any sub-cent amount taken from the
    // balances.
    if (below(amortized)) {
        amortized = 0;
        for (const auto& v : c._vouchers(call.company, call.period)) {
            if (v.voided) continue;
            for (const auto& e : v.entries)
                if (e.class_side == 1 && isDeferred(e.class_id, e.class_name)) amortized += Check::_entryAmt(e);
        }
    }
    const std::string P = Check::_periodZh(call.period);
    if (below(ending) && below(opening) && below(amortized) && below(added))
        return answer(c._empty(P + "暂无长期待摊/待摊费用可看摊销进度"), noData("deferred_amort"));
    const double base = opening + added;
    std::optional<double> progress;
    // Progress is amortized over opening plus additions. Opening 12,000, nothing added and 1,000
    // amortized give about 8.33%. When that base is near zero, progress stays empty and is written
    // as null.
    if (std::fabs(base) >= 0.005) progress = amortized / base * 100;
    // The warning needs a positive opening balance and no amortization from either source.
    const bool warn = opening > 0.005 && below(amortized);
    // Rows are sorted by the size of their ending balance, largest first. stable_sort keeps the
    // subject order for ties.
    std::stable_sort(listed.begin(), listed.end(), [](const auto* a, const auto* b) {
        return std::fabs(a->endingDebit - a->endingCredit) > std::fabs(b->endingDebit - b->endingCredit);
    });
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto* r : listed) {
        const double o = r->openingDebit - r->openingCredit, e = r->endingDebit - r->endingCredit;
        Json h = Json::object();
        h["class_name"] = r->className;
        h["opening"] = twoDecimalValue(o);
        // The per-row figure is the balance row's own period credit, not the voucher fallback.
        h["amortized"] = twoDecimalValue(r->periodCredit);
        h["new_add"] = twoDecimalValue(r->periodDebit);
        h["ending"] = twoDecimalValue(e);
        hits.push_back(std::move(h));
        lines.push_back("· " + r->className + "：期初 " + formatFixed2(o) + "，本期摊销 " + formatFixed2(r->periodCredit) +
                        "，期末 " + formatFixed2(e));
    }
    Json s = check::summary("deferred_amort");
    s["opening"] = twoDecimalValue(opening);
    s["new_add"] = twoDecimalValue(added);
    s["amortized"] = twoDecimalValue(amortized);
    s["ending"] = twoDecimalValue(ending);
    s["progress_pct"] = progress ? Json(twoDecimalValue(*progress)) : Json(nullptr);
    s["hit_count"] = warn ? 1 : 0;
    // The summary keeps up to 12 hits, while the text shows up to 10 lines.
    s["hits"] = capped(hits, 12);
    return answer(P + "长期待摊摊销进度：期初 " + formatFixed2(opening) + "，本期新增 " + formatFixed2(added) + "，本期摊销 " +
                      formatFixed2(amortized) + "，期末余额 " + formatFixed2(ending) + "。" +
                      (progress ? "约摊销 " + formatFixed(*progress, 1) + "%（相对期初+本期新增）" : "无法算摊销比例") +
                      "。" + (warn ? "本期未见摊销发生额，请确认是否漏摊。" : "") + "\n" + joinCapped(lines, 10),
                  std::move(s));
}

// The two allowance checks differ in their subjects, words and texts.
struct AllowanceRule {
    // Check name, used both for the summary and for the no-data result.
    std::string_view id;
    // Summary key under which the base amount is stored.
    std::string_view baseKey;
    // Picks the balance leaves that form the base the allowance covers.
    std::function<bool(const SubjectBalanceRow&)> isBase;
    std::function<bool(const SubjectBalanceRow&)> isAllowance;
    // Picks voucher lines on the allowance account. Their amounts are split by side into credits
    // and debits.
    std::function<bool(const LocalVoucherEntry&)> allowanceLine;
    // A debit line matching this marks the voucher as a provision.
    std::function<bool(const LocalVoucherEntry&)> lossLine;
    std::vector<std::string_view> summaryWords;  // a provision also by the voucher summary
    // Fixed texts placed in the empty answer, the headline and the closing note.
    std::string_view noDataDetail, title, baseLabel, allowanceLabel, ratioLabel, clean, footnote;
};

AgentStepLocalResult allowanceCheck(Check& c, const CheckCall& call, const AllowanceRule& rule,
                                    std::optional<double> minRatioPct) {
    const auto rows = c._balances(call.company, call.period);
    double base = 0, allowance = 0;
    // Each base leaf is clamped at zero, so credit-balance leaves do not reduce the base.
    for (const auto* r : selectedLeaves(rows, rule.isBase)) base += std::max(0.0, r->endingDebit - r->endingCredit);
    for (const auto* r : selectedLeaves(rows, rule.isAllowance)) {
        const double credit = r->endingCredit - r->endingDebit;
        // A positive credit net is used as is; otherwise the raw ending credit is taken. Credit
        // 500 with debit 100 gives 400; credit 100 with debit 300 gives 100.
        allowance += credit > 0 ? credit : r->endingCredit;
    }
    double provision = 0, reversal = 0;
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        double credits = 0, debits = 0;
        bool lossDebit = false;
        for (const auto& e : v.entries) {
            if (rule.allowanceLine(e)) (e.class_side == 1 ? credits : debits) += Check::_entryAmt(e);
            if (e.class_side == 0 && rule.lossLine(e)) lossDebit = true;
        }
        bool bySummary = false;
        // A voucher counts as a provision by its summary when the summary contains any of the
        // rule's words. With an empty word list this is never true.
        for (auto w : rule.summaryWords) bySummary = bySummary || contains(v.resume, w);
        std::string kind;
        double amount = 0;
        // Each voucher gets one kind, and credits are tested first. Credits without a loss line or
        // summary word fall through to the debit test. A voucher with neither is skipped.
        if (credits > 0.005 && (lossDebit || bySummary)) {
            kind = "计提", amount = credits, provision += credits;
        } else if (debits > 0.005) {
            kind = "转回/核销", amount = debits, reversal += debits;
        } else {
            continue;
        }
        Json h = Json::object();
        h["voucher"] = check::voucherLabel(v);
        h["date"] = v.date_record;
        h["amount"] = twoDecimalValue(amount);
        h["kind"] = kind;
        h["resume"] = trim(v.resume);
        hits.push_back(std::move(h));
        lines.push_back("· " + check::voucherLabel(v) + "（" + v.date_record + "）" + kind + " " + money(amount));
    }
    const std::string P = Check::_periodZh(call.period);
    if (below(base) && below(allowance) && below(provision) && below(reversal))
        return answer(c._empty(P + std::string(rule.noDataDetail)), noData(rule.id));
    std::optional<double> ratio;
    // Coverage is allowance over base times 100. Allowance 300 on a base of 60,000 gives 0.5%.
    if (std::fabs(base) >= 0.005) ratio = allowance / base * 100;
    std::vector<std::string> issues;
    if (minRatioPct) {
        if (base > 0.005 && below(allowance)) issues.push_back("应收账款有余额但坏账准备为 0");
        if (base > 0.005 && below(provision)) issues.push_back("本期未见坏账/信用减值计提凭证");
        // The half-cent margin means small shortfalls pass. With a 0.5 line, a ratio of 0.496
        // gives 0.501 and is not flagged, while 0.49 gives 0.495 and is.
        if (ratio && *ratio + 0.005 < *minRatioPct)
            issues.push_back("准备覆盖率约 " + formatFixed2(*ratio) + "%，低于示意关注线 " + formatFixed(*minRatioPct, 1) + "%");
    } else {
        if (base > 0.005 && below(allowance))
            issues.push_back("存货有余额但跌价准备为 0（若市价低于成本需评估是否计提）");
        // For inventory, the missing-provision issue also requires a zero allowance. An existing
        // allowance with no provision this period raises nothing.
        if (base > 0.005 && below(provision) && below(allowance)) issues.push_back("本期未见存货跌价计提凭证");
    }
    Json s = check::summary(rule.id);
    s["hit_count"] = issues.size();
    s[std::string(rule.baseKey)] = twoDecimalValue(base);
    s["allowance"] = twoDecimalValue(allowance);
    s["ratio_pct"] = ratio ? Json(twoDecimalValue(*ratio)) : Json(nullptr);
    s["provision"] = twoDecimalValue(provision);
    s["reverse"] = twoDecimalValue(reversal);
    if (minRatioPct) s["min_ratio_pct"] = *minRatioPct;
    Json list = Json::array();
    std::string assessment;
    // Issues go into the JSON list and are joined with a full-width semicolon for the assessment
    // text.
    for (size_t i = 0; i < issues.size(); ++i) list.push_back(issues[i]), assessment += (i ? "；" : "") + issues[i];
    s["issues"] = std::move(list);
    s["hits"] = capped(hits, 10);
    assessment = issues.empty() ? std::string(rule.clean) : "关注：" + assessment + "。";
    const std::string ratioText =
        ratio ? std::string(rule.ratioLabel) + formatFixed2(*ratio) + "%" : std::string("无法计算覆盖率");
    std::string msg = P + std::string(rule.title) + std::string(rule.baseLabel) + money(base) +
                      "，" + std::string(rule.allowanceLabel) + money(allowance) + "（" + ratioText + "）；本期计提 " +
                      formatFixed2(provision) + "，转回/核销 " + formatFixed2(reversal) + "。" + assessment;
    // Voucher lines are shown up to 8, while the summary keeps up to 10 hits.
    if (!hits.empty()) msg += "\n" + joinCapped(lines, 8);
    return answer(msg + "\n" + std::string(rule.footnote), std::move(s));
}

AgentStepLocalResult badDebt(Check& c, const CheckCall& call) {
    // The rule is built once, on first call. Its empty word list means a provision is recognised
    // only through a loss-account debit line.
    static const AllowanceRule rule{
        "bad_debt",
        "ar",
        [](const SubjectBalanceRow& r) {
            return startsWith(r.classId, "1122") || (contains(r.className, "应收账款") && !contains(r.className, "坏账"));
        },
        [](const SubjectBalanceRow& r) {
            return startsWith(r.classId, "1231") || containsAny(r.className, {"坏账准备", "信用减值"});
        },
        [](const LocalVoucherEntry& e) { return startsWith(e.class_id, "1231") || contains(e.class_name, "坏账准备"); },
        [](const LocalVoucherEntry& e) { return containsAny(e.class_name, {"信用减值", "资产减值", "坏账损失"}); },
        {},
        "暂无应收账款/坏账准备可核对",
        "坏账准备核对：",
        "应收账款约 ",
        "坏账准备约 ",
        "坏账准备/应收约 ",
        "未见明显计提缺口（示意判断）。",
        "说明：覆盖率阈值仅为粗略提示，实际计提比例以企业会计政策为准。"};
    // The coverage line defaults to 0.5 percent. fabs keeps it positive, and passing it selects
    // the bad-debt issue set.
    return allowanceCheck(c, call, rule, std::fabs(check::numberArg(call.args, "min_ratio_pct", 0.5)));
}

AgentStepLocalResult invImpair(Check& c, const CheckCall& call) {
    // Here the summary words let a voucher count as a provision even without a loss-account line.
    static const AllowanceRule rule{
        "inv_impair",
        "inventory",
        [](const SubjectBalanceRow& r) {
            return startsWithAny(r.classId, {"1401", "1402", "1403", "1405"}) ||
                   (containsAny(r.className, {"库存商品", "原材料", "存货", "在产品"}) &&
                    !containsAny(r.className, {"跌价", "减值"}));
        },
        [](const SubjectBalanceRow& r) {
            return startsWith(r.classId, "1407") || containsAny(r.className, {"存货跌价", "跌价准备"});
        },
        [](const LocalVoucherEntry& e) {
            return startsWith(e.class_id, "1407") || containsAny(e.class_name, {"存货跌价", "跌价准备"});
        },
        [](const LocalVoucherEntry& e) { return containsAny(e.class_name, {"资产减值", "存货跌价损失", "跌价损失"}); },
        {"跌价", "减值"},
        "暂无存货/跌价准备可核对",
        "存货跌价准备核对：",
        "存货约 ",
        "跌价准备约 ",
        "跌价准备/存货约 ",
        "未见明显跌价计提缺口（示意判断）。",
        "说明：是否计提取决于可变现净值测试，以上仅为账面线索。"};
    // Passing no ratio selects the inventory issue set, and no min_ratio_pct is written to the
    // summary.
    return allowanceCheck(c, call, rule, std::nullopt);
}

}  // namespace

void registerPayrollAndAssetChecks(CheckRegistry& r) {
    // Each check is registered under the same name it uses for its summary id.
    r.add("unpaid_salary", unpaidSalary);
    r.add("payroll_complete", payrollComplete);
    r.add("roster_payroll", rosterPayroll);
    r.add("si_unpaid", siUnpaid);
    r.add("employee_loan", employeeLoan);
    r.add("fixed_asset", fixedAsset);
    r.add("depreciation_miss", depreciationMiss);
    r.add("fixed_asset_tie", fixedAssetTie);
    r.add("deferred_amort", deferredAmort);
    r.add("bad_debt", badDebt);
    r.add("inv_impair", invImpair);
}

}  // namespace tavrino
