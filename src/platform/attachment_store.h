#pragma once
// The folder tree of source documents beside the user's ledger: uploaded posting documents, bank
// receipts and declaration statements are copied under <support folder>/<attachments folder of
// the owner>/<company>/<sub-folder>, and the ledger rows keep the absolute paths of the copies.
// The owner is one value shared by the whole program, set by the start-up gate right after every
// ledger owner change, so that the store always writes into the folder of the ledger that is open.
// The store has no state of its own; any code may make one.
//
// Containment: every path the store writes, deletes, opens or reveals is canonicalised (symbolic
// links resolved) and must lie inside the owner's tree; open and reveal also admit the support
// folder, the store's private temp folder and files the user picked in this run. Anything else is
// refused with a Chinese sentence before anything is touched.
//
// Every failure is a UserError in the program's words; what the file system or the desktop's
// opener said goes to the log ("tavrino.files").
#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "util/errors.h"

namespace tavrino {

class DesktopFileShell;

// What opening a file did: opened with its program, or, for a type that is no document a
// bookkeeper opens (a program, a script, a link), shown in its folder instead with a note.
struct OpenOutcome {
    bool revealed = false;
    std::string note;  // one Chinese line to show; empty when the file was opened
};

// The desktop did not open (or show) the file: what() says so in one sentence, path() is the file,
// whose folder the caller may offer instead. The opener's own words went to the log only.
class OpenerFailedError : public UserError {
public:
    OpenerFailedError(const std::string& sentence, std::string path) : UserError(sentence), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The desktop has no program to open (or show) the file: nothing was started.
class OpenerMissingError : public OpenerFailedError {
public:
    using OpenerFailedError::OpenerFailedError;
};

struct ArchivedAttachment {
    std::string path;      // absolute path of the written file
    std::string fileName;  // its base name (differs from the given one after a collision or a replacement)
};

class AttachmentStore {
public:
    explicit AttachmentStore(DesktopFileShell* shell = nullptr);  // null: this machine's

    static int64_t ownerUid() { return owner().load(); }
    static void setOwnerUid(int64_t uid) { owner().store(uid < 1 ? 0 : uid); }
    // The per-user application-support folder the trees live in; set once by the application.
    static void setSupportDirectory(std::string dir);
    static std::string supportDirectory();

    // The root for the current owner (not created).
    static std::string rootPathForOwner();
    // The program's one rule for folder and file names (util/path_segment.h).
    static std::string safeSegment(std::string_view text);
    static std::string _safeFileName(std::string_view name);

    // True when `path` lies inside the company's folder of the owner's tree once canonicalised; a
    // file that is gone is judged by the nearest folder that is still there, so that its record can
    // still be removed.
    static bool companyFolderHolds(const std::string& path, const std::string& taxId);

    // A file the user chose in a file dialog during this run: open and reveal admit it.
    static void admitPickedFile(const QString& path);
    // A folder of our own for this run (created on first use, 0700, removed at exit).
    static QString privateTempDirectory();

    // Writes bytes to a new file root/company/sub-folder/file, never over another: a taken name gets
    // "_<epoch ms>" before its extension, then "_<epoch ms>_2", "_3", … until a name is free.
    QCoro::Task<ArchivedAttachment> archiveUnder(QByteArray bytes, std::string subFolder, std::string fileName,
                                                 std::string taxId);
    QCoro::Task<ArchivedAttachment> archive(QByteArray bytes, std::string fileName, std::string postingId,
                                            std::string taxId);
    // Writes bytes to a new file of that name (made safe, stamped when taken) in the private temp
    // folder; gives its path.
    QCoro::Task<std::string> writeTemporary(QByteArray bytes, std::string fileName);
    // Open with the associated program / show in the file manager; fail with the message for a
    // missing file before anything runs, and with OpenerFailedError when the command fails.
    // Files come from the service and from users: only documents (isDocumentType) are handed to
    // the opener, anything else is revealed in its folder. A missing opener fails at once
    // (OpenerMissingError).
    QCoro::Task<OpenOutcome> open(std::string path);
    // pdf, ofd, images, xlsx/xls, docx/doc, csv, txt and zip, by the name's last extension.
    static bool isDocumentType(std::string_view fileName);
    QCoro::Task<void> revealInFinder(std::string path);
    // A blank path does nothing; a file that exists and cannot be removed fails.
    QCoro::Task<void> deleteFileIfExists(std::string path);
    // Deletes the owner's whole tree; with no bound owner nothing (the shared legacy folder stays).
    QCoro::Task<void> clearAll();

private:
    static std::atomic<int64_t>& owner() {
        static std::atomic<int64_t> uid{0};
        return uid;
    }
    // The root, created with its ancestors when missing.
    static std::string _root();

    DesktopFileShell* shell_;
};

}  // namespace tavrino
