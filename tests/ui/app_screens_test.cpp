// Renders the start-up screens in both brightnesses to PNG files (scripts/screens), so that a
// person can look at them; checks only that something was drawn.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>

#include <filesystem>

#include "app_fixture.h"
#include "auth/auth_controller.h"
#include "local/local_ledger.h"
#include "theme/theme_controller.h"
#include "ui/screens.h"
#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

using standin::StandinService;

class AppScreens : public test::AppFixture {
protected:
    void shoot(const QString& name) {
        QTest::qWait(400);  // let slide-ins and the first paint finish
        const QImage image = app->window()->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // More than one colour: the page drew something.
        const QRgb first = image.pixel(0, 0);
        // Samples every seventh pixel in each direction and stops at the first one that differs
        // from the top-left pixel; a 1100×720 image gives at most 158×103 samples.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 7)
            for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied) << name.toStdString();
        EXPECT_TRUE(test::saveScreen(app->window(), name)) << name.toStdString();
    }
    // Blocks until the theme change is done, so the next shot is taken in the dark palette.
    void dark() { QCoro::waitFor(app->services().theme.setPreference(AppThemePreference::dark)); }
};

TEST_F(AppScreens, Login) {
    // No token is saved, so start-up is expected to stop at the login view.
    startApp();
    ASSERT_TRUE(waitForView(GateView::login));
    shoot("login_light");
    dark();
    shoot("login_dark");
}

TEST_F(AppScreens, Workspace) {
    // A saved token for the full account takes start-up straight to the workspace.
    tokenStore().saveToken(service.issueToken(StandinService::kFullUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    shoot("workspace_light");
    showTopToast(app->gate(), QStringLiteral("当前离线，已使用本地缓存登录态；需联网的功能暂不可用"));
    shoot("toast_light");
    // Deletes the light-theme toast, so the dark shots show only the page until the next toast is
    // raised.
    delete currentTopToast();
    dark();
    shoot("workspace_dark");
    showTopToast(app->gate(), QStringLiteral("保存成功"));
    shoot("toast_dark");
}

// What stays until closed, under a toast and alone, at the standard and the largest text size.
TEST_F(AppScreens, LastingNotices) {
    tokenStore().saveToken(service.issueToken(StandinService::kFullUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    showLastingNotice(app->gate(), QStringLiteral("上次从备份恢复时程序意外中断，恢复未完成，已还原为恢复前的账套：当前使用的是恢复前的账套，可重新从备份恢复。"));
    showLastingNotice(app->gate(), QStringLiteral("无法在文件夹中显示「2024年3月工商银行回单.pdf」，文件位于：/home/user/.local/share/tavrino/attachments_u1/91330100MA2CFG8B7X/bank_receipts/2024-03"));
    // Each pass ends back in the light theme, so the second text size also starts light and yields
    // the same four shots.
    for (const auto& [scale, name] : {std::pair{AppFontScale::medium, "standard"}, std::pair{AppFontScale::xLarge, "xlarge"}}) {
        QCoro::waitFor(app->services().theme.setFontScale(scale));
        shoot(QStringLiteral("notices_%1_light").arg(QLatin1String(name)));
        showTopToast(app->gate(), QStringLiteral("保存成功"));
        shoot(QStringLiteral("notices_toast_%1_light").arg(QLatin1String(name)));
        delete currentTopToast();
        dark();
        shoot(QStringLiteral("notices_%1_dark").arg(QLatin1String(name)));
        QCoro::waitFor(app->services().theme.setPreference(AppThemePreference::light));
    }
    // Leaves the text size at medium once both passes are done.
    QCoro::waitFor(app->services().theme.setFontScale(AppFontScale::medium));
}

TEST_F(AppScreens, BindingAndFailure) {
    // A token for the phone-only account makes the gate stop at the bind-required view.
    tokenStore().saveToken(service.issueToken(StandinService::kPhoneOnlyUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindRequired));
    shoot("bind_required_light");
    dark();
    shoot("bind_required_dark");
    // Logging out from the binding view must bring the gate back to login.
    app->services().auth.logout();
    ASSERT_TRUE(waitForView(GateView::login));
}

TEST_F(AppScreens, BindingOffline) {
    // No cached user: the placeholder account, with neither contact.
    tokenStore().saveToken(service.issueToken(StandinService::kFullUid));
    // With the user-info request dropped, start-up has no user to show, yet it is still expected
    // to reach the binding view.
    service.script("GET", "/api/v1/user/info", standin::Answer::dropped());
    // Starts with a dark system brightness, so the first shot is dark without calling dark().
    startApp(Brightness::dark);
    ASSERT_TRUE(waitForView(GateView::bindRequired));
    // Removes any top toast that start-up raised, so the shots show the page alone.
    delete currentTopToast();
    shoot("bind_required_offline_dark");
    QCoro::waitFor(app->services().theme.setPreference(AppThemePreference::light));
    shoot("bind_required_offline_light");
}

TEST_F(AppScreens, BindFailed) {
    tokenStore().saveToken(service.issueToken(StandinService::kFullUid));
    // Puts a directory at the path where this uid's ledger database file would go; the test then
    // expects the gate to show bindFailed.
    std::filesystem::create_directories(std::filesystem::path(supportDir()) /
                                        LocalLedger::dbFileNameForUid(StandinService::kFullUid));
    startApp(Brightness::dark);
    ASSERT_TRUE(waitForView(GateView::bindFailed));
    shoot("bind_failed_dark");
    QCoro::waitFor(app->services().theme.setPreference(AppThemePreference::light));
    shoot("bind_failed_light");
}

}  // namespace
}  // namespace tavrino
