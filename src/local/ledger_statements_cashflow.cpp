// Statements: the direct-method cash-flow statement (会小企03表).
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "local/ledger_statements_internal.h"
#include "local/local_ledger.h"
#include "util/errors.h"

namespace tavrino {
namespace {

using stmt::containsAny;
using stmt::startsWithAny;
using stmt::Words;

// One way a counterpart can match a rule: every condition given must hold.
struct Clause {
    Words codes = {};     // the code begins with one of these
    Words anyOf = {};     // the name contains one of these
    Words alsoAnyOf = {}; // and one of these
    Words noneOf = {};    // and none of these
};

// both lets one rule give an inflow key for receipts and an outflow key for payments. The other
// two values restrict the rule to one direction.
enum class Applies { both, inflowOnly, outflowOnly };

// A rule whose applies is both uses inflow for cash received and outflow for cash paid. The
// one-sided rules in the table give the same key for both.
struct FlowRule {
    Applies applies;
    std::vector<Clause> clauses;  // any clause; an empty clause matches everything
    CashFlowKey inflow;
    CashFlowKey outflow;
};

// A condition whose list is empty is skipped, so an empty clause returns true. Example: {{},
// {"借款"}, {}, {"利息"}} matches 长期借款, but not 借款利息.
bool matches(const Clause& c, std::string_view code, std::string_view name) {
    if (!c.codes.empty() && !startsWithAny(code, c.codes)) return false;
    if (!c.anyOf.empty() && !containsAny(name, c.anyOf)) return false;
    if (!c.alsoAnyOf.empty() && !containsAny(name, c.alsoAnyOf)) return false;
    if (!c.noneOf.empty() && containsAny(name, c.noneOf)) return false;
    return true;
}

// Tried in order; the first rule that matches decides.
const std::vector<FlowRule>& flowRules() {
    using K = CashFlowKey;
    // Earlier rules win, which sets several outcomes. A payment against 投资收益 goes to otherOpOut. A
    // 4001 subject named 生产成本 fails the 3001/4001 clause and falls through to later rules. The
    // inflowOnly catch-all comes before the tax, payroll and purchase rules, so every receipt not
    // matched by an earlier rule becomes otherOpIn. The final outflowOnly catch-all takes every
    // payment still unmatched.
    static const std::vector<FlowRule> kRules = {
        {Applies::both, {{{"1101", "1501", "1511"}}, {{}, {"短期投资", "长期债券", "长期股权"}}},
         K::investRecoverIn, K::investPayOut},
        {Applies::both, {{{"5111", "6111"}}, {{}, {"投资收益"}}}, K::investIncomeIn, K::otherOpOut},
        {Applies::both,
         {{{"1601", "1604", "1605", "1606", "1701", "1801"}}, {{}, {"固定资产", "在建工程", "工程物资", "无形资产", "长期待摊"}}},
         K::disposeAssetIn, K::buyAssetOut},
        {Applies::both, {{{"2001", "2501"}}, {{}, {"短期借款", "长期借款"}}, {{}, {"借款"}, {}, {"利息"}}},
         K::borrowIn, K::repayPrincipalOut},
        {Applies::both, {{{}, {"实收资本", "股本", "吸收投资"}}}, K::capitalIn, K::dividendOut},
        {Applies::both, {{{"3001", "4001"}, {}, {}, {"生产", "清算", "成本"}}}, K::capitalIn, K::dividendOut},
        {Applies::outflowOnly,
         {{{"2231"}}, {{}, {"应付利息", "利息费用"}}, {{}, {"利息"}, {}, {"应收", "收入"}}},
         K::repayInterestOut, K::repayInterestOut},
        {Applies::outflowOnly, {{{"2232"}}, {{}, {"应付利润", "分配利润", "股利"}}}, K::dividendOut, K::dividendOut},
        {Applies::inflowOnly,
         {{{"5001", "5051", "6001", "6051", "1122", "1121", "2203"}},
          {{}, {"主营业务收入", "其他业务收入", "应收账款", "应收票据", "预收", "劳务"}}},
         K::salesIn, K::salesIn},
        {Applies::inflowOnly, {{}}, K::otherOpIn, K::otherOpIn},
        {Applies::outflowOnly,
         {{{"2221", "5403", "6403"}}, {{}, {"应交税费", "税费", "税金", "增值税", "所得税", "个人所得税"}}},
         K::taxOut, K::taxOut},
        {Applies::outflowOnly,
         {{{"2211"}}, {{}, {"职工薪酬", "应付职工"}}, {{}, {"工资"}, {}, {"其他应收", "其他应付"}}},
         K::payrollOut, K::payrollOut},
        {Applies::outflowOnly,
         {{{}, {"社保", "公积金"}, {"职工", "费用"}}, {{"2211", "560", "660", "540", "640"}, {"社保", "公积金"}}},
         K::payrollOut, K::payrollOut},
        {Applies::outflowOnly,
         {{{"140", "2202", "1123", "5401", "5402", "6401", "6402"}},
          {{}, {"原材料", "库存商品", "主营业务成本", "其他业务成本", "应付账款", "预付", "采购", "劳务"}}},
         K::purchaseOut, K::purchaseOut},
        {Applies::outflowOnly, {{}}, K::otherOpOut, K::otherOpOut},
    };
    return kRules;
}

using Flows = line_sums::MonthFlows;

// Flows are indexed by the numeric value of the key.
double& at(Flows& f, CashFlowKey k) { return f[static_cast<size_t>(k)]; }
double at(const Flows& f, CashFlowKey k) { return f[static_cast<size_t>(k)]; }

// What a line of the statement shows.
enum class Src { heading, key, opNet, invNet, finNet, change, opening, closing };

// row is the printed line number, with 0 for an unnumbered heading. key is read only when src is
// Src::key.
struct CfLine {
    int row;
    const char* name;
    bool bold;
    Src src;
    CashFlowKey key = CashFlowKey::salesIn;
};

const std::vector<CfLine>& cfLines() {
    using K = CashFlowKey;
    // The table order is the print order.
    static const std::vector<CfLine> kLines = {
        {0, "一、经营活动产生的现金流量：", true, Src::heading},
        {1, "    销售产成品、商品、提供劳务收到的现金", false, Src::key, K::salesIn},
        {2, "    收到其他与经营活动有关的现金", false, Src::key, K::otherOpIn},
        {3, "    购买原材料、商品、接受劳务支付的现金", false, Src::key, K::purchaseOut},
        {4, "    支付的职工薪酬", false, Src::key, K::payrollOut},
        {5, "    支付的税费", false, Src::key, K::taxOut},
        {6, "    支付其他与经营活动有关的现金", false, Src::key, K::otherOpOut},
        {7, "    经营活动产生的现金流量净额", true, Src::opNet},
        {0, "二、投资活动产生的现金流量：", true, Src::heading},
        {8, "    收回短期投资、长期债券投资和长期股权投资收到的现金", false, Src::key, K::investRecoverIn},
        {9, "    取得投资收益收到的现金", false, Src::key, K::investIncomeIn},
        {10, "    处置固定资产、无形资产和其他非流动资产收回的现金净额", false, Src::key, K::disposeAssetIn},
        {11, "    短期投资、长期债券投资和长期股权投资支付的现金", false, Src::key, K::investPayOut},
        {12, "    购建固定资产、无形资产和其他非流动资产支付的现金", false, Src::key, K::buyAssetOut},
        {13, "    投资活动产生的现金流量净额", true, Src::invNet},
        {0, "三、筹资活动产生的现金流量：", true, Src::heading},
        {14, "    取得借款收到的现金", false, Src::key, K::borrowIn},
        {15, "    吸收投资者投资收到的现金", false, Src::key, K::capitalIn},
        {16, "    偿还借款本金支付的现金", false, Src::key, K::repayPrincipalOut},
        {17, "    偿还借款利息支付的现金", false, Src::key, K::repayInterestOut},
        {18, "    分配利润支付的现金", false, Src::key, K::dividendOut},
        {19, "    筹资活动产生的现金流量净额", true, Src::finNet},
        {20, "四、现金净增加额", true, Src::change},
        {21, "加：期初现金余额", false, Src::opening},
        {22, "五、期末现金余额", true, Src::closing},
    };
    return kLines;
}

// Cash received minus cash paid over the six operating keys.
double opNet(const Flows& f) {
    using K = CashFlowKey;
    const Flows& m = f;
    return at(m, K::salesIn) + at(m, K::otherOpIn) - at(m, K::purchaseOut) - at(m, K::payrollOut) -
           at(m, K::taxOut) - at(m, K::otherOpOut);
}
double invNet(const Flows& f) {
    using K = CashFlowKey;
    const Flows& m = f;
    return at(m, K::investRecoverIn) + at(m, K::investIncomeIn) + at(m, K::disposeAssetIn) -
           at(m, K::investPayOut) - at(m, K::buyAssetOut);
}
double finNet(const Flows& f) {
    using K = CashFlowKey;
    const Flows& m = f;
    return at(m, K::borrowIn) + at(m, K::capitalIn) - at(m, K::repayPrincipalOut) - at(m, K::repayInterestOut) -
           at(m, K::dividendOut);
}

// Any difference between the classified flows and the change in cash lands in the other
// operating flows, so that the statement always reconciles.
void alignToNetIncrease(Flows& f, double cashChange) {
    // A positive gap means the classified net exceeds the change in cash. Example: a classified
    // net of 1200 against a change of 1000 adds 200 to otherOpOut. A net of 900 adds 100 to
    // otherOpIn.
    const double gap = opNet(f) + invNet(f) + finNet(f) - cashChange;
    if (gap == 0 || std::abs(gap) < 0.005) return;
    if (gap > 0)
        at(f, CashFlowKey::otherOpOut) += gap;
    else
        at(f, CashFlowKey::otherOpIn) += -gap;
}

// Keeps months computed from their lines where this call may write: not inside a caller's
// transaction (a write there could wait or fail in the middle of the caller's work), not on a
// read-only connection, not when another connection has committed since the lines were read,
// and never waiting for another connection's lock. A month not kept is computed again when next
// shown; the figures are the same either way.
void keepMonths(sql::Database& db, const std::vector<line_sums::CashFlowMonth>& months, int64_t readAtVersion) {
    // Returns before touching the busy timeout, so nothing is written at all in these cases.
    if (db.inTransaction() || db.isReadOnly()) return;
    // Sets the busy timeout to zero for this scope. The destructor restores kBusyTimeoutMs,
    // including when an exception leaves the scope.
    struct NoWait {
        sql::Database& db;
        explicit NoWait(sql::Database& d) : db(d) { db.setBusyTimeout(0); }
        ~NoWait() { db.setBusyTimeout(sql::kBusyTimeoutMs); }
    } noWait(db);
    try {
        sql::Transaction tx(db);
        // The version is compared inside the transaction. On a mismatch nothing is stored, and the
        // transaction leaves scope without commit.
        if (db.dataVersion() == readAtVersion) {
            line_sums::storeCashFlows(db, months);
            tx.commit();
        }
    } catch (const sql::SqliteError&) {
    }
}

// The flows of each month: kept months as kept, the others from their lines (and then kept).
std::vector<Flows> monthFlows(sql::Database& db, const std::string& taxId, const std::vector<std::string>& months) {
    // One entry per requested month, in the same order as months.
    std::vector<Flows> out(months.size());
    std::vector<std::string> missing;
    std::vector<size_t> missingAt;
    for (size_t i = 0; i < months.size(); ++i) {
        if (auto kept = line_sums::storedCashFlows(db, taxId, months[i])) {
            out[i] = *kept;
        } else {
            missing.push_back(months[i]);
            missingAt.push_back(i);
        }
    }
    // When every month is already kept, no lines are read.
    if (missing.empty()) return out;
    // Taken before the lines are read, so that keepMonths can detect a commit made between the
    // read and the write.
    const int64_t version = db.dataVersion();
    const auto computed = stmt::cashFlowsFromLines(db, taxId, missing);
    // computed follows the order of missing, so missingAt[j] maps each result back to its slot in
    // out.
    for (size_t j = 0; j < computed.size(); ++j) out[missingAt[j]] = computed[j].flows;
    keepMonths(db, computed, version);
    return out;
}

}  // namespace

// Returns one entry per requested month, in order. A month with no vouchers keeps all-zero flows.
std::vector<line_sums::CashFlowMonth> stmt::cashFlowsFromLines(sql::Database& db, const std::string& taxId,
                                                               const std::vector<std::string>& months) {
    std::vector<line_sums::CashFlowMonth> out;
    out.reserve(months.size());
    for (const auto& m : months) out.push_back({taxId, m, {}});
    const voucher_internal::LiveBook book =
        voucher_internal::readLiveBook(db, taxId, months, voucher_internal::LiveBook::kVoucherResume);
    // The voucher's month as its place in `months`, plus one.
    stmt::PeriodCache monthOf(book, [&](std::string_view p) {
        for (size_t i = 0; i < months.size(); ++i)
            if (months[i] == p) return static_cast<unsigned>(i + 1);
        return 0u;
    });

    // Subject tests and classification, once per distinct code and name.
    std::unordered_map<uint64_t, unsigned char> kinds;  // bit 0 cash subject, bit 1 tax counterpart
    // The key packs the code id into the high 32 bits and the name id into the low 32 bits.
    auto kindOf = [&](const voucher_internal::BookLine& l) {
        const uint64_t key = (uint64_t(uint32_t(l.code)) << 32) | uint32_t(l.name);
        auto [it, added] = kinds.try_emplace(key, 0);
        if (added) {
            const auto code = book.text(l.code);
            const auto name = book.text(l.name);
            it->second = static_cast<unsigned char>((LocalLedger::_isCashSubject(code, name) ? 1 : 0) |
                                                    (LocalLedger::_isTaxCounterpart(code, name) ? 2 : 0));
        }
        return it->second;
    };
    std::unordered_map<uint64_t, CashFlowKey> classes;
    auto classify = [&](const voucher_internal::BookLine& l, std::string_view resume, bool inflow) {
        const auto name = book.text(l.name);
        // With an empty name, the voucher's resume takes the name's place. That result is not
        // cached, because the resume varies from voucher to voucher.
        if (name.empty()) return LocalLedger::_classifyCashFlow(book.text(l.code), resume, inflow);
        // The inflow flag sits in bit 0, so receipts and payments against the same subject are
        // cached apart.
        const uint64_t key = (uint64_t(uint32_t(l.code)) << 32) | (uint64_t(uint32_t(l.name)) << 1) | (inflow ? 1 : 0);
        auto [it, added] = classes.try_emplace(key, CashFlowKey::otherOpIn);
        if (added) it->second = LocalLedger::_classifyCashFlow(book.text(l.code), name, inflow);
        return it->second;
    };

    std::vector<const voucher_internal::BookLine*> cash;
    std::vector<const voucher_internal::BookLine*> others;
    std::vector<const voucher_internal::BookLine*> chosen;
    for (const auto& v : book.vouchers) {
        const unsigned w = monthOf(v.period);
        if (!w) continue;
        Flows& flows = out[w - 1].flows;
        cash.clear();
        others.clear();
        for (const auto& l : book.linesOf(v)) {
            // Bit 0 marks a cash subject, taken from the kinds cache.
            if (kindOf(l) & 1u) {
                cash.push_back(&l);
            } else {
                others.push_back(&l);
            }
        }
        // A profit carry-over moves no cash; it is left out of the flows only.
        if (cash.empty() || others.empty() || stmt::isPlCarryResume(book.text(v.resume))) continue;

        // Tax counterparts are dropped from the split, so the cash follows the real counterparts.
        // If every counterpart is a tax counterpart, all of them are used instead.
        chosen.clear();
        for (const auto* o : others)
            if (!(kindOf(*o) & 2u)) chosen.push_back(o);
        if (chosen.empty()) chosen = others;
        double total = 0;
        // The counterparts' absolute amounts serve as the weights of the split.
        for (const auto* c : chosen) total += std::abs(c->amount);

        auto add = [&](CashFlowKey k, double share) { at(flows, k) += share; };
        for (const auto* c : cash) {
            const double amount = std::abs(c->amount);
            if (amount == 0) continue;
            // Side 0 is the debit side, so a cash debit is cash received.
            const bool inflow = c->side == 0;
            // When every chosen counterpart has amount zero, the cash is classified from the
            // resume alone, with an empty code.
            if (total == 0) {
                add(LocalLedger::_classifyCashFlow("", book.text(v.resume), inflow), amount);
                continue;
            }
            // Example: a cash debit of 1130 against 主营业务收入 1000 and 应交税费 130. The tax line is
            // dropped, the total is 1000, and all 1130 goes to salesIn. Counterparts of 600 and
            // 400 against cash of 1000 would receive 600 and 400.
            for (const auto* o : chosen) add(classify(*o, book.text(v.resume), inflow), amount * (std::abs(o->amount) / total));
        }
    }
    return out;
}

// Kept months are taken in runs of equal taxId, and each run is recomputed in one call. Rows of
// one taxId that are not adjacent simply form more runs.
bool stmt::checkKeptCashFlows(sql::Database& db) {
    const auto kept = line_sums::storedCashFlows(db);
    std::vector<line_sums::CashFlowMonth> wrong;
    for (size_t i = 0; i < kept.size();) {
        std::vector<std::string> months;
        size_t j = i;
        for (; j < kept.size() && kept[j].taxId == kept[i].taxId; ++j) months.push_back(kept[j].period);
        const auto now = cashFlowsFromLines(db, kept[i].taxId, months);
        for (size_t k = 0; k < now.size(); ++k)
            if (now[k].flows != kept[i + k].flows) wrong.push_back(kept[i + k]);
        i = j;
    }
    if (wrong.empty()) return true;
    std::optional<sql::Transaction> tx;
    // Joins the caller's transaction when one is open; otherwise opens and commits its own.
    if (!db.inTransaction()) tx.emplace(db);
    line_sums::dropCashFlows(db, wrong);
    if (tx) tx->commit();
    // Returns true only when every kept month matched its recomputed flows.
    return false;
}

bool LocalLedger::_isCashSubject(std::string_view code, std::string_view name) {
    static const Words kCodes = {"1001", "1002", "1012"};
    static const Words kNames = {"库存现金", "银行存款", "其他货币资金"};
    return startsWithAny(code, kCodes) || containsAny(name, kNames);
}

bool LocalLedger::_isTaxCounterpart(std::string_view code, std::string_view name) {
    static const Words kNames = {"应交税费", "进项税额", "销项税额", "未交增值税"};
    if (stmt::hasPrefix(code, "2221") || containsAny(name, kNames)) return true;
    // Any name containing 增值税 counts, unless it also contains 滞纳.
    return name.find("增值税") != std::string_view::npos && name.find("滞纳") == std::string_view::npos;
}

// throughPeriod is inclusive and beforePeriod exclusive, and either may be absent. The result is
// the cash subjects' debit minus credit.
double LocalLedger::_cashBalance(const std::vector<LocalVoucher>& vouchers, const std::optional<std::string>& beforePeriod,
                                 const std::optional<std::string>& throughPeriod) {
    double debit = 0;
    double credit = 0;
    for (const auto& v : vouchers) {
        if (throughPeriod && v.period > *throughPeriod) continue;
        if (beforePeriod && v.period >= *beforePeriod) continue;
        for (const auto& e : v.entries) {
            if (!_isCashSubject(e.class_id, e.class_name)) continue;
            (e.class_side == 0 ? debit : credit) += stmt::parseLineAmount(e.amount);
        }
    }
    return debit - credit;
}

// Rules restricted to the other direction are skipped. The first clause that matches in the first
// remaining rule decides.
CashFlowKey LocalLedger::_classifyCashFlow(std::string_view code, std::string_view name, bool inflow) {
    for (const auto& r : flowRules()) {
        if (r.applies == Applies::inflowOnly && !inflow) continue;
        if (r.applies == Applies::outflowOnly && inflow) continue;
        for (const auto& c : r.clauses)
            if (matches(c, code, name)) return inflow ? r.inflow : r.outflow;
    }
    return inflow ? CashFlowKey::otherOpIn : CashFlowKey::otherOpOut;  // not reached: the table ends in catch-alls
}

CashFlowStatementReport LocalLedger::_buildCashFlowStatement(std::string_view anchor, ReportGranularity granularity,
                                                            const std::string& taxId) {
    const std::string a = PeriodUtil::normalize(anchor);
    if (a.empty()) throw LedgerError("请选择有效的会计期间");
    // Every month of the anchor's month, quarter or year, in the order expandGranularity gives.
    const std::vector<std::string> span = PeriodUtil::expandGranularity(a, granularity);
    const int year = PeriodUtil::yearOf(a);
    const bool yearly = granularity == ReportGranularity::year;
    // For a yearly report, the cumulative column is the year itself and the period column is the
    // previous year (上年金额). Otherwise the cumulative column runs from January to the span's end,
    // and the period column is the span.
    const std::vector<std::string> ytdMonths = yearly ? span : PeriodUtil::yearToDateMonths(span.back());
    const std::vector<std::string> periodMonths = yearly ? PeriodUtil::monthsOfYear(year - 1) : span;

    CashFlowStatementReport report;
    report.periodLabel = PeriodUtil::granularityLabel(granularity, span.back());
    report.formNo = "会小企03表";
    switch (granularity) {
        case ReportGranularity::month:
            report.title = "现金流量表";
            report.periodColumnLabel = "本期金额";
            break;
        case ReportGranularity::quarter:
            report.title = "现金流量表季报";
            report.periodColumnLabel = "本季金额";
            break;
        case ReportGranularity::year:
            report.title = "现金流量表年报";
            report.periodColumnLabel = "上年金额";
            break;
    }

    // The flows of each month shown: kept months as kept, the others from their lines.
    std::vector<std::string> shown = ytdMonths;
    for (const auto& m : periodMonths)
        if (!stmt::inList(m, shown)) shown.push_back(m);
    const std::vector<Flows> monthly = monthFlows(db(), taxId, shown);

    // Cash balances, each the debit minus the credit of the cash lines up to its bound.
    enum Bound { spanClose, spanOpen, yearOpen, prevYearOpen, prevYearClose, kBounds };
    const std::string spanFirst = span.front();
    const std::string spanLast = span.back();
    const std::string yearStart = PeriodUtil::makePeriod(year, 1);
    const std::string prevYearStart = PeriodUtil::makePeriod(year - 1, 1);
    const std::string prevYearEnd = PeriodUtil::makePeriod(year - 1, 12);
    std::array<double, kBounds> cashDebit{};
    std::array<double, kBounds> cashCredit{};
    {
        const voucher_internal::SumsBook sums = voucher_internal::readSums(db(), taxId, spanLast);
        stmt::PeriodCache bounds(sums.texts, [&](std::string_view p) {
            unsigned w = 0;
            // Each bit marks one bound the month falls within. spanClose and prevYearClose are
            // inclusive; the three opening bounds take only months strictly before their first
            // month.
            if (p <= spanLast) w |= 1u << spanClose;
            if (p < spanFirst) w |= 1u << spanOpen;
            if (p < yearStart) w |= 1u << yearOpen;
            if (p < prevYearStart) w |= 1u << prevYearOpen;
            if (p <= prevYearEnd) w |= 1u << prevYearClose;
            return w;
        });
        for (const auto& g : sums.groups) {
            const unsigned w = bounds(g.period);
            // Only cash subjects count toward the balances.
            if (!w || !_isCashSubject(sums.texts.text(g.code), sums.texts.text(g.name))) continue;
            for (int b = 0; b < kBounds; ++b) {
                if (!(w & (1u << b))) continue;
                cashDebit[b] += g.debit;
                cashCredit[b] += g.credit;
            }
        }
    }

    // Months newest first, as the listing meets their vouchers.
    std::vector<size_t> newestFirst(shown.size());
    std::iota(newestFirst.begin(), newestFirst.end(), size_t{0});
    std::stable_sort(newestFirst.begin(), newestFirst.end(), [&](size_t x, size_t y) { return shown[x] > shown[y]; });
    Flows ytd{};
    Flows period{};
    for (const size_t i : newestFirst) {
        // A month can feed both columns, as when a quarter's months also lie in its year to date.
        const bool inYtd = stmt::inList(shown[i], ytdMonths);
        const bool inPeriod = stmt::inList(shown[i], periodMonths);
        for (size_t k = 0; k < ytd.size(); ++k) {
            if (inYtd) ytd[k] += monthly[i][k];
            if (inPeriod) period[k] += monthly[i][k];
        }
    }

    // The cash the company held when its books began (the stored opening balances 科目余额
    // applies at a column's last month) opens and closes that column alike: books that begin
    // inside a column open it with their first balances, and no flow is made of them.
    auto storedCash = [&](const std::string& month) {
        double net = 0;
        for (const auto& ob : _openingBalancesApplicable(month, taxId))
            if (_isCashSubject(ob.classId, ob.className)) net += ob.debit - ob.credit;
        return net;
    };
    const double ytdStored = storedCash(spanLast);
    // A yearly report's previous-year column uses the opening balances that apply at December of
    // that year.
    const double periodStored = yearly ? storedCash(prevYearEnd) : ytdStored;
    auto balance = [&](Bound b) { return cashDebit[b] - cashCredit[b]; };
    // Example: stored cash of 5000 plus lines before January netting 2000 gives an opening balance
    // of 7000.
    const double ytdOpening = ytdStored + balance(yearOpen);
    const double ytdClosing = ytdStored + balance(spanClose);
    const double periodOpening = periodStored + (yearly ? balance(prevYearOpen) : balance(spanOpen));
    const double periodClosing = periodStored + (yearly ? balance(prevYearClose) : balance(spanClose));
    // After these calls, the three net lines of each column add up to its closing minus its
    // opening, within 0.005.
    alignToNetIncrease(ytd, ytdClosing - ytdOpening);
    alignToNetIncrease(period, periodClosing - periodOpening);

    auto value = [&](const CfLine& l, const Flows& f, double opening, double closing) -> double {
        switch (l.src) {
            case Src::heading: return 0;
            case Src::key: return at(f, l.key);
            case Src::opNet: return opNet(f);
            case Src::invNet: return invNet(f);
            case Src::finNet: return finNet(f);
            case Src::change: return closing - opening;
            case Src::opening: return opening;
            case Src::closing: return closing;
        }
        return 0;
    };
    report.lines.reserve(cfLines().size());
    for (const auto& l : cfLines()) {
        // The cumulative figure comes first, then the figure of the column labelled
        // periodColumnLabel.
        report.lines.push_back(IncomeStatementLine{l.name, l.row, value(l, ytd, ytdOpening, ytdClosing),
                                                   value(l, period, periodOpening, periodClosing), l.bold});
    }
    return report;
}

}  // namespace tavrino
