// The bank receipts page against a real ledger file and the real attachment store: the range
// and its label, archiving into the month of the accounting period, editing, and what open,
// reveal and delete accept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"

#include "platform/attachment_store.h"
#include "platform/desktop_file_shell.h"
#include "qt/stub_opener.h"
#include "ui/pages/bank/bank_receipts_page.h"
#include "ui/pages/page_kit.h"
#include "ui/page_loads.h"
#include "ui/toast_text.h"
#include "ui/shell_fixture.h"
#include "widgets/file_picking.h"

namespace tavrino {
namespace {

using test::runTask;
// Tax id of the company every test opens and every archived receipt belongs to.
constexpr const char* kBankReceiptsPageTax = "91330100MA2RCPT001";

// Answers the open-files dialog with whatever paths a test stores in `paths`, ignoring the
// arguments. The folder and save dialogs answer with empty strings.
class PathDialogs : public FileDialogs {
public:
    QStringList paths;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return paths; }
    QCoro::Task<QString> openFolder(QString) override { co_return QString{}; }
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString) override { co_return QString{}; }
};

// The desktop's opener cannot run here: the commands are recorded and answered.
class RecordingShell : public DesktopFileShell {
public:
    // Each command is recorded as `open <path>` or `reveal <path>`, in call order.
    QStringList calls;
    // Both commands return a copy of this; tests change it between calls to make them fail.
    Outcome answer;
    QCoro::Task<Outcome> open(std::string path) override {
        calls << QStringLiteral("open ") + QString::fromStdString(path);
        Outcome out = answer;
        co_return out;
    }
    QCoro::Task<Outcome> reveal(std::string path) override {
        calls << QStringLiteral("reveal ") + QString::fromStdString(path);
        Outcome out = answer;
        co_return out;
    }
};

// The constructor points the attachment store at a temporary support directory with owner uid 1
// and installs the path dialogs. The destructor destroys the page first, then clears those globals
// so later tests start without them.
class BankReceiptsPageTest : public test::ShellFixture {
protected:
    BankReceiptsPageTest() {
        AttachmentStore::setSupportDirectory(supportDir.str());
        AttachmentStore::setOwnerUid(1);
        FileDialogs::install(&dialogs);
    }
    ~BankReceiptsPageTest() override {
        page.reset();
        FileDialogs::install(nullptr);
        AttachmentStore::setOwnerUid(0);
        AttachmentStore::setSupportDirectory("");
    }
    // Builds the page over the chosen company and period, hooks toasts and notices, and waits for
    // the first load.
    void open(const std::string& period = "2024-04") {
        selectNewCompany("丁公司", kBankReceiptsPageTax);
        session.setPeriod(period);
        page = std::make_unique<BankReceiptsPage>(BankReceiptsDeps{*ledger, session, pageShell});
        UiPrompter::attach(page.get(), &prompter);
        QObject::connect(page->model(), &BankReceiptsPageModel::toast, [this](const QString& t) { toasts << t; });
        QObject::connect(page->model(), &BankReceiptsPageModel::notice, [this](const QString& t) { notices << t; });
        ASSERT_TRUE(test::waitForLoads(*page->model()));
    }
    // Sets both ends of the range on the model and runs a load to its end.
    void range(const QString& from, const QString& to) {
        page->model()->setRange(from, to);
        runTask(page->model()->load());
    }
    // Archives a row straight into the ledger with the given path, passing `name` for both of the
    // last two arguments. The path need not exist on disk.
    int64_t receipt(const std::string& period, const std::string& path, const std::string& name) {
        return runTask(ledger->run([=](LocalLedger& l) { return l.archiveBankReceipt(kBankReceiptsPageTax, period, path, name, name); }));
    }
    // Writes `bytes` to a file under `fileDir` and returns its path, for the path dialogs to hand
    // to an import.
    QString pickable(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(QString::fromStdString(fileDir.str())).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Reads the receipt back from the ledger; it is empty once the row is deleted.
    std::optional<LocalBankReceipt> stored(int64_t id) {
        return runTask(ledger->run([id](LocalLedger& l) { return l.getBankReceipt(id); }));
    }
    // Finds a receipt in the model's current list by id, throwing when it is absent.
    const LocalBankReceipt& listed(int64_t id) {
        for (const auto& r : page->model()->receipts())
            if (r.id == id) return r;
        throw std::runtime_error("receipt not listed");
    }

    test::TempDir supportDir;
    test::TempDir fileDir;
    PathDialogs dialogs;
    RecordingShell shell;
    DesktopFileShell* pageShell = &shell;  // null: this machine's opener
    std::unique_ptr<BankReceiptsPage> page;
    QStringList toasts;
    QStringList notices;  // what stays until closed
};

// Both fields start at the session's period, April, which has no receipts. The reversed range
// 05→03 covers March to May: February is left out, May comes first, and the info line states the
// range in ascending order. Malformed months set the error text and keep the previous list.
TEST_F(BankReceiptsPageTest, AReversedRangeListsTheMonthsBetweenAndTheFieldsStartAtThePeriod) {
    receipt("2024-02", "/x/a.pdf", "二月.pdf");
    receipt("2024-03", "/x/b.pdf", "三月.pdf");
    receipt("2024-05", "/x/c.pdf", "五月.pdf");
    open();
    EXPECT_EQ(page->model()->periodFrom(), QStringLiteral("2024-04"));
    EXPECT_EQ(page->model()->periodTo(), QStringLiteral("2024-04"));
    EXPECT_TRUE(page->listTexts().join("|").contains(QStringLiteral("该区间暂无回单")));
    range(QStringLiteral("2024-05"), QStringLiteral("2024-03"));
    ASSERT_EQ(page->model()->receipts().size(), 2u);
    EXPECT_EQ(page->model()->receipts()[0].period, "2024-05");
    EXPECT_TRUE(page->model()->infoLine().startsWith(QStringLiteral("查询区间 2024-03 至 2024-05 · 共 2 个文件 · ")));
    range(QStringLiteral("2024-5"), QStringLiteral("abc"));
    EXPECT_EQ(page->model()->errorText(), QStringLiteral("请填写正确的起止年月（YYYY-MM）"));
    EXPECT_EQ(page->model()->receipts().size(), 2u);
    // The search field filters on Enter, over the range the bar shows.
    page->rangeBar()->setRange(QStringLiteral("2024-05"), QStringLiteral("2024-03"));
    const int ended = page->model()->loadsEnded();
    page->searchField()->setText(QStringLiteral("三月"));
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > ended && !page->model()->loading(); }));
    ASSERT_EQ(page->model()->receipts().size(), 1u);
    EXPECT_EQ(page->model()->receipts()[0].file_name, "三月.pdf");
}

// The import targets the session's period, April, not the listed Jan–Feb range. The range end
// widens to 2024-04 while its start stays. The two files share a name, so both land in the April
// folder under the company's tax id, one keeping `回单.pdf` and the other stamped `回单_<digits>.pdf`.
// Both get the picked name as remark and the first of the month as trade date.
TEST_F(BankReceiptsPageTest, ImportArchivesIntoThePeriodsFolderAndWidensTheRange) {
    open("2024-04");
    range(QStringLiteral("2024-01"), QStringLiteral("2024-02"));
    const QString a = pickable(QStringLiteral("回单.pdf"), "first");
    QDir().mkpath(QString::fromStdString(fileDir.str()) + QStringLiteral("/sub"));
    const QString b = pickable(QStringLiteral("sub/回单.pdf"), "second");
    dialogs.paths = {a, b};
    runTask(page->model()->importFiles());
    EXPECT_EQ(toasts.last(), QStringLiteral("已归档 2 个回单到 2024年4月"));
    EXPECT_EQ(page->model()->periodFrom(), QStringLiteral("2024-01"));
    EXPECT_EQ(page->model()->periodTo(), QStringLiteral("2024-04"));
    ASSERT_EQ(page->model()->receipts().size(), 2u);
    const QString folder = QDir(QString::fromStdString(AttachmentStore::rootPathForOwner()))
                               .filePath(QString::fromLatin1(kBankReceiptsPageTax) + QStringLiteral("/bank_receipts_2024-04"));
    QStringList names;
    for (const auto& r : page->model()->receipts()) {
        EXPECT_EQ(QFileInfo(QString::fromStdString(r.file_path)).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_EQ(r.resume, "回单.pdf");
        EXPECT_EQ(r.trade_date, "2024-04-01");
        names << QString::fromStdString(r.file_name);
    }
    EXPECT_TRUE(names.contains(QStringLiteral("回单.pdf")));
    EXPECT_EQ(names.filter(QRegularExpression(QStringLiteral("^回单_\\d+\\.pdf$"))).size(), 1);
    // The stamped copy shows its picked name after the period.
    const QStringList texts = page->listTexts();
    EXPECT_EQ(texts.filter(QRegularExpression(QStringLiteral("^期间 2024-04 · 回单\\.pdf · 归档于 "))).size(), 1);
}

// A file of a type the page does not take is refused in words that name the types it does take,
// and nothing is archived; among taken files it is left out.
TEST_F(BankReceiptsPageTest, AFileOfAnotherTypeIsToldWhichTypesAreTaken) {
    // With only a zip picked, one toast names the accepted types, nothing is archived, and
    // `importing` is back to false.
    open("2024-04");
    dialogs.paths = {pickable(QStringLiteral("回单.zip"), "zip")};
    runTask(page->model()->importFiles());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("所选文件格式不支持，请上传图片/PDF/Excel/Word 等财务资料")});
    EXPECT_FALSE(page->model()->importing());
    EXPECT_TRUE(page->model()->receipts().empty());

    // With a zip and a PDF picked, the zip is dropped silently and only the PDF is archived.
    dialogs.paths = {pickable(QStringLiteral("回单.zip"), "zip"), pickable(QStringLiteral("回单.pdf"), "pdf")};
    runTask(page->model()->importFiles());
    EXPECT_EQ(toasts.last(), QStringLiteral("已归档 1 个回单到 2024年4月"));
}

// `2024-13` is refused with a toast and the stored period is unchanged. `2024/6` is normalised to
// `2024-06`, the trade date follows as its first day, and the remark is trimmed.
TEST_F(BankReceiptsPageTest, EditNormalisesThePeriodAndRefusesAnInvalidOne) {
    const int64_t id = receipt("2024-04", "/x/a.pdf", "a.pdf");
    open();
    std::optional<ReceiptMetaEdit> answer;
    page->model()->setMetaEditor([&](LocalBankReceipt) -> QCoro::Task<std::optional<ReceiptMetaEdit>> { co_return answer; });
    answer = ReceiptMetaEdit{QStringLiteral("2024-13"), QStringLiteral("x")};
    runTask(page->model()->editMeta(listed(id)));
    EXPECT_EQ(toasts.last(), QStringLiteral("期间格式应为 YYYY-MM"));
    EXPECT_EQ(stored(id)->period, "2024-04");
    answer = ReceiptMetaEdit{QStringLiteral("2024/6"), QStringLiteral(" 工资代发 ")};
    runTask(page->model()->editMeta(listed(id)));
    EXPECT_EQ(toasts.last(), QStringLiteral("已更新"));
    EXPECT_EQ(stored(id)->period, "2024-06");
    EXPECT_EQ(stored(id)->trade_date, "2024-06-01");
    EXPECT_EQ(stored(id)->resume, "工资代发");
}

// Three rows: `inside` is a real import, `gone` points into the company folder at a file that does
// not exist, and `foreign` is a real file outside the folder.
TEST_F(BankReceiptsPageTest, OpenRevealAndDeleteActOnlyInsideTheCompanysFolder) {
    open();
    const QString a = pickable(QStringLiteral("a.pdf"), "a");
    dialogs.paths = {a};
    runTask(page->model()->importFiles());
    ASSERT_EQ(page->model()->receipts().size(), 1u);
    const LocalBankReceipt inside = page->model()->receipts()[0];
    const int64_t gone = receipt("2024-04", inside.file_path + ".missing", "gone.pdf");
    // A path from elsewhere (say, restored from another computer).
    const QString foreignFile = pickable(QStringLiteral("foreign.pdf"), "f");
    const int64_t foreign = receipt("2024-04", foreignFile.toStdString(), "foreign.pdf");
    runTask(page->model()->load());

    // Both actions are called through member pointers. Each refuses `foreign` with `文件不存在`,
    // although the file does exist on disk.
    for (auto action : {&BankReceiptsPageModel::openFile, &BankReceiptsPageModel::reveal}) {
        runTask((page->model()->*action)(listed(foreign)));
        EXPECT_EQ(toasts.last(), QStringLiteral("文件不存在"));
    }
    // Its row can still be deleted, after asking; the file outside is left alone.
    prompter.confirmAnswers = {false};
    runTask(page->model()->deleteReceipt(listed(foreign)));
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms.back().message,
              QStringLiteral("确认删除归档「foreign.pdf」？其文件不在本企业的归档文件夹中，将保留原文件，仅删除归档记录。"));
    EXPECT_TRUE(stored(foreign).has_value());
    // Accepting deletes the row and leaves the file, and writes one audit entry with the row's id
    // as target.
    prompter.confirmAnswers = {true};
    runTask(page->model()->deleteReceipt(listed(foreign)));
    EXPECT_EQ(toasts.last(), QStringLiteral("已删除"));
    EXPECT_FALSE(stored(foreign).has_value());
    EXPECT_TRUE(QFileInfo::exists(foreignFile));
    const int64_t audited = runTask(ledger->run([id = foreign](LocalLedger& l) {
        auto st = l.db().prepare("SELECT COUNT(*) FROM local_audit_logs WHERE action = 'bank_receipt_delete' AND target_id = ?");
        st.bindAll(std::to_string(id));
        st.step();
        return st.int64(0);
    }));
    EXPECT_EQ(audited, 1);

    // `gone` lies in the company folder, so its question says the local file goes too. The row is
    // deleted even though no file exists.
    prompter.confirmAnswers = {true, true};
    runTask(page->model()->deleteReceipt(listed(gone)));
    EXPECT_EQ(toasts.last(), QStringLiteral("已删除"));
    EXPECT_FALSE(stored(gone).has_value());
    EXPECT_EQ(prompter.confirms.back().message, QStringLiteral("确认删除归档「gone.pdf」？本地文件将一并删除。"));

    // For `inside`, both the row and its file go.
    runTask(page->model()->deleteReceipt(listed(inside.id)));
    EXPECT_FALSE(stored(inside.id).has_value());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(inside.file_path)));
}

// On success both commands receive the canonical path of the stored file, and no toast mentions
// failure.
TEST_F(BankReceiptsPageTest, OpenAndRevealHandTheStoredFileToTheDesktopAndTellItsFailures) {
    open();
    dialogs.paths = {pickable(QStringLiteral("a.pdf"), "a")};
    runTask(page->model()->importFiles());
    ASSERT_EQ(page->model()->receipts().size(), 1u);
    const LocalBankReceipt r = page->model()->receipts()[0];
    const QString real = QFileInfo(QString::fromStdString(r.file_path)).canonicalFilePath();
    runTask(page->model()->openFile(r));
    runTask(page->model()->reveal(r));
    EXPECT_EQ(shell.calls, QStringList({QStringLiteral("open ") + real, QStringLiteral("reveal ") + real}));
    EXPECT_TRUE(toasts.filter(QStringLiteral("失败")).isEmpty());

    // The opener failed: one sentence, the folder offered (declined here); the opener's words never.
    shell.answer = {1, "no handler", ""};
    // The open failure is asked as a question, not toasted, so the toast count stays put.
    const auto toldBefore = toasts.size();
    runTask(page->model()->openFile(r));
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms.back().message, QStringLiteral("无法打开「a.pdf」，可以在文件夹中找到它，用其他程序打开"));
    EXPECT_EQ(prompter.confirms.back().confirmText, QStringLiteral("在文件夹中显示"));
    EXPECT_EQ(toasts.size(), toldBefore);
    // A failed reveal leaves a lasting notice naming the folder, and still adds no toast.
    runTask(page->model()->reveal(r));
    // Where the file lies stays on the page's window until closed, to be selected and copied.
    const QString where = QStringLiteral("无法在文件夹中显示「a.pdf」，文件位于：") + QFileInfo(real).absolutePath();
    EXPECT_EQ(notices.last(), where);
    EXPECT_EQ(toasts.size(), toldBefore);
    ASSERT_EQ(test::lastingNotices(page.get()), QStringList{where});
    // The notice label must be selectable, so selecting its whole text and pressing Ctrl+C puts
    // the text on the clipboard.
    QLabel* shown = nullptr;
    for (QLabel* l : lastingNoticeOf(page.get())->findChildren<QLabel*>())
        if (l->text() == where) shown = l;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->textInteractionFlags().testFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    QGuiApplication::clipboard()->clear();
    shown->setSelection(0, static_cast<int>(where.size()));
    QTest::keyClick(shown, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), where);

    // No opener on this desktop: said at once, with the file's folder offered instead.
    shell.answer = {-1, "", "xdg-open"};
    // The question is accepted this time, so after the failed open the page calls reveal, which
    // fails too and gives the notice. Calls 0–3 were open, reveal, open, reveal, so entries 4 and
    // 5 are this open and reveal.
    prompter.confirmAnswers = {true};
    runTask(page->model()->openFile(r));
    ASSERT_FALSE(prompter.confirms.empty());
    EXPECT_EQ(prompter.confirms.back().confirmText, QStringLiteral("在文件夹中显示"));
    EXPECT_TRUE(prompter.confirms.back().message.startsWith(
        QStringLiteral("无法打开文件：本机没有找到打开文件的程序（xdg-open）。文件位于：")));
    EXPECT_EQ(shell.calls.mid(4), QStringList({QStringLiteral("open ") + real, QStringLiteral("reveal ") + real}));
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("无法在文件夹中显示：本机没有找到打开文件的程序（xdg-open）")));
    shell.answer = {};

    // A missing file is toasted with its stored path, and a blank path with `文件不存在`. Neither
    // reaches the shell, so the calls stay at 6.
    ASSERT_TRUE(QFile::remove(real));
    runTask(page->model()->openFile(r));
    EXPECT_EQ(toasts.last(), QStringLiteral("原始文件不存在：") + QString::fromStdString(r.file_path));
    LocalBankReceipt blank = r;
    blank.file_path = "  ";
    runTask(page->model()->reveal(blank));
    EXPECT_EQ(toasts.last(), QStringLiteral("文件不存在"));
    EXPECT_EQ(shell.calls.size(), 6);
}

// This machine's opener failing with its English words: one sentence, the folder offered, and
// the folder opens.
TEST_F(BankReceiptsPageTest, AFailingOpenerIsToldInOneSentenceWithTheFolderOffered) {
    // With `pageShell` null the page uses the desktop opener, which `StubOpener` makes fail.
    // Accepting the question shows the file's folder, recorded as the path plus a newline.
    test::StubOpener opener;
    pageShell = nullptr;
    open();
    dialogs.paths = {pickable(QStringLiteral("回单.pdf"), "%PDF")};
    runTask(page->model()->importFiles());
    ASSERT_EQ(page->model()->receipts().size(), 1u);
    const LocalBankReceipt r = page->model()->receipts()[0];
    const auto toldBefore = toasts.size();
    prompter.confirmAnswers = {true};
    runTask(page->model()->openFile(r));
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, QStringLiteral("无法打开回单"));
    EXPECT_EQ(prompter.confirms[0].message, QStringLiteral("无法打开「回单.pdf」，可以在文件夹中找到它，用其他程序打开"));
    EXPECT_EQ(prompter.confirms[0].confirmText, QStringLiteral("在文件夹中显示"));
    const QString real = QFileInfo(QString::fromStdString(r.file_path)).canonicalFilePath();
    EXPECT_EQ(opener.foldersShown(), QFileInfo(real).absolutePath().toStdString() + "\n");
    EXPECT_EQ(toasts.size(), toldBefore);
}

// The same failure through the real question dialog: it says the one sentence and no English, and
// its 在文件夹中显示 button opens the folder.
TEST_F(BankReceiptsPageTest, AFailingOpenerAsksInTheRealDialogWhoseButtonShowsTheFolder) {
    test::StubOpener opener;
    pageShell = nullptr;
    open();
    // Detaching the prompter makes the page show its real question dialog.
    UiPrompter::attach(page.get(), nullptr);
    page->show();
    dialogs.paths = {pickable(QStringLiteral("回单.pdf"), "%PDF")};
    runTask(page->model()->importFiles());
    ASSERT_EQ(page->model()->receipts().size(), 1u);
    const LocalBankReceipt r = page->model()->receipts()[0];
    // The task runs up to the dialog when it is made; it is awaited only after the button is
    // clicked, while `waitFor` pumps events meanwhile.
    auto opening = std::make_shared<QCoro::Task<void>>(page->model()->openFile(r));
    const auto asking = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == QStringLiteral("无法打开回单"))
                return d;
        return static_cast<QDialog*>(nullptr);
    };
    ASSERT_TRUE(waitFor([&] { return asking() != nullptr; }));
    QDialog* d = asking();
    const QStringList texts = page_kit::shownTexts(d);
    EXPECT_TRUE(texts.contains(QStringLiteral("无法打开「回单.pdf」，可以在文件夹中找到它，用其他程序打开"))) << texts.join('|').toStdString();
    // None of the shown texts may carry the opener's own words, such as the `xdg-open` command
    // name.
    for (const QString& t : texts) EXPECT_FALSE(t.contains(QStringLiteral("xdg-open"))) << t.toStdString();
    MacButton* show = nullptr;
    for (auto* b : d->findChildren<MacButton*>())
        if (b->label() == QStringLiteral("在文件夹中显示")) show = b;
    ASSERT_NE(show, nullptr);
    show->click();
    runTask(std::move(*opening));
    const QString real = QFileInfo(QString::fromStdString(r.file_path)).canonicalFilePath();
    EXPECT_EQ(opener.foldersShown(), QFileInfo(real).absolutePath().toStdString() + "\n");
}

// The trigger blocks the row delete: the failure is toasted, and the file stays because it is
// removed only after the row. Once the trigger is dropped, the row, the file and the listed entry
// all go, and one audit entry is written.
TEST_F(BankReceiptsPageTest, DeleteRemovesTheRowWithItsAuditEntryBeforeTheFile) {
    open();
    dialogs.paths = {pickable(QStringLiteral("a.pdf"), "a")};
    runTask(page->model()->importFiles());
    ASSERT_EQ(page->model()->receipts().size(), 1u);
    const LocalBankReceipt r = page->model()->receipts()[0];
    const QString file = QString::fromStdString(r.file_path);
    runTask(ledger->run([](LocalLedger& l) {
        l.db().exec("CREATE TRIGGER keep BEFORE DELETE ON local_bank_receipts BEGIN SELECT RAISE(ABORT, '数据库只读'); END");
    }));
    prompter.confirmAnswers = {true};
    runTask(page->model()->deleteReceipt(r));
    // The row could not go: the file stays with it.
    EXPECT_EQ(toasts.last(), QStringLiteral("本地账本操作失败"));
    EXPECT_TRUE(stored(r.id).has_value());
    EXPECT_TRUE(QFileInfo::exists(file));

    runTask(ledger->run([](LocalLedger& l) { l.db().exec("DROP TRIGGER keep"); }));
    prompter.confirmAnswers = {true};
    runTask(page->model()->deleteReceipt(r));
    EXPECT_EQ(toasts.last(), QStringLiteral("已删除"));
    EXPECT_FALSE(stored(r.id).has_value());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(page->model()->receipts().empty());
    const int64_t audited = runTask(ledger->run([id = r.id](LocalLedger& l) {
        auto st = l.db().prepare("SELECT COUNT(*) FROM local_audit_logs WHERE action = 'bank_receipt_delete' AND target_id = ?");
        st.bindAll(std::to_string(id));
        st.step();
        return st.int64(0);
    }));
    EXPECT_EQ(audited, 1);
}

// Cancelling the real dialog changes nothing and toasts nothing. The second edit starts with the
// period and file name in the two fields. The icon button asks the prompter for a month, starting
// from 2024-04, and the picked 2024-07 fills the field before save.
TEST_F(BankReceiptsPageTest, TheRealEditDialogTakesAPickedMonthAndARemark) {
    const int64_t id = receipt("2024-04", "/x/a.pdf", "a.pdf");
    open();
    auto shown = [&]() -> QDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == QStringLiteral("编辑归档信息"))
                return d;
        return nullptr;
    };
    auto button = [](QDialog* d, const QString& text) {
        for (auto* b : d->findChildren<MacButton*>())
            if (b->text() == text) return b;
        return static_cast<MacButton*>(nullptr);
    };
    // Cancelled: nothing changes.
    auto cancelled = page->model()->editMeta(listed(id));
    ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
    button(shown(), QStringLiteral("取消"))->click();
    runTask(std::move(cancelled));
    EXPECT_TRUE(toasts.isEmpty());

    auto editing = page->model()->editMeta(listed(id));
    ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
    QDialog* d = shown();
    const auto fields = d->findChildren<MacTextField*>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0]->text(), QStringLiteral("2024-04"));
    EXPECT_EQ(fields[1]->text(), QStringLiteral("a.pdf"));
    prompter.pickAnswers = {std::string("2024-07")};
    d->findChild<MacIconButton*>()->click();
    ASSERT_TRUE(waitFor([&] { return fields[0]->text() == QStringLiteral("2024-07"); }));
    EXPECT_EQ(prompter.picks.back().title, QStringLiteral("选择年月"));
    EXPECT_EQ(prompter.picks.back().initialPeriod, "2024-04");
    fields[1]->setText(QStringLiteral("七月代发"));
    button(d, QStringLiteral("保存"))->click();
    runTask(std::move(editing));
    EXPECT_EQ(toasts.last(), QStringLiteral("已更新"));
    EXPECT_EQ(stored(id)->period, "2024-07");
    EXPECT_EQ(stored(id)->resume, "七月代发");
}

// A timestamp is cut to its minute with a space for the `T`, and a bare date passes through
// unchanged.
TEST_F(BankReceiptsPageTest, TimesAreCutToTheMinute) {
    EXPECT_EQ(BankReceiptsPageModel::fmtTime("2024-03-05T10:20:31.123"), QStringLiteral("2024-03-05 10:20"));
    EXPECT_EQ(BankReceiptsPageModel::fmtTime("2024-03-05"), QStringLiteral("2024-03-05"));
}

}  // namespace
}  // namespace tavrino
