// Ledger lifecycle: owner binding, legacy take-over, open, close, wipe, re-rooting paths.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "local/ledger_clean_close.h"
#include "local/ledger_instance_lock.h"
#include "local/ledger_line_sums.h"
#include "local/ledger_restore_swap.h"
#include "local/ledger_schema.h"
#include "local/ledger_statements_internal.h"
#include "local/local_ledger.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/small_file.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace tavrino {
namespace {

// SQLite's row hook of the ledger's connection: counts each row written to the books. The to-do
// counts are rewritten by the workbench's own read, so they would make that read tell of a write.
// Rows kept by triggers in WITHOUT ROWID tables (the kept sums) never reach a row hook.
void countBooksRowWrite(void* counter, int, const char*, const char* table, sqlite3_int64) {
    if (std::strcmp(table, "local_todos") != 0) ++*static_cast<uint64_t*>(counter);
}

}  // namespace

LocalLedger::LocalLedger(std::string supportDirectory) : supportDir_(std::move(supportDirectory)) {}

LocalLedger::~LocalLedger() { closeDatabase(); }

std::string LocalLedger::dbFileNameForUid(int64_t uid) {
    return uid < 1 ? "tavrino_ledger.db" : "tavrino_ledger_u" + std::to_string(uid) + ".db";
}

std::string LocalLedger::attachmentsDirNameForUid(int64_t uid) {
    return uid < 1 ? "attachments" : "attachments_u" + std::to_string(uid);
}

std::string LocalLedger::databaseFilePath() const {
    return (fs::path(supportDir_) / dbFileNameForUid(ownerUid_)).string();
}

sql::Database& LocalLedger::db() {
    if (!db_ || !db_->isOpen()) throw StateError("LocalLedger 未初始化");
    return *db_;
}

void LocalLedger::bindOwner(int64_t uid) {
    const int64_t n = uid >= 1 ? uid : 0;
    // Calls reach the ledger one at a time (the worker serialises them), so each rebind
    // starts only after the previous one has finished.
    if (ready_ && ownerUid_ == n) return;
    closeDatabase();
    if (n != ownerUid_) instanceLock_.reset();
    ownerUid_ = n;
    if (n > 0) {
        // The take-over may write its marker before init would create the folder.
        fs::create_directories(supportDir_);
        // Before the take-over: two windows must not both move the legacy files.
        _takeInstanceLock();
        // A restore cut short is finished or undone before anything reads the books.
        if (auto notice = restore_swap::recover(supportDir_, n)) openNotice_ = std::move(*notice);
        _claimLegacyIfNeeded(n);
        init();
    }
}

void LocalLedger::holdInstanceLock() {
    if (ownerUid_ < 1) throw StateError("LocalLedger.bindOwner(uid) must be called before init");
    if (instanceLock_ && !instanceLock_->isStillAt(databaseFilePath() + ".lock")) instanceLock_.reset();
    _takeInstanceLock();
}

void LocalLedger::_takeInstanceLock() {
    if (instanceLock_) return;
    instanceLock_ = InstanceLock::tryAcquire(databaseFilePath() + ".lock");
    if (!instanceLock_) throw LedgerInUseError();
}

void LocalLedger::init() {
    if (ready_) return;
    if (ownerUid_ < 1) throw StateError("LocalLedger.bindOwner(uid) must be called before init");
    sql::initializeLibrary();
    {
        sqlite3* probe = nullptr;
        const int rc = sqlite3_open(":memory:", &probe);
        if (probe) sqlite3_close(probe);
        if (rc != SQLITE_OK) throw sql::SqliteError(rc, sqlite3_errstr(rc));
    }
    fs::create_directories(supportDir_);
    _takeInstanceLock();
    auto db = std::make_unique<sql::Database>();
    const std::string path = databaseFilePath();
    schema::openWithSchema(*db, path, clean_close::takeUnchanged(path), openProgress_, openCheckProgress_);
    resultCache_.clear();  // a new connection's counters start again
    sqlite3_update_hook(db->handle(), &countBooksRowWrite, &booksWrites_);
    ++booksWrites_;  // the books open, or open anew: whatever was shown of them may be gone
    db_ = std::move(db);
    ready_ = true;
}

void LocalLedger::closeDatabase() {
    resultCache_.clear();
    if (db_) {
        db_->close();
        db_.reset();
        clean_close::record(databaseFilePath());
    }
    ready_ = false;
}

void LocalLedger::reopenDatabase() { init(); }

void LocalLedger::clearAllLocalData() {
    if (ownerUid_ < 1) throw LedgerError("未绑定登录账号，无法清空本地数据");
    const std::string p = databaseFilePath();
    closeDatabase();
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".closed"}) {
        const fs::path f = p + suffix;
        if (fs::exists(f)) fs::remove(f);
    }
    init();
}

bool LocalLedger::checkLineSums() {
    auto& d = db();
    if (!line_sums::isCurrent(d)) {
        line_sums::ensure(d);
        return false;
    }
    if (line_sums::storedRows(d) != line_sums::rowsFromLines(d) || !line_sums::lineKeysHold(d)) {
        line_sums::rebuild(d);
        return false;
    }
    return stmt::checkKeptCashFlows(d);
}

void LocalLedger::checkpointWal() {
    if (!db_ || !db_->isOpen()) return;
    try {
        db_->exec("PRAGMA wal_checkpoint(FULL)");
    } catch (...) {
    }
}

void LocalLedger::_claimLegacyIfNeeded(int64_t uid) {
    const fs::path S(supportDir_);
    const fs::path U = S / dbFileNameForUid(uid);
    const fs::path M = S / "tavrino_ledger_legacy_owner.txt";
    const fs::path L = S / "tavrino_ledger.db";
    const std::string uidText = std::to_string(uid);

    int64_t m = 0;
    if (fs::exists(M)) m = parseInt64(readSmallFile(M)).value_or(0);
    const bool mayClaim = m > 0 ? m == uid : true;

    if (!fs::exists(U) && fs::exists(L)) {
        if (!mayClaim) return;  // the legacy data belongs to another account
        writeSmallFile(M, uidText);
        for (const char* suffix : {".db", ".db-wal", ".db-shm"}) {
            const fs::path from = S / (std::string("tavrino_ledger") + suffix);
            if (fs::exists(from)) fs::rename(from, S / ("tavrino_ledger_u" + uidText + suffix));
        }
        m = uid;
    } else if (m < 1 && !fs::exists(L)) {
        // The first account to sign in owns any legacy attachments.
        writeSmallFile(M, uidText);
        m = uid;
    }

    const fs::path A = S / attachmentsDirNameForUid(uid);
    const fs::path G = S / "attachments";
    std::error_code ec;
    if (!fs::exists(A, ec) && fs::exists(G, ec) && (m == uid || m < 1)) {
        try {
            if (m < 1) writeSmallFile(M, uidText);
            fs::rename(G, A, ec);  // a failed folder move never fails the bind
        } catch (...) {
        }
    }
}

std::optional<std::string> LocalLedger::remapAttachmentsPath(const std::string& path, const std::string& newRoot) {
    std::string t = trim(path);
    if (t.empty()) return std::nullopt;
    t = replaceAll(t, "\\", "/");
    // The first "/attachments/" or "/attachments_u<digits>/" (the shared folder or a user's own).
    const std::string lower = asciiLower(t);
    const std::string marker = "/attachments";
    std::optional<size_t> restAt;
    for (size_t pos = lower.find(marker); pos != std::string::npos; pos = lower.find(marker, pos + 1)) {
        size_t end = pos + marker.size();
        if (lower.compare(end, 2, "_u") == 0) {
            const size_t digits = lower.find_first_not_of("0123456789", end + 2);
            if (digits == std::string::npos || digits == end + 2) continue;
            end = digits;
        }
        if (end < lower.size() && lower[end] == '/') {
            restAt = end + 1;
            break;
        }
    }
    if (!restAt) return std::nullopt;
    const std::string rest = t.substr(*restAt);
    if (rest.empty()) return newRoot;
    fs::path out(newRoot);
    for (const auto& seg : split(rest, '/')) {
        if (seg.empty() || seg == ".") continue;
        // A stored path must not climb out of the new root.
        if (seg == "..") return std::nullopt;
        out /= seg;
    }
    const std::string root = fs::path(newRoot).lexically_normal().string();
    const std::string result = out.lexically_normal().string();
    if (!startsWith(result, root)) return std::nullopt;
    return out.string();
}

int LocalLedger::remapAttachmentAbsolutePaths(const std::string& newRoot) {
    init();
    return remapAttachmentPathsIn(db(), newRoot);
}

std::optional<std::string> LocalLedger::takeOpenNotice() {
    if (openNotice_.empty()) return std::nullopt;
    return std::exchange(openNotice_, std::string());
}

int LocalLedger::remapAttachmentPathsIn(sql::Database& d, const std::string& newRootIn) {
    const std::string newRoot = trim(newRootIn);
    if (newRoot.empty()) return 0;
    static const std::pair<const char*, const char*> kColumns[] = {
        {"local_posting_tasks", "source_file_path"},
        {"local_vouchers", "attachment_path"},
        {"local_bank_receipts", "file_path"},
        {"local_declare_reports", "file_path"},
        {"local_invoices", "pdf_path"},
    };
    int count = 0;
    // All paths or none: a restore that fails half-way must not leave the rows split between
    // the old and the new root.
    sql::Transaction tx(d);
    for (const auto& [table, column] : kColumns) {
        std::vector<std::pair<int64_t, std::string>> rows;
        {
            auto st = d.prepare(std::string("SELECT rowid, ") + column + " FROM " + table);
            while (st.step()) rows.emplace_back(st.int64(0), st.text(1));
        }
        auto upd = d.prepare(std::string("UPDATE ") + table + " SET " + column + " = ? WHERE rowid = ?");
        for (const auto& [rowid, value] : rows) {
            const std::string v = trim(value);
            if (v.empty()) continue;
            const auto r = remapAttachmentsPath(v, newRoot);
            if (!r || *r == v) continue;
            upd.reset();
            upd.bindAll(*r, rowid).exec();
            ++count;
        }
    }
    tx.commit();
    return count;
}

}  // namespace tavrino
