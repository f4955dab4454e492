#pragma once
// Shared machinery of the statement builders: one pass over the month sums feeds per-column
// aggregates keyed by interned subject codes; word/prefix tests over the rule tables.
// Views point into the texts of the read, which outlive every build.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "local/ledger_line_sums.h"
#include "local/ledger_vouchers_internal.h"
#include "models/books.h"
#include "models/voucher.h"

namespace tavrino::sql {
class Database;
}

namespace tavrino::stmt {

using Words = std::vector<std::string_view>;

// Same value as parseAmount (commas removed, trimmed, unreadable gives 0), without allocating
// for the common plain decimal text.
double parseLineAmount(std::string_view text);
// Whole cents of plain amount text ("[-]digits[.d[d]]", at most 13 whole digits), which
// parseLineAmount reads as cents / 100; false for any other text.
bool plainCents(std::string_view text, int64_t& cents);

bool hasPrefix(std::string_view code, std::string_view prefix);
// A non-empty prefix of the list that the code begins with.
bool startsWithAny(std::string_view code, const Words& prefixes);
bool containsAny(std::string_view name, const Words& words);

// True when the summary marks a profit carry-over written by month or year close: it holds one
// of these words.
bool isPlCarryResume(std::string_view resume);
const Words& plCarryWords();

// One column: per code the last non-empty name met, the debit and the credit total, with the
// codes in first-use order.
class Column {
public:
    void add(int id, std::string_view name, bool credit, double amount) {
        const auto i = static_cast<size_t>(id);
        if (i >= present_.size()) {
            const size_t n = std::max(i + 1, present_.size() * 2);
            present_.resize(n, 0);
            name_.resize(n);
            debit_.resize(n, 0.0);
            credit_.resize(n, 0.0);
        }
        if (!present_[i]) {
            present_[i] = 1;
            order_.push_back(id);
        }
        if (!name.empty()) name_[i] = name;
        (credit ? credit_[i] : debit_[i]) += amount;
    }
    bool has(int id) const { return static_cast<size_t>(id) < present_.size() && present_[static_cast<size_t>(id)]; }
    std::string_view name(int id) const { return name_[static_cast<size_t>(id)]; }
    double debit(int id) const { return debit_[static_cast<size_t>(id)]; }
    double credit(int id) const { return credit_[static_cast<size_t>(id)]; }
    const std::vector<int>& order() const { return order_; }

private:
    std::vector<char> present_;
    std::vector<std::string_view> name_;
    std::vector<double> debit_;
    std::vector<double> credit_;
    std::vector<int> order_;
};

// Adds stored opening balances (LocalLedger::_openingBalancesApplicable, the read 科目余额
// makes) to a column on top of its vouchers: each code's debit and credit, its stored name
// replacing the vouchers' when not empty, as on 科目余额.
void addOpeningBalances(Column& col, voucher_internal::LiveBook& book,
                        const std::vector<ApplicableOpeningBalance>& balances);

// Remembers a per-period decision, since the listing keeps a period's vouchers together.
template <class F>
class PeriodCache {
public:
    PeriodCache(const voucher_internal::LiveBook& book, F f) : book_(book), f_(std::move(f)) {}
    unsigned operator()(voucher_internal::TextId period) {
        if (period != last_) {
            last_ = period;
            value_ = f_(book_.text(period));
        }
        return value_;
    }

private:
    const voucher_internal::LiveBook& book_;
    F f_;
    voucher_internal::TextId last_ = voucher_internal::kNoText;
    unsigned value_ = 0;
};

bool inList(std::string_view period, const std::vector<std::string>& months);

// The cash-flow statement's flows of each month given, from the months' lines: one entry per
// month, in that order (zeros for a month without vouchers).
std::vector<line_sums::CashFlowMonth> cashFlowsFromLines(sql::Database& db, const std::string& taxId,
                                                         const std::vector<std::string>& months);
// True when every kept month's flows are what its lines give; the others are dropped, to be
// computed again when shown.
bool checkKeptCashFlows(sql::Database& db);

}  // namespace tavrino::stmt
