// A theme change lays the old look over the window and fades it out; the new theme is in place
// underneath from the start.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "theme/theme_transition.h"
#include "qt/test_waits.h"

namespace tavrino {
namespace {

using namespace std::chrono_literals;

TEST(ThemeTransition, FadesTheOldLookOutOverTheNewTheme) {
    QWidget window;
    window.resize(300, 200);
    window.setStyleSheet(QStringLiteral("background: white;"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    crossFadeTheme(&window, 80ms, [&] { window.setStyleSheet(QStringLiteral("background: black;")); });
    EXPECT_EQ(window.styleSheet(), QStringLiteral("background: black;"));  // restyled at once
    QWidget* cover = runningThemeFade(&window);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->geometry(), window.rect());
    EXPECT_TRUE(cover->testAttribute(Qt::WA_TransparentForMouseEvents));  // clicks reach the page

    // A second change while fading replaces the fade: one picture at a time.
    crossFadeTheme(&window, 80ms, [&] { window.setStyleSheet(QStringLiteral("background: gray;")); });
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("themeCrossFade")).size(), 1);

    EXPECT_TRUE(QTest::qWaitFor([&] { return runningThemeFade(&window) == nullptr; }, test::kWaitMs));
}

TEST(ThemeTransition, AWindowNotShownOrNoDurationJustChanges) {
    QWidget hidden;
    int changes = 0;
    crossFadeTheme(&hidden, 200ms, [&] { ++changes; });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(runningThemeFade(&hidden), nullptr);

    QWidget shown;
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    crossFadeTheme(&shown, 0ms, [&] { ++changes; });
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(runningThemeFade(&shown), nullptr);
}

}  // namespace
}  // namespace tavrino
