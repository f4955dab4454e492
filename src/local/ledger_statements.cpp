// Statements: shared machinery, the amount and carry-voucher tests, and the simplified report.
// The three statements live in ledger_statements_balance.cpp, ledger_statements_income.cpp and
// ledger_statements_cashflow.cpp.
#include <charconv>
#include <cmath>

#include "local/ledger_statements_internal.h"
#include "local/local_ledger.h"
#include "local/own_parts.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace stmt {

// "[-]digits[.d[d]]" with at most 13 whole digits, as amounts are nearly always written: the
// value is n / 100 for a whole number of cents n < 10^15 < 2^53, and dividing two exactly held
// numbers rounds the true quotient once, which gives the same double as reading the decimal text.
bool plainCents(std::string_view text, int64_t& cents) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    int64_t n = 0;
    int digits = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 13) return false;
        n = n * 10 + (*p - '0');
    }
    if (digits == 0) return false;
    int decimals = 0;
    if (p != end) {
        if (*p != '.') return false;
        for (++p; p != end && *p >= '0' && *p <= '9' && decimals < 2; ++p, ++decimals) n = n * 10 + (*p - '0');
        if (p != end || decimals == 0) return false;
    }
    for (; decimals < 2; ++decimals) n *= 10;
    cents = negative ? -n : n;
    return true;
}

double parseLineAmount(std::string_view text) {
    if (int64_t cents = 0; plainCents(text, cents)) {
        const double v = static_cast<double>(cents < 0 ? -cents : cents) / 100.0;
        return cents < 0 || (!text.empty() && text.front() == '-') ? -v : v;
    }
    // Plain decimal text needs no clean-up; anything else (commas, blanks, odd characters)
    // goes through the general reader.
    bool plain = !text.empty();
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            plain = false;
            break;
        }
    }
    if (!plain) return parseAmount(text);
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') ++first;
    if (first == last) return 0.0;
    double out = 0;
    auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(out)) return 0.0;
    return out;
}

bool hasPrefix(std::string_view code, std::string_view prefix) {
    return !prefix.empty() && code.substr(0, prefix.size()) == prefix;
}

bool startsWithAny(std::string_view code, const Words& prefixes) {
    for (auto p : prefixes)
        if (hasPrefix(code, p)) return true;
    return false;
}

bool containsAny(std::string_view name, const Words& words) {
    for (auto w : words)
        if (name.find(w) != std::string_view::npos) return true;
    return false;
}

const Words& plCarryWords() {
    static const Words kCarry = {"月末损益结转", "年度利润结转", "月末结转本期收入", "月末结转本期费用"};
    return kCarry;
}

bool isPlCarryResume(std::string_view resume) {
    // Every carry-over summary says "结转": one search settles nearly every voucher.
    if (resume.find("结转") == std::string_view::npos) return false;
    return containsAny(resume, plCarryWords());
}

void addOpeningBalances(Column& col, voucher_internal::LiveBook& book,
                        const std::vector<ApplicableOpeningBalance>& balances) {
    for (const auto& ob : balances) {
        const int id = book.intern(ob.classId);
        // The column keeps a view of the name: the book holds it, the balances do not outlive the call.
        const std::string_view name = book.text(book.intern(ob.className));
        col.add(id, name, false, ob.debit);
        col.add(id, name, true, ob.credit);
    }
}

bool inList(std::string_view period, const std::vector<std::string>& months) {
    return std::find(months.begin(), months.end(), period) != months.end();
}

}  // namespace stmt

std::vector<std::string> LocalLedger::expandPeriods(std::string_view period) {
    const std::string t = trim(period);
    return {utf16Length(t) < 7 ? t : utf16Left(t, 7)};
}

std::vector<ReportLine> LocalLedger::buildFinancialReport(std::string_view period, const std::string& taxId,
                                                          FinancialReportType type) {
    const std::vector<SubjectBalanceRow> sheet = subjectBalanceSheet(expandPeriods(period), taxId);
    const OwnParts rows(sheet);

    switch (type) {
        case FinancialReportType::income: {
            auto periodNetOf = [&](std::string_view prefix, PlKind kind) {
                double sum = 0;
                for (const SubjectBalanceRow* r : rows) {
                    if (!r->classId.starts_with(prefix) || _plKind(r->classId, r->className) != kind) continue;
                    sum += kind == PlKind::income ? r->periodCredit - r->periodDebit : r->periodDebit - r->periodCredit;
                }
                return sum;
            };
            const double revenue = periodNetOf("", PlKind::income);
            const double cost = periodNetOf("", PlKind::expense);
            // No income tax is deducted here: the net profit repeats the total profit.
            return {{"一", "营业收入", revenue, 1, false},
                    {"二", "营业成本及费用", cost, 1, false},
                    {"三", "利润总额", revenue - cost, 1, true},
                    {"四", "净利润", revenue - cost, 1, true}};
        }
        case FinancialReportType::balance: {
            double assets = 0;
            double liabilities = 0;
            double equity = 0;
            for (const SubjectBalanceRow* r : rows) {
                if (r->classId.empty()) continue;
                const double net = r->endingDebit - r->endingCredit;
                switch (r->classId.front()) {
                    case '1': assets += net; break;
                    case '2': liabilities += -net; break;
                    case '3':
                    case '4': equity += -net; break;
                    default: break;  // profit and loss and anything else count nowhere
                }
            }
            return {{"一", "资产合计", assets, 1, true},
                    {"二", "负债合计", liabilities, 1, true},
                    {"三", "所有者权益合计", equity, 1, true},
                    {"四", "负债和所有者权益合计", liabilities + equity, 1, true},
                    {"校", "平衡差（资产-权益负债）", assets - (liabilities + equity), 2, false}};
        }
        case FinancialReportType::cashFlow: {
            double in = 0;
            double out = 0;
            for (const SubjectBalanceRow* r : rows) {
                if (!_isCashSubject(r->classId, r->className)) continue;
                in += r->periodDebit;
                out += r->periodCredit;
            }
            return {{"一", "现金流入小计", in, 1, false},
                    {"二", "现金流出小计", out, 1, false},
                    {"三", "现金净增加额", in - out, 1, true},
                    {"注", "简化口径：库存现金/银行存款本期借贷发生额", 0, 2, false}};
        }
    }
    return {};
}

}  // namespace tavrino
