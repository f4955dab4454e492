// The lean read path of the statement and book builders: live vouchers and lines of one
// company, only the needed columns, in listing order.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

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

// Keeps what the ledger's connection reads in one snapshot while the lines are read on other
// connections as well: a read transaction holds the shared lock, so no writer can commit in
// between. Only when the connection is not inside a transaction of its own (whose changes the
// others could not see) and is backed by a file.
class ReadSnapshot {
public:
    ReadSnapshot(sqlite3* h, bool wanted) : h_(h) {
        const char* file = sqlite3_db_filename(h, "main");
        if (!wanted || !file || !*file || !sqlite3_get_autocommit(h)) return;
        if (sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;
        file_ = file;
        began_ = true;
    }
    ~ReadSnapshot() {
        if (began_ && sqlite3_exec(h_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    bool shared() const { return began_; }
    const std::string& fileName() const { return file_; }

private:
    sqlite3* h_;
    std::string file_;
    bool began_ = false;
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

// The lines of one part of the range as they arrived, grouped in runs of one voucher each;
// texts in a store of its own when read on another thread.
struct LineSlice {
    struct Run {
        int64_t voucher;
        uint32_t first;  // the run is lines [first, next run's first)
    };
    std::vector<BookLine> lines;
    std::vector<Run> runs;
    LiveBook texts;
    bool ownTexts = true;
};

// Reads the rows of the line query over [lo, hi] of its range. Safe to use from several
// threads at once, each with its own connection and slice (`resumeOf` only reads).
struct LineSlicer {
    std::string sql;
    const std::string* taxId = nullptr;  // bound first when the query joins the vouchers
    const std::function<bool(std::string_view)>* resumeOf = nullptr;
    // For a range of voucher ids: when their lines lie close together in the table (books
    // entered company by company), a pass over those rows in storage order costs what the
    // company alone would, where the voucher index seeks every line. The bounds come from the
    // index alone, so every line of the range lies within them.
    bool voucherRange = false;

    void read(sqlite3* h, int64_t lo, int64_t hi, LiveBook& texts, LineSlice& out, size_t expected) const {
        if (voucherRange) {
            RawQuery rows(h,
                          "SELECT COUNT(*), MIN(rowid), MAX(rowid) FROM local_voucher_entries "
                          "WHERE voucher_id BETWEEN ? AND ?");
            rows.bind(1, lo).bind(2, hi);
            if (!rows.step() || rows.int64(0) == 0) return;
            const int64_t count = rows.int64(0), first = rows.int64(1), last = rows.int64(2);
            if (count * 2 >= last - first + 1) {
                // "+" keeps SQLite from taking the voucher index for the second condition.
                RawQuery query(h, selectColumns() +
                                      " FROM local_voucher_entries e WHERE e.rowid BETWEEN ? AND ? "
                                      "AND +e.voucher_id BETWEEN ? AND ?");
                query.bind(1, first).bind(2, last).bind(3, lo).bind(4, hi);
                return collect(query, texts, out, expected);
            }
        }
        RawQuery query(h, sql);
        int i = 1;
        if (taxId) query.bind(i++, *taxId);
        query.bind(i, lo).bind(i + 1, hi);
        collect(query, texts, out, expected);
    }

    // The lines of the given vouchers, one voucher at a time through the voucher index.
    void readVouchers(sqlite3* h, const std::vector<int64_t>& ids, LiveBook& texts, LineSlice& out) const {
        RawQuery query(h, selectColumns() + " FROM local_voucher_entries e WHERE e.voucher_id = ?");
        for (const int64_t id : ids) {
            query.reset();
            query.bind(1, id);
            collect(query, texts, out, 0);
        }
    }

    std::string selectColumns() const {
        std::string q = "SELECT e.voucher_id, e.line_no, e.id, e.class_id, e.class_name, e.class_side, e.amount";
        if (resumeOf) q += ", e.resume";
        return q;
    }

private:
    // Texts go to `texts`: the slice's own store, or the book's when read on its connection.
    void collect(RawQuery& query, LiveBook& texts, LineSlice& out, size_t expected) const {
        sqlite3_stmt* st = query.handle();
        std::string scratch;
        if (expected) {
            out.lines.reserve(expected);
            out.runs.reserve(expected / 4 + 16);
        }
        // A code keeps its name on almost every line: compare with the last one before looking up.
        std::vector<TextId> lastNameOfCode;
        std::vector<signed char> resumeWanted;  // per code: -1 not yet asked, 0 no, 1 yes
        while (query.step()) {
            const int64_t vid = sqlite3_column_int64(st, 0);
            if (out.runs.empty() || out.runs.back().voucher != vid)
                out.runs.push_back({vid, static_cast<uint32_t>(out.lines.size())});
            BookLine& l = out.lines.emplace_back();
            l.lineNo = sqlite3_column_int64(st, 1);
            l.id = sqlite3_column_int64(st, 2);
            l.code = texts.intern(valueText(sqlite3_column_value(st, 3), scratch));
            const std::string_view name = valueText(sqlite3_column_value(st, 4), scratch);
            const auto c = static_cast<size_t>(l.code);
            if (c >= lastNameOfCode.size()) lastNameOfCode.resize(c + 1, kNoText);
            if (lastNameOfCode[c] != kNoText && texts.text(lastNameOfCode[c]) == name) {
                l.name = lastNameOfCode[c];
            } else {
                l.name = texts.intern(name);
                lastNameOfCode[c] = l.name;
            }
            l.side = sqlite3_column_int64(st, 5);
            l.amount = stmt::parseLineAmount(valueText(sqlite3_column_value(st, 6), scratch));
            if (resumeOf) {
                if (c >= resumeWanted.size()) resumeWanted.resize(c + 1, -1);
                if (resumeWanted[c] < 0) resumeWanted[c] = (*resumeOf)(texts.text(l.code)) ? 1 : 0;
                if (resumeWanted[c]) l.resume = texts.add(query.text(7, scratch));
            }
        }
    }
};

std::atomic<size_t> linesPerSlice{10'000};

// Reads a range of lines in slices side by side, each on a read-only connection and a thread
// of its own, while the caller goes on with the vouchers. The threads are always joined before
// the reader goes away, also when the caller fails meanwhile.
class SideBySideReader {
public:
    // How many slices: one on small books, where opening connections would cost more than it
    // saves; at most four, beyond which more threads stopped paying.
    static size_t slicesFor(size_t expectedLines) {
        const size_t threads = std::max(1u, std::thread::hardware_concurrency());
        return std::clamp<size_t>(expectedLines / linesPerSlice.load(), 1, std::min<size_t>(threads, 4));
    }

    SideBySideReader(std::string file, const LineSlicer& slicer, int64_t lo, int64_t hi, size_t count,
                     size_t expectedLines)
        : file_(std::move(file)), slicer_(slicer), lo_(lo), hi_(hi), slices_(count), failed_(count, 0),
          expected_(expectedLines / count + 1024) {
        threads_.reserve(count);
        try {
            for (size_t k = 0; k < count; ++k) threads_.emplace_back([this, k] { readOne(k); });
        } catch (const std::system_error&) {
            // No more threads to be had: the slices not started fail, and the caller reads alone.
            for (size_t k = threads_.size(); k < count; ++k) failed_[k] = 1;
        }
    }
    ~SideBySideReader() { join(); }
    SideBySideReader(const SideBySideReader&) = delete;
    SideBySideReader& operator=(const SideBySideReader&) = delete;

    // The slices in range order; empty when any of them could not be read (a busy or
    // unreadable file): the caller then reads on its own connection, in the same snapshot.
    std::vector<LineSlice> take() {
        join();
        if (std::find(failed_.begin(), failed_.end(), 1) != failed_.end()) return {};
        return std::move(slices_);
    }

private:
    void join() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    void readOne(size_t k) {
        sqlite3* h = nullptr;
        try {
            const int rc = sqlite3_open_v2(file_.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            // No busy wait here, unlike every other connection: a slice that meets another
            // window's write gives up at once and the caller reads it on its own connection,
            // whereas waiting would keep the caller's snapshot open against that writer.
            if (rc != SQLITE_OK) throwFrom(h, rc);
            const auto count = static_cast<uint64_t>(slices_.size());
            const auto width = static_cast<uint64_t>(hi_ - lo_) + 1;
            const auto from = lo_ + static_cast<int64_t>(width * k / count);
            const auto to = lo_ + static_cast<int64_t>(width * (k + 1) / count) - 1;
            slicer_.read(h, from, to, slices_[k].texts, slices_[k], expected_);
        } catch (...) {
            failed_[k] = 1;
        }
        sqlite3_close_v2(h);
    }

    std::string file_;
    const LineSlicer& slicer_;
    int64_t lo_, hi_;
    std::vector<LineSlice> slices_;
    std::vector<char> failed_;
    size_t expected_;
    std::vector<std::thread> threads_;
};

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

size_t setLinesPerSliceForTesting(size_t lines) { return linesPerSlice.exchange(std::max<size_t>(lines, 1)); }

LiveBook readLiveBook(sql::Database& db, const std::string& taxId, unsigned fields,
                      const std::function<bool(std::string_view)>& lineResumeOf) {
    LiveBook book;
    std::string scratch;

    // 0. Where the lines come from. When the company holds most of the file's vouchers, one
    // pass over the lines table in storage order is far cheaper than seeking each voucher's
    // lines through the index; lines of other companies and of voided vouchers are dropped when
    // the runs are placed. Otherwise, when the company's vouchers fill most of their own id
    // range (books entered company by company), the lines' voucher index over that range finds
    // them without walking the vouchers a second time; else through the join.
    enum class LinePath { all, voucherRange, join } path = LinePath::join;
    int64_t fileMin = 0, fileMax = -1;
    {
        // Two subqueries: each is one seek, where MIN and MAX together would scan the table.
        RawQuery bounds(db, "SELECT (SELECT MIN(id) FROM local_vouchers), (SELECT MAX(id) FROM local_vouchers)");
        if (bounds.step() && bounds.type(0) != SQLITE_NULL) {
            fileMin = bounds.int64(0);
            fileMax = bounds.int64(1);
        }
    }
    if (fileMax < fileMin) return book;
    const auto fileSpan = static_cast<uint64_t>(fileMax - fileMin) + 1;
    int64_t minId = 0, maxId = -1;  // the company's voucher ids the lines are looked for in
    auto choosePath = [&](int64_t vouchers, int64_t lo, int64_t hi) {
        minId = lo;
        maxId = hi;
        if (static_cast<uint64_t>(vouchers) * 2 >= fileSpan) path = LinePath::all;
        else if (vouchers * 2 >= hi - lo + 1) path = LinePath::voucherRange;
        else path = LinePath::join;
    };
    // On a file big enough to read the lines side by side, the path is chosen before the
    // vouchers are read so that the lines are read meanwhile, in one snapshot: whether the
    // company holds most of the file is seen from a few dozen seeks spread over the ids rather
    // than by walking its index entries. Voided vouchers count here too: they only choose the
    // path, and every path gives the same book.
    const ReadSnapshot snapshot(db.handle(), SideBySideReader::slicesFor(fileSpan * 4) > 1);
    int64_t expectedVouchers = -1;  // not known yet
    // The vouchers' lines are looked for in [minId, maxId] only; when that block was found from
    // samples, live vouchers outside it (entered later, say) have their lines read one by one.
    bool sampledBlock = false;
    if (snapshot.shared()) {
        RawQuery probe(db, "SELECT id, tax_id FROM local_vouchers WHERE id >= ? ORDER BY id LIMIT 1");
        // The first voucher at or after `at`: its id (none past the end) and whether it is the company's.
        auto probeAt = [&](int64_t at) -> std::pair<std::optional<int64_t>, bool> {
            probe.reset();
            probe.bind(1, at);
            if (!probe.step()) return {std::nullopt, false};
            const int64_t id = probe.int64(0);
            return {id, probe.text(1, scratch) == taxId};
        };
        constexpr int64_t kSamples = 64;
        std::vector<int64_t> sampleAt(kSamples);
        std::vector<char> hit(kSamples, 0);
        int64_t hits = 0;
        for (int64_t k = 0; k < kSamples; ++k) {
            const long double at = static_cast<long double>(fileSpan) * static_cast<long double>(2 * k + 1) / (2 * kSamples);
            sampleAt[static_cast<size_t>(k)] = fileMin + static_cast<int64_t>(at);
            hit[static_cast<size_t>(k)] = probeAt(sampleAt[static_cast<size_t>(k)]).second ? 1 : 0;
            hits += hit[static_cast<size_t>(k)];
        }
        const auto firstHit = std::find(hit.begin(), hit.end(), 1) - hit.begin();
        const auto lastHit = hit.rend() - std::find(hit.rbegin(), hit.rend(), 1) - 1;
        if (hits * 2 >= kSamples) {
            path = LinePath::all;
            expectedVouchers = static_cast<int64_t>(static_cast<long double>(fileSpan) * hits / kSamples);
        } else if (hits > 0 && lastHit - firstHit + 1 == hits) {
            // One run of samples: a block of the company's own (books entered company by company).
            // Its edges lie between a sample of another company's and one of its own; the first
            // voucher at or after an id changes hands once there, so halving finds them.
            int64_t lo = firstHit == 0 ? fileMin : sampleAt[static_cast<size_t>(firstHit - 1)];
            int64_t hi = sampleAt[static_cast<size_t>(firstHit)];
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (probeAt(mid).second) hi = mid;
                else lo = mid + 1;
            }
            const int64_t blockFirst = probeAt(lo).first.value_or(lo);
            lo = sampleAt[static_cast<size_t>(lastHit)];
            hi = lastHit + 1 == kSamples ? fileMax + 1 : sampleAt[static_cast<size_t>(lastHit + 1)];
            while (lo < hi) {  // the first id whose next voucher is not the company's
                const int64_t mid = lo + (hi - lo) / 2;
                if (probeAt(mid).second) lo = mid + 1;
                else hi = mid;
            }
            const int64_t blockLast = lo - 1;
            path = LinePath::voucherRange;
            minId = blockFirst;
            maxId = blockLast;
            expectedVouchers = blockLast - blockFirst + 1;
            sampledBlock = true;
        } else {
            RawQuery st(db, "SELECT COUNT(*), MIN(id), MAX(id) FROM local_vouchers WHERE tax_id = ?");
            st.bind(1, taxId);
            if (!st.step() || st.type(1) == SQLITE_NULL) return book;
            expectedVouchers = st.int64(0);
            choosePath(expectedVouchers, st.int64(1), st.int64(2));
        }
    }
    LineSlicer slicer;
    int64_t rangeLo = 0, rangeHi = -1;
    auto planLines = [&] {
        if (lineResumeOf) slicer.resumeOf = &lineResumeOf;
        slicer.sql = slicer.selectColumns();
        rangeLo = minId;
        rangeHi = maxId;
        switch (path) {
            case LinePath::all: {
                slicer.sql += " FROM local_voucher_entries e WHERE e.rowid BETWEEN ? AND ?";
                RawQuery rows(db,
                              "SELECT (SELECT MIN(rowid) FROM local_voucher_entries), "
                              "(SELECT MAX(rowid) FROM local_voucher_entries)");
                if (rows.step() && rows.type(0) != SQLITE_NULL) {
                    rangeLo = rows.int64(0);
                    rangeHi = rows.int64(1);
                }
                break;
            }
            case LinePath::voucherRange:
                slicer.sql += " FROM local_voucher_entries e WHERE e.voucher_id BETWEEN ? AND ?";
                slicer.voucherRange = true;
                break;
            case LinePath::join:
                slicer.sql += " FROM local_vouchers v JOIN local_voucher_entries e ON e.voucher_id = v.id "
                              "WHERE v.tax_id = ? AND v.voided = 0 AND v.id BETWEEN ? AND ?";
                slicer.taxId = &taxId;
                break;
        }
    };
    std::optional<SideBySideReader> sideBySide;
    if (expectedVouchers >= 0) {
        planLines();
        const auto expectedLines = static_cast<size_t>(expectedVouchers) * 4;  // mostly a handful a voucher
        if (const size_t count = SideBySideReader::slicesFor(expectedLines); count > 1)
            sideBySide.emplace(snapshot.fileName(), slicer, rangeLo, rangeHi, count, expectedLines);
    }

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
    constexpr uint32_t kNoPosition = UINT32_MAX;
    int64_t liveMin = book.vouchers.front().id, liveMax = liveMin;
    for (const auto& v : book.vouchers) {
        liveMin = std::min(liveMin, v.id);
        liveMax = std::max(liveMax, v.id);
    }
    const auto span = static_cast<uint64_t>(liveMax - liveMin) + 1;
    const bool flat = span <= 8 * static_cast<uint64_t>(book.vouchers.size()) + 1024;
    std::vector<uint32_t> flatPosition;
    std::unordered_map<int64_t, uint32_t> position;
    if (flat) {
        flatPosition.assign(span, kNoPosition);
        for (uint32_t i = 0; i < book.vouchers.size(); ++i)
            flatPosition[static_cast<size_t>(book.vouchers[i].id - liveMin)] = i;
    } else {
        position.reserve(book.vouchers.size());
        for (uint32_t i = 0; i < book.vouchers.size(); ++i) position.emplace(book.vouchers[i].id, i);
    }
    auto positionOf = [&](int64_t id) -> uint32_t {
        if (flat) return id < liveMin || id > liveMax ? kNoPosition : flatPosition[static_cast<size_t>(id - liveMin)];
        const auto it = position.find(id);
        return it == position.end() ? kNoPosition : it->second;
    };

    if (expectedVouchers < 0) {
        // A small file: the path is chosen from the live vouchers themselves.
        expectedVouchers = static_cast<int64_t>(book.vouchers.size());
        choosePath(expectedVouchers, liveMin, liveMax);
        planLines();
    }

    // 2. The lines. They arrive grouped by voucher (table order, or the lines' voucher index),
    // and within a voucher by id; each voucher's group is a run of `book.lines`. Should a voucher
    // come back after another one, the runs are regrouped afterwards.
    std::vector<LineSlice> slices;
    if (sideBySide) slices = sideBySide->take();
    if (slices.empty()) {
        // Small books, a connection inside a write, or a slice that could not be read: one pass
        // on the ledger's own connection, into the book's own text store.
        slices.resize(1);
        slicer.read(db.handle(), rangeLo, rangeHi, book, slices[0], static_cast<size_t>(expectedVouchers) * 4);
        slices[0].ownTexts = false;
    }
    if (sampledBlock && (liveMin < minId || liveMax > maxId)) {
        std::vector<int64_t> outside;
        for (const auto& v : book.vouchers)
            if (v.id < minId || v.id > maxId) outside.push_back(v.id);
        LineSlice& more = slices.emplace_back();
        more.ownTexts = false;
        slicer.readVouchers(db.handle(), outside, book, more);
    }
    struct Run {
        uint32_t voucher;
        uint32_t first;
    };
    std::vector<Run> runs;
    runs.reserve(book.vouchers.size());
    bool regroup = false;
    {
        size_t total = 0;
        for (const auto& slice : slices) total += slice.lines.size();
        std::vector<char> started(book.vouchers.size(), 0);
        for (size_t s = 0; s < slices.size(); ++s) {
            LineSlice& slice = slices[s];
            // The first slice's lines stay where they lie (closing the gaps of lines that are
            // not the book's); the others' follow them.
            const bool inPlace = s == 0;
            if (inPlace) {
                book.lines = std::move(slice.lines);
                book.lines.reserve(total);
            }
            const std::vector<BookLine>& from = inPlace ? book.lines : slice.lines;
            size_t at = inPlace ? 0 : book.lines.size();  // where the next line goes
            // A slice's texts become the book's: each distinct one looked up once.
            std::vector<TextId> mapped(slice.ownTexts ? slice.texts.textCount() : 0, kNoText);
            auto take = [&](TextId id) {
                if (id == kNoText) return id;
                TextId& m = mapped[static_cast<size_t>(id)];
                if (m == kNoText) m = book.intern(slice.texts.text(id));
                return m;
            };
            const auto sliceLines = static_cast<uint32_t>(from.size());
            for (size_t k = 0; k < slice.runs.size(); ++k) {
                const uint32_t pos = positionOf(slice.runs[k].voucher);
                if (pos == kNoPosition) continue;  // another company's, or not live
                if (started[pos] || (!runs.empty() && runs.back().voucher == pos)) {
                    // The voucher's lines went on in the next slice, or came back later.
                    if (runs.back().voucher != pos) regroup = true;
                } else {
                    started[pos] = 1;
                }
                if (runs.empty() || runs.back().voucher != pos) runs.push_back({pos, static_cast<uint32_t>(at)});
                const uint32_t end = k + 1 < slice.runs.size() ? slice.runs[k + 1].first : sliceLines;
                for (uint32_t i = slice.runs[k].first; i < end; ++i, ++at) {
                    BookLine l = from[i];
                    if (slice.ownTexts) {
                        l.code = take(l.code);
                        l.name = take(l.name);
                        if (l.resume != kNoText) l.resume = book.add(slice.texts.text(l.resume));
                    }
                    if (inPlace) book.lines[at] = l;
                    else book.lines.push_back(l);
                }
                book.vouchers[pos].lineCount += end - slice.runs[k].first;
            }
            if (inPlace) book.lines.resize(at);
            slice = LineSlice{};  // hand the memory back before the next one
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
