// The sign-in lock the service pages share, over a plain page, with the real account controller.
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "ui/pages/page_kit.h"
#include "ui/shell_fixture.h"
#include "widgets/mac_button.h"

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

}  // namespace
}  // namespace tavrino
