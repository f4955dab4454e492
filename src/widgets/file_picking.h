#pragma once
// The system's file dialogs behind one shape: pick finance documents (one, several, or a whole
// folder of them), read into memory, and save an export where the user chooses.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace tavrino {

struct PickedLocalFile {
    QString name;  // base name
    QByteArray bytes;
    QString path;  // absolute path it was read from
};

struct PickedDirectory {
    std::optional<QString> directoryPath;  // none: cancelled
    QList<PickedLocalFile> files;
};

// The document types smart posting accepts (images and office/PDF/text documents).
bool isSupportedPostingFileName(const QString& name);

// An empty list: the user cancelled. Fails with "所选文件格式不支持，请上传图片/PDF/Excel/Word 等财务资料"
// when every chosen file is of another type, or with the reading error of a file.
QCoro::Task<QList<PickedLocalFile>> pickLocalFiles(QString confirmText, bool allowMultiple = true);
QCoro::Task<std::optional<PickedLocalFile>> pickLocalFile(QString confirmText);
// Every supported, not hidden plain file below the chosen folder, sorted by path.
QCoro::Task<PickedDirectory> pickLocalDirectoryFiles();
// The path written, or none when cancelled; the first extension is added when the name lacks it.
QCoro::Task<std::optional<QString>> saveLocalFile(QByteArray bytes, QStringList extensions, QString typeLabel,
                                                  QString suggestedName);

// One turn of the event loop: the press that started a pick finishes before the modal dialog opens.
QCoro::Task<void> yieldOnce();

// The dialogs themselves; the system's unless a test installs its own.
class FileDialogs {
public:
    struct TypeGroup {
        QString label;
        QStringList extensions;
    };
    virtual ~FileDialogs() = default;
    // Chosen paths, empty when cancelled; throws when the dialog cannot be opened.
    virtual QCoro::Task<QStringList> openFiles(QString confirmText, bool multiple, std::optional<TypeGroup> types) = 0;
    // The chosen folder, empty when cancelled.
    virtual QCoro::Task<QString> openFolder(QString confirmText) = 0;
    // The chosen path, empty when cancelled.
    virtual QCoro::Task<QString> saveFile(QString confirmText, TypeGroup types, QString suggestedName) = 0;

    static FileDialogs& current();
    // Null puts the system's back.
    static void install(FileDialogs* dialogs);
};

// One file, the dialog listing only `types`; none when cancelled. The caller checks the name.
QCoro::Task<std::optional<PickedLocalFile>> pickLocalFileOfTypes(QString confirmText, FileDialogs::TypeGroup types);

}  // namespace tavrino
