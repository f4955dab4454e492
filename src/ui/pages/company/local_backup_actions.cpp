/*
 * Handles the local backup file steps. Export suggests a file name, asks for a target and writes
 * the package through LocalDataBackup on the ledger worker. pickBackupPackage asks for one
 * existing package, and restoreBackup restores a given path on the ledger worker. A cancelled
 * dialog gives nullopt, and a picked file whose name is not a package name throws LedgerError.
 */
#include "ui/pages/company/local_backup_actions.h"

#include "session/ledger_worker.h"
#include "util/clock.h"
#include "util/errors.h"
#include "widgets/file_picking.h"

namespace tavrino {
namespace {

const FileDialogs::TypeGroup& packageTypes() {
    // Export offers only the tbak type, while picking also accepts zip.
    static const FileDialogs::TypeGroup group{QStringLiteral("岚舟备份包"), {QStringLiteral("tbak")}};
    return group;
}

}  // namespace

QCoro::Task<std::optional<std::string>> LocalBackupActions::exportBackup(std::string companyName, std::string taxId) {
    const QString suggested =
        QString::fromStdString(LocalDataBackup::suggestedFileName(companyName, taxId, Clock::now()));
    auto yielded = yieldOnce();
    co_await std::move(yielded);
    auto ask = FileDialogs::current().saveFile(QStringLiteral("导出备份"), packageTypes(), suggested);
    const QString chosen = co_await std::move(ask);
    // An empty choice means the dialog was cancelled, so nothing is written.
    if (chosen.isEmpty()) co_return std::nullopt;
    // The chosen name goes through withPackageExtension before the write, and the path the export
    // returns is passed back to the caller.
    const std::string target = LocalDataBackup::withPackageExtension(chosen.toStdString());
    auto write = ledger_.run([companyName, taxId, target](LocalLedger& l) {
        return LocalDataBackup(l).exportBackup(companyName, taxId, target);
    });
    std::string written = co_await std::move(write);
    co_return written;
}

QCoro::Task<std::optional<std::string>> LocalBackupActions::pickBackupPackage() {
    auto yielded = yieldOnce();
    co_await std::move(yielded);
    QStringList chosen;
    bool typed = true;
    try {
        // If this typed dialog throws, typed turns false and the dialog is asked for again with no
        // type group.
        const FileDialogs::TypeGroup types{QStringLiteral("岚舟备份包"), {QStringLiteral("tbak"), QStringLiteral("zip")}};
        auto ask = FileDialogs::current().openFiles(QStringLiteral("选择备份"), false, types);
        chosen = co_await std::move(ask);
    } catch (...) {
        typed = false;
    }
    if (!typed) {
        // A dialog that cannot take the type group is opened again without it.
        auto ask = FileDialogs::current().openFiles(QStringLiteral("选择备份"), false, std::nullopt);
        chosen = co_await std::move(ask);
    }
    if (chosen.isEmpty()) co_return std::nullopt;
    // Only the first chosen file is used, and its name is checked because the untyped retry lets
    // any file be picked.
    const std::string path = chosen.first().toStdString();
    if (!LocalDataBackup::isPackageFileName(path)) throw LedgerError("请选择 .tbak 或 .zip 备份包");
    co_return path;
}

QCoro::Task<LocalBackupRestoreResult> LocalBackupActions::restoreBackup(std::string packagePath) {
    auto restore = ledger_.run([packagePath](LocalLedger& l) { return LocalDataBackup(l).restoreBackup(packagePath); });
    LocalBackupRestoreResult result = co_await std::move(restore);
    co_return result;
}

}  // namespace tavrino
