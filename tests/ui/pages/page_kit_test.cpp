// The sign-in lock the service pages share, over a plain page, with the real account controller;
// the list card and its clickable rows; the transparent scroll area over a card.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "theme/app_theme.h"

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

TEST(TransparentScrollTest, TheCardBehindShowsThroughViewportAndContentInBothThemes) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        QWidget window;
        AppTheme::apply(&window, b, 1.0);
        window.resize(320, 240);
        auto* column = new QVBoxLayout(&window);
        auto* card = new QFrame(&window);
        card->setProperty("card", true);
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(10, 10, 10, 10);
        QScrollArea* scroll = page_kit::transparentScroll(card);
        auto* content = new QWidget;
        content->setMinimumHeight(60);  // shorter than the viewport: the viewport shows below it
        scroll->setWidget(content);
        inside->addWidget(scroll);
        column->addWidget(card);
        window.show();

        const QImage shot = window.grab().toImage();
        const QColor surface = MacPalette::of(b).surface;
        ASSERT_NE(surface, MacPalette::of(b).windowBackground);
        const QPoint inContent = scroll->mapTo(&window, QPoint(scroll->width() / 2, 30));
        const QPoint belowContent = scroll->mapTo(&window, QPoint(scroll->width() / 2, scroll->height() - 10));
        EXPECT_EQ(shot.pixelColor(inContent), surface) << (b == Brightness::dark ? "dark" : "light");
        EXPECT_EQ(shot.pixelColor(belowContent), surface) << (b == Brightness::dark ? "dark" : "light");
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_TRUE(scroll->widgetResizable());
    }
}

}  // namespace
}  // namespace tavrino
