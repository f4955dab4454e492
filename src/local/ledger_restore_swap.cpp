// The restore's swap by renames, its marker, and the recovery at open.
#include "local/ledger_restore_swap.h"

#include <chrono>

#include "local/local_ledger.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/small_file.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace tavrino::restore_swap {
namespace {

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

std::function<void(const std::string&)>& stepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

bool present(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::symlink_status(p, ec).type();
    return t != fs::file_type::not_found && t != fs::file_type::none;
}

// One rename, made durable in both folders before the next step relies on it.
void moveStep(const fs::path& from, const fs::path& to, const std::string& name) {
    fs::rename(from, to);
    syncPath(to.parent_path());
    if (from.parent_path() != to.parent_path()) syncPath(from.parent_path());
    noteStep(name);
}

struct Places {
    fs::path db;           // the owner's live database
    fs::path attachments;  // the owner's live attachment root
    fs::path staging;
    fs::path rollback;
    fs::path stagedDb() const { return staging / kStagedDb; }
    fs::path stagedAttachments() const { return staging / kStagedAttachments; }
    fs::path keptDb() const { return rollback / kStagedDb; }
    fs::path keptAttachments() const { return rollback / kStagedAttachments; }
};

Places placesOf(const fs::path& supportDir, int64_t uid, const fs::path& staging, const fs::path& rollback) {
    return {supportDir / LocalLedger::dbFileNameForUid(uid), supportDir / LocalLedger::attachmentsDirNameForUid(uid),
            staging, rollback};
}

// Every step is skipped once done, so a swap cut short is finished by running this again. A staged
// part still in the staging folder has not been moved in yet.
void finish(const Places& p) {
    std::error_code ec;
    if (present(p.stagedDb())) {
        // The fingerprint of a clean close speaks of the old file.
        fs::remove(p.db.string() + ".closed", ec);
        for (const char* suffix : kCompanions)
            if (present(p.db.string() + suffix))
                moveStep(p.db.string() + suffix, p.keptDb().string() + suffix, std::string("old") + suffix + " out");
        if (present(p.db)) moveStep(p.db, p.keptDb(), "old database out");
    }
    if (present(p.stagedAttachments()) && present(p.attachments))
        moveStep(p.attachments, p.keptAttachments(), "old attachments out");
    if (present(p.stagedDb())) moveStep(p.stagedDb(), p.db, "new database in");
    if (present(p.stagedAttachments())) moveStep(p.stagedAttachments(), p.attachments, "new attachments in");
}

// Undoes whatever part of `finish` was done: what was moved in goes back to the staging folder,
// what was moved aside comes back.
void rollBack(const Places& p) {
    fs::create_directories(p.staging);
    if (!present(p.stagedDb())) {
        if (present(p.db)) moveStep(p.db, p.stagedDb(), "new database back");
        for (const char* suffix : kCompanions)
            if (present(p.db.string() + suffix)) fs::remove(p.db.string() + suffix);
    }
    if (!present(p.db)) {
        for (const char* suffix : kCompanions)
            if (present(p.keptDb().string() + suffix))
                moveStep(p.keptDb().string() + suffix, p.db.string() + suffix, std::string("old") + suffix + " back");
        if (present(p.keptDb())) moveStep(p.keptDb(), p.db, "old database back");
    }
    if (!present(p.stagedAttachments()) && present(p.attachments))
        moveStep(p.attachments, p.stagedAttachments(), "new attachments back");
    if (!present(p.attachments) && present(p.keptAttachments()))
        moveStep(p.keptAttachments(), p.attachments, "old attachments back");
}

void removeMarker(const fs::path& marker) {
    fs::remove(marker);
    syncPath(marker.parent_path());
    noteStep("marker removed");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Folders of earlier builds: ".backup_rollback_<ms>" and "tavrino_restore_<hex>", no owner in the name.
bool isUnownedLeftover(const std::string& name) {
    const std::string rollback = ".backup_rollback_";
    const std::string staging = "tavrino_restore_";
    if (startsWith(name, rollback)) return name.size() > rollback.size() && isDigit(name[rollback.size()]);
    if (startsWith(name, staging)) return name.size() > staging.size() && name[staging.size()] != 'u';
    return false;
}

void sweepUnowned(const fs::path& dir, fs::file_time_type before) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (!isUnownedLeftover(name) || fs::symlink_status(e.path(), ec).type() != fs::file_type::directory) continue;
        const auto changed = fs::last_write_time(e.path(), ec);
        if (!ec && changed < before) fs::remove_all(e.path(), ec);
    }
}

const char* const kFinished = "上次从备份恢复时程序意外中断，已在本次打开时完成恢复：当前使用的是备份包中的账套。";
const char* const kRolledBack =
    "上次从备份恢复时程序意外中断，恢复未完成，已还原为恢复前的账套：当前使用的是恢复前的账套，可重新从备份恢复。";

}  // namespace

std::string stagingPrefix(int64_t uid) { return "tavrino_restore_u" + std::to_string(uid) + "_"; }
std::string rollbackPrefix(int64_t uid) { return ".backup_rollback_u" + std::to_string(uid) + "_"; }

fs::path markerPath(const fs::path& supportDir, int64_t uid) {
    return supportDir / (".restore_in_progress_u" + std::to_string(uid) + ".json");
}

uintmax_t countFiles(const fs::path& dir) {
    uintmax_t n = 0;
    std::error_code ec;
    if (fs::symlink_status(dir, ec).type() != fs::file_type::directory) return 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        if (it->symlink_status().type() == fs::file_type::regular) ++n;
    return n;
}

void setStepHook(std::function<void(const std::string&)> hook) { stepHook() = std::move(hook); }

void noteStep(const std::string& name) {
    if (stepHook()) stepHook()(name);
}

void swapIn(const fs::path& supportDir, int64_t uid, const Staged& staged) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    fs::path rollback = supportDir / (rollbackPrefix(uid) + std::to_string(ms));
    for (int n = 1; !fs::create_directory(rollback); ++n)
        rollback = supportDir / (rollbackPrefix(uid) + std::to_string(ms) + "_" + std::to_string(n));
    const Places p = placesOf(supportDir, uid, staged.folder, rollback);
    fs::create_directories(p.stagedAttachments());

    Json m = Json::object();
    m["staging"] = staged.folder.filename().string();
    m["rollback"] = rollback.filename().string();
    m["dbSize"] = staged.dbSize;
    m["fileCount"] = staged.fileCount;
    const fs::path marker = markerPath(supportDir, uid);
    writeSmallFile(marker, m.dump());
    noteStep("marker written");
    try {
        finish(p);
    } catch (...) {
        try {
            rollBack(p);
            removeMarker(marker);
        } catch (...) {
            // The marker stays: the next open puts the old books back.
        }
        std::error_code ec;
        fs::remove_all(p.staging, ec);
        fs::remove_all(p.rollback, ec);
        throw;
    }
    removeMarker(marker);
    std::error_code ec;
    fs::remove_all(p.rollback, ec);
    fs::remove_all(p.staging, ec);
    noteStep("cleaned up");
}

std::optional<std::string> recover(const fs::path& supportDir, int64_t uid) {
    const fs::path marker = markerPath(supportDir, uid);
    if (!present(marker)) {
        sweep(supportDir, uid);
        return std::nullopt;
    }
    std::optional<Json> m;
    try {
        m = parseJson(readSmallFile(marker));
    } catch (...) {
    }
    // Only names of the owner's own folders beside the books: a marker never leads elsewhere.
    const auto name = [&](const char* key, const std::string& prefix) -> std::string {
        if (!m || !m->is_object() || !m->contains(key) || !(*m)[key].is_string()) return {};
        const std::string v = (*m)[key].get<std::string>();
        return startsWith(v, prefix) && !contains(v, "/") && !contains(v, "\\") && !contains(v, "..") ? v : std::string();
    };
    const auto figure = [&](const char* key) -> std::optional<uintmax_t> {
        if (!m || !m->is_object() || !m->contains(key) || !(*m)[key].is_number_unsigned()) return std::nullopt;
        return (*m)[key].get<uintmax_t>();
    };
    const std::string staging = name("staging", stagingPrefix(uid));
    const std::string rollback = name("rollback", rollbackPrefix(uid));
    const auto dbSize = figure("dbSize");
    const auto fileCount = figure("fileCount");
    if (staging.empty() || rollback.empty() || !dbSize || !fileCount)
        throw LedgerError("上次从备份恢复时程序意外中断，且恢复记录无法读取，账套未做任何改动。请勿删除「" +
                          supportDir.string() + "」中以 .backup_rollback_ 开头的文件夹，并联系客服处理：" +
                          marker.string());

    const Places p = placesOf(supportDir, uid, supportDir / staging, supportDir / rollback);
    const fs::path newDb = present(p.stagedDb()) ? p.stagedDb() : p.db;
    const fs::path newAttachments = present(p.stagedAttachments()) ? p.stagedAttachments() : p.attachments;
    std::error_code ec;
    const bool whole = fs::symlink_status(newDb, ec).type() == fs::file_type::regular &&
                       fs::file_size(newDb, ec) == *dbSize && !ec &&
                       fs::symlink_status(newAttachments, ec).type() == fs::file_type::directory &&
                       countFiles(newAttachments) == *fileCount;
    if (whole)
        finish(p);
    else
        rollBack(p);
    removeMarker(marker);
    sweep(supportDir, uid);
    return std::string(whole ? kFinished : kRolledBack);
}

void sweep(const fs::path& supportDir, int64_t uid, std::optional<fs::file_time_type> before,
           const fs::path& legacyWork) {
    std::error_code ec;
    if (present(markerPath(supportDir, uid))) return;  // a swap to finish first
    const std::string staging = stagingPrefix(uid);
    const std::string rollback = rollbackPrefix(uid);
    for (const auto& e : fs::directory_iterator(supportDir, ec)) {
        const std::string name = e.path().filename().string();
        if ((startsWith(name, staging) || startsWith(name, rollback)) &&
            fs::symlink_status(e.path(), ec).type() == fs::file_type::directory)
            fs::remove_all(e.path(), ec);
    }
    if (!before) return;
    sweepUnowned(supportDir, *before);
    sweepUnowned(legacyWork, *before);
}

}  // namespace tavrino::restore_swap
