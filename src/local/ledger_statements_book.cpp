// Statements: the lean read of a company's live vouchers. The statements scan the whole history
// on every call, so this read takes only the columns they use, pools the repeated subject texts
// and parses each amount once, instead of building full voucher records.
#include <sqlite3.h>

#include <unordered_map>

#include "local/ledger_statements_internal.h"
#include "local/sqlite.h"
#include "util/errors.h"

namespace tavrino::stmt {
namespace {

// A prepared statement read column by column without copying texts.
class RawQuery {
public:
    RawQuery(sql::Database& db, const char* sqlText) : db_(db) {
        if (!db.handle()) throw StateError("LocalLedger 未初始化");
        const int rc = sqlite3_prepare_v2(db.handle(), sqlText, -1, &st_, nullptr);
        if (rc != SQLITE_OK) db.throwError(rc);
    }
    ~RawQuery() { sqlite3_finalize(st_); }
    RawQuery(const RawQuery&) = delete;
    RawQuery& operator=(const RawQuery&) = delete;

    void bind(int idx, const std::string& text) {
        const int rc = sqlite3_bind_text(st_, idx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) db_.throwError(rc);
    }
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        db_.throwError(rc);
    }
    // NULL reads as the empty text, a number as its text form.
    std::string_view text(int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        if (!p) return {};
        return {p, static_cast<size_t>(sqlite3_column_bytes(st_, col))};
    }
    int64_t int64(int col) { return sqlite3_column_int64(st_, col); }

private:
    sql::Database& db_;
    sqlite3_stmt* st_ = nullptr;
};

struct Pending {
    int voucher;
    int64_t lineNo;
    int64_t id;
    BookLine line;
};

}  // namespace

LiveBook loadLiveBook(sql::Database& db, const std::string& taxId) {
    LiveBook book;
    std::unordered_map<int64_t, int> indexOfId;
    {
        RawQuery q(db,
                   "SELECT id, period, resume FROM local_vouchers WHERE tax_id = ? AND voided = 0 "
                   "ORDER BY period DESC, voucher_no DESC, id DESC");
        q.bind(1, taxId);
        while (q.step()) {
            indexOfId.emplace(q.int64(0), static_cast<int>(book.vouchers.size()));
            book.vouchers.push_back(BookVoucher{std::string(q.text(1)), std::string(q.text(2)), 0, 0});
        }
    }
    if (book.vouchers.empty()) return book;

    // Lines come in storage order; they are put in listing order afterwards.
    std::vector<Pending> pending;
    pending.reserve(book.vouchers.size() * 4);
    {
        RawQuery q(db,
                   "SELECT voucher_id, line_no, id, class_id, class_name, class_side, amount "
                   "FROM local_voucher_entries WHERE voucher_id IN "
                   "(SELECT id FROM local_vouchers WHERE tax_id = ? AND voided = 0)");
        q.bind(1, taxId);
        while (q.step()) {
            const auto it = indexOfId.find(q.int64(0));
            if (it == indexOfId.end()) continue;
            pending.push_back(Pending{it->second, q.int64(1), q.int64(2),
                                      BookLine{book.codes.intern(q.text(3)), book.names.intern(q.text(4)),
                                               q.int64(5) != 0, parseLineAmount(q.text(6))}});
            ++book.vouchers[static_cast<size_t>(it->second)].count;
        }
    }

    // Counting sort by voucher, then line number and id within each voucher.
    size_t offset = 0;
    for (auto& v : book.vouchers) {
        v.first = offset;
        offset += v.count;
    }
    std::vector<size_t> next(book.vouchers.size());
    for (size_t i = 0; i < next.size(); ++i) next[i] = book.vouchers[i].first;
    std::vector<Pending> ordered(pending.size());
    for (auto& p : pending) ordered[next[static_cast<size_t>(p.voucher)]++] = p;
    book.lines.reserve(ordered.size());
    for (const auto& v : book.vouchers) {
        auto begin = ordered.begin() + static_cast<std::ptrdiff_t>(v.first);
        auto end = begin + static_cast<std::ptrdiff_t>(v.count);
        std::stable_sort(begin, end, [](const Pending& a, const Pending& b) {
            return a.lineNo != b.lineNo ? a.lineNo < b.lineNo : a.id < b.id;
        });
        for (auto it = begin; it != end; ++it) book.lines.push_back(it->line);
    }
    return book;
}

}  // namespace tavrino::stmt
