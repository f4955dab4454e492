// The smart-posting page against a real ledger file, the real attachment store and the loopback
// stand-in: picking and de-duplication, the one-at-a-time batch, the status refresh with its
// import, retries, and what survives the page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "api/posting_api.h"
#include "api/subject_api.h"
#include "platform/attachment_store.h"
#include "session/subject_sync_service.h"
#include "ui/pages/posting/posting_page.h"
#include "ui/shell_fixture.h"
#include "util/errors.h"
#include "util/json.h"
#include "widgets/elided_line.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using standin::Json;
using test::runTask;
// Tax id of the one company these tests store and select; local records, vouchers and archived
// documents are all looked up under it.
constexpr const char* kPostingPageTax = "91330100MA2POST001";

// Stands in for the file dialogs: each open returns whatever the test last put in `paths` or
// `folder`, with no window, so a pick runs straight through the model.
class ScriptedDialogs : public FileDialogs {
public:
    QStringList paths;
    QString folder;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return paths; }
    QCoro::Task<QString> openFolder(QString) override { co_return folder; }
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString) override { co_return QString{}; }
};

// One ledger line in the JSON shape a posting task carries, with side 0 as debit and 1 as credit;
// every line is dated inside 2024-02, the period the fixture selects.
Json entry(const std::string& code, const std::string& name, int side, const std::string& amount) {
    Json e = Json::object();
    e["class_id"] = code;
    e["class_name"] = name;
    e["class_side"] = side;
    e["amount"] = amount;
    e["resume"] = "办公用品";
    e["date_record"] = "2024-02-10";
    return e;
}

// A balanced purchase of `lines` lines: debits of 10, one credit of the total.
Json purchase(int lines = 2) {
    // With lines = 9 this gives eight debits of 10.00 and one credit of "80.00" (10 × 8), so any
    // count of 2 or more balances.
    Json list = Json::array();
    for (int i = 0; i < lines - 1; ++i) list.push_back(entry("5602", "管理费用", 0, "10.00"));
    list.push_back(entry("1002", "银行存款", 1, std::to_string(10 * (lines - 1)) + ".00"));
    return list;
}

// Two vouchers in one task: groups "A" and "B", each a balanced pair of 10.
Json twoVouchers() {
    // The voucher_group tag splits one task's four lines into two vouchers, which the refresh test
    // expects to be numbered as two separate vouchers.
    Json list = Json::array();
    for (const char* group : {"A", "B"}) {
        // `e` is a copy of each line, so it can be tagged with its group and then moved into the
        // list.
        for (Json e : {entry("5602", "管理费用", 0, "10.00"), entry("1002", "银行存款", 1, "10.00")}) {
            e["voucher_group"] = group;
            list.push_back(std::move(e));
        }
    }
    return list;
}

class PostingPageTest : public test::ShellFixture {
protected:
    // The store's folder and owner and the scripted dialogs are in place before any page is built,
    // since picking and archiving go through them.
    PostingPageTest() {
        AttachmentStore::setSupportDirectory(supportDir.str());
        AttachmentStore::setOwnerUid(1);
        FileDialogs::install(&dialogs);
    }
    ~PostingPageTest() override {
        // The page is destroyed first, while the dialogs and the store settings it may still reach
        // are installed; the rest is undone after it.
        page.reset();
        FileDialogs::install(nullptr);
        AttachmentStore::setOwnerUid(0);
        AttachmentStore::setSupportDirectory("");
    }

    // A token the service accepts; no user is loaded, so no subject-library sync runs beside the
    // page (the sign-in lock has its own test through the real sign-in).
    void open(bool withCompany = true) {
        signInSeedUser();
        addCompany("甲公司", kPostingPageTax);
        if (withCompany) selectCompany();
        // Recorded toasts let each test read the model's last message as `toasts.last()`.
        page = std::make_unique<PostingPage>(PostingDeps{*ledger, session, auth, posting, sync});
        QObject::connect(page->model(), &PostingPageModel::toast, [this](const QString& t) { toasts << t; });
        // Waits for the page's first load to end, so the history and local tasks are read before
        // the test acts.
        ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0; }));
    }
    void selectCompany() {
        CompanyItem c;
        c.company_name = "甲公司";
        c.tax_id = kPostingPageTax;
        session.selectCompany(c);
    }
    PostingPageModel& model() { return *page->model(); }

    // Writes a real file under the temporary folder; tests give each file distinct bytes, because
    // duplicates are judged by content and equal bytes would be skipped.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(QString::fromStdString(fileDir.str())).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    void pick(QStringList paths) {
        dialogs.paths = std::move(paths);
        // Runs the pick to its end, so the queue and the toast are settled when `pick` returns.
        runTask(model().pickFiles());
    }
    // n distinct files queued and uploaded.
    void upload(int n) {
        QStringList paths;
        for (int i = 1; i <= n; ++i)
            paths << file(QStringLiteral("单据%1.pdf").arg(i), QByteArray("document ") + QByteArray::number(i));
        pick(paths);
        // Every queued job is uploaded before `upload` returns, so each job has its service id
        // afterwards.
        runTask(model().startBatch());
    }
    std::string postingIdOf(int job) { return model().jobs().at(job)->postingId; }
    void answer(const std::string& id, int status, Json entries = Json::array(), const std::string& error = "") {
        const auto task = service.postingTask(id);
        ASSERT_TRUE(task.has_value()) << "the service has no task " << id;
        Json t = *task;
        t["status"] = status;
        t["entries"] = std::move(entries);
        t["error_msg"] = error;
        service.setPostingTask(id, t);
    }
    std::optional<LocalPostingTaskOrigin> origin(const std::string& id) {
        // Reads the local record through the ledger worker; empty when no task with that id was
        // recorded.
        return runTask(ledger->run([id](LocalLedger& l) { return l.localPostingTaskOrigin(id); }));
    }
    // The local record of a task that must exist: a failure (not a crash) when it does not.
    LocalPostingTaskOrigin recorded(const std::string& id) {
        auto o = origin(id);
        if (!o) {
            ADD_FAILURE() << "no local record of task " << id;
            // Returns an empty record so the calling test goes on and reports its own checks.
            return {};
        }
        return *o;
    }
    // Every widget inside the list's tiles, in tree order.
    QList<QWidget*> tileWidgets() {
        QList<QWidget*> out;
        // Each tile followed by all its descendants, so comparing two snapshots shows whether any
        // widget was replaced.
        for (QWidget* tile : page->tiles()) out << tile << tile->findChildren<QWidget*>();
        return out;
    }
    std::vector<LocalVoucher> vouchers(const std::string& period) {
        return runTask(ledger->run([period](LocalLedger& l) { return l.listVouchers(kPostingPageTax, period); }));
    }
    int taskReads() {
        int n = 0;
        for (const auto& r : service.requests())
            if (r.method == "GET" && r.path.rfind("/api/v1/posting/", 0) == 0) ++n;
        return n;
    }

    test::TempDir supportDir;
    test::TempDir fileDir;
    ScriptedDialogs dialogs;
    // Declared after the fixture's `api`, `auth` and `ledger`, and `sync` after `subjectApi`,
    // because members are built in declaration order; `page` is last, so it is also destroyed
    // first.
    PostingApi posting{api};
    SubjectApi subjectApi{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    std::unique_ptr<PostingPage> page;
    QStringList toasts;
};

TEST_F(PostingPageTest, PickingSkipsQueueAndLocalDuplicatesAndAnEmptyFolderAddsNothing) {
    open();
    const QString a = file(QStringLiteral("发票.pdf"), "invoice A");
    // The same path twice: one job is queued and one is skipped as a queue duplicate, while the
    // pick label still counts both files chosen.
    pick({a, a});
    ASSERT_EQ(model().jobs().size(), 1u);
    EXPECT_EQ(toasts.last(), QStringLiteral("已加入 1 · 跳过 队列重复 1"));
    EXPECT_EQ(model().pickLabel(), QStringLiteral("已选 2 个文件"));
    EXPECT_EQ(model().startLabel(), QStringLiteral("开始智能分录（1）"));

    // A pending local task with the same content.
    const QString b = file(QStringLiteral("回单.pdf"), "receipt B");
    // The SHA-256 hex of the file's bytes, so the pending local task matches the file picked next
    // by its content.
    const std::string hash = QCryptographicHash::hash("receipt B", QCryptographicHash::Sha256).toHex().toStdString();
    runTask(ledger->run([hash](LocalLedger& l) {
        PostingSourceFileOptions o;
        o.fileHash = hash;
        o.status = kPostingProcessing;
        // Recorded as still processing under this company, which makes the new file count as
        // already handled locally.
        l.savePostingSourceFile("回单.pdf", "", "P-OLD", kPostingPageTax, o);
    }));
    // The only file is a local duplicate, so the toast says everything was skipped and the queue
    // stays at one job.
    pick({b});
    EXPECT_EQ(toasts.last(), QStringLiteral("全部跳过（本地已处理 1）"));
    EXPECT_EQ(model().jobs().size(), 1u);

    dialogs.folder = QString::fromStdString(fileDir.str()) + QStringLiteral("/空文件夹");
    QDir().mkpath(dialogs.folder);
    // The folder holds only an .exe, so the folder pick finds nothing to post and the pick label
    // keeps its previous count.
    file(QStringLiteral("空文件夹/说明.exe"), "x");
    runTask(model().pickFolder());
    EXPECT_EQ(toasts.last(), QStringLiteral("未找到可分录文件"));
    EXPECT_EQ(model().pickLabel(), QStringLiteral("已选 2 个文件"));
}

// Without a selected company, files still queue, but the start label and the batch ask for a
// company first and no generate request is sent.
TEST_F(PostingPageTest, WithoutCompanyFilesQueueButTheBatchRefuses) {
    open(false);
    pick({file(QStringLiteral("a.pdf"), "a")});
    EXPECT_EQ(model().jobs().size(), 1u);
    EXPECT_EQ(model().startLabel(), QStringLiteral("开始智能分录（请先选择企业）"));
    runTask(model().startBatch());
    EXPECT_EQ(toasts.last(), QStringLiteral("请先到「企业管理」新增并选中企业，再开始分录"));
    EXPECT_TRUE(service.requestsTo("/api/v1/posting/generate").empty());
}

// The status line sends the user to the sidebar entry by the name the sidebar shows.
TEST_F(PostingPageTest, StatusLineNamesTheSettingsEntry) {
    open();
    EXPECT_TRUE(model().statusLine().contains(QStringLiteral("（可在「系统设置」修改）"))) << model().statusLine().toStdString();
}

// One upload: the multipart request carries the session's tax id and period, with no user_ask part
// for an empty note, and the job ends submitted at full progress.
TEST_F(PostingPageTest, AcceptedUploadIsArchivedRecordedWithItsPeriodAndListedAsProcessing) {
    open();
    upload(1);
    EXPECT_EQ(toasts.last(), QStringLiteral("上传结束：预处理成功 1 · 失败 0（未等待识别）"));
    const auto sent = service.requestsTo("/api/v1/posting/generate");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_NE(sent[0].part("tax_id"), nullptr);
    EXPECT_EQ(sent[0].part("tax_id")->content, kPostingPageTax);
    ASSERT_NE(sent[0].part("period"), nullptr);
    EXPECT_EQ(sent[0].part("period")->content, "2024-02");
    EXPECT_EQ(sent[0].part("user_ask"), nullptr);  // blank note

    const auto& job = *model().jobs().at(0);
    EXPECT_EQ(job.phase, JobPhase::submitted);
    EXPECT_EQ(job.uploadProgress(), 1.0);
    EXPECT_EQ(job.message, QStringLiteral("预处理成功 · 任务 ") + QString::fromStdString(job.postingId) +
                               QStringLiteral("\n可稍后刷新任务状态"));
    // The service answered status 0: recorded and listed as 1.
    ASSERT_EQ(model().history().size(), 1u);
    // Shown as a job tile and not repeated in the pending-only list, which stays empty.
    EXPECT_EQ(model().history()[0].status, kPostingProcessing);
    const auto row = origin(job.postingId);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->period, "2024-02");
    // The uploaded document was copied into the attachment store, at the path the local record
    // keeps.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(row->sourceFilePath)));
    const auto listed = runTask(ledger->run([](LocalLedger& l) { return l.listActiveLocalPostingTasks(kPostingPageTax); }));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].status, kPostingProcessing);
    // Shown once, as the job's tile.
    EXPECT_TRUE(model().pendingOnly().empty());
}

// Stopping while the third upload runs lets that upload finish, so three generate requests go out
// and the fourth and fifth jobs end cancelled with no progress.
TEST_F(PostingPageTest, StoppingDuringTheThirdOfFiveUploadsCancelsTheRest) {
    open();
    QStringList paths;
    for (int i = 1; i <= 5; ++i) paths << file(QStringLiteral("f%1.pdf").arg(i), QByteArray::number(i * 7));
    pick(paths);
    QObject::connect(page->model(), &PostingPageModel::changed, [this] {
        const auto& jobs = model().jobs();
        // `changed` fires many times per upload; the `stopRequested` check makes the test call
        // `stopBatch` only once.
        if (jobs.size() == 5 && jobs[2]->phase == JobPhase::uploading && !model().stopRequested()) model().stopBatch();
    });
    runTask(model().startBatch());
    const auto& jobs = model().jobs();
    EXPECT_EQ(jobs[2]->phase, JobPhase::submitted);
    for (int i : {3, 4}) {
        EXPECT_EQ(jobs[i]->phase, JobPhase::cancelled);
        EXPECT_EQ(jobs[i]->message, QStringLiteral("已停止"));
        EXPECT_EQ(jobs[i]->uploadProgress(), 0.0);
    }
    EXPECT_EQ(toasts.last(), QStringLiteral("上传结束：预处理成功 3 · 失败 0（未等待识别）"));
    EXPECT_EQ(service.requestsTo("/api/v1/posting/generate").size(), 3u);
}

TEST_F(PostingPageTest, RefreshImportsFinishedTasksAndQueriesOnlyTheRestAgain) {
    open();
    upload(5);
    // Job 0 finishes with nine lines, job 1 with two vouchers, job 2 fails, job 3 is still
    // processing and job 4 keeps its first answer, giving 2 finished, 2 processing and 1 failed.
    answer(postingIdOf(0), 2, purchase(9));
    answer(postingIdOf(1), 2, twoVouchers());
    answer(postingIdOf(2), 3, Json::array(), "无法识别");
    answer(postingIdOf(3), 1);
    // Imports go to the period recorded at upload (2024-02), not to the session's new period, as
    // the voucher counts below check.
    session.setPeriod("2024-05");  // the books move on; the tasks stay in their upload's period

    runTask(model().refreshTaskStatuses());
    EXPECT_TRUE(toasts.contains(QStringLiteral("状态刷新：已完成 2 · 处理中 2 · 失败 1")));
    const auto& jobs = model().jobs();
    // Each tile names its vouchers by word and number, every one of them.
    const QString written[] = {QStringLiteral("已完成并入库 · 记-1"), QStringLiteral("已完成并入库 · 记-2、记-3")};
    for (int i : {0, 1}) {
        ASSERT_TRUE(jobs[i]->localVoucherId.has_value());
        EXPECT_EQ(jobs[i]->phase, JobPhase::success);
        EXPECT_EQ(jobs[i]->message, written[i]);
    }
    EXPECT_TRUE(page->listTexts().contains(written[1]));
    EXPECT_TRUE(test::saveScreen(page.get(), "posting_tile_voucher_labels"));
    EXPECT_EQ(jobs[2]->phase, JobPhase::failed);
    EXPECT_EQ(jobs[2]->message, QStringLiteral("无法识别"));
    EXPECT_EQ(jobs[3]->message, QStringLiteral("预处理成功 · 处理中（任务 ") + QString::fromStdString(postingIdOf(3)) +
                                    QStringLiteral("）"));
    EXPECT_EQ(vouchers("2024-02").size(), 3u);
    EXPECT_TRUE(vouchers("2024-05").empty());

    const QStringList texts = page->listTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("…共 9 行")));
    ASSERT_TRUE(jobs[0]->detail.has_value());
    const QStringList lines = PostingPageModel::detailLines(*jobs[0]->detail);
    // A detail of nine lines is shown as six lines followed by a line naming the total of 9, seven
    // lines in all.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("借  5602 管理费用  10.00"));
    EXPECT_EQ(lines[6], QStringLiteral("…共 9 行"));

    service.clearLog();
    runTask(model().refreshTaskStatuses());
    // The two imported tasks are not read again; the failed, processing and unanswered ones are: 3
    // reads.
    EXPECT_EQ(taskReads(), 3);
}

TEST_F(PostingPageTest, AFinishedTaskThatWroteNoVoucherIsCountedApartAndAskedAgain) {
    open();
    upload(2);
    answer(postingIdOf(0), 2, purchase(2));
    // Status 2 with no entries counts as finished, but the job ends as recognized, without a
    // voucher, and appears in its own counter.
    answer(postingIdOf(1), 2);  // finished, nothing to book
    runTask(model().refreshTaskStatuses());
    EXPECT_TRUE(toasts.contains(QStringLiteral("状态刷新：已完成 2 · 处理中 0 · 失败 0")));
    const auto& jobs = model().jobs();
    EXPECT_EQ(jobs[0]->phase, JobPhase::success);
    EXPECT_EQ(jobs[1]->phase, JobPhase::recognized);
    EXPECT_EQ(jobs[1]->message, QStringLiteral("识别成功，已同步本地"));
    EXPECT_EQ(model().countersLine2(), QStringLiteral("预处理成功 0 · 已入库 1 · 失败 0 · 未生成凭证 1"));
    const QStringList texts = page->listTexts();
    EXPECT_EQ(texts.count(QStringLiteral("已入库")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("识别成功 · 未生成凭证")), 1);

    service.clearLog();
    runTask(model().refreshTaskStatuses());
    // The imported task is not read again, but the finished one with no voucher is.
    EXPECT_EQ(taskReads(), 1);  // only the one without a voucher
}

// A refresh that the service or the books fail says what failed on the task's line and in its
// count, ends (its flag cleared), and the next refresh runs.
TEST_F(PostingPageTest, ARefreshFailedByTheServiceOrTheBooksSaysWhatFailedAndTheNextRuns) {
    open();
    upload(1);
    const std::string id = postingIdOf(0);
    auto queryOnly = [this](bool on) {
        runTask(ledger->run([on](LocalLedger& l) { l.db().exec(on ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0"); }));
    };
    const struct {
        const char* fault;
        std::function<void()> inject, lift;
        QString line;
    } cases[] = {
        {"the service", [&] { service.script("GET", "/api/v1/posting/" + id, standin::Answer::empty(503), 1); }, [] {},
         QStringLiteral("查询失败：服务器异常，请稍后重试")},
        {"the books (read-only)", [&] { queryOnly(true); }, [&] { queryOnly(false); },
         QStringLiteral("查询失败：没有权限写入本地文件（文件只读或权限不足），本次操作未能保存，已保存的账套数据没有丢失。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        c.inject();
        runTask(model().refreshTaskStatuses());
        // The fault is lifted before the checks, so the follow-up refresh runs against a working
        // service and working books.
        c.lift();
        EXPECT_EQ(model().jobs().at(0)->message, c.line);
        EXPECT_EQ(toasts.last(), QStringLiteral("状态刷新：已完成 0 · 处理中 0 · 失败 1"));
        EXPECT_FALSE(model().refreshing());
        // And the next refresh runs.
        service.clearLog();
        runTask(model().refreshTaskStatuses());
        EXPECT_EQ(taskReads(), 1);
        // The task was never answered beyond its upload, so the next refresh counts it as
        // processing.
        EXPECT_EQ(toasts.last(), QStringLiteral("状态刷新：已完成 0 · 处理中 1 · 失败 0"));
    }
}

TEST_F(PostingPageTest, ARefreshOfOneTaskLeavesTheOtherTilesAsTheyWere) {
    open();
    upload(3);
    answer(postingIdOf(0), 3, Json::array(), "模糊");
    runTask(model().refreshTaskStatuses());
    // The failed job moves to the history, so the page shows three tiles in all.
    model().clearFinished();  // the failed task moves to the history
    ASSERT_EQ(page->tiles().size(), 3);
    const QList<QWidget*> tiles = page->tiles();
    const QList<QWidget*> before = tileWidgets();
    const QStringList textsBefore = page->listTexts();

    // One task answers; the others are still being recognised.
    answer(postingIdOf(1), 3, Json::array(), "票面模糊");
    runTask(model().refreshTaskStatuses());
    // After another refresh the same three tile widgets stay in place and no child is replaced,
    // while only their texts change.
    EXPECT_EQ(page->tiles(), (QList<QWidget*>{tiles[0], tiles[1], tiles[2]}));
    EXPECT_EQ(tileWidgets(), before);
    EXPECT_NE(page->listTexts(), textsBefore);
    EXPECT_TRUE(page->listTexts().contains(QStringLiteral("票面模糊")));
}

TEST_F(PostingPageTest, FileNamesAreCutAtTheWidthTheTileGivesThemAndShownWholeOnHover) {
    open();
    const QString name = QStringLiteral("4月份 办公用品采购增值税专用发票 第一联 发票联 杭州某某科技有限公司.pdf");
    pick({file(name, "long name")});
    page->resize(1200, 780);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ElidedLine* label = nullptr;
    // Finds the visible label that holds the whole file name.
    for (auto* l : page->findChildren<ElidedLine*>())
        if (l->fullText() == name && l->isVisible()) label = l;
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(waitFor([&] { return label->width() > 300; }));
    EXPECT_EQ(label->toolTip(), name);
    // The shown text must equal Qt's right elision of the name at the label's current width, so
    // the cut follows the tile's width.
    EXPECT_EQ(label->text(), label->fontMetrics().elidedText(name, Qt::ElideRight, label->width()));
    EXPECT_GT(label->text().size(), 20);

    // A narrower window cuts it again at the new width.
    page->resize(800, 780);
    ASSERT_TRUE(waitFor([&] { return label->width() < 300; }));
    EXPECT_EQ(label->text(), label->fontMetrics().elidedText(name, Qt::ElideRight, label->width()));
}

TEST_F(PostingPageTest, AFetchedTaskOfAnotherCompanyOrIdImportsNothing) {
    open();
    upload(2);
    ASSERT_TRUE(service.postingTask(postingIdOf(0)) && service.postingTask(postingIdOf(1)));
    Json foreign = *service.postingTask(postingIdOf(0));
    foreign["status"] = 2;
    foreign["entries"] = purchase();
    // A finished task now claiming another tax id and one claiming another posting id are both
    // refused as not matching the local record.
    foreign["tax_id"] = "91110000OTHER0000X";
    service.setPostingTask(postingIdOf(0), foreign);
    Json renamed = *service.postingTask(postingIdOf(1));
    renamed["status"] = 2;
    renamed["entries"] = purchase();
    renamed["posting_id"] = "P-SOMEONE-ELSE";
    service.setPostingTask(postingIdOf(1), renamed);

    runTask(model().refreshTaskStatuses());
    for (int i : {0, 1}) {
        EXPECT_EQ(model().jobs()[i]->message, QStringLiteral("查询失败：任务与本地记录不符"));
        EXPECT_EQ(model().jobs()[i]->phase, JobPhase::submitted);
        // The refusal leaves the job submitted and its local record under this company; no voucher
        // is written and nothing is recorded under the foreign id.
        EXPECT_EQ(recorded(postingIdOf(i)).taxId, kPostingPageTax);
    }
    EXPECT_TRUE(vouchers("2024-02").empty());
    EXPECT_FALSE(origin("P-SOMEONE-ELSE").has_value());
}

TEST_F(PostingPageTest, AFinishedTaskWhoseImportFailedStaysListedAndTheNextRefreshImportsIt) {
    open();
    upload(1);
    const std::string id = postingIdOf(0);
    answer(id, 2, purchase());
    runTask(ledger->run([](LocalLedger& l) {
        // A trigger that aborts every voucher insert with its own message, so the import fails
        // inside the books after the task is fetched.
        l.db().exec("CREATE TRIGGER no_vouchers BEFORE INSERT ON local_vouchers BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
    }));
    runTask(model().refreshTaskStatuses());
    EXPECT_EQ(toasts.last(), QStringLiteral("状态刷新：已完成 0 · 处理中 0 · 失败 1"));
    model().clearFinished();  // the job's tile gives way to the history entry
    // Either the job's tile is gone or it stayed as submitted; both leave the task for the
    // history.
    ASSERT_TRUE(model().jobs().empty() || model().jobs()[0]->phase == JobPhase::submitted);
    model().clearQueued();

    // Reopened: the task is listed with its reason.
    page.reset();
    // A new page reads the pending task from the books and shows the program's own failure text
    // instead of the database's message.
    open();
    ASSERT_EQ(model().pendingOnly().size(), 1u);
    EXPECT_EQ(model().pendingOnly()[0].posting_id, id);
    // In the program's words: the store's own text stays home.
    EXPECT_NE(page->listTexts().join("|").indexOf(QStringLiteral("本地账本操作失败")), -1);
    EXPECT_EQ(page->listTexts().join("|").indexOf(QStringLiteral("磁盘已满")), -1);

    // With the trigger dropped, the next refresh imports the task: one voucher, and nothing left
    // pending.
    runTask(ledger->run([](LocalLedger& l) { l.db().exec("DROP TRIGGER no_vouchers"); }));
    runTask(model().refreshTaskStatuses());
    EXPECT_EQ(toasts.last(), QStringLiteral("状态刷新：已完成 1 · 处理中 0 · 失败 0"));
    EXPECT_EQ(vouchers("2024-02").size(), 1u);
    EXPECT_TRUE(model().pendingOnly().empty());
}

TEST_F(PostingPageTest, ClosingThePageWhileTheUploadIsAnsweredStillRecordsItInsideTheCompanyFolder) {
    open();
    Json brief = Json::object();
    brief["id"] = 41;
    // The service hands back ".." as the posting id, and the answer comes 300 ms late, after the
    // page is gone.
    brief["posting_id"] = "..";
    brief["status"] = 0;
    brief["tax_id"] = kPostingPageTax;
    standin::Answer slow = standin::Answer::envelope(brief);
    slow.delay = std::chrono::milliseconds(300);
    service.script("POST", "/api/v1/posting/generate", slow, 1);
    pick({file(QStringLiteral("合同.pdf"), "contract")});
    QObject::connect(page->model(), &PostingPageModel::changed, [this] {
        if (!model().jobs().empty() && model().jobs()[0]->phase == JobPhase::uploading)
            QTimer::singleShot(0, [this] { page.reset(); });
    });
    model().startBatch();
    // The upload's answer is still recorded after the page is destroyed; the source path may be
    // filled in later, so the next wait is separate.
    ASSERT_TRUE(waitFor([&] { return !page && origin("..").has_value(); }));
    ASSERT_TRUE(waitFor([&] { return !recorded("..").sourceFilePath.empty(); }));
    const auto row = recorded("..");
    EXPECT_EQ(row.period, "2024-02");
    const QString companyRoot =
        QDir(QString::fromStdString(AttachmentStore::rootPathForOwner())).filePath(QString::fromLatin1(kPostingPageTax));
    const QString stored = QFileInfo(QString::fromStdString(row.sourceFilePath)).canonicalFilePath();
    // Canonical paths resolve any "..": the archived file must lie under the company's folder in
    // the store, even with an id of "..".
    EXPECT_TRUE(stored.startsWith(QFileInfo(companyRoot).canonicalFilePath() + u'/')) << stored.toStdString();
}

TEST_F(PostingPageTest, RetriesKeepTheDocumentAndANeverSentJobRunsTheWholeQueue) {
    open();
    upload(1);
    const std::string id = postingIdOf(0);
    const std::string archived = recorded(id).sourceFilePath;
    answer(id, 3, Json::array(), "模糊");
    runTask(model().refreshTaskStatuses());
    ASSERT_EQ(model().jobs()[0]->phase, JobPhase::failed);
    // Retrying a failed task resubmits it under the same local record, keeping the archived
    // document and the 2024-02 period.
    runTask(model().retryJob(model().jobs()[0]));
    EXPECT_EQ(model().jobs()[0]->phase, JobPhase::submitted);
    EXPECT_EQ(toasts.last(), QStringLiteral("已重新提交，请刷新任务状态"));
    EXPECT_EQ(recorded(id).sourceFilePath, archived);
    EXPECT_EQ(recorded(id).period, "2024-02");

    // Two uploads that never reached the service, then one more file: retrying the first runs
    // it and the queued one.
    service.script("POST", "/api/v1/posting/generate", standin::Answer::empty(503), 2);
    pick({file(QStringLiteral("x.pdf"), "x"), file(QStringLiteral("y.pdf"), "y")});
    runTask(model().startBatch());
    ASSERT_EQ(model().jobs()[1]->phase, JobPhase::failed);
    ASSERT_EQ(model().jobs()[2]->phase, JobPhase::failed);
    EXPECT_EQ(model().jobs()[1]->uploadProgress(), 0.0);
    pick({file(QStringLiteral("z.pdf"), "z")});
    service.clearLog();
    // Retrying the never-sent first job runs it and the queued z.pdf, two generate requests, while
    // the other failed job stays failed.
    runTask(model().retryJob(model().jobs()[1]));
    EXPECT_EQ(service.requestsTo("/api/v1/posting/generate").size(), 2u);
    EXPECT_EQ(model().jobs()[1]->phase, JobPhase::submitted);
    EXPECT_EQ(model().jobs()[2]->phase, JobPhase::failed);
    EXPECT_EQ(model().jobs()[3]->phase, JobPhase::submitted);
}

TEST_F(PostingPageTest, HistoryRetryAndRefreshRefuseOfflineAndTheRetryKeepsTheDocument) {
    open();
    upload(1);
    const std::string id = postingIdOf(0);
    const std::string archived = recorded(id).sourceFilePath;
    answer(id, 3, Json::array(), "模糊");
    runTask(model().refreshTaskStatuses());
    model().clearFinished();
    ASSERT_EQ(page->retryButtons().size(), 1);
    // The history entry says what it was made from and for which month.
    EXPECT_TRUE(page->listTexts().contains(QStringLiteral("入库属期 2024年2月 · 单据1.pdf"))) << page->listTexts().join("|").toStdString();

    // Offline, both the history retry and the refresh refuse with a toast, and the sign-in lock is
    // shown on the page.
    signInOffline();
    ASSERT_TRUE(auth.offline());
    runTask(model().retryHistoryTask(model().pendingOnly().at(0)));
    EXPECT_EQ(toasts.last(), QStringLiteral("需要联网才能重试"));
    runTask(model().refreshTaskStatuses());
    EXPECT_EQ(toasts.last(), QStringLiteral("需要联网才能查询任务状态"));
    EXPECT_TRUE(page->signInLock()->isVisibleTo(page.get()));

    auth.markOnline();
    // Back online, the history retry resubmits: the entry shows as processing again and the
    // archived path is unchanged.
    runTask(model().retryHistoryTask(model().pendingOnly().at(0)));
    EXPECT_EQ(toasts.last(), QStringLiteral("已重新提交，请刷新任务状态"));
    EXPECT_EQ(model().pendingOnly().at(0).status, kPostingProcessing);
    EXPECT_EQ(recorded(id).sourceFilePath, archived);
}

// The page empty, with a batch (submitted, failed, queued, a fetched detail) and history, and
// locked; light and dark, for looking at (scripts/screens).
using PostingPageScreens = PostingPageTest;
TEST_F(PostingPageScreens, EmptyBatchHistoryAndLocked) {
    open();
    // The page's room in the default 1200×780 window, and in the window's minimum size.
    QSize size(967, 728);
    // Builds a second page inside a themed window of the current size and waits for its first
    // load; the window is returned so the caller controls its lifetime.
    auto shoot = [&](Brightness b) {
        auto root = window(b);
        root->resize(size);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* shown = new PostingPage(PostingDeps{*ledger, session, auth, posting, sync}, root.get());
        layout->addWidget(shown);
        root->show();
        EXPECT_TRUE(waitFor([&] { return shown->model()->loadsEnded() > 0; }));
        return std::make_pair(std::move(root), shown);
    };
    // Each brightness at the page's space in the default window (967×728) and at the minimum size
    // (727×588); a width under 900 adds "_min" to the file names.
    for (const auto& [b, room] : {std::pair{Brightness::light, QSize(967, 728)}, std::pair{Brightness::dark, QSize(967, 728)},
                                  std::pair{Brightness::light, QSize(727, 588)}, std::pair{Brightness::dark, QSize(727, 588)}}) {
        size = room;
        const QString suffix = (b == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
                               (room.width() < 900 ? QStringLiteral("_min") : QString());
        // This shot is taken before `signIn` in the loop and is saved as the locked screen.
        auto [emptyRoot, emptyPage] = shoot(b);
        QTest::qWait(20);
        EXPECT_TRUE(test::saveScreen(emptyRoot.get(), "posting_locked" + suffix));
        emptyRoot.reset();
        signIn();
        auto [root, shown] = shoot(b);
        QTest::qWait(20);
        EXPECT_TRUE(test::saveScreen(root.get(), "posting_empty" + suffix));
        PostingPageModel& m = *shown->model();
        dialogs.paths.clear();
        for (int i = 1; i <= 3; ++i)
            dialogs.paths << file(QStringLiteral("2024年2月 办公用品采购发票（第%1张）%2.pdf").arg(i).arg(suffix),
                                  QByteArray("shot ") + suffix.toUtf8() + QByteArray::number(i));
        runTask(m.pickFiles());
        ASSERT_EQ(m.jobs().size(), 3u);
        runTask(m.startBatch());
        // One task is still processing with its lines read, one failed, one finished with nothing
        // to book; one more file is then queued, so all these states show in the rows shot.
        answer(m.jobs()[0]->postingId, 1, purchase(9));  // still running, its lines already read
        answer(m.jobs()[1]->postingId, 3, Json::array(), "票面模糊，无法识别金额");
        answer(m.jobs()[2]->postingId, 2);  // finished with nothing to book
        runTask(m.refreshTaskStatuses());
        dialogs.paths = {file(QStringLiteral("银行回单%1.png").arg(suffix), QByteArray("queued ") + suffix.toUtf8())};
        runTask(m.pickFiles());
        QTest::qWait(20);
        EXPECT_TRUE(test::saveScreen(root.get(), "posting_rows" + suffix));
        m.clearFinished();
        m.clearQueued();
        QTest::qWait(20);
        EXPECT_TRUE(test::saveScreen(root.get(), "posting_history" + suffix));
        root.reset();
        // Signing out before the next round, which starts again from the locked page.
        auth.logout();
    }
}

}  // namespace
}  // namespace tavrino
