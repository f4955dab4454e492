// The lean read path of the statement and book builders: live vouchers and lines of one
// company, only the needed columns, in listing order.
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

#include "local/ledger_statements_internal.h"
#include "local/ledger_vouchers_internal.h"
#include "util/number_text.h"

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

class RawQuery {
public:
    RawQuery(sql::Database& db, const std::string& sqlText) : db_(db) {
        const int rc = sqlite3_prepare_v2(db.handle(), sqlText.c_str(), static_cast<int>(sqlText.size()), &st_, nullptr);
        if (rc != SQLITE_OK) db.throwError(rc);
    }
    RawQuery& bind(int i, const std::string& text) {
        const int rc = sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        if (rc != SQLITE_OK) db_.throwError(rc);
        return *this;
    }
    RawQuery& bind(int i, int64_t value) {
        const int rc = sqlite3_bind_int64(st_, i, value);
        if (rc != SQLITE_OK) db_.throwError(rc);
        return *this;
    }
    ~RawQuery() { sqlite3_finalize(st_); }
    RawQuery(const RawQuery&) = delete;
    RawQuery& operator=(const RawQuery&) = delete;

    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        db_.throwError(rc);
    }
    sqlite3_stmt* handle() const { return st_; }
    int type(int col) const { return sqlite3_column_type(st_, col); }
    int64_t int64(int col) const { return sqlite3_column_int64(st_, col); }
    double real(int col) const { return sqlite3_column_double(st_, col); }
    std::string_view text(int col, std::string& scratch) const {
        return valueText(sqlite3_column_value(st_, col), scratch);
    }

private:
    sql::Database& db_;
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

// voucher_no as SQLite orders it: NULL, then numbers, then texts.
struct NumberKey {
    int cls = 0;  // 0 NULL, 1 number, 2 text or blob
    int64_t i = 0;
    double d = 0;
    bool isReal = false;
    TextId text = kNoText;
};

bool numberLess(const NumberKey& a, const NumberKey& b, const LiveBook& book) {
    if (a.cls != b.cls) return a.cls < b.cls;
    if (a.cls == 1) {
        if (!a.isReal && !b.isReal) return a.i < b.i;
        const long double x = a.isReal ? a.d : static_cast<long double>(a.i);
        const long double y = b.isReal ? b.d : static_cast<long double>(b.i);
        return x < y;
    }
    if (a.cls == 2) return book.text(a.text) < book.text(b.text);
    return false;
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

LiveBook readLiveBook(sql::Database& db, const std::string& taxId, unsigned fields,
                      const std::function<bool(std::string_view)>& lineResumeOf) {
    LiveBook book;
    std::string scratch;

    // 1. The vouchers; ordered here rather than by SQLite's sorter, which costs more than the read.
    std::vector<BookVoucher> found;
    std::vector<NumberKey> numbers;
    {
        std::string q = "SELECT id, period, voucher_no";
        if (fields & LiveBook::kVoucherResume) q += ", resume";
        if (fields & LiveBook::kVoucherHead) q += ", date_record, voucher_word";
        q += " FROM local_vouchers WHERE tax_id = ? AND voided = 0";
        RawQuery st(db, q);
        st.bind(1, taxId);
        while (st.step()) {
            BookVoucher v;
            v.id = st.int64(0);
            v.period = book.intern(st.text(1, scratch));
            NumberKey k;
            switch (st.type(2)) {
                case SQLITE_NULL:
                    break;
                case SQLITE_INTEGER:
                    k.cls = 1;
                    k.i = st.int64(2);
                    break;
                case SQLITE_FLOAT:
                    k.cls = 1;
                    k.isReal = true;
                    k.d = st.real(2);
                    break;
                default:
                    k.cls = 2;
                    k.text = book.intern(st.text(2, scratch));
                    break;
            }
            // The record reads a NULL number as 0 and a real one truncated.
            v.voucherNo = k.cls == 1 ? (k.isReal ? static_cast<int64_t>(k.d) : k.i) : 0;
            int col = 3;
            if (fields & LiveBook::kVoucherResume) v.resume = book.add(st.text(col++, scratch));
            if (fields & LiveBook::kVoucherHead) {
                v.dateRecord = book.intern(st.text(col, scratch));
                v.voucherWord = st.type(col + 1) == SQLITE_NULL ? book.intern("记") : book.intern(st.text(col + 1, scratch));
            }
            found.push_back(v);
            numbers.push_back(k);
        }
    }
    // Periods are few: rank each distinct text once so the sort compares integers.
    std::vector<TextId> periodIds;
    {
        std::vector<char> seen(book.textCount(), 0);
        for (const auto& v : found)
            if (!seen[static_cast<size_t>(v.period)]) {
                seen[static_cast<size_t>(v.period)] = 1;
                periodIds.push_back(v.period);
            }
        std::sort(periodIds.begin(), periodIds.end(),
                  [&](TextId a, TextId b) { return book.text(a) < book.text(b); });
    }
    std::vector<uint32_t> periodRank(book.textCount(), 0);
    for (uint32_t r = 0; r < periodIds.size(); ++r) periodRank[static_cast<size_t>(periodIds[r])] = r;
    auto listedBefore = [&](uint32_t a, uint32_t b) {
        const uint32_t pa = periodRank[static_cast<size_t>(found[a].period)];
        const uint32_t pb = periodRank[static_cast<size_t>(found[b].period)];
        if (pa != pb) return pa > pb;
        const NumberKey& na = numbers[a];
        const NumberKey& nb = numbers[b];
        if (na.cls == 1 && nb.cls == 1 && !na.isReal && !nb.isReal && na.i != nb.i) return na.i > nb.i;
        if (numberLess(numbers[a], numbers[b], book)) return false;
        if (numberLess(numbers[b], numbers[a], book)) return true;
        return found[a].id > found[b].id;
    };
    // The voucher index hands them over by period and then as written, which is usually the
    // listing backwards; the order is total, so sorting only when that fails changes nothing.
    std::vector<uint32_t> order(found.size());
    std::iota(order.rbegin(), order.rend(), 0u);
    if (!std::is_sorted(order.begin(), order.end(), listedBefore)) std::sort(order.begin(), order.end(), listedBefore);
    book.vouchers.reserve(found.size());
    for (uint32_t i : order) book.vouchers.push_back(found[i]);
    if (book.vouchers.empty()) return book;

    // Voucher id to listing position: a flat table when the ids are dense, as they usually are.
    constexpr uint32_t kNone = UINT32_MAX;
    int64_t minId = book.vouchers.front().id, maxId = minId;
    for (const auto& v : book.vouchers) {
        minId = std::min(minId, v.id);
        maxId = std::max(maxId, v.id);
    }
    const auto span = static_cast<uint64_t>(maxId - minId) + 1;
    const bool flat = span <= 8 * static_cast<uint64_t>(book.vouchers.size()) + 1024;
    std::vector<uint32_t> flatPosition;
    std::unordered_map<int64_t, uint32_t> position;
    if (flat) {
        flatPosition.assign(span, kNone);
        for (uint32_t i = 0; i < book.vouchers.size(); ++i)
            flatPosition[static_cast<size_t>(book.vouchers[i].id - minId)] = i;
    } else {
        position.reserve(book.vouchers.size());
        for (uint32_t i = 0; i < book.vouchers.size(); ++i) position.emplace(book.vouchers[i].id, i);
    }
    auto positionOf = [&](int64_t id) -> uint32_t {
        if (flat) return id < minId || id > maxId ? kNone : flatPosition[static_cast<size_t>(id - minId)];
        const auto it = position.find(id);
        return it == position.end() ? kNone : it->second;
    };

    // Where the lines come from. When the company holds most of the file's vouchers, one pass
    // over the lines table in storage order is far cheaper than seeking each voucher's lines
    // through the index; lines of other companies and of voided vouchers are dropped by the
    // position lookup. The span of voucher ids bounds their number from above and costs two
    // index seeks, not a count. Otherwise, when the company's vouchers fill most of their own id
    // range (books entered company by company), the lines' voucher index over that range finds
    // them without walking the vouchers a second time; else through the join.
    enum class LinePath { all, voucherRange, join } path = LinePath::join;
    const auto live = static_cast<int64_t>(book.vouchers.size());
    {
        RawQuery bounds(db, "SELECT (SELECT MAX(id) FROM local_vouchers) - (SELECT MIN(id) FROM local_vouchers) + 1");
        if (bounds.step() && live * 2 >= bounds.int64(0)) path = LinePath::all;
        else if (live * 2 >= maxId - minId + 1) path = LinePath::voucherRange;
    }

    // 2. The lines. They arrive grouped by voucher (table order, or the lines' voucher index),
    // and within a voucher by id; each voucher's group is a run of `book.lines`. Should a voucher
    // come back after another one, the runs are regrouped afterwards.
    book.lines.reserve(book.vouchers.size() * 4);  // vouchers mostly have a handful of lines
    struct Run {
        uint32_t voucher;
        uint32_t first;
    };
    std::vector<Run> runs;
    runs.reserve(book.vouchers.size());
    bool regroup = false;
    {
        std::string q =
            "SELECT e.voucher_id, e.line_no, e.id, e.class_id, e.class_name, e.class_side, e.amount";
        if (lineResumeOf) q += ", e.resume";
        switch (path) {
            case LinePath::all:
                q += " FROM local_voucher_entries e";
                break;
            case LinePath::voucherRange:
                q += " FROM local_voucher_entries e WHERE e.voucher_id BETWEEN ? AND ?";
                break;
            case LinePath::join:
                q += " FROM local_vouchers v JOIN local_voucher_entries e ON e.voucher_id = v.id "
                     "WHERE v.tax_id = ? AND v.voided = 0";
                break;
        }
        RawQuery query(db, q);
        if (path == LinePath::voucherRange) query.bind(1, minId).bind(2, maxId);
        if (path == LinePath::join) query.bind(1, taxId);
        sqlite3_stmt* st = query.handle();
        int64_t lastVoucher = 0;
        uint32_t lastPos = 0;
        bool haveLast = false;
        std::vector<char> started(book.vouchers.size(), 0);
        // A code keeps its name on almost every line: compare with the last one before looking up.
        std::vector<TextId> lastNameOfCode;
        std::vector<signed char> resumeWanted;  // per code: -1 not yet asked, 0 no, 1 yes
        while (query.step()) {
            const int64_t vid = sqlite3_column_int64(st, 0);
            if (!haveLast || vid != lastVoucher) {
                const uint32_t pos = positionOf(vid);
                if (pos == kNone) continue;  // another company's, or not live
                lastVoucher = vid;
                lastPos = pos;
                haveLast = true;
                if (started[pos]) regroup = true;
                started[pos] = 1;
                runs.push_back({pos, static_cast<uint32_t>(book.lines.size())});
            }
            BookLine& l = book.lines.emplace_back();
            l.lineNo = sqlite3_column_int64(st, 1);
            l.id = sqlite3_column_int64(st, 2);
            l.code = book.intern(valueText(sqlite3_column_value(st, 3), scratch));
            const std::string_view name = valueText(sqlite3_column_value(st, 4), scratch);
            const auto c = static_cast<size_t>(l.code);
            if (c >= lastNameOfCode.size()) lastNameOfCode.resize(c + 1, kNoText);
            if (lastNameOfCode[c] != kNoText && book.text(lastNameOfCode[c]) == name) {
                l.name = lastNameOfCode[c];
            } else {
                l.name = book.intern(name);
                lastNameOfCode[c] = l.name;
            }
            l.side = sqlite3_column_int64(st, 5);
            l.amount = stmt::parseLineAmount(valueText(sqlite3_column_value(st, 6), scratch));
            if (lineResumeOf) {
                if (c >= resumeWanted.size()) resumeWanted.resize(c + 1, -1);
                if (resumeWanted[c] < 0) resumeWanted[c] = lineResumeOf(book.text(l.code)) ? 1 : 0;
                if (resumeWanted[c]) l.resume = book.add(query.text(7, scratch));
            }
            ++book.vouchers[lastPos].lineCount;
        }
    }
    const auto lineCount = static_cast<uint32_t>(book.lines.size());
    if (!regroup) {
        for (const Run& r : runs) book.vouchers[r.voucher].firstLine = r.first;
    } else {
        // Each voucher's runs in arrival order, one after another in listing order.
        uint32_t next = 0;
        for (auto& v : book.vouchers) {
            v.firstLine = next;
            next += v.lineCount;
        }
        std::vector<BookLine> grouped(book.lines.size());
        std::vector<uint32_t> fill(book.vouchers.size(), 0);
        for (size_t k = 0; k < runs.size(); ++k) {
            const Run& r = runs[k];
            const uint32_t end = k + 1 < runs.size() ? runs[k + 1].first : lineCount;
            uint32_t& at = fill[r.voucher];
            for (uint32_t i = r.first; i < end; ++i) grouped[book.vouchers[r.voucher].firstLine + at++] = book.lines[i];
        }
        book.lines = std::move(grouped);
    }
    for (const auto& v : book.vouchers) {
        auto* first = book.lines.data() + v.firstLine;
        auto* last = first + v.lineCount;
        auto lineLess = [](const BookLine& a, const BookLine& b) {
            return a.lineNo != b.lineNo ? a.lineNo < b.lineNo : a.id < b.id;
        };
        if (!std::is_sorted(first, last, lineLess)) std::sort(first, last, lineLess);
    }
    return book;
}

}  // namespace tavrino::voucher_internal
