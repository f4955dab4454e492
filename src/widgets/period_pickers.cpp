/*
 * Lets a page pick accounting months in three ways, all going through PeriodUtil for parsing,
 * shifting and formatting. The wheel dialog maps a year wheel spanning
 * kPickerFirstYear..kPickerLastYear and a twelve-row month wheel onto row indices, and
 * showYearMonthPeriodPicker awaits it as a coroutine. MonthPeriodPicker and RangeMonthField both
 * step by whole months and open a year-month picker through UiPrompter. MonthPeriodPicker only
 * emits the new month and waits for setPeriod, while RangeMonthField writes the result into its
 * own line edit before emitting changed. PeriodRangeBar sets two RangeMonthFields side by side and
 * forwards either one's changed signal.
 */
#include "theme/app_theme.h"
#include "widgets/period_pickers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "widgets/dialog_fit.h"
#include "widgets/mac_button.h"
#include "widgets/focus_ring.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/ui_prompter.h"
#include "widgets/wheel_picker.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// The shown month of a text: its normal form, or the current month.
std::string monthOrCurrent(std::string_view text) {
    // An empty result from normalize is treated as unreadable text and replaced by the current
    // month; any other result is shown as normalize returned it.
    const std::string p = PeriodUtil::normalize(text);
    return p.empty() ? PeriodUtil::currentMonth() : p;
}

// Both pickers build their chevrons here, a 14-pixel glyph in a 28-pixel button box, so the step
// buttons of both widgets match.
MacIconButton* stepButton(MacGlyph glyph, const QString& tip, QWidget* parent) {
    auto* b = new MacIconButton(glyph, tip, 14, parent);
    b->setBoxSize(28);
    return b;
}

// The tappable box of MonthPeriodPicker: calendar, month label, down chevron.
class PeriodBox : public QAbstractButton {
public:
    // The fixed size policy keeps the box exactly at sizeHint, which grows with the month label,
    // so refresh must call updateGeometry after a text change. WA_Hover makes entering and leaving
    // repaint, which the underMouse veil in paintEvent needs.
    explicit PeriodBox(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover, true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QFont labelFont() const {
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::DemiBold);
        return f;
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(labelFont());
        // The width sums what paintEvent draws: 12 padding, 14 calendar, 8 gap, the label, 6 gap,
        // 12 chevron, 12 padding. For a 60-pixel label that gives 124, with the chevron spanning
        // 100 to 112. The height leaves 10 pixels above and below the taller of the label and the
        // 14-pixel glyph.
        return {12 + 14 + 8 + fm.horizontalAdvance(text()) + 6 + 12 + 12, std::max(fm.height(), 14) + 20};
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Return and Enter click the box as Space does, opening the picker; every other key goes
        // to the button's own handling.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        const MacPalette& m = MacColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Inset by half a pixel so the 1-pixel antialiased border falls on whole pixels instead of
        // blurring across two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(showsFocusRing(this) ? m.primaryLabel : m.separator, 1));
        p.setBrush(m.surface);
        p.drawRoundedRect(box, 8, 8);
        // Hover lays the control fill at half opacity over the surface in the same rounded shape;
        // the border is left as it was.
        if (underMouse()) {
            QColor veil = m.controlFill;
            veil.setAlphaF(0.5);
            p.setPen(Qt::NoPen);
            p.setBrush(veil);
            p.drawRoundedRect(box, 8, 8);
        }
        const double cy = height() / 2.0;
        paintGlyph(p, MacGlyph::calendar, QRectF(12, cy - 7, 14, 14), m.secondaryLabel);
        p.setFont(labelFont());
        p.setPen(m.primaryLabel);
        // These offsets repeat the ones in sizeHint, so the label and the chevron fill the box
        // exactly.
        const int textX = 12 + 14 + 8;
        const int textW = QFontMetrics(labelFont()).horizontalAdvance(text());
        p.drawText(QRect(textX, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintGlyph(p, MacGlyph::chevronDown, QRectF(textX + textW + 6, cy - 6, 12, 12), m.tertiaryLabel);
    }
};

}  // namespace

// Clamping keeps both dialog indices valid: a year of 2150 with month 3 starts at 2100 month 3
// (year row 100), and a month below 1 or above 12 is pulled to 1 or 12. The day is set to 1
// because only year and month are picked.
CivilDate yearMonthPickerStart(std::string_view initialPeriod) {
    CivilDate d = PeriodUtil::toDate(initialPeriod);
    d.year = std::clamp(d.year, kPickerFirstYear, kPickerLastYear);
    d.month = std::clamp(d.month, 1, 12);
    d.day = 1;
    return d;
}

YearMonthPickerDialog::YearMonthPickerDialog(QWidget* parent, const QString& title, std::string_view initialPeriod)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(14);
    auto* heading = new QLabel(title, this);
    heading->setProperty("macRole", QStringLiteral("dialogTitle"));
    layout->addWidget(heading);

    QStringList years;
    // One entry per year, 101 in all, so a year's row is the year minus kPickerFirstYear; a
    // month's row is the month minus one.
    for (int y = kPickerFirstYear; y <= kPickerLastYear; ++y) years << QStringLiteral("%1年").arg(y);
    QStringList months;
    for (int mo = 1; mo <= 12; ++mo) months << QStringLiteral("%1月").arg(mo);
    auto* wheels = new QWidget(this);
    wheels->setFixedSize(320, 180);
    auto* row = new QHBoxLayout(wheels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    years_ = new WheelPicker(years, wheels);
    months_ = new WheelPicker(months, wheels);
    years_->setAccessibleName(QStringLiteral("年"));
    months_->setAccessibleName(QStringLiteral("月"));
    row->addWidget(years_, 1);
    row->addWidget(months_, 1);
    layout->addWidget(wheels, 0, Qt::AlignHCenter);

    // For example, a start of 2024 month 3 selects year row 24 and month row 2.
    const CivilDate start = yearMonthPickerStart(initialPeriod);
    years_->setCurrentIndex(start.year - kPickerFirstYear);
    months_->setCurrentIndex(start.month - 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, this);
    cancel->setButtonHeight(36);
    cancel->setOnPressed([this] { reject(); });
    auto* ok = new MacButton(QStringLiteral("确定"), MacButtonStyle::primary, this);
    ok->setButtonHeight(36);
    ok->setOnPressed([this] { accept(); });
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // Tab runs years, months, cancel, then OK, and focus starts on the year wheel.
    setTabOrder(years_, months_);
    setTabOrder(months_, cancel);
    setTabOrder(cancel, ok);
    years_->setFocus();
    fitToText(this);
}

// Reverses the constructor's row mapping: year row 24 and month row 2 give 2024, month 3, day 1,
// which fromDate formats.
std::string YearMonthPickerDialog::selectedPeriod() const {
    return PeriodUtil::fromDate({kPickerFirstYear + years_->currentIndex(), months_->currentIndex() + 1, 1});
}

void YearMonthPickerDialog::keyPressEvent(QKeyEvent* event) {
    // Enter confirms wherever the focus is, except on the cancel button, which handles it itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QCoro::Task<std::optional<std::string>> showYearMonthPeriodPicker(QWidget* context, QString title,
                                                                  std::string initialPeriod) {
    // The dialog is parented to the context's top-level window. The QPointer turns null if that
    // window, and the dialog with it, is destroyed while the coroutine waits.
    QPointer<YearMonthPickerDialog> dialog =
        new YearMonthPickerDialog(context ? context->window() : nullptr, title, initialPeriod);
    const int result = co_await awaitDialog(dialog);
    std::optional<std::string> chosen;
    // A destroyed dialog yields no value, the same as a cancel. A living one is read before
    // deleteLater schedules its deletion.
    if (dialog) {
        if (result == QDialog::Accepted) chosen = dialog->selectedPeriod();
        dialog->deleteLater();  // the wheels go with it
    }
    co_return chosen;
}

// ---- MonthPeriodPicker ----

MonthPeriodPicker::MonthPeriodPicker(const QString& period, const QString& pickerTitle, QWidget* parent)
    : QWidget(parent), period_(period), pickerTitle_(pickerTitle) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    prev_ = stepButton(MacGlyph::chevronLeft, QStringLiteral("上一月"), this);
    auto* box = new PeriodBox(this);
    box_ = box;
    next_ = stepButton(MacGlyph::chevronRight, QStringLiteral("下一月"), this);
    row->addWidget(prev_);
    row->addWidget(box_);
    row->addWidget(next_);
    row->addStretch();
    // The step buttons leave period_ untouched and only emit the month beside the shown one, so
    // the owner must call setPeriod for the box to move. Stepping starts from shownPeriod, so an
    // unreadable period steps from the current month.
    connect(prev_, &QAbstractButton::clicked, this, [this] { emit changed(qs(PeriodUtil::shift(shownPeriod(), -1))); });
    connect(next_, &QAbstractButton::clicked, this, [this] { emit changed(qs(PeriodUtil::shift(shownPeriod(), 1))); });
    connect(box, &QAbstractButton::clicked, this, [this] { openPicker(); });
    refresh();
}

void MonthPeriodPicker::setPeriod(const QString& period) {
    period_ = period;
    refresh();
}

std::string MonthPeriodPicker::shownPeriod() const { return monthOrCurrent(period_.toStdString()); }

void MonthPeriodPicker::refresh() {
    auto* box = static_cast<PeriodBox*>(box_);
    // The label comes from shownPeriod, not period_, so a blank or unreadable period still shows
    // the current month. updateGeometry is needed because the fixed-size box takes its width from
    // this text.
    box->setText(qs(PeriodUtil::monthLabel(shownPeriod())));
    box->setAccessibleName(box->text());
    box->updateGeometry();
    box->update();
}

QCoro::Task<void> MonthPeriodPicker::openPicker() {
    // The widget may be destroyed while the picker is open, so self is checked after the await
    // before any member is touched. A cancelled pick emits nothing, and a chosen month is only
    // emitted, not stored.
    QPointer<MonthPeriodPicker> self(this);
    auto ask = UiPrompter::of(this).pickYearMonth(this, pickerTitle_, period_.toStdString());
    const auto chosen = co_await std::move(ask);
    if (!self || !chosen) co_return;
    emit changed(qs(*chosen));
}

// ---- RangeMonthField ----

RangeMonthField::RangeMonthField(const QString& caption, QWidget* parent) : QFrame(parent) {
    // A fixed 210 pixels gives the start and end fields of the range bar the same width whatever
    // their text.
    setFixedWidth(210);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    prev_ = stepButton(MacGlyph::chevronLeft, QStringLiteral("上一月"), this);
    next_ = stepButton(MacGlyph::chevronRight, QStringLiteral("下一月"), this);

    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("rangeMonthBox"));
    auto* boxRow = new QHBoxLayout(box_);
    boxRow->setContentsMargins(6, 2, 2, 2);
    boxRow->setSpacing(0);
    auto* textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    caption_ = new QLabel(caption, box_);
    caption_->setAlignment(Qt::AlignHCenter);
    caption_->setProperty("macRole", QStringLiteral("fieldHint"));
    edit_ = new QLineEdit(box_);
    edit_->setProperty("macRole", QStringLiteral("periodField"));
    edit_->setPlaceholderText(QStringLiteral("YYYY-MM"));
    edit_->setAlignment(Qt::AlignCenter);
    edit_->setAccessibleName(caption);
    // The filter watches the line edit's focus changes so that the surrounding box can show focus
    // too.
    edit_->installEventFilter(this);
    caption_->setBuddy(edit_);
    textColumn->addWidget(caption_);
    textColumn->addWidget(edit_);
    boxRow->addLayout(textColumn, 1);
    calendar_ = new MacIconButton(MacGlyph::calendar, QStringLiteral("选择年月"), 16, box_);
    calendar_->setBoxSize(28);
    boxRow->addWidget(calendar_);

    row->addWidget(prev_);
    row->addWidget(box_, 1);
    row->addWidget(next_);
    setFocusProxy(edit_);

    connect(prev_, &QAbstractButton::clicked, this, [this] { stepBy(-1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { stepBy(1); });
    connect(calendar_, &QAbstractButton::clicked, this, [this] { openPicker(); });
    connect(edit_, &QLineEdit::returnPressed, this, &RangeMonthField::submit);
}

QString RangeMonthField::text() const { return edit_->text(); }
void RangeMonthField::setText(const QString& text) { edit_->setText(text); }

void RangeMonthField::stepBy(int months) {
    // An unreadable or empty text steps from the current month. The stepped month replaces
    // whatever was typed, and then changed fires.
    edit_->setText(qs(PeriodUtil::shift(monthOrCurrent(edit_->text().toStdString()), months)));
    emit changed();
}

void RangeMonthField::submit() {
    const std::string normal = PeriodUtil::normalize(edit_->text().toStdString());
    // An unreadable text stays as typed and changed still fires, so the page that reads both texts
    // decides what to do with it.
    if (!normal.empty()) edit_->setText(qs(normal));
    emit changed();
}

QCoro::Task<void> RangeMonthField::openPicker() {
    QPointer<RangeMonthField> self(this);
    // The typed text goes to the picker as it stands. The chosen month replaces it unless the pick
    // was cancelled or the field was destroyed in the meantime.
    auto ask = UiPrompter::of(this).pickYearMonth(this, QStringLiteral("选择年月"), edit_->text().toStdString());
    const auto chosen = co_await std::move(ask);
    if (!self || !chosen) co_return;
    edit_->setText(qs(*chosen));
    emit changed();
}

bool RangeMonthField::eventFilter(QObject* watched, QEvent* event) {
    // This returns the base result, so the edit still gets its own focus events.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) showFocus();
    return QFrame::eventFilter(watched, event);
}

void RangeMonthField::showFocus() {
    const bool focused = edit_->hasFocus();
    // Returning early when the property already matches avoids repolishing on every focus event.
    // Unpolish and polish make the style sheet read the changed property again, which it does not
    // do by itself.
    if (box_->property("focused").toBool() == focused) return;
    box_->setProperty("focused", focused);
    box_->style()->unpolish(box_);
    box_->style()->polish(box_);
}

// ---- PeriodRangeBar ----

PeriodRangeBar::PeriodRangeBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    start_ = new RangeMonthField(QStringLiteral("起始年月"), this);
    to_ = new QLabel(QStringLiteral("至"), this);
    to_->setProperty("macRole", QStringLiteral("caption"));
    to_->setContentsMargins(4, 0, 4, 0);
    end_ = new RangeMonthField(QStringLiteral("结束年月"), this);
    row->addWidget(start_);
    row->addWidget(to_);
    row->addWidget(end_);
    row->addStretch();
    // Signal-to-signal forwarding makes the bar's changed fire for either field.
    connect(start_, &RangeMonthField::changed, this, &PeriodRangeBar::changed);
    connect(end_, &RangeMonthField::changed, this, &PeriodRangeBar::changed);
    // Tab goes from the start edit straight to the end edit.
    setTabOrder(start_->lineEdit(), end_->lineEdit());
}

QString PeriodRangeBar::startText() const { return start_->text(); }
QString PeriodRangeBar::endText() const { return end_->text(); }

void PeriodRangeBar::setRange(const QString& start, const QString& end) {
    // This sets both texts without emitting changed, because RangeMonthField::setText only writes
    // its line edit.
    start_->setText(start);
    end_->setText(end);
}

}  // namespace tavrino
