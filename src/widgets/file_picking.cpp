#include "widgets/file_picking.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPointer>
#include <QTreeView>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/attachment_store.h"
#include "util/errors.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

const QStringList& supportedExtensions() {
    static const QStringList list = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                     QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                     QStringLiteral("heic"), QStringLiteral("pdf"),  QStringLiteral("xlsx"),
                                     QStringLiteral("xls"),  QStringLiteral("csv"),  QStringLiteral("doc"),
                                     QStringLiteral("docx"), QStringLiteral("txt"),  QStringLiteral("ofd")};
    return list;
}

FileDialogs::TypeGroup financeDocuments() { return {QStringLiteral("财务资料"), supportedExtensions()}; }

QString nameFilterOf(const FileDialogs::TypeGroup& types) {
    QStringList patterns;
    for (const QString& e : types.extensions) patterns << QStringLiteral("*.") + e;
    return types.label + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

// The text after the last path separator (either kind: the paths may come from Windows).
QString baseNameOf(const QString& path) {
    const auto cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(cut + 1);
}

// What the user reads when a chosen file cannot be read: the toolkit's own text is English.
UserError unreadable(const QFile& file, const QString& path) {
    const char* why = "";
    switch (file.error()) {
    case QFileDevice::PermissionsError: why = "（没有读取权限）"; break;
    case QFileDevice::OpenError: why = QFileInfo::exists(path) ? "" : "（文件不存在或已被移走）"; break;
    default: break;
    }
    return UserError("无法读取文件：" + baseNameOf(path).toStdString() + why);
}

PickedLocalFile readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw unreadable(file, path);
    PickedLocalFile picked{baseNameOf(path), file.readAll(), QFileInfo(path).absoluteFilePath()};
    if (file.error() != QFileDevice::NoError) throw unreadable(file, path);
    // The user chose it: the attachment store may open or reveal it later in this run.
    AttachmentStore::admitPickedFile(picked.path);
    return picked;
}

// The window the dialog belongs to: the active one, else the first shown top-level window.
QWidget* dialogParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QDialog*>(w)) return w;
    return nullptr;
}

// A size as the file list shows it: 512 字节, 24.5 KB, 3.1 MB (short enough to stay whole).
QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" 字节");
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    do {
        value /= 1024;
        ++unit;
    } while (value >= 1024 && unit < 3);
    return QString::number(value, 'f', value < 100 ? 1 : 0) + u' ' + QLatin1String(units[unit]);
}

// The dialog's file list in Chinese: its headings, a folder's type (the toolkit's catalogue lacks
// it), sizes, and the modified time as 2026-12-15 09:30 (the list would otherwise write it in the
// system locale's words).
class ChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files && index.column() > 0) {
            const QModelIndex source = mapToSource(index);
            switch (index.column()) {
            case 1: return files->isDir(source) ? QString() : sizeText(files->size(source));
            case 2:
                if (files->isDir(source)) return QStringLiteral("文件夹");
                break;
            case 3: return files->lastModified(source).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            default: break;
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList names = {QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                                          QStringLiteral("修改日期")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < names.size())
            return names[section];
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// Where a dialog opens when the user has not chosen a folder yet: the documents folder, else home
// (never the program's working folder).
QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// A file dialog set up by `setUp`, shown window-modal; the chosen paths, empty when cancelled.
// Qt's own dialog everywhere (one look, in the window's theme and language). The dialog stays alive
// until its result has been read: the awaiting code resumes later through the event loop, and a
// dialog deleted on close would by then read as cancelled.
template <typename SetUp>
QCoro::Task<QStringList> runFileDialog(QString confirmText, SetUp setUp) {
    QPointer<QFileDialog> dialog(new QFileDialog(dialogParent()));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setLabelText(QFileDialog::Accept, confirmText);
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog->setProxyModel(new ChineseFileColumns(dialog));
    dialog->resize(std::max(dialog->width(), 760), std::max(dialog->height(), 480));
    // The toolkit sizes these columns for short Latin samples: sizes, types and dates take what
    // they need and the names the rest.
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < 4; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    dialog->setDirectory(startFolder());
    setUp(*dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    QStringList chosen;
    if (dialog) {
        if (result == QDialog::Accepted) chosen = dialog->selectedFiles();
        dialog->deleteLater();
    }
    co_return chosen;
}

// A failed save in the words of the ledger's failures (the system's own text is English): what
// went wrong, that the books are untouched, and that an earlier file there is as it was.
std::string saveFailureText(const QFileDevice& file, const QString& path, bool existed, qint64 size) {
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    QString text;
    if (disk.isValid() && disk.bytesAvailable() < size + (1 << 20))
        text = QStringLiteral("磁盘空间已满，文件未能保存，账套数据没有受影响。请清理磁盘空间后重试。");
    else if (file.error() == QFileDevice::OpenError || file.error() == QFileDevice::PermissionsError)
        text = QStringLiteral("没有权限写入所选位置，文件未能保存，账套数据没有受影响。请换一个文件夹后重试。");
    else
        text = QStringLiteral("磁盘读写出错（磁盘可能已满或出现故障），文件未能保存，账套数据没有受影响。");
    if (existed) text += QStringLiteral("原有的文件未被改动，仍在：") + path;
    return text.toStdString();
}

QString firstOf(const QStringList& paths) { return paths.isEmpty() ? QString() : paths.first(); }

class SystemFileDialogs : public FileDialogs {
public:
    QCoro::Task<QStringList> openFiles(QString confirmText, bool multiple, std::optional<TypeGroup> types) override {
        auto run = runFileDialog(confirmText, [&](QFileDialog& d) {
            d.setAcceptMode(QFileDialog::AcceptOpen);
            d.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
            if (types) d.setNameFilter(nameFilterOf(*types));
            openIn(d, lastOpenFolder_);
        });
        const QStringList chosen = co_await std::move(run);
        remember(lastOpenFolder_, firstOf(chosen));
        co_return chosen;
    }
    QCoro::Task<QString> openFolder(QString confirmText) override {
        auto run = runFileDialog(confirmText, [&](QFileDialog& d) {
            d.setFileMode(QFileDialog::Directory);
            d.setOption(QFileDialog::ShowDirsOnly, true);
            openIn(d, lastOpenFolder_);
        });
        const QString chosen = firstOf(co_await std::move(run));
        remember(lastOpenFolder_, chosen);
        co_return chosen;
    }
    QCoro::Task<QString> saveFile(QString confirmText, TypeGroup types, QString suggestedName) override {
        auto run = runFileDialog(confirmText, [&](QFileDialog& d) {
            d.setAcceptMode(QFileDialog::AcceptSave);
            d.setNameFilter(nameFilterOf(types));
            openIn(d, lastSaveFolder_);
            d.selectFile(suggestedName);
        });
        const QString chosen = firstOf(co_await std::move(run));
        remember(lastSaveFolder_, chosen);
        co_return chosen;
    }

private:
    // The next pick opens where the last one was taken from, the next export where the last one went.
    static void openIn(QFileDialog& d, const QString& folder) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) d.setDirectory(folder);
    }
    static void remember(QString& folder, const QString& chosen) {
        if (!chosen.isEmpty()) folder = QFileInfo(chosen).absolutePath();
    }

    QString lastOpenFolder_;
    QString lastSaveFolder_;
};

FileDialogs*& installed() {
    static FileDialogs* dialogs = nullptr;
    return dialogs;
}

}  // namespace

FileDialogs& FileDialogs::current() {
    static SystemFileDialogs system;
    return installed() ? *installed() : system;
}

void FileDialogs::install(FileDialogs* dialogs) { installed() = dialogs; }

bool isSupportedPostingFileName(const QString& name) {
    const QString last = baseNameOf(name);
    const auto dot = last.lastIndexOf(u'.');
    if (dot <= 0) return false;  // no extension, or a name that only starts with a dot
    return supportedExtensions().contains(last.mid(dot + 1).toLower());
}

QCoro::Task<QList<PickedLocalFile>> pickLocalFiles(QString confirmText, bool allowMultiple) {
    auto yielded = yieldOnce();
    co_await std::move(yielded);
    FileDialogs& dialogs = FileDialogs::current();
    QStringList chosen;
    bool typed = true;
    try {
        auto ask = dialogs.openFiles(confirmText, allowMultiple, financeDocuments());
        chosen = co_await std::move(ask);
    } catch (const std::exception&) {
        typed = false;  // a dialog that refuses the type group shows every file
    }
    if (!typed) {
        auto ask = dialogs.openFiles(confirmText, allowMultiple, std::nullopt);
        chosen = co_await std::move(ask);
    }
    QStringList kept;
    for (const QString& path : chosen)
        if (isSupportedPostingFileName(path)) kept << path;
    if (!chosen.isEmpty() && kept.isEmpty())
        throw UserError("所选文件格式不支持，请上传图片/PDF/Excel/Word 等财务资料");
    QList<PickedLocalFile> files;
    for (const QString& path : kept) files << readWhole(path);
    co_return files;
}

QCoro::Task<std::optional<PickedLocalFile>> pickLocalFile(QString confirmText) {
    auto pick = pickLocalFiles(confirmText, false);
    QList<PickedLocalFile> files = co_await std::move(pick);
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<std::optional<PickedLocalFile>> pickLocalFileOfTypes(QString confirmText, FileDialogs::TypeGroup types) {
    auto yielded = yieldOnce();
    co_await std::move(yielded);
    auto ask = FileDialogs::current().openFiles(confirmText, false, std::move(types));
    const QStringList chosen = co_await std::move(ask);
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return readWhole(chosen.first());
}

QCoro::Task<PickedDirectory> pickLocalDirectoryFiles() {
    auto yielded = yieldOnce();
    co_await std::move(yielded);
    auto ask = FileDialogs::current().openFolder(QStringLiteral("选择文件夹"));
    const QString folder = co_await std::move(ask);
    if (folder.isEmpty()) co_return PickedDirectory{};
    if (!QFileInfo(folder).isDir()) throw UserError("文件夹不存在：" + folder.toStdString());
    QList<PickedLocalFile> files;
    // Links are neither followed nor read.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile()) continue;
        if (info.fileName().startsWith(u'.') || !isSupportedPostingFileName(info.fileName())) continue;
        try {
            files << readWhole(path);
        } catch (const std::exception&) {
            // An unreadable file is left out; the rest of the folder still counts.
        }
    }
    std::sort(files.begin(), files.end(), [](const PickedLocalFile& a, const PickedLocalFile& b) {
        return a.path < b.path;  // plain code-unit order
    });
    co_return PickedDirectory{folder, files};
}

QCoro::Task<std::optional<QString>> saveLocalFile(QByteArray bytes, QStringList extensions, QString typeLabel,
                                                  QString suggestedName) {
    auto yielded = yieldOnce();
    co_await std::move(yielded);
    auto ask = FileDialogs::current().saveFile(QStringLiteral("导出"), {typeLabel, extensions}, suggestedName);
    QString path = co_await std::move(ask);
    if (path.isEmpty()) co_return std::nullopt;
    if (!extensions.isEmpty()) {
        const QString extension = extensions.first().toLower();
        if (!path.toLower().endsWith(u'.' + extension)) path += u'.' + extension;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw UserError("无法创建文件夹：" + QFileInfo(path).absolutePath().toStdString());
    // Written aside and put in place whole, synced to disk.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only at commit (a full disk) is renamed into place anyway.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() || !file.commit())
        throw UserError(saveFailureText(file, path, existed, bytes.size()));
    co_return path;
}

QCoro::Task<void> yieldOnce() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    auto fired = qCoro(timer).waitForTimeout();
    co_await std::move(fired);
}

}  // namespace tavrino
