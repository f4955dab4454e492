#pragma once
// The swap that puts restored books in place of an owner's live ones, all or nothing even when
// the process is killed half-way.
//
// The new database and attachment tree are staged beside the live ones (same disk, so every move
// is a rename). Before the first rename a small marker names the staging and rollback folders;
// after the last it is removed. At the next open, a marker still there means the swap was cut
// short: `recover` finishes it when every staged part is whole, or puts the old books back, and
// says which books are live. The owner's instance lock is held throughout (one window per owner).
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
// before the error is thrown on; the staging folder is gone either way.
void swapIn(const std::filesystem::path& supportDir, int64_t uid, const Staged& staged);

// At open, before the file is read: after an interrupted swap, the sentence that tells which
// books are live (none without a marker). Throws LedgerError, touching nothing, when the marker
// cannot be read.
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

}  // namespace tavrino::restore_swap
