// The restore's swap by renames, its marker, and the recovery at open.
#include "local/ledger_restore_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "local/ledger_failures.h"
#include "local/local_ledger.h"
#include "util/error_text.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/path_segment.h"
#include "util/sha256.h"
#include "util/small_file.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace tavrino::restore_swap {
namespace {

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
constexpr const char* kManifest = "manifest.json";

std::function<void(const std::string&)>& stepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::function<void(const std::string&)>& moveHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

bool pathPresent(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::symlink_status(p, ec).type();
    return t != fs::file_type::not_found && t != fs::file_type::none;
}

// Which file or folder a name stands for (the link itself, never what it points to): a rename
// keeps it, so a part is known wherever a cut-short swap left it.
struct Ident {
    uintmax_t dev = 0;
    uintmax_t ino = 0;
    bool operator==(const Ident&) const = default;
};

std::optional<Ident> identOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return Ident{static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino)};
}

std::string identText(const std::optional<Ident>& id) {
    return id ? std::to_string(id->dev) + ":" + std::to_string(id->ino) : std::string();
}

std::optional<Ident> parseIdent(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto number = [](std::string_view v) -> std::optional<uintmax_t> {
        if (v.empty() || v.size() > 20) return std::nullopt;
        uintmax_t n = 0;
        for (char c : v) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<uintmax_t>(c - '0');
        }
        return n;
    };
    const auto dev = number(std::string_view(text).substr(0, colon));
    const auto ino = number(std::string_view(text).substr(colon + 1));
    if (!dev || !ino) return std::nullopt;
    return Ident{*dev, *ino};
}

bool isThe(const fs::path& p, const std::optional<Ident>& id) { return id && identOf(p) == id; }

// A folder of its own (not a link) on the disk of the books: renames into and out of it work.
bool isRealFolderOn(const fs::path& p, uintmax_t dev) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && static_cast<uintmax_t>(st.st_dev) == dev;
}

// How a file stood: size and modification time, or absent. Any write by a window changes it.
std::string stampOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Where the renames so far have put each part, from where it stood before the first: a part
// moved out and back again is not listed. A refusal tells the user from this what was moved.
struct Moves {
    std::vector<std::pair<fs::path, fs::path>> parts;  // first place, place now; in the order moved

    void note(const fs::path& from, const fs::path& to) {
        const auto again = std::find_if(parts.begin(), parts.end(), [&](const auto& m) { return m.second == from; });
        if (again == parts.end())
            parts.emplace_back(from, to);
        else if (again->first == to)
            parts.erase(again);
        else
            again->second = to;
    }
};

// One rename, made durable in both folders before the next step relies on it.
void moveStep(const fs::path& from, const fs::path& to, const std::string& name, Moves& moved) {
    if (moveHook()) moveHook()(name);
    fs::rename(from, to);
    moved.note(from, to);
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

// The old database with its companions, each where it stands now (in place, or set aside).
std::string oldStamp(const Places& p, bool dbKept) {
    std::string out = stampOf(dbKept ? p.keptDb() : p.db);
    for (const char* suffix : kCompanions) {
        const fs::path live = p.db.string() + suffix;
        out += "|" + stampOf(pathPresent(live) ? live : fs::path(p.keptDb().string() + suffix));
    }
    return out;
}

// Every step is skipped once done, so a swap cut short is finished by running this again. A staged
// part still in the staging folder has not been moved in yet.
void finish(const Places& p, Moves& moved) {
    std::error_code ec;
    if (pathPresent(p.stagedDb())) {
        // The fingerprint of a clean close speaks of the old file.
        fs::remove(p.db.string() + ".closed", ec);
        for (const char* suffix : kCompanions)
            if (pathPresent(p.db.string() + suffix))
                moveStep(p.db.string() + suffix, p.keptDb().string() + suffix, std::string("old") + suffix + " out",
                         moved);
        if (pathPresent(p.db)) moveStep(p.db, p.keptDb(), "old database out", moved);
    }
    if (pathPresent(p.stagedAttachments()) && pathPresent(p.attachments))
        moveStep(p.attachments, p.keptAttachments(), "old attachments out", moved);
    if (pathPresent(p.stagedDb())) moveStep(p.stagedDb(), p.db, "new database in", moved);
    if (pathPresent(p.stagedAttachments())) moveStep(p.stagedAttachments(), p.attachments, "new attachments in", moved);
}

// Where every part stands, told by what the marker says each part is. Only a part named here is
// ever moved: a folder the restore did not stage is never taken for a staged one.
struct Layout {
    bool newDbIn = false;    // the staged database is in the live place
    bool newAttIn = false;   // the staged attachments are in the live place
    bool oldDbIn = false;    // the old database is still in its place
    bool oldDbKept = false;  // the old database is set aside in the rollback folder
    bool oldAttIn = false;
    bool oldAttKept = false;
    bool oldDbExpected = true;  // the books had a database / attachments before the restore
    bool oldAttExpected = true;
};

// Undoes whatever part of `finish` was done: what was moved in goes to `aside` (a folder of the
// restore's on the same disk), what was set aside comes back. Throws when the old books cannot
// all be brought back to their places.
void rollBack(const Places& p, const Layout& at, const fs::path& aside, Moves& moved) {
    const auto freeName = [&](const char* name) {
        fs::path to = aside / name;
        for (int n = 1; pathPresent(to); ++n) to = aside / (std::string(name) + "." + std::to_string(n));
        return to;
    };
    if (at.newDbIn) {
        // The old companions went out before the new database came in: any beside it are not theirs.
        const fs::path to = freeName(kStagedDb);
        for (const char* suffix : kCompanions)
            if (pathPresent(p.db.string() + suffix))
                moveStep(p.db.string() + suffix, to.string() + suffix, std::string("new") + suffix + " back", moved);
        moveStep(p.db, to, "new database back", moved);
    }
    if (at.newAttIn) moveStep(p.attachments, freeName(kStagedAttachments), "new attachments back", moved);
    // Only the old books' parts are ever set aside, so whatever of them is there comes back.
    const bool dbBack = at.oldDbKept && !pathPresent(p.db);
    if (dbBack || at.oldDbIn)
        for (const char* suffix : kCompanions)
            if (pathPresent(p.keptDb().string() + suffix) && !pathPresent(p.db.string() + suffix))
                moveStep(p.keptDb().string() + suffix, p.db.string() + suffix, std::string("old") + suffix + " back",
                         moved);
    if (dbBack) moveStep(p.keptDb(), p.db, "old database back", moved);
    if (at.oldAttKept && !pathPresent(p.attachments))
        moveStep(p.keptAttachments(), p.attachments, "old attachments back", moved);
    // Nothing of the old books may stay in the rollback folder: it is swept next.
    bool left = at.oldDbKept && pathPresent(p.keptDb());
    for (const char* suffix : kCompanions) left = left || pathPresent(p.keptDb().string() + suffix);
    left = left || (at.oldAttKept && pathPresent(p.keptAttachments()));
    if (left) throw std::system_error(std::make_error_code(std::errc::file_exists));
}

void removeMarker(const fs::path& marker) {
    fs::remove(marker);
    syncPath(marker.parent_path());
    noteStep("marker removed");
}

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
const char* const kChangedSince =
    "上次从备份恢复时账套仍在另一个窗口中使用并有改动，为免丢失这些改动，恢复未完成，已还原为恢复前的账套：当前使用的是"
    "恢复前的账套（含这些改动），可重新从备份恢复。";

std::string couldNotFinish(const std::string& why) {
    return "上次从备份恢复时程序意外中断，本次打开时未能完成恢复（" + why +
           "），已还原为恢复前的账套：当前使用的是恢复前的账套，可重新从备份恢复。";
}

// Why a finish failed, in a few words for the notice.
std::string reasonOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::cross_device_link) return "暂存文件夹与账套不在同一个磁盘上";
        return systemFailureText(e.code());
    } catch (...) {
        return shortErrorText(std::current_exception());
    }
    return {};
}

// What the marker says was checked; none for a marker of an earlier build, which is never finished.
struct Checked {
    std::string dbSha256;
    std::string manifestSha256;
    std::optional<Ident> stagedDb;
    std::optional<Ident> stagedAttachments;
    std::optional<Ident> oldDb;  // none: the books had no database
    std::optional<Ident> oldAttachments;
    std::string oldStamp;
};

std::optional<Checked> checkedOf(const Json& m) {
    if (!m.contains("checked") || !m["checked"].is_object()) return std::nullopt;
    const Json& c = m["checked"];
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (!c.contains(key) || !c[key].is_string()) return std::nullopt;
        return c[key].get<std::string>();
    };
    Checked out;
    const auto db = text("dbSha256"), manifest = text("manifestSha256"), stagedDb = text("stagedDb"),
               stagedAtt = text("stagedAttachments"), oldDb = text("oldDb"), oldAtt = text("oldAttachments"),
               stamp = text("oldStamp");
    if (!db || !manifest || !stagedDb || !stagedAtt || !oldDb || !oldAtt || !stamp) return std::nullopt;
    if (!isSha256Hex(*db) || !isSha256Hex(*manifest)) return std::nullopt;
    out.dbSha256 = asciiLower(*db);
    out.manifestSha256 = asciiLower(*manifest);
    out.stagedDb = parseIdent(*stagedDb);
    out.stagedAttachments = parseIdent(*stagedAtt);
    if (!out.stagedDb || !out.stagedAttachments) return std::nullopt;
    out.oldDb = parseIdent(*oldDb);
    out.oldAttachments = parseIdent(*oldAtt);
    if ((!oldDb->empty() && !out.oldDb) || (!oldAtt->empty() && !out.oldAttachments)) return std::nullopt;
    out.oldStamp = *stamp;
    return out;
}

Json checkedJson(const Checked& c) {
    Json j = Json::object();
    j["dbSha256"] = c.dbSha256;
    j["manifestSha256"] = c.manifestSha256;
    j["stagedDb"] = identText(c.stagedDb);
    j["stagedAttachments"] = identText(c.stagedAttachments);
    j["oldDb"] = identText(c.oldDb);
    j["oldAttachments"] = identText(c.oldAttachments);
    j["oldStamp"] = c.oldStamp;
    return j;
}

Layout layoutOf(const Places& p, const Checked& c, bool rollbackReal) {
    Layout at;
    at.oldDbExpected = c.oldDb.has_value();
    at.oldAttExpected = c.oldAttachments.has_value();
    at.newDbIn = isThe(p.db, c.stagedDb);
    at.newAttIn = isThe(p.attachments, c.stagedAttachments);
    at.oldDbIn = isThe(p.db, c.oldDb);
    at.oldDbKept = rollbackReal && isThe(p.keptDb(), c.oldDb);
    at.oldAttIn = isThe(p.attachments, c.oldAttachments);
    at.oldAttKept = rollbackReal && isThe(p.keptAttachments(), c.oldAttachments);
    return at;
}

// The digest of a regular file's bytes, read in chunks through a descriptor opened without
// following a link and checked after opening; none for a link, a folder, a fifo or a device.
// With `keep`, the bytes are kept too (a manifest is parsed from exactly what was digested).
std::optional<std::string> regularDigest(const fs::path& p, std::string* keep = nullptr) {
    struct stat before {};
    if (::lstat(p.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;  // a device is never opened
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Sha256 h;
        std::vector<char> buf(1 << 16);
        ssize_t n = 0;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR)) {
            if (n < 0) continue;
            h.update(buf.data(), static_cast<size_t>(n));
            if (keep) keep->append(buf.data(), static_cast<size_t>(n));
        }
        if (n == 0) out = h.hexDigest();
    }
    ::close(fd);
    return out;
}

// The staged set exactly as it was checked: the database and the manifest by their digests, and
// the attachments as a tree of folders and regular files, nothing else, holding every file the
// manifest lists with the digest it records and no file it does not list. A link anywhere (to a
// file or a folder) or a file the manifest vouches for by size alone is not the checked set.
bool stagedSetHolds(const Places& p, const Checked& c, const fs::path& newDb, const fs::path& newAttachments) {
    try {
        if (regularDigest(newDb) != c.dbSha256) return false;
        std::string manifestText;
        if (regularDigest(p.staging / kManifest, &manifestText) != c.manifestSha256) return false;
        const auto m = parseJson(manifestText);
        if (!m || !m->is_object()) return false;
        // Each listed file by its path below the attachments, with its recorded digest.
        std::unordered_map<std::string, std::string> listed;
        if (m->contains("files") && !(*m)["files"].is_null()) {
            if (!(*m)["files"].is_array()) return false;
            const std::string prefix = std::string(kStagedAttachments) + "/";
            for (const Json& f : (*m)["files"]) {
                if (!f.is_object()) continue;  // skipped when staged too
                if (!f.contains("path") || !f["path"].is_string() || !f.contains("sha256") || !f["sha256"].is_string())
                    return false;
                const std::string path = replaceAll(f["path"].get<std::string>(), "\\", "/");
                const std::string digest = asciiLower(f["sha256"].get<std::string>());
                if (!startsWith(path, prefix) || !isSha256Hex(digest)) return false;
                const auto [at, added] = listed.emplace(path.substr(prefix.size()), digest);
                if (!added && at->second != digest) return false;
            }
        }
        if (fs::symlink_status(newAttachments).type() != fs::file_type::directory) return false;
        size_t found = 0;
        // The iterator never enters a linked folder; every entry is judged by what it is itself.
        for (auto it = fs::recursive_directory_iterator(newAttachments); it != fs::recursive_directory_iterator();
             ++it) {
            const auto type = it->symlink_status().type();
            if (type == fs::file_type::directory) continue;
            if (type != fs::file_type::regular) return false;
            const auto want = listed.find(it->path().lexically_relative(newAttachments).generic_string());
            if (want == listed.end() || regularDigest(it->path()) != want->second) return false;
            ++found;
        }
        return found == listed.size();
    } catch (...) {
        return false;
    }
}

// Which copies are whole, as found before this open moved anything.
std::string wholeText(bool oldWhole, bool newWhole) {
    if (oldWhole && newWhole) return "恢复前的账套和备份包中的账套都完整。";
    if (oldWhole) return "恢复前的账套完整。";
    if (newWhole) return "备份包中的账套完整。";
    return "恢复前的账套和备份包中的账套都已不完整。";
}

std::string partsAt(const fs::path& supportDir, const Places& p, const fs::path& marker) {
    std::string out = "账套文件夹「" + supportDir.string() + "」";
    for (const fs::path& folder : {p.staging, p.rollback})
        if (pathPresent(folder)) out += "、「" + folder.string() + "」";
    return out + "（恢复记录：" + marker.string() + "）";
}

// Without a marker to go by: where every database of the owner's books lies now (in the live place,
// set aside in a rollback folder, staged in a staging folder), and the folders not to delete.
std::string booksFoundText(const fs::path& supportDir, int64_t uid, const fs::path& marker) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(supportDir, ec)) {
        const std::string name = e.path().filename().string();
        if ((startsWith(name, stagingPrefix(uid)) || startsWith(name, rollbackPrefix(uid))) &&
            fs::symlink_status(e.path(), ec).type() == fs::file_type::directory)
            folders.push_back(e.path());
    }
    std::sort(folders.begin(), folders.end());
    const auto isFile = [&](const fs::path& f) { return fs::symlink_status(f, ec).type() == fs::file_type::regular; };
    std::vector<std::string> found;
    const fs::path live = supportDir / LocalLedger::dbFileNameForUid(uid);
    if (isFile(live)) found.push_back("「" + live.string() + "」（账套原位置）");
    for (const fs::path& folder : folders) {
        if (!isFile(folder / kStagedDb)) continue;
        const bool kept = startsWith(folder.filename().string(), rollbackPrefix(uid));
        found.push_back("「" + (folder / kStagedDb).string() + "」" +
                        (kept ? "（恢复前的账套，已移出原位置）" : "（备份包中的账套，尚未移入）"));
    }
    std::string out;
    if (found.empty()) {
        out = "未找到账套的数据库文件。";
    } else {
        out = "账套的数据库现在位于：";
        for (size_t i = 0; i < found.size(); ++i) out += (i ? "、" : "") + found[i];
        out += "。";
    }
    out += "请勿删除账套文件夹「" + supportDir.string() + "」";
    for (const fs::path& folder : folders) out += "、「" + folder.string() + "」";
    return out + "（恢复记录：" + marker.string() + "），并联系客服处理。";
}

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
void setMoveHook(std::function<void(const std::string&)> hook) { moveHook() = std::move(hook); }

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

    Checked c;
    c.dbSha256 = staged.dbSha256;
    c.manifestSha256 = staged.manifestSha256;
    c.stagedDb = identOf(p.stagedDb());
    c.stagedAttachments = identOf(p.stagedAttachments());
    c.oldDb = identOf(p.db);
    c.oldAttachments = identOf(p.attachments);
    // The live file as the ledger, closed a moment ago, left it: a window that writes to the
    // books after this changes it, and then the marker is not followed.
    c.oldStamp = oldStamp(p, false);
    Json m = Json::object();
    m["staging"] = staged.folder.filename().string();
    m["rollback"] = rollback.filename().string();
    m["dbSize"] = staged.dbSize;
    m["fileCount"] = staged.fileCount;
    m["checked"] = checkedJson(c);
    const fs::path marker = markerPath(supportDir, uid);
    writeSmallFile(marker, m.dump());
    noteStep("marker written");
    Moves moved;
    try {
        finish(p, moved);
    } catch (...) {
        bool back = false;
        try {
            rollBack(p, layoutOf(p, c, true), p.staging, moved);
            removeMarker(marker);
            back = true;
        } catch (...) {
            // The marker and every part stay: the next open puts the old books back.
        }
        if (back) {
            std::error_code ec;
            fs::remove_all(p.staging, ec);
            fs::remove_all(p.rollback, ec);
        }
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
    if (!pathPresent(marker)) {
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
        throw LedgerError("上次从备份恢复时程序意外中断，且恢复记录无法读取，为免丢失数据，本次没有打开账套，"
                          "也没有移动或删除任何文件。" +
                          booksFoundText(supportDir, uid, marker));

    const Places p = placesOf(supportDir, uid, supportDir / staging, supportDir / rollback);
    const auto supportId = identOf(supportDir);
    const uintmax_t dev = supportId ? supportId->dev : 0;
    // A link or another disk in a folder's place holds nothing of this restore.
    const bool stagingReal = isRealFolderOn(p.staging, dev);
    const bool rollbackReal = isRealFolderOn(p.rollback, dev);
    const std::optional<Checked> checked = checkedOf(*m);

    Layout at;
    fs::path newDb, newAttachments;
    if (checked) {
        at = layoutOf(p, *checked, rollbackReal);
        if (at.newDbIn)
            newDb = p.db;
        else if (stagingReal && isThe(p.stagedDb(), checked->stagedDb))
            newDb = p.stagedDb();
        if (at.newAttIn)
            newAttachments = p.attachments;
        else if (stagingReal && isThe(p.stagedAttachments(), checked->stagedAttachments))
            newAttachments = p.stagedAttachments();
    } else {
        // A marker of an earlier build names no part: a part in a live place counts as new only
        // when its old counterpart is set aside (the old one always went out first), and such a
        // marker is never finished.
        at.oldDbKept = rollbackReal && pathPresent(p.keptDb());
        at.oldAttKept = rollbackReal && pathPresent(p.keptAttachments());
        at.newDbIn = at.oldDbKept && pathPresent(p.db);
        at.newAttIn = at.oldAttKept && pathPresent(p.attachments);
        at.oldDbIn = !at.oldDbKept && pathPresent(p.db);
        at.oldAttIn = !at.oldAttKept && pathPresent(p.attachments);
        at.oldAttExpected = false;  // not known: an absent folder is taken as none
    }

    const bool newWhole = checked && stagingReal && !newDb.empty() && !newAttachments.empty() &&
                          stagedSetHolds(p, *checked, newDb, newAttachments);
    // A window that held the books after the marker was written changed the old file.
    const bool oldUntouched = !checked || !(at.oldDbIn || at.oldDbKept) || oldStamp(p, at.oldDbKept) == checked->oldStamp;
    const bool oldWhole = (!at.oldDbExpected || at.oldDbIn || at.oldDbKept) &&
                          (!at.oldAttExpected || at.oldAttIn || at.oldAttKept);
    // Parts of this restore that are not in a live place go to the staging folder when it is one
    // of ours on this disk, else to the rollback folder (made anew when it is not ours).
    const auto aside = [&] {
        if (stagingReal) return p.staging;
        if (rollbackReal) return p.rollback;
        fs::path folder = supportDir / (rollbackPrefix(uid) + "aside");
        for (int n = 1; pathPresent(folder); ++n) folder = supportDir / (rollbackPrefix(uid) + "aside_" + std::to_string(n));
        fs::create_directory(folder);
        return folder;
    };
    const auto neither = [&] {
        return LedgerError(
            "上次从备份恢复时程序意外中断，恢复前的账套和备份包中的账套都已不完整，为免丢失数据，本次没有打开账套，"
            "也没有移动或删除任何文件。请勿删除" +
            partsAt(supportDir, p, marker) + "，并联系客服处理。");
    };
    Moves moved;
    // Putting the old books back failed after this open may have moved parts: where they are now.
    const auto stuck = [&](const std::string& what) {
        std::string text = "上次从备份恢复时程序意外中断，" + what + "，为免丢失数据，本次没有打开账套。" +
                           wholeText(oldWhole, newWhole);
        if (moved.parts.empty()) {
            text += "本次没有移动任何文件。";
        } else {
            text += "本次打开时已将";
            for (size_t i = 0; i < moved.parts.size(); ++i)
                text += (i ? "、「" : "「") + moved.parts[i].first.string() + "」移至「" +
                        moved.parts[i].second.string() + "」";
            text += "。";
        }
        return LedgerError(text + "请勿删除" + partsAt(supportDir, p, marker) + "，并联系客服处理。");
    };

    std::string notice;
    if (newWhole && oldUntouched) {
        try {
            finish(p, moved);
            notice = kFinished;
        } catch (...) {
            const std::string why = reasonOf(std::current_exception());
            try {
                rollBack(p, layoutOf(p, *checked, rollbackReal), aside(), moved);
            } catch (...) {
                throw stuck("本次打开时未能完成恢复（" + why + "），也未能还原为恢复前的账套");
            }
            notice = couldNotFinish(why);
        }
    } else if (oldWhole) {
        try {
            rollBack(p, at, aside(), moved);
        } catch (...) {
            throw stuck("恢复未完成，本次打开时也未能还原为恢复前的账套");
        }
        notice = oldUntouched ? kRolledBack : kChangedSince;
    } else {
        throw neither();
    }
    removeMarker(marker);
    sweep(supportDir, uid);
    return notice;
}

void sweep(const fs::path& supportDir, int64_t uid, std::optional<fs::file_time_type> before,
           const fs::path& legacyWork) {
    std::error_code ec;
    if (pathPresent(markerPath(supportDir, uid))) return;  // a swap to finish first
    const std::string staging = stagingPrefix(uid);
    const std::string rollback = rollbackPrefix(uid);
    for (const auto& e : fs::directory_iterator(supportDir, ec)) {
        const std::string name = e.path().filename().string();
        if (!startsWith(name, staging) && !startsWith(name, rollback)) continue;
        const auto type = fs::symlink_status(e.path(), ec).type();
        if (type == fs::file_type::directory)
            fs::remove_all(e.path(), ec);
        else if (type == fs::file_type::symlink)
            fs::remove(e.path(), ec);  // the link only: where it leads is not ours

    }
    if (!before) return;
    sweepUnowned(supportDir, *before);
    sweepUnowned(legacyWork, *before);
}

}  // namespace tavrino::restore_swap
