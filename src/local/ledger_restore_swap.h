#pragma once
// The swap that puts restored books in place of an owner's live ones, all or nothing even when
// the process is killed half-way.
//
// The new database and attachment tree are staged beside the live ones (same disk, so every move
// is a rename). Before the first rename a small marker names the staging and rollback folders and
// records what was checked: the staged database's and manifest's digests, which file and folder
// each part is, and how the live file stood. After the last rename it is removed. At the next
// open, a marker still there means the swap was cut short: `recover` finishes it only when every
// staged part is still the one checked (each document at the digest the manifest records, nothing
// else among them, no link anywhere) and nobody wrote to the old books since, else puts the old
// books back; it moves only parts it can name as the restore's own, and when neither copy is whole
// it opens nothing and moves nothing. The caller holds the owner's instance lock throughout.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavrino::restore_swap {

// A staging folder holds "tavrino_ledger.db" (checked, brought up to date, paths re-pointed) and
// "attachments/" (made even when empty); the figures let a later open judge the parts whole.
struct Staged {
    std::filesystem::path folder;
    uintmax_t dbSize = 0;
    uintmax_t fileCount = 0;
    std::string dbSha256;        // of the staged database as checked and made ready
    std::string manifestSha256;  // of the package's manifest, in the folder beside it
};

inline constexpr const char* kStagedDb = "tavrino_ledger.db";
inline constexpr const char* kStagedAttachments = "attachments";

// "tavrino_restore_u<uid>_": the owner's staging folders in the support folder.
std::string stagingPrefix(int64_t uid);
// ".backup_rollback_u<uid>_": where the owner's live books wait while the swap runs.
std::string rollbackPrefix(int64_t uid);
std::filesystem::path markerPath(const std::filesystem::path& supportDir, int64_t uid);
// Regular files below a folder, links not followed.
uintmax_t countFiles(const std::filesystem::path& dir);

// Moves the live books aside and the staged ones in. On a failure the old books are put back
// before the error is thrown on and the staging folder is removed; when even that fails, the
// marker and every part stay for the next open.
void swapIn(const std::filesystem::path& supportDir, int64_t uid, const Staged& staged);

// At open, before the file is read: after an interrupted swap, the sentence that tells which
// books are live (none without a marker). Throws LedgerError, touching nothing, when the marker
// cannot be read or neither the old nor the new books are whole (the message names the folders
// that hold the parts); when putting the old books back fails, the message says which copies are
// whole and what this open moved where.
std::optional<std::string> recover(const std::filesystem::path& supportDir, int64_t uid);

// Removes the owner's staging and rollback folders left by a finished or abandoned swap; with
// `before`, also unowned ones from earlier builds (in the support folder and in `legacyWork`)
// last changed before it.
void sweep(const std::filesystem::path& supportDir, int64_t uid,
           std::optional<std::filesystem::file_time_type> before = std::nullopt,
           const std::filesystem::path& legacyWork = {});

// Called after each step of a restore (each file staged, each rename) with its name; tests stop
// the process there.
void setStepHook(std::function<void(const std::string& step)> hook);
void noteStep(const std::string& step);
// Called with a rename's step name just before it is tried; tests make it fail there (a staging
// folder on another disk, say).
void setMoveHook(std::function<void(const std::string& step)> hook);

}  // namespace tavrino::restore_swap
