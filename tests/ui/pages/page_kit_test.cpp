// The sign-in lock the service pages share, over a plain page, with the real account controller;
// the list card and its clickable rows; the looks pages name by role.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "api/api_exception.h"
#include "local/sqlite.h"
#include "platform/attachment_store.h"
#include "theme/app_theme.h"
#include "util/errors.h"

#include "ui/pages/page_kit.h"
#include "ui/shell_fixture.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

class SignInLockTest : public test::ShellFixture {};

TEST_F(SignInLockTest, CoversWhileSignedOutOrOfflineAndTheButtonAsksForTheLogin) {
    QWidget page;
    page.resize(600, 400);
    auto* layout = new QVBoxLayout(&page);
    auto* action = new MacButton(QStringLiteral("上传"), MacButtonStyle::primary, &page);
    action->setOnPressed([] {});
    layout->addWidget(action);
    auto* lock = page_kit::installSignInLock(&page, auth);

    // Nobody signed in: covered, the page's own controls take no input.
    EXPECT_TRUE(lock->covering());
    EXPECT_TRUE(lock->isVisibleTo(&page));
    EXPECT_EQ(lock->geometry(), page.rect());
    EXPECT_FALSE(action->isEnabled());
    MacButton* login = nullptr;
    for (auto* b : lock->findChildren<MacButton*>())
        if (b->text() == QStringLiteral("去登录")) login = b;
    ASSERT_NE(login, nullptr);
    login->click();
    EXPECT_TRUE(auth.loginRequested());

    signIn();
    EXPECT_FALSE(lock->covering());
    EXPECT_FALSE(lock->isVisibleTo(&page));
    EXPECT_TRUE(action->isEnabled());

    // Offline with the cached user: covered again; a control the page disabled itself stays so.
    action->setEnabled(false);
    service.script("GET", "/api/v1/user/info", standin::Answer::empty(503), 1);
    test::runTask(auth.bootstrap());
    ASSERT_TRUE(auth.offline());
    EXPECT_TRUE(lock->covering());
    auth.markOnline();
    EXPECT_FALSE(lock->covering());
    EXPECT_FALSE(action->isEnabled());

    page.show();
    page.resize(800, 500);
    EXPECT_EQ(lock->geometry(), page.rect());
}

// Offline with a remembered account the button tries the service (no sign-in page is asked for)
// and toasts how it went: still offline, online again, or signed out by a rejected token.
TEST_F(SignInLockTest, OfflineTheButtonReconnectsAndSaysHowItWent) {
    auto root = window();
    root->resize(600, 400);
    auto* page = new QWidget(root.get());
    auto* lock = page_kit::installSignInLock(page, auth);
    root->show();
    MacButton* login = nullptr;
    for (auto* b : lock->findChildren<MacButton*>())
        if (b->text() == QStringLiteral("去登录")) login = b;
    ASSERT_NE(login, nullptr);
    const auto toastAfterClick = [&] {
        delete currentTopToast();
        login->click();
        EXPECT_TRUE(waitFor([&] { return currentTopToast() != nullptr; }));
        return currentTopToast() ? currentTopToast()->message() : QString();
    };

    signInOffline();
    ASSERT_TRUE(lock->covering());
    const size_t asked = service.requestsTo("/api/v1/user/info").size();
    service.script("GET", "/api/v1/user/info", standin::Answer::empty(503), 1);
    EXPECT_EQ(toastAfterClick(), QStringLiteral("仍无法连接服务，请检查网络后重试"));
    EXPECT_EQ(service.requestsTo("/api/v1/user/info").size(), asked + 1);
    EXPECT_TRUE(auth.offline());
    EXPECT_TRUE(lock->covering());
    EXPECT_FALSE(auth.loginRequested());

    EXPECT_EQ(toastAfterClick(), QStringLiteral("已恢复联网"));
    EXPECT_FALSE(auth.offline());
    EXPECT_FALSE(lock->covering());

    signInOffline();
    service.script("GET", "/api/v1/user/info", standin::Answer::empty(401), 1);
    EXPECT_EQ(toastAfterClick(), QStringLiteral("登录已过期，请重新登录"));
    EXPECT_FALSE(auth.user());
    EXPECT_TRUE(lock->covering());
    delete currentTopToast();
}

TEST(ListCardTest, RowsStackAtTheTopWithADividerBetweenEachTwoAndGiveWayToASpinnerOrAHint) {
    page_kit::ListCard card(8, nullptr);
    auto* list = card.host()->layout();
    const auto layoutKinds = [&] {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) {
            QWidget* w = list->itemAt(i)->widget();
            if (!w) out << QStringLiteral("stretch");
            else if (w->property("macRole") == QStringLiteral("divider")) out << QStringLiteral("divider");
            else out << w->objectName();
        }
        return out;
    };
    for (const char* name : {"a", "b", "c"}) {
        auto* row = new page_kit::ClickRow([] {}, card.host());
        row->setObjectName(QString::fromLatin1(name));
        card.addRow(row);
    }
    EXPECT_EQ(layoutKinds(), QStringList({"a", "divider", "b", "divider", "c", "stretch"}));

    card.clear();
    EXPECT_EQ(list->count(), 0);
    card.showHint(QStringLiteral("暂无数据"));
    EXPECT_EQ(card.texts(), QStringList{QStringLiteral("暂无数据")});
    card.clear();
    EXPECT_NE(qobject_cast<LoadingIndicator*>(card.showSpinner()), nullptr);
    EXPECT_TRUE(card.texts().isEmpty());
    card.clear();
    card.addRow(new QLabel(QStringLiteral("一行"), card.host()));
    EXPECT_EQ(list->count(), 2);  // no divider above the first row
}

TEST(ClickRowTest, ALeftClickRunsTheActionAndARowWithoutOneIsPlain) {
    int clicks = 0;
    page_kit::ClickRow row([&clicks] { ++clicks; }, nullptr);
    row.resize(200, 40);
    QTest::mouseClick(&row, Qt::LeftButton);
    QTest::mouseClick(&row, Qt::RightButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(row.cursor().shape(), Qt::PointingHandCursor);

    page_kit::ClickRow plain({}, nullptr);
    plain.resize(200, 40);
    QTest::mouseClick(&plain, Qt::LeftButton);
    EXPECT_NE(plain.cursor().shape(), Qt::PointingHandCursor);
}

// What a page shows of a failure: the sentences of our own user-facing errors as they are; of
// anything else a plain sentence, whatever language its text is in (a system error names paths,
// and a user's home folder may have a Chinese name). The agent's answers follow the same rule
// (userFacingText, util/error_text.h). Every door that shows a failure goes through it (found by
// `grep -rn "failureText\|errorOutput\|what()\|shortErrorText\|userFacingText" src/ui src/widgets
// src/print src/platform src/local src/bridge`: in src/local and src/bridge a what() is a
// LedgerError's or an ApiException's, everything else passes shortErrorText; the agent's tools are
// in AgentFailureTextTest), and every Chinese sentence the program throws is one of these types
// (found by `grep -rnP '(runtime_error|invalid_argument|StateError)\(\s*[^)]*"[^"]*[\x{4e00}-\x{9fff}]' src`:
// none left but the StateErrors of a misused ledger, which are not shown).
TEST(FailureTextTest, OnlyTheProgramsOwnUserFacingErrorsAreShown) {
    const QString generic = QStringLiteral("操作失败，请稍后重试");
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString shown;
    };
    const Case cases[] = {
        {"service", std::make_exception_ptr(ApiException("服务繁忙，请稍后再试")), QStringLiteral("服务繁忙，请稍后再试")},
        {"ledger", std::make_exception_ptr(LedgerError("期间 2024-05 已结账，不可增改凭证")),
         QStringLiteral("期间 2024-05 已结账，不可增改凭证")},
        {"user sentence", std::make_exception_ptr(UserError("所选文件格式不支持，请上传图片/PDF/Excel/Word 等财务资料")),
         QStringLiteral("所选文件格式不支持，请上传图片/PDF/Excel/Word 等财务资料")},
        {"opener", std::make_exception_ptr(OpenerFailedError("无法打开「回单.pdf」，可以在文件夹中找到它，用其他程序打开", "/x/回单.pdf")),
         QStringLiteral("无法打开「回单.pdf」，可以在文件夹中找到它，用其他程序打开")},
        {"sqlite", std::make_exception_ptr(sql::SqliteError(1, "no such table: local_vouchers")),
         QStringLiteral("本地账本操作失败")},
        {"sqlite, disk failing", std::make_exception_ptr(sql::SqliteError(10, "disk I/O error: /home/张三/账本.db")),
         QStringLiteral("磁盘读写出错（磁盘可能已满或出现故障），本次操作未能保存，已保存的账套数据没有丢失。请检查磁盘后重试。")},
        {"ledger not open", std::make_exception_ptr(StateError("LocalLedger 未初始化")), QStringLiteral("本地账本操作失败")},
        {"record format", std::make_exception_ptr(RecordFormatError("字段 srze 不是数字")), QStringLiteral("字段 srze 不是数字")},
        {"invalid argument", std::make_exception_ptr(std::invalid_argument("AgentStepLocalResult: summary must be a map")),
         generic},
        {"system error, Chinese path",
         std::make_exception_ptr(std::system_error(EACCES, std::generic_category(), "/home/张三/.local/share/Tavrino/账套.lock")),
         generic},
        {"file system",
         std::make_exception_ptr(std::filesystem::filesystem_error("无法创建", std::filesystem::path("/home/张三/x"),
                                                                  std::make_error_code(std::errc::io_error))),
         generic},
        {"runtime error, Chinese text", std::make_exception_ptr(std::runtime_error("无法读取 /home/张三/回单.pdf")), generic},
        {"plain exception", std::make_exception_ptr(std::exception()), generic},
        {"allocation", std::make_exception_ptr(std::bad_alloc()), generic},
        {"json", std::make_exception_ptr(std::runtime_error("[json.exception.type_error.302] type must be string")), generic},
        {"not an exception", std::make_exception_ptr(42), generic},
    };
    for (const Case& c : cases) EXPECT_EQ(page_kit::failureText(c.error), c.shown) << c.name;
}

// The looks pages name by role, each one rule of the theme's sheet, in both brightnesses: what shows
// through a transparent scroll area or stack on a card, a filled panel, the sign-in page's quiet
// scroll bar, and a role set after the widget is already on screen.
TEST(ThemeRolesTest, EachRoleTakesItsLookFromTheThemeInBothBrightnesses) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
        const MacPalette& pal = MacPalette::of(b);
        ASSERT_NE(pal.surface, pal.windowBackground);
        QWidget window;
        AppTheme::apply(&window, b, 1.0);
        window.resize(420, 560);
        auto* column = new QVBoxLayout(&window);
        const auto onCard = [&](QWidget* inner) {
            auto* card = new QFrame(&window);
            card->setProperty("card", true);
            auto* inside = new QVBoxLayout(card);
            inside->setContentsMargins(10, 10, 10, 10);
            inner->setParent(card);
            inside->addWidget(inner);
            column->addWidget(card);
        };
        QScrollArea* scroll = page_kit::transparentScroll(nullptr);
        scroll->setWidget(new QWidget);
        onCard(scroll);
        auto* stack = new QStackedWidget;
        stack->setProperty("macRole", QStringLiteral("transparent"));
        stack->addWidget(new QWidget);
        onCard(stack);
        auto* panel = new QLabel(&window);
        panel->setMinimumHeight(30);
        panel->setProperty("panel", QStringLiteral("fill"));
        column->addWidget(panel);
        auto* quiet = new QScrollArea(&window);
        page_kit::setStyleProperty(quiet->verticalScrollBar(), "macRole", QStringLiteral("quiet"));
        auto* tall = new QWidget;
        tall->setMinimumHeight(2000);
        quiet->setWidget(tall);
        column->addWidget(quiet);
        auto* later = new QFrame(&window);
        later->setMinimumHeight(30);
        column->addWidget(later);
        window.show();
        page_kit::setStyleProperty(later, "panel", QStringLiteral("fill"));

        const QImage shot = window.grab().toImage();
        const auto at = [&](QWidget* w, QPoint p) { return shot.pixelColor(w->mapTo(&window, p)); };
        const auto middle = [&](QWidget* w) { return at(w, w->rect().center()); };
        EXPECT_EQ(middle(scroll), pal.surface);
        EXPECT_EQ(middle(stack), pal.surface);
        EXPECT_EQ(middle(panel), pal.controlFill);
        EXPECT_EQ(middle(later), pal.controlFill);
        QScrollBar* bar = quiet->verticalScrollBar();
        EXPECT_EQ(at(bar, QPoint(bar->width() / 2, 8)), pal.separator);
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
}

// Text sizes the theme's sheet gives by role are at the text scale, and follow a new scale.
TEST(ThemeRolesTest, SizesGivenByRoleFollowTheTextScale) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* search = new QLineEdit(&window);
    search->setProperty("macRole", QStringLiteral("search"));
    column->addWidget(search);
    for (auto [scale, px] : {std::pair{1.25, 16}, std::pair{1.0, 13}}) {
        AppTheme::apply(&window, Brightness::light, scale);
        window.show();
        EXPECT_EQ(search->font().pixelSize(), px) << scale;
    }
    AppTheme::apply(&window, Brightness::light, 1.0);  // the scale is process-wide
}

// A row's menu (the assets' 编辑/标记处置/删除, the receipts' 打开…) opens under its button with
// their right edges level, above the button when the window ends below it, and always inside the
// window, in the theme's menu look.
TEST(RowMenuTest, OpensUnderItsButtonInsideTheWindowInTheThemesLook) {
    QWidget window;
    AppTheme::apply(&window, Brightness::dark, 1.25);
    window.resize(600, 400);
    auto* more = new QWidget(&window);
    QMenu menu(more);
    for (const char* text : {"编辑", "标记处置", "删除"}) menu.addAction(QString::fromUtf8(text));
    window.show();
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    for (const QPoint at : {QPoint(570, 40), QPoint(570, 370), QPoint(0, 40)}) {
        more->setGeometry(QRect(at, QSize(28, 28)));
        const QPoint point = page_kit::menuPointUnder(&menu, more);
        const QRect shown(point, menu.sizeHint());
        const QRect button(more->mapToGlobal(QPoint(0, 0)), more->size());
        EXPECT_TRUE(inside.contains(shown)) << at.x() << "," << at.y();
        if (at.x() > 300) {
            EXPECT_EQ(shown.right(), button.right()) << at.y();
        }
        EXPECT_EQ(at.y() > 300 ? shown.bottom() + 1 : shown.top(), at.y() > 300 ? button.top() : button.bottom() + 1);
    }
    // Dark, in the theme's menu look.
    menu.ensurePolished();
    EXPECT_LT(menu.palette().color(QPalette::Window).lightness(), 100);
    AppTheme::apply(&window, Brightness::light, 1.0);
}

}  // namespace
}  // namespace tavrino
