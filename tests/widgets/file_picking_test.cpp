// Picking finance documents and saving exports, with the dialogs answered by a stand-in and the
// files real ones in a temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "core/temp_dir.h"
#include "qt/run_task.h"
#include "ui/answering_dialogs.h"
#include "ui/file_dialog_answerer.h"
#include "widgets/file_picking.h"
#include "qt/test_waits.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using test::runTask;

using test::AnsweringDialogs;

// Routes the file dialogs to the scripted AnsweringDialogs for each test and gives a temporary
// folder to write real files in.
class FilePickingTest : public ::testing::Test {
protected:
    // Installed in SetUp and removed in TearDown, so no later test, the real-dialog ones included,
    // meets a leftover answerer.
    void SetUp() override { FileDialogs::install(&dialogs); }
    void TearDown() override { FileDialogs::install(nullptr); }
    // Writes the content under the temporary folder, creating parent folders, and returns the path
    // as a QString; binary mode keeps the bytes exactly as given.
    QString write(const std::string& relative, const std::string& content) {
        const fs::path p = dir.path() / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return QString::fromStdString(p.string());
    }
    test::TempDir dir;
    AnsweringDialogs dialogs;
};

TEST(FilePicking, SupportedNames) {
    // Accepted names end in a supported extension in any case; a bare .pdf, a name with no dot, a
    // zip, and a path whose last part is not such a file are refused.
    for (const char* yes : {"scan.PDF", "a.b.xlsx", "x.heic", "C:\\docs\\a.OFD", "/tmp/receipt.jpeg"})
        EXPECT_TRUE(isSupportedPostingFileName(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"notes.md", ".pdf", "pdf", "archive.pdf.zip", "C:\\a.pdf\\readme", ""})
        EXPECT_FALSE(isSupportedPostingFileName(QString::fromUtf8(no))) << no;
}

TEST_F(FilePickingTest, KeepsSupportedFilesRefusesOnlyUnsupportedOnesAndCancelIsEmpty) {
    const QString scan = write("scan.PDF", "%PDF");
    const QString notes = write("notes.md", "#");
    dialogs.files = {scan, notes};
    // Only scan.PDF survives of the two picked, with its name, bytes and path; asked records each
    // request as text holding the title, one or many, and the filter.
    const auto picked = runTask(pickLocalFiles(QStringLiteral("选择文件")));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].name, QStringLiteral("scan.PDF"));
    EXPECT_EQ(picked[0].bytes, QByteArray("%PDF"));
    EXPECT_EQ(picked[0].path, scan);
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("选择文件 many 财务资料"));

    // When every picked file is unsupported the call throws a Chinese message instead of returning
    // empty, while an empty pick, a cancel, returns empty.
    dialogs.files = {notes};
    try {
        runTask(pickLocalFiles(QStringLiteral("选择文件")));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "所选文件格式不支持，请上传图片/PDF/Excel/Word 等财务资料");
    }
    dialogs.files = {};
    EXPECT_TRUE(runTask(pickLocalFiles(QStringLiteral("选择文件"))).isEmpty());
    EXPECT_FALSE(runTask(pickLocalFile(QStringLiteral("导入"))).has_value());
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("导入 one 财务资料"));
}

TEST_F(FilePickingTest, NameIsAfterTheLastBackslashAndADialogWithoutTypesIsTriedOnce) {
    // On this platform a backslash is a plain character in a name, yet the picked name is still
    // taken after the last backslash.
    const QString path = write("folder\\scan.png", "png");  // a backslash is a plain character here
    dialogs.files = {path};
    // With refuseTypes set, asked shows a second request with the all filter after the filtered
    // one, and no third.
    dialogs.refuseTypes = true;
    const auto picked = runTask(pickLocalFile(QStringLiteral("导入")));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, QStringLiteral("scan.png"));
    EXPECT_EQ(dialogs.asked, (std::vector<QString>{"导入 one 财务资料", "导入 one all"}));

    // The file is picked but gone from disk, so reading it fails.
    dialogs.files = {write("gone.pdf", "x")};
    fs::remove(dir.path() / "gone.pdf");
    // The reading error in the user's words, not the toolkit's English.
    try {
        runTask(pickLocalFile(QStringLiteral("导入")));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "无法读取文件：gone.pdf（文件不存在或已被移走）");
    }
}

TEST_F(FilePickingTest, FolderFilesSortedByPathWithoutHiddenOrUnsupportedOnes) {
    // The hidden file, c.md and the symlink link.txt are left out, and the rest sort by path:
    // a/1.jpg, a/2.png, b.txt.
    write("docs/.hidden.pdf", "h");
    write("docs/a/2.png", "2");
    write("docs/a/1.jpg", "1");
    write("docs/b.txt", "b");
    write("docs/c.md", "c");
    fs::create_symlink(dir.path() / "docs" / "b.txt", dir.path() / "docs" / "link.txt");
    dialogs.folder = QString::fromStdString((dir.path() / "docs").string());
    const auto picked = runTask(pickLocalDirectoryFiles());
    EXPECT_EQ(picked.directoryPath, dialogs.folder);
    QStringList names;
    for (const auto& f : picked.files) names << QDir(dialogs.folder).relativeFilePath(f.path);
    EXPECT_EQ(names, (QStringList{"a/1.jpg", "a/2.png", "b.txt"}));
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("选择文件夹"));

    // Once the chosen folder is gone, the picker throws with its path in the message.
    fs::remove_all(dir.path() / "docs");
    try {
        runTask(pickLocalDirectoryFiles());
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "文件夹不存在：" + dialogs.folder.toStdString());
    }
    // An empty folder answer is a cancel: no folder path and no files.
    dialogs.folder.clear();
    const auto cancelled = runTask(pickLocalDirectoryFiles());
    EXPECT_FALSE(cancelled.directoryPath.has_value());
    EXPECT_TRUE(cancelled.files.isEmpty());
}

TEST_F(FilePickingTest, SavingAddsTheExtensionCreatesTheFolderAndReplaces) {
    const QString base = QString::fromStdString((dir.path() / "new" / "deeper" / "科目余额表").string());
    // The save path has no extension, so saveLocalFile appends .xlsx and creates the missing
    // new/deeper folders.
    dialogs.savePath = base;
    const auto written = runTask(saveLocalFile(QByteArray("one"), {"xlsx"}, "Excel", "科目余额表.xlsx"));
    EXPECT_EQ(written, base + ".xlsx");
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("导出 Excel xlsx 科目余额表.xlsx"));

    // An extension already there in any case is kept, not doubled, and the existing file is
    // replaced by the new bytes.
    dialogs.savePath = base + ".XLSX";
    EXPECT_EQ(runTask(saveLocalFile(QByteArray("two"), {"xlsx"}, "Excel", "x")), base + ".XLSX");
    std::ifstream in((base + ".XLSX").toStdString(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");

    // A cleared savePath is a cancel and gives nullopt.
    dialogs.savePath.clear();
    EXPECT_FALSE(runTask(saveLocalFile(QByteArray("x"), {"pdf"}, "PDF", "凭证.pdf")).has_value());
}


// Qt's own save dialog: its file list speaks Chinese (headings, dates as 2026-12-15 09:30) and the
// next export opens in the folder of the last one.
TEST(FilePickingRealDialog, ListsInChineseAndRemembersTheExportFolder) {
    // Removes any scripted dialogs so Qt's own dialog opens; FileDialogAnswerer fills it with the
    // given path.
    FileDialogs::install(nullptr);
    test::TempDir dir;
    const QString folder = QString::fromStdString((dir.path() / "导出").string());
    QDir().mkpath(folder);
    {
        // The first save sets the folder the next dialog opens in; the block ends this answerer
        // before the second save.
        test::FileDialogAnswerer answer{folder + QStringLiteral("/一月.xlsx")};
        ASSERT_TRUE(runTask(saveLocalFile(QByteArray("one"), {"xlsx"}, "Excel", "一月.xlsx")).has_value());
        ASSERT_TRUE(answer.answered());
    }
    QString opened;
    QStringList headings;
    QString date;
    test::FileDialogAnswerer answer{folder + QStringLiteral("/二月.xlsx")};
    // inspect runs on the live dialog, collecting the folder it opened in, the four column
    // headings and the first row's date.
    answer.inspect = [&](QFileDialog& d) {
        opened = d.directory().absolutePath();
        auto* list = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        QAbstractItemModel* m = list->model();
        for (int c = 0; c < 4; ++c) headings << m->headerData(c, Qt::Horizontal).toString();
        (void)QTest::qWaitFor([&] { return m->rowCount(list->rootIndex()) > 0; }, test::kWaitMs);
        if (m->rowCount(list->rootIndex()) > 0) date = m->index(0, 3, list->rootIndex()).data().toString();
    };
    ASSERT_TRUE(runTask(saveLocalFile(QByteArray("two"), {"xlsx"}, "Excel", "二月.xlsx")).has_value());
    EXPECT_EQ(opened, QDir(folder).absolutePath());
    EXPECT_EQ(headings, (QStringList{"名称", "大小", "类型", "修改日期"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$")).match(date).hasMatch()) << date.toStdString();
}

// Qt's own open dialog starts in the user's documents folder (not the program's working folder) and
// lists a folder's type in Chinese and a file's size short and whole.
TEST(FilePickingRealDialog, OpensInTheDocumentsFolderWithTypesAndSizesWhole) {
    FileDialogs::install(nullptr);
    test::TempDir dir;
    const QString documents = QString::fromStdString((dir.path() / "文档").string());
    QDir().mkpath(documents + QStringLiteral("/回单"));
    {
        std::ofstream(QString(documents + QStringLiteral("/工资表.xlsx")).toStdString(), std::ios::binary)
            << std::string(25000, 'x');
        // A user-dirs.dirs in a temporary XDG_CONFIG_HOME points the documents folder at 文档, so
        // the expected start folder does not depend on the real home.
        std::ofstream((dir.path() / "user-dirs.dirs").string()) << "XDG_DOCUMENTS_DIR=\"" << documents.toStdString() << "\"\n";
    }
    // The old value, or its absence, is kept and restored after the dialog so later tests see the
    // same environment.
    const std::optional<QByteArray> configHome =
        qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional(qgetenv("XDG_CONFIG_HOME")) : std::nullopt;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
    QString opened;
    QMap<QString, QStringList> rows;  // name -> size, type
    bool columnsWhole = true;
    // An empty answer cancels the dialog, so pickLocalFile gives no file.
    test::FileDialogAnswerer answer{QString()};
    answer.inspect = [&](QFileDialog& d) {
        opened = d.directory().absolutePath();
        auto* list = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        QAbstractItemModel* m = list->model();
        (void)QTest::qWaitFor([&] { return m->rowCount(list->rootIndex()) >= 2; }, test::kWaitMs);
        for (int r = 0; r < m->rowCount(list->rootIndex()); ++r) {
            auto at = [&](int c) { return m->index(r, c, list->rootIndex()).data().toString(); };
            rows[at(0)] = {at(1), at(2)};
            for (int c = 1; c < 4; ++c)
                columnsWhole = columnsWhole && list->header()->sectionSize(c) > list->fontMetrics().horizontalAdvance(at(c));
        }
    };
    EXPECT_FALSE(runTask(pickLocalFile(QStringLiteral("导入"))).has_value());
    if (configHome) qputenv("XDG_CONFIG_HOME", *configHome);
    else qunsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(opened, QDir(documents).absolutePath());
    EXPECT_NE(opened, QDir::currentPath());
    EXPECT_EQ(rows.value(QStringLiteral("回单")), (QStringList{QString(), QStringLiteral("文件夹")}));
    // 25000 bytes / 1024 = 24.41, shown as 24.4 KB.
    EXPECT_EQ(rows.value(QStringLiteral("工资表.xlsx")).value(0), QStringLiteral("24.4 KB"));
    EXPECT_TRUE(columnsWhole);
}

TEST_F(FilePickingTest, AFailedSaveIsToldInChineseAndKeepsTheEarlierFile) {
    const QString path = write("out/表.xlsx", "earlier");
    dialogs.savePath = path;
    // No file may grow past 1000 bytes: the write fails as on a disk that has run out of room.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message;
    try {
        // 5000 bytes exceed the 1000-byte cap, so the write fails and saveLocalFile throws
        // runtime_error.
        runTask(saveLocalFile(QByteArray(5000, 'x'), {"xlsx"}, "Excel", "表.xlsx"));
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    // The limit and signal handler are restored before the checks, so a failed expectation cannot
    // leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "磁盘读写出错（磁盘可能已满或出现故障），文件未能保存，账套数据没有受影响。原有的文件未被改动，仍在：" +
                           path.toStdString());
    std::ifstream in(path.toStdString(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
    // Only the earlier file remains in out: the failed write leaves no other file there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavrino
