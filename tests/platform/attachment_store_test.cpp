// The attachment tree: made-safe names, collisions, the owner's root, and the desktop commands
// behind open and reveal (a recording stand-in for the desktop).
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <tuple>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "platform/attachment_store.h"
#include "platform/desktop_file_shell.h"
#include "qt/run_task.h"
#include "qt/stub_opener.h"
#include "util/clock.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using test::runTask;

// Records each desktop request as "open <path>" or "reveal <path>" and returns a preset outcome.
// Tests can then check exactly what reached the desktop, and in what order, without starting any
// program.
class RecordingShell : public DesktopFileShell {
public:
    std::vector<std::string> calls;
    // Left at its default, the store treats every request as a success. Tests set it to {exit
    // code, error output, missing program} to make requests fail.
    Outcome answer;
    // A copy each time: g++ 12 moves from a member named in co_return.
    QCoro::Task<Outcome> open(std::string path) override {
        calls.push_back("open " + path);
        Outcome out = answer;
        co_return out;
    }
    QCoro::Task<Outcome> reveal(std::string path) override {
        calls.push_back("reveal " + path);
        Outcome out = answer;
        co_return out;
    }
};

// Reads a whole file as raw bytes; a missing file yields an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AttachmentStoreTest : public ::testing::Test {
protected:
    // Points the store at the temp folder and binds owner 42, so archives land under
    // attachments_u42. It also freezes the clock, so every collision stamp is 1700000000123.
    void SetUp() override {
        AttachmentStore::setSupportDirectory(dir.str());
        AttachmentStore::setOwnerUid(42);
        Clock::setForTesting([] { return TimePoint(std::chrono::milliseconds(1700000000123)); });
    }
    // These settings are static, so they are reset; later tests would otherwise inherit this
    // folder, owner and clock.
    void TearDown() override {
        Clock::setForTesting({});
        AttachmentStore::setOwnerUid(0);
        AttachmentStore::setSupportDirectory("");
    }
    test::TempDir dir;
    RecordingShell shell;
    // Declared after shell, because members are built in declaration order and the store needs the
    // shell's address.
    AttachmentStore store{&shell};
};

TEST(AttachmentStoreNames, UseTheProgramsOneNameRule) {
    // Segments are trimmed and slashes become underscores. A segment of dots collapses to "_" and
    // an empty one becomes "unknown".
    EXPECT_EQ(AttachmentStore::safeSegment("  9131/0000X "), "9131_0000X");
    EXPECT_EQ(AttachmentStore::safeSegment(".."), "_");
    EXPECT_EQ(AttachmentStore::safeSegment(""), "unknown");
    // File names keep only the part after the last separator of either system, with colons
    // replaced. A blank name becomes attachment.bin.
    EXPECT_EQ(AttachmentStore::_safeFileName("C:\\Users\\张三\\a:b.pdf"), "a_b.pdf");
    EXPECT_EQ(AttachmentStore::_safeFileName("   "), "attachment.bin");
}

TEST_F(AttachmentStoreTest, ArchivesUnderTheOwnersTreeAndKeepsBothOfATakenName) {
    // The tax id is trimmed before it names a folder; the layout is attachments_u<owner>/<tax
    // id>/<subfolder>/<name>.
    const auto first = runTask(store.archive(QByteArray("one"), "发票.pdf", "P-1", " 91310000X "));
    const fs::path folder = dir.path() / "attachments_u42" / "91310000X" / "P-1";
    EXPECT_EQ(first.path, (folder / "发票.pdf").string());
    EXPECT_EQ(first.fileName, "发票.pdf");
    EXPECT_EQ(readAll(first.path), "one");

    const auto second = runTask(store.archive(QByteArray("two"), "发票.pdf", "P-1", "91310000X"));
    // A taken name gets the clock's millisecond stamp before its extension, and the first file
    // keeps its bytes.
    EXPECT_EQ(second.fileName, "发票_1700000000123.pdf");
    EXPECT_EQ(readAll(second.path), "two");
    EXPECT_EQ(readAll(first.path), "one");

    // A blank tax id files under "unknown", the subfolder's slash becomes "_", and a name without
    // an extension takes the stamp at its end.
    runTask(store.archiveUnder(QByteArray("r"), "bank_receipts/2024-03", "README", ""));
    const auto again = runTask(store.archiveUnder(QByteArray("s"), "bank_receipts/2024-03", "README", ""));
    EXPECT_EQ(again.path, (dir.path() / "attachments_u42" / "unknown" / "bank_receipts_2024-03" /
                           "README_1700000000123").string());
}

TEST_F(AttachmentStoreTest, ArchivesOfOneNameInOneMillisecondNeverOverwriteEachOther) {
    // The clock stands still: every archive gets the same stamp.
    std::vector<ArchivedAttachment> written;
    for (const char* bytes : {"1", "2", "3", "4"})
        written.push_back(runTask(store.archive(QByteArray(bytes), "回单.pdf", "P", "T")));
    // Once the stamped name is taken as well, each further copy appends _2, _3 after the stamp.
    EXPECT_EQ(written[0].fileName, "回单.pdf");
    EXPECT_EQ(written[1].fileName, "回单_1700000000123.pdf");
    EXPECT_EQ(written[2].fileName, "回单_1700000000123_2.pdf");
    EXPECT_EQ(written[3].fileName, "回单_1700000000123_3.pdf");
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(readAll(written[i].path), std::to_string(i + 1));

    // Long and NUL-bearing names are stored as the name reported back.
    const auto evil = runTask(store.archive(QByteArray("e"), std::string("evil\0.pdf", 9), "P", "T"));
    // The embedded NUL becomes an underscore both in the reported name and in the file on disk.
    EXPECT_EQ(evil.fileName, "evil_.pdf");
    EXPECT_EQ(fs::path(evil.path).filename().string(), "evil_.pdf");
    // 100 three-byte characters make a 300-byte name; the file must still be written, be readable
    // and keep its .pdf extension.
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "发";
    const auto cut = runTask(store.archive(QByteArray("l"), longName + ".pdf", "P", "T"));
    EXPECT_EQ(readAll(cut.path), "l");
    EXPECT_TRUE(cut.fileName.ends_with(".pdf"));
}

// Every file below `top` but the owner's tree, with its bytes: what must not change.
std::vector<std::string> snapshotOutside(const fs::path& top, const fs::path& tree) {
    std::vector<std::string> out;
    // Walks all of top but does not descend into tree. Links are recorded by their target and
    // files by their bytes. The list is sorted so two snapshots compare regardless of walk order.
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        if (p == tree) {
            // Neither the tree's contents nor the tree path itself is recorded.
            it.disable_recursion_pending();
            continue;
        }
        std::string line = p.string();
        if (it->is_symlink()) line += " -> " + fs::read_symlink(p).string();
        else if (it->is_regular_file()) line += " = " + readAll(p.string());
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

template <typename T>
std::string failure(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST_F(AttachmentStoreTest, HostileNamesStayInsideTheOwnersTree) {
    // The support folder sits in a sandbox that also holds files the store must never touch.
    const fs::path sandbox = dir.path();
    const fs::path support = sandbox / "support";
    const fs::path outside = sandbox / "outside";
    // Files beside the support folder must survive untouched. Inside the owner's tree, T/P is a
    // folder link and T/link.pdf a file link, both leading outside.
    fs::create_directories(outside);
    std::ofstream(outside / "secret.pdf") << "secret";
    std::ofstream(sandbox / "x") << "x";
    std::ofstream(sandbox / "b") << "b";
    AttachmentStore::setSupportDirectory(support.string());
    const fs::path root = support / "attachments_u42";
    fs::create_directories(root / "T");
    fs::create_directory_symlink(outside, root / "T" / "P");             // a folder leading out
    fs::create_symlink(outside / "secret.pdf", root / "T" / "link.pdf");  // a file leading out
    // Taken after the links exist, so any later write, delete or link change outside the tree
    // shows up as a difference.
    const auto before = snapshotOutside(sandbox, root);

    // Traversal, absolute paths of both systems and NUL-bearing names are each tried as subfolder,
    // file name and tax id, and then all at once.
    const std::vector<std::string> hostile = {"..", ".", "../x", "..\\x", "/etc/x", "C:\\x", "a/../../b",
                                              std::string("a\0b", 3), std::string("..\0", 3)};
    const fs::path rootReal = fs::canonical(root);
    for (const std::string& name : hostile) {
        for (const auto& [sub, file, tax] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {name, "f.pdf", "T1"}, {"P1", name, "T1"}, {"P1", "f.pdf", name}, {name, name, name}}) {
            const auto a = runTask(store.archiveUnder(QByteArray("ok"), sub, file, tax));
            // canonical resolves links and dots, so the checks see where the bytes really went:
            // strictly inside the root, and exactly three levels down.
            const fs::path real = fs::canonical(a.path);
            EXPECT_TRUE(real.string().starts_with(rootReal.string() + "/")) << name << " -> " << a.path;
            EXPECT_EQ(real.parent_path().parent_path().parent_path(), rootReal) << name << " -> " << a.path;
        }
    }

    // The folder that leads out is refused; nothing is written through it.
    EXPECT_EQ(failure<void>([&]() -> QCoro::Task<void> {
                  auto t = store.archive(QByteArray("no"), "f.pdf", "P", "T");
                  co_await std::move(t);
              }()),
              "不能写入附件目录以外的位置：" + (root / "T" / "P").string());

    const std::string link = (root / "T" / "link.pdf").string();
    const std::string climbing = (root / ".." / ".." / "outside" / "secret.pdf").string();
    const std::string etc = (outside / "secret.pdf").string();
    // Three ways out are tried: a file link inside the tree, a path climbing out with "..", and
    // the outside file itself. open, reveal and delete must each refuse all three.
    for (const std::string& path : {link, climbing, etc}) {
        EXPECT_EQ(failure(store.open(path)), "不能打开附件目录以外的文件：" + path);
        EXPECT_EQ(failure(store.revealInFinder(path)), "不能定位附件目录以外的文件：" + path);
        EXPECT_EQ(failure(store.deleteFileIfExists(path)), "不能删除附件目录以外的文件：" + path);
    }
    // No refused request reached the shell.
    EXPECT_TRUE(shell.calls.empty());

    // Nothing outside the tree changed, and the refused delete left the file link itself in place.
    EXPECT_EQ(snapshotOutside(sandbox, root), before);
    EXPECT_TRUE(fs::is_symlink(root / "T" / "link.pdf"));
}

TEST_F(AttachmentStoreTest, ACompanysFolderHoldsOnlyItsOwnFilesOnceCanonicalised) {
    const fs::path root = dir.path() / "attachments_u42";
    fs::create_directories(root / "T1" / "bank_receipts_2024-04");
    fs::create_directories(root / "T2");
    const fs::path kept = root / "T1" / "bank_receipts_2024-04" / "a.pdf";
    std::ofstream(kept) << "a";
    test::TempDir elsewhere;
    std::ofstream(elsewhere / "b.pdf") << "b";
    fs::create_directory_symlink(elsewhere.path(), root / "T1" / "out");  // a folder leading out
    // Paths are canonicalised first, so a missing file, or a missing folder inside T1, still
    // counts. Climbing into T2, a link out, T1 itself, a relative path and an empty path do not
    // count.
    const std::vector<std::pair<std::string, bool>> cases = {
        {kept.string(), true},
        {(root / "T1" / "bank_receipts_2024-04" / "gone.pdf").string(), true},  // the file is gone
        {(root / "T1" / "bank_receipts_2099-01" / "gone.pdf").string(), true},  // its folder too
        {(root / "T1" / ".." / "T2" / "a.pdf").string(), false},                // climbs to another company
        {(root / "T2" / "a.pdf").string(), false},
        {(root / "T1").string(), false},  // the folder itself is no file of it
        {(root / "T1" / "out" / "b.pdf").string(), false},
        {(elsewhere / "b.pdf").string(), false},  // say, restored from another computer
        {"T1/bank_receipts_2024-04/a.pdf", false},
        {"", false},
    };
    for (const auto& [path, held] : cases) EXPECT_EQ(AttachmentStore::companyFolderHolds(path, "T1"), held) << path;
    // The company key is made safe like the folder it names.
    EXPECT_FALSE(AttachmentStore::companyFolderHolds(kept.string(), ".."));
    // Without a support folder nothing is held.
    AttachmentStore::setSupportDirectory("");
    EXPECT_FALSE(AttachmentStore::companyFolderHolds(kept.string(), "T1"));
}

TEST_F(AttachmentStoreTest, OpenAdmitsTheSupportFolderOurTempFolderAndPickedFiles) {
    const fs::path inSupport = dir.path() / "ledger_note.txt";
    std::ofstream(inSupport) << "n";
    test::TempDir elsewhere;
    const fs::path picked = elsewhere / "chosen.pdf";
    std::ofstream(picked) << "p";
    // writeTemporary puts the file directly in the store's private temp folder.
    const std::string temp = runTask(store.writeTemporary(QByteArray("t"), "凭证.pdf"));
    EXPECT_EQ(fs::path(temp).parent_path().string(), AttachmentStore::privateTempDirectory().toStdString());

    // A file outside every admitted place is refused until admitPickedFile records it.
    EXPECT_EQ(failure(store.open(picked.string())), "不能打开附件目录以外的文件：" + picked.string());
    AttachmentStore::admitPickedFile(QString::fromStdString(picked.string()));
    runTask(store.open(picked.string()));
    // A file directly under the support folder may be opened even though it lies outside the
    // owner's tree.
    runTask(store.open(inSupport.string()));
    runTask(store.open(temp));
    runTask(store.revealInFinder(temp));
    // Four requests reached the shell: the picked file, the support file, and the temp file both
    // opened and revealed.
    EXPECT_EQ(shell.calls.size(), 4u);

    // Deleting stays inside the owner's tree: a picked file is not the store's to delete.
    EXPECT_EQ(failure(store.deleteFileIfExists(picked.string())), "不能删除附件目录以外的文件：" + picked.string());
    EXPECT_TRUE(fs::exists(picked));
}

TEST_F(AttachmentStoreTest, OpenAndRevealCheckTheFileBeforeRunningAnything) {
    // open and reveal each check that the file exists first, with different wording, and neither
    // reaches the shell.
    const std::string missing = (dir.path() / "gone.pdf").string();
    try {
        runTask(store.open(missing));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "原始文件不存在：" + missing);
    }
    try {
        runTask(store.revealInFinder(missing));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "文件不存在：" + missing);
    }
    EXPECT_TRUE(shell.calls.empty());

    // A name with a space and & reaches the shell as one unchanged path, in the order it was asked
    // for.
    const auto file = runTask(store.archive(QByteArray("x"), "a & b.pdf", "P", "T"));
    runTask(store.open(file.path));
    runTask(store.revealInFinder(file.path));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"open " + file.path, "reveal " + file.path}));

    // The opener's own words are for the log; the caller hears one sentence and the file.
    shell.answer = {1, "no application", ""};
    const std::string folder = fs::path(file.path).parent_path().string();
    try {
        runTask(store.open(file.path));
        FAIL();
    } catch (const OpenerFailedError& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开「" + file.fileName + "」，可以在文件夹中找到它，用其他程序打开");
        EXPECT_EQ(e.path(), file.path);
    }
    try {
        runTask(store.revealInFinder(file.path));
        FAIL();
    } catch (const OpenerFailedError& e) {
        EXPECT_EQ(std::string(e.what()), "无法在文件夹中显示「" + file.fileName + "」，文件位于：" + folder);
    }
}

TEST_F(AttachmentStoreTest, DeletesFilesAndClearsOnlyABoundOwnersTree) {
    const auto file = runTask(store.archive(QByteArray("x"), "a.pdf", "P", "T"));
    // A blank path and a missing file are no error, and the path is trimmed before deleting.
    runTask(store.deleteFileIfExists("   "));
    runTask(store.deleteFileIfExists((dir.path() / "never.pdf").string()));
    runTask(store.deleteFileIfExists("  " + file.path + " "));
    EXPECT_FALSE(fs::exists(file.path));

    // With owner 0 unbound, clearAll removes nothing: neither the legacy folder nor owner 42's
    // tree.
    fs::create_directories(dir.path() / "attachments" / "legacy");
    AttachmentStore::setOwnerUid(0);
    runTask(store.clearAll());
    EXPECT_TRUE(fs::exists(dir.path() / "attachments" / "legacy"));
    EXPECT_TRUE(fs::exists(dir.path() / "attachments_u42"));

    AttachmentStore::setOwnerUid(42);
    // Bound to 42, clearAll removes only attachments_u42. A later call on the missing tree
    // succeeds.
    runTask(store.clearAll());
    EXPECT_FALSE(fs::exists(dir.path() / "attachments_u42"));
    EXPECT_TRUE(fs::exists(dir.path() / "attachments" / "legacy"));
    runTask(store.clearAll());  // nothing left: no error
}

}  // namespace
}  // namespace tavrino

namespace tavrino {
namespace {

// A file named by the service or picked by a user reaches the opener only when it is a document;
// anything else is shown in its folder, with a note saying why.
TEST_F(AttachmentStoreTest, OnlyDocumentsReachTheOpenerAnythingElseIsRevealed) {
    // Program, script, link and installer extensions, a name without an extension, and a double
    // extension ending in .exe must all be revealed instead of opened.
    const char* programs[] = {"setup.exe", "a.bat",     "a.cmd",  "a.lnk", "a.url",  "a.js",  "a.vbs",   "a.hta",
                              "a.ps1",     "a.msi",     "a.desktop", "a.sh", "a.scr", "a.com", "a.jar", "a.reg",
                              "a.pif",     "a.cpl",     "a.wsf",  "a.app", "run",    "发票.pdf.exe"};
    for (const char* name : programs) {
        SCOPED_TRACE(name);
        const auto file = runTask(store.archive(QByteArray("MZ"), name, "P", "T"));
        shell.calls.clear();
        const OpenOutcome out = runTask(store.open(file.path));
        // open still succeeds, but it reports revealed with a note naming the file.
        EXPECT_TRUE(out.revealed);
        EXPECT_EQ(shell.calls, std::vector<std::string>{"reveal " + file.path});
        EXPECT_EQ(out.note, "「" + file.fileName + "」不是可直接打开的文档类型，已在文件夹中显示");
    }
    // Document, image, sheet, text and archive extensions open directly, matched regardless of
    // case, as .PDF shows.
    for (const char* name : {"回单.PDF", "a.ofd", "a.jpeg", "a.png", "a.xlsx", "a.xls", "a.docx", "a.doc", "a.csv",
                             "a.txt", "a.zip"}) {
        SCOPED_TRACE(name);
        const auto file = runTask(store.archive(QByteArray("%PDF"), name, "P", "T"));
        shell.calls.clear();
        const OpenOutcome out = runTask(store.open(file.path));
        EXPECT_FALSE(out.revealed);
        EXPECT_TRUE(out.note.empty());
        EXPECT_EQ(shell.calls, std::vector<std::string>{"open " + file.path});
    }
    // A document's name leading to a program is judged by both.
    const auto program = runTask(store.archive(QByteArray("MZ"), "b.exe", "P", "T"));
    // The link is resolved first: because its target is a program, the target path itself is
    // revealed.
    const fs::path link = fs::path(program.path).parent_path() / "b.pdf";
    fs::create_symlink(program.path, link);
    shell.calls.clear();
    EXPECT_TRUE(runTask(store.open(link.string())).revealed);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"reveal " + program.path});
}

TEST_F(AttachmentStoreTest, AMissingOpenerFailsAtOnceAndNamesWhatIsMissing) {
    const auto file = runTask(store.archive(QByteArray("%PDF"), "回单.pdf", "P", "T"));
    // Exit -1 with a program name means no opener exists. Both calls throw OpenerMissingError, and
    // open's message names the program and the folder.
    shell.answer = {-1, "", "xdg-open"};
    const std::string folder = fs::path(file.path).parent_path().string();
    try {
        runTask(store.open(file.path));
        FAIL();
    } catch (const OpenerMissingError& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开文件：本机没有找到打开文件的程序（xdg-open）。文件位于：" + folder);
    }
    EXPECT_THROW(runTask(store.revealInFinder(file.path)), OpenerMissingError);
}

// This machine's shell, with PATH pointing at a folder we control: an opener that is there is
// run with the file (a program file: with its folder), one that is not is never started.
TEST_F(AttachmentStoreTest, TheRealShellLooksTheOpenerUpBeforeStartingIt) {
    // Writes an xdg-open script that appends its first argument to a record file, and makes its
    // folder the whole of PATH.
    test::TempDir bin;
    const fs::path record = bin / "opened.txt";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.str()));
    // A default-built store uses this machine's shell; the recording store only writes the files.
    AttachmentStore real;
    const auto doc = runTask(store.archive(QByteArray("text"), "说明.txt", "P", "T"));
    const auto program = runTask(store.archive(QByteArray("MZ"), "tool.exe", "P", "T"));
    runTask(real.open(doc.path));
    EXPECT_TRUE(runTask(real.open(program.path)).revealed);
    // The document's own path was handed over, while the program was shown by handing over its
    // folder.
    EXPECT_EQ(readAll(record.string()), doc.path + "\n" + fs::path(program.path).parent_path().string() + "\n");

    // With the script gone, the lookup fails before anything starts, and the message begins with
    // the missing name.
    fs::remove(bin / "xdg-open");
    std::string failed;
    try {
        runTask(real.open(doc.path));
    } catch (const OpenerMissingError& e) {
        failed = e.what();
    }
    // PATH is restored before the assertion, so a failing check does not leave the environment
    // changed.
    qputenv("PATH", path);
    EXPECT_EQ(failed.rfind("无法打开文件：本机没有找到打开文件的程序（xdg-open）", 0), 0u) << failed;
}

// This machine's opener failing the way a desktop without a viewer does (lines of English on its
// error stream): one Chinese sentence for the user, the opener's words in the log only.
TEST_F(AttachmentStoreTest, AFailingOpenersWordsGoToTheLogNeverToTheUser) {
    const auto doc = runTask(store.archive(QByteArray("%PDF"), "回单.pdf", "P", "T"));
    test::StubOpener opener;
    // The log must hold the opener's error line and its exit code, while the user's message holds
    // neither.
    test::LogCapture log;
    AttachmentStore real;
    std::string told;
    try {
        runTask(real.open(doc.path));
    } catch (const OpenerFailedError& e) {
        told = e.what();
        EXPECT_EQ(e.path(), doc.path);
    }
    EXPECT_EQ(told, "无法打开「回单.pdf」，可以在文件夹中找到它，用其他程序打开");
    EXPECT_TRUE(log.text().contains(QStringLiteral("x-www-browser: not found"))) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("exit 3"))) << log.text().toStdString();
    // The folder still opens.
    runTask(real.revealInFinder(doc.path));
    // foldersShown lists each folder it was asked to show, one per line; here that is exactly one.
    EXPECT_EQ(opener.foldersShown(), fs::path(doc.path).parent_path().string() + "\n");
}

// The desktop's own opener, as a fresh machine has it (scripts/setup-deps installs it): with no
// desktop session it finds the program through the freedesktop entries, here one of ours that
// records what it was asked to open.
TEST(DesktopFileShellTest, TheInstalledOpenerOpensADocumentWithItsAssociatedProgram) {
    // Skipped where xdg-open is absent, so the suite still runs without it.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) GTEST_SKIP() << "xdg-open is not installed";
    test::TempDir home;
    const fs::path record = home / "opened.txt";
    fs::create_directories(home / "data/applications");
    fs::create_directories(home / "config");
    {
        std::ofstream viewer(home / "viewer");
        viewer << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    }
    fs::permissions(home / "viewer", fs::perms::owner_all);
    // A desktop entry plus a mimeapps default bind text/plain to the recording viewer inside the
    // temp home.
    std::ofstream(home / "data/applications/tavrino-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << (home / "viewer").string()
        << " %f\nMimeType=text/plain;\n";
    std::ofstream(home / "config/mimeapps.list") << "[Default Applications]\ntext/plain=tavrino-test-viewer.desktop\n";
    // The document name contains a space, so the viewer must still receive it as a single
    // argument.
    const fs::path doc = home / "凭证 说明.txt";
    std::ofstream(doc) << "text\n";

    // The opener asks the desktop session first; this test is the session-less machine.
    const QStringList names = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"};
    std::vector<std::pair<QByteArray, bool>> saved;
    // Saves each variable's value and whether it was set, so unset variables are unset again
    // rather than left empty.
    for (const QString& n : names) saved.emplace_back(qgetenv(n.toUtf8().constData()), qEnvironmentVariableIsSet(n.toUtf8().constData()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
    qputenv("DISPLAY", ":99");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    const auto outcome = runTask(DesktopFileShell::system().open(doc.string()));
    // Restored right after the call and before any expectation, so a failing check cannot leak the
    // changed environment.
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray n = names[i].toUtf8();
        if (saved[i].second) qputenv(n.constData(), saved[i].first); else qunsetenv(n.constData());
    }

    // The opener's error output is printed on failure to show why it did not reach the viewer.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    EXPECT_TRUE(outcome.missingProgram.empty());
    EXPECT_EQ(readAll(record.string()), doc.string() + "\n");
}

}  // namespace
}  // namespace tavrino
