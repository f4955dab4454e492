// The opening-balance import of the subject balance page, against a real ledger file and the
// loopback stand-in: the whole run into new books, its refusals, failures and the navigation lock.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>

#include <chrono>
#include <functional>

#include "api/posting_api.h"
#include "api/subject_api.h"
#include "core/ledger_seed.h"
#include "local/xlsx_workbook.h"
#include "platform/attachment_store.h"
#include "session/subject_sync_service.h"
#include "ui/pages/books/opening_balance_import.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/file_dialog_answerer.h"
#include "ui/shell_fixture.h"
#include "ui/toast_text.h"
#include "ui/pages/page_kit.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/period_util.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using test::runTask;
using standin::Json;
// Tax id of the company every test creates; each ledger query, upload part and local task in this
// file is keyed by it.
constexpr const char* kOpeningBalanceImportTax = "91330100MA2NEW0001";
constexpr const char* kGenerate = "/api/v1/posting/generate";
constexpr const char* kPostingId = "P100001";  // the stand-in's first task
// Read route of the first task; counting requests to it counts how many times the import polled
// the task.
constexpr const char* kTaskPath = "/api/v1/posting/P100001";
// Converted once so it can be compared with the QString entries gathered in lockReasons.
const QString kLockReason = QString::fromUtf8(opening_import::kLockReason);

// The open dialog answers with one file written beforehand (or nothing: cancelled).
class OneFileDialogs : public FileDialogs {
public:
    // An empty path makes openFiles return an empty list, which the import treats as a cancelled
    // pick.
    QString path;
    // Each confirm label the page passes is appended, so a test can check the picker's button
    // text.
    QStringList asked;
    // Holds the last type filter offered, moved in on each call, so a test can check which
    // extensions were listed.
    std::optional<TypeGroup> types;
    // Returns at most one path, whatever the multi-select flag says.
    QCoro::Task<QStringList> openFiles(QString confirmText, bool, std::optional<TypeGroup> offered) override {
        asked << confirmText;
        types = std::move(offered);
        QStringList out;
        if (!path.isEmpty()) out << path;
        co_return out;
    }
    // Folder and save pickers return empty strings; the import flow under test only opens files.
    QCoro::Task<QString> openFolder(QString) override { co_return QString{}; }
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString) override { co_return QString{}; }
};

// Builds one recognised row in the shape the task's entries array uses; side 0 lands as debit and
// 1 as credit (1001 with side 0 ends as {1200, 0}). The amount is a string, so a case can send
// "1,000.00".
Json sheetEntry(const std::string& code, const std::string& name, int side, const std::string& amount) {
    Json e = Json::object();
    e["class_id"] = code;
    e["class_name"] = name;
    e["class_side"] = side;
    e["amount"] = amount;
    return e;
}

// Each test gets a fresh fixture, so the globals set in the constructor are reset by the
// destructor before the next test.
class OpeningImportTest : public test::ShellFixture {
public:  // the case tables below arrange through it
    using ShellFixture::ledger;
    using ShellFixture::prompter;
    using ShellFixture::service;

    OpeningImportTest() {
        // Archived source files go under this temporary directory, where the success test walks it
        // to find them.
        AttachmentStore::setSupportDirectory(supportDir.str());
        AttachmentStore::setOwnerUid(1);
        // Installed before any page exists, so every file pick in a test goes to the one-file
        // answerer unless a test uninstalls it.
        FileDialogs::install(&dialogs);
    }
    // Undoes every global the fixture or a case sets, including the clock override the timeout
    // case installs.
    ~OpeningImportTest() override {
        FileDialogs::install(nullptr);
        AttachmentStore::setOwnerUid(0);
        AttachmentStore::setSupportDirectory("");
        Clock::setForTesting({});
    }

    // Signed in, new books selected, the page open and settled, a balance table ready to pick.
    void openNewBooks(const QString& fileName = QStringLiteral("科目余额表.XLSX")) {
        // Signing in comes first; addCompany and page loading rely on the signed-in session.
        signIn();
        addCompany("新账套有限公司", kOpeningBalanceImportTax);
        CompanyItem c;
        c.company_name = "新账套有限公司";
        c.tax_id = kOpeningBalanceImportTax;
        // The company is selected before the page is built so the page loads these new, empty
        // books.
        session.selectCompany(c);
        page = std::make_unique<SubjectBalancePage>(SubjectBalanceDeps{*ledger, session, sync, auth, posting});
        // The prompter answers confirm dialogs from confirmAnswers instead of showing them.
        UiPrompter::attach(page.get(), &prompter);
        QObject::connect(page->model(), &SubjectBalanceModel::toast, [this](const QString& t) { toasts << t; });
        // Everything told goes to toasts in order; what stays until closed to notices as well.
        QObject::connect(page->model(), &SubjectBalanceModel::notice, [this](const QString& t) {
            toasts << t;
            notices << t;
        });
        // Appends the reason on every change signal that arrives while locked; tests expect
        // exactly one entry per import, so a second locked change would fail them.
        QObject::connect(&session, &AppSession::changed, [this] {
            if (session.navigationLocked()) lockReasons << QString::fromStdString(session.navigationLockReason());
        });
        // Waits for the first load to end, because canImportOpening is only meaningful once the
        // page knows the books are empty.
        ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
        ASSERT_TRUE(page->model()->canImportOpening());
        // The default upper-case ".XLSX" name is the one later checked in the upload, the archive
        // and the local task.
        dialogs.path = QDir(QString::fromStdString(fileDir.str())).filePath(fileName);
        QFile f(dialogs.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tableBytes);
        f.close();
        // One true answer covers the single confirm prompt of one import run.
        prompter.confirmAnswers = {true};
    }

    // Every pause between two reads runs `step` with the number of pauses so far.
    void onPause(std::function<void(int)> step) {
        // Replaces the wait between two task reads, so polling costs no real time and a test can
        // change the service's answer mid-run.
        page->model()->setPollWaitForTesting([this, step]() -> QCoro::Task<void> {
            ++pauses;
            // Overwritten on every pause, so it reflects the last pause: lock held with the import
            // reason, import flag set and the cover shown.
            sawLockWhilePolling = session.navigationLocked() &&
                                  session.navigationLockReason() == opening_import::kLockReason &&
                                  page && page->model()->importing() && page->importOverlay()->isVisibleTo(page.get());
            // Called after counting, so the first pause passes 1.
            step(pauses);
            co_return;
        });
    }

    // Reads the task the upload created (it must already exist) and rewrites its result; in these
    // tests status 2 completes the import and status 3 fails it.
    void answerTask(int status, Json entries = Json::array(), const std::string& error = "", const std::string& summary = "",
                    const std::string& id = kPostingId) {
        Json task = *service.postingTask(id);
        task["status"] = status;
        task["entries"] = std::move(entries);
        task["error_msg"] = error;
        task["understand"]["summary"] = summary;
        service.setPostingTask(id, task);
    }
    // Lists up to 50 local task summaries for the company; tests use it to see a task recorded,
    // marked failed or removed.
    std::vector<nlohmann::ordered_json> localTasks() {
        return runTask(ledger->run([](LocalLedger& l) { return l.listLocalPostingTaskSummaries(kOpeningBalanceImportTax, 50); }));
    }
    // Hashes tableBytes as the upload sends it and asks whether the ledger still remembers that
    // hash for the company.
    bool hashKnown() {
        const std::string hash = QCryptographicHash::hash(tableBytes, QCryptographicHash::Sha256).toHex().toStdString();
        return runTask(ledger->run([hash](LocalLedger& l) { return l.existsPostingFileHash(hash, kOpeningBalanceImportTax); }));
    }

    test::TempDir supportDir;
    test::TempDir fileDir;
    // Two balanced rows: 1200 on the debit side of 1001 and 1200 on the credit side of 4001.
    QByteArray tableBytes = QByteArrayLiteral("科目编码,科目名称,期初借方,期初贷方\n1001,库存现金,1200,\n4001,实收资本,,1200\n");
    OneFileDialogs dialogs;
    SubjectApi subjectApi{api};
    PostingApi posting{api};
    // The sync service pulls the company's subject library; the success test checks that 1001001
    // arrives locally.
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    std::unique_ptr<SubjectBalancePage> page;
    QStringList toasts;
    QStringList notices;
    QStringList lockReasons;
    // Counts pauses over the whole test and is never reset between cases.
    int pauses = 0;
    bool sawLockWhilePolling = false;
};

TEST_F(OpeningImportTest, TrialBalanceTaskBecomesTheOpeningBalancesOfNewBooks) {
    openNewBooks();
    Json subjects = Json::array();
    // The company subject set on the service here must end up in the local library after the
    // import.
    subjects.push_back(Json{{"class_id", "1001001"}, {"class_name_one", "库存现金"}, {"class_name_two", "人民币"}, {"class_level", 2}});
    service.setCompanySubjects(kOpeningBalanceImportTax, subjects);
    // Task reads go status 0, pause 1, status 0, pause 2 (set to 2 here), then status 2, which
    // gives the three reads checked below.
    onPause([&](int n) {
        if (n == 2) {
            Json entries = Json::array();
            // The two 1001 debit rows, "1,000.00" and "200", must merge into one 1200 debit
            // balance, so the grouped amount has to parse.
            entries.push_back(sheetEntry("1001", "库存现金", 0, "1,000.00"));
            entries.push_back(sheetEntry("1001", "库存现金", 0, "200"));
            entries.push_back(sheetEntry("4001", "实收资本", 1, "1200"));
            entries.push_back(sheetEntry("", "合计", 0, "5"));  // no code: ignored
            // The summary carries surrounding spaces; the completion toast shows it trimmed.
            answerTask(2, entries, "", "  识别 2 个科目  ");
        }
    });
    runTask(page->model()->importOpeningBalance());

    ASSERT_EQ(prompter.confirms.size(), 1u);
    const ConfirmRequest& ask = prompter.confirms[0];
    EXPECT_EQ(ask.title, QStringLiteral("初始化期初余额"));
    // The effective month in the message is the page's current from month, here 2024-02; the
    // invalid-month test shows the fallback.
    EXPECT_EQ(ask.message, QStringLiteral("请选择金蝶/用友/柠檬云等系统导出的科目余额表 Excel（支持 .xlsx / .xls / .csv）。\n\n"
                                          "期初余额生效期间：2024-02（当前查询起始月）\n导入过程中请勿离开本页。不会生成期初凭证。"
                                          "\n如需导入到其他月份，请先取消并修改本页的起始月。"));
    EXPECT_EQ(ask.confirmText, QStringLiteral("选择文件"));
    EXPECT_EQ(ask.cancelText, QStringLiteral("取消"));
    // The picker is asked exactly once, with the import label as its confirm text.
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("导入")});
    // The dialog lists balance tables only.
    ASSERT_TRUE(dialogs.types.has_value());
    EXPECT_EQ(dialogs.types->extensions, (QStringList{"xlsx", "xls", "csv"}));

    // The upload carries the file, the month, the company and the fixed instruction.
    auto uploads = service.requestsTo(kGenerate);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_TRUE(uploads[0].part("file"));
    EXPECT_EQ(uploads[0].part("file")->content, tableBytes.toStdString());
    EXPECT_EQ(uploads[0].part("file")->fileName, "科目余额表.XLSX");
    // The uploaded period is the same month the confirm message named.
    EXPECT_EQ(uploads[0].part("period")->content, "2024-02");
    EXPECT_EQ(uploads[0].part("tax_id")->content, kOpeningBalanceImportTax);
    EXPECT_EQ(uploads[0].part("user_ask")->content, opening_import::kInstruction);
    EXPECT_EQ(service.requestsTo(kTaskPath).size(), 3u);  // status 0, 0, then 2

    // Exactly two toasts: progress first, then completion with the trimmed summary, the count of 2
    // stored rows and the month.
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("导入中…"),
                                   QStringLiteral("导入完成：识别 2 个科目；本地期初余额 2 条，生效期间 2024-02")}));
    EXPECT_TRUE(notices.isEmpty());  // a plain success passes as a toast
    EXPECT_TRUE(sawLockWhilePolling);
    EXPECT_EQ(lockReasons, QStringList{kLockReason});
    EXPECT_FALSE(session.navigationLocked());
    EXPECT_FALSE(page->model()->importing());
    EXPECT_FALSE(page->importOverlay()->isVisibleTo(page.get()));
    // Once balances exist the books are no longer new, so the import is withdrawn and its button
    // hidden.
    EXPECT_FALSE(page->model()->canImportOpening());
    EXPECT_TRUE(page->importButton()->isHidden());

    // The books: net opening balances of the month shown on the page, the company library pulled,
    // the temporary task gone, the source file archived.
    std::map<std::string, std::pair<double, double>> opening;
    // Keeps only subjects with a non-zero opening debit or credit (amountsOf indexes 0 and 1).
    for (const SubjectBalanceRow& r : page->model()->allRows()) {
        const BalanceAmounts a = SubjectBalanceModel::amountsOf(r);
        if (a[0] != 0 || a[1] != 0) opening[r.classId] = {a[0], a[1]};
    }
    // 1000 + 200 merged into 1200 debit on 1001; the blank-code total row left no trace.
    EXPECT_EQ(opening, (std::map<std::string, std::pair<double, double>>{{"1001", {1200, 0}}, {"4001", {0, 1200}}}));
    EXPECT_FALSE(runTask(ledger->run([](LocalLedger& l) { return l.canImportOpeningBalance(kOpeningBalanceImportTax); })));
    bool pulled = false;
    for (const auto& s : runTask(ledger->run([](LocalLedger& l) { return l.listLocalCompanySubjects(kOpeningBalanceImportTax); })))
        pulled = pulled || s.class_id == "1001001";
    EXPECT_TRUE(pulled);
    // The temporary local task is removed once the balances are written.
    EXPECT_TRUE(localTasks().empty());
    QStringList archived;
    // Walks the support directory recursively; a single file bearing the picked name shows the
    // source was archived once.
    QDirIterator it(QString::fromStdString(supportDir.str()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) archived << QFileInfo(it.next()).fileName();
    EXPECT_EQ(archived, QStringList{QStringLiteral("科目余额表.XLSX")});
}

// Qt's own open dialog, answered through its name field and button: the picked table is what is uploaded.
TEST_F(OpeningImportTest, TheRealOpenDialogPicksTheTable) {
    openNewBooks(QStringLiteral("余额表.csv"));
    // Without an installed answerer the page falls back to Qt's own open dialog.
    FileDialogs::install(nullptr);
    // Every pause completes the task, so the first read after the first pause ends the run.
    onPause([&](int) {
        Json entries = Json::array();
        entries.push_back(sheetEntry("1001", "库存现金", 0, "1200"));
        entries.push_back(sheetEntry("4001", "实收资本", 1, "1200"));
        answerTask(2, entries);
    });
    // Fills the real dialog's name field with the written CSV and presses its accept button when
    // the dialog appears.
    test::FileDialogAnswerer answer{dialogs.path};
    runTask(page->model()->importOpeningBalance());

    ASSERT_TRUE(answer.answered());
    // The real dialog shows the same accept label the answerer saw in the success test.
    EXPECT_EQ(answer.acceptText, QStringLiteral("导入"));
    auto uploads = service.requestsTo(kGenerate);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_TRUE(uploads[0].part("file"));
    EXPECT_EQ(uploads[0].part("file")->content, tableBytes.toStdString());
    EXPECT_EQ(uploads[0].part("file")->fileName, "余额表.csv");
    EXPECT_FALSE(runTask(ledger->run([](LocalLedger& l) { return l.canImportOpeningBalance(kOpeningBalanceImportTax); })));
}

TEST_F(OpeningImportTest, RefusalsLeaveNothingLockedAndUploadNothing) {
    // confirms is the number of confirm prompts each refusal is expected to reach: 1 if it is
    // refused after the prompt, 0 if before it.
    struct Case {
        const char* name;
        std::function<void(OpeningImportTest&)> arrange;
        QStringList toasts;
        size_t confirms;
    };
    const std::vector<Case> cases = {
        {"dialog cancelled", [](OpeningImportTest& t) { t.prompter.confirmAnswers = {false}; }, {}, 1},
        {"pick cancelled", [](OpeningImportTest& t) { t.dialogs.path.clear(); }, {}, 1},
        {"pdf", [](OpeningImportTest& t) { t.dialogs.path.replace(QStringLiteral(".XLSX"), QStringLiteral(".pdf")); 
             QFile::copy(QDir(QString::fromStdString(t.fileDir.str())).filePath(QStringLiteral("科目余额表.XLSX")), t.dialogs.path); },
         {QStringLiteral("请选择 Excel / CSV 余额表文件")}, 1},
        {"type smart posting refuses", [](OpeningImportTest& t) { t.dialogs.path.replace(QStringLiteral(".XLSX"), QStringLiteral(".exe"));
             QFile::copy(QDir(QString::fromStdString(t.fileDir.str())).filePath(QStringLiteral("科目余额表.XLSX")), t.dialogs.path); },
         {QStringLiteral("请选择 Excel / CSV 余额表文件")}, 1},
        {"books not empty",
         [](OpeningImportTest& t) {
             // A seeded voucher makes the books non-empty; this case is last because the voucher
             // stays for any case that might follow.
             runTask(t.ledger->run([](LocalLedger& l) {
                 test::seedVoucher(l.db(), kOpeningBalanceImportTax, test::SeedVoucher("2024-02", 1, "", "x", {test::SeedLine("1001", "库存现金", 0, "1")}));
             }));
         },
         {QStringLiteral("该账套已有数据，不能再次初始化期初余额")}, 0},
    };
    openNewBooks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        prompter.confirms.clear();
        prompter.confirmAnswers = {true};
        // Earlier cases clear or rename the path, so each case starts again from the written
        // table.
        dialogs.path = QDir(QString::fromStdString(fileDir.str())).filePath(QStringLiteral("科目余额表.XLSX"));
        c.arrange(*this);
        runTask(page->model()->importOpeningBalance());
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(prompter.confirms.size(), c.confirms);
        // lockReasons is never cleared, so staying empty after each case proves no refusal took
        // the lock.
        EXPECT_TRUE(lockReasons.isEmpty());
        EXPECT_FALSE(page->model()->importing());
    }
    // After all cases, nothing was uploaded and no local task was recorded.
    EXPECT_TRUE(service.requestsTo(kGenerate).empty());
    EXPECT_TRUE(localTasks().empty());
}

// A table in which the service found nothing: said so with the reason, and the import stays on offer.
TEST_F(OpeningImportTest, NothingFoundSaysWhyAndKeepsTheButton) {
    struct Case {
        const char* name;
        std::function<Json()> entries;
        QString toast;
    };
    const std::vector<Case> cases = {
        {"no rows", [] { return Json::array(); },
         QStringLiteral("未导入期初余额：余额表中没有识别出科目余额行。请确认所选文件是含科目编码与余额的科目余额表。")},
        {"rows without code or amount",
         [] {
             Json e = Json::array();
             // Both rows count toward the "2 rows" of the toast: one lacks a code, the other has
             // amount 0.
             e.push_back(sheetEntry("", "合计", 0, "5"));
             e.push_back(sheetEntry("1001", "库存现金", 0, "0"));
             return e;
         },
         QStringLiteral("未导入期初余额：识别出的 2 行均缺少科目编码或金额为 0。请确认所选文件是含科目编码与余额的科目余额表。")},
        {"rows that cancel out",
         [] {
             Json e = Json::array();
             // Debit 100 and credit 100 on the same code net to a zero balance.
             e.push_back(sheetEntry("1001", "库存现金", 0, "100"));
             e.push_back(sheetEntry("1001", "库存现金", 1, "100"));
             return e;
         },
         QStringLiteral("未导入期初余额：识别出的 2 行借贷相抵后各科目余额均为 0。请确认所选文件是含科目编码与余额的科目余额表。")},
    };
    openNewBooks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        notices.clear();
        prompter.confirmAnswers = {true};
        // Each run creates the next task in the service: no prior uploads gives "P100001", then
        // "P100002", then "P100003".
        const std::string id = "P10000" + std::to_string(service.requestsTo(kGenerate).size() + 1);
        // c and id outlive the run, so capturing them by reference is enough here.
        onPause([&](int) { answerTask(2, c.entries(), "", "", id); });
        runTask(page->model()->importOpeningBalance());
        EXPECT_EQ(toasts, (QStringList{QStringLiteral("导入中…"), c.toast}));
        // Refused at the end of the long run: it stays on the window until closed.
        EXPECT_EQ(notices, QStringList{c.toast});
        EXPECT_EQ(test::lastingNotices(page.get()), QStringList{c.toast});
        // Closing the notice keeps it from appearing in the next case's lastingNotices check.
        if (LastingNotice* bar = lastingNoticeOf(page.get())) bar->close(c.toast);
        // Nothing was written, so the import stays offered and its button visible.
        EXPECT_TRUE(page->model()->canImportOpening());
        EXPECT_FALSE(page->importButton()->isHidden());
    }
}

// The stand-in reads the sheet it is sent, as the service does: a header alone (CSV or a real
// workbook) finds nothing, writes nothing and says why; a workbook's rows become the balances.
TEST_F(OpeningImportTest, TheSheetsOwnRowsDecideWhatIsImported) {
    service.autoAdvancePostingTasks();
    const auto workbook = [](const std::vector<std::vector<std::string>>& rows) {
        XlsxSheet sheet("科目余额表");
        const XlsxStyle plain;
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const std::string& v = rows[r][c];
                // Non-empty cells after the header, in column 2 and beyond, become numeric cells:
                // "1200.5" at row 1, column 2 is stored as the number 1200.5; every other cell is
                // text.
                const bool amount = r > 0 && c >= 2 && !v.empty();
                if (amount) sheet.amount(static_cast<int>(r), static_cast<int>(c), std::stod(v), plain);
                else sheet.text(static_cast<int>(r), static_cast<int>(c), v);
            }
        const XlsxBytes bytes = sheet.encode();
        // Copies the encoded workbook bytes into a QByteArray for writing to disk.
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    };
    const std::vector<std::string> header{"科目编码", "科目名称", "期初借方", "期初贷方"};
    const QString nothing =
        QStringLiteral("未导入期初余额：余额表中没有识别出科目余额行。请确认所选文件是含科目编码与余额的科目余额表。");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString toast;
    };
    const Case cases[] = {
        {"csv header only", QByteArrayLiteral("\xEF\xBB\xBF科目编码,科目名称,期初借方,期初贷方\r\n"), nothing},
        {"workbook header only", workbook({header}), nothing},
        {"workbook rows",
         workbook({header, {"1001", "库存现金", "1200.5", ""}, {"4001", "实收资本", "", "1200.5"}, {"", "合计", "1200.5", "1200.5"}}),
         QStringLiteral("导入完成：科目余额表导入：识别 2 个科目余额；本地期初余额 2 条，生效期间 2024-02")},
    };
    openNewBooks();
    onPause([](int) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(dialogs.path);
        // Truncates the same picked path so each case uploads only its own bytes.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        toasts.clear();
        prompter.confirmAnswers = {true};
        runTask(page->model()->importOpeningBalance());
        EXPECT_EQ(toasts, (QStringList{QStringLiteral("导入中…"), c.toast}));
    }
    // Read after all cases: only the workbook-rows case may have written balances.
    const auto balances =
        runTask(ledger->run([](LocalLedger& l) { return l.listOpeningBalanceSummaries(kOpeningBalanceImportTax, std::nullopt, std::nullopt, "", 50); }));
    std::vector<std::string> written;
    for (const auto& b : balances)
        written.push_back(b.value("class_id", "") + " " + std::to_string(b.value("debit", 0.0)) + "/" +
                          std::to_string(b.value("credit", 0.0)));
    EXPECT_EQ(written, (std::vector<std::string>{"1001 1200.500000/0.000000", "4001 0.000000/1200.500000"}));
}

// A failure to read the books is told as such, not as books that already hold data.
TEST_F(OpeningImportTest, AFailedCheckIsToldAsTheFailure) {
    openNewBooks();
    // With the database closed, the eligibility check fails before any question is asked.
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    runTask(page->model()->importOpeningBalance());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_NE(toasts[0], QStringLiteral("该账套已有数据，不能再次初始化期初余额"));
    // The expected text is what page_kit renders for a StateError with the closed ledger's
    // message.
    EXPECT_EQ(toasts[0], page_kit::failureText(std::make_exception_ptr(StateError("LocalLedger 未初始化"))));
    // A failed check leaves the import offered; it does not treat the books as full.
    EXPECT_TRUE(page->model()->canImportOpening());
    EXPECT_TRUE(prompter.confirms.empty());
}

TEST_F(OpeningImportTest, OfflineAccountIsRefusedBeforeAnyQuestion) {
    openNewBooks();
    // One 503 on user info during bootstrap puts the account offline, as asserted on the next
    // lines.
    service.script("GET", "/api/v1/user/info", standin::Answer::empty(503), 1);
    runTask(auth.bootstrap());
    ASSERT_TRUE(auth.offline());
    runTask(page->model()->importOpeningBalance());
    // The offline refusal comes before any confirm prompt and before any upload.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("需要联网才能初始化期初余额")});
    EXPECT_TRUE(prompter.confirms.empty());
    EXPECT_TRUE(service.requestsTo(kGenerate).empty());
}

TEST_F(OpeningImportTest, InvalidFromMonthImportsIntoTheCurrentMonth) {
    openNewBooks();
    // Month 13 is not valid, so the import falls back to PeriodUtil::currentMonth for both the
    // message and the upload.
    page->model()->setRange(QStringLiteral("2024-13"), QStringLiteral("2024-02"));
    // Failing the task at the first pause ends the run quickly; only the month is checked.
    onPause([&](int) { answerTask(3, Json::array(), "无法识别"); });
    runTask(page->model()->importOpeningBalance());
    const std::string current = PeriodUtil::currentMonth();
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_TRUE(prompter.confirms[0].message.contains(QString::fromStdString("期初余额生效期间：" + current + "（当前查询起始月）")));
    EXPECT_EQ(service.requestsTo(kGenerate).at(0).part("period")->content, current);
}

struct FailureCase {
    const char* name;
    std::function<void(OpeningImportTest&)> arrange;
    QString toast;
    // false means no local task is expected, because the upload itself never got through.
    bool taskMarked;
    // The error_msg expected on the local task marked failed.
    QString reason;
};
const std::vector<FailureCase> kFailureCases = {
    {"upload without network",
     [](OpeningImportTest& t) { t.service.script("POST", kGenerate, standin::Answer::dropped(), 1); },
     QStringLiteral("需要联网才能使用初始化期初余额"), false, {}},
    {"task failed without a message",
     [](OpeningImportTest& t) { t.onPause([&t](int) { t.answerTask(3, Json::array(), "  "); }); },
     QStringLiteral("导入失败"), true, QStringLiteral("导入失败")},
    {"task failed with its reason",
     [](OpeningImportTest& t) { t.onPause([&t](int) { t.answerTask(3, Json::array(), "表格缺少科目编码列"); }); },
     QStringLiteral("表格缺少科目编码列"), true, QStringLiteral("表格缺少科目编码列")},
    {"task read refused by the service",
     [](OpeningImportTest& t) {
         // From this pause on, the next task read gets a 400 envelope, and its message becomes the
         // toast and the recorded reason.
         t.onPause([&t](int) {
             t.service.script("GET", kTaskPath,
                              standin::Answer::envelope(Json(), 400, "任务服务繁忙"), 1);
         });
     },
     QStringLiteral("任务服务繁忙"), true, QStringLiteral("任务服务繁忙")},
    {"never finishes",
     [](OpeningImportTest& t) {
         // Shared so the clock and the pauses move the same time point; each pause adds 2 seconds
         // until the import's deadline passes without real waiting.
         auto now = std::make_shared<TimePoint>(Clock::now());
         Clock::setForTesting([now] { return *now; });
         t.onPause([now](int) { *now += std::chrono::seconds(2); });
     },
     QStringLiteral("导入超时，请稍后到「智能分录」查看任务 P100001"), true,
     QStringLiteral("导入超时，请稍后到「智能分录」查看任务 P100001")},
};

// The parameter indexes kFailureCases.
class OpeningImportFailureTest : public OpeningImportTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(OpeningImportFailureTest, IsMarkedOnTheLocalTaskAndReleasesTheLock) {
    const FailureCase& c = kFailureCases[GetParam()];
    SCOPED_TRACE(c.name);
    {
        openNewBooks();
        c.arrange(*this);
        runTask(page->model()->importOpeningBalance());
        EXPECT_EQ(toasts, (QStringList{QStringLiteral("导入中…"), c.toast}));
        EXPECT_EQ(notices, QStringList{c.toast});  // a failed long run stays until closed
        EXPECT_EQ(lockReasons, QStringList{kLockReason});
        EXPECT_FALSE(session.navigationLocked());
        EXPECT_FALSE(page->model()->importing());
        EXPECT_TRUE(page->model()->canImportOpening());
        const auto tasks = localTasks();
        if (!c.taskMarked) {
            EXPECT_TRUE(tasks.empty());
            // A case with no local task has nothing more to check.
            return;
        }
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0]["posting_id"], "P100001");
        EXPECT_EQ(tasks[0]["status"], 3);
        EXPECT_EQ(QString::fromStdString(tasks[0]["error_msg"].get<std::string>()), c.reason);
        EXPECT_EQ(tasks[0]["source_file_name"], "科目余额表.XLSX");
        EXPECT_EQ(tasks[0]["has_source_file"], true);
        // The hash is forgotten after a failure, so the same table may be sent again.
        EXPECT_FALSE(hashKnown());  // cleared, so the same table may be sent again
        EXPECT_TRUE(runTask(ledger->run([](LocalLedger& l) { return l.canImportOpeningBalance(kOpeningBalanceImportTax); })));
    }
}

// Range is end-exclusive, so 0 to 5 covers the five cases; a new case needs the bound raised.
INSTANTIATE_TEST_SUITE_P(Cases, OpeningImportFailureTest, ::testing::Range<size_t>(0, 5));

TEST_F(OpeningImportTest, BooksThatGainDataWhileWaitingAreNotOverwritten) {
    openNewBooks();
    // During the wait the books gain a voucher, then the task completes with a balance.
    onPause([&](int) {
        runTask(ledger->run([](LocalLedger& l) {
            test::seedVoucher(l.db(), kOpeningBalanceImportTax, test::SeedVoucher("2024-02", 1, "", "x", {test::SeedLine("1001", "库存现金", 0, "1")}));
        }));
        Json entries = Json::array();
        entries.push_back(sheetEntry("1001", "库存现金", 0, "1200"));
        answerTask(2, entries);
    });
    runTask(page->model()->importOpeningBalance());
    const QString refusal = QStringLiteral("该账套已有数据，不能再次初始化期初余额");
    // The check is repeated at the end of the run, so the same refusal as for full books appears
    // after progress.
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("导入中…"), refusal}));
    const auto tasks = localTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]["status"], 3);
    EXPECT_EQ(QString::fromStdString(tasks[0]["error_msg"].get<std::string>()), refusal);
    const auto stored = runTask(ledger->run([](LocalLedger& l) {
        return l.listOpeningBalanceSummaries(kOpeningBalanceImportTax, std::nullopt, std::nullopt, "", 50);
    }));
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(session.navigationLocked());
}

TEST_F(OpeningImportTest, ArchiveFailureStillRecordsTheTaskUnderThePickedName) {
    openNewBooks();
    // The attachment folder cannot be made: its parent is a plain file.
    const QString blocker = QDir(QString::fromStdString(supportDir.str())).filePath(QStringLiteral("blocked"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    AttachmentStore::setSupportDirectory(blocker.toStdString());
    bool recordedWhilePolling = false;
    onPause([&](int) {
        // While polling, the task is already recorded under the picked name without an archived
        // source, and the table's hash is known.
        const auto tasks = localTasks();
        recordedWhilePolling = tasks.size() == 1 && tasks[0]["source_file_name"] == "科目余额表.XLSX" &&
                               tasks[0]["has_source_file"] == false && hashKnown();
        // Failing the task ends the run once the record has been checked.
        answerTask(3, Json::array(), "无法识别");
    });
    runTask(page->model()->importOpeningBalance());
    EXPECT_TRUE(recordedWhilePolling);
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("导入中…"), QStringLiteral("无法识别")}));
    EXPECT_FALSE(session.navigationLocked());
}

TEST_F(OpeningImportTest, PageClosedWhileWaitingReleasesTheLockAndSaysNothing) {
    openNewBooks();
    onPause([&](int) {
        EXPECT_TRUE(session.navigationLocked());
        // Destroying the page mid-wait must release the lock by itself.
        page.reset();
        EXPECT_FALSE(session.navigationLocked());  // the page lets go on its own
        answerTask(2, Json::array());
    });
    runTask(page->model()->importOpeningBalance());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("导入中…")});
    EXPECT_FALSE(session.navigationLocked());
    EXPECT_EQ(pauses, 1);
    // Nothing more was read or written after the page went.
    EXPECT_EQ(service.requestsTo(kTaskPath).size(), 1u);
    // No balances were written, so the books can still be initialised.
    EXPECT_TRUE(runTask(ledger->run([](LocalLedger& l) { return l.canImportOpeningBalance(kOpeningBalanceImportTax); })));
}

// The cover while the task is read, light and dark, for looking at (scripts/screens).
using OpeningImportScreens = OpeningImportTest;
TEST_F(OpeningImportScreens, CoverWhileTheTaskIsRead) {
    // Skips the test when no screenshot directory is configured.
    TAVRINO_SCREENS_DIR_OR_SKIP(dir);
    openNewBooks();
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        auto root = window(b);
        root->resize(967, 728);  // the page area of the 1200 × 780 window
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // A second page, parented to the window, so the window owns it and lays it out at the
        // page-area size.
        auto* shown = new SubjectBalancePage(SubjectBalanceDeps{*ledger, session, sync, auth, posting}, root.get());
        layout->addWidget(shown);
        root->show();
        ASSERT_TRUE(waitFor([&] { return shown->model()->loadsEnded() > 0 && !shown->model()->loading(); }));
        prompter.confirmAnswers = {true};
        bool saved = false;
        shown->model()->setPollWaitForTesting([&]() -> QCoro::Task<void> {
            // Gives the cover time to paint before it is captured.
            QTest::qWait(30);
            const QString name = b == Brightness::dark ? QStringLiteral("opening_import_dark") : QStringLiteral("opening_import_light");
            saved = shown->importOverlay()->isVisible() && test::saveScreen(root.get(), name);
            // The light run's upload creates P100001 and the dark run's P100002, so each pass
            // fails its own task and ends.
            answerTask(3, Json::array(), "无法识别", "", b == Brightness::dark ? "P100002" : "P100001");
            co_return;
        });
        service.clearLog();
        runTask(shown->model()->importOpeningBalance());
        EXPECT_TRUE(saved);
        // The cover is gone once the failed run has finished.
        EXPECT_FALSE(shown->importOverlay()->isVisible());
    }
}

}  // namespace
}  // namespace tavrino
