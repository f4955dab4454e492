#pragma once
// The folder tree of source documents beside the user's ledger: uploaded posting documents, bank
// receipts and declaration statements are copied under <support folder>/<attachments folder of
// the owner>/<company>/<sub-folder>, and the ledger rows keep the absolute paths of the copies.
// The owner is one value shared by the whole program, set by the start-up gate right after every
// ledger owner change, so that the store always writes into the folder of the ledger that is open.
// The store has no state of its own; any code may make one.
#include <QByteArray>

#include <QCoroTask>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrino {

class DesktopFileShell;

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
    // The shared path-segment rule (util/path_segment.h).
    static std::string safeSegment(std::string_view text);
    // Trimmed, last path segment, the nine characters Windows refuses in names become "_";
    // "attachment.bin" when empty.
    static std::string _safeFileName(std::string_view name);

    // Writes bytes to root/company/sub-folder/file; a taken name gets "_<epoch ms>" before its extension.
    QCoro::Task<ArchivedAttachment> archiveUnder(QByteArray bytes, std::string subFolder, std::string fileName,
                                                 std::string taxId);
    QCoro::Task<ArchivedAttachment> archive(QByteArray bytes, std::string fileName, std::string postingId,
                                            std::string taxId);
    // Open with the associated program / show in the file manager; fail with the message for a
    // missing file before anything runs, and with the command's error output when it fails.
    QCoro::Task<void> open(std::string path);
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
