// The read paths of the statement and book builders: the per-month line sums of one company,
// and the live vouchers and lines of the months a book shows, only the needed columns, in
// listing order.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

#include "local/ledger_statements_internal.h"
#include "local/ledger_vouchers_internal.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino::voucher_internal {
namespace {

// The text the record readers give: NULL is empty, a number its text form. Read through the
// column's value: one call into the statement instead of three (type, text, bytes). The connection is used from one thread,
// so the value needs no protecting.
std::string_view valueText(sqlite3_value* v, std::string& scratch) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            scratch = std::to_string(sqlite3_value_int64(v));
            return scratch;
        case SQLITE_FLOAT:
            scratch = formatShortest(sqlite3_value_double(v));
            return scratch;
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
        }
    }
}

[[noreturn]] void throwFrom(sqlite3* h, int rc) {
    throw sql::SqliteError(h ? sqlite3_extended_errcode(h) : rc, h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
}

class RawQuery {
public:
    RawQuery(sql::Database& db, const std::string& sqlText) : RawQuery(db.handle(), sqlText) {}
    RawQuery(sqlite3* h, const std::string& sqlText) : h_(h) {
        const int rc = sqlite3_prepare_v2(h, sqlText.c_str(), static_cast<int>(sqlText.size()), &st_, nullptr);
        if (rc != SQLITE_OK) throwFrom(h_, rc);
    }
    RawQuery& bind(int i, const std::string& text) {
        const int rc = sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        if (rc != SQLITE_OK) throwFrom(h_, rc);
        return *this;
    }
    RawQuery& bind(int i, int64_t value) {
        const int rc = sqlite3_bind_int64(st_, i, value);
        if (rc != SQLITE_OK) throwFrom(h_, rc);
        return *this;
    }
    ~RawQuery() { sqlite3_finalize(st_); }
    void reset() { sqlite3_reset(st_); }
    RawQuery(const RawQuery&) = delete;
    RawQuery& operator=(const RawQuery&) = delete;

    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throwFrom(h_, rc);
    }
    sqlite3_stmt* handle() const { return st_; }
    int type(int col) const { return sqlite3_column_type(st_, col); }
    int64_t int64(int col) const { return sqlite3_column_int64(st_, col); }
    double real(int col) const { return sqlite3_column_double(st_, col); }
    std::string_view text(int col, std::string& scratch) const {
        return valueText(sqlite3_column_value(st_, col), scratch);
    }

private:
    sqlite3* h_;
    sqlite3_stmt* st_ = nullptr;
};

uint64_t hashText(std::string_view s) {
    // Codes, names and periods are short: mix eight bytes at a time.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    if (i < s.size()) {
        uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

}  // namespace

std::string_view LiveBook::keep(std::string_view s) {
    if (s.empty()) return {};
    constexpr size_t kBlock = 64 * 1024;
    if (s.size() > left_) {
        const size_t size = std::max(kBlock, s.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        free_ = blocks_.back().get();
        left_ = size;
    }
    char* at = free_;
    std::memcpy(at, s.data(), s.size());
    free_ += s.size();
    left_ -= s.size();
    return {at, s.size()};
}

void LiveBook::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& e : old) {
        if (e.id == kNoText) continue;
        size_t i = static_cast<size_t>(e.hash) & mask;
        while (slots_[i].id != kNoText) i = (i + 1) & mask;
        slots_[i] = e;
    }
}

TextId LiveBook::intern(std::string_view s) {
    if (s.size() > 8) return lookUp(s);
    uint64_t word = 0;
    if (!s.empty()) std::memcpy(&word, s.data(), s.size());
    if (short_.empty()) short_.resize(size_t(1) << kShortBits);
    ShortSlot& e = short_[static_cast<size_t>(((word ^ s.size()) * 0x9E3779B97F4A7C15ull) >> (64 - kShortBits))];
    if (e.id != kNoText && e.word == word && e.size == s.size()) return e.id;
    const TextId id = lookUp(s);
    e = ShortSlot{word, static_cast<uint32_t>(s.size()), id};
    return id;
}

TextId LiveBook::lookUp(std::string_view s) {
    if ((views_.size() + 1) * 2 > slots_.size()) grow();
    const uint64_t h = hashText(s);
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    for (; slots_[i].id != kNoText; i = (i + 1) & mask)
        if (slots_[i].hash == h && views_[static_cast<size_t>(slots_[i].id)] == s) return slots_[i].id;
    const auto id = static_cast<TextId>(views_.size());
    views_.push_back(keep(s));
    slots_[i] = Slot{h, id};
    return id;
}

namespace {

std::string placeholders(size_t n) {
    std::string in = "(";
    for (size_t i = 0; i < n; ++i) in += i ? ",?" : "?";
    return in + ")";
}

// Voucher id to its place in the listing.
class Positions {
public:
    explicit Positions(const std::vector<BookVoucher>& vouchers) {
        if (vouchers.empty()) return;
        min_ = max_ = vouchers.front().id;
        for (const auto& v : vouchers) {
            min_ = std::min(min_, v.id);
            max_ = std::max(max_, v.id);
        }
        // A flat table when the ids are dense, as they usually are.
        const auto span = static_cast<uint64_t>(max_ - min_) + 1;
        flat_ = span <= 8 * static_cast<uint64_t>(vouchers.size()) + 1024;
        if (flat_) {
            table_.assign(span, kNone);
            for (uint32_t i = 0; i < vouchers.size(); ++i) table_[static_cast<size_t>(vouchers[i].id - min_)] = i;
        } else {
            map_.reserve(vouchers.size());
            for (uint32_t i = 0; i < vouchers.size(); ++i) map_.emplace(vouchers[i].id, i);
        }
    }
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t operator()(int64_t id) const {
        if (flat_) return id < min_ || id > max_ ? kNone : table_[static_cast<size_t>(id - min_)];
        const auto it = map_.find(id);
        return it == map_.end() ? kNone : it->second;
    }

private:
    int64_t min_ = 0, max_ = -1;
    bool flat_ = true;
    std::vector<uint32_t> table_;
    std::unordered_map<int64_t, uint32_t> map_;
};

}  // namespace

LiveBook readLiveBook(sql::Database& db, const std::string& taxId, const std::vector<std::string>& months,
                      unsigned fields, const std::function<bool(std::string_view)>& lineResumeOf,
                      const std::string& codeBegins) {
    LiveBook book;
    if (months.empty()) return book;
    std::string scratch;
    const std::string where = " WHERE v.tax_id = ? AND v.voided = 0 AND v.period IN " + placeholders(months.size());
    const std::string joined = " FROM local_vouchers v JOIN local_voucher_entries e ON e.voucher_id = v.id" + where;
    auto bindMonths = [&](RawQuery& q) {
        q.bind(1, taxId);
        for (size_t i = 0; i < months.size(); ++i) q.bind(static_cast<int>(i) + 2, months[i]);
    };
    std::string voucherColumns = "v.id, v.period, v.voucher_no";
    if (fields & LiveBook::kVoucherResume) voucherColumns += ", v.resume";
    if (fields & LiveBook::kVoucherHead) voucherColumns += ", v.date_record, v.voucher_word";
    const int voucherCount = 3 + ((fields & LiveBook::kVoucherResume) ? 1 : 0) + ((fields & LiveBook::kVoucherHead) ? 2 : 0);
    std::string lineColumns = "e.voucher_id, e.line_no, e.id, e.class_id, e.class_name, e.class_side, e.amount";
    if (lineResumeOf) lineColumns += ", e.resume";
    const std::string orderListed = " ORDER BY v.period DESC, v.voucher_no DESC, v.id DESC";

    auto readVoucher = [&](RawQuery& st) {
        BookVoucher& v = book.vouchers.emplace_back();
        v.id = st.int64(0);
        v.period = book.intern(st.text(1, scratch));
        // The record reads a NULL number as 0 and a real one truncated; a text one as 0.
        v.voucherNo = st.type(2) == SQLITE_TEXT || st.type(2) == SQLITE_BLOB ? 0 : st.int64(2);
        int col = 3;
        if (fields & LiveBook::kVoucherResume) v.resume = book.add(st.text(col++, scratch));
        if (fields & LiveBook::kVoucherHead) {
            v.dateRecord = book.intern(st.text(col, scratch));
            v.voucherWord =
                st.type(col + 1) == SQLITE_NULL ? book.intern("记") : book.intern(st.text(col + 1, scratch));
        }
    };
    std::vector<std::pair<uint32_t, BookLine>> read;
    // A code keeps its name on almost every line: compare with the last one before looking up.
    std::vector<TextId> lastNameOfCode;
    std::vector<signed char> resumeWanted;  // per code: -1 not yet asked, 0 no, 1 yes
    auto readLine = [&](RawQuery& st, int first, uint32_t pos) {
        sqlite3_stmt* h = st.handle();
        BookLine l;
        l.lineNo = sqlite3_column_int64(h, first + 1);
        l.id = sqlite3_column_int64(h, first + 2);
        l.code = book.intern(valueText(sqlite3_column_value(h, first + 3), scratch));
        const auto c = static_cast<size_t>(l.code);
        const std::string_view name = valueText(sqlite3_column_value(h, first + 4), scratch);
        if (c >= lastNameOfCode.size()) lastNameOfCode.resize(c + 1, kNoText);
        if (lastNameOfCode[c] != kNoText && book.text(lastNameOfCode[c]) == name) {
            l.name = lastNameOfCode[c];
        } else {
            l.name = book.intern(name);
            lastNameOfCode[c] = l.name;
        }
        l.side = sqlite3_column_int64(h, first + 5);
        l.amount = stmt::parseLineAmount(valueText(sqlite3_column_value(h, first + 6), scratch));
        if (lineResumeOf) {
            if (c >= resumeWanted.size()) resumeWanted.resize(c + 1, -1);
            if (resumeWanted[c] < 0) resumeWanted[c] = lineResumeOf(book.text(l.code)) ? 1 : 0;
            if (resumeWanted[c]) l.resume = book.add(st.text(first + 7, scratch));
        }
        read.emplace_back(pos, l);
    };

    if (!codeBegins.empty()) {
        // Few lines of many vouchers: the keys give the months' lines of the code, read with
        // their vouchers in listing order. A code stored with leading white space starts with a
        // byte below '!' or a non-ASCII one, so those two ranges are read too; each range is a
        // search of its own so that every one seeks by company, month and code.
        std::string upper = codeBegins;
        while (!upper.empty() && static_cast<unsigned char>(upper.back()) == 0xFF) upper.pop_back();
        if (!upper.empty()) upper.back() = static_cast<char>(static_cast<unsigned char>(upper.back()) + 1);
        const std::string nonAscii("\x80");  // bound without a copy: must outlive the reads
        std::vector<std::pair<std::string, std::vector<const std::string*>>> ranges{{"class_id < '!'", {}},
                                                                                    {"class_id >= ?", {&nonAscii}}};
        // A code that itself begins in one of those two ranges is read with it.
        if (codeBegins >= "!" && codeBegins < nonAscii)
            ranges.emplace_back(upper.empty() ? "class_id >= ?" : "class_id >= ? AND class_id < ?",
                                upper.empty() ? std::vector<const std::string*>{&codeBegins}
                                              : std::vector<const std::string*>{&codeBegins, &upper});
        std::string keys;
        for (const auto& [range, bounds] : ranges)
            keys += (keys.empty() ? "" : " UNION ALL ") + std::string("SELECT tax_id, period, class_id, line_id FROM ") +
                    line_sums::kLineKeysTable + " WHERE tax_id = ? AND period IN " + placeholders(months.size()) +
                    " AND " + range;
        // The keys are put in line order first: in key order each sub-code of the code runs over
        // the months' lines again, reading every page of them once per sub-code (the cache holds
        // far fewer). Kept as a table of its own (and its order with a LIMIT) so that the planner
        // neither joins each part apart nor drops the order.
        RawQuery st(db, "WITH k AS MATERIALIZED (" + keys + " ORDER BY line_id LIMIT -1) SELECT " + voucherColumns +
                            ", " + lineColumns +
                            " FROM k JOIN local_voucher_entries e ON e.id = k.line_id JOIN local_vouchers v ON v.id = "
                            "e.voucher_id" +
                            where + " AND k.tax_id = v.tax_id AND k.period = v.period AND k.class_id = e.class_id" +
                            orderListed);
        int at = 1;
        for (const auto& [range, bounds] : ranges) {
            st.bind(at++, taxId);
            for (const auto& m : months) st.bind(at++, m);
            for (const std::string* b : bounds) st.bind(at++, *b);
        }
        st.bind(at++, taxId);
        for (const auto& m : months) st.bind(at++, m);
        while (st.step()) {
            if (book.vouchers.empty() || book.vouchers.back().id != st.int64(0)) readVoucher(st);
            readLine(st, voucherCount, static_cast<uint32_t>(book.vouchers.size() - 1));
        }
    } else {
        // 1. The vouchers, found through the company-and-month index, in listing order.
        {
            RawQuery st(db, "SELECT " + voucherColumns + " FROM local_vouchers v" + where + orderListed);
            bindMonths(st);
            while (st.step()) readVoucher(st);
        }
        if (book.vouchers.empty()) return book;
        const Positions positionOf(book.vouchers);
        // 2. Their lines through the lines' voucher index, grouped by voucher below.
        RawQuery st(db, "SELECT " + lineColumns + joined);
        bindMonths(st);
        while (st.step()) {
            const uint32_t pos = positionOf(st.int64(0));
            if (pos != Positions::kNone) readLine(st, 0, pos);
        }
    }
    for (const auto& [pos, l] : read) ++book.vouchers[pos].lineCount;
    uint32_t next = 0;
    for (auto& v : book.vouchers) {
        v.firstLine = next;
        next += v.lineCount;
    }
    book.lines.resize(read.size());
    std::vector<uint32_t> fill(book.vouchers.size(), 0);
    for (const auto& [pos, l] : read) book.lines[book.vouchers[pos].firstLine + fill[pos]++] = l;
    auto lineLess = [](const BookLine& a, const BookLine& b) {
        return a.lineNo != b.lineNo ? a.lineNo < b.lineNo : a.id < b.id;
    };
    for (const auto& v : book.vouchers) {
        auto* first = book.lines.data() + v.firstLine;
        auto* last = first + v.lineCount;
        if (!std::is_sorted(first, last, lineLess)) std::sort(first, last, lineLess);
    }
    return book;
}

namespace {

// The sums' rows of the company come in key order (period, class_id, class_name, carry,
// audited), so the rows of one group are neighbours: folding them here gives the groups and the
// order SQL's GROUP BY gives, without its copying of every row's key. False, with `out` left
// partly filled, when a row holds what the table's declared columns never do (a key that is not
// text or not an integer, a count that is not an integer, a total past 64 bits): SQL then groups.
bool foldSums(sql::Database& db, const std::string& taxId, const std::optional<std::string>& through,
              SumsBook& out) {
    RawQuery st(db, std::string("SELECT period, class_id, class_name, carry, nonzero, odd, debit_cents, credit_cents "
                                "FROM local_line_sums WHERE tax_id = ?") +
                        (through ? " AND period <= ?" : ""));
    st.bind(1, taxId);
    if (through) st.bind(2, *through);
    sqlite3_stmt* h = st.handle();
    // Each column through its value: one call into the statement instead of two or three.
    std::array<sqlite3_value*, 8> v{};
    auto textOf = [&v](int col) {
        return std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v[col])),
                                static_cast<size_t>(sqlite3_value_bytes(v[col])));
    };
    struct Totals {
        int64_t carry = 0, nonzero = 0, odd = 0, debit = 0, credit = 0;
    } run;
    auto flush = [&] {
        SumGroup& g = out.groups.back();
        g.carry = run.carry != 0;
        g.nonzero = run.nonzero;
        g.odd = run.odd != 0;
        g.debit = static_cast<double>(run.debit) / 100.0;
        g.credit = static_cast<double>(run.credit) / 100.0;
    };
    // A code keeps its name on almost every row: compare with the last one before looking up.
    std::vector<TextId> lastNameOfCode;
    while (st.step()) {
        for (int c = 0; c < 8; ++c) {
            v[c] = sqlite3_column_value(h, c);
            if (sqlite3_value_type(v[c]) != (c < 3 ? SQLITE_TEXT : SQLITE_INTEGER)) return false;
        }
        const std::string_view periodText = textOf(0);
        const bool samePeriod = !out.groups.empty() && out.texts.text(out.groups.back().period) == periodText;
        const TextId period = samePeriod ? out.groups.back().period : out.texts.intern(periodText);
        const TextId code = out.texts.intern(textOf(1));
        const auto c = static_cast<size_t>(code);
        if (c >= lastNameOfCode.size()) lastNameOfCode.resize(c + 1, kNoText);
        const std::string_view nameText = textOf(2);
        TextId name = lastNameOfCode[c];
        if (name == kNoText || out.texts.text(name) != nameText) name = lastNameOfCode[c] = out.texts.intern(nameText);
        const int64_t carry = sqlite3_value_int64(v[3]);
        const bool sameGroup = samePeriod && out.groups.back().code == code && out.groups.back().name == name &&
                               run.carry == carry;
        if (!sameGroup) {
            if (!out.groups.empty()) flush();
            out.groups.push_back(SumGroup{period, code, name});
            run = Totals{carry};
        }
        for (auto [total, col] : {std::pair{&run.nonzero, 4}, {&run.odd, 5}, {&run.debit, 6}, {&run.credit, 7}})
            if (__builtin_add_overflow(*total, sqlite3_value_int64(v[col]), total)) return false;
    }
    if (!out.groups.empty()) flush();
    // Newest month first, as the listing meets them; each month's groups stay together in key
    // order: the whole run reversed, then each month's part.
    std::reverse(out.groups.begin(), out.groups.end());
    for (auto from = out.groups.begin(); from != out.groups.end();) {
        auto to = from;
        while (to != out.groups.end() && to->period == from->period) ++to;
        std::reverse(from, to);
        from = to;
    }
    return true;
}

// The same groups through SQL's GROUP BY, whatever the rows hold.
void groupSums(sql::Database& db, const std::string& taxId, const std::optional<std::string>& through,
               SumsBook& out) {
    std::string scratch;
    RawQuery st(db, std::string("SELECT period, class_id, class_name, carry, SUM(nonzero), SUM(odd), SUM(debit_cents), "
                                "SUM(credit_cents) FROM local_line_sums WHERE tax_id = ?") +
                        (through ? " AND period <= ?" : "") + " GROUP BY period, class_id, class_name, carry");
    st.bind(1, taxId);
    if (through) st.bind(2, *through);
    while (st.step()) {
        SumGroup& g = out.groups.emplace_back();
        g.period = out.texts.intern(st.text(0, scratch));
        g.code = out.texts.intern(st.text(1, scratch));
        g.name = out.texts.intern(st.text(2, scratch));
        g.carry = st.int64(3) != 0;
        g.nonzero = st.int64(4);
        g.odd = st.int64(5) != 0;
        g.debit = static_cast<double>(st.int64(6)) / 100.0;
        g.credit = static_cast<double>(st.int64(7)) / 100.0;
    }
    std::stable_sort(out.groups.begin(), out.groups.end(), [&](const SumGroup& a, const SumGroup& b) {
        return a.period != b.period && out.texts.text(a.period) > out.texts.text(b.period);
    });
}

}  // namespace

SumsBook readSums(sql::Database& db, const std::string& taxId, const std::optional<std::string>& through) {
    SumsBook out;
    std::string scratch;
    if (!foldSums(db, taxId, through, out)) {
        out = SumsBook{};
        groupSums(db, taxId, through, out);
    }

    // A month whose groups the sums cannot settle alone is read from its lines: an amount that
    // is not plain cents, or a code named two ways in it (which name a book shows depends on
    // which line comes last). Its groups are summed anew in listing order, each with the place
    // of its last line.
    std::optional<RawQuery> month;  // prepared for the first such month only
    // Codes count as one when they are the same trimmed: per code, the id of its trimmed text;
    // per trimmed text, the month (1 + its first group) and name it was last met with.
    std::vector<TextId> trimmedOf;
    std::vector<std::pair<size_t, TextId>> nameOfTrimmed;
    auto trimmedId = [&](TextId code) {
        const auto c = static_cast<size_t>(code);
        if (c >= trimmedOf.size()) trimmedOf.resize(c + 1, kNoText);
        if (trimmedOf[c] == kNoText) {
            const std::string_view raw = out.texts.text(code);
            const std::string t = trim(raw);
            trimmedOf[c] = t.size() == raw.size() ? code : out.texts.intern(t);
        }
        return static_cast<size_t>(trimmedOf[c]);
    };
    for (size_t from = 0; from < out.groups.size();) {
        size_t to = from;
        while (to < out.groups.size() && out.groups[to].period == out.groups[from].period) ++to;
        bool read = false;
        for (size_t i = from; i < to && !read; ++i) {
            const SumGroup& g = out.groups[i];
            if (g.odd) read = true;
            if (out.texts.text(g.name).empty()) continue;
            const size_t t = trimmedId(g.code);
            if (t >= nameOfTrimmed.size()) nameOfTrimmed.resize(t + 1, {0, kNoText});
            auto& [seenIn, name] = nameOfTrimmed[t];
            if (seenIn != from + 1) {
                seenIn = from + 1;
                name = g.name;
            } else if (name != g.name) {
                read = true;
            }
        }
        if (read) {
            if (!month)
                month.emplace(db,
                              "SELECT v.resume, e.class_id, e.class_name, e.class_side, e.amount FROM local_vouchers v "
                              "JOIN local_voucher_entries e ON e.voucher_id = v.id WHERE v.tax_id = ? AND v.period = ? "
                              "AND v.voided = 0 ORDER BY v.voucher_no DESC, v.id DESC, e.line_no, e.id");
            std::unordered_map<uint64_t, size_t> index;  // (code, name, carry) -> group
            auto keyOf = [](TextId code, TextId name, bool carry) {
                return (uint64_t(uint32_t(code)) << 33) | (uint64_t(uint32_t(name)) << 1) | (carry ? 1 : 0);
            };
            for (size_t i = from; i < to; ++i) {
                SumGroup& g = out.groups[i];
                index.emplace(keyOf(g.code, g.name, g.carry), i);
                g = SumGroup{g.period, g.code, g.name, g.carry};
            }
            const std::string period(out.texts.text(out.groups[from].period));  // bound, not copied
            month->reset();
            month->bind(1, taxId).bind(2, period);
            uint32_t place = 0;
            std::deque<SumGroup> extra;  // lines the sums did not know of (kept, so never lost)
            while (month->step()) {
                ++place;
                const bool carry = stmt::isPlCarryResume(month->text(0, scratch));
                const TextId code = out.texts.intern(month->text(1, scratch));
                const TextId name = out.texts.intern(month->text(2, scratch));
                const auto it = index.find(keyOf(code, name, carry));
                SumGroup* g = nullptr;
                if (it != index.end()) {
                    g = it->second < to ? &out.groups[it->second] : &extra[it->second - to];
                } else {
                    index.emplace(keyOf(code, name, carry), to + extra.size());
                    g = &extra.emplace_back(SumGroup{out.groups[from].period, code, name, carry});
                }
                const double amount = stmt::parseLineAmount(month->text(4, scratch));
                g->lastLine = place;
                if (amount != 0) {
                    ++g->nonzero;
                    g->lastNonzeroLine = place;
                }
                (month->int64(3) != 0 ? g->credit : g->debit) += amount;
            }
            out.groups.insert(out.groups.begin() + static_cast<std::ptrdiff_t>(to), extra.begin(), extra.end());
            to += extra.size();
        }
        from = to;
    }
    return out;
}

std::vector<const SumGroup*> listedGroups(const SumsBook& sums, bool nonzeroLines) {
    std::vector<const SumGroup*> out;
    out.reserve(sums.groups.size());
    for (const auto& g : sums.groups) out.push_back(&g);
    auto lastOf = [&](const SumGroup* g) { return nonzeroLines ? g->lastNonzeroLine : g->lastLine; };
    auto lastLess = [&](const SumGroup* a, const SumGroup* b) { return lastOf(a) < lastOf(b); };
    for (size_t from = 0; from < out.size();) {
        size_t to = from;
        while (to < out.size() && out[to]->period == out[from]->period) ++to;
        // Only a month read from its lines has places: the others are in order already.
        const auto first = out.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = out.begin() + static_cast<std::ptrdiff_t>(to);
        if (!std::is_sorted(first, last, lastLess)) std::stable_sort(first, last, lastLess);
        from = to;
    }
    return out;
}
}  // namespace tavrino::voucher_internal
