// The shell: navigation table, lock refusal, footer, title chip, theme toggle, offline banner.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "ui/shell_fixture.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/shell_nav.h"
#include "widgets/mac_icon_button.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

using standin::Answer;

class ShellTest : public test::ShellFixture {};

// Tests the plain functions without a fixture or window. The table has 14 entries, starting at
// workbench and ending at the one titled 系统设置, and an unknown key gets an empty title rather than
// a fallback.
TEST(ShellNavTest, TableTitlesAndFooterTexts) {
    const auto& items = shellNavItems();
    ASSERT_EQ(items.size(), 14u);
    EXPECT_EQ(items.front().key, QStringLiteral("workbench"));
    EXPECT_EQ(items.back().title, QStringLiteral("系统设置"));
    EXPECT_EQ(shellTitleFor(QStringLiteral("declare")), QStringLiteral("智能申报"));
    EXPECT_EQ(shellTitleFor(QStringLiteral("profile")), QStringLiteral("个人中心"));
    EXPECT_EQ(shellTitleFor(QStringLiteral("nowhere")), QString());

    // The display name falls back in order: nickname, then phone, then email, then 个人中心. A missing
    // user and a user with every field empty both end at 个人中心.
    UserInfo u;
    EXPECT_EQ(profileDisplayName(std::nullopt), QStringLiteral("个人中心"));
    EXPECT_EQ(profileDisplayName(u), QStringLiteral("个人中心"));
    // A nickname of an ASCII space and an ideographic space (U+3000) must count as blank, so the
    // phone is used instead.
    u.nickname = " \u3000";
    // The phone carries spaces at both ends, and the expected name has none, so the chosen value
    // is trimmed.
    u.phone = " 13800000001 ";
    u.email = "a@b.c";
    EXPECT_EQ(profileDisplayName(u), QStringLiteral("13800000001"));
    u.phone.clear();
    EXPECT_EQ(profileDisplayName(u), QStringLiteral("a@b.c"));
    u.nickname = "小岚";
    EXPECT_EQ(profileDisplayName(u), QStringLiteral("小岚"));
    // The second line depends only on the offline flag, never on the user.
    EXPECT_EQ(profileSecondLine(true), QStringLiteral("离线模式"));
    EXPECT_EQ(profileSecondLine(false), QStringLiteral("个人中心"));
}

// Each of the two title labels must maximise the window on one double-click and restore it on the
// next. The window is shown and exposed first, so the clicks land on a real window.
TEST_F(ShellTest, DoubleClickOnTheTitleStripsMaximisesAndRestoresTheWindow) {
    signIn();
    auto root = window();
    auto s = shell(root.get());
    host.attach(root.get());
    root->resize(1000, 700);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // Both labels are tried in turn. Each leaves the window restored, so the second label starts
    // from the same state as the first.
    for (QWidget* strip : {static_cast<QWidget*>(s->scaffold()->titleLabel()),
                           static_cast<QWidget*>(s->scaffold()->appTitleLabel())}) {
        QTest::mouseDClick(strip, Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return root->isMaximized(); }));
        QTest::mouseDClick(strip, Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return !root->isMaximized(); }));
    }
}

TEST_F(ShellTest, NavigationReplacesThePageAndTheSameKeyKeepsIt) {
    signIn();
    auto root = window();
    auto s = shell(root.get());
    EXPECT_EQ(s->currentKey(), QStringLiteral("workbench"));
    EXPECT_EQ(s->scaffold()->titleLabel()->text(), QStringLiteral("工作概览"));
    EXPECT_NE(qobject_cast<WorkbenchPage*>(s->currentPage()), nullptr);

    // Clicking a tile builds the page, whose objectName is its title. It also moves the selection
    // off the workbench tile.
    s->scaffold()->tile(QStringLiteral("reports"))->click();
    QWidget* reports = s->currentPage();
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(reports->objectName(), QStringLiteral("财务报表"));
    EXPECT_EQ(s->scaffold()->titleLabel()->text(), QStringLiteral("财务报表"));
    EXPECT_TRUE(s->scaffold()->tile(QStringLiteral("reports"))->selected());
    EXPECT_FALSE(s->scaffold()->tile(QStringLiteral("workbench"))->selected());

    // Selecting the key already shown keeps the same widget pointer, so the page is not rebuilt.
    s->selectNav(QStringLiteral("reports"));
    EXPECT_EQ(s->currentPage(), reports);

    // An unknown key still changes the title, which becomes empty as shellTitleFor gives for such
    // a key.
    s->selectNav(QStringLiteral("nowhere"));
    EXPECT_EQ(s->scaffold()->titleLabel()->text(), QString());

    // The footer leads to the profile and is drawn selected there.
    auto* footer = s->scaffold()->footer()->findChild<SidebarProfileFooter*>();
    ASSERT_NE(footer, nullptr);
    footer->click();
    EXPECT_EQ(s->currentKey(), QStringLiteral("profile"));
    EXPECT_EQ(s->scaffold()->titleLabel()->text(), QStringLiteral("个人中心"));
    // The footer is looked up again rather than reusing the pointer from before the click. The
    // check then holds even if navigation replaces the footer.
    footer = s->scaffold()->footer()->findChild<SidebarProfileFooter*>();
    EXPECT_TRUE(footer->selected());
}

// While navigation is locked, tiles and the footer are refused with the lock's reason. A workbench
// to-do still selects its company, and unlocking lets the same kind of call navigate.
TEST_F(ShellTest, LockedSessionRefusesEveryWayOutWithTheReason) {
    signIn();
    addCompany("甲公司", "91A");
    auto root = window();
    root->resize(1100, 700);
    auto s = shell(root.get());
    root->show();
    auto* page = qobject_cast<WorkbenchPage*>(s->currentPage());
    ASSERT_NE(page, nullptr);
    // The workbench must finish loading before the lock is set, so that row 0, the only company
    // 91A, exists for openDeclare(0) below.
    ASSERT_TRUE(waitFor([&] { return !page->model()->loading(); }));
    session.setNavigationLocked(true, "正在初始化期初余额，请勿切换页面");

    // A locked tile click shows a top toast carrying the exact reason text, and the current page
    // pointer stays unchanged.
    s->scaffold()->tile(QStringLiteral("vouchers"))->click();
    ASSERT_NE(currentTopToast(), nullptr);
    EXPECT_EQ(currentTopToast()->message(), QStringLiteral("正在初始化期初余额，请勿切换页面"));
    EXPECT_EQ(s->currentPage(), page);

    s->scaffold()->footer()->findChild<SidebarProfileFooter*>()->click();
    EXPECT_EQ(s->currentKey(), QStringLiteral("workbench"));

    // A workbench to-do button selects the company all the same, and the page stays.
    session.selectCompany(std::nullopt);
    page->model()->openDeclare(0);
    EXPECT_EQ(s->currentPage(), page);
    ASSERT_TRUE(session.selectedCompany().has_value());
    EXPECT_EQ(session.selectedCompany()->tax_id, "91A");

    // Once unlocked, openPosting(0) really navigates, which shows that only the lock held back the
    // earlier call.
    session.setNavigationLocked(false);
    page->model()->openPosting(0);
    EXPECT_EQ(s->currentKey(), QStringLiteral("posting"));
}

TEST_F(ShellTest, ChipToggleAndCollapsedSidebar) {
    signIn();
    auto root = window(Brightness::dark);
    auto s = shell(root.get());
    // No company means no chip. Selecting one adds a chip reading "name · period" without
    // replacing the current page.
    EXPECT_EQ(s->companyChip(), nullptr);
    CompanyItem c;
    c.company_name = "甲公司";
    c.tax_id = "91A";
    QWidget* before = s->currentPage();
    session.selectCompany(c);
    ASSERT_NE(s->companyChip(), nullptr);
    EXPECT_EQ(s->companyChip()->text(), QStringLiteral("甲公司 · 2024-02"));
    EXPECT_EQ(s->currentPage(), before);

    // Dark: the sun; pressing asks for the light theme.
    EXPECT_EQ(s->themeToggle()->glyph(), MacGlyph::sun);
    EXPECT_EQ(s->themeToggle()->toolTip(), QStringLiteral("切换到白天模式"));
    s->themeToggle()->click();
    EXPECT_EQ(theme.brightness(), Brightness::light);
    // No application root is listening here, so the test applies the chosen theme itself before
    // the next click.
    AppTheme::apply(root.get(), theme.brightness(), 1.0);  // what the application root does
    s->themeToggle()->click();
    EXPECT_EQ(theme.brightness(), Brightness::dark);
    // The root is given light while theme.brightness() is dark, and changed() is emitted. The
    // toggle then shows the moon and the night tooltip, so it follows the applied look, not the
    // stored preference.
    AppTheme::apply(root.get(), Brightness::light, 1.0);
    emit theme.changed();
    EXPECT_EQ(s->themeToggle()->glyph(), MacGlyph::moon);
    EXPECT_EQ(s->themeToggle()->toolTip(), QStringLiteral("切换到夜间模式"));

    MacShellScaffold* frame = s->scaffold();
    // With animation off, the collapse takes effect at once. sidebarWidth() equals kCollapsedWidth
    // straight after the click.
    frame->setAnimated(false);
    EXPECT_EQ(frame->collapseButton()->toolTip(), QStringLiteral("收起侧栏"));
    frame->collapseButton()->click();
    EXPECT_TRUE(frame->collapsed());
    EXPECT_EQ(frame->sidebarWidth(), MacShellScaffold::kCollapsedWidth);
    EXPECT_EQ(frame->collapseButton()->toolTip(), QStringLiteral("展开侧栏"));
    // Collapsed tiles carry their title as a tooltip; expanded they carry none.
    EXPECT_EQ(frame->tile(QStringLiteral("assets"))->toolTip(), QStringLiteral("资产管理"));
    // The toggle stands at the left end of the title bar.
    EXPECT_EQ(s->themeToggle()->parentWidget(), frame->titleBar());
    frame->collapseButton()->click();
    EXPECT_NE(s->themeToggle()->parentWidget(), frame->titleBar());
    EXPECT_EQ(frame->tile(QStringLiteral("assets"))->toolTip(), QString());
}

TEST_F(ShellTest, OfflineBannerAndFooterGiveWayAfterARetry) {
    signInOffline();
    ASSERT_TRUE(auth.offline());
    auto root = window();
    auto s = shell(root.get());
    ASSERT_NE(s->offlineBanner(), nullptr);
    EXPECT_EQ(s->offlineBanner()->text(),
              QStringLiteral("当前离线：本地做账可用；智能分录、改密等需联网。点击可重试连接"));
    auto footer = [&] { return s->scaffold()->footer()->findChild<SidebarProfileFooter*>(); };
    EXPECT_EQ(footer()->secondLine(), QStringLiteral("离线模式"));
    EXPECT_EQ(footer()->displayName().toStdString(), service.account(standin::StandinService::kFullUid)->nickname);

    // A failing retry stays offline without a message; a good one clears the banner.
    service.script("GET", "/api/v1/user/info", Answer::empty(503), 1);
    s->offlineBanner()->click();
    // The wait is for at least three requests to user-info in all before checking that auth is
    // still offline.
    ASSERT_TRUE(waitFor([&] { return service.requestsTo("/api/v1/user/info").size() >= 3; }));
    ASSERT_TRUE(waitForAnswers());
    drain();
    EXPECT_TRUE(auth.offline());
    EXPECT_NE(s->offlineBanner(), nullptr);
    s->offlineBanner()->click();
    ASSERT_TRUE(waitFor([&] { return !auth.offline(); }));
    EXPECT_EQ(s->offlineBanner(), nullptr);
    EXPECT_EQ(footer()->secondLine(), QStringLiteral("个人中心"));
}

// A navigation request made while the shell exists is consumed, leaving nothing pending, yet the
// page stays on workbench.
TEST_F(ShellTest, PendingNavigationIsTakenWithoutAPageChange) {
    signIn();
    auto root = window();
    auto s = shell(root.get());
    uiMode.requestNavigation(QStringLiteral("reports"));
    EXPECT_FALSE(uiMode.pendingNavigation().has_value());
    EXPECT_EQ(s->currentKey(), QStringLiteral("workbench"));
}

// At the window's minimum size the entries scroll, with the slim bar, so that the last ones can be
// reached in both widths of the sidebar.
TEST_F(ShellTest, SidebarScrollsAtTheMinimumSize) {
    signIn();
    auto root = window(Brightness::light);
    root->resize(960, 640);
    // The layout gives the shell the whole 960×640 root, so the nav list gets only the height left
    // at the minimum size.
    auto* layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto s = shell(root.get());
    layout->addWidget(s.get());
    root->show();
    MacShellScaffold* frame = s->scaffold();
    frame->setAnimated(false);
    auto* list = frame->findChild<QScrollArea*>(QStringLiteral("macNavList"));
    ASSERT_NE(list, nullptr);
    // For each sidebar width, the list must have a scroll range and a visible bar. At the bottom
    // of the range, the settings tile must lie wholly inside the viewport and be no narrower than
    // its size hint.
    for (bool collapsed : {false, true}) {
        frame->setCollapsed(collapsed);
        // Events are processed so the layout and scroll range reflect the new width before the bar
        // is read.
        QCoreApplication::processEvents();
        QScrollBar* bar = list->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << collapsed;
        EXPECT_TRUE(bar->isVisible()) << collapsed;
        bar->setValue(bar->maximum());
        SidebarTile* last = frame->tile(QStringLiteral("settings"));
        ASSERT_NE(last, nullptr);
        // The tile's origin is mapped into viewport coordinates, so the rectangle can be compared
        // with the visible area.
        const QRect shown(last->mapTo(list->viewport(), QPoint()), last->size());
        EXPECT_TRUE(list->viewport()->rect().contains(shown)) << "collapsed " << collapsed;
        EXPECT_GE(last->width(), last->sizeHint().width()) << "collapsed " << collapsed;
    }
}

}  // namespace
}  // namespace tavrino
