#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "theme/app_theme.h"
#include "qt/test_waits.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

// Runs the event loop until done; the limit only keeps a broken build from hanging.
void spinUntil(const std::function<bool()>& done) { ASSERT_TRUE(QTest::qWaitFor(done, test::kWaitMs)); }

struct TopToastTest : ::testing::Test {
    QWidget window;
    QWidget* page = nullptr;
    void SetUp() override {
        AppTheme::apply(&window, Brightness::light, 1.0);
        window.resize(800, 500);
        page = new QLabel("page", &window);
        window.show();
    }
    void TearDown() override { delete currentTopToast(); }
};

TEST_F(TopToastTest, ASecondCallReplacesTheFirstAtOnceAndLastsItsFullTime) {
    showTopToast(page, "保存成功");
    QPointer<TopSnackBanner> first = currentTopToast();
    ASSERT_TRUE(first);
    showTopToast(page, "删除失败：凭证不存在");
    EXPECT_TRUE(first.isNull());  // gone at once, no slide-out
    TopSnackBanner* second = currentTopToast();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->message(), "删除失败：凭证不存在");
    EXPECT_TRUE(second->timerRunning());
    EXPECT_EQ(second->showsFor(), std::chrono::milliseconds(3000));
    EXPECT_EQ(second->timerType(), Qt::PreciseTimer);  // a coarse one fires up to 150 ms early
    EXPECT_EQ(window.findChildren<TopSnackBanner*>().size(), 1);
    // Across the full width, at the top once slid in.
    spinUntil([&] { return second->y() == 0; });
    EXPECT_EQ(second->geometry().left(), 0);
    EXPECT_EQ(second->width(), window.width());
}

TEST_F(TopToastTest, DismissalSlidesOutAndClearsOnlyItsOwnSlot) {
    showTopToast(page, "第一条");
    QPointer<TopSnackBanner> banner = currentTopToast();
    banner->dismiss();
    EXPECT_FALSE(banner->timerRunning());
    spinUntil([&] { return banner.isNull(); });
    EXPECT_TRUE(banner.isNull());
    EXPECT_EQ(currentTopToast(), nullptr);

    // A banner still sliding out when replaced is removed at once and leaves the new one alone.
    showTopToast(page, "第二条");
    QPointer<TopSnackBanner> sliding = currentTopToast();
    sliding->dismiss();
    showTopToast(page, "第三条");
    EXPECT_TRUE(sliding.isNull());
    QApplication::processEvents();
    ASSERT_NE(currentTopToast(), nullptr);
    EXPECT_EQ(currentTopToast()->message(), "第三条");
}

// A dialog is a window of its own, above the main window: a message from inside a dialog on
// screen shows at the dialog's top, where the main window's banner would lie beneath it.
TEST_F(TopToastTest, ADialogOnScreenShowsItsOwnMessagesOthersGoToTheMainWindow) {
    QDialog dialog(&window);
    dialog.resize(400, 300);
    auto* inDialog = new QLabel("x", &dialog);
    showTopToast(inDialog, "已保存");  // not shown yet: the main window
    ASSERT_NE(currentTopToast(), nullptr);
    EXPECT_EQ(currentTopToast()->parentWidget(), &window);

    dialog.show();
    showTopToast(inDialog, "购方税号格式不正确");
    ASSERT_NE(currentTopToast(), nullptr);
    EXPECT_EQ(currentTopToast()->parentWidget(), &dialog);
    EXPECT_EQ(currentTopToast()->width(), dialog.width());
    showTopToast(page, "已刷新");  // the page's own: the main window, dialog or not
    EXPECT_EQ(currentTopToast()->parentWidget(), &window);
    EXPECT_EQ(currentTopToast()->width(), window.width());

    delete currentTopToast();
    showTopToast(nullptr, "无处显示");
    EXPECT_EQ(currentTopToast(), nullptr);
}

TEST_F(TopToastTest, ABannerOutlivesThePageThatShowedIt) {
    showTopToast(page, "页面已关闭");
    delete page;
    page = nullptr;
    ASSERT_NE(currentTopToast(), nullptr);
    EXPECT_TRUE(currentTopToast()->timerRunning());
}

}  // namespace
}  // namespace tavrino
