// The wheel dialog, the one-month picker and the range bar.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "qt/run_task.h"
#include "ui/fake_prompter.h"
#include "util/period_util.h"
#include "widgets/mac_icon_button.h"
#include "widgets/period_pickers.h"
#include "widgets/wheel_picker.h"

namespace tavrino {
namespace {

using test::FakePrompter;

// Cases are read as follows: an in-range month is kept; 1999-05 is raised to the first year, 2000,
// keeping May; 2101-02 is lowered to the last year, 2100; the "年…月" form is read as a month too;
// unreadable or empty text falls back to the current month.
TEST(YearMonthPickerTest, StartIsClampedToTheRange) {
    const CivilDate now = PeriodUtil::toDate(PeriodUtil::currentMonth());
    struct Case {
        const char* initial;
        int year;
        int month;
    };
    for (const Case& c : {Case{"2024-03", 2024, 3}, Case{"1999-05", 2000, 5}, Case{"2101-02", 2100, 2},
                          Case{"2024年7月", 2024, 7}, Case{"不是月份", now.year, now.month}, Case{"", now.year, now.month}}) {
        const CivilDate d = yearMonthPickerStart(c.initial);
        EXPECT_EQ(d.year, c.year) << c.initial;
        EXPECT_EQ(d.month, c.month) << c.initial;
    }
}

// The initial 1999-05 is clamped, so the year wheel's first of its 101 items (2000 to 2100) is
// selected. Key_Down moves one year forward. A wheel event with an angle delta of 240 moves the
// month wheel back two steps, from 5 to 3. Home returns to the first year.
TEST(YearMonthPickerTest, WheelsStartThereAndTurnAtOnce) {
    YearMonthPickerDialog dialog(nullptr, QStringLiteral("选择年月"), "1999-05");
    EXPECT_EQ(dialog.yearWheel()->items().size(), 101);
    EXPECT_EQ(dialog.yearWheel()->items().front(), QStringLiteral("2000年"));
    EXPECT_EQ(dialog.monthWheel()->items().at(2), QStringLiteral("3月"));
    EXPECT_EQ(dialog.selectedPeriod(), "2000-05");

    dialog.show();
    dialog.yearWheel()->setFocus();
    QTest::keyClick(dialog.yearWheel(), Qt::Key_Down);
    EXPECT_EQ(dialog.selectedPeriod(), "2001-05");
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(dialog.monthWheel(), &up);
    EXPECT_EQ(dialog.selectedPeriod(), "2001-03");
    QTest::keyClick(dialog.yearWheel(), Qt::Key_Home);
    EXPECT_EQ(dialog.selectedPeriod(), "2000-03");
}

// The zero-delay timer fires inside runTask's event loop once the modal picker is up. It sets the
// year index to 2024 minus kPickerFirstYear and the month index to 2 (March). Return accepts,
// giving "2024-03"; Escape cancels, giving nullopt. ASSERT_NE there only leaves the lambda.
TEST(YearMonthPickerTest, AwaitedDialogGivesTheChoiceOrNone) {
    QWidget window;
    window.show();
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [accept] {
            auto* d = qobject_cast<YearMonthPickerDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->yearWheel()->setCurrentIndex(2024 - kPickerFirstYear);
            d->monthWheel()->setCurrentIndex(2);
            if (accept) QTest::keyClick(d, Qt::Key_Return);
            else QTest::keyClick(d, Qt::Key_Escape);
        });
        return test::runTask(showYearMonthPeriodPicker(&window, QStringLiteral("选择会计期间年月"), "2020-01"));
    };
    EXPECT_EQ(answer(true), std::optional<std::string>("2024-03"));
    EXPECT_EQ(answer(false), std::nullopt);
}

// Attaching the FakePrompter to the root sends the picker's box to the fake instead of a real
// dialog. From 2024-01, previous gives 2023-12, and next then steps from 2023-12 to 2024-02. After
// an unreadable period, a step counts from the current month.
TEST(MonthPeriodPickerTest, StepsAndBox) {
    FakePrompter prompter;
    QWidget root;
    UiPrompter::attach(&root, &prompter);
    auto* picker = new MonthPeriodPicker(QStringLiteral("2024-01"), QStringLiteral("选择账套启用年月"), &root);
    QSignalSpy changed(picker, &MonthPeriodPicker::changed);
    picker->previousButton()->click();
    picker->nextButton()->click();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("2023-12"));
    EXPECT_EQ(changed.at(1).at(0).toString(), QStringLiteral("2024-02"));
    EXPECT_EQ(picker->previousButton()->toolTip(), QStringLiteral("上一月"));
    EXPECT_EQ(picker->nextButton()->toolTip(), QStringLiteral("下一月"));

    picker->setPeriod(QStringLiteral("坏的"));
    changed.clear();
    picker->nextButton()->click();
    EXPECT_EQ(changed.at(0).at(0).toString().toStdString(), PeriodUtil::shift(PeriodUtil::currentMonth(), 1));

    // The box opens the wheel with the picker's title; a cancel changes nothing.
    picker->setPeriod(QStringLiteral("2024-03"));
    // Answers are taken in order: the first is a cancel, which emits nothing, and the second is
    // 2022-11. Each request is recorded with its title and the period shown at the time.
    prompter.pickAnswers = {std::nullopt, std::string("2022-11")};
    changed.clear();
    test::runTask(picker->openPicker());
    EXPECT_EQ(changed.count(), 0);
    test::runTask(picker->openPicker());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("2022-11"));
    ASSERT_EQ(prompter.picks.size(), 2u);
    EXPECT_EQ(prompter.picks[0].title, QStringLiteral("选择账套启用年月"));
    EXPECT_EQ(prompter.picks[0].initialPeriod, "2024-03");
}

// setRange leaves "2024/3" as typed, and only Enter normalises it below. Stepping the start from
// 2024-12 crosses into 2025-01 and emits once.
TEST(PeriodRangeBarTest, StepsEnterAndCalendar) {
    FakePrompter prompter;
    PeriodRangeBar bar;
    UiPrompter::attach(&bar, &prompter);
    bar.show();
    QSignalSpy changed(&bar, &PeriodRangeBar::changed);

    bar.setRange(QStringLiteral("2024-12"), QStringLiteral("2024/3"));
    bar.startField()->nextButton()->click();
    EXPECT_EQ(bar.startText(), QStringLiteral("2025-01"));
    EXPECT_EQ(changed.count(), 1);

    // Enter normalises a month and keeps a word; both notify, and the focus stays.
    bar.endField()->lineEdit()->setFocus();
    // Each Enter notifies: the normalised month brings the count to 2, and the kept word 下月 brings
    // it to 3.
    QTest::keyClick(bar.endField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(bar.endText(), QStringLiteral("2024-03"));
    bar.endField()->setText(QStringLiteral("下月"));
    QTest::keyClick(bar.endField()->lineEdit(), Qt::Key_Enter);
    EXPECT_EQ(bar.endText(), QStringLiteral("下月"));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(bar.focusWidget(), bar.endField()->lineEdit());

    // A word stepped forward counts from the current month.
    bar.endField()->nextButton()->click();
    EXPECT_EQ(bar.endText().toStdString(), PeriodUtil::shift(PeriodUtil::currentMonth(), 1));

    // The cancel leaves the start at 2025-01 with no signal. The range bar's fields ask with the
    // title 选择年月 rather than one of their own.
    prompter.pickAnswers = {std::nullopt, std::string("2023-07")};
    changed.clear();
    test::runTask(bar.startField()->openPicker());
    EXPECT_EQ(bar.startText(), QStringLiteral("2025-01"));
    EXPECT_EQ(changed.count(), 0);
    test::runTask(bar.startField()->openPicker());
    EXPECT_EQ(bar.startText(), QStringLiteral("2023-07"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(prompter.picks.at(0).title, QStringLiteral("选择年月"));
    EXPECT_EQ(prompter.picks.at(0).initialPeriod, "2025-01");
    EXPECT_EQ(bar.startField()->calendarButton()->toolTip(), QStringLiteral("选择年月"));
}

}  // namespace
}  // namespace tavrino
