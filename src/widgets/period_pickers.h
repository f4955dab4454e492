#pragma once
// Choosing accounting months ("YYYY-MM"): the year-and-month wheel dialog, a compact one-month
// picker with step buttons, and a from-to bar of two editable month fields.
#include <QDialog>
#include <QFrame>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <string>
#include <string_view>

#include "util/period_util.h"

class QLabel;
class QLineEdit;

namespace tavrino {

class MacIconButton;
class WheelPicker;

inline constexpr int kPickerFirstYear = 2000;
inline constexpr int kPickerLastYear = 2100;

// Where the wheel dialog starts: the period's month (the current month for an invalid text),
// kept within 2000-01 .. 2100-12.
CivilDate yearMonthPickerStart(std::string_view initialPeriod);

class YearMonthPickerDialog : public QDialog {
    Q_OBJECT
public:
    YearMonthPickerDialog(QWidget* parent, const QString& title, std::string_view initialPeriod);

    WheelPicker* yearWheel() const { return years_; }
    WheelPicker* monthWheel() const { return months_; }
    // The selection as "YYYY-MM".
    std::string selectedPeriod() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    WheelPicker* years_;
    WheelPicker* months_;
};

// The wheel dialog, awaited: "YYYY-MM" after "确定", none after "取消" or any other dismissal.
QCoro::Task<std::optional<std::string>> showYearMonthPeriodPicker(QWidget* context, QString title,
                                                                  std::string initialPeriod);

// One month with previous and next buttons around a box that opens the wheel dialog.
class MonthPeriodPicker : public QWidget {
    Q_OBJECT
public:
    MonthPeriodPicker(const QString& period, const QString& pickerTitle, QWidget* parent = nullptr);

    void setPeriod(const QString& period);
    QString period() const { return period_; }
    // The month shown: the period normalised, or the current month.
    std::string shownPeriod() const;

    MacIconButton* previousButton() const { return prev_; }
    MacIconButton* nextButton() const { return next_; }
    QWidget* box() const { return box_; }
    // What a tap on the box does.
    QCoro::Task<void> openPicker();

signals:
    void changed(const QString& period);

private:
    void refresh();

    QString period_;
    QString pickerTitle_;
    MacIconButton* prev_;
    MacIconButton* next_;
    QWidget* box_;
};

// One editable month of the range bar: step buttons around a field with a floating caption and a
// calendar button.
class RangeMonthField : public QFrame {
    Q_OBJECT
public:
    RangeMonthField(const QString& caption, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    MacIconButton* previousButton() const { return prev_; }
    MacIconButton* nextButton() const { return next_; }
    MacIconButton* calendarButton() const { return calendar_; }

    // Step: the text normalised (the current month when it does not), moved by months.
    void stepBy(int months);
    // Enter: a text that normalises is replaced by its normal form; changed() fires either way.
    void submit();
    QCoro::Task<void> openPicker();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The box's border follows the field's focus (a rule of the theme's sheet).
    void showFocus();

    QLabel* caption_;
    QLineEdit* edit_;
    QFrame* box_;
    MacIconButton* prev_;
    MacIconButton* next_;
    MacIconButton* calendar_;
};

class PeriodRangeBar : public QWidget {
    Q_OBJECT
public:
    explicit PeriodRangeBar(QWidget* parent = nullptr);

    RangeMonthField* startField() const { return start_; }
    RangeMonthField* endField() const { return end_; }
    QString startText() const;
    QString endText() const;
    void setRange(const QString& start, const QString& end);

signals:
    // After a step, a pick or Enter in either field; the page reads both texts.
    void changed();

private:
    RangeMonthField* start_;
    RangeMonthField* end_;
    QLabel* to_;
};

}  // namespace tavrino
