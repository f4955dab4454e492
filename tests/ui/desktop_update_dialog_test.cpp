// The update dialog against the stand-in: a forced update cannot be put off and stays open after a
// failure, progress reads "正在下载…" until a size is known, a verified download starts the
// installer; the start-up prompt stays silent without an update or when the check fails.
#include "ui/desktop_update_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "platform/process_launcher.h"
#include "ui/shell_fixture.h"
#include "util/sha256.h"
#include "widgets/mac_button.h"
#include "widgets/top_toast.h"
#include "ui/toast_text.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using standin::Answer;
using test::runTask;

// The bytes served as the installer. The check result carries their SHA-256, so a download of
// exactly these bytes verifies.
const std::string kInstaller = "MZ the installer";
const char* kPath = "/downloads/TavrinoClient-setup.exe";

// Counts detached starts and exit requests instead of running anything; startDetached reports
// success every time.
class CountingLauncher : public ProcessLauncher {
public:
    int starts = 0;
    int exits = 0;
    bool startDetached(const std::string&, const std::vector<std::string>&) override {
        ++starts;
        return true;
    }
    void exitApplication(int) override { ++exits; }
};

class UpdateDialogTest : public test::ShellFixture {
protected:
    // root is reset first; then any toast still up is deleted so none carries into the next test.
    ~UpdateDialogTest() override {
        root.reset();
        delete currentTopToast();
    }
    void showRoot(Brightness b = Brightness::light) {
        root = window(b);
        root->resize(900, 640);
        root->show();
        // Waiting for the window to be exposed gives the dialog a visible parent, which it needs
        // to show (see the hidden-widget case at the end).
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }
    DesktopUpdateService::Options options() {
        DesktopUpdateService::Options o;
        // A local 1.4.2 build 37 is older than the result's 1.5.0 build 40.
        o.localVersion = [] { return std::optional<LocalVersion>(LocalVersion{"1.4.2", 37}); };
        o.launcher = &launcher;
        o.tempRoot = temp.str();
        // A 1 ms exit delay lets the exit request after the installer start land within the test.
        o.exitDelay = std::chrono::milliseconds(1);
        // Read when options() is called, so a test must set runsInstaller before opening the
        // dialog.
        o.runsInstaller = runsInstaller;
        return o;
    }
    DesktopUpdateCheckResult result(bool forced, int64_t fileSize = 0) {
        DesktopUpdateCheckResult r;
        r.currentVersion = "1.4.2";
        r.hasUpdate = true;
        r.latest.version = "1.5.0";
        r.latest.build = 40;
        r.latest.forceUpdate = forced;
        r.latest.notes = "  修复凭证打印的页边距\n新增备份恢复  ";
        r.latest.downloadUrl = service.baseUrl() + kPath;
        r.latest.sha256 = sha256Hex(kInstaller);
        // A fileSize of 0 leaves the dialog without a size until the download ends.
        r.latest.fileSize = fileSize;
        return r;
    }
    // Opens the dialog; the task ends when it closes.
    DesktopUpdateDialog* openDialog(QCoro::Task<bool>& task, DesktopUpdateCheckResult r) {
        task = showDesktopUpdateDialog(root.get(), std::move(r), api, options());
        DesktopUpdateDialog* d = nullptr;
        // The dialog is looked up under root and waited for until it is visible.
        EXPECT_TRUE(waitFor([&] { return (d = root->findChild<DesktopUpdateDialog*>()) && d->isVisible(); }));
        return d;
    }
    static QString toastText() { return currentTopToast() ? currentTopToast()->message() : QString(); }

    test::TempDir temp;
    CountingLauncher launcher;
    std::unique_ptr<QWidget> root;
    bool runsInstaller = true;
};

TEST_F(UpdateDialogTest, AForcedUpdateCannotBePutOffAndStaysOpenAfterAFailure) {
    showRoot();
    service.setDownload(kPath, kInstaller);
    QCoro::Task<bool> task;
    DesktopUpdateDialog* d = openDialog(task, result(true));
    EXPECT_EQ(d->windowTitle(), "需要更新到 1.5.0");
    EXPECT_EQ(d->laterButton(), nullptr);
    // reject() is what Esc or a tap outside calls; a forced dialog stays open after it.
    d->reject();  // a tap outside, Esc
    EXPECT_TRUE(d->isVisible());

    // Only the next request to the download path is dropped, so this start fails and the second
    // start gets the installer.
    service.script("GET", kPath, Answer::dropped(), 1);
    runTask(d->start());
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->running());
    EXPECT_EQ(d->updateButton()->label(), "立即更新");
    // Refused after the download began: told in the dialog until closed.
    EXPECT_EQ(test::lastingNotices(d), QStringList{"需要联网才能使用自动更新"});
    EXPECT_EQ(launcher.starts, 0);

    runTask(d->start());
    // The task ends true after the verified download starts the installer and asks the app to
    // exit.
    EXPECT_TRUE(runTask(std::move(task)));
    EXPECT_EQ(launcher.starts, 1);
    EXPECT_EQ(launcher.exits, 1);
}

TEST_F(UpdateDialogTest, ProgressWaitsForASizeAndAFailedCheckClosesAnOptionalDialog) {
    showRoot();
    service.setDownload(kPath, kInstaller);
    // No Content-Length and 4-byte chunks, so a size can come only from the check result's
    // fileSize.
    Answer unsized = Answer::text(kInstaller, "application/octet-stream");
    unsized.withoutLength = true;
    unsized.chunkSize = 4;
    // kInstaller is 16 bytes. With a size of 64, all 16 bytes reach 16/64 = 25%; the last status
    // then reads 100%.
    for (int64_t size : {int64_t(0), static_cast<int64_t>(kInstaller.size() * 4)}) {
        service.script("GET", kPath, unsized, 1);
        QCoro::Task<bool> task;
        DesktopUpdateDialog* d = openDialog(task, result(false, size));
        EXPECT_EQ(d->windowTitle(), "发现新版本 1.5.0");
        ASSERT_NE(d->laterButton(), nullptr);
        QStringList seen;
        QObject::connect(d, &DesktopUpdateDialog::changed, d, [&seen, d] {
            // Status is recorded only while the download runs.
            if (d->running()) seen << d->statusText();
        });
        d->updateButton()->click();
        EXPECT_TRUE(runTask(std::move(task)));
        ASSERT_GE(seen.size(), 2);
        EXPECT_EQ(seen.front(), "正在下载…");
        EXPECT_EQ(seen.back(), "下载 100%");
        if (size == 0) {
            for (int i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "正在下载…");
        } else {
            EXPECT_TRUE(seen.contains("下载 25%")) << seen.join(",").toStdString();
        }
    }

    // A download that fails verification closes an optional dialog, told on the window until closed.
    DesktopUpdateCheckResult bad = result(false);
    // A hash that does not match the served bytes makes the verification fail.
    bad.latest.sha256 = sha256Hex("something else");
    QCoro::Task<bool> task;
    DesktopUpdateDialog* d = openDialog(task, bad);
    d->updateButton()->click();
    EXPECT_FALSE(runTask(std::move(task)));
    EXPECT_EQ(test::lastingNotices(root.get()), QStringList{"更新包校验失败，请稍后重试"});
    // Still 2, from the two loop runs; the failed verification started nothing.
    EXPECT_EQ(launcher.starts, 2);
}

// The download's own refusal is told as it is: 403 is no rejected sign-in.
TEST_F(UpdateDialogTest, AForbiddenDownloadSaysSo) {
    showRoot();
    // Both 401 and 403 are told with the same no-permission notice.
    for (int status : {401, 403}) {
        service.script("GET", kPath, Answer::empty(status), 1);
        QCoro::Task<bool> task;
        DesktopUpdateDialog* d = openDialog(task, result(false));
        d->updateButton()->click();
        EXPECT_FALSE(runTask(std::move(task)));
        EXPECT_EQ(test::lastingNotices(root.get()), QStringList{"无权限下载更新包"}) << status;
    }
    EXPECT_EQ(launcher.starts, 0);
}

// Where the installer cannot run, the dialog says so before any download and even a forced
// update can be closed.
TEST_F(UpdateDialogTest, NoInstallerForThisMachineIsToldBeforeTheDownload) {
    // Set before openDialog, since options() copies it.
    runsInstaller = false;
    showRoot();
    service.setDownload(kPath, kInstaller);
    QCoro::Task<bool> task;
    DesktopUpdateDialog* d = openDialog(task, result(true));
    EXPECT_FALSE(d->installable());
    auto* note = d->findChild<QLabel*>(QStringLiteral("noInstallerNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), DesktopUpdateService::kNoInstallerHere);
    EXPECT_FALSE(d->updateButton()->isEnabled());
    // start() does nothing: no request reaches the download path.
    runTask(d->start());
    EXPECT_FALSE(d->running());
    EXPECT_TRUE(service.requestsTo(kPath).empty());
    ASSERT_NE(d->laterButton(), nullptr);
    d->laterButton()->click();
    EXPECT_FALSE(runTask(std::move(task)));
    EXPECT_EQ(launcher.starts, 0);
}

TEST_F(UpdateDialogTest, StartUpPromptShowsOnlyAnUpdateAndNeverFails) {
    showRoot();
    // The first check is answered with a 503 once. The second check then finds the local version,
    // so there is no update.
    service.script("GET", "/api/v1/client/desktop_release", Answer::empty(503), 1);
    runTask(maybePromptDesktopUpdate(root.get(), api, options()));
    service.setDesktopRelease({{"version", "1.4.2"}, {"build", 37}});
    runTask(maybePromptDesktopUpdate(root.get(), api, options()));
    EXPECT_EQ(root->findChild<DesktopUpdateDialog*>(), nullptr);
    // Neither the failed check nor the up-to-date check shows a dialog or a toast.
    EXPECT_EQ(toastText(), "");
    EXPECT_EQ(service.requestsTo("/api/v1/client/desktop_release").size(), 2u);

    service.setDesktopRelease({{"version", "1.5.0"}, {"build", 40}});
    auto task = maybePromptDesktopUpdate(root.get(), api, options());
    DesktopUpdateDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = root->findChild<DesktopUpdateDialog*>()) != nullptr; }));
    d->laterButton()->click();
    runTask(std::move(task));

    // A widget that was never shown: the dialog returns false without being offered.
    QWidget hidden;
    EXPECT_FALSE(runTask(showDesktopUpdateDialog(&hidden, result(false), api, options())));
}

// The two dialogs for a person to look at, in both themes.
using UpdateDialogScreens = UpdateDialogTest;
TEST_F(UpdateDialogScreens, BothDialogsInBothThemes) {
    service.setDownload(kPath, kInstaller);
    Answer unsized = Answer::text(kInstaller, "application/octet-stream");
    unsized.withoutLength = true;
    // The size is 3 × 16 = 48, so 6-byte chunks arrive at 12.5%, 25% and about 33%. Only the last
    // chunk passes the 0.3 below.
    unsized.chunkSize = 6;
    // Scripted with no count, so every download in the loop gets this answer.
    service.script("GET", kPath, unsized);
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        showRoot(b);
        const QString suffix = b == Brightness::light ? "_light" : "_dark";
        for (bool forced : {false, true}) {
            QCoro::Task<bool> task;
            DesktopUpdateDialog* d = openDialog(task, result(forced, static_cast<int64_t>(kInstaller.size()) * 3));
            // A short wait lets the dialog lay itself out before the capture.
            QTest::qWait(30);
            EXPECT_TRUE(test::saveScreen(d, (forced ? "update_forced" : "update_offer") + suffix));
            if (forced) {
                // Caught once while the download runs, a few chunks in (the dialog has grown by then).
                bool grabbed = false;
                QObject::connect(d, &DesktopUpdateDialog::changed, d, [&, d] {
                    // grabbed keeps the capture to one per dialog, however many changed signals
                    // follow.
                    if (grabbed || !d->running() || d->progress() < 0.3) return;
                    grabbed = true;
                    EXPECT_TRUE(test::saveScreen(d, "update_running" + suffix));
                });
                runTask(d->start());
                EXPECT_TRUE(grabbed);
                EXPECT_TRUE(runTask(std::move(task)));
            } else {
                d->laterButton()->click();
                EXPECT_FALSE(runTask(std::move(task)));
            }
        }
    }
}

}  // namespace
}  // namespace tavrino
