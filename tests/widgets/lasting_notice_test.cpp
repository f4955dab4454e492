// What stays until the user closes it. Its users were found with
//   grep -rn "emit toast\|showTopToast" src
// reading each message for something undone, a long run refused at its end, or a place on disk the
// user needs, or a partial failure only the user can mend; they are tested where they are told:
// the restore undone at start-up (GateTest.TheRolledBackRestoreIsToldUntilTheUserClosesIt), a
// file's folder the desktop could not show (BankReceiptsPageTest, VouchersPageTest's failing
// opener), a restore refused and a clear that failed (SettingsTest), a company deleted in the
// cloud but not locally (CompaniesTest), the opening balances' import refused at its end
// (OpeningImportTest) and an update download refused (UpdateDialogTest). A plain success stays a
// toast, and so does a partial failure the program mends itself or keeps on screen: a company's
// edit the cloud refused (the start-up push sends it again), the declaration page's legal person
// or partners the service refused (the zero IIT declaration sends them again before it runs), and
// an upload batch or status refresh with failed files (each row keeps its failure in the list).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "qt/test_waits.h"
#include "theme/app_theme.h"
#include "widgets/lasting_notice.h"
#include "widgets/mac_button.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

struct LastingNoticeTest : ::testing::Test {
    QWidget window;
    QWidget* page = nullptr;
    void SetUp() override {
        AppTheme::apply(&window, Brightness::light, 1.0);
        window.resize(800, 500);
        page = new QLabel("page", &window);
        window.show();
    }
    void TearDown() override { delete currentTopToast(); }

    static QLabel* lineOf(LastingNotice* bar, const QString& message) {
        for (QLabel* l : bar->findChildren<QLabel*>())
            if (l->text() == message) return l;
        return nullptr;
    }
    static MacButton* closerOf(LastingNotice* bar, const QString& message) {
        QLabel* line = lineOf(bar, message);
        return line ? line->parentWidget()->findChild<MacButton*>() : nullptr;
    }
};

TEST_F(LastingNoticeTest, StaysThroughAToastUntilItsOwnButtonClosesIt) {
    const QString folder = QStringLiteral("无法在文件夹中显示「回单.pdf」，文件位于：/home/用户/账套/附件/2024年3月");
    const QString undone = QStringLiteral("恢复未完成，已还原为恢复前的账套");
    showLastingNotice(page, folder);
    showLastingNotice(page, undone);
    showLastingNotice(page, folder);  // once on screen, not twice
    LastingNotice* bar = lastingNoticeOf(page);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->messages(), (QStringList{folder, undone}));
    EXPECT_EQ(window.findChildren<LastingNotice*>().size(), 1);
    EXPECT_EQ(bar->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(bar->width(), window.width());

    // A toast shows above it, and ends by its own timer without it: the notice, shown first, is
    // still there a second after the toast has gone (a notice that closed itself like a toast, by
    // a timer of any kind, would be gone by then).
    showTopToast(page, QStringLiteral("保存成功"));
    QPointer<TopSnackBanner> toast = currentTopToast();
    const QObjectList& order = window.children();
    EXPECT_GT(order.indexOf(toast.data()), order.indexOf(bar));
    new QLabel("a page added later", &window);
    EXPECT_GT(window.children().indexOf(toast.data()), window.children().indexOf(bar));
    const auto toastTime = TopSnackBanner::kShowFor + TopSnackBanner::kSlideOut;
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast.isNull(); }, static_cast<int>(toastTime.count()) + test::kWaitMs));
    QTest::qWait(1000);
    EXPECT_EQ(lastingNoticeOf(page), bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->messages(), (QStringList{folder, undone}));

    // Its words can be selected and copied whole.
    QLabel* line = lineOf(bar, folder);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->textInteractionFlags().testFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    QGuiApplication::clipboard()->clear();
    line->setSelection(0, static_cast<int>(folder.size()));
    QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), folder);

    // 知道了 closes its own message; the last one takes the bar along.
    MacButton* ok = closerOf(bar, folder);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->label(), "知道了");
    ok->click();
    EXPECT_EQ(bar->messages(), QStringList{undone});
    QPointer<LastingNotice> gone(bar);
    closerOf(bar, undone)->click();
    EXPECT_EQ(lastingNoticeOf(page), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, test::kWaitMs));
}

TEST_F(LastingNoticeTest, ADialogOnScreenHoldsItsOwnAndTheWindowFollowsTheTheme) {
    QDialog dialog(&window);
    auto* inside = new QLabel("form", &dialog);
    dialog.show();
    showLastingNotice(inside, QStringLiteral("需要联网才能使用自动更新"));
    ASSERT_NE(lastingNoticeOf(inside), nullptr);
    EXPECT_EQ(lastingNoticeOf(inside)->parentWidget(), &dialog);
    EXPECT_EQ(lastingNoticeOf(page), nullptr);

    showLastingNotice(page, QStringLiteral("恢复失败：备份文件不存在"));
    LastingNotice* bar = lastingNoticeOf(page);
    ASSERT_NE(bar, nullptr);
    const QColor light = bar->grab().toImage().pixelColor(2, 2);
    AppTheme::apply(&window, Brightness::dark, 1.0);
    QCoreApplication::processEvents();
    EXPECT_NE(bar->grab().toImage().pixelColor(2, 2), light);
}

}  // namespace
}  // namespace tavrino
