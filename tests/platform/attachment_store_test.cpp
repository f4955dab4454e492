// The attachment tree: made-safe names, collisions, the owner's root, and the desktop commands
// behind open and reveal (a recording stand-in for the desktop).
#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "platform/attachment_store.h"
#include "platform/desktop_file_shell.h"
#include "qt/run_task.h"
#include "util/clock.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using test::runTask;

class RecordingShell : public DesktopFileShell {
public:
    std::vector<std::string> calls;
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

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AttachmentStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachmentStore::setSupportDirectory(dir.str());
        AttachmentStore::setOwnerUid(42);
        Clock::setForTesting([] { return TimePoint(std::chrono::milliseconds(1700000000123)); });
    }
    void TearDown() override {
        Clock::setForTesting({});
        AttachmentStore::setOwnerUid(0);
        AttachmentStore::setSupportDirectory("");
    }
    test::TempDir dir;
    RecordingShell shell;
    AttachmentStore store{&shell};
};

TEST(AttachmentStoreNames, MadeSafe) {
    const std::vector<std::pair<std::string, std::string>> segments = {
        {"  9131/0000X ", "9131_0000X"}, {"", "unknown"}, {"   ", "unknown"}, {"发票a-b.c_d", "__a-b.c_d"},
        {"bank_receipts/2024-03", "bank_receipts_2024-03"},
        {".", "_"}, {" .. ", "_"}, {"...", "_"}, {"..a", "..a"}, {"😀x", "_x"}};
    for (const auto& [in, want] : segments) EXPECT_EQ(AttachmentStore::safeSegment(in), want) << in;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"C:\\Users\\张三\\Desktop\\a.pdf", "a.pdf"}, {"/tmp/x/b.png", "b.png"}, {"   ", "attachment.bin"},
        {"a:b?.pdf", "a_b_.pdf"}, {" 发票 2024.pdf ", "发票 2024.pdf"}, {"x*y\"z<w>|.txt", "x_y_z_w__.txt"}};
    for (const auto& [in, want] : names) EXPECT_EQ(AttachmentStore::_safeFileName(in), want) << in;
}

TEST_F(AttachmentStoreTest, ArchivesUnderTheOwnersTreeAndKeepsBothOfATakenName) {
    const auto first = runTask(store.archive(QByteArray("one"), "发票.pdf", "P-1", " 91310000X "));
    const fs::path folder = dir.path() / "attachments_u42" / "91310000X" / "P-1";
    EXPECT_EQ(first.path, (folder / "发票.pdf").string());
    EXPECT_EQ(first.fileName, "发票.pdf");
    EXPECT_EQ(readAll(first.path), "one");

    const auto second = runTask(store.archive(QByteArray("two"), "发票.pdf", "P-1", "91310000X"));
    EXPECT_EQ(second.fileName, "发票_1700000000123.pdf");
    EXPECT_EQ(readAll(second.path), "two");
    EXPECT_EQ(readAll(first.path), "one");

    runTask(store.archiveUnder(QByteArray("r"), "bank_receipts/2024-03", "README", ""));
    const auto again = runTask(store.archiveUnder(QByteArray("s"), "bank_receipts/2024-03", "README", ""));
    EXPECT_EQ(again.path, (dir.path() / "attachments_u42" / "unknown" / "bank_receipts_2024-03" /
                           "README_1700000000123").string());
}

TEST_F(AttachmentStoreTest, OpenAndRevealCheckTheFileBeforeRunningAnything) {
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

    const auto file = runTask(store.archive(QByteArray("x"), "a & b.pdf", "P", "T"));
    runTask(store.open(file.path));
    runTask(store.revealInFinder(file.path));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"open " + file.path, "reveal " + file.path}));

    shell.answer = {1, "no application"};
    try {
        runTask(store.open(file.path));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "打开失败：no application");
    }
    try {
        runTask(store.revealInFinder(file.path));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "定位失败：no application");
    }
}

TEST_F(AttachmentStoreTest, DeletesFilesAndClearsOnlyABoundOwnersTree) {
    const auto file = runTask(store.archive(QByteArray("x"), "a.pdf", "P", "T"));
    runTask(store.deleteFileIfExists("   "));
    runTask(store.deleteFileIfExists((dir.path() / "never.pdf").string()));
    runTask(store.deleteFileIfExists("  " + file.path + " "));
    EXPECT_FALSE(fs::exists(file.path));

    fs::create_directories(dir.path() / "attachments" / "legacy");
    AttachmentStore::setOwnerUid(0);
    runTask(store.clearAll());
    EXPECT_TRUE(fs::exists(dir.path() / "attachments" / "legacy"));
    EXPECT_TRUE(fs::exists(dir.path() / "attachments_u42"));

    AttachmentStore::setOwnerUid(42);
    runTask(store.clearAll());
    EXPECT_FALSE(fs::exists(dir.path() / "attachments_u42"));
    EXPECT_TRUE(fs::exists(dir.path() / "attachments" / "legacy"));
    runTask(store.clearAll());  // nothing left: no error
}

}  // namespace
}  // namespace tavrino
