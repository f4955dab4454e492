#pragma once
// LocalDataBackup: packs the signed-in owner's books (the ledger database and the attachment tree)
// into one ZIP package with a manifest of SHA-256 digests, and restores such a package over them.
//
// Every byte of a package is treated as hostile: entry names and declared sizes are refused before
// anything is written, files are created new inside a private staging folder beside the live
// books, and the staged books are checked whole (every schema object, integrity, every voucher)
// and made ready before the live ones are touched; then a swap by renames puts them in place, all or nothing even
// when the process is killed (ledger_restore_swap.h). Runs synchronously on the ledger's thread
// (one ledger worker call), so no other ledger call meets the ledger closed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"

namespace tavrino {

class LocalLedger;

struct LocalBackupRestoreResult {
    std::string scope = "all";  // "all" or "company"
    std::string companyName;
    int remappedCount = 0;  // stored attachment paths rewritten for this computer
};

class LocalDataBackup {
public:
    static constexpr const char* kExtension = ".tbak";
    static constexpr size_t kMaxEntries = 100'000;

    // workRoot: where the export's working folder is made (empty: the system's temporary folder);
    // a restore stages beside the live books and sweeps what earlier builds left in workRoot.
    explicit LocalDataBackup(LocalLedger& ledger, std::filesystem::path workRoot = {});
    virtual ~LocalDataBackup() = default;

    // The company label cut into a file stem: forbidden characters become "_", at most 40 characters.
    static std::string fileStem(std::string_view label);
    // "岚舟账套备份_全部_<stamp>.tbak", or with the company's stem for a one-company package.
    static std::string suggestedFileName(std::string_view companyName, std::string_view taxId, TimePoint now);
    // The chosen save path with ".tbak" added unless it already ends so (in any case).
    static std::string withPackageExtension(std::string path);
    // True for a ".tbak" or ".zip" name, in any case.
    static bool isPackageFileName(std::string_view path);

    // Writes the package to target (a blank tax id: every company) and returns target. The
    // package is written beside the target and put in place at the end: a failed export leaves
    // an existing file there as it was.
    std::string exportBackup(std::string_view companyName, std::string_view taxId, const std::string& target);

    // Replaces the owner's database and attachment tree with the package's; on a refusal or a
    // failure the live books stay (or are put back) as they were. A refusal of the package's
    // books reads "备份包中的账套数据校验失败：…".
    LocalBackupRestoreResult restoreBackup(const std::string& packagePath);

protected:
    // Copies the regular files and folders below from into to (links are not followed).
    virtual void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);
    // Bytes free for the staging folder.
    virtual uintmax_t freeSpace(const std::filesystem::path& dir) const;

private:
    std::filesystem::path attachmentRoot() const;

    LocalLedger& ledger_;
    std::filesystem::path workRoot_;
};

}  // namespace tavrino
