#pragma once
// Shared machinery of the statement builders: one pass over the voucher list feeds per-column
// aggregates keyed by interned subject codes; leaf sets and word/prefix tests over the rule tables.
// Views point into the voucher list, which outlives every build.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/voucher.h"

namespace tavrino::stmt {

using Words = std::vector<std::string_view>;

// Same value as parseAmount (commas removed, trimmed, unreadable gives 0), without allocating
// for the common plain decimal text.
double parseLineAmount(std::string_view text);

bool hasPrefix(std::string_view code, std::string_view prefix);
// A non-empty prefix of the list that the code begins with.
bool startsWithAny(std::string_view code, const Words& prefixes);
bool containsAny(std::string_view name, const Words& words);

// True when the summary marks a profit carry-over written by month or year close.
bool isPlCarryResume(std::string_view resume);

// Subject codes of one build, interned to small ids.
class CodeTable {
public:
    int intern(std::string_view code) {
        auto [it, added] = index_.try_emplace(code, static_cast<int>(codes_.size()));
        if (added) codes_.push_back(code);
        return it->second;
    }
    // The same for a code the live voucher book has interned as `bookId`, without hashing it again.
    int intern(int32_t bookId, std::string_view code) {
        const auto i = static_cast<size_t>(bookId);
        if (i >= byBook_.size()) byBook_.resize(i + 1, -1);
        if (byBook_[i] < 0) byBook_[i] = intern(code);
        return byBook_[i];
    }
    std::string_view code(int id) const { return codes_[static_cast<size_t>(id)]; }
    size_t size() const { return codes_.size(); }

private:
    std::unordered_map<std::string_view, int> index_;
    std::vector<std::string_view> codes_;
    std::vector<int> byBook_;
};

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

// The ids of `ids` (in that order, duplicates ignored) whose code no other code of the list
// begins with.
std::vector<int> leafIds(const CodeTable& codes, const std::vector<int>& ids);

// Remembers a per-period decision, since the listing keeps a period's vouchers together.
template <class F>
class PeriodCache {
public:
    explicit PeriodCache(F f) : f_(std::move(f)) {}
    unsigned operator()(std::string_view period) {
        if (!valid_ || period != last_) {
            last_ = period;
            value_ = f_(last_);
            valid_ = true;
        }
        return value_;
    }

private:
    F f_;
    std::string last_;
    unsigned value_ = 0;
    bool valid_ = false;
};

bool inList(const std::string& period, const std::vector<std::string>& months);

}  // namespace tavrino::stmt
