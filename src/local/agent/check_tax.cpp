// Taxes: the tax-payable balances, accrual of VAT, surcharges and income tax, input invoices not
// certified or not posted, invoice tax rates against the common rates and the taxpayer identity,
// and rough estimates (unbilled revenue, tax burden, VAT, income tax, entertainment limit).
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
using check::isZero;

using check::answer;

using check::noData;

std::string count(size_t n) { return std::to_string(n); }

// Net of a balance row: ending debit minus ending credit.
double endingNet(const SubjectBalanceRow& r) { return r.endingDebit - r.endingCredit; }

// No id, or an id below 1, both count as not linked to a voucher.
bool voucherLinked(const std::optional<int64_t>& voucherId) { return voucherId && *voucherId >= 1; }

// Both directions come back together; callers split them with isOutput.
std::vector<LocalInvoice> periodInvoices(Check& c, const CheckCall& call) {
    return c.ledger().listInvoices(call.company.tax_id, std::nullopt, "", call.period);
}

bool isOutput(const LocalInvoice& inv) { return inv.direction == kInvoiceOutput; }

// Month revenue of the income statement, else the revenue credits of the month's vouchers.
double monthRevenue(Check& c, const CheckCall& call, const std::vector<IncomeStatementLine>& lines) {
    const double fromStatement = Check::_lineAmount(lines, {"营业收入", "主营业务收入"});
    // Any statement figure of half a cent or more wins, even a negative one.
    if (!isZero(fromStatement)) return fromStatement;
    return c._periodRevCostFromVouchers(call.company, call.period).rev;
}

// `first` appears on one line of the text with `second` somewhere after it.
bool inOrderOnALine(std::string_view text, std::string_view first, std::string_view second) {
    // Checks each line on its own, and second must start after first ends. "计提增值税" matches ("计提",
    // "增值税"), but "增值税\n计提" does not. Because the loop runs up to lineStart == size, a trailing
    // newline leaves one empty line to check.
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        const size_t at = line.find(first);
        if (at != std::string_view::npos && line.find(second, at + first.size()) != std::string_view::npos)
            return true;
        lineStart = lineEnd + 1;
    }
    return false;
}

// ---- tax payable ----

bool isTaxPayableRow(const SubjectBalanceRow& r) {
    // A code prefix of 2221 or any one of the names is enough.
    return startsWith(r.classId, "2221") || containsAny(r.className, {"应交税费", "应交增值税", "进项税额", "销项税额",
                                                                       "未交增值税", "进项税额转出", "已交税金"});
}

AgentStepLocalResult taxPayable(Check& c, const CheckCall& call) {
    // "credit" answers only the credit estimate; "payable" adds a hint to the full listing; any
    // other value gives the plain listing.
    const std::string focus = check::focusArg(call.args, "focus", "all");
    const std::string P = Check::_periodZh(call.period);
    const auto rows = c._balances(call.company, call.period);
    std::vector<const SubjectBalanceRow*> taxRows;
    for (const auto& r : rows)
        if (isTaxPayableRow(r)) taxRows.push_back(&r);
    if (taxRows.empty()) {
        Json s = noData("tax_payable");
        s["focus"] = focus;
        return answer(c._empty(P + "账上暂无应交税费相关科目"), std::move(s));
    }
    // Sorted by code so the lines and hits read in chart order; the stable sort keeps ledger order
    // for equal codes.
    std::stable_sort(taxRows.begin(), taxRows.end(),
                     [](const SubjectBalanceRow* a, const SubjectBalanceRow* b) { return a->classId < b->classId; });
    const OwnParts taxParts(taxRows);  // the hit rows point into it
    std::vector<const SubjectBalanceRow*> hitRows;
    // Rows whose net is within half a cent of zero are dropped before both the totals and the
    // listing.
    for (const auto* r : taxParts)
        if (!isZero(endingNet(*r))) hitRows.push_back(r);

    double inputCredit = 0, output = 0, unpaid = 0;
    for (const auto* r : hitRows) {
        const std::string& name = r->className;
        // Transfers-out are skipped before every bucket, including the output and unpaid branches
        // below.
        if (contains(name, "进项税额转出")) continue;
        // Input rows add only debit nets and output rows only credit nets, while unpaid-VAT rows
        // keep their sign.
        if (contains(name, "进项") && !contains(name, "转出")) {
            if (endingNet(*r) > 0.005) inputCredit += endingNet(*r);
        } else if (contains(name, "销项")) {
            const double credit = r->endingCredit - r->endingDebit;
            if (credit > 0.005) output += credit;
        } else if (contains(name, "未交增值税")) {
            unpaid += endingNet(*r);
        }
    }
    // A credit balance on unpaid VAT (net below -0.005) takes precedence. Otherwise it is output
    // minus input, floored at 0. For example, output 1300 and input 800 with no unpaid row give
    // 500, while an unpaid net of -200 gives 200 whatever the invoices say.
    const double payable = unpaid < -0.005 ? -unpaid : (output > inputCredit ? output - inputCredit : 0);
    const bool hasCredit = inputCredit >= 0.005;

    if (focus == "credit") {
        Json s = check::summary("tax_payable");
        if (!hasCredit) {
            s["hit_count"] = 0;
            s["focus"] = focus;
            s["vat_credit_estimate"] = 0;
            return answer(c._empty(P + "暂未看到明显的增值税进项留抵余额"), std::move(s));
        }
        s["focus"] = focus;
        s["hit_count"] = 1;
        s["vat_credit_estimate"] = twoDecimalValue(inputCredit);
        s["vat_output_estimate"] = twoDecimalValue(output);
        std::string msg = P + "增值税进项税额相关借方余额约 " + formatFixed2(inputCredit) +
                          " 元，可理解为进项留抵粗算口径（未扣减转出/认证差异，仅供本地参考）。";
        if (!isZero(output)) msg += " 同期销项约 " + formatFixed2(output) + " 元。";
        return answer(std::move(msg), std::move(s));
    }

    std::vector<std::string> lines;
    std::vector<Json> hits;
    for (const auto* r : hitRows) {
        const double n = endingNet(*r);
        lines.push_back(r->className + " " + (n >= 0 ? "借" : "贷") + " " + formatFixed2(std::fabs(n)) + " 元");
        Json h = Json::object();
        h["class_id"] = r->classId;
        h["class_name"] = r->className;
        h["ending"] = twoDecimalValue(n);
        h["ending_debit"] = twoDecimalValue(r->endingDebit);
        h["ending_credit"] = twoDecimalValue(r->endingCredit);
        hits.push_back(std::move(h));
    }
    // Only the first 15 lines are shown and hits is capped to 15 too, while hit_count keeps the
    // full number.
    lines.resize(std::min<size_t>(lines.size(), 15));
    std::string msg = agent::answerLines(P + "应交税费相关明细：", lines);
    if (hasCredit) msg += "\n进项留抵粗算约 " + formatFixed2(inputCredit) + " 元";
    // The separator depends on whether the credit line was just appended, keeping both figures on
    // one line.
    if (!isZero(payable)) msg += std::string(hasCredit ? "；" : "\n") + "未交/应交增值税粗算约 " + formatFixed2(payable) + " 元";
    // Only focus "payable" gets this hint, and only when there is credit but nothing payable.
    if (focus == "payable" && isZero(payable) && hasCredit) msg += "\n当前更像有留抵、暂无明显「要交的增值税」余额。";
    msg += "\n（明细以本地科目余额为准，申报以税局口径为准。）";

    Json s = check::summary("tax_payable");
    s["focus"] = focus;
    s["hit_count"] = hits.size();
    s["vat_credit_estimate"] = twoDecimalValue(inputCredit);
    s["vat_output_estimate"] = twoDecimalValue(output);
    s["vat_payable_estimate"] = twoDecimalValue(payable);
    s["hits"] = capped(hits, 15);
    return answer(std::move(msg), std::move(s));
}

// ---- tax accrual ----

// The kind of tax a voucher accrues, judged by its summary and line names; empty for none.
std::string accrualKind(const LocalVoucher& v) {
    // Joins the summary and every line's subject name into one text. The tests run in priority
    // order (VAT, then surcharges, then income tax), so a voucher matching several counts under
    // the first only.
    std::string text = v.resume;
    for (const auto& e : v.entries) text += e.class_name;
    if (inOrderOnALine(text, "计提", "增值税") || inOrderOnALine(text, "增值税", "计提") ||
        contains(text, "未交增值税") ||
        (contains(text, "应交税费") && contains(text, "增值税") && contains(text, "计提")))
        return "增值税相关";
    if (containsAny(text, {"税金及附加", "城建税", "教育费附加", "地方教育附加"})) return "税金及附加";
    if (contains(text, "企业所得税") && containsAny(text, {"计提", "应交"})) return "企业所得税";
    return {};
}

// Compares three sources for the month: statement revenue and surcharges, tax-payable balances,
// and vouchers that look like tax accruals.
AgentStepLocalResult taxAccrual(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const auto income = c.ledger().buildIncomeStatement(call.period, ReportGranularity::month, call.company.tax_id);
    const double revenue = monthRevenue(c, call, income.lines);
    const double surcharge = Check::_lineAmount(income.lines, {"税金及附加"});

    const auto rows = c._balances(call.company, call.period);
    std::vector<const SubjectBalanceRow*> taxRows;
    for (const auto& r : rows)
        if (startsWith(r.classId, "2221") || contains(r.className, "应交税费")) taxRows.push_back(&r);
    // Adds only the credit sides, period and ending, of every matching row.
    double periodCredit = 0, endingCredit = 0;
    for (const auto* r : OwnParts(taxRows)) {
        periodCredit += r->periodCredit;
        endingCredit += r->endingCredit;
    }

    int vatCount = 0, surchargeCount = 0, incomeTaxCount = 0;
    std::vector<Json> hits;
    std::vector<std::string> clueLines;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        // Voided vouchers never count as accrual clues.
        if (v.voided) continue;
        const std::string kind = accrualKind(v);
        if (kind.empty()) continue;
        (kind == "增值税相关" ? vatCount : kind == "税金及附加" ? surchargeCount : incomeTaxCount)++;
        // The amount is the voucher's whole debit total, not its tax line alone.
        const double amount = check::debitTotal(v);
        Json h = Json::object();
        h["voucher"] = check::voucherLabel(v);
        h["date"] = v.date_record;
        h["kind"] = kind;
        h["amount"] = twoDecimalValue(amount);
        h["resume"] = trim(v.resume);
        hits.push_back(std::move(h));
        clueLines.push_back(check::voucherLabel(v) + "（" + v.date_record + "）" + kind + " " + check::money(amount));
    }

    std::vector<std::string> issues;
    // Both rules need revenue above 1000 yuan. For example, revenue 5000 with no surcharge line
    // and no surcharge vouchers raises this one.
    if (revenue > 1000 && isZero(surcharge) && surchargeCount == 0)
        issues.push_back("有收入约 " + formatFixed2(revenue) + " 元，但税金及附加未见发生/计提线索");
    // Needs a zero period credit on tax payable and also no VAT or surcharge vouchers.
    if (revenue > 1000 && isZero(periodCredit) && vatCount == 0 && surchargeCount == 0)
        issues.push_back("本期应交税费贷方发生额为 0，且未见税费计提凭证");

    // No data only when revenue, tax-payable credits and clue vouchers are all absent; a clean
    // period with data still gets a full answer.
    if (isZero(revenue) && isZero(periodCredit) && hits.empty())
        return answer(c._empty(P + "暂无收入/税费计提数据可核对完整性"), noData("tax_accrual"));

    const std::string headline = P + "税费计提完整性：收入约 " + formatFixed2(revenue) + "，税金及附加 " +
                                 formatFixed2(surcharge) + "，应交税费本期贷方 " + formatFixed2(periodCredit) +
                                 "（期末约 " + formatFixed2(endingCredit) + "）；线索凭证 增值税" +
                                 std::to_string(vatCount) + " / 附加" + std::to_string(surchargeCount) + " / 企税" +
                                 std::to_string(incomeTaxCount) + "。";
    clueLines.resize(std::min<size_t>(clueLines.size(), 10));
    Json s = check::summary("tax_accrual");
    // hit_count counts issues, not clue vouchers, so clue vouchers alone are no finding for
    // hasIssue.
    s["hit_count"] = issues.size();
    s["revenue"] = twoDecimalValue(revenue);
    s["tax_surcharge"] = twoDecimalValue(surcharge);
    s["tax_payable_credit"] = twoDecimalValue(periodCredit);
    std::string msg;
    if (!issues.empty()) {
        s["issues"] = issues;
        msg = agent::answerLines(headline + "\n关注：", issues);
        if (!clueLines.empty()) msg += "\n" + agent::answerLines("相关凭证：", clueLines);
        msg += "\n说明：小规模免税、无附加税情形可能误报，请结合纳税人身份判断。";
    } else {
        msg = agent::answerLines(headline + "未见明显漏提。", clueLines) + "\n余额明细可用「应交税费还有多少」另行查询。";
    }
    s["hits"] = capped(hits, 10);
    return answer(std::move(msg), std::move(s));
}

// ---- input certification ----

bool uncertifiedStatus(std::string_view status) {
    // Lowercasing lets English statuses match in any case; the Chinese phrases match anywhere in
    // the text.
    const std::string s = asciiLower(trim(status));
    return containsAny(s, {"未认证", "待认证", "未抵扣"}) || s == "uncertified" || s == "pending_cert";
}

AgentStepLocalResult inputCert(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    std::vector<LocalInvoice> inputs;
    // Every invoice not marked output is treated as input.
    for (auto& inv : periodInvoices(c, call))
        if (!isOutput(inv)) inputs.push_back(std::move(inv));
    if (inputs.empty()) return answer(c._empty(P + "暂无进项发票可排查认证/入账线索"), noData("input_cert"));

    double inputTax = 0, unpostedTax = 0;
    std::vector<Json> uncertHits, unpostedHits;
    std::vector<std::string> uncertSamples, unpostedSamples;
    // One invoice can be both uncertified and unposted, and then counts twice toward hitCount.
    for (const auto& inv : inputs) {
        // Builds the fields both hit kinds share, fresh for each hit.
        const auto base = [&] {
            Json h = Json::object();
            h["invoice_no"] = inv.invoice_no;
            h["counterpart"] = inv.counterpart;
            h["amount"] = twoDecimalValue(inv.amount);
            h["tax_amount"] = twoDecimalValue(inv.tax_amount);
            return h;
        };
        const std::string sample = inv.invoice_no + " " + inv.counterpart + " 税 " + formatFixed2(inv.tax_amount);
        if (uncertifiedStatus(inv.issue_status)) {
            Json h = base();
            h["status"] = inv.issue_status;
            uncertHits.push_back(std::move(h));
            uncertSamples.push_back("未认证 " + sample);
        }
        if (!voucherLinked(inv.voucher_id)) {
            Json h = base();
            h["has_pdf"] = !trim(inv.pdf_path).empty();
            unpostedHits.push_back(std::move(h));
            unpostedSamples.push_back("未入账 " + sample);
            unpostedTax += inv.tax_amount;
        }
        inputTax += inv.tax_amount;
    }
    double bookInput = 0;
    // Adds the debit nets of input-tax rows, leaving out transfers-out.
    for (const auto& r : c._balances(call.company, call.period))
        if (contains(r.className, "进项税额") && !contains(r.className, "转出") && endingNet(r) > 0.005) bookInput += endingNet(r);

    const size_t hitCount = uncertHits.size() + unpostedHits.size();
    if (hitCount == 0) {
        Json s = noData("input_cert");
        s["input_count"] = inputs.size();
        s["input_tax"] = twoDecimalValue(inputTax);
        s["book_input"] = twoDecimalValue(bookInput);
        std::string msg = P + "进项发票 " + count(inputs.size()) + " 张均已关联凭证，台账未见「未认证/待认证」标记；进项税额合计 " +
                          formatFixed2(inputTax) + " 元";
        if (!isZero(bookInput)) msg += "，账上进项相关余额约 " + formatFixed2(bookInput) + " 元";
        msg += "。说明：本地无税局认证状态接口时，以台账标记与是否入账为线索。";
        return answer(std::move(msg), std::move(s));
    }

    std::vector<std::string> remarks;
    if (!uncertHits.empty()) remarks.push_back("台账标记未认证/待认证 " + count(uncertHits.size()) + " 张");
    if (!unpostedHits.empty())
        remarks.push_back("未生成凭证（可能尚未入账/认证流程未完成） " + count(unpostedHits.size()) + " 张，税额合计 " +
                          formatFixed2(unpostedTax) + " 元");
    // Takes up to 6 uncertified samples and then up to 8 unposted, and cuts the list to 12. The
    // unposted ones are trimmed first: 6 plus 8 drops the last two unposted.
    std::vector<std::string> samples(uncertSamples.begin(),
                                     uncertSamples.begin() + std::min<size_t>(uncertSamples.size(), 6));
    samples.insert(samples.end(), unpostedSamples.begin(),
                   unpostedSamples.begin() + std::min<size_t>(unpostedSamples.size(), 8));
    samples.resize(std::min<size_t>(samples.size(), 12));
    const std::string msg = agent::answerLines(P + "进项认证/入账线索：进项共 " + count(inputs.size()) + " 张，税额 " +
                                                   formatFixed2(inputTax) + " 元。",
                                               remarks) +
                            "\n" + agent::answerLines("样例：", samples) +
                            "\n本地不直连税局认证结果，正式认证状态以电子税务局为准。";

    // Up to 8 of each kind, so at most 16 hits, while hit_count keeps the full total.
    Json hits = capped(uncertHits, 8);
    for (auto& h : capped(unpostedHits, 8)) hits.push_back(std::move(h));
    Json s = check::summary("input_cert");
    s["hit_count"] = hitCount;
    s["input_count"] = inputs.size();
    s["input_tax"] = twoDecimalValue(inputTax);
    s["unposted_count"] = unpostedHits.size();
    s["uncert_count"] = uncertHits.size();
    s["unposted_tax"] = twoDecimalValue(unpostedTax);
    s["book_input"] = twoDecimalValue(bookInput);
    s["hits"] = std::move(hits);
    return answer(msg, std::move(s));
}

// ---- invoice tax rates ----

// A stored rate above 1 is a percent.
double normalisedRate(double stored) { return stored > 1.000001 ? stored / 100 : stored; }

// The tolerance is 0.2 percentage points: 0.131 matches 0.13, but 0.125 does not.
bool matchesAny(double rate, std::initializer_list<double> rates) {
    return std::any_of(rates.begin(), rates.end(), [&](double r) { return std::fabs(rate - r) <= 0.002; });
}

constexpr std::initializer_list<double> kCommonRates = {0, 0.01, 0.03, 0.05, 0.06, 0.09, 0.10, 0.11, 0.13, 0.16, 0.17};
// The same as kCommonRates without 0.01, which taxIdentityRate flags on its own for general
// taxpayers.
constexpr std::initializer_list<double> kGeneralRates = {0, 0.03, 0.05, 0.06, 0.09, 0.10, 0.11, 0.13, 0.16, 0.17};

AgentStepLocalResult taxRateAnomaly(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const auto invoices = periodInvoices(c, call);
    if (invoices.empty()) return answer(c._empty(P + "暂无发票可扫描税率"), noData("tax_rate_anomaly"));

    Json buckets = Json::object();
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& inv : invoices) {
        const double stated = normalisedRate(inv.tax_rate);
        std::optional<double> implied;
        // The implied rate exists only when the amount is at least half a cent away from zero.
        if (std::fabs(inv.amount) > 0.005) implied = inv.tax_amount / inv.amount;
        const bool hasStated = std::fabs(stated) > 0.0005;
        // A stated rate under 0.05% counts as absent, and the implied rate is used instead. For
        // example, amount 1000 and tax 130 with rate 0 give 0.13. With neither rate, effective is
        // 0, which is itself a common rate.
        const double effective = hasStated ? stated : implied.value_or(0);
        // Every invoice, flagged or not, is bucketed by its one-decimal percent; 0.13 gives the
        // key "13.0".
        const std::string key = formatFixed(effective * 100, 1);
        buckets[key] = buckets.value(key, 0) + 1;

        std::vector<std::string> reasons;
        if (!matchesAny(effective, kCommonRates)) reasons.push_back("税率 " + formatFixed2(effective * 100) + "% 不在常见档");
        // Flags a gap above half a percentage point. For example, a stated 13% with tax 60 on
        // amount 1000 (an implied 6%) is reported.
        if (implied && hasStated && std::fabs(*implied - stated) > 0.005)
            reasons.push_back("票面税率 " + formatFixed2(stated * 100) + "% 与税额/金额隐含 " +
                              formatFixed2(*implied * 100) + "% 不一致");
        // A nonzero amount with a positive rate but zero tax.
        if (std::fabs(inv.amount) > 0.005 && isZero(inv.tax_amount) && effective > 0.005)
            reasons.push_back("有税率但税额为 0");
        if (reasons.empty()) continue;

        std::string reason;
        for (size_t i = 0; i < reasons.size(); ++i) reason += (i ? "；" : "") + reasons[i];
        const std::string direction = isOutput(inv) ? "销项" : "进项";
        Json h = Json::object();
        h["direction"] = direction;
        h["invoice_no"] = inv.invoice_no;
        h["counterpart"] = inv.counterpart;
        h["amount"] = twoDecimalValue(inv.amount);
        h["tax_amount"] = twoDecimalValue(inv.tax_amount);
        h["tax_rate"] = twoDecimalValue(effective * 100);
        h["reason"] = reason;
        hits.push_back(std::move(h));
        lines.push_back(direction + " " + inv.invoice_no + " " + inv.counterpart + " 金额 " + formatFixed2(inv.amount) +
                        " / 税额 " + formatFixed2(inv.tax_amount) + "，" + reason);
    }

    Json s = check::summary("tax_rate_anomaly");
    s["hit_count"] = hits.size();
    s["invoice_count"] = invoices.size();
    if (hits.empty()) {
        s["rate_buckets"] = buckets;
        std::string spread;
        // The rate spread appears in the text only when nothing was flagged; otherwise it is only
        // in the summary.
        for (const auto& [key, n] : buckets.items()) spread += (spread.empty() ? "" : "，") + key + "%×" + n.dump();
        return answer(P + "扫描 " + count(invoices.size()) + " 张发票，未见明显税率异常。税率分布：" + spread + "。",
                      std::move(s));
    }
    s["hits"] = capped(hits, 15);
    s["rate_buckets"] = buckets;
    lines.resize(std::min<size_t>(lines.size(), 15));
    return answer(agent::answerLines(P + "税率异常线索 " + count(hits.size()) + " 张（共扫描 " +
                                         count(invoices.size()) + " 张）：",
                                     lines) +
                      "\n常见档参考：0/1%/3%/6%/9%/13% 等，具体以票面与税局口径为准。",
                  std::move(s));
}

AgentStepLocalResult taxIdentityRate(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const std::string type = trim(call.company.tax_type);
    // Matched by substring. A type containing neither phrase flags no rate, so every invoice
    // passes.
    const bool smallScale = contains(type, "小规模");
    const bool general = contains(type, "一般");
    std::vector<LocalInvoice> outputs;
    for (auto& inv : periodInvoices(c, call))
        if (isOutput(inv)) outputs.push_back(std::move(inv));
    if (outputs.empty()) {
        Json s = noData("tax_identity_rate");
        s["tax_type"] = type;
        return answer(c._empty(type.empty() ? P + "暂无销项发票，且纳税人类型未登记"
                                            : P + "暂无销项发票可核对税率与身份（当前「" + type + "」）"),
                      std::move(s));
    }
    // A missing type is reported as one hit without scanning any rate.
    if (type.empty()) {
        Json s = check::summary("tax_identity_rate");
        s["hit_count"] = 1;
        s["tax_type"] = "";
        s["output_count"] = outputs.size();
        return answer(P + "企业未登记纳税人类型，已扫 " + count(outputs.size()) +
                          " 张销项；请先在企业资料补全「小规模/一般纳税人」后再核对税率是否匹配身份。",
                      std::move(s));
    }

    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& inv : outputs) {
        double rate = normalisedRate(inv.tax_rate);
        // A missing stated rate falls back to tax divided by amount, when the amount is nonzero.
        if (std::fabs(rate) < 0.0005 && std::fabs(inv.amount) > 0.005) rate = inv.tax_amount / inv.amount;
        const double pct = rate * 100;
        std::string reason;
        // Small-scale: any nonzero rate other than 1% or 3% is flagged, while zero passes.
        // General: 1% gets its own reason, tested before the general list.
        if (smallScale && std::fabs(rate) >= 0.0005 && !matchesAny(rate, {0.01, 0.03}))
            reason = "小规模身份下出现 " + formatFixed2(pct) + "% 税率，常见应为 1%/3%（或免税）";
        else if (general && matchesAny(rate, {0.01}))
            reason = "一般纳税人开出 1% 征收率，需确认是否误用小规模口径或特定优惠";
        else if (general && !matchesAny(rate, kGeneralRates))
            reason = "一般纳税人税率 " + formatFixed2(pct) + "% 不在常见档";
        if (reason.empty()) continue;
        Json h = Json::object();
        h["invoice_no"] = inv.invoice_no;
        h["counterpart"] = inv.counterpart;
        h["amount"] = twoDecimalValue(inv.amount);
        h["tax_rate_pct"] = twoDecimalValue(pct);
        h["reason"] = reason;
        hits.push_back(std::move(h));
        lines.push_back("· " + inv.invoice_no + " " + inv.counterpart + " 金额 " + formatFixed2(inv.amount) + "，" +
                        reason);
    }

    Json s = check::summary("tax_identity_rate");
    s["hit_count"] = hits.size();
    s["tax_type"] = type;
    s["output_count"] = outputs.size();
    if (hits.empty())
        return answer(P + "纳税人类型「" + type + "」，扫描销项 " + count(outputs.size()) + " 张，未见明显「税率与身份不符」。",
                      std::move(s));
    return check::listed(P + "纳税人类型「" + type + "」，发现 " + count(hits.size()) + " 张销项税率与身份可能不符：",
                         lines, hits, 15, std::move(s), "\n具体适用以税局政策与票面为准。");
}

// ---- estimates ----

bool pendingIssue(std::string_view status) {
    // English statuses must equal a word exactly; the Chinese phrases may appear anywhere.
    const std::string s = asciiLower(trim(status));
    return s == "pending" || s == "unissued" || containsAny(s, {"未开", "待开"});
}

AgentStepLocalResult unbilledRevenue(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const auto income = c.ledger().buildIncomeStatement(call.period, ReportGranularity::month, call.company.tax_id);
    const double revenue = monthRevenue(c, call, income.lines);
    double outputAmount = 0, outputTax = 0;
    size_t pending = 0;
    for (const auto& inv : periodInvoices(c, call)) {
        if (!isOutput(inv)) continue;
        outputAmount += inv.amount;
        outputTax += inv.tax_amount;
        if (pendingIssue(inv.issue_status)) ++pending;
    }
    std::vector<Json> hits;
    std::vector<std::string> samples;
    double unmatchedSum = 0;
    for (const auto& f : c.ledger().listBankFlows(call.period, call.company.tax_id)) {
        // Only inflows (direction 1) not linked to a voucher.
        if (f.direction != 1 || f.isLinked()) continue;
        unmatchedSum += f.amount;
        Json h = Json::object();
        h["date"] = f.trade_date;
        h["amount"] = twoDecimalValue(f.amount);
        h["counterpart"] = trim(f.counterpart);
        h["resume"] = trim(f.resume);
        hits.push_back(std::move(h));
        const std::string who = trim(f.counterpart);
        samples.push_back(f.trade_date + " 收款 " + check::money(f.amount) + (who.empty() ? "" : "（" + who + "）"));
    }
    if (isZero(revenue) && isZero(outputAmount) && hits.empty() && pending == 0)
        return answer(c._empty(P + "暂无收入/销项发票/未匹配收款可排查未开票线索"), noData("unbilled_revenue"));

    // A gap above 1 yuan means revenue exceeds invoicing, and anything from -1 to 1 is treated as
    // close. For example, revenue 10000 against 9500 invoiced gives 500.
    const double gap = round2(revenue - outputAmount);
    std::vector<std::string> lines;
    if (gap > 1)
        lines.push_back("账面收入 " + formatFixed2(revenue) + " 元，销项发票不含税合计 " + formatFixed2(outputAmount) +
                        " 元，收入高于开票约 " + formatFixed2(gap) + " 元（可能含未开票收入，也可能是确认时点差异）");
    else if (gap >= -1)
        lines.push_back("账面收入与销项发票不含税金额大体接近（收入 " + formatFixed2(revenue) + " / 开票 " +
                        formatFixed2(outputAmount) + "）");
    else
        lines.push_back("销项发票不含税 " + formatFixed2(outputAmount) + " 元高于账面收入 " + formatFixed2(revenue) +
                        " 元，差额 " + formatFixed2(-gap) + " 元（可能跨期开票或收入未入账）");
    if (pending > 0) lines.push_back("销项台账中有 " + count(pending) + " 张状态偏「待开/未开」");
    if (!hits.empty())
        lines.push_back("未匹配凭证的收款流水 " + count(hits.size()) + " 笔、合计 " + formatFixed2(unmatchedSum) +
                        " 元，可能对应未开票收款");

    std::string msg = agent::answerLines(P + "未开票收入线索：", lines);
    if (!hits.empty()) {
        samples.resize(std::min<size_t>(samples.size(), 8));
        msg += "\n" + agent::answerLines("未匹配收款样例：", samples);
    }
    msg += "\n说明：本地粗比对，正式以税局口径与开票时点为准。";

    Json s = check::summary("unbilled_revenue");
    s["revenue"] = twoDecimalValue(revenue);
    s["output_amount"] = twoDecimalValue(outputAmount);
    s["output_tax"] = twoDecimalValue(outputTax);
    s["gap"] = twoDecimalValue(gap);
    s["pending_issue_count"] = pending;
    s["unmatched_in_count"] = hits.size();
    s["unmatched_in_sum"] = twoDecimalValue(unmatchedSum);
    // Adds pending invoices, one for a gap beyond a yuan either way, and the unmatched inflows.
    // For example, 2 pending, a gap of 500 and 3 flows give 6.
    s["hit_count"] = pending + (std::fabs(gap) > 1 ? 1 : 0) + hits.size();
    s["hits"] = capped(hits, 12);
    return answer(std::move(msg), std::move(s));
}

AgentStepLocalResult taxBurden(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const auto income = c.ledger().buildIncomeStatement(call.period, ReportGranularity::month, call.company.tax_id);
    const double revenue = monthRevenue(c, call, income.lines);
    const double surcharge = Check::_lineAmount(income.lines, {"税金及附加"});
    double outputTax = 0;
    for (const auto& inv : periodInvoices(c, call))
        if (isOutput(inv)) outputTax += inv.tax_amount;
    if (isZero(revenue) && isZero(surcharge) && isZero(outputTax))
        return answer(c._empty(P + "暂无收入/税额数据测算税负率"), noData("tax_burden"));

    const bool hasRevenue = !isZero(revenue);
    // Both shares are 0 without revenue and are then shown as "-".
    const double vatPct = hasRevenue ? outputTax / revenue * 100 : 0;
    const double surchargePct = hasRevenue ? surcharge / revenue * 100 : 0;
    const auto share = [&](double pct) { return hasRevenue ? formatFixed2(pct) + "%" : std::string("-"); };
    std::string remark = "这是本地示意口径，正式税负率以申报表为准。";
    // A VAT share above 5%, or below 0.5% with some output tax, replaces the default remark. For
    // example, output tax 600 on revenue 10000 is 6%.
    if (std::fabs(revenue) > 0.005 && vatPct > 5)
        remark = "销项税额占收入偏高，建议结合开票结构与优惠政策再看。";
    else if (std::fabs(revenue) > 0.005 && vatPct < 0.5 && std::fabs(outputTax) > 0.005)
        remark = "销项税额占收入较低，注意是否存在未开票收入。";

    Json s = check::summary("tax_burden");
    s["revenue"] = twoDecimalValue(revenue);
    s["output_tax"] = twoDecimalValue(outputTax);
    s["tax_surcharge"] = twoDecimalValue(surcharge);
    s["vat_burden_pct"] = twoDecimalValue(vatPct);
    s["surcharge_burden_pct"] = twoDecimalValue(surchargePct);
    return answer(P + "税负粗算：营业收入 " + check::money(revenue) + "；销项税额 " + check::money(outputTax) +
                      "（占收入 " + share(vatPct) + "）；税金及附加 " + check::money(surcharge) + "（占收入 " +
                      share(surchargePct) + "）。" + remark,
                  std::move(s));
}

AgentStepLocalResult vatEstimate(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    double outputTax = 0, inputTax = 0;
    size_t outputCount = 0, inputCount = 0;
    for (const auto& inv : periodInvoices(c, call)) {
        if (isOutput(inv)) {
            outputTax += inv.tax_amount;
            ++outputCount;
        } else {
            inputTax += inv.tax_amount;
            ++inputCount;
        }
    }
    double bookUnpaid = 0;
    for (const auto& r : c._balances(call.company, call.period))
        if (contains(r.className, "未交增值税") || (startsWith(r.classId, "2221") && contains(r.className, "未交")))
            bookUnpaid += r.endingCredit - r.endingDebit;
    if (isZero(outputTax) && isZero(inputTax) && isZero(bookUnpaid))
        return answer(c._empty(P + "暂无发票税额/未交增值税可粗算"), noData("vat_estimate"));

    // The sign decides the wording: positive reads as tax due, and zero or negative as possible
    // credit.
    const double diff = round2(outputTax - inputTax);
    const std::string type = trim(call.company.tax_type);
    std::string msg = P + "增值税粗算（本地示意）：销项税额合计 " + formatFixed2(outputTax) + " 元（" + count(outputCount) +
                      " 张），进项税额合计 " + formatFixed2(inputTax) + " 元（" + count(inputCount) + " 张）。";
    msg += diff > 0 ? "粗算本期应缴增值税约 " + formatFixed2(diff) + " 元（销项减进项）。"
                    : "销项不足以覆盖进项，粗算本期应缴约 0（可能形成留抵 " + formatFixed2(-diff) + " 元）。";
    if (!type.empty()) msg += "纳税人类型「" + type + "」。";
    if (!isZero(bookUnpaid)) msg += "账上未交增值税约 " + formatFixed2(bookUnpaid) + " 元，可与发票粗算交叉核对。";
    msg += "未含进项转出、即征即退、小规模征收率优惠等，仅作沟通参考。";

    Json s = check::summary("vat_estimate");
    s["output_tax"] = twoDecimalValue(outputTax);
    s["input_tax"] = twoDecimalValue(inputTax);
    // At most one of estimate and credit_like is nonzero.
    s["estimate"] = diff >= 0 ? diff : 0.0;
    s["credit_like"] = diff >= 0 ? 0.0 : -diff;
    s["book_unpaid"] = twoDecimalValue(bookUnpaid);
    s["output_count"] = outputCount;
    s["input_count"] = inputCount;
    return answer(std::move(msg), std::move(s));
}

AgentStepLocalResult citEstimate(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    const auto& tax = call.company.tax_id;
    const auto quarter = c.ledger().buildIncomeStatement(call.period, ReportGranularity::quarter, tax);
    const auto year = c.ledger().buildIncomeStatement(call.period, ReportGranularity::year, tax);
    const double quarterProfit = Check::_preferProfit(quarter.lines);
    const double yearProfit = Check::_preferProfit(year.lines, true);
    // Year-to-date profit is used unless it is within half a cent of zero; then the quarter's
    // profit is used.
    const double base = std::fabs(yearProfit) > 0.005 ? yearProfit : quarterProfit;
    if (isZero(base)) return answer(c._empty(P + "暂无利润数据可预估企业所得税"), noData("cit_estimate"));

    const std::string type = trim(call.company.tax_type);
    // The 5% rate applies to small-scale or 小微 types, or to any base up to 3,000,000 in absolute
    // value. For example, a base of 2,000,000 gives 100,000, and 4,000,000 on a general type gives
    // 1,000,000.
    const bool preferential = containsAny(type, {"小规模", "小微"}) || std::fabs(base) <= 3000000;
    // A loss or zero base gives rate 0 and estimate 0.
    const double rate = base > 0 ? (preferential ? 0.05 : 0.25) : 0;
    const double estimate = base > 0 ? round2(base * rate) : 0;

    std::string msg = P + "企税预估（本地粗算）：本年累计利润约 " + check::money(yearProfit);
    if (!isZero(quarterProfit)) msg += "，本季利润约 " + check::money(quarterProfit);
    msg += "；计税基数取 " + check::money(base) + "。";
    msg += type.empty() ? std::string("未登记纳税人类型，") : "纳税人类型「" + type + "」，";
    msg += "示意税率 " + formatFixed(rate * 100, 0) + "%，预估所得税约 " + check::money(estimate);
    if (base <= 0) msg += "（亏损，预估为 0）";
    msg += "。不含纳税调增调减、优惠资格核验，仅作沟通参考。";

    Json s = check::summary("cit_estimate");
    s["quarter_profit"] = twoDecimalValue(quarterProfit);
    s["ytd_profit"] = twoDecimalValue(yearProfit);
    s["profit_base"] = twoDecimalValue(base);
    s["tax_type"] = type;
    s["rate"] = rate;
    s["tax_estimate"] = twoDecimalValue(estimate);
    return answer(std::move(msg), std::move(s));
}

// A debit line booked as entertainment, judged by its subject, its own summary and the voucher's.
bool isEntertainmentExpense(const LocalVoucherEntry& e, std::string_view voucherResume) {
    // Explicit entertainment phrases match anywhere in the joined text; a bare "招待" counts only
    // when the subject is an administrative or selling expense.
    const std::string text = e.class_name + e.resume + std::string(voucherResume);
    if (containsAny(text, {"业务招待", "招待费"})) return true;
    return contains(text, "招待") && containsAny(e.class_name, {"管理费用", "销售费用"});
}

AgentStepLocalResult entertainment(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    // The year is the period's first four UTF-16 units, empty for shorter periods.
    const std::string year = utf16Length(call.period) >= 4 ? utf16Left(call.period, 4) : std::string();
    double ytd = 0, month = 0;
    // Only the year's vouchers that mention a reception: every match below contains "招待".
    std::vector<std::string> months;
    // The month list is built only when the year is four ASCII digits.
    if (year.size() == 4 && isAsciiDigits(year))
        for (int m = 1; m <= 12; ++m) months.push_back(PeriodUtil::makePeriod(std::stoi(year), m));
    for (const auto& v : c.ledger().listVouchersMentioning(call.company.tax_id, months, "招待")) {
        for (const auto& e : v.entries) {
            // Only debit lines add to the totals.
            if (e.class_side != 0 || !isEntertainmentExpense(e, v.resume)) continue;
            const double amount = Check::_entryAmt(e);
            ytd += amount;
            // The month figure counts only vouchers whose period equals the asked one.
            if (v.period == call.period) month += amount;
        }
    }
    if (isZero(ytd))
        return answer(c._empty((year.empty() ? call.period : year) + "年暂无业务招待费相关记账"),
                      noData("entertainment_adjust"));

    const auto income = c.ledger().buildIncomeStatement(call.period, ReportGranularity::year, call.company.tax_id);
    double revenue = Check::_lineAmount(income.lines, {"营业收入", "主营业务收入"}, true);
    // The yearly statement's period column holds last year's figure.
    if (isZero(revenue)) revenue = Check::_lineAmount(income.lines, {"营业收入", "主营业务收入"});
    // The limit is 0.5% of revenue and the share is 60% of spending, and the lower one is
    // deductible. For example, 10000 spent on revenue of 1,000,000 gives a limit of 5000, a share
    // of 6000 and an adjustment of 5000. Without revenue, the adjustment is 40% of spending.
    const double limit = revenue * 0.005;
    const double share = 0.6 * ytd;
    const double deductible = revenue > 0.005 ? std::min(share, limit) : share;
    // Floored at 0 and rounded to cents before it is shown and stored.
    const double adjust = round2(std::max(0.0, ytd - deductible));

    std::string msg = (year.empty() ? P : year + "年") + "业务招待费累计约 " + check::money(ytd) + "（本月 " +
                      check::money(month) + "）。";
    msg += isZero(revenue) ? std::string("本年收入暂缺，仅按发生额 40% 不得扣除粗算调增。")
                           : "本年收入约 " + check::money(revenue) + "，收入 5‰ 限额约 " + check::money(limit) +
                                 "；发生额 60% 为 " + check::money(share) + "，可扣取低后约 " +
                                 check::money(deductible) + "。";
    msg += "汇算清缴可能纳税调增约 " + formatShortest(adjust) + " 元（示意粗算，不含其他调整）。";

    Json s = check::summary("entertainment_adjust");
    s["ytd"] = twoDecimalValue(ytd);
    s["period_amount"] = twoDecimalValue(month);
    s["ytd_revenue"] = twoDecimalValue(revenue);
    s["deductible_estimate"] = twoDecimalValue(deductible);
    s["adjust_estimate"] = adjust;
    return answer(std::move(msg), std::move(s));
}

// Fixed text: reads neither the company nor the books, so it answers with no ledger open.
AgentStepLocalResult taxPolicy(Check&, const CheckCall&) {
    // Always reports one hit, so hasIssue would treat this answer as a finding.
    Json s = check::summary("tax_policy");
    s["hit_count"] = 1;
    s["policy"] = "small_scale_hint";
    return answer(
        "小规模纳税人常见税收优惠（政策口径以税局最新文件为准，以下为摘要提示）：\n"
        "· 增值税：月销售额未超一定额度可免征；征收率优惠（如 1%）等阶段性政策需核实时效；\n"
        "· 企业所得税：小型微利企业应纳税所得额分段减计、低税率；\n"
        "· 「六税两费」等地方税种可能有减征；\n"
        "· 具体适用条件（销售额、从业人数、资产总额等）请以当期政策与税局答复为准。\n"
        "如需结合本公司属期申报结果，请说明属期后我再查本地账本与申报摘要。",
        std::move(s));
}

}  // namespace

// risk_overview's list includes tax_rate_anomaly, so leaving it unregistered here makes the whole
// scan answer unsupported.
void registerTaxChecks(CheckRegistry& r) {
    r.add("tax_payable", taxPayable);
    r.add("tax_accrual", taxAccrual);
    r.add("input_cert", inputCert);
    r.add("tax_rate_anomaly", taxRateAnomaly);
    r.add("tax_identity_rate", taxIdentityRate);
    r.add("unbilled_revenue", unbilledRevenue);
    r.add("tax_burden", taxBurden);
    r.add("vat_estimate", vatEstimate);
    r.add("cit_estimate", citEstimate);
    r.add("entertainment_adjust", entertainment);
    r.add("tax_policy", taxPolicy);
}

}  // namespace tavrino
