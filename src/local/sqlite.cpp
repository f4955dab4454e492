/*
 * Wraps the SQLite C API in three cooperating types. Database owns one connection and a cache of
 * prepared statements keyed by SQL text. Statement wraps one compiled statement: it binds
 * parameters, steps, reads columns, and sends every failing result code back to its Database,
 * which throws SqliteError with the connection's extended code and message. Transaction runs BEGIN
 * on construction and ROLLBACK on destruction unless commit() succeeded. A connection must be open
 * before any statement is prepared, and cached statements are finalized before the connection
 * closes.
 */
#include "local/sqlite.h"

#include <sqlite3.h>

#include <utility>

#include "util/errors.h"
#include "util/number_text.h"

namespace tavrino::sql {

// A failed prepare throws before stmt_ is set, so the destructor has nothing to finalize; only the
// first statement in the text is compiled.
Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
    if (!db.handle()) throw StateError("LocalLedger 未初始化");
    const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) db.throwError(rc);
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// The source keeps db_ but loses stmt_, so only the new object finalizes the statement.
Statement::Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) db_->throwError(rc);
}

Statement& Statement::bind(int idx, int64_t v) {
    check(sqlite3_bind_int64(stmt_, idx, v));
    return *this;
}
Statement& Statement::bind(int idx, double v) {
    check(sqlite3_bind_double(stmt_, idx, v));
    return *this;
}
Statement& Statement::bind(int idx, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may end as soon as bind
    // returns.
    check(sqlite3_bind_text(stmt_, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
}
Statement& Statement::bind(int idx, std::nullptr_t) {
    check(sqlite3_bind_null(stmt_, idx));
    return *this;
}
// An empty optional binds SQL NULL rather than 0 or "".
Statement& Statement::bind(int idx, const std::optional<int64_t>& v) {
    return v ? bind(idx, *v) : bind(idx, nullptr);
}
Statement& Statement::bind(int idx, const std::optional<std::string>& v) {
    return v ? bind(idx, std::string_view(*v)) : bind(idx, nullptr);
}

// Any other code, such as busy or a constraint failure, throws; throwError is noreturn, so control
// never reaches the end.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_->throwError(rc);
}

// Any rows are stepped past and discarded; the count is whatever SQLite reports for the
// connection's most recent insert, update or delete.
int Statement::exec() {
    while (step()) {
    }
    return sqlite3_changes(db_->handle());
}

// Clearing the bindings sets every parameter to NULL, so a statement from cached() needs all its
// parameters bound again.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
bool Statement::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// The default case covers TEXT and BLOB; the byte count is used rather than a terminator, and it
// is read after sqlite3_column_text so it matches that conversion.
std::string Statement::text(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(stmt_, col));
        case SQLITE_FLOAT:
            return formatShortest(sqlite3_column_double(stmt_, col));
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
            return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
        }
    }
}

// The cast truncates toward zero: a stored 2.9 reads as 2 and -2.9 as -2.
int64_t Statement::int64(int col, int64_t def) const {
    switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_NULL:
            return def;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(stmt_, col);
        case SQLITE_FLOAT:
            return static_cast<int64_t>(sqlite3_column_double(stmt_, col));
        default:
            throw RecordFormatError("列 " + columnName(col) + " 不是整数");
    }
}

std::optional<int64_t> Statement::optInt64(int col) const {
    if (isNull(col)) return std::nullopt;
    return int64(col);
}

// An INTEGER column widens to double; TEXT or BLOB throws, naming the column.
double Statement::real(int col, double def) const {
    switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_NULL:
            return def;
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_column_int64(stmt_, col));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, col);
        default:
            throw RecordFormatError("列 " + columnName(col) + " 不是数字");
    }
}

std::string Statement::columnName(int col) const {
    const char* n = sqlite3_column_name(stmt_, col);
    return n ? n : "";
}

Database::~Database() { close(); }

void initializeLibrary() {
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)done;
}

void Database::open(const std::string& path) {
    // One thread uses a connection at a time (the ledger worker), so SQLite's per-call locking is
    // pure overhead on the hot reads.
    openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

void Database::openReadOnly(const std::string& path) {
    openWith(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

// close() first drops any earlier connection and its cached statements. A failed open may still
// return a handle; the message and code are read from it before it is closed. Extended result
// codes are turned on so SqliteError carries them.
void Database::openWith(const std::string& path, int flags) {
    initializeLibrary();
    close();
    sqlite3* h = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        const int ext = h ? sqlite3_extended_errcode(h) : rc;
        if (h) sqlite3_close(h);
        throw SqliteError(ext, msg);
    }
    sqlite3_extended_result_codes(h, 1);
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
    db_ = h;
}

// sqlite3_close_v2 defers the real close while statements are still unfinalized, so the owned
// cache is emptied first.
void Database::close() {
    cached_.clear();  // finalized before the connection goes
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// Each entry is a unique_ptr, so the returned reference stays valid when the map rehashes. Two
// holders of the same SQL share one object, and each handout resets it.
Statement& Database::cached(const std::string& sql) {
    auto it = cached_.find(sql);
    if (it == cached_.end()) it = cached_.emplace(sql, std::make_unique<Statement>(*this, sql)).first;
    it->second->reset();
    return *it->second;
}

// sqlite3_exec needs a NUL-terminated string and runs every statement in the text in turn; its
// error text must be released with sqlite3_free before throwing.
void Database::exec(std::string_view sql) {
    if (!db_) throw StateError("LocalLedger 未初始化");
    const std::string s(sql);
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw SqliteError(sqlite3_extended_errcode(db_), msg);
    }
}

int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }
// Autocommit is off only between a BEGIN and its COMMIT or ROLLBACK; with no connection this reads
// false.
bool Database::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
// A closed connection counts as read-only.
bool Database::isReadOnly() const { return !db_ || sqlite3_db_readonly(db_, "main") != 0; }

int64_t Database::dataVersion() {
    auto st = prepare("PRAGMA data_version");
    return st.step() ? st.int64(0) : 0;
}

void Database::setBusyTimeout(int ms) {
    if (db_) sqlite3_busy_timeout(db_, ms);
}

int64_t Database::userVersion() {
    auto st = prepare("PRAGMA user_version");
    return st.step() ? st.int64(0) : 0;
}

void Database::setUserVersion(int64_t v) { exec("PRAGMA user_version = " + std::to_string(v)); }

// With a connection, its own message and extended code win over the generic text for rc.
void Database::throwError(int rc) const {
    const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
    throw SqliteError(ext, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
}

namespace {
std::function<void()>& beforeNextBegin() {
    static std::function<void()> fn;
    return fn;
}
}  // namespace

void runBeforeNextBeginForTesting(std::function<void()> fn) { beforeNextBegin() = std::move(fn); }

// The hook is taken out with exchange before it runs, so it fires once even if it or BEGIN throws.
// IMMEDIATE and EXCLUSIVE take the write lock at BEGIN, so any busy wait happens here, bounded by
// the busy timeout.
Transaction::Transaction(Database& db, Mode mode) : db_(db) {
    if (db.inTransaction()) throw StateError("事务不可嵌套");
    if (auto fn = std::exchange(beforeNextBegin(), nullptr)) fn();
    db.exec(mode == Mode::Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
}

// Errors are swallowed because this may run while an exception is already unwinding.
Transaction::~Transaction() {
    if (!done_ && db_.inTransaction()) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

// done_ is set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls back an
// open transaction.
void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

}  // namespace tavrino::sql
