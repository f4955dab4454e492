// Integrity of the month's books: balanced vouchers, red and duplicate vouchers, summaries and
// evidence, period-end zero and statement tie-outs, cash against bank, wrong-side balances.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "local/agent/agent_common.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

using Check = LocalAgentLedgerCheck;
using check::debitTotal;
using check::isZero;
using check::voucherLabel;
using agent::twoDecimalValue;

using check::answer;
using check::listed;

// The clean summary of a check without data: its id and no findings.
using check::noData;

using check::containsAny;
using check::startsWithAny;

// ---- vouchers ----

AgentStepLocalResult voucherBalance(Check& c, const CheckCall& call) {
    // Voided vouchers are counted but skipped. A voucher with no entries is a hit with reason 无分录
    // and adds nothing to the period totals. Otherwise its rounded debit-minus-credit difference
    // beyond half a cent makes it a hit.
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    // An empty period returns early with the no-data summary, so the counts below are never zero
    // because of missing vouchers.
    if (vouchers.empty()) return answer(c._empty(P + "还没有记账凭证"), noData("voucher_balance"));
    int64_t count = 0, voided = 0, emptyCount = 0;
    double periodDebit = 0, periodCredit = 0;
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : vouchers) {
        if (v.voided) {
            ++voided;
            continue;
        }
        ++count;
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        if (v.entries.empty()) {
            ++emptyCount;
            h["debit"] = 0.0, h["credit"] = 0.0, h["diff"] = 0.0, h["reason"] = "无分录";
            hits.push_back(std::move(h));
            lines.push_back("· " + voucherLabel(v) + "（" + v.date_record + "）无分录");
            continue;
        }
        double debit = 0, credit = 0;
        // class_side 0 is the debit side and any other value counts as credit. Example: entries of
        // 100 debit and 60 plus 40 credit give a diff of 0, so the voucher balances.
        for (const auto& e : v.entries) (e.class_side == 0 ? debit : credit) += Check::_entryAmt(e);
        periodDebit += debit, periodCredit += credit;
        // Rounding to two decimals before comparing keeps floating-point dust from flagging a
        // voucher, while a one-cent gap still does.
        const double diff = twoDecimalValue(debit - credit);
        if (std::fabs(diff) <= 0.005) continue;
        h["debit"] = twoDecimalValue(debit), h["credit"] = twoDecimalValue(credit), h["diff"] = diff;
        h["reason"] = "借贷不平";
        hits.push_back(std::move(h));
        lines.push_back("· " + voucherLabel(v) + "（" + v.date_record + "）借 " + formatFixed2(debit) + " / 贷 " +
                        formatFixed2(credit) + "，差 " + formatFixed2(diff));
    }
    Json s = check::summary("voucher_balance");
    s["voucher_count"] = count;
    s["voided_count"] = voided;
    // The period totals include only non-voided vouchers that have entries, whether or not those
    // vouchers balance.
    if (hits.empty()) {
        s["unbalanced_count"] = 0;
        s["period_debit"] = twoDecimalValue(periodDebit);
        s["period_credit"] = twoDecimalValue(periodCredit);
        std::string msg = P + "共检查 " + std::to_string(count) + " 张有效凭证，借贷均平衡。本期借方合计 " +
                          formatFixed2(periodDebit) + " 元，贷方合计 " + formatFixed2(periodCredit) + " 元。";
        if (voided > 0) msg += "（另有 " + std::to_string(voided) + " 张已作废未计入）";
        return answer(std::move(msg), std::move(s));
    }
    // empty_entry_count is set only when there are hits, and unbalanced_count includes the empty
    // vouchers.
    s["empty_entry_count"] = emptyCount;
    s["unbalanced_count"] = hits.size();
    s["period_debit"] = twoDecimalValue(periodDebit);
    s["period_credit"] = twoDecimalValue(periodCredit);
    std::string head = P + "有效凭证 " + std::to_string(count) + " 张，发现 " + std::to_string(hits.size()) + " 张异常";
    if (emptyCount > 0) head += "（其中 " + std::to_string(emptyCount) + " 张无分录）";
    return listed(head + "：", lines, hits, 12, std::move(s));
}

// A non-voided voucher is a hit when any entry amount is below -0.005, when its summary contains
// one of the three red or reversal words, or when its debit total is negative.
AgentStepLocalResult redVoucher(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        bool negativeLine = false;
        for (const auto& e : v.entries) negativeLine = negativeLine || Check::_entryAmt(e) < -0.005;
        const double debit = debitTotal(v);
        if (!negativeLine && !containsAny(v.resume, {"红字", "冲红", "冲销"}) && !(debit < -0.005)) continue;
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["resume"] = v.resume;
        h["debit_total"] = twoDecimalValue(debit);
        hits.push_back(std::move(h));
        lines.push_back("· " + voucherLabel(v) + "（" + v.date_record + "）" + v.resume + " 金额约 " + check::money(debit));
        // The scan stops at 20 hits, so hit_count is at most 20 and is not the full number of red
        // vouchers in the period.
        if (hits.size() == 20) break;
    }
    if (hits.empty()) return answer(c._empty(P + "暂无红字凭证"), noData("red_voucher"));
    Json s = check::summary("red_voucher");
    s["hit_count"] = hits.size();
    return listed(P + "红字/冲销相关凭证 " + std::to_string(hits.size()) + " 张：", lines, hits, 12, std::move(s));
}

// Groups non-voided vouchers by their trimmed summary together with their debit total formatted to
// two decimals; a group of two or more is a hit. groups keeps first-appearance order, and the map
// holds only indexes into it. Example: two "付房租" vouchers of 3000 share one key and form one hit
// with count 2.
AgentStepLocalResult duplicateVoucher(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    struct Group {
        std::string resume, amountText;
        std::vector<std::string> labels;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> groupOf;
    for (const auto& v : vouchers) {
        if (v.voided) continue;
        const std::string s = trim(v.resume);
        // Vouchers with a blank summary are never grouped, so identical amounts without text are
        // not reported.
        if (s.empty()) continue;
        const std::string amount = formatFixed2(debitTotal(v));
        const auto [it, added] = groupOf.try_emplace(s + "|" + amount, groups.size());
        // The group keeps the first voucher's untrimmed summary for display, while the key uses
        // trimmed text. Summaries that differ only in outer whitespace therefore share a group.
        if (added) groups.push_back({v.resume, amount, {voucherLabel(v)}});
        else groups[it->second].labels.push_back(voucherLabel(v));
    }
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& g : groups) {
        if (g.labels.size() < 2) continue;
        std::string labels;
        // At most five labels are joined for display; count still reports the full group size.
        for (size_t i = 0; i < g.labels.size() && i < 5; ++i) labels += (i ? "、" : "") + g.labels[i];
        // The amount is parsed back from the two-decimal key text, so it matches what was
        // compared; a failed parse becomes 0.
        const double amount = parseDouble(g.amountText).value_or(0);
        Json h = Json::object();
        h["resume"] = g.resume;
        h["amount"] = amount;
        h["count"] = g.labels.size();
        h["vouchers"] = labels;
        hits.push_back(std::move(h));
        lines.push_back("· 摘要「" + g.resume + "」金额 " + g.amountText + " 元出现 " + std::to_string(g.labels.size()) +
                        " 次（" + labels + "）");
    }
    if (hits.empty()) {
        // An empty period and a period without duplicates return different messages but the same
        // no-data summary.
        if (vouchers.empty()) return answer(c._empty(P + "暂无凭证"), noData("duplicate_voucher"));
        return answer(P + "未发现金额与摘要完全相同的重复入账。", noData("duplicate_voucher"));
    }
    Json s = check::summary("duplicate_voucher");
    s["hit_count"] = hits.size();
    return listed(P + "疑似重复入账 " + std::to_string(hits.size()) + " 组：", lines, hits, 12, std::move(s));
}

// ---- voucher text and evidence ----

bool isGeneric(std::string_view s) {
    // Matches only whole summaries after ASCII lower-casing, so "Test" is generic but "测试凭证" is
    // not.
    const std::string lower = asciiLower(s);
    for (std::string_view w : {"记账", "凭证", "无", "测试", "test", "转账", "付款", "收款", "费用", "报销"})
        if (lower == w) return true;
    return false;
}

// True when every UTF-16 unit of s is whitespace (the ASCII set, the ideographic space or the
// no-break space) or a character in allowed. An empty or all-space string also passes.
bool onlyFrom(std::string_view s, std::u16string_view allowed) {
    for (char16_t ch : toUtf16(s)) {
        const bool space = ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'\f' || ch == u'\v' ||
                           ch == u'\u3000' || ch == u'\u00a0';
        if (!space && allowed.find(ch) == std::u16string_view::npos) return false;
    }
    return true;
}

// The first pass counts each trimmed summary over non-voided vouchers, so the second pass can tell
// how many vouchers share a summary. One voucher can collect several reasons, which are joined
// with 、. The scan stops at 20 hits.
AgentStepLocalResult summaryNorm(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::unordered_map<std::string, int> counts;
    for (const auto& v : vouchers) {
        if (v.voided) continue;
        std::string s = trim(v.resume);
        if (!s.empty()) ++counts[std::move(s)];
    }
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : vouchers) {
        if (v.voided) continue;
        const std::string s = trim(v.resume);
        // Length is measured in UTF-16 units, so a two-character Chinese summary has length 2.
        const size_t len = utf16Length(s);
        std::vector<std::string> reasons;
        if (s.empty()) {
            reasons.push_back("摘要为空");
        } else {
            if (len == 1) reasons.push_back("摘要过短");
            if (isGeneric(s)) reasons.push_back("摘要过于笼统");
            // Example: "001-2" is made only of digits and the listed symbols and is flagged;
            // "5月工资" is not, because of its Chinese characters.
            if (onlyFrom(s, u"0123456789./-")) reasons.push_back("摘要几乎只有数字/符号");
            if (onlyFrom(s, u"。．.！!？?")) reasons.push_back("摘要无效");
            const auto it = counts.find(s);
            // Needs at least five vouchers with the same summary and a summary of at most six
            // units. Example: six vouchers all titled "付款" hit this rule, and also the generic
            // rule.
            if (it != counts.end() && it->second >= 5 && len <= 6) reasons.push_back("多张凭证共用过短摘要");
        }
        // Starts false for a voucher without entries, so only a voucher whose every entry has a
        // blank summary qualifies. Combined with len <= 2, this also catches an empty voucher
        // summary.
        bool linesBlank = !v.entries.empty();
        for (const auto& e : v.entries) linesBlank = linesBlank && trim(e.resume).empty();
        if (linesBlank && len <= 2) reasons.push_back("分录行也无摘要");
        if (reasons.empty()) continue;
        std::string reason;
        for (size_t i = 0; i < reasons.size(); ++i) reason += (i ? "、" : "") + reasons[i];
        const std::string shown = s.empty() ? "（空）" : s;
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["resume"] = shown;
        h["reason"] = reason;
        hits.push_back(std::move(h));
        lines.push_back("· " + voucherLabel(v) + "「" + shown + "」— " + reason);
        if (hits.size() == 20) break;
    }
    if (hits.empty()) {
        Json s = noData("summary_norm");
        // voucher_count counts every voucher returned for the period, voided ones included.
        s["voucher_count"] = vouchers.size();
        if (vouchers.empty()) return answer(c._empty(P + "暂无凭证可检查摘要"), std::move(s));
        return answer(P + "抽查摘要信息，未发现明显不规范项。", std::move(s));
    }
    Json s = check::summary("summary_norm");
    s["hit_count"] = hits.size();
    return listed(P + "摘要可能不规范的凭证 " + std::to_string(hits.size()) + " 张：", lines, hits, 12, std::move(s),
                  "\n建议写清「谁/什么业务/多少钱相关」，例如「收XX公司货款」「付张三差旅报销」。");
}

// Any non-voided voucher with a blank attachment path is a hit, up to 20. If every voucher is
// voided, hits stays empty while vouchers does not, so the all-attached message is given.
AgentStepLocalResult missingAttachment(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : vouchers) {
        if (v.voided || !trim(v.attachment_path).empty()) continue;
        const double amount = debitTotal(v);
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["resume"] = v.resume;
        h["amount"] = twoDecimalValue(amount);
        hits.push_back(std::move(h));
        lines.push_back("· " + voucherLabel(v) + "（" + v.date_record + "）" + v.resume + " 约 " + check::money(amount));
        if (hits.size() == 20) break;
    }
    if (hits.empty()) {
        if (vouchers.empty()) return answer(c._empty(P + "暂无凭证"), noData("missing_attachment"));
        return answer(P + "本期凭证均已关联附件，或本地未登记附件路径。", noData("missing_attachment"));
    }
    Json s = check::summary("missing_attachment");
    s["hit_count"] = hits.size();
    return listed(P + "未带发票/附件的凭证约 " + std::to_string(hits.size()) + " 张：", lines, hits, 12, std::move(s));
}

AgentStepLocalResult costNoInvoice(Check& c, const CheckCall& call) {
    const auto vouchers = c._vouchers(call.company, call.period);
    // The invoice count comes from the local invoice list for the period; it only changes the
    // wording of the no-hit answer.
    const size_t invoices = c.ledger().listInvoices(call.company.tax_id, std::nullopt, "", call.period).size();
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : vouchers) {
        if (v.voided) continue;
        std::string clue = v.resume;
        double amount = 0;
        bool any = false;
        for (const auto& e : v.entries) {
            const double a = Check::_entryAmt(e);
            // A cost line is a debit entry on one of the listed code prefixes, or on a subject
            // whose name has 成本, 费用 or 暂估, with an amount beyond half a cent.
            const bool cost = startsWithAny(e.class_id, {"5401", "5402", "5601", "5602", "5603"}) ||
                              containsAny(e.class_name, {"成本", "费用", "暂估"});
            if (!cost || e.class_side != 0 || std::fabs(a) <= 0.005) continue;
            any = true;
            amount += a;
            // The clue grows only with matching cost entries plus the voucher summary, so 暂估 in an
            // unrelated entry does not make the voucher provisional.
            clue += e.resume + e.class_name;
        }
        if (!any) continue;
        const bool provisional = contains(clue, "暂估");
        const bool noAttachment = trim(v.attachment_path).empty();
        // A voucher needs either the 暂估 clue or a blank attachment path to be listed; having both
        // only adds tags.
        if (!provisional && !noAttachment) continue;
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["resume"] = v.resume;
        h["amount"] = twoDecimalValue(amount);
        h["provisional"] = provisional;
        h["no_attachment"] = noAttachment;
        hits.push_back(std::move(h));
        // Example: a provisional voucher with no attachment is tagged "暂估、无附件"; one that only
        // lacks an attachment is tagged "无附件".
        std::string tags = provisional ? "暂估" : "";
        if (noAttachment) tags += tags.empty() ? "无附件" : "、无附件";
        lines.push_back("· " + voucherLabel(v) + " " + v.resume + " " + check::money(amount) + "（" + tags + "）");
        if (hits.size() == 20) break;
    }
    if (hits.empty()) {
        Json s = noData("cost_no_invoice");
        s["invoice_count"] = invoices;
        if (invoices == 0)
            return answer(c._empty(P + "暂无成本费用缺票或暂估线索（本地发票台账 0 张）"), std::move(s));
        return answer(P + "未发现明显的成本费用缺票/暂估未票凭证（本地发票台账 " + std::to_string(invoices) + " 张）。",
                      std::move(s));
    }
    Json s = check::summary("cost_no_invoice");
    s["hit_count"] = hits.size();
    return listed(P + "可能缺票/暂估相关凭证 " + std::to_string(hits.size()) + " 笔：", lines, hits, 12, std::move(s));
}

// Entries whose code starts with one of the four prefixes, or whose name contains 营业外, are summed
// by absolute value. Example: entries of -200 and 200 give 400, not 0. Subject names are kept once
// each in first-seen order, and entry summaries joined with ； stand in when the voucher summary is
// empty. The scan stops at 15 hits.
AgentStepLocalResult nonOperating(Check& c, const CheckCall& call) {
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        double amount = 0;
        bool any = false;
        std::vector<std::string> subjects, lineResumes;
        for (const auto& e : v.entries) {
            if (!startsWithAny(e.class_id, {"5301", "5711", "6301", "6711"}) && !contains(e.class_name, "营业外"))
                continue;
            any = true;
            amount += std::fabs(Check::_entryAmt(e));
            if (std::find(subjects.begin(), subjects.end(), e.class_name) == subjects.end())
                subjects.push_back(e.class_name);
            if (!e.resume.empty()) lineResumes.push_back(e.resume);
        }
        if (!any) continue;
        std::string resume = v.resume;
        if (resume.empty())
            for (size_t i = 0; i < lineResumes.size(); ++i) resume += (i ? "；" : "") + lineResumes[i];
        std::string names;
        for (size_t i = 0; i < subjects.size(); ++i) names += (i ? "、" : "") + subjects[i];
        Json h = Json::object();
        h["voucher"] = voucherLabel(v);
        h["date"] = v.date_record;
        h["resume"] = resume;
        h["amount"] = twoDecimalValue(amount);
        h["subjects"] = names;
        hits.push_back(std::move(h));
        lines.push_back("· " + voucherLabel(v) + " " + names + "：" + resume + " 约 " + check::money(amount));
        if (hits.size() == 15) break;
    }
    if (hits.empty()) return answer(c._empty(P + "暂无营业外收入/支出相关记账"), noData("non_operating"));
    Json s = check::summary("non_operating");
    s["hit_count"] = hits.size();
    return listed(P + "营业外相关业务 " + std::to_string(hits.size()) + " 笔：", lines, hits, 15, std::move(s));
}

// ---- period end and statements ----

AgentStepLocalResult plZero(Check& c, const CheckCall& call) {
    // P&L rows are reduced to their own parts so a parent does not repeat its children's balances.
    // Open leaves are sorted by absolute net ending, largest first; stable_sort keeps the
    // balance-row order among equal values. moved only changes the wording.
    const auto rows = c._balances(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<const SubjectBalanceRow*> pl;
    for (const auto& r : rows)
        if (Check::_isPlClassId(r.classId)) pl.push_back(&r);
    // No P&L rows at all is treated as missing data, which is not the same answer as all rows
    // being zero.
    if (pl.empty()) return answer(c._empty(P + "暂无损益类科目余额数据"), noData("pl_zero"));
    const OwnParts leaves(pl);
    std::vector<const SubjectBalanceRow*> open;
    int64_t moved = 0;
    for (const auto* r : leaves) {
        if (std::fabs(r->endingDebit - r->endingCredit) > 0.005) open.push_back(r);
        if (std::fabs(r->periodDebit) > 0.005 || std::fabs(r->periodCredit) > 0.005) ++moved;
    }
    std::stable_sort(open.begin(), open.end(), [](const auto* a, const auto* b) {
        return std::fabs(a->endingDebit - a->endingCredit) > std::fabs(b->endingDebit - b->endingCredit);
    });
    Json s = check::summary("pl_zero");
    s["non_zero_count"] = open.size();
    s["moved_leaf_count"] = moved;
    if (open.empty()) {
        // Example: three leaves moved and none is open, so the answer says three leaves moved and
        // were carried to zero.
        return answer(moved == 0 ? P + "损益类科目期末余额均为 0（本期暂无明显损益发生额）。"
                                 : P + "本期有 " + std::to_string(moved) + " 个损益叶子科目发生过额，且期末均已结转为 0。",
                      std::move(s));
    }
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto* r : open) {
        const double ending = r->endingDebit - r->endingCredit;
        Json h = Json::object();
        h["class_id"] = r->classId;
        h["class_name"] = r->className;
        h["ending"] = twoDecimalValue(ending);
        hits.push_back(std::move(h));
        // A net ending of zero or more is labelled debit/positive, and a negative one
        // credit/negative.
        lines.push_back("· " + r->classId + " " + r->className + " 期末 " + check::money(ending) +
                        (ending >= 0 ? "（借/正）" : "（贷/负）"));
    }
    return listed(
        P + "有 " + std::to_string(open.size()) + " 个损益叶子科目期末未清零：" +
            (moved == 0 ? "期末仍有余额，请核对结转凭证或科目归属。" : "像是尚未做期末损益结转（或结转不完整）。"),
        lines, hits, 15, std::move(s));
}

// True when the trimmed name has 合计 together with either 所有者权益 or 股东权益.
bool isEquityTotal(std::string_view name) {
    const std::string n = trim(name);
    return (contains(n, "所有者权益") && contains(n, "合计")) || (contains(n, "股东权益") && contains(n, "合计"));
}

AgentStepLocalResult bsTie(Check& c, const CheckCall& call) {
    // Rows are scanned in order and a later matching row overwrites an earlier one, so the last
    // match of each kind wins.
    const auto bs = c.ledger().buildBalanceSheet(call.period, ReportGranularity::month, call.company.tax_id);
    const std::string P = Check::_periodZh(call.period);
    double assets = 0, liabEquity = 0, liabilities = 0, equity = 0;
    for (const auto& r : bs.rows) {
        if (Check::_isBsAssetTotalName(r.leftName)) assets = r.leftEnding;
        if (Check::_isBsLiabEquityTotalName(r.rightName)) liabEquity = r.rightEnding;
        if (Check::_isBsLiabTotalName(r.rightName)) liabilities = r.rightEnding;
        if (isEquityTotal(r.rightName)) equity = r.rightEnding;
    }
    auto zero = [](double x) { return std::fabs(x) < 0.005; };
    if (zero(assets) && zero(liabEquity) && zero(liabilities) && zero(equity)) {
        Json s = check::summary("bs_tie");
        s["assets"] = 0.0;
        s["liab_equity"] = 0.0;
        return answer(c._empty(P + "资产负债表暂无有效余额可勾稽"), std::move(s));
    }
    // When the combined liabilities-and-equity row is zero but either part was found, their sum
    // stands in for it. Example: liabilities 400 and equity 600 give 1000.
    if (zero(liabEquity) && (!zero(liabilities) || !zero(equity))) liabEquity = liabilities + equity;
    const double diff = twoDecimalValue(assets - liabEquity);
    // The tolerance is five cents plus a tiny epsilon, so a rounded diff of exactly 0.05 still
    // counts as balanced. Example: assets 1000.00 and 999.96 give a diff of 0.04, which is
    // balanced.
    const bool balanced = std::fabs(diff) <= 0.05 + 1e-9;
    Json s = check::summary("bs_tie");
    s["balanced"] = balanced;
    s["assets"] = twoDecimalValue(assets);
    s["liab_equity"] = twoDecimalValue(liabEquity);
    s["liabilities"] = twoDecimalValue(liabilities);
    s["equity"] = twoDecimalValue(equity);
    s["diff"] = diff;
    const std::string first = "资产合计 " + check::money(assets);
    const std::string second = "负债和所有者权益 " + check::money(liabEquity);
    // The split into liabilities and equity is shown only when at least one of them is non-zero.
    const bool third = !zero(liabilities) || !zero(equity);
    const std::string thirdText = "其中负债合计 " + check::money(liabilities) + "、所有者权益合计 " + check::money(equity);
    if (balanced)
        return answer(P + "资产负债勾稽平衡：" + first + " = " + second + "。" + (third ? thirdText : ""), std::move(s));
    return answer(P + "资产负债勾稽不平：" + first + "；" + second + (third ? "；" + thirdText : "") + "，差额 " +
                      formatFixed2(diff) + " 元。常见原因：损益未结转完整、权益类科目漏记、或报表取数口径不一致。",
                  std::move(s));
}

// Builds the month's income statement, balance sheet and cash-flow statement and reports headline
// figures without flagging anything. Income lines are read through _lineAmount, balance-sheet rows
// keep the last match, and operating cash flow takes the first matching line.
AgentStepLocalResult threeReports(Check& c, const CheckCall& call) {
    LocalLedger& l = c.ledger();
    const std::string& tax = call.company.tax_id;
    const auto income = l.buildIncomeStatement(call.period, ReportGranularity::month, tax);
    const auto bs = l.buildBalanceSheet(call.period, ReportGranularity::month, tax);
    const auto cf = l.buildCashFlowStatement(call.period, ReportGranularity::month, tax);
    const std::string P = Check::_periodZh(call.period);
    const double revenue = Check::_lineAmount(income.lines, {"营业收入", "主营业务收入"});
    const double cost = Check::_lineAmount(income.lines, {"营业成本", "主营业务成本"});
    const double netProfit = Check::_lineAmount(income.lines, {"净利润"});
    double assets = 0, cash = 0, liabilities = 0, equity = 0, opCf = 0;
    for (const auto& r : bs.rows) {
        if (contains(r.leftName, "资产合计")) assets = r.leftEnding;
        if (contains(r.leftName, "货币资金")) cash = r.leftEnding;
        if (contains(r.rightName, "负债合计")) liabilities = r.rightEnding;
        if (isEquityTotal(r.rightName)) equity = r.rightEnding;
    }
    for (const auto& line : cf.lines) {
        if (contains(line.name, "经营活动产生的现金流量净额")) {
            opCf = line.periodAmount;
            break;
        }
    }
    auto zero = [](double x) { return std::fabs(x) < 0.005; };
    // The answer counts as empty only when revenue, net profit and assets are all zero; cost or
    // cash alone do not prevent it.
    if (zero(revenue) && zero(netProfit) && zero(assets))
        return answer(c._empty(P + "三大报表暂无有效数据"), noData("three_reports"));
    const auto files = l.listDeclareReports(call.period, tax);
    size_t withFile = 0;
    for (const auto& f : files)
        if (!trim(f.file_path).empty()) ++withFile;
    const std::string fileText =
        files.empty() ? "\n本地申报三大表文件登记：暂无记录（与账本摘要无关；申报前可在桌面端生成/登记）。"
                      : "\n本地申报三大表文件登记 " + std::to_string(files.size()) + " 份（有文件 " +
                            std::to_string(withFile) + " / 缺文件 " + std::to_string(files.size() - withFile) + "）。";
    Json s = check::summary("three_reports");
    s["revenue"] = twoDecimalValue(revenue);
    s["cost"] = twoDecimalValue(cost);
    s["net_profit"] = twoDecimalValue(netProfit);
    s["assets"] = twoDecimalValue(assets);
    s["liabilities"] = twoDecimalValue(liabilities);
    s["equity"] = twoDecimalValue(equity);
    s["cash"] = twoDecimalValue(cash);
    s["op_cf"] = twoDecimalValue(opCf);
    s["declare_report_count"] = files.size();
    const std::string msg = P + "三大表摘要（来自本地账本）：\n· 利润表：收入 " + formatFixed2(revenue) + "，成本 " +
                            formatFixed2(cost) + "，净利润 " + formatFixed2(netProfit) + "\n· 资产负债表：资产合计 " +
                            formatFixed2(assets) + "，负债合计 " + formatFixed2(liabilities) +
                            (zero(equity) ? "" : "，权益合计 " + formatFixed2(equity)) + "，货币资金 " +
                            formatFixed2(cash) + "\n· 现金流量表：经营现金流净额 " + formatFixed2(opCf) +
                            "\n（完整表格请在桌面端报表页查看）" + fileText;
    return answer(msg, std::move(s));
}

// ---- cash and balances ----

AgentStepLocalResult cashBank(Check& c, const CheckCall& call) {
    // Collects independent views of cash and reports each comparison that is available, not a
    // single verdict. The views are the cash-flow ending and opening, the balance-sheet 货币资金, the
    // subject balances under three code prefixes, and the month's bank flows.
    LocalLedger& l = c.ledger();
    const std::string& tax = call.company.tax_id;
    const auto cf = l.buildCashFlowStatement(call.period, ReportGranularity::month, tax);
    const auto bs = l.buildBalanceSheet(call.period, ReportGranularity::month, tax);
    const std::string P = Check::_periodZh(call.period);
    // Falls back to the year-to-date amount when the period amount is zero. Example: period 0 and
    // ytd 5000 give 5000.
    auto pick = [](const IncomeStatementLine& line) {
        return std::fabs(line.periodAmount) <= 0.005 ? line.ytdAmount : line.periodAmount;
    };
    double ending = 0, opening = 0, bsCash = 0;
    for (const auto& line : cf.lines) {
        if (contains(line.name, "期末现金") || contains(line.name, "现金等价物余额")) ending = pick(line);
        if (contains(line.name, "期初现金")) opening = pick(line);
    }
    for (const auto& r : bs.rows)
        if (contains(r.leftName, "货币资金")) bsCash = r.leftEnding;
    const auto rows = c._balances(call.company, call.period);
    double subjectCash = 0;
    for (std::string_view prefix : {"1001", "1002", "1012"}) {
        std::vector<const SubjectBalanceRow*> group;
        for (const auto& r : rows)
            if (startsWith(r.classId, prefix)) group.push_back(&r);
        // Each prefix group is reduced to its own parts separately, so children are not added on
        // top of their parent; the three groups are then summed.
        for (const auto* r : OwnParts(group)) subjectCash += r->endingDebit - r->endingCredit;
    }
    const auto flows = l.listBankFlows(call.period, tax);
    double in = 0, out = 0;
    std::optional<double> lastBalance;
    for (const auto& f : flows) {
        (f.direction == 1 ? in : out) += f.amount;
        if (!lastBalance && std::fabs(f.balance) >= 0.005) lastBalance = f.balance;
    }
    auto zero = [](double x) { return std::fabs(x) < 0.005; };
    // The answer is empty only when every view is zero and there are no flows.
    if (zero(ending) && zero(bsCash) && zero(subjectCash) && flows.empty())
        return answer(c._empty(P + "暂无现金流量表/货币资金/银行流水可核对"), noData("cash_bank"));

    const double diff = twoDecimalValue(ending - bsCash);
    std::optional<bool> matched;
    // matched stays empty when either side is zero, and the message then says one side is missing.
    // Otherwise a gap of up to one yuan matches. Example: 10000.50 against 10000 gives a diff of
    // 0.50, which matches.
    if (!zero(ending) && !zero(bsCash)) matched = std::fabs(diff) <= 1 + 1e-9;
    std::vector<std::string> lines;
    if (!zero(ending) || !zero(bsCash)) {
        if (!matched)
            lines.push_back("现金流量表期末现金 " + check::money(ending) + "；资产负债表货币资金 " + check::money(bsCash) +
                            "（一侧暂缺，暂不能判定是否一致）");
        else if (*matched)
            lines.push_back("现金流量表期末现金与资产负债表货币资金基本一致（约 " + check::money(bsCash) + "）");
        else
            lines.push_back("现金流量表期末现金 " + check::money(ending) + "，资产负债表货币资金 " + check::money(bsCash) +
                            "，差额 " + check::money(diff) + "，建议核对未达账项或报表生成口径");
    }
    if (!zero(subjectCash)) {
        std::string line = "科目余额（现金/银行/其他货币资金合计）约 " + check::money(subjectCash);
        if (!zero(bsCash)) {
            const double subjectDiff = twoDecimalValue(subjectCash - bsCash);
            // The subject-to-report comparison uses the same one-yuan threshold and is skipped
            // when the report figure is zero.
            line += std::fabs(subjectDiff) > 1 ? "，与报表差额 " + check::money(subjectDiff) : "，与报表货币资金基本一致";
        }
        lines.push_back(std::move(line));
    }
    if (!flows.empty()) {
        std::string line = "本期银行流水收入 " + formatFixed2(in) + "、支出 " + formatFixed2(out) + "，净流入 " +
                           check::money(in - out) + "（" + std::to_string(flows.size()) + " 笔）";
        if (lastBalance) line += "；流水末笔余额约 " + check::money(*lastBalance);
        lines.push_back(std::move(line));
        // The flow net is compared with the statement's net change only when both opening and
        // ending are non-zero. Example: in 8000 and out 3000, against opening 20000 and ending
        // 24000, give a gap of 5000 − 4000 = 1000.
        if (!zero(opening) && !zero(ending)) {
            const double gap = twoDecimalValue((in - out) - (ending - opening));
            lines.push_back("报表现金净变动约 " + check::money(ending - opening) + "；与流水净额差额 " + check::money(gap) +
                            "（流水未必覆盖全部现金及等价物，仅供参考）");
        }
    }
    Json s = check::summary("cash_bank");
    s["cf_ending"] = twoDecimalValue(ending);
    s["cf_opening"] = twoDecimalValue(opening);
    s["bs_cash"] = twoDecimalValue(bsCash);
    s["subject_cash"] = twoDecimalValue(subjectCash);
    s["diff_cf_bs"] = diff;
    // Null means the comparison could not be made; otherwise the value is a boolean.
    s["matched_cf_bs"] = matched ? Json(*matched) : Json(nullptr);
    s["flow_in"] = twoDecimalValue(in);
    s["flow_out"] = twoDecimalValue(out);
    s["flow_net"] = twoDecimalValue(in - out);
    s["flow_count"] = flows.size();
    if (lastBalance) s["flow_last_balance"] = twoDecimalValue(*lastBalance);
    std::string msg = P + "现金/银行核对：";
    for (const auto& line : lines) msg += "\n· " + line;
    return answer(std::move(msg), std::move(s));
}

AgentStepLocalResult abnormalBalance(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    // Each subject's own part is judged: 1002 overdrawn on itself is a hit beside its sound children.
    for (const SubjectBalanceRow* part : OwnParts(rows)) {
        const SubjectBalanceRow& r = *part;
        const std::string code = trim(r.classId);
        const double ending = r.endingDebit - r.endingCredit;
        if (code.empty() || std::fabs(ending) < 0.005) continue;
        std::string reason;
        if ((startsWithAny(code, {"1403", "1405"}) || containsAny(r.className, {"原材料", "库存商品"})) && ending < -0.005)
            reason = "存货期末负数余额";
        else if (startsWith(code, "1") && ending < -0.005)
            reason = "资产类出现贷方余额";
        else if (startsWithAny(code, {"2", "3", "4"}) && ending > 0.005)
            reason = "负债/权益类出现借方余额";
        if (reason.empty()) continue;
        Json h = Json::object();
        h["class_id"] = r.classId;
        h["class_name"] = r.className;
        h["ending"] = twoDecimalValue(ending);
        h["reason"] = reason;
        hits.push_back(std::move(h));
        lines.push_back("· " + r.className + "(" + r.classId + ") " + check::money(ending) + " — " + reason);
        if (hits.size() == 20) break;
    }
    // With no hit, the answer is a plain message with the no-data summary; an empty balance list
    // also ends here, not in _empty.
    if (hits.empty()) return answer(P + "未发现明显的余额方向异常或存货负数。", noData("abnormal_balance"));
    Json s = check::summary("abnormal_balance");
    s["hit_count"] = hits.size();
    return listed(P + "发现 " + std::to_string(hits.size()) + " 个异常余额科目：", lines, hits, 12, std::move(s));
}

}  // namespace

// Accepts the exact 资产合计, or a name containing it that mentions neither 流动 nor 非流动, which keeps
// current and non-current subtotals out.
bool LocalAgentLedgerCheck::_isBsAssetTotalName(std::string_view name) {
    const std::string n = trim(name);
    if (n.empty()) return false;
    return n == "资产合计" || (contains(n, "资产合计") && !contains(n, "流动") && !contains(n, "非流动"));
}

// Names containing 权益 are excluded, so the combined liabilities-and-equity row is not taken as the
// liabilities total.
bool LocalAgentLedgerCheck::_isBsLiabTotalName(std::string_view name) {
    const std::string n = trim(name);
    return n == "负债合计" ||
           (contains(n, "负债合计") && !contains(n, "流动") && !contains(n, "非流动") && !contains(n, "权益"));
}

// Accepts one of the three combined phrases, or a name with 负债, 权益 and 合计 that is not a current or
// non-current subtotal.
bool LocalAgentLedgerCheck::_isBsLiabEquityTotalName(std::string_view name) {
    const std::string n = trim(name);
    if (n.empty()) return false;
    return containsAny(n, {"负债和所有者权益", "负债及所有者权益", "负债和股东权益"}) ||
           (contains(n, "负债") && contains(n, "权益") && contains(n, "合计") && !contains(n, "流动") &&
            !contains(n, "非流动"));
}

// Registers twelve ids, including pl_zero, which close_blockers requires among its sub-checks.
void registerIntegrityChecks(CheckRegistry& r) {
    r.add("voucher_balance", voucherBalance);
    r.add("red_voucher", redVoucher);
    r.add("duplicate_voucher", duplicateVoucher);
    r.add("summary_norm", summaryNorm);
    r.add("missing_attachment", missingAttachment);
    r.add("cost_no_invoice", costNoInvoice);
    r.add("non_operating", nonOperating);
    r.add("pl_zero", plZero);
    r.add("bs_tie", bsTie);
    r.add("three_reports", threeReports);
    r.add("cash_bank", cashBank);
    r.add("abnormal_balance", abnormalBalance);
}

}  // namespace tavrino
