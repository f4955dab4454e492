#pragma once
// The local backup package as the settings page uses it: the save and open dialogs around the
// core's LocalDataBackup, whose work runs as one call on the ledger worker (so no other ledger
// call meets the ledger closed during a restore).
#include <QCoroTask>

#include <optional>
#include <string>

#include "local/local_data_backup.h"

namespace tavrino {

class LedgerWorker;

class LocalBackupActions {
public:
    explicit LocalBackupActions(LedgerWorker& ledger) : ledger_(ledger) {}

    // Asks where to save, then writes the package: the path written, or none when the save dialog
    // was cancelled. A blank tax id: every company.
    QCoro::Task<std::optional<std::string>> exportBackup(std::string companyName, std::string taxId);
    // The chosen package, or none when cancelled; fails with "请选择 .tbak 或 .zip 备份包" for
    // another kind of file.
    static QCoro::Task<std::optional<std::string>> pickBackupPackage();
    QCoro::Task<LocalBackupRestoreResult> restoreBackup(std::string packagePath);

private:
    LedgerWorker& ledger_;
};

}  // namespace tavrino
