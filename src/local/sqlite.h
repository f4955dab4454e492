#pragma once
// A thin RAII layer over the SQLite C API: connection, prepared statement with typed
// binding and column readers, and a transaction guard that rolls back unless committed.
// Every outside value is bound as a parameter; nothing is pasted into SQL text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrino::sql {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& msg) : std::runtime_error(msg), code_(code) {}
    int code() const { return code_; }  // extended result code
private:
    int code_;
};

class Database;

// Sets the library up once for this process, before its first connection: SQLite's own
// allocation statistics are turned off, since nothing reads them and keeping them takes a
// process-wide lock on every allocation, which the ledger's readers on several threads would
// queue on. Without effect when SQLite is already in use.
void initializeLibrary();

// How long a connection waits for another connection's lock (another window, a side reader)
// before giving up with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// Tests only: `fn` runs once, just before the next transaction's BEGIN on any connection, so
// that a test can place a second connection's write at that exact point.
void runBeforeNextBeginForTesting(std::function<void()> fn);

class Statement {
public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept;

    // Binding, 1-based; chainable.
    Statement& bind(int idx, int64_t v);
    Statement& bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
    Statement& bind(int idx, double v);
    Statement& bind(int idx, std::string_view v);
    Statement& bind(int idx, const std::string& v) { return bind(idx, std::string_view(v)); }
    Statement& bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
    Statement& bind(int idx, std::nullptr_t);
    Statement& bind(int idx, const std::optional<int64_t>& v);
    Statement& bind(int idx, const std::optional<std::string>& v);
    template <class... Args>
    Statement& bindAll(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Steps once: true when a row is available, false when done.
    bool step();
    // Runs to completion (for writes); returns sqlite3_changes.
    int exec();
    void reset();

    int columnCount() const;
    bool isNull(int col) const;
    // Text: NULL reads as ""; a number reads as its text form.
    std::string text(int col) const;
    // Integers: NULL reads as the default; a REAL truncates; text throws.
    int64_t int64(int col, int64_t def = 0) const;
    int integer(int col, int def = 0) const { return static_cast<int>(int64(col, def)); }
    std::optional<int64_t> optInt64(int col) const;
    // Reals: NULL reads as the default; an INTEGER widens; text throws.
    double real(int col, double def = 0) const;
    std::string columnName(int col) const;
    // For readers that take columns as SQLite holds them, without copying.
    sqlite3_stmt* handle() const { return stmt_; }

private:
    void check(int rc) const;
    Database* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void open(const std::string& path);
    // Reads only, never creates, and distrusts the file: defensive mode on, schema-borne functions
    // off (a file from outside cannot act through its schema).
    void openReadOnly(const std::string& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(*this, sql); }
    // A statement prepared once per connection and kept until it closes, reset when handed
    // out: for writers that run the same statement for every voucher or line, which would
    // otherwise compile it (and the triggers it fires) each time. Not for nested use.
    Statement& cached(const std::string& sql);
    int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;
    // True when the connection cannot write to the file (opened read-only, or a read-only file).
    bool isReadOnly() const;
    // Changes whenever another connection commits to the file (PRAGMA data_version).
    int64_t dataVersion();
    void setBusyTimeout(int ms);
    int64_t userVersion();
    void setUserVersion(int64_t v);
    [[noreturn]] void throwError(int rc) const;

private:
    void openWith(const std::string& path, int flags);
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cached_;
};

// BEGIN IMMEDIATE (or EXCLUSIVE) ... COMMIT; rolls back in the destructor unless committed.
// Refuses to nest: a method that opens a transaction is never called inside another.
class Transaction {
public:
    enum class Mode { Immediate, Exclusive };
    explicit Transaction(Database& db, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace tavrino::sql
