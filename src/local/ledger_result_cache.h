#pragma once
// What the books and statements builders last answered, kept until the file changes, so that a
// page loaded again with nothing written in between is answered without reading the books.
// An answer holds only while the stamp it was built under still holds: this connection's
// change counter (every row it wrote, triggers included, committed or rolled back) and the
// file's data version (every commit by any other connection or process), plus the schema
// version. Answers built inside an open transaction are never kept: what they saw may yet be
// rolled back without the counter moving back. The stamp is read before the builder reads, so
// that a commit by another connection while it reads makes its answer miss next time.
#include <any>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {

namespace sql {
class Database;
}

class LedgerResultCache {
public:
    // Kept answers at most, and rows in all of them; the least recently used goes first. A run
    // of every ledger check asks for more than twelve, and let the month's listing go between them.
    static constexpr size_t kCapacity = 32;
    static constexpr size_t kMaxTotalRows = 400000;
    // An answer of more rows than this is not kept (a detail ledger of a busy bank account).
    static constexpr size_t kMaxRows = 200000;

    struct Stamp {
        int64_t totalChanges = 0;
        int64_t dataVersion = 0;
        int64_t schemaVersion = 0;
        bool operator==(const Stamp&) const = default;
    };

    // The answer to `key` on `db`: the kept one while the stamp holds, else `build()`, kept when
    // no transaction is open. `rows` tells the size of an answer. The answer is shared with the
    // cache, never changed after it is handed out.
    template <class T>
    std::shared_ptr<const T> share(sql::Database& db, const std::string& key, const std::function<T()>& build,
                                   const std::function<size_t(const T&)>& rows) {
        const Stamp now = stampOf(db);
        if (const std::any* kept = find(key, now)) {
            ++hits_;
            return std::any_cast<const std::shared_ptr<const T>&>(*kept);
        }
        ++builds_;
        std::shared_ptr<const T> built = std::make_shared<const T>(build());
        if (inTransaction(db)) return built;
        const Stamp after = afterOwnWrites(db, now);
        const size_t n = rows(*built);
        if (n <= kMaxRows) keep(key, after, n, std::any(built));
        return built;
    }
    // The same as a copy of its own.
    template <class T>
    T get(sql::Database& db, const std::string& key, const std::function<T()>& build,
          const std::function<size_t(const T&)>& rows) {
        return *share<T>(db, key, build, rows);
    }

    void clear() {
        entries_.clear();
        rows_ = 0;
    }
    size_t size() const { return entries_.size(); }
    // How many calls were answered from the kept results, and how many were built.
    int64_t hits() const { return hits_; }
    int64_t builds() const { return builds_; }

    // A key from the call's name and arguments, each length-prefixed so no two calls meet.
    class Key {
    public:
        explicit Key(std::string_view call) { add(call); }
        Key& add(std::string_view part);
        Key& add(const std::vector<std::string>& parts);
        Key& add(int64_t n) { return add(std::string_view(std::to_string(n))); }
        // An absent value and a present one never meet, whatever the present one holds.
        template <class V>
        Key& add(const std::optional<V>& v) {
            if (!v) return add(std::string_view("-"));
            add(std::string_view("+"));
            return add(*v);
        }
        const std::string& text() const { return text_; }

    private:
        std::string text_;
    };

private:
    struct Entry {
        std::string key;
        Stamp stamp;
        size_t rows = 0;
        std::any value;
    };
    static Stamp stampOf(sql::Database& db);
    static bool inTransaction(sql::Database& db);
    // A builder may write what it derived from the lines (the cash flows of a month, kept for
    // the next call); those writes change no figure, so the answers kept under `before` still
    // hold after them. Returns `before` moved past them.
    Stamp afterOwnWrites(sql::Database& db, const Stamp& before);
    const std::any* find(const std::string& key, const Stamp& now);
    void keep(const std::string& key, const Stamp& stamp, size_t rows, std::any value);
    void drop(std::list<Entry>::iterator it);

    std::list<Entry> entries_;  // most recently used first
    size_t rows_ = 0;
    int64_t hits_ = 0;
    int64_t builds_ = 0;
};

}  // namespace tavrino
