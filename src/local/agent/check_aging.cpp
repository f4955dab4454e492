// Working-capital balances that stay on the books: aging of open items, parties carried on both
// sides, prepayments and advances still open, advance recognition, suspense items, receivable
// concentration and notes falling due.
#include <algorithm>
#include <cmath>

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

// A positive value means a net debit ending balance. Most callers take fabs, so the direction is
// dropped.
double netDebit(const SubjectBalanceRow& r) { return r.endingDebit - r.endingCredit; }

// Own parts of the whole sheet, in code order, that carry a balance and pass `keep`.
template <class Keep>
OwnParts balanceLeaves(const std::vector<SubjectBalanceRow>& rows, Keep keep) {
    OwnParts parts(rows);
    // A row counts only when its net ending balance is at least a cent. For example, debit 100.004
    // against credit 100 nets 0.004 and is dropped.
    parts.keepIf([&](const SubjectBalanceRow& r) { return std::fabs(netDebit(r)) >= 0.005 && keep(r); });
    return parts;
}

// One line item with an age (open items) or without one (balances).
struct AgedHit {
    std::string name, className, period, source, side;
    // Always a magnitude: the open item's remaining amount or the absolute net balance.
    double amount = 0;
    // Months from the hit's period to the checked period. Balance rows always carry 0.
    int64_t age = 0;
};

// class_name is written only on request, and side only when set, which happens in the suspense
// balance fallback.
Json agedJson(const AgedHit& h, bool withClassName) {
    Json m = Json::object();
    m["name"] = h.name;
    if (withClassName) m["class_name"] = h.className;
    m["amount"] = twoDecimalValue(h.amount);
    m["period"] = h.period;
    m["age_months"] = h.age;
    m["source"] = h.source;
    if (!h.side.empty()) m["side"] = h.side;
    return m;
}

// The name falls back to the subject name when the open item has no counterpart.
AgedHit fromItem(const OpenItem& i, int64_t age) {
    return {i.counterpart.empty() ? i.class_name : i.counterpart, i.class_name, i.period, "open_item", "", i.remaining,
            age};
}

AgedHit fromBalance(const SubjectBalanceRow& r, const std::string& period) {
    return {r.className, r.className, period, "balance", "", std::fabs(netDebit(r)), 0};
}

// Oldest first. A stable sort keeps the source order among equal ages.
void sortByAge(std::vector<AgedHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const AgedHit& a, const AgedHit& b) { return a.age > b.age; });
}

// An age of 0 prints the noAge text, so current-month open items and balance rows read alike.
std::string agedLine(const AgedHit& h, std::string_view noAge) {
    return "· " + h.name + " " + money(h.amount) + "（" +
           (h.age > 0 ? "约 " + std::to_string(h.age) + " 个月" : std::string(noAge)) + "）";
}

// ---- aging and stuck balances ----

AgentStepLocalResult aging(Check& c, const CheckCall& call) {
    // Open items whose period lies after the checked period give a negative age and are dropped.
    const auto items = c.ledger().listOpenItems(call.company.tax_id, true);
    const auto rows = c._balances(call.company, call.period);
    std::vector<AgedHit> hits;
    for (const auto& i : items) {
        const int64_t age = Check::_monthDiff(i.period, call.period);
        if (age >= 0) hits.push_back(fromItem(i, age));
    }
    // Falls back to balance rows with the listed code prefixes only when no open item qualified.
    // Those hits all have age 0.
    if (hits.empty())
        for (const auto* r : balanceLeaves(rows, [](const SubjectBalanceRow& r) {
                 return startsWithAny(r.classId, {"1122", "1123", "1221", "2202", "2203", "2241"});
             }))
            hits.push_back(fromBalance(*r, call.period));
    if (hits.empty()) return answer(c._empty("暂无往来挂账可出具账龄"), noData("aging"));
    sortByAge(hits);
    // Example: ages {13, 7, 2} give long_count 2 and over_year_count 1.
    const int64_t longCount = std::count_if(hits.begin(), hits.end(), [](const AgedHit& h) { return h.age >= 6; });
    const int64_t yearCount = std::count_if(hits.begin(), hits.end(), [](const AgedHit& h) { return h.age >= 12; });
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (const auto& h : hits) maps.push_back(agedJson(h, false)), lines.push_back(agedLine(h, "当期"));
    std::string note;
    if (longCount > 0) {
        note = "\n其中挂账≥6个月 " + std::to_string(longCount) + " 笔";
        if (yearCount > 0) note += "、≥12个月 " + std::to_string(yearCount) + " 笔";
        note += "，建议优先清理。";
    }
    Json s = check::summary("aging");
    // hit_count reports every hit, although listed receives 15 alongside the lines.
    s["hit_count"] = hits.size();
    s["long_count"] = longCount;
    s["over_year_count"] = yearCount;
    return listed("往来账龄（摘要）共 " + std::to_string(hits.size()) + " 笔：", lines, maps, 15, std::move(s), note);
}

// The party of a subject name: prefixes cut in order, then one leading separator.
std::string partyOf(std::string name, std::initializer_list<std::string_view> prefixes) {
    // Prefixes are tried in order on the shrinking name. For example, "预收账款-甲公司" loses "预收账款" and
    // then "-", leaving "甲公司"; "预收" is not cut as well because the name no longer starts with it.
    for (auto p : prefixes)
        if (startsWith(name, p)) name = name.substr(p.size());
    // Only the first matching separator is removed, and only once.
    for (std::string_view sep : {"-", "—", "_"})
        if (startsWith(name, sep)) {
            name = name.substr(sep.size());
            break;
        }
    return trim(name);
}

// Collects each party's balance into one of four buckets, then reports parties found in both the
// receivable and advance buckets, or in both the payable and prepaid buckets.
AgentStepLocalResult dualHang(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    using PartyMap = std::vector<std::pair<std::string, double>>;
    PartyMap receivable, advance, payable, prepaid;
    // A party seen twice in one bucket keeps only the last amount, not a sum.
    const auto put = [](PartyMap& m, const std::string& party, double amount) {
        auto it = std::find_if(m.begin(), m.end(), [&](const auto& p) { return p.first == party; });
        if (it == m.end()) m.push_back({party, amount});
        else it->second = amount;
    };
    for (const auto* r : balanceLeaves(rows, [](const SubjectBalanceRow&) { return true; })) {
        const double amount = std::fabs(netDebit(*r));
        // The else-if order decides a row's bucket. Code 1122 wins first; after it, a name
        // containing 预收 goes to advance whatever its code.
        if (startsWith(r->classId, "1122")) put(receivable, partyOf(r->className, {"应收账款"}), amount);
        else if (startsWith(r->classId, "2203") || contains(r->className, "预收"))
            put(advance, partyOf(r->className, {"预收账款", "预收"}), amount);
        else if (startsWith(r->classId, "2202")) put(payable, partyOf(r->className, {"应付账款"}), amount);
        else if (startsWith(r->classId, "1123") || contains(r->className, "预付"))
            put(prepaid, partyOf(r->className, {"预付账款", "预付"}), amount);
    }
    std::vector<Json> hits;
    std::vector<std::string> lines;
    const auto pair = [&](const PartyMap& a, const PartyMap& b, const std::string& issue) {
        for (const auto& [party, amountA] : a) {
            // Empty parties are skipped. They arise when the subject name is only the prefix, such
            // as a bare "应收账款".
            if (party.empty()) continue;
            auto it = std::find_if(b.begin(), b.end(), [&](const auto& p) { return p.first == party; });
            if (it == b.end()) continue;
            Json h = Json::object();
            h["party"] = party;
            h["issue"] = issue;
            // a and b are raw magnitudes, not rounded, while the line text shows them to two
            // decimals.
            h["a"] = amountA;
            h["b"] = it->second;
            hits.push_back(std::move(h));
            lines.push_back("· " + party + "：" + issue + "（" + formatFixed2(amountA) + " / " + formatFixed2(it->second) +
                            "）");
        }
    };
    pair(receivable, advance, "既挂应收又挂预收");
    pair(payable, prepaid, "既挂应付又挂预付");
    const std::string P = Check::_periodZh(call.period);
    if (hits.empty()) return answer(P + "未发现同一单位双向挂账（应收/预收或应付/预付）。", noData("dual_hang"));
    Json s = check::summary("dual_hang");
    s["hit_count"] = hits.size();
    return listed(P + "双向挂账 " + std::to_string(hits.size()) + " 家，建议核对后对冲：", lines, hits, 12,
                  std::move(s));
}

// Lists balance rows matched by code prefix or by 预付 in the name. It has no age data, only ending
// magnitudes.
AgentStepLocalResult prepaidStuck(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    const auto found = balanceLeaves(rows, [](const SubjectBalanceRow& r) {
        return startsWith(r.classId, "1123") || contains(r.className, "预付");
    });
    if (found.empty()) return answer(c._empty(P + "暂无预付账款挂账"), noData("prepaid_stuck"));
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto* r : found) {
        Json h = Json::object();
        h["class_name"] = r->className;
        h["ending"] = twoDecimalValue(std::fabs(netDebit(*r)));
        hits.push_back(std::move(h));
        lines.push_back("· " + r->className + " " + money(std::fabs(netDebit(*r))));
    }
    Json s = check::summary("prepaid_stuck");
    s["hit_count"] = found.size();
    return listed(P + "仍有预付挂账 " + std::to_string(found.size()) + " 项（可能只有付款未费用化）：", lines, hits, 15,
                  std::move(s), "\n建议核对是否已收票/已入成本费用。");
}

// The aged list a "stuck" check reports: its long hits, or all hits when none is long.
struct Reported {
    // The long hits, or every hit when none reached the threshold.
    std::vector<AgedHit> list;
    // Number of hits at or past the threshold. It is 0 when the whole list was kept as a fallback.
    int64_t longCount = 0;
    double total = 0;
};

// Example with min 6: ages {8, 3} report {8} with longCount 1, while ages {3, 2} report both with
// longCount 0. The total is rounded to two decimals.
Reported reportedList(std::vector<AgedHit> hits, int64_t min) {
    Reported r;
    for (const auto& h : hits)
        if (h.age >= min) r.list.push_back(h);
    r.longCount = static_cast<int64_t>(r.list.size());
    // hits is moved only when nothing was copied out, and it is not read afterwards.
    if (r.list.empty()) r.list = std::move(hits);
    for (const auto& h : r.list) r.total += h.amount;
    r.total = twoDecimalValue(r.total);
    return r;
}

// The remark depends only on longCount, so any list without long hits gets the balance wording.
std::string stuckRemark(const Reported& r, int64_t min) {
    return r.longCount > 0 ? "（其中 ≥" + std::to_string(min) + " 个月 " + std::to_string(r.longCount) + " 项）"
                           : "（开放项账龄不足，下列为科目余额）";
}

AgentStepLocalResult advanceStuck(Check& c, const CheckCall& call) {
    // Reads age_months_min through intArg, passing 6, 3 and 24.
    const int64_t min = check::intArg(call.args, "age_months_min", 6, 3, 24);
    std::vector<AgedHit> hits;
    for (const auto& i : c.ledger().listOpenItems(call.company.tax_id, true)) {
        // An item is an advance by code prefix, by 预收 anywhere in the joined name, summary and
        // counterpart text, or by an item_type containing either listed token.
        const bool isAdvance = startsWith(i.class_id, "2203") || contains(i.class_name + i.resume + i.counterpart, "预收") ||
                               containsAny(i.item_type, {"advance", "prepay_recv"});
        const int64_t age = Check::_monthDiff(i.period, call.period);
        // Only items already past min are collected, so open-item hits always count as long.
        // Balance fallback hits, aged 0, never do.
        if (isAdvance && age >= min) hits.push_back(fromItem(i, age));
    }
    // Balance rows are consulted only when no open item qualified.
    if (hits.empty()) {
        const auto rows = c._balances(call.company, call.period);
        for (const auto* r : balanceLeaves(rows, [](const SubjectBalanceRow& r) {
                 return startsWith(r.classId, "2203") || contains(r.className, "预收");
             }))
            hits.push_back(fromBalance(*r, call.period));
    }
    const std::string P = Check::_periodZh(call.period);
    if (hits.empty()) {
        Json s = noData("advance_stuck");
        s["age_months_min"] = min;
        return answer(P + "未发现预收长期挂账（阈值 ≥" + std::to_string(min) + " 个月；科目余额亦无预收明细）。",
                      std::move(s));
    }
    sortByAge(hits);
    const Reported rep = reportedList(std::move(hits), min);
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (const auto& h : rep.list) maps.push_back(agedJson(h, false)), lines.push_back(agedLine(h, "账龄未知(科目余额)"));
    Json s = check::summary("advance_stuck");
    s["hit_count"] = rep.list.size();
    s["long_count"] = rep.longCount;
    s["age_months_min"] = min;
    s["total"] = rep.total;
    return listed(P + "预收挂账关注 " + std::to_string(rep.list.size()) + " 项，合计约 " + money(rep.total) +
                      stuckRemark(rep, min) + "：",
                  lines, maps, 15, std::move(s), "\n建议核对是否应确认收入或退款。");
}

// ---- advance recognition and suspense items ----

bool isAdvanceSubject(std::string_view code, std::string_view name) {
    return startsWith(code, "2203") || containsAny(name, {"预收", "合同负债"});
}

// Totals opening, new, recognized and ending advance balances across own parts. Recognition is the
// advance subjects' period debits; when those are zero, it is rebuilt from vouchers that debit an
// advance subject and credit revenue.
AgentStepLocalResult advanceProgress(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    double opening = 0, added = 0, ending = 0, debits = 0;
    struct SubjectHit {
        std::string name;
        double opening, ending, recognized, added;
    };
    std::vector<SubjectHit> subjects;
    for (const auto* r : OwnParts(rows)) {
        if (!isAdvanceSubject(r->classId, r->className)) continue;
        const double end = std::fabs(netDebit(*r));
        // The opening balance is taken as credit minus debit and then made absolute, so a debit
        // opening also adds to the opening total.
        const double openCredit = r->openingCredit - r->openingDebit;
        const double open = std::fabs(openCredit) > 0.005 ? std::fabs(openCredit) : 0;
        opening += open, added += r->periodCredit, ending += end, debits += r->periodDebit;
        if (end > 0.005 || r->periodDebit > 0.005 || r->periodCredit > 0.005)
            subjects.push_back({r->className, open, end, r->periodDebit, r->periodCredit});
    }
    double recognized = debits;
    // The voucher fallback runs only when the period debits round to zero.
    if (!(std::fabs(debits) > 0.005)) {
        recognized = 0;
        for (const auto& v : c._vouchers(call.company, call.period)) {
            if (v.voided) continue;
            double sum = 0;
            bool advanceDebit = false, revenueCredit = false;
            for (const auto& e : v.entries) {
                if (e.class_side == 0 && isAdvanceSubject(e.class_id, e.class_name)) {
                    advanceDebit = true;
                    sum += Check::_entryAmt(e);
                }
                if (e.class_side == 1 && Check::_isRevenueCredit(e)) revenueCredit = true;
            }
            // A voucher adds its advance-debit amounts only when it also has a revenue credit
            // line. A debit to an advance subject alone is ignored.
            if (advanceDebit && revenueCredit) recognized += sum;
        }
    }
    const std::string P = Check::_periodZh(call.period);
    const auto some = [](double x) { return std::fabs(x) >= 0.005; };
    if (!some(ending) && !some(opening) && !some(recognized) && !some(added))
        return answer(c._empty(P + "暂无预收/合同负债可看确认进度"), noData("advance_progress"));
    // Progress is recognition over opening plus new advances. For example, opening 1000, new 500
    // and recognized 300 give 20%.
    const double base = opening + added;
    std::optional<double> progress;
    // A base below a cent leaves progress empty, so the JSON holds null and the text says 无法算进度比例.
    if (std::fabs(base) >= 0.005) progress = recognized / base * 100;
    std::stable_sort(subjects.begin(), subjects.end(),
                     [](const SubjectHit& a, const SubjectHit& b) { return a.ending > b.ending; });
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& h : subjects) {
        Json m = Json::object();
        m["class_name"] = h.name;
        m["opening"] = twoDecimalValue(h.opening);
        m["ending"] = twoDecimalValue(h.ending);
        m["recognized"] = twoDecimalValue(h.recognized);
        m["new_advance"] = twoDecimalValue(h.added);
        hits.push_back(std::move(m));
        lines.push_back("· " + h.name + "：期初 " + formatFixed2(h.opening) + "，本期确认 " + formatFixed2(h.recognized) +
                        "，期末 " + formatFixed2(h.ending));
    }
    Json s = check::summary("advance_progress");
    s["opening"] = twoDecimalValue(opening);
    s["new_advance"] = twoDecimalValue(added);
    s["recognized"] = twoDecimalValue(recognized);
    s["ending"] = twoDecimalValue(ending);
    s["progress_pct"] = progress ? Json(twoDecimalValue(*progress)) : Json(nullptr);
    // This is 0 or 1 by the total ending balance, not the number of subjects listed.
    s["hit_count"] = ending > 0.005 ? 1 : 0;
    s["hits"] = capped(hits, 12);
    return answer(P + "预收/合同负债确认进度：期初 " + formatFixed2(opening) + "，本期新增 " + formatFixed2(added) +
                      "，本期确认收入（冲减预收） " + formatFixed2(recognized) + "，期末余额 " + formatFixed2(ending) + "。" +
                      (progress ? "约确认 " + formatFixed(*progress, 1) + "%（相对期初+本期新增）" : "无法算进度比例") +
                      "。\n" + joinCapped(lines, 10) + "\n说明：以预收借方发生额近似「确认收入」，正式履约进度以合同为准。",
                  std::move(s));
}

// The item type is lowercased ASCII before matching. Any focus other than receivable, payable or
// pending matches all three groups.
bool suspenseMatch(const std::string& focus, std::string_view code, std::string_view text, std::string_view itemType) {
    const std::string type = asciiLower(itemType);
    const bool otherRecv = startsWith(code, "1221") || contains(text, "其他应收") || contains(type, "other_recv");
    const bool otherPay = startsWith(code, "2241") || contains(text, "其他应付") || contains(type, "other_pay");
    const bool pending = startsWith(code, "1901") || containsAny(text, {"待处理财产", "待处理损溢"}) ||
                         contains(type, "suspense");
    if (focus == "receivable") return otherRecv;
    if (focus == "payable") return otherPay;
    if (focus == "pending") return pending;
    return otherRecv || otherPay || pending;
}

AgentStepLocalResult suspenseStuck(Check& c, const CheckCall& call) {
    const int64_t min = check::intArg(call.args, "age_months_min", 6, 3, 24);
    const std::string focus = check::focusArg(call.args, "focus", "all");
    std::vector<AgedHit> hits;
    for (const auto& i : c.ledger().listOpenItems(call.company.tax_id, true)) {
        const int64_t age = Check::_monthDiff(i.period, call.period);
        // Codes, names and types are matched against the joined name, summary and counterpart
        // text, and only items aged at least min are kept.
        if (suspenseMatch(focus, i.class_id, i.class_name + i.resume + i.counterpart, i.item_type) && age >= min)
            hits.push_back(fromItem(i, age));
    }
    if (hits.empty()) {
        const auto rows = c._balances(call.company, call.period);
        for (const auto* r : balanceLeaves(rows, [&](const SubjectBalanceRow& r) {
                 return suspenseMatch(focus, r.classId, r.className, "");
             })) {
            AgedHit h = fromBalance(*r, call.period);
            // In the balance fallback, the side comes from the sign: a positive net is 借, and
            // anything else is 贷.
            h.side = netDebit(*r) > 0 ? "借" : "贷";
            hits.push_back(std::move(h));
        }
    }
    const std::string P = Check::_periodZh(call.period);
    if (hits.empty()) {
        Json s = noData("suspense_stuck");
        s["age_months_min"] = min;
        s["focus"] = focus;
        return answer(P + "未发现其他应收/其他应付/待处理财产损溢挂账" + (focus != "all" ? "（focus=" + focus + "）" : "") +
                          "（开放项账龄阈值 ≥" + std::to_string(min) + " 个月）。",
                      std::move(s));
    }
    // Oldest first, then the larger amount first within one age.
    std::stable_sort(hits.begin(), hits.end(), [](const AgedHit& a, const AgedHit& b) {
        return a.age != b.age ? a.age > b.age : a.amount > b.amount;
    });
    const Reported rep = reportedList(std::move(hits), min);
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (const auto& h : rep.list) maps.push_back(agedJson(h, true)), lines.push_back(agedLine(h, "账龄未知(科目余额)"));
    Json s = check::summary("suspense_stuck");
    s["hit_count"] = rep.list.size();
    s["long_count"] = rep.longCount;
    s["age_months_min"] = min;
    s["focus"] = focus;
    s["total"] = rep.total;
    return listed(P + "其他往来/待处理挂账关注 " + std::to_string(rep.list.size()) + " 项，合计约 " + money(rep.total) +
                      stuckRemark(rep, min) + "：",
                  lines, maps, 15, std::move(s), "\n建议核对是否应清理、结转费用或收回/偿付。");
}

// ---- concentration and notes ----

// The counterparty part of a receivable or payable subject name.
std::string partyName(std::string_view subjectName) {
    const std::string trimmed = trim(subjectName);
    std::string n = trimmed;
    for (std::string_view w : {"应收账款", "应收票据", "其他应收款", "应付账款", "应付票据", "其他应付款", "预收账款", "预付账款"})
        n = replaceAll(std::move(n), w, "");
    std::u16string u = toUtf16(n);
    // Includes ASCII and ideographic spaces, so full-width padding is stripped too.
    const auto strip = [](char16_t ch) {
        return ch == u'-' || ch == u'—' || ch == u'_' || ch == u'/' || ch == u' ' || ch == u'\t' || ch == u'\u3000';
    };
    size_t b = 0, e = u.size();
    while (b < e && strip(u[b])) ++b;
    while (e > b && strip(u[e - 1])) --e;
    const std::string out = fromUtf16(u.substr(b, e - b));
    return out.empty() ? trimmed : out;
}

// Ranks balance rows by magnitude and reports the top n with each one's share. Any focus other
// than payable or both is treated as receivable.
AgentStepLocalResult arConcentration(Check& c, const CheckCall& call) {
    const std::string focus = check::focusArg(call.args, "focus", "receivable");
    const int64_t n = check::intArg(call.args, "top_n", 5, 3, 15);
    const bool payable = focus == "payable", both = focus == "both";
    const auto matchId = [&](std::string_view code) {
        const bool recv = startsWithAny(code, {"1122", "1123", "1221"});
        const bool pay = startsWithAny(code, {"2202", "2203", "2241"});
        return both ? recv || pay : payable ? pay : recv;
    };
    const std::string side = payable ? "应付" : both ? "往来" : "应收";
    const auto rows = c._balances(call.company, call.period);
    auto found = balanceLeaves(rows, [&](const SubjectBalanceRow& r) { return matchId(r.classId); });
    const std::string P = Check::_periodZh(call.period);
    if (found.empty()) {
        Json s = noData("ar_concentration");
        s["focus"] = focus;
        return answer(c._empty(P + "暂无" + side + "明细余额可算集中度"), std::move(s));
    }
    // Largest balance first. The stable sort keeps code order among ties.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto* a, const auto* b) { return std::fabs(netDebit(*a)) > std::fabs(netDebit(*b)); });
    double total = 0, topSum = 0;
    for (const auto* r : found) total += std::fabs(netDebit(*r));
    // Fewer rows than top_n keeps them all. For example, 3 rows with n 5 give top 3, while the
    // text still says 前 5.
    const size_t top = std::min<size_t>(found.size(), static_cast<size_t>(n));
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (size_t i = 0; i < top; ++i) {
        const double amount = std::fabs(netDebit(*found[i]));
        topSum += amount;
        Json h = Json::object();
        h["name"] = partyName(found[i]->className);
        h["class_id"] = found[i]->classId;
        h["class_name"] = found[i]->className;
        h["amount"] = twoDecimalValue(amount);
        hits.push_back(std::move(h));
        lines.push_back("· " + partyName(found[i]->className) + " " + money(amount) + "（占 " + side + " " +
                        formatFixed(total >= 0.005 ? amount / total * 100 : 0, 1) + "%）");
    }
    const double share = total >= 0.005 ? topSum / total * 100 : 0;
    const std::string shareText = "前 " + std::to_string(n) + " 家合计占比 " + formatFixed(share, 1) + "%，";
    // Example: a 65% top share falls in the 50–70 band, 集中度中等.
    const std::string rating = share >= 70   ? shareText + "集中度偏高，注意回款/付款依赖风险。"
                               : share >= 50 ? shareText + "集中度中等。"
                                             : shareText + "分散度尚可。";
    Json s = check::summary("ar_concentration");
    s["focus"] = focus;
    s["top_n"] = n;
    s["party_count"] = found.size();
    s["total"] = twoDecimalValue(total);
    s["top_sum"] = twoDecimalValue(topSum);
    s["top_share_pct"] = twoDecimalValue(share);
    // hit_count is the number of top rows listed, not party_count.
    s["hit_count"] = top;
    return listed(P + side + "余额合计 " + money(total) + "，共 " + std::to_string(found.size()) + " 家明细。前 " +
                      std::to_string(n) + " 大：",
                  lines, hits, top, std::move(s), "\n" + rating);
}

// Collects due notes from open items, falls back to note balances, and then always appends
// current-period vouchers whose text mentions a due date or payment.
AgentStepLocalResult noteDue(Check& c, const CheckCall& call) {
    const std::string focus = check::focusArg(call.args, "focus", "all");
    const int64_t within = check::intArg(call.args, "within_months", 1, 0, 12);
    const auto matchFocus = [&](std::string_view code, std::string_view text) {
        const bool recv = startsWith(code, "1121") || contains(text, "应收票据");
        const bool pay = startsWith(code, "2201") || contains(text, "应付票据");
        if (focus == "receivable") return recv;
        if (focus == "payable") return pay;
        return recv || pay;
    };
    struct NoteHit {
        std::string source, name, className, duePeriod, status, resume;
        double amount = 0;
    };
    std::vector<NoteHit> hits;
    for (const auto& i : c.ledger().listOpenItems(call.company.tax_id, true)) {
        if (!matchFocus(i.class_id, i.class_name + i.resume + i.counterpart)) continue;
        const std::string expect = trim(i.expect_pay_period);
        // The expected payment period, when set, is the due date. Otherwise the item's own period
        // is used.
        const std::string due = expect.empty() ? i.period : expect;
        const int64_t months = Check::_monthDiff(due, call.period);
        // Example with within 1: months -1 is kept as 即将到期, while -2 is skipped. Months 0 is 本月到期
        // and 1 or more is overdue.
        if (months < -within) continue;
        const std::string status = months >= 1   ? "已逾期约" + std::to_string(months) + "个月"
                                   : months == 0 ? "本月到期"
                                                 : "即将到期";
        hits.push_back({"open_item", i.counterpart.empty() ? i.class_name : i.counterpart, i.class_name, due, status, "",
                        i.remaining});
    }
    // Balance rows are used only when no open item matched, and they carry the checked period as
    // their due period.
    if (hits.empty()) {
        const auto rows = c._balances(call.company, call.period);
        for (const auto* r : balanceLeaves(rows, [&](const SubjectBalanceRow& r) { return matchFocus(r.classId, r.className); }))
            hits.push_back({"balance", r->className, r->className, call.period, "有余额（到期日未在开放项登记）", "",
                            std::fabs(netDebit(*r))});
    }
    // Vouchers are scanned whether or not open items matched, so one note can appear both as an
    // item and as a voucher.
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        std::string text = v.resume;
        bool noteLine = false, recvLine = false, payLine = false;
        for (const auto& e : v.entries) {
            text += e.resume + e.class_name;
            recvLine = recvLine || startsWith(e.class_id, "1121");
            payLine = payLine || startsWith(e.class_id, "2201");
        }
        // A voucher is note-related by its line codes or by note words in its joined summaries and
        // subject names. It is then kept only if that text also mentions a due date, payment or
        // collection.
        noteLine = recvLine || payLine || containsAny(text, {"应收票据", "应付票据", "承兑", "汇票"});
        if (!noteLine || !containsAny(text, {"到期", "兑付", "托收"})) continue;
        // Under a focus, the voucher must mention that side or have a line on that side's code.
        if (focus == "receivable" && !contains(text, "应收") && !recvLine) continue;
        if (focus == "payable" && !contains(text, "应付") && !payLine) continue;
        // The voucher hit's amount is its debit total, and its summary is the only one carried
        // into the line.
        hits.push_back({"voucher", check::voucherLabel(v), "凭证", call.period, "本期凭证含到期/兑付摘要", trim(v.resume),
                        check::debitTotal(v)});
    }
    const std::string P = Check::_periodZh(call.period);
    if (hits.empty()) {
        Json s = noData("note_due");
        s["focus"] = focus;
        s["within_months"] = within;
        // A window of 0 reads as 已到期. Otherwise it is shown as ± months.
        const std::string window = within == 0 ? "已到期" : "±" + std::to_string(within) + " 个月";
        return answer(P + "未发现票据到期/临近到期线索" + (focus != "all" ? "（focus=" + focus + "）" : "") + "（关注窗口 " +
                          window + "）。",
                      std::move(s));
    }
    // Largest amount first. The total below sums every hit, not only the listed ones.
    std::stable_sort(hits.begin(), hits.end(), [](const NoteHit& a, const NoteHit& b) { return a.amount > b.amount; });
    double total = 0;
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (const auto& h : hits) {
        total += h.amount;
        Json m = Json::object();
        m["source"] = h.source;
        m["name"] = h.name;
        m["class_name"] = h.className;
        m["amount"] = twoDecimalValue(h.amount);
        m["due_period"] = h.duePeriod;
        m["status"] = h.status;
        if (h.source == "voucher") m["resume"] = h.resume;
        maps.push_back(std::move(m));
        lines.push_back("· " + h.name + " " + money(h.amount) + "（" + h.duePeriod + " · " + h.status +
                        (h.resume.empty() ? "" : " · " + h.resume) + "）");
    }
    Json s = check::summary("note_due");
    s["hit_count"] = hits.size();
    s["focus"] = focus;
    s["within_months"] = within;
    s["total"] = twoDecimalValue(total);
    return listed(P + "票据到期关注 " + std::to_string(hits.size()) + " 项，合计约 " + money(total) + "：", lines, maps,
                  15, std::move(s), "\n提示：开放项无兑付日时仅列科目余额，请对照票面到期日核对。");
}

}  // namespace

// Binds each check name to its function in the registry, one entry per check in this file.
void registerAgingChecks(CheckRegistry& r) {
    r.add("aging", aging);
    r.add("dual_hang", dualHang);
    r.add("prepaid_stuck", prepaidStuck);
    r.add("advance_stuck", advanceStuck);
    r.add("advance_progress", advanceProgress);
    r.add("suspense_stuck", suspenseStuck);
    r.add("ar_concentration", arConcentration);
    r.add("note_due", noteDue);
}

}  // namespace tavrino
