/*
 * Drives the whole application root through its start-up gate against StandinService and checks
 * which view the gate settles on for each sign-in, network and ledger-file state: login, binding
 * required, bind failed or workspace. It also checks which start-up jobs run and how often: the
 * update prompt, heartbeat, subject sync, company push and desktop bridge. Each test first
 * prepares the token store, the support directory or the service's scripted answers, then calls
 * startApp. It then waits on the gate's view and counts recorded requests by path. A parameterised
 * suite checks that the locale chosen at start reaches Qt's own translated strings and file
 * dialog.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractAnimation>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

#include "auth/auth_controller.h"
#include "local/ledger_line_sums.h"
#include "local/local_ledger.h"
#include "local/sqlite.h"
#include "bridge/desktop_bridge_service.h"
#include "platform/attachment_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/theme_controller.h"
#include "ui/pages/account/login_page.h"
#include "ui/pages/desk/workbench_page.h"
#include "ui/shell_page.h"
#include "app_fixture.h"
#include "qt/run_task.h"
#include "ui/file_dialog_answerer.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"
#include "local/ledger_restore_swap.h"
#include "ui/toast_text.h"
#include "util/small_file.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using standin::Answer;
using standin::StandinService;

// Helpers over AppFixture: sign in by storing a token the service issued, count recorded requests
// to one path, seed a user's ledger file before start, and reach the app's ledger worker.
class GateTest : public test::AppFixture {
protected:
    // Only the token is stored, not the user info, so a later startApp finds the user signed in
    // but still has to ask the service who it is.
    void signIn(int64_t uid) { tokenStore().saveToken(service.issueToken(uid)); }
    // Counts every request recorded for this exact path since the test began, so a later count
    // includes the earlier ones.
    size_t count(std::string_view path) { return service.requestsTo(path).size(); }
    // Companies already in the user's ledger file before the program starts.
    void seedCompanies(int64_t uid) {
        // The support directory may not exist yet; the ledger is opened inside it on the next
        // line.
        std::filesystem::create_directories(supportDir());
        LocalLedger l(supportDir());
        // Binding to uid makes this the ledger file that user's later start opens, so the
        // companies below are already there.
        l.bindOwner(uid);
        CompanyFields f;
        f.accountingStandard = "企业会计准则";
        f.taxLoginPassword = "tax-secret";
        f.isZero = 1;
        // The spaces around the name and tax id are there on purpose. The push test expects them
        // trimmed to "甲公司" and "91330000AAA".
        l.upsertCompany(" 甲公司 ", " 91330000AAA ", f);
        // A tax id of spaces only. The push test expects this company to be left out, giving two
        // upserts for three companies.
        l.upsertCompany("无税号公司", "   ");
        l.upsertCompany("乙公司", "91330000BBB");
    }
    LedgerWorker& ledger() { return app->services().ledger; }
};

// A user with both phone and email bound, so every starter runs. The same counts are read again
// after a further auth change to show nothing starts a second time.
TEST_F(GateTest, OnlineUserWithBothContactsReachesTheShellAndEveryStarterRunsOnce) {
    signIn(StandinService::kFullUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    EXPECT_EQ(ledger().ownerUid(), StandinService::kFullUid);
    EXPECT_TRUE(ledger().isOpen());
    EXPECT_EQ(AttachmentStore::ownerUid(), StandinService::kFullUid);
    // The update prompt and heartbeat come after the workspace appears, so they are waited for
    // rather than read at once.
    ASSERT_TRUE(waitFor([&] { return updatePrompts == 1 && count("/api/v1/desktop/heartbeat") == 1; }));
    EXPECT_TRUE(app->services().desktopBridge.running());
    const auto beat = service.requestsTo("/api/v1/desktop/heartbeat")[0].json();
    // The heartbeat body must list device_id as its first key.
    EXPECT_EQ(beat.begin().key(), "device_id");
    // rfind with position 0 can only match at the very start, so this checks that the id begins
    // with "desk-".
    EXPECT_EQ(beat["device_id"].get<std::string>().rfind("desk-", 0), 0u);
    EXPECT_EQ(beat["app_version"], TAVRINO_VERSION);
    EXPECT_TRUE(gate().subjectsSynced());
    EXPECT_TRUE(gate().companiesPushed());
    ASSERT_TRUE(waitFor([&] { return count("/api/v1/subjects/base") == 1; }));
    // Further rebuilds start nothing again.
    emit app->services().auth.changed();
    // settle() runs after the rebuild so any work it queued would already show in the counts
    // below.
    ASSERT_TRUE(settle());
    EXPECT_EQ(updatePrompts, 1);
    EXPECT_EQ(count("/api/v1/desktop/heartbeat"), 1u);
    EXPECT_EQ(count("/api/v1/subjects/base"), 1u);
}

TEST_F(GateTest, OfflineStartWithACachedUserBindsShowsTheHintOnceAndSendsNothingElse) {
    signIn(StandinService::kFullUid);
    // A cached user with both contacts bound. This is what lets an offline start go on to the
    // workspace.
    UserInfo cached;
    cached.uid = StandinService::kFullUid;
    cached.phone = StandinService::kFullPhone;
    cached.email = StandinService::kFullEmail;
    cached.phoneBind = cached.emailBind = true;
    tokenStore().saveUser(cached);
    // The user-info call gets no reply. The test expects the app to treat this as offline
    // (auth.offline below).
    service.script("GET", "/api/v1/user/info", Answer::dropped());
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    EXPECT_TRUE(app->services().auth.offline());
    EXPECT_EQ(ledger().ownerUid(), StandinService::kFullUid);
    ASSERT_TRUE(waitFor([] { return currentTopToast() != nullptr; }));
    EXPECT_EQ(currentTopToast()->message(), "当前离线，已使用本地缓存登录态；需联网的功能暂不可用");
    // The first toast is removed, so after the rebuild a null toast shows that no second hint was
    // made.
    delete currentTopToast();
    emit app->services().auth.changed();
    ASSERT_TRUE(settle());
    EXPECT_EQ(currentTopToast(), nullptr);  // once per window
    const auto requests = service.requests();
    // The failed user-info call is the only request. No heartbeat, sync, push or update check
    // follows while offline.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/v1/user/info");
    EXPECT_FALSE(gate().bridgeStarted());
    EXPECT_EQ(updatePrompts, 0);
}

// A restore cut short and undone at the open is told until the user closes it: no timer takes it
// away (a glance away must not leave the user believing the restore went through), and the toast
// that follows at start-up (the offline hint) ends without taking it along.
TEST_F(GateTest, TheRolledBackRestoreIsToldUntilTheUserClosesIt) {
    // Seeding creates the user's ledger file, which the restore marker below sits beside.
    seedCompanies(StandinService::kFullUid);
    {
        // A restore of the build before cut short right after its marker: nothing moved yet.
        namespace fs = std::filesystem;
        const fs::path support(supportDir());
        const int64_t uid = StandinService::kFullUid;
        // Staging and rollback folders with the same suffix, plus a marker naming them: the shape
        // of a restore that wrote its marker and moved nothing. The open is expected to undo it.
        fs::create_directory(support / (restore_swap::stagingPrefix(uid) + "1"));
        fs::create_directory(support / (restore_swap::rollbackPrefix(uid) + "1"));
        writeSmallFile(restore_swap::markerPath(support, uid),
                  "{\"staging\":\"" + restore_swap::stagingPrefix(uid) + "1\",\"rollback\":\"" +
                      restore_swap::rollbackPrefix(uid) + "1\",\"dbSize\":1,\"fileCount\":0}");
    }
    signIn(StandinService::kFullUid);
    UserInfo cached;
    cached.uid = StandinService::kFullUid;
    cached.phoneBind = cached.emailBind = true;
    tokenStore().saveUser(cached);
    // Start offline, so the offline hint's toast follows the notice and the test can show that its
    // end does not take the notice along.
    service.script("GET", "/api/v1/user/info", Answer::dropped());
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    const QString rolledBack = QStringLiteral(
        "上次从备份恢复时程序意外中断，恢复未完成，已还原为恢复前的账套：当前使用的是恢复前的账套，可重新从备份恢复。");
    ASSERT_TRUE(waitFor([&] { return test::lastingNotices(app->window()) == QStringList{rolledBack}; }))
        << test::lastingNotices(app->window()).join(u'|').toStdString();
    LastingNotice* bar = lastingNoticeOf(app->window());
    ASSERT_NE(bar, nullptr);
    // Nothing in it counts down.
    for (const QTimer* t : bar->findChildren<QTimer*>()) EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(bar->findChildren<QAbstractAnimation*>().isEmpty());
    // The offline hint's toast ends as its timer ends it: the notice stays, on screen, at the top.
    ASSERT_TRUE(waitFor([] { return currentTopToast() != nullptr; }));
    QPointer<TopSnackBanner> toast = currentTopToast();
    // The toast is dismissed directly rather than waiting out its timer; the QPointer turns null
    // once the toast object is gone.
    toast->dismiss();
    ASSERT_TRUE(waitFor([&] { return toast.isNull(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(test::lastingNotices(app->window()), QStringList{rolledBack});
    EXPECT_TRUE(bar->isVisible());
    // A top edge of 0 and the full window width mean the notice lies across the top of the window.
    EXPECT_EQ(bar->geometry().top(), 0);
    EXPECT_EQ(bar->width(), app->window()->width());
    // 知道了 closes it.
    auto* ok = bar->findChild<MacButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->label(), "知道了");
    ok->click();
    ASSERT_TRUE(waitFor([&] { return lastingNoticeOf(app->window()) == nullptr; }));
}

// Offline with no cached user: the contacts cannot be known, so the gate asks for binding and
// binds no ledger (boundUid 0).
TEST_F(GateTest, OfflineWithoutACachedUserGetsTheBindingPageAndNoLedger) {
    signIn(StandinService::kFullUid);
    service.script("GET", "/api/v1/user/info", Answer::dropped());
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindRequired));
    EXPECT_FALSE(ledger().isOpen());
    EXPECT_EQ(gate().boundUid(), 0);
}

TEST_F(GateTest, UserWithoutEmailGetsTheBindingPageWithPushAndSyncButNoBridgeOrUpdate) {
    signIn(StandinService::kPhoneOnlyUid);
    seedCompanies(StandinService::kPhoneOnlyUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindRequired));
    // The subject sync and company push both run for this user, even though the gate stops at the
    // binding page.
    ASSERT_TRUE(waitFor([&] { return count("/api/v1/subjects/base") == 1 && count("/api/v1/company/upsert") == 2; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(gate().companiesPushed());
    const auto pushes = service.requestsTo("/api/v1/company/upsert");
    ASSERT_EQ(pushes.size(), 2u);  // the company without a tax id is skipped
    // In the ledger's list order (by name): 乙 before 甲.
    const auto second = pushes[0].json();
    const auto first = pushes[1].json();
    EXPECT_EQ(first["tax_id"], "91330000AAA");
    EXPECT_EQ(first["company_name"], "甲公司");
    // 甲公司 was seeded with an accounting standard and is sent 2; 乙公司 has none set and is sent 1.
    EXPECT_EQ(first["standard"], 2);
    EXPECT_EQ(first["is_zero"], true);
    EXPECT_EQ(first["tax_login_password"], "tax-secret");
    EXPECT_EQ(second["tax_id"], "91330000BBB");
    EXPECT_EQ(second["standard"], 1);
    // With the email missing, nothing else runs: no heartbeat, no release check, no update prompt
    // and no bridge.
    EXPECT_EQ(count("/api/v1/desktop/heartbeat"), 0u);
    EXPECT_EQ(count("/api/v1/client/desktop_release"), 0u);
    EXPECT_EQ(updatePrompts, 0);
    EXPECT_FALSE(app->services().desktopBridge.running());
}

TEST_F(GateTest, NoTokenShowsLoginAndSigningInReachesTheShell) {
    startApp();
    ASSERT_TRUE(waitForView(GateView::login));
    // With no token, nothing is sent before the user submits the form.
    EXPECT_EQ(service.requests().size(), 0u);
    // qobject_cast gives null if the gate's current page is not a LoginPage, which the next
    // assertion catches.
    auto* login = qobject_cast<LoginPage*>(gate().page());
    ASSERT_NE(login, nullptr);
    login->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    login->passwordField()->setText(QString::fromStdString(service.password()));
    login->submitButton()->click();
    ASSERT_TRUE(waitForView(GateView::workspace));
    EXPECT_EQ(ledger().ownerUid(), StandinService::kFullUid);
    ASSERT_TRUE(waitFor([&] { return updatePrompts == 1; }));
}

TEST_F(GateTest, SignOutStopsTheBridgeShowsLoginAndClosesTheLedger) {
    signIn(StandinService::kFullUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    ASSERT_TRUE(waitFor([&] { return app->services().desktopBridge.running(); }));
    app->services().auth.logout();
    // The view and the bridge change at once with logout. Closing the ledger finishes later, hence
    // the wait below.
    EXPECT_EQ(gate().view(), GateView::login);
    EXPECT_FALSE(app->services().desktopBridge.running());
    ASSERT_TRUE(waitFor([&] { return !ledger().isOpen() && gate().boundUid() == 0; }));
    EXPECT_EQ(ledger().ownerUid(), 0);
    EXPECT_EQ(AttachmentStore::ownerUid(), 0);
    EXPECT_FALSE(gate().subjectsSynced());
}

TEST_F(GateTest, SigningInAgainAfterSignOutRunsEveryStarterAgain) {
    signIn(StandinService::kFullUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    ASSERT_TRUE(waitFor([&] { return updatePrompts == 1 && count("/api/v1/desktop/heartbeat") == 1; }));
    app->services().auth.logout();
    // Waiting for boundUid 0 makes sure the old ledger is released before signing in again.
    ASSERT_TRUE(waitFor([&] { return gate().boundUid() == 0; }));
    auto* login = qobject_cast<LoginPage*>(gate().page());
    ASSERT_NE(login, nullptr);
    login->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    login->passwordField()->setText(QString::fromStdString(service.password()));
    login->submitButton()->click();
    ASSERT_TRUE(waitForView(GateView::workspace));
    // The counts are cumulative over the test, so 2 means each starter ran exactly once more after
    // the second sign-in.
    ASSERT_TRUE(waitFor([&] { return updatePrompts == 2 && count("/api/v1/desktop/heartbeat") == 2; }));
    EXPECT_EQ(ledger().ownerUid(), StandinService::kFullUid);
    EXPECT_TRUE(gate().subjectsSynced());
    EXPECT_TRUE(gate().companiesPushed());
}

// Of the locales listed, only en_US chooses English. Traditional Chinese, German, "C" and an empty
// name all fall back to zh_CN.
TEST(AppLocaleTest, ChineseUnlessTheSystemSpeaksEnglish) {
    EXPECT_EQ(TavrinoApp::chooseLocale("zh_CN"), "zh_CN");
    EXPECT_EQ(TavrinoApp::chooseLocale("zh_TW"), "zh_CN");
    EXPECT_EQ(TavrinoApp::chooseLocale("en_US"), "en");
    EXPECT_EQ(TavrinoApp::chooseLocale("de_DE"), "zh_CN");
    EXPECT_EQ(TavrinoApp::chooseLocale("C"), "zh_CN");
    EXPECT_EQ(TavrinoApp::chooseLocale(""), "zh_CN");
}

// One row of the locale suite: the locale the system reports, the locale the app should choose,
// and two strings Qt translates itself. Matching those two strings shows the toolkit follows the
// choice.
struct LocaleCase {
    const char* system;
    const char* chosen;
    const char* cancel;  // the toolkit's own button text
    const char* fileType;  // the file dialog's own caption of its type filter
};
// Named by the system locale in test listings (not as raw bytes).
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.system << " -> " << c.chosen; }

class AppLocaleGateTest : public GateTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(AppLocaleGateTest, TheToolkitSpeaksTheLanguageTheRootChose) {
    // Saved so QLocale's default can be put back at the end for the tests that run after this one
    // in the same process.
    const QLocale before;
    // Set before startApp, which reads it as the system's locale.
    systemLocale = QString::fromLatin1(GetParam().system);
    startApp();
    EXPECT_EQ(app->locale(), QString::fromLatin1(GetParam().chosen));
    // The QPlatformTheme context reads Qt's own translation of Cancel. It matches only if Qt's
    // translation for the chosen locale is loaded.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(GetParam().cancel));

    // The program's real file dialog (Qt's own, not the platform's) speaks it too.
    test::FileDialogAnswerer answer{QString()};
    QString fileType;
    answer.inspect = [&](QFileDialog& d) {
        // fileTypeLabel is the object name of the label in Qt's widget-based file dialog, so
        // finding it also shows that dialog is the one in use.
        if (auto* label = d.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) fileType = label->text();
        // A fixed size makes the saved screen the same for every locale.
        d.resize(720, 460);
        test::saveScreen(&d, QStringLiteral("file_dialog_") + QString::fromLatin1(GetParam().chosen));
    };
    const QString picked = test::runTask(FileDialogs::current().saveFile(
        QStringLiteral("导出"), FileDialogs::TypeGroup{QStringLiteral("Excel"), {QStringLiteral("xlsx")}},
        QStringLiteral("科目余额表.xlsx")));
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(fileType, QString::fromUtf8(GetParam().fileType));
    // The app is destroyed before the default locale is restored.
    app.reset();
    QLocale::setDefault(before);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppLocaleGateTest,
                         ::testing::Values(LocaleCase{"en_GB", "en", "Cancel", "Files of type:"},
                                           LocaleCase{"zh_CN", "zh_CN", "取消", "文件类型："},
                                           LocaleCase{"de_DE", "zh_CN", "取消", "文件类型："}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.system); });

// Through the application root: the workbench it builds reads the bridge it started.
TEST_F(GateTest, TheWorkbenchShowsTheSyncItemsTheBridgeHoldsBack) {
    // One balanced posting: bank deposit debited 100, main business revenue credited 100.
    Json entries = Json::array({{{"class_id", "1002"}, {"class_name", "银行存款"}, {"class_side", 0}, {"amount", "100"}},
                                {{"class_id", "5001"}, {"class_name", "主营业务收入"}, {"class_side", 1}, {"amount", "100"}}});
    // Tax id 9199 matches no company in the ledger. The workbench is expected to hold the item
    // back with the "no such company locally" reason.
    service.addSyncItem({{"sync_id", "s1"}, {"kind", "posting"}, {"tax_id", "9199"}, {"period", "2024-02"},
                         {"posting_id", "P1"}, {"has_file", false},
                         {"posting", {{"id", 7}, {"posting_id", "P1"}, {"tax_id", "9199"}, {"status", 2}, {"entries", entries}}}});
    signIn(StandinService::kFullUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    // The workspace page's shell is expected to show the workbench first.
    auto* bench = qobject_cast<WorkbenchPage*>(qobject_cast<WorkspacePage*>(gate().page())->shell()->currentPage());
    ASSERT_NE(bench, nullptr);
    ASSERT_TRUE(waitFor([&] { return bench->syncTodoWidgets().size() == 1; }));
    EXPECT_EQ(bench->model()->syncTodos().at(0).reason, QStringLiteral("本地没有该企业，同步的分录未导入"));
    // The held-back item stays unacknowledged with the service.
    EXPECT_FALSE(service.syncAcked("s1"));
}

TEST_F(GateTest, ABindForTheBoundUserDoesNothingAndQueuedBindsRunInOrder) {
    signIn(StandinService::kFullUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    ASSERT_TRUE(waitFor([&] { return gate().bridgeStarted(); }));
    int sessionChanges = 0;
    // Connected after start-up, so only session changes caused by the two binds are counted.
    QObject::connect(&app->services().session, &AppSession::changed, [&] { ++sessionChanges; });
    // Two binds asked for together: the second waits for the first and then finds the ledger bound.
    bool firstDone = false, secondDone = false;
    // Both binds are requested before either is awaited, so the second is queued behind the first.
    auto bindTwice = [&]() -> QCoro::Task<void> {
        auto a = gate().bindLocalOwner(42);
        auto b = gate().bindLocalOwner(42);
        co_await a;
        firstDone = true;
        co_await b;
        secondDone = true;
    };
    bindTwice();
    ASSERT_TRUE(waitFor([&] { return secondDone; }));
    EXPECT_TRUE(firstDone);
    // One change for two binds: the second finds 42 already bound and does nothing.
    EXPECT_EQ(sessionChanges, 1);  // one real bind deselected the company once
    EXPECT_EQ(ledger().ownerUid(), 42);
    EXPECT_FALSE(gate().bridgeStarted());  // reset by the real bind
}

TEST_F(GateTest, AFailedBindOffersRetryAndSignOutInsteadOfLoadingForever) {
    signIn(StandinService::kFullUid);
    // A folder where the user's ledger file should be: opening it fails.
    const auto blocker = std::filesystem::path(supportDir()) / LocalLedger::dbFileNameForUid(StandinService::kFullUid);
    // A directory with the ledger file's name makes opening the file fail.
    std::filesystem::create_directories(blocker);
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindFailed));
    EXPECT_TRUE(gate().bindFailure().has_value());
    EXPECT_FALSE(gate().companiesPushed());
    QPushButton* retry = nullptr;
    QPushButton* logout = nullptr;
    for (auto* b : gate().page()->findChildren<QPushButton*>()) {
        if (b->text() == "重试") retry = b;
        if (b->text() == "退出登录") logout = b;
    }
    ASSERT_NE(retry, nullptr);
    ASSERT_NE(logout, nullptr);
    // Retry after the cause is gone: the shell.
    std::filesystem::remove_all(blocker);
    retry->click();
    ASSERT_TRUE(waitForView(GateView::workspace));
    EXPECT_EQ(ledger().ownerUid(), StandinService::kFullUid);
}

// The books' lock cannot be taken (a folder where the lock file goes): the system's error names
// the path and says "Is a directory"; the card tells the program's own sentence instead.
TEST_F(GateTest, ASystemErrorOfTheBindIsToldInThePlainSentence) {
    signIn(StandinService::kFullUid);
    // A directory where the lock file should be stops the lock from being taken.
    const auto lock = std::filesystem::path(supportDir()) / (LocalLedger::dbFileNameForUid(StandinService::kFullUid) + ".lock");
    std::filesystem::create_directories(lock);
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindFailed));
    // The sentence keeps the system's error number, but the labels below must not contain the path
    // or the system's own wording.
    EXPECT_EQ(gate().bindFailure(), std::optional<std::string>("本地文件操作失败（系统错误 21），本次操作未能完成。"));
    for (auto* l : gate().page()->findChildren<QLabel*>()) {
        EXPECT_FALSE(l->text().contains(QString::fromStdString(supportDir()))) << l->text().toStdString();
        EXPECT_FALSE(l->text().contains(QStringLiteral("directory"))) << l->text().toStdString();
    }
}

TEST_F(GateTest, BooksHeldByAnotherWindowAreNamedAndRetryTakesThemOnceFree) {
    signIn(StandinService::kFullUid);
    std::filesystem::create_directories(supportDir());
    // A second LocalLedger bound to the same uid holds the books, as another window would.
    auto otherWindow = std::make_unique<LocalLedger>(supportDir());
    otherWindow->bindOwner(StandinService::kFullUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindFailed));
    EXPECT_EQ(gate().bindFailure(), std::optional<std::string>("账套正在其他窗口使用"));
    QStringList labels;
    for (auto* l : gate().page()->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("账套正在其他窗口使用"));
    QPushButton* retry = nullptr;
    for (auto* b : gate().page()->findChildren<QPushButton*>())
        if (b->text() == "重试") retry = b;
    ASSERT_NE(retry, nullptr);
    // Besides retry, the card offers a button that quits the app.
    EXPECT_NE(gate().page()->findChild<QPushButton*>("quitApp"), nullptr);
    otherWindow.reset();  // the other window closes
    retry->click();
    ASSERT_TRUE(waitForView(GateView::workspace));
}

// A file written by another build (no kept sums) with many lines: the loading view says how far
// the one-time filling has come, then the shell opens.
TEST_F(GateTest, TheLoadingViewTellsHowFarFillingTheKeptSumsHasCome) {
    signIn(StandinService::kFullUid);
    seedCompanies(StandinService::kFullUid);
    {
        sql::Database d;
        d.open((std::filesystem::path(supportDir()) / LocalLedger::dbFileNameForUid(StandinService::kFullUid)).string());
        // Removing the kept sums makes the open fill them again, which is what reports progress.
        line_sums::strip(d);
        // The recursive CTE counts from 1 to 40000, giving 40000 vouchers in one period.
        d.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
               "INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, created_at) "
               "SELECT '91330000AAA', '2024-01', i, '2024-01-01', 'x' FROM n");
        d.exec("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, amount) "
               "SELECT v.id, v.tax_id, k.no, '1002', '', k.no > 2, '1' FROM local_vouchers v, (SELECT 1 AS no UNION "
               "ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) k");
    }
    startApp();
    QStringList shown;
    // The handler is connected after startApp and records the progress label only while it is
    // visible on the gate page. The gate is its context object, so it disconnects when the gate
    // goes away.
    QObject::connect(&ledger(), &LedgerWorker::openProgress, &gate(), [&](int) {
        if (auto* note = gate().page() ? gate().page()->findChild<QLabel*>("GateOpenProgress") : nullptr)
            if (note->isVisibleTo(gate().page())) shown << note->text();
    });
    ASSERT_TRUE(waitForView(GateView::workspace));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.front().startsWith("正在整理账簿数据，仅首次打开时需要… ")) << shown.front().toStdString();
    EXPECT_TRUE(shown.front().endsWith("%"));
}

// A big file changed since its last clean close (as after a crash): the loading view says how far
// the whole-file check has come before the books are used.
TEST_F(GateTest, TheLoadingViewTellsHowFarTheCheckAfterAnUncleanExitHasCome) {
    signIn(StandinService::kFullUid);
    seedCompanies(StandinService::kFullUid);
    {
        sql::Database d;
        d.open((std::filesystem::path(supportDir()) / LocalLedger::dbFileNameForUid(StandinService::kFullUid)).string());
        // Each of the 40000 rows gets a 200-character resume (printf '%0200d'). This makes the
        // file big enough for the whole-file check to report progress.
        d.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
               "INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, created_at, resume) "
               "SELECT '91330000AAA', '2024-01', i, '2024-01-01', 'x', printf('%0200d', i) FROM n");
    }
    startApp();
    QStringList shown;
    QObject::connect(&ledger(), &LedgerWorker::openCheckProgress, &gate(), [&](int) {
        if (auto* note = gate().page() ? gate().page()->findChild<QLabel*>("GateOpenProgress") : nullptr)
            if (note->isVisibleTo(gate().page())) shown << note->text();
    });
    ASSERT_TRUE(waitForView(GateView::workspace));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.front().startsWith("上次未正常退出，正在检查账套文件是否完好… ")) << shown.front().toStdString();
    // The last text shown must still end with a percentage.
    EXPECT_TRUE(shown.back().endsWith("%"));
}

TEST_F(GateTest, SignOutFromAFailedBind) {
    signIn(StandinService::kFullUid);
    std::filesystem::create_directories(std::filesystem::path(supportDir()) /
                                        LocalLedger::dbFileNameForUid(StandinService::kFullUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindFailed));
    for (auto* b : gate().page()->findChildren<QPushButton*>()) {
        // The button is found by its text.
        if (b->text() == "退出登录") b->click();
    }
    ASSERT_TRUE(waitForView(GateView::login));
    // Signing out from the failure card also removes the stored token.
    EXPECT_FALSE(tokenStore().readToken().has_value());
}

TEST_F(GateTest, DarkThemeReachesTheWindowAndTheHostOnce) {
    signIn(StandinService::kFullUid);
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    // Cleared so only the host calls made by the theme change are compared.
    hostCalls.clear();
    // QCoro::waitFor blocks until setPreference's task has finished.
    QCoro::waitFor(app->services().theme.setPreference(AppThemePreference::dark));
    EXPECT_EQ(hostCalls, std::vector<std::string>{"setTheme:dark"});
    EXPECT_EQ(MacColors::of(gate().page()), MacPalette::dark());
    // The theme change rebuilds neither the gate nor its view.
    EXPECT_EQ(gate().view(), GateView::workspace);  // the gate keeps its state
    EXPECT_EQ(app->window()->windowTitle(), "岚舟财务智能体");
}

}  // namespace
}  // namespace tavrino
