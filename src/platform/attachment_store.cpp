#include "platform/attachment_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <QCoroFuture>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "local/local_ledger.h"
#include "platform/desktop_file_shell.h"
#include "util/clock.h"
#include "util/path_segment.h"
#include "util/text.h"

namespace tavrino {
namespace {

Q_LOGGING_CATEGORY(lcFiles, "tavrino.files")

// What a tool or the file system said, for the log: one entry, cut to a sane length.
void logFileFailure(const char* what, const QString& path, const QString& said) {
    qCWarning(lcFiles).noquote() << what << path << ":" << said.left(4000);
}

std::mutex& supportMutex() {
    static std::mutex m;
    return m;
}
std::string& supportDir() {
    static std::string dir;
    return dir;
}
// Canonical paths of the files picked in this run.
QSet<QString>& pickedFiles() {
    static QSet<QString> files;
    return files;
}
std::unique_ptr<QTemporaryDir>& tempDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

#ifdef _WIN32
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// The real location: links resolved, "." and ".." gone; empty when nothing is there.
QString canonical(const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath(); }

// Both canonical; the root itself counts as inside.
bool isInside(const QString& path, const QString& root) {
    if (path.isEmpty() || root.isEmpty()) return false;
    if (path.compare(root, kPathCase) == 0) return true;
    return path.startsWith(root.endsWith(u'/') ? root : root + u'/', kPathCase);
}

// The canonical form of the nearest existing ancestor with the missing rest appended; empty for a
// relative path.
QString canonicalOrNearest(const QString& path) {
    if (path.isEmpty() || QDir::isRelativePath(path)) return QString();
    QString rest;
    QString at = QDir::cleanPath(path);
    for (;;) {
        const QString real = canonical(at);
        if (!real.isEmpty()) return rest.isEmpty() ? real : QDir::cleanPath(real + u'/' + rest);
        const QFileInfo info(at);
        const QString up = info.path();
        if (up == at) return QString();
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + u'/' + rest;
        at = up;
    }
}

QString ownerRootCanonical() { return canonical(q(AttachmentStore::rootPathForOwner())); }

QString tempDirCanonical() {
    std::lock_guard lock(supportMutex());
    return tempDir() && tempDir()->isValid() ? canonical(tempDir()->path()) : QString();
}

// What open and reveal may hand to the desktop.
bool isOpenable(const QString& real) {
    if (isInside(real, ownerRootCanonical()) || isInside(real, canonical(q(AttachmentStore::supportDirectory()))) ||
        isInside(real, tempDirCanonical()))
        return true;
    std::lock_guard lock(supportMutex());
    return pickedFiles().contains(real);
}

// The folder `parent`/`name` (parent canonical, inside root), created when missing; refused when
// what is there leads out of the root.
QString childFolderInside(const QString& parent, const QString& name, const QString& root) {
    const QString path = parent + u'/' + name;
    const QFileInfo before(path);
    // mkdir, not mkpath: one level, and never through a link (a link, even dangling, is left alone).
    if (!before.exists() && !before.isSymLink()) QDir().mkdir(path);  // may lose a race; checked below
    const QFileInfo now(path);
    const QString real = now.canonicalFilePath();
    if (!real.isEmpty() && !isInside(real, root))
        throw UserError("不能写入附件目录以外的位置：" + path.toStdString());
    if (real.isEmpty() || !now.isDir()) throw UserError("无法创建文件夹：" + path.toStdString());
    return real;
}

QString stamped(const QString& name, long long stamp, int attempt) {
    const auto dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    QString tail = u'_' + QString::number(stamp);
    if (attempt > 1) tail += u'_' + QString::number(attempt);
    return stem + tail + extension;
}

// Writes bytes to a new file in `folder` (canonical): the name is taken by an exclusive create,
// so two writers of one name never share a file; a taken name is stamped until one is free.
ArchivedAttachment writeNewFile(const QString& folder, const QString& safeName, long long stamp,
                                const QByteArray& bytes) {
    QString name = safeName;
    for (int attempt = 1;; ++attempt) {
        QFile reserve(folder + u'/' + name);
        if (reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        const QFileInfo there(reserve.fileName());
        if (!there.exists() && !there.isSymLink()) {
            logFileFailure("create", reserve.fileName(), reserve.errorString());
            throw UserError("无法写入文件：" + reserve.fileName().toStdString());
        }
        if (attempt > 9999) throw UserError("无法为文件找到可用的名称：" + safeName.toStdString());
        name = stamped(safeName, stamp, attempt);
    }
    const QString target = folder + u'/' + name;
    // Written aside and put in place of the empty reservation whole, synced to disk: a failed
    // write leaves no half file and no empty one.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        logFileFailure("write", target, file.errorString());
        QFile::remove(target);
        throw UserError("无法写入文件：" + target.toStdString());
    }
    return ArchivedAttachment{target.toStdString(), name.toStdString()};
}

long long nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// File work runs off the UI thread; its failure comes back as it was thrown and is raised there.
template <typename T>
struct Done {
    T value{};
    std::exception_ptr error;
};

template <typename T, typename F>
QCoro::Task<T> offThread(F work) {
    QFuture<Done<T>> future = QtConcurrent::run([work = std::move(work)]() -> Done<T> {
        Done<T> d;
        try {
            d.value = work();
        } catch (...) {
            d.error = std::current_exception();
        }
        return d;
    });
    Done<T> d = co_await std::move(future);
    if (d.error) std::rethrow_exception(d.error);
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
    if (!QDir().mkpath(q(root))) throw UserError("无法创建文件夹：" + root);
    return root;
}

std::string AttachmentStore::safeSegment(std::string_view text) { return safePathSegment(text); }

std::string AttachmentStore::_safeFileName(std::string_view name) { return safeFileName(name); }

bool AttachmentStore::companyFolderHolds(const std::string& path, const std::string& taxId) {
    const QString target = canonicalOrNearest(q(trim(path)));
    const QString folder = canonicalOrNearest(QDir(q(rootPathForOwner())).filePath(q(safeSegment(taxId))));
    return !target.isEmpty() && !folder.isEmpty() && target.compare(folder, kPathCase) != 0 && isInside(target, folder);
}

void AttachmentStore::admitPickedFile(const QString& path) {
    const QString real = canonical(path);
    if (real.isEmpty()) return;
    std::lock_guard lock(supportMutex());
    pickedFiles().insert(real);
}

QString AttachmentStore::privateTempDirectory() {
    std::lock_guard lock(supportMutex());
    auto& dir = tempDir();
    if (!dir || !dir->isValid() || !QFileInfo::exists(dir->path())) dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavrino-XXXXXX"));
    if (!dir->isValid()) {
        logFileFailure("temp folder", dir->path(), dir->errorString());
        throw UserError("无法创建临时文件夹");
    }
    return canonical(dir->path());
}

QCoro::Task<ArchivedAttachment> AttachmentStore::archiveUnder(QByteArray bytes, std::string subFolder,
                                                              std::string fileName, std::string taxId) {
    const QString company = q(safeSegment(taxId));
    const QString folderName = q(safeSegment(subFolder));
    const QString safeName = q(_safeFileName(fileName));
    const long long stamp = nowMillis();
    auto task = offThread<ArchivedAttachment>([=, bytes = std::move(bytes)] {
        const QString root = canonical(q(_root()));
        if (root.isEmpty()) throw UserError("无法创建文件夹：" + rootPathForOwner());
        const QString folder = childFolderInside(childFolderInside(root, company, root), folderName, root);
        return writeNewFile(folder, safeName, stamp, bytes);
    });
    co_return co_await std::move(task);
}

QCoro::Task<ArchivedAttachment> AttachmentStore::archive(QByteArray bytes, std::string fileName, std::string postingId,
                                                         std::string taxId) {
    auto task = archiveUnder(std::move(bytes), std::move(postingId), std::move(fileName), std::move(taxId));
    co_return co_await std::move(task);
}

QCoro::Task<std::string> AttachmentStore::writeTemporary(QByteArray bytes, std::string fileName) {
    const QString folder = privateTempDirectory();
    const QString safeName = q(_safeFileName(fileName));
    const long long stamp = nowMillis();
    auto task = offThread<ArchivedAttachment>(
        [=, bytes = std::move(bytes)] { return writeNewFile(folder, safeName, stamp, bytes); });
    const ArchivedAttachment written = co_await std::move(task);
    co_return written.path;
}

bool AttachmentStore::isDocumentType(std::string_view fileName) {
    static const QStringList kDocuments = {
        QStringLiteral("pdf"),  QStringLiteral("ofd"),  QStringLiteral("png"),  QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("xlsx"), QStringLiteral("xls"),
        QStringLiteral("docx"), QStringLiteral("doc"),  QStringLiteral("csv"),  QStringLiteral("txt"),
        QStringLiteral("zip")};
    const QString name = q(std::string(fileName)).trimmed();
    const auto dot = name.lastIndexOf(u'.');
    return dot >= 0 && kDocuments.contains(name.mid(dot + 1).toLower());
}

namespace {

// The sentence for an opener this machine lacks; names the program and where the file lies.
std::string openerMissingText(const std::string& program, const QString& file, bool reveal) {
    const std::string what = reveal ? "无法在文件夹中显示" : "无法打开文件";
    return what + "：本机没有找到打开文件的程序（" + program + "）。文件位于：" +
           QFileInfo(file).absolutePath().toStdString();
}

// The desktop's answer as the caller hears it: nothing when it went through; else one sentence of
// ours (opening: the folder is the way on; showing: where the file lies), the opener's words logged.
void judgeOpener(const DesktopFileShell::Outcome& out, const QString& file, bool reveal) {
    if (!out.missingProgram.empty())
        throw OpenerMissingError(openerMissingText(out.missingProgram, file, reveal), file.toStdString());
    if (out.exitCode == 0) return;
    logFileFailure(reveal ? "reveal" : "open", file,
                   QStringLiteral("exit %1: ").arg(out.exitCode) + QString::fromStdString(out.errorOutput));
    const QFileInfo info(file);
    const std::string name = "「" + info.fileName().toStdString() + "」";
    throw OpenerFailedError(reveal ? "无法在文件夹中显示" + name + "，文件位于：" + info.absolutePath().toStdString()
                                   : "无法打开" + name + "，可以在文件夹中找到它，用其他程序打开",
                            file.toStdString());
}

}  // namespace

QCoro::Task<OpenOutcome> AttachmentStore::open(std::string path) {
    const QFileInfo info(q(path));
    if (!info.isFile()) throw UserError("原始文件不存在：" + path);
    const QString real = info.canonicalFilePath();
    if (!isOpenable(real)) throw UserError("不能打开附件目录以外的文件：" + path);
    OpenOutcome outcome;
    // The opener runs what it is given on some desktops: a program or script is shown, not run.
    outcome.revealed = !isDocumentType(QFileInfo(real).fileName().toStdString()) ||
                       !isDocumentType(info.fileName().toStdString());
    auto task = outcome.revealed ? shell_->reveal(real.toStdString()) : shell_->open(real.toStdString());
    const DesktopFileShell::Outcome out = co_await std::move(task);
    judgeOpener(out, real, outcome.revealed);
    if (outcome.revealed)
        outcome.note = "「" + info.fileName().toStdString() + "」不是可直接打开的文档类型，已在文件夹中显示";
    co_return outcome;
}

QCoro::Task<void> AttachmentStore::revealInFinder(std::string path) {
    const QFileInfo info(q(path));
    if (!info.isFile()) throw UserError("文件不存在：" + path);
    const QString real = info.canonicalFilePath();
    if (!isOpenable(real)) throw UserError("不能定位附件目录以外的文件：" + path);
    auto task = shell_->reveal(real.toStdString());
    const DesktopFileShell::Outcome out = co_await std::move(task);
    judgeOpener(out, real, true);
}

QCoro::Task<void> AttachmentStore::deleteFileIfExists(std::string path) {
    const std::string trimmed = trim(path);
    if (trimmed.empty()) co_return;
    auto task = offThread<Nothing>([trimmed] {
        const QFileInfo info(q(trimmed));
        if (!info.isFile() && !info.isSymLink()) return Nothing{};
        // Both where the entry sits and what it leads to must be inside the owner's tree.
        const QString root = ownerRootCanonical();
        const QString folder = canonical(info.absolutePath());
        const bool leadsInside = !info.exists() || isInside(info.canonicalFilePath(), root);
        if (!isInside(folder, root) || !leadsInside)
            throw UserError("不能删除附件目录以外的文件：" + trimmed);
        QFile file(folder + u'/' + info.fileName());
        if (!file.remove()) {
            logFileFailure("delete", file.fileName(), file.errorString());
            throw UserError("无法删除文件：" + trimmed);
        }
        return Nothing{};
    });
    co_await std::move(task);
}

QCoro::Task<void> AttachmentStore::clearAll() {
    if (ownerUid() < 1) co_return;
    const std::string root = rootPathForOwner();
    auto task = offThread<Nothing>([root] {
        const QFileInfo info(q(root));
        // A root that is a link: only the link goes, never the folder it leads to.
        if (info.isSymLink()) {
            if (!QFile::remove(info.absoluteFilePath())) throw UserError("无法删除文件夹：" + root);
            return Nothing{};
        }
        QDir dir(q(root));
        if (dir.exists() && !dir.removeRecursively()) throw UserError("无法删除文件夹：" + root);
        return Nothing{};
    });
    co_await std::move(task);
}

}  // namespace tavrino
