#include "platform/attachment_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <QCoroFuture>

#include <chrono>
#include <stdexcept>

#include "local/local_ledger.h"
#include "platform/desktop_file_shell.h"
#include "util/clock.h"
#include "util/path_segment.h"
#include "util/text.h"

namespace tavrino {
namespace {

std::mutex& supportMutex() {
    static std::mutex m;
    return m;
}
std::string& supportDir() {
    static std::string dir;
    return dir;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// File work runs off the UI thread; its failure comes back as a message and is raised there.
template <typename T>
struct Done {
    T value{};
    std::string error;
};

template <typename T, typename F>
QCoro::Task<T> offThread(F work) {
    QFuture<Done<T>> future = QtConcurrent::run([work = std::move(work)]() -> Done<T> {
        Done<T> d;
        try {
            d.value = work();
        } catch (const std::exception& e) {
            d.error = e.what();
            if (d.error.empty()) d.error = "文件操作失败";
        }
        return d;
    });
    Done<T> d = co_await std::move(future);
    if (!d.error.empty()) throw std::runtime_error(d.error);
    co_return std::move(d.value);
}

struct Nothing {};

}  // namespace

AttachmentStore::AttachmentStore(DesktopFileShell* shell) : shell_(shell ? shell : &DesktopFileShell::system()) {}

void AttachmentStore::setSupportDirectory(std::string dir) {
    std::lock_guard lock(supportMutex());
    supportDir() = std::move(dir);
}

std::string AttachmentStore::supportDirectory() {
    std::lock_guard lock(supportMutex());
    return supportDir();
}

std::string AttachmentStore::rootPathForOwner() {
    return QDir(q(supportDirectory())).filePath(q(LocalLedger::attachmentsDirNameForUid(ownerUid()))).toStdString();
}

std::string AttachmentStore::_root() {
    const std::string root = rootPathForOwner();
    if (!QDir().mkpath(q(root))) throw std::runtime_error("无法创建文件夹：" + root);
    return root;
}

std::string AttachmentStore::safeSegment(std::string_view text) { return safePathSegment(text); }

std::string AttachmentStore::_safeFileName(std::string_view name) {
    std::string s = trim(name);
    const auto cut = s.find_last_of("/\\");
    if (cut != std::string::npos) s = s.substr(cut + 1);
    for (char& c : s)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    return s.empty() ? "attachment.bin" : s;
}

QCoro::Task<ArchivedAttachment> AttachmentStore::archiveUnder(QByteArray bytes, std::string subFolder,
                                                              std::string fileName, std::string taxId) {
    const std::string company = safeSegment(taxId);
    const std::string folderName = safeSegment(subFolder);
    const std::string safeName = _safeFileName(fileName);
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    auto task = offThread<ArchivedAttachment>([=, bytes = std::move(bytes)] {
        const QString folder = QDir(q(_root())).filePath(q(company) + u'/' + q(folderName));
        if (!QDir().mkpath(folder)) throw std::runtime_error("无法创建文件夹：" + folder.toStdString());
        QString name = q(safeName);
        if (QFileInfo::exists(QDir(folder).filePath(name))) {
            // Once: the stamped name is not tested again.
            const auto dot = name.lastIndexOf(u'.');
            const bool hasExtension = dot > 0;
            const QString stem = hasExtension ? name.left(dot) : name;
            const QString extension = hasExtension ? name.mid(dot) : QString();
            name = stem + u'_' + QString::number(stamp) + extension;
        }
        const QString target = QDir(folder).absoluteFilePath(name);
        // Written aside and put in place whole, synced to disk: a failed write leaves no half file.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        return ArchivedAttachment{target.toStdString(), name.toStdString()};
    });
    co_return co_await std::move(task);
}

QCoro::Task<ArchivedAttachment> AttachmentStore::archive(QByteArray bytes, std::string fileName, std::string postingId,
                                                         std::string taxId) {
    auto task = archiveUnder(std::move(bytes), std::move(postingId), std::move(fileName), std::move(taxId));
    co_return co_await std::move(task);
}

QCoro::Task<void> AttachmentStore::open(std::string path) {
    if (!QFileInfo(q(path)).isFile()) throw std::runtime_error("原始文件不存在：" + path);
    auto task = shell_->open(path);
    const DesktopFileShell::Outcome out = co_await std::move(task);
    if (out.exitCode != 0) throw std::runtime_error("打开失败：" + out.errorOutput);
}

QCoro::Task<void> AttachmentStore::revealInFinder(std::string path) {
    if (!QFileInfo(q(path)).isFile()) throw std::runtime_error("文件不存在：" + path);
    auto task = shell_->reveal(path);
    const DesktopFileShell::Outcome out = co_await std::move(task);
    if (out.exitCode != 0) throw std::runtime_error("定位失败：" + out.errorOutput);
}

QCoro::Task<void> AttachmentStore::deleteFileIfExists(std::string path) {
    const std::string trimmed = trim(path);
    if (trimmed.empty()) co_return;
    auto task = offThread<Nothing>([trimmed] {
        const QFileInfo info(q(trimmed));
        if (info.isFile() || info.isSymLink()) {
            QFile file(info.filePath());
            if (!file.remove()) throw std::runtime_error(file.errorString().toStdString());
        }
        return Nothing{};
    });
    co_await std::move(task);
}

QCoro::Task<void> AttachmentStore::clearAll() {
    if (ownerUid() < 1) co_return;
    const std::string root = rootPathForOwner();
    auto task = offThread<Nothing>([root] {
        QDir dir(q(root));
        if (dir.exists() && !dir.removeRecursively()) throw std::runtime_error("无法删除文件夹：" + root);
        return Nothing{};
    });
    co_await std::move(task);
}

}  // namespace tavrino
