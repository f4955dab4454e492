// Routines every ledger check shares: the period's vouchers and balances, amounts, the date
// readers (small hand-written scanners over digit runs), and the pieces of an answer.
#include <algorithm>
#include <cmath>

#include "local/agent/agent_common.h"
#include "local/agent/check_text_scan.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {

using check::scan::Token;

// Serves the held list when tax id and period both match. Otherwise it loads from the ledger, and
// keeps the result only while running_ is set, so outside a run every call reloads. One list is
// held at a time, so alternating between two periods reloads on each switch.
VoucherList LocalAgentLedgerCheck::_vouchers(const CompanyItem& company, const std::string& period) {
    if (held_ && held_->taxId == company.tax_id && held_->period == period) return held_->list;
    VoucherList list(ledger_.listVouchersShared(company.tax_id, period));
    if (running_) held_ = HeldList{company.tax_id, period, list};
    return list;
}

// Never held: each call queries the ledger again.
std::vector<SubjectBalanceRow> LocalAgentLedgerCheck::_balances(const CompanyItem& company,
                                                                const std::string& period) {
    return ledger_.subjectBalanceSheet({period}, company.tax_id);
}

std::string LocalAgentLedgerCheck::_empty(std::string_view hint) const { return agent::_emptyForAsk(question_, hint); }

// Adds credit-side (class_side 1) revenue lines and debit-side (class_side 0) cost lines over the
// period's vouchers. Side and subject are both required for a line to count.
LocalAgentLedgerCheck::RevCost LocalAgentLedgerCheck::_periodRevCostFromVouchers(const CompanyItem& company,
                                                                                 const std::string& period) {
    RevCost out;
    for (const auto& v : _vouchers(company, period)) {
        for (const auto& e : v.entries) {
            const double value = _entryAmt(e);
            if (e.class_side == 1 && _isRevenueCredit(e)) out.rev += value;
            if (e.class_side == 0 && _isCogsDebit(e)) out.cost += value;
        }
    }
    return out;
}

LocalAgentLedgerCheck::RevCost LocalAgentLedgerCheck::_monthRevCost(const CompanyItem& company,
                                                                    const std::string& period) {
    const auto lines = ledger_.buildIncomeStatement(period, ReportGranularity::month, company.tax_id).lines;
    RevCost rc{_revenueLine(lines), _costLine(lines)};
    // The voucher fallback happens only when both statement figures are within half a cent of
    // zero. A statement with revenue but no cost is kept as it is.
    if (check::isZero(rc.rev) && check::isZero(rc.cost)) rc = _periodRevCostFromVouchers(company, period);
    return rc;
}

std::string LocalAgentLedgerCheck::_periodZh(std::string_view period) { return agent::_periodZh(period); }

double LocalAgentLedgerCheck::_entryAmt(const LocalVoucherEntry& entry) { return parseAmount(entry.amount); }

// The first line whose name contains any of the words wins, and line order comes before word
// order. No match returns 0, which cannot be told apart from a real zero.
double LocalAgentLedgerCheck::_lineAmount(const std::vector<IncomeStatementLine>& lines,
                                          const std::vector<std::string>& words, bool yearToDate) {
    for (const auto& line : lines)
        for (const auto& w : words)
            if (contains(line.name, w)) return yearToDate ? line.ytdAmount : line.periodAmount;
    return 0;
}

// Takes total profit unless it is within half a cent of zero; then it uses net profit.
double LocalAgentLedgerCheck::_preferProfit(const std::vector<IncomeStatementLine>& lines, bool yearToDate) {
    const double x = _lineAmount(lines, {"利润总额"}, yearToDate);
    if (std::fabs(x) > 0.005) return x;
    return _lineAmount(lines, {"净利润"}, yearToDate);
}

double LocalAgentLedgerCheck::_revenueLine(const std::vector<IncomeStatementLine>& lines) {
    return _lineAmount(lines, {"营业收入", "主营业务收入"});
}

double LocalAgentLedgerCheck::_costLine(const std::vector<IncomeStatementLine>& lines) {
    return _lineAmount(lines, {"营业成本", "主营业务成本"});
}

namespace {

using check::containsAny;
using check::startsWithAny;

// The integer of a short digit text; 0 when it does not parse.
int smallIntOrZero(std::string_view text) { return static_cast<int>(parseInt64(text).value_or(0)); }

}  // namespace

// Matches by code prefix or by subject name only; callers check class_side themselves.
bool LocalAgentLedgerCheck::_isRevenueCredit(const LocalVoucherEntry& e) {
    return startsWithAny(e.class_id, {"5001", "5051", "6001", "6051"}) ||
           containsAny(e.class_name, {"主营业务收入", "其他业务收入", "营业收入"});
}

bool LocalAgentLedgerCheck::_isCogsDebit(const LocalVoucherEntry& e) {
    return startsWithAny(e.class_id, {"5401", "5402", "6401", "6402"}) ||
           containsAny(e.class_name, {"主营业务成本", "其他业务成本", "营业成本"});
}

// Trims first, so " 6602" counts; any code starting with 5 or 6 is a profit-and-loss subject here.
bool LocalAgentLedgerCheck::_isPlClassId(std::string_view code) {
    const std::string c = trim(code);
    return startsWith(c, "5") || startsWith(c, "6");
}

int64_t LocalAgentLedgerCheck::_monthDiff(std::string_view from, std::string_view to) {
    return agent::_monthDiff(from, to);
}

// Turns "/", "年" and "月" into "-", then looks for "20", two digits, "-", and one or two digits.
// For example, "2024年3月5日" becomes "2024-3-5日" and yields "2024-03". No match returns an empty
// string, and only years starting with 20 are found.
std::string LocalAgentLedgerCheck::_dateToYm(std::string_view date) {
    std::string t = trim(date);
    for (const char* sep : {"/", "年", "月"}) t = replaceAll(std::move(t), sep, "-");
    const auto m = check::scan::find(t, {Token::lit("20"), Token::digits(2, 2), Token::lit("-"), Token::digits(1, 2)});
    if (!m) return {};
    const int month = smallIntOrZero(m->groups[3]);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", month);
    return "20" + m->groups[1] + "-" + buf;
}

// Tries a separated year-month-day first. Failing that, it strips the dashes and reads a compact
// form in which each part is exactly two digits, so "20240305" gives 5. The day is not
// range-checked.
std::optional<int> LocalAgentLedgerCheck::_dayOfMonth(std::string_view date) {
    std::string t = trim(date);
    for (const char* sep : {"/", "年", "月"}) t = replaceAll(std::move(t), sep, "-");
    t = replaceAll(std::move(t), "日", "");
    auto m = check::scan::find(t, {Token::lit("20"), Token::digits(2, 2), Token::lit("-"), Token::digits(1, 2),
                                   Token::lit("-"), Token::digits(1, 2)});
    if (m) return smallIntOrZero(m->groups[5]);
    t = replaceAll(std::move(t), "-", "");
    m = check::scan::find(t, {Token::lit("20"), Token::digits(2, 2), Token::digits(2, 2), Token::digits(2, 2)});
    if (m) return smallIntOrZero(m->groups[3]);
    return std::nullopt;
}

// Expects the year in the first four UTF-16 units and the month at offset 5, as in "2024-02",
// which gives daysInMonth(2024, 2). Short or unparsable periods fall back to 31.
int LocalAgentLedgerCheck::_lastDayOfPeriod(std::string_view period) {
    if (utf16Length(period) < 7) return 31;
    const int year = smallIntOrZero(utf16Left(period, 4));
    const int month = smallIntOrZero(utf16Mid(period, 5, 2));
    if (year <= 0 || month < 1 || month > 12) return 31;
    return PeriodUtil::daysInMonth(year, month);
}

// Accepts "/", "." or "-" separators first, then tries the 年/月 form on the raw text. In both forms
// the part after the last digits is ignored.
std::optional<int> LocalAgentLedgerCheck::_weekdayOfDate(std::string_view date) {
    std::string t = trim(date);
    t = replaceAll(std::move(t), "/", "-");
    t = replaceAll(std::move(t), ".", "-");
    auto m = check::scan::find(t, {Token::lit("20"), Token::digits(2, 2), Token::lit("-"), Token::digits(1, 2),
                                   Token::lit("-"), Token::digits(1, 2)});
    int y = 0, mo = 0, d = 0;
    if (m) {
        y = smallIntOrZero("20" + m->groups[1]), mo = smallIntOrZero(m->groups[3]), d = smallIntOrZero(m->groups[5]);
    } else {
        m = check::scan::find(date, {Token::lit("20"), Token::digits(2, 2), Token::lit("年"), Token::digits(1, 2),
                                     Token::lit("月"), Token::digits(1, 2)});
        if (!m) return std::nullopt;
        y = smallIntOrZero("20" + m->groups[1]), mo = smallIntOrZero(m->groups[3]), d = smallIntOrZero(m->groups[5]);
    }
    // A zero part means a digit group did not parse or was literally 0, so no weekday is computed.
    if (y == 0 || mo == 0 || d == 0) return std::nullopt;
    return PeriodUtil::weekdayOfDayCount(PeriodUtil::civilDayCount(y, mo, d));
}

// ---- pieces of an answer ----

bool check::containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (contains(s, w)) return true;
    return false;
}

bool check::startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes)
        if (startsWith(s, p)) return true;
    return false;
}

std::string check::joinCapped(const std::vector<std::string>& lines, size_t cap) {
    std::string out;
    // Newlines go between lines only, with none trailing; a cap of 0 gives an empty string.
    for (size_t i = 0; i < lines.size() && i < cap; ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Anything within half a cent counts as zero: 0.004 is zero, 0.005 is not.
bool check::isZero(double x) { return std::fabs(x) < 0.005; }

std::string check::voucherLabel(const LocalVoucher& v) { return v.voucher_word + "-" + std::to_string(v.voucher_no); }

// Sums only debit-side (class_side 0) entries, so a balanced voucher's total equals the amount
// moved.
double check::debitTotal(const LocalVoucher& v) {
    double sum = 0;
    for (const auto& e : v.entries)
        if (e.class_side == 0) sum += LocalAgentLedgerCheck::_entryAmt(e);
    return sum;
}

// An empty or blank summary gives an empty prefix, so callers can concatenate it without checking.
std::string check::summaryPrefix(const LocalVoucher& v) {
    const std::string s = trim(v.resume);
    return s.empty() ? std::string() : s + " · ";
}

std::string check::money(double x) { return formatFixed2(x) + " 元"; }

std::string check::whole(double x) { return formatFixed(x, 0); }

// The amount is passed in rather than taken from the voucher, so callers choose which figure a hit
// shows.
Json check::voucherHit(const LocalVoucher& v, double amount) {
    Json hit = Json::object();
    hit["voucher"] = voucherLabel(v);
    hit["date"] = v.date_record;
    hit["resume"] = trim(v.resume);
    hit["amount"] = agent::twoDecimalValue(amount);
    return hit;
}

// Every check's summary carries "check", which riskOverview reads to route each answer.
Json check::summary(std::string_view id) {
    Json s = Json::object();
    s["check"] = std::string(id);
    return s;
}

// hit_count 0 is read by hasIssue as no finding.
Json check::noData(std::string_view id) {
    Json s = summary(id);
    s["hit_count"] = 0;
    return s;
}

AgentStepLocalResult check::answer(std::string message, Json summary) {
    return AgentStepLocalResult::answer(std::move(message), std::move(summary));
}

// Keeps the first cap hits in their given order.
Json check::capped(const std::vector<Json>& hits, size_t cap) {
    Json out = Json::array();
    for (size_t i = 0; i < hits.size() && i < cap; ++i) out.push_back(hits[i]);
    return out;
}

// Text and hits are capped alike, but counts already in summary are left as the caller set them.
// note is appended right after the last line, so it must bring its own newline.
AgentStepLocalResult check::listed(std::string headline, const std::vector<std::string>& lines,
                                   const std::vector<Json>& hits, size_t cap, Json summary, std::string_view note) {
    summary["hits"] = capped(hits, cap);
    headline += '\n';
    headline += joinCapped(lines, cap);
    headline += note;
    return answer(std::move(headline), std::move(summary));
}

// Missing, null or non-finite numbers give def. Other values are read as trimmed text and parsed,
// falling back to def. Unlike intArg, there is no clamping.
double check::numberArg(const Json& args, std::string_view key, double def) {
    if (!args.is_object()) return def;
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return def;
    if (it->is_number()) {
        const double d = it->get<double>();
        return std::isfinite(d) ? d : def;
    }
    return parseDouble(trim(jsonValueText(*it))).value_or(def);
}

// Numbers are truncated toward zero, so 6.9 gives 6 and -2.5 gives -2. Non-finite values, or
// values of 9e15 or more in magnitude, keep def. The result, def included, is always clamped to
// [lo, hi].
int64_t check::intArg(const Json& args, std::string_view key, int64_t def, int64_t lo, int64_t hi) {
    int64_t v = def;
    if (args.is_object()) {
        const auto it = args.find(key);
        if (it != args.end() && !it->is_null()) {
            if (it->is_number()) {
                const double d = std::trunc(it->get<double>());
                if (std::isfinite(d) && std::fabs(d) < 9e15) v = static_cast<int64_t>(d);
            } else {
                v = parseInt64(trim(jsonValueText(*it))).value_or(def);
            }
        }
    }
    return std::clamp(v, lo, hi);
}

// Given values are trimmed and ASCII-lowercased, but def is returned as passed, so callers should
// pass it in lowercase.
std::string check::focusArg(const Json& args, std::string_view key, std::string_view def) {
    if (!args.is_object()) return std::string(def);
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::string(def);
    return asciiLower(trim(jsonValueText(*it)));
}

}  // namespace tavrino
