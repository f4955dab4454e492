#pragma once
// LocalDataBackup: packs the signed-in owner's books (the ledger database and the attachment tree)
// into one ZIP package with a manifest of SHA-256 digests, and restores such a package over them.
//
// Every byte of a package is treated as hostile: entry names are refused before anything is
// written, files are created new inside a private working folder, the database is checked
// read-only before the live ledger is touched, and the live files are moved into a rollback
// snapshot that is put back when any later step fails. Runs synchronously on the ledger's thread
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

    // workRoot: where the working folders are made (empty: the system's temporary folder).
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
    // failure the live books stay (or are put back) as they were.
    LocalBackupRestoreResult restoreBackup(const std::string& packagePath);

protected:
    // Copies the regular files and folders below from into to (links are not followed).
    virtual void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    std::filesystem::path attachmentRoot() const;

    LocalLedger& ledger_;
    std::filesystem::path workRoot_;
};

}  // namespace tavrino
