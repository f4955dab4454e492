// Bank and counterparties: the month's flows in and out, large transfers to persons, flows
// without a voucher, cash on hand, overdrawn bank subjects, a rough reconciliation, and dealings
// with related persons and with the other companies of these books.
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
using check::whole;

using check::answer;
using check::listed;

using check::noData;

// A flow counts as tied to a voucher only when voucher_id is present and greater than zero, so a
// stored id of zero or below is treated as unlinked by both bankUnmatched and bankRecon.
bool linked(const BankFlowItem& f) { return f.voucher_id && *f.voucher_id > 0; }

// ---- bank flows ----

AgentStepLocalResult bankInOut(Check& c, const CheckCall& call) {
    // Sums the period's flows for the company into income and spending and reports the net; with
    // no flows at all it returns the empty-text answer with noData instead of a zero summary.
    const auto flows = c.ledger().listBankFlows(call.period, call.company.tax_id);
    const std::string P = Check::_periodZh(call.period);
    if (flows.empty()) return answer(c._empty(P + "暂无银行流水"), noData("bank_in_out"));
    double in = 0, out = 0;
    // Only direction 1 is income; every other direction value, not just 2, is added to spending
    // here.
    for (const auto& f : flows) (f.direction == 1 ? in : out) += f.amount;
    Json s = check::summary("bank_in_out");
    s["in"] = twoDecimalValue(in);
    s["out"] = twoDecimalValue(out);
    s["net"] = twoDecimalValue(in - out);
    s["count"] = flows.size();
    return answer(P + "对公账户（银行流水）共收入 " + money(in) + "、支出 " + money(out) + "，净流入 " + money(in - out) +
                      "（" + std::to_string(flows.size()) + " 笔）。",
                  std::move(s));
}

// A positive threshold from "threshold", else "amount_min"; 10000 otherwise.
double transferThreshold(const Json& args) {
    // "threshold" wins whenever it is present and not null; "amount_min" is read only when
    // "threshold" is missing or null, so an unusable "threshold" falls to the default rather than
    // to "amount_min".
    const Json* v = nullptr;
    if (args.is_object()) {
        auto it = args.find("threshold");
        if (it == args.end() || it->is_null()) it = args.find("amount_min");
        if (it != args.end() && !it->is_null()) v = &*it;
    }
    if (!v) return 10000;
    // A JSON number is taken only when finite and above zero; any other value, including a string
    // such as "5000", goes through the text parse below, and a non-positive or unparsable result
    // gives 10000.
    if (v->is_number()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d > 0) return d;
    }
    const auto parsed = parseDouble(trim(jsonValueText(*v)));
    return parsed && *parsed > 0 ? *parsed : 10000;
}

// Lists outgoing flows at or above the threshold that _looksLikePrivateTransfer accepts, in the
// order the ledger returns them, with no sorting by amount.
AgentStepLocalResult privateTransfer(Check& c, const CheckCall& call) {
    const double T = transferThreshold(call.args);
    const std::string P = Check::_periodZh(call.period);
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& f : c.ledger().listBankFlows(call.period, call.company.tax_id)) {
        // Only direction 2 is checked here, so flows with any other non-income direction are
        // counted as spending by bankInOut but never reported as private transfers.
        if (f.direction != 2 || f.amount < T || !agent::_looksLikePrivateTransfer(f.counterpart, f.resume)) continue;
        Json h = Json::object();
        h["date"] = f.trade_date;
        h["counterpart"] = f.counterpart;
        h["resume"] = f.resume;
        h["amount"] = twoDecimalValue(f.amount);
        hits.push_back(std::move(h));
        lines.push_back("· " + f.trade_date + " " + f.counterpart + " " + f.resume + " " + money(f.amount));
        // Scanning stops at the 15th match, so hit_count and the count in the message are at most
        // 15 even when more flows qualify.
        if (hits.size() == 15) break;
    }
    Json s = check::summary("private_transfer");
    s["hit_count"] = hits.size();
    s["threshold"] = T;
    // With no match the answer still carries the summary with hit_count 0 and the threshold used,
    // not noData.
    if (hits.empty()) return answer(c._empty(P + "暂无识别到大额公转私流水（阈值 " + whole(T) + " 元）"), std::move(s));
    return listed(P + "疑似公转私大额支出 " + std::to_string(hits.size()) + " 笔（≥" + whole(T) + " 元）：", lines,
                  hits, 15, std::move(s));
}

// Collects every flow without a linked voucher and totals the unlinked income and spending
// separately; linked flows are skipped before the totals, so unmatched_in and unmatched_out cover
// unlinked flows only.
AgentStepLocalResult bankUnmatched(Check& c, const CheckCall& call) {
    const auto flows = c.ledger().listBankFlows(call.period, call.company.tax_id);
    const std::string P = Check::_periodZh(call.period);
    double in = 0, out = 0;
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& f : flows) {
        if (linked(f)) continue;
        (f.direction == 1 ? in : out) += f.amount;
        const std::string direction = f.direction == 1 ? "收入" : "支出";
        Json h = Json::object();
        h["date"] = f.trade_date;
        h["direction"] = direction;
        h["amount"] = twoDecimalValue(f.amount);
        h["counterpart"] = trim(f.counterpart);
        h["resume"] = trim(f.resume);
        h["need_accrue"] = f.need_accrue;
        hits.push_back(std::move(h));
        std::vector<std::string> remark;
        if (!trim(f.counterpart).empty()) remark.push_back(trim(f.counterpart));
        if (!trim(f.resume).empty()) remark.push_back(trim(f.resume));
        if (f.need_accrue) remark.push_back("需暂估");
        std::string line = "· " + f.trade_date + " " + direction + " " + money(f.amount);
        if (!remark.empty()) {
            line += "（";
            // Remark parts are joined with " · ", e.g. counterpart "A" and need_accrue give "（A ·
            // 需暂估）"; with no counterpart, resume or accrual flag the brackets are left out.
            for (size_t i = 0; i < remark.size(); ++i) line += (i ? " · " : "") + remark[i];
            line += "）";
        }
        lines.push_back(std::move(line));
    }
    // Two distinct outcomes share noData: no flows at all gives the empty text, while flows that
    // are all linked give a count of how many were checked.
    if (hits.empty()) {
        Json s = noData("bank_unmatched");
        s["flow_count"] = flows.size();
        if (flows.empty()) return answer(c._empty(P + "暂无银行流水"), std::move(s));
        return answer(P + "银行流水 " + std::to_string(flows.size()) + " 笔均已关联凭证。", std::move(s));
    }
    Json s = check::summary("bank_unmatched");
    s["hit_count"] = hits.size();
    s["flow_count"] = flows.size();
    s["unmatched_in"] = twoDecimalValue(in);
    s["unmatched_out"] = twoDecimalValue(out);
    return listed(P + "未匹配凭证的流水 " + std::to_string(hits.size()) + " 笔（收入 " + formatFixed2(in) + " / 支出 " +
                      formatFixed2(out) + "）：",
                  lines, hits, 15, std::move(s));
}

// ---- cash and bank balances ----

bool isBankRow(const SubjectBalanceRow& r) {
    // A bank row is one whose code starts with 1002, or whose name mentions 银行存款 but not 库存现金; the
    // anyBank test in bankOverdraft is looser and drops the second condition.
    return startsWith(r.classId, "1002") || (contains(r.className, "银行存款") && !contains(r.className, "库存现金"));
}

// Each code's own part of the sheet, once.
OwnParts sheetLeaves(const std::vector<SubjectBalanceRow>& rows) { return OwnParts(rows); }

AgentStepLocalResult cashOnHand(Check& c, const CheckCall& call) {
    // The threshold defaults to 50000 and its sign is dropped, so a threshold of -20000 acts as
    // 20000.
    const double T = std::fabs(check::numberArg(call.args, "threshold", 50000));
    const auto rows = c._balances(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    std::vector<const SubjectBalanceRow*> cashRows;
    for (const auto& r : rows)
        if (startsWith(r.classId, "1001")) cashRows.push_back(&r);
    double cash = 0;
    // Cash rows are those with codes starting 1001, and they go through OwnParts as sheetLeaves
    // does, so each code's own part is summed once and each row adds its debit-minus-credit ending
    // balance.
    for (const auto* r : OwnParts(cashRows)) cash += r->endingDebit - r->endingCredit;
    // The empty answer is given only when no 1001 row exists; a cash subject with a zero balance
    // still produces a full report.
    if (cashRows.empty() && std::fabs(cash) < 0.005)
        return answer(c._empty(P + "暂无库存现金科目余额"), noData("cash_on_hand"));
    // The comparison is inclusive, so cash exactly equal to the threshold counts as high, and a
    // negative cash balance is never high.
    const bool high = cash >= T;
    const auto income = c.ledger().buildIncomeStatement(call.period, ReportGranularity::month, call.company.tax_id);
    const double revenue = Check::_lineAmount(income.lines, {"营业收入", "主营业务收入"});
    std::optional<double> ratio;
    // A ratio is computed only when revenue differs from zero by at least half a cent; e.g. cash
    // 40000 against revenue 100000 gives 0.4, which is above 0.3 and appends 40.0% to the verdict,
    // while a negative revenue yields a negative ratio that is never flagged.
    if (std::fabs(revenue) >= 0.005) ratio = cash / revenue;
    std::string verdict = high ? "已超过关注阈值 " + whole(T) + " 元，现金留存偏多，注意坐支与安全保管。"
                               : "未超过关注阈值 " + whole(T) + " 元。";
    if (ratio && *ratio > 0.3) verdict += "约为本期收入的 " + formatFixed(*ratio * 100, 1) + "%，占比偏高。";
    Json s = check::summary("cash_on_hand");
    s["cash"] = twoDecimalValue(cash);
    s["threshold"] = T;
    s["high"] = high;
    s["hit_count"] = high ? 1 : 0;
    // The stored ratio goes through four-decimal text and back, e.g. 0.123456 becomes 0.1235,
    // falling back to 0 if the text does not parse.
    if (ratio) s["vs_revenue"] = parseDouble(formatFixed(*ratio, 4)).value_or(0);
    return answer(P + "库存现金期末约 " + money(cash) + "。" + verdict, std::move(s));
}

AgentStepLocalResult bankOverdraft(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    struct Hit {
        const SubjectBalanceRow* row;
        double ending;
    };
    std::vector<Hit> found;
    // Only each code's own part is tested, and a bank row is flagged when its debit-minus-credit
    // ending is below -0.005, i.e. it carries a credit balance.
    for (const auto* r : sheetLeaves(rows)) {
        const double net = r->endingDebit - r->endingCredit;
        if (isBankRow(*r) && net < -0.005) found.push_back({r, net});
    }
    if (found.empty()) {
        // When nothing is overdrawn, this scan of all rows decides between "bank accounts exist
        // but none is overdrawn" and "no bank balances at all".
        const bool anyBank = std::any_of(rows.begin(), rows.end(), [](const SubjectBalanceRow& r) {
            return startsWith(r.classId, "1002") || contains(r.className, "银行存款");
        });
        if (anyBank) return answer(P + "银行存款科目未见贷方余额/透支。", noData("bank_overdraft"));
        return answer(c._empty(P + "暂无银行存款科目余额"), noData("bank_overdraft"));
    }
    // Largest overdraft first, compared on two-decimal values; the stable sort keeps sheet order
    // among equal amounts.
    std::stable_sort(found.begin(), found.end(), [](const Hit& a, const Hit& b) {
        return twoDecimalValue(-a.ending) > twoDecimalValue(-b.ending);
    });
    double total = 0;
    std::vector<Json> hits;
    std::vector<std::string> lines;
    for (const auto& h : found) {
        // The overdraft is the positive form of the negative ending, and the total adds these
        // two-decimal values rather than the raw endings.
        const double overdraft = twoDecimalValue(-h.ending);
        total += overdraft;
        Json m = Json::object();
        m["class_id"] = h.row->classId;
        m["class_name"] = h.row->className;
        m["ending"] = twoDecimalValue(h.ending);
        m["overdraft"] = overdraft;
        hits.push_back(std::move(m));
        lines.push_back("· " + h.row->classId + " " + h.row->className + " 期末 " + money(h.ending) + "（透支约 " +
                        formatFixed2(overdraft) + "）");
    }
    Json s = check::summary("bank_overdraft");
    s["hit_count"] = found.size();
    s["total_overdraft"] = twoDecimalValue(total);
    return listed(P + "银行存款透支/贷方余额 " + std::to_string(found.size()) + " 户，合计约 " + money(total) + "：",
                  lines, hits, 12, std::move(s), "\n提示：可能是未达账、错记或真实透支，请核对银行对账单。");
}

// Compares the bank subjects' period movement with the net of all bank flows, lists unlinked flows
// as rough reconciling items, and adds vouchers whose text mentions reconciliation.
AgentStepLocalResult bankRecon(Check& c, const CheckCall& call) {
    const auto rows = c._balances(call.company, call.period);
    const std::string P = Check::_periodZh(call.period);
    double bookEnding = 0, bookNet = 0;
    for (const auto* r : sheetLeaves(rows)) {
        if (!isBankRow(*r)) continue;
        // Ending balance and period movement come from the same bank rows, each code's own part
        // counted once.
        bookEnding += r->endingDebit - r->endingCredit;
        bookNet += r->periodDebit - r->periodCredit;
    }
    const auto flows = c.ledger().listBankFlows(call.period, call.company.tax_id);
    double flowIn = 0, flowOut = 0;
    std::vector<Json> unmatched;
    std::vector<std::string> unmatchedLines;
    for (const auto& f : flows) {
        (f.direction == 1 ? flowIn : flowOut) += f.amount;
        if (linked(f)) continue;
        const std::string kind = f.direction == 1 ? "银行已收企业未记（粗）" : "银行已付企业未记（粗）";
        Json u = Json::object();
        u["date"] = f.trade_date;
        u["direction"] = f.direction == 1 ? "收入" : "支出";
        u["amount"] = twoDecimalValue(f.amount);
        u["counterpart"] = trim(f.counterpart);
        u["resume"] = trim(f.resume);
        u["kind"] = kind;
        unmatched.push_back(std::move(u));
        std::string line = "· " + f.trade_date + " " + kind + " " + money(f.amount);
        if (!trim(f.counterpart).empty()) line += " · " + trim(f.counterpart);
        unmatchedLines.push_back(std::move(line));
    }
    std::vector<Json> hints;
    std::vector<std::string> hintLines;
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        std::string text = v.resume;
        for (const auto& e : v.entries) text += e.resume;
        // Only non-voided vouchers whose header or entry resumes contain one of these
        // reconciliation terms are kept, and their amount is the voucher's debit total.
        if (!containsAny(text, {"未达", "调节表", "银行调节", "对账单差异"})) continue;
        const double amount = check::debitTotal(v);
        Json h = Json::object();
        h["voucher"] = check::voucherLabel(v);
        h["date"] = v.date_record;
        h["amount"] = twoDecimalValue(amount);
        h["resume"] = trim(v.resume);
        h["kind"] = "凭证摘要含未达/调节";
        hints.push_back(std::move(h));
        hintLines.push_back("· " + check::voucherLabel(v) + "（" + v.date_record + "）" + trim(v.resume) + " " +
                            money(amount));
    }
    const double flowNet = flowIn - flowOut;
    // The gap is unsigned, e.g. book movement 8000 against flows in 10000 and out 1500 (net 8500)
    // gives a gap of 500.
    const double gap = std::fabs(bookNet - flowNet);
    // Empty only when the bank ending is about zero and there are neither flows nor hint vouchers;
    // an account that moved during the period but ended at zero still gets a full report.
    if (std::fabs(bookEnding) < 0.005 && flows.empty() && hints.empty())
        return answer(c._empty(P + "暂无银行存款科目/流水可做未达粗扫"), noData("bank_recon"));
    // A gap counts only when above 1 yuan, so differences of cents or rounding up to 1 are
    // ignored.
    const bool bigGap = gap > 1 + 1e-9;
    std::string msg = P + "银行未达账项粗扫：\n· 账面银行存款期末约 " + money(bookEnding) + "\n· 本期科目借贷净发生 " +
                      formatFixed2(bookNet) + "，流水净额 " + formatFixed2(flowNet);
    if (bigGap) msg += "（差额 " + formatFixed2(gap) + "）";
    msg += "\n· 未关联凭证流水 " + std::to_string(unmatched.size()) + " 笔（常视为未达线索）";
    if (!unmatched.empty()) msg += "\n未达流水线索：\n" + joinCapped(unmatchedLines, 10);
    if (!hints.empty()) msg += "\n相关凭证：\n" + joinCapped(hintLines, 5);
    msg += "\n说明：本地无完整银行对账单时，仅能按「未关联流水 + 科目与流水差额」粗扫；正式调节请对照对账单。";
    Json s = check::summary("bank_recon");
    // Each unlinked flow and each hint voucher counts once and a large gap adds one more, e.g. 3
    // unlinked flows, 1 hint voucher and a 500 gap give 5.
    s["hit_count"] = unmatched.size() + hints.size() + (bigGap ? 1 : 0);
    s["book_ending"] = twoDecimalValue(bookEnding);
    s["book_net"] = twoDecimalValue(bookNet);
    s["flow_net"] = twoDecimalValue(flowNet);
    s["move_gap"] = twoDecimalValue(gap);
    s["unmatched_count"] = unmatched.size();
    // The summary keeps up to 12 unlinked flows and 8 hints, while the message text shows at most
    // 10 and 5.
    s["unmatched"] = capped(unmatched, 12);
    s["recon_hints"] = capped(hints, 8);
    return answer(std::move(msg), std::move(s));
}

// ---- counterparties ----

// One finding of the counterparty checks, before sorting.
struct PartyHit {
    // source is one of "bank_flow", "invoice" or "voucher"; peer is filled only by crossCompany
    // and voucher only for voucher hits.
    std::string source, date, peer, party, direction, resume, voucher;
    double amount = 0;
};

void sortByAmount(std::vector<PartyHit>& hits) {
    // Largest amount first; stable, so equal amounts keep the order in which flows, invoices and
    // vouchers were scanned.
    std::stable_sort(hits.begin(), hits.end(), [](const PartyHit& a, const PartyHit& b) { return a.amount > b.amount; });
}

// withPeer adds the matched company for cross-company output, and the voucher label is emitted
// only for voucher-sourced hits.
Json partyHitJson(const PartyHit& h, bool withPeer) {
    Json m = Json::object();
    m["source"] = h.source;
    m["date"] = h.date;
    if (withPeer) m["peer"] = h.peer;
    m["party"] = h.party;
    m["amount"] = twoDecimalValue(h.amount);
    m["direction"] = h.direction;
    m["resume"] = h.resume;
    if (h.source == "voucher") m["voucher"] = h.voucher;
    return m;
}

std::string invoiceRemark(const LocalInvoice& inv) {
    const std::string goods = trim(inv.goods_name);
    return goods.empty() ? trim(inv.resume) : goods;
}

std::string voucherText(const LocalVoucher& v) {
    std::string t = v.resume;
    for (const auto& e : v.entries) t += e.resume;
    return t;
}

// Names shorter than two UTF-16 units are dropped so a one-character name never becomes a match
// key; duplicates are skipped and first-seen order is kept, which decides which name a match
// reports.
void addName(std::vector<std::string>& names, const std::string& raw) {
    const std::string n = trim(raw);
    if (utf16Length(n) < 2) return;
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
}

std::string joinedWith(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : "") + items[i];
    return out;
}

// Builds a list of related names from the company's own person field, its declared partners and
// employees whose role text mentions an owner role, then scans bank flows, invoices and non-voided
// vouchers for those names or related-party keywords.
AgentStepLocalResult relatedParty(Check& c, const CheckCall& call) {
    LocalLedger& l = c.ledger();
    const std::string& tax = call.company.tax_id;
    const std::string P = Check::_periodZh(call.period);
    std::vector<std::string> names;
    addName(names, call.company.company_person);
    for (const auto& p : l.listDeclarePartners(tax)) addName(names, p.name);
    for (const auto& e : l.listIitEmployees(call.period, tax))
        if (containsAny(e.sfgy + e.role, {"股东", "法人", "合伙人", "老板", "shareholder", "legal"})) addName(names, e.xm);
    if (names.empty())
        return answer(c._empty(P + "本地暂无法定代表人/股东名单，无法扫描关联方往来；请先维护法人与股东信息"),
                      noData("related_party"));
    // Returns the first listed name contained in the trimmed text, so when several names appear
    // the earliest-added one is reported.
    const auto nameIn = [&](std::string_view text) -> std::optional<std::string> {
        const std::string t = trim(text);
        if (t.empty()) return std::nullopt;
        for (const auto& n : names)
            if (contains(t, n)) return n;
        return std::nullopt;
    };
    std::vector<PartyHit> hits;
    for (const auto& f : l.listBankFlows(call.period, tax)) {
        const std::string text = f.counterpart + f.resume;
        // A keyword hit needs 关联 plus one of the phrases, so a resume saying only 股东 or 法人借款
        // without 关联 matches only through a listed name.
        const bool keyword = contains(text, "关联") && containsAny(text, {"关联方", "股东", "法人借款"});
        if (!nameIn(text) && !keyword) continue;
        hits.push_back({"bank_flow", f.trade_date, "", f.counterpart, f.direction == 1 ? "收入" : "支出", trim(f.resume),
                        "", f.amount});
    }
    for (const auto& inv : l.listInvoices(tax, std::nullopt, "", call.period)) {
        const std::string cp = trim(inv.counterpart);
        // Invoices are matched on the counterpart, or on the resume when the counterpart is blank,
        // and never by keyword alone.
        if (!nameIn(cp.empty() ? trim(inv.resume) : cp)) continue;
        hits.push_back({"invoice", inv.invoice_date, "", inv.counterpart, inv.direction == 1 ? "销项" : "进项",
                        invoiceRemark(inv), "", inv.amount});
    }
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        const std::string text = voucherText(v);
        const auto name = nameIn(text);
        // Vouchers match by name or by keyword; a keyword-only match leaves party empty, and the
        // amount is the voucher's debit total.
        if (!name && !containsAny(text, {"关联方", "股东借款", "法人借款"})) continue;
        hits.push_back({"voucher", v.date_record, "", name.value_or(""), "凭证", trim(v.resume), check::voucherLabel(v),
                        check::debitTotal(v)});
    }
    sortByAmount(hits);
    Json partyNames = Json::array();
    for (const auto& n : names) partyNames.push_back(n);
    if (hits.empty()) {
        Json s = noData("related_party");
        s["party_names"] = std::move(partyNames);
        return answer(P + "已对照关联人名单（" + joinedWith(names, "、") + "）扫描流水/发票/凭证，未见明显关联方往来命中。",
                      std::move(s));
    }
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (const auto& h : hits) {
        maps.push_back(partyHitJson(h, false));
        lines.push_back("· [" + h.source + "]" + (h.source == "voucher" ? " " + h.voucher : "") + " " + h.date + " " +
                        h.party + " " + h.direction + " " + money(h.amount) + " " + h.resume);
    }
    Json s = check::summary("related_party");
    s["hit_count"] = hits.size();
    s["party_names"] = std::move(partyNames);
    return listed(P + "关联方往来线索 " + std::to_string(hits.size()) + " 笔（名单：" + joinedWith(names, "、") + "）：",
                  lines, maps, 15, std::move(s),
                  "\n提示：仅按姓名/关键词匹配，可能有误报；涉税风险请结合合同与资金实质判断。");
}

// Strips legal-form suffixes and brackets but keeps bracketed text, e.g. "甲乙科技股份有限公司" becomes
// "甲乙科技"; 股份有限公司 must be removed before 有限公司, or "股份" would be left behind.
std::string shortName(std::string_view name) {
    std::string n = trim(name);
    for (std::string_view w : {"有限责任公司", "股份有限公司", "有限公司", "集团", "（", "(", "）", ")"})
        n = replaceAll(std::move(n), w, "");
    return trim(n);
}

// Each other company in the local books becomes a peer, matched against flows, invoices and
// non-voided vouchers by full name, shortened name or tax id.
AgentStepLocalResult crossCompany(Check& c, const CheckCall& call) {
    LocalLedger& l = c.ledger();
    const std::string& tax = call.company.tax_id;
    const std::string P = Check::_periodZh(call.period);
    std::vector<std::string> peers;  // names as stored
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& other : l.listCompanies()) {
        const std::string name = trim(other.company_name);
        // The current company is skipped by tax id, and names under two UTF-16 units are not peers
        // at all.
        if (other.tax_id == tax || utf16Length(name) < 2) continue;
        peers.push_back(other.company_name);
        // Full and short names need at least four units and tax ids at least fifteen; a peer
        // passing none of these is still counted in peer_count but can never match.
        if (utf16Length(name) >= 4) keys.push_back({name, name});
        const std::string shortened = shortName(name);
        if (utf16Length(shortened) >= 4 && shortened != name) keys.push_back({shortened, name});
        const std::string id = trim(other.tax_id);
        if (utf16Length(id) >= 15) keys.push_back({id, name});
    }
    if (peers.empty()) {
        Json s = noData("cross_company");
        s["peer_count"] = 0;
        return answer(c._empty(P + "本地仅有当前一家企业，无法扫描跨公司往来"), std::move(s));
    }
    const auto hitPeer = [&](std::string_view text) -> std::optional<std::string> {
        const std::string t = trim(text);
        if (t.empty()) return std::nullopt;
        // Keys are tried in insertion order, so the first company whose key occurs in the text is
        // reported even if a later one also matches.
        for (const auto& [key, peer] : keys)
            if (contains(t, key)) return peer;
        return std::nullopt;
    };
    std::vector<PartyHit> hits;
    for (const auto& f : l.listBankFlows(call.period, tax))
        if (auto peer = hitPeer(f.counterpart + f.resume))
            hits.push_back({"bank_flow", f.trade_date, *peer, f.counterpart, f.direction == 1 ? "收入" : "支出",
                            trim(f.resume), "", f.amount});
    for (const auto& inv : l.listInvoices(tax, std::nullopt, "", call.period))
        if (auto peer = hitPeer(inv.counterpart + inv.resume + inv.buyer_tax_id))
            hits.push_back({"invoice", inv.invoice_date, *peer, inv.counterpart, inv.direction == 1 ? "销项" : "进项",
                            invoiceRemark(inv), "", inv.amount});
    for (const auto& v : c._vouchers(call.company, call.period)) {
        if (v.voided) continue;
        // A voucher hit records the matched company as both peer and party, since vouchers carry
        // no counterpart of their own.
        if (auto peer = hitPeer(voucherText(v)))
            hits.push_back({"voucher", v.date_record, *peer, *peer, "凭证", trim(v.resume), check::voucherLabel(v),
                            check::debitTotal(v)});
    }
    sortByAmount(hits);
    if (hits.empty()) {
        Json s = noData("cross_company");
        s["peer_count"] = peers.size();
        Json list = Json::array();
        // The no-hit summary lists only the first 8 peer names, while peer_count gives the full
        // number.
        for (size_t i = 0; i < peers.size() && i < 8; ++i) list.push_back(peers[i]);
        s["peers"] = std::move(list);
        return answer(P + "已对照本地其他 " + std::to_string(peers.size()) +
                          " 家企业名称/税号扫描流水、发票、凭证，未见明显跨公司往来命中。",
                      std::move(s));
    }
    std::vector<Json> maps;
    std::vector<std::string> lines;
    for (const auto& h : hits) {
        maps.push_back(partyHitJson(h, true));
        lines.push_back("· [" + h.source + "]" + (h.source == "voucher" ? " " + h.voucher : "") + " " + h.date + " →" +
                        h.peer + " " + h.direction + " " + money(h.amount) + " " + h.resume);
    }
    Json s = check::summary("cross_company");
    s["hit_count"] = hits.size();
    s["peer_count"] = peers.size();
    return listed(P + "跨企业往来线索 " + std::to_string(hits.size()) + " 笔（对照本地其他 " +
                      std::to_string(peers.size()) + " 家）：",
                  lines, maps, 15, std::move(s),
                  "\n提示：按名称/税号关键词匹配，可能有同名误报；内部往来应核对是否双边入账。");
}

}  // namespace

// Each check is registered under the same key it passes to summary or noData, so a returned result
// can be traced to its registered name.
void registerBankChecks(CheckRegistry& r) {
    r.add("bank_in_out", bankInOut);
    r.add("private_transfer", privateTransfer);
    r.add("bank_unmatched", bankUnmatched);
    r.add("cash_on_hand", cashOnHand);
    r.add("bank_overdraft", bankOverdraft);
    r.add("bank_recon", bankRecon);
    r.add("related_party", relatedParty);
    r.add("cross_company", crossCompany);
}

}  // namespace tavrino
