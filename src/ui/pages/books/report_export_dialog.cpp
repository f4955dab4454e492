/*
 * Builds the period dialog for exporting a statement. The granularity chips pick one of three
 * stacked pages: a month picker, a year stepper with quarter chips, or a year stepper alone. Each
 * page writes into the dialog's own fields through the setters. Every setter stores its value and
 * then calls refresh, which pushes all fields back into the chips, pickers and preview line, so
 * the widgets always mirror the fields. submit, reached from the export button or from Enter,
 * accepts only when the anchor built from the fields normalizes to a month, and records that
 * anchor in choice_.
 */
#include "ui/pages/books/report_export_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"
#include "widgets/chip_button.h"
#include "widgets/mac_button.h"

namespace tavrino {
namespace {

// A small hint label for the "hint" style role; its 12 px size goes through textPx, so it follows
// the app's text scale.
QLabel* hintLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("macRole", QStringLiteral("hint"));
    QFont f = l->font();
    f.setPixelSize(textPx(12));
    l->setFont(f);
    return l;
}

}  // namespace

// The fields start from the seed, so the dialog opens on the period the caller passed in; the
// widgets only pick these values up in the final refresh.
ReportExportDialog::ReportExportDialog(const ReportExportSeed& seed, QWidget* parent)
    : QDialog(parent), type_(seed.type), granularity_(seed.granularity), month_(seed.month), year_(seed.year),
      quarter_(seed.quarter) {
    const QString title = QStringLiteral("导出") + reportTypeName(type_);
    setWindowTitle(title);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);

    title_ = new QLabel(title, this);
    QFont tf = title_->font();
    tf.setPixelSize(textPx(16));
    tf.setWeight(QFont::DemiBold);
    title_->setFont(tf);
    layout->addWidget(title_);
    layout->addSpacing(4);
    layout->addWidget(hintLabel(QString::fromUtf8(kHeading), this));

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // refresh selects chip i when the granularity's integer value is i, and modes_ pages are
    // indexed the same way, so this order (month, quarter, year) has to follow the enum's
    // numbering.
    const std::pair<ReportGranularity, const char*> grans[] = {
        {ReportGranularity::month, "按月"}, {ReportGranularity::quarter, "按季"}, {ReportGranularity::year, "按年"}};
    for (const auto& [g, label] : grans) {
        auto* chip = new ChipButton(QString::fromUtf8(label), ChipLook::outlined, this);
        // The explicit init-capture is needed because a structured binding cannot be captured by
        // name before C++20.
        connect(chip, &QAbstractButton::clicked, this, [this, g = g] { setGranularity(g); });
        granularityChips_.push_back(chip);
        chips->addWidget(chip);
    }
    chips->addStretch();
    layout->addLayout(chips);
    layout->addSpacing(4);

    modes_ = new QStackedWidget(this);
    modes_->setProperty("macRole", QStringLiteral("transparent"));
    // Month mode.
    auto* monthPage = new QWidget(modes_);
    auto* monthLayout = new QVBoxLayout(monthPage);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    monthLayout->setSpacing(8);
    monthLayout->addWidget(hintLabel(QStringLiteral("选择月份"), monthPage));
    monthField_ = new MonthPickerField(monthPage);
    connect(monthField_, &MonthPickerField::monthChosen, this, [this](const QString& p) { setMonth(p.toStdString()); });
    monthLayout->addWidget(monthField_, 0, Qt::AlignLeft);
    monthLayout->addStretch();
    // Quarter mode.
    auto* quarterPage = new QWidget(modes_);
    auto* quarterLayout = new QVBoxLayout(quarterPage);
    quarterLayout->setContentsMargins(0, 0, 0, 0);
    quarterLayout->setSpacing(8);
    quarterLayout->addWidget(hintLabel(QStringLiteral("选择季度"), quarterPage));
    auto* quarterRow = new QHBoxLayout;
    quarterRow->setSpacing(6);
    quarterYear_ = new YearStepper(quarterPage);
    // Both year steppers write the same year_, so a year picked in quarter mode carries over to
    // year mode; refresh then shows it in both.
    connect(quarterYear_, &YearStepper::yearChosen, this, &ReportExportDialog::setYear);
    quarterRow->addWidget(quarterYear_);
    quarterRow->addSpacing(6);
    // The chips are pushed Q1 to Q4, so quarterChips_[q - 1] is quarter q, both here and in
    // quarterChip().
    for (int q = 1; q <= 4; ++q) {
        auto* chip = new ChipButton(QStringLiteral("Q%1").arg(q), ChipLook::soft, quarterPage);
        connect(chip, &QAbstractButton::clicked, this, [this, q] { setQuarter(q); });
        quarterChips_.push_back(chip);
        quarterRow->addWidget(chip);
    }
    quarterRow->addStretch();
    quarterLayout->addLayout(quarterRow);
    quarterLayout->addStretch();
    // Year mode.
    auto* yearPage = new QWidget(modes_);
    auto* yearLayout = new QVBoxLayout(yearPage);
    yearLayout->setContentsMargins(0, 0, 0, 0);
    yearLayout->setSpacing(8);
    yearLayout->addWidget(hintLabel(QStringLiteral("选择年份"), yearPage));
    yearYear_ = new YearStepper(yearPage);
    connect(yearYear_, &YearStepper::yearChosen, this, &ReportExportDialog::setYear);
    yearLayout->addWidget(yearYear_, 0, Qt::AlignLeft);
    yearLayout->addStretch();
    modes_->addWidget(monthPage);
    modes_->addWidget(quarterPage);
    modes_->addWidget(yearPage);
    // The stack is fixed to its tallest page, so switching granularity never changes the dialog's
    // height.
    modes_->setFixedHeight(std::max({monthPage->sizeHint().height(), quarterPage->sizeHint().height(),
                                     yearPage->sizeHint().height()}));
    layout->addWidget(modes_);

    layout->addSpacing(4);
    preview_ = new QLabel(this);
    preview_->setProperty("macRole", QStringLiteral("secondary"));
    QFont pf = preview_->font();
    pf.setPixelSize(textPx(12));
    preview_->setFont(pf);
    layout->addWidget(preview_);

    // The closing row of every form dialog, its primary button reading "导出".
    std::tie(cancel_, ok_) = page_kit::addCancelSaveRow(*this, *layout);
    ok_->setLabel(QStringLiteral("导出"));
    ok_->setOnPressed([this] { submit(); });
    // Runs once before the dialog shows, so the chips, pickers and preview match the seed.
    refresh();
    ok_->setFocus();
}

// The preview and submit both build their anchor here, so the text shown is the period that gets
// exported.
std::string ReportExportDialog::previewAnchor() const { return reportAnchor(granularity_, month_, year_, quarter_); }

QString ReportExportDialog::previewText() const {
    // granularityLabel gives "—" for an anchor that is no valid month.
    return QStringLiteral("将导出：") + reportTypeName(type_) + QStringLiteral(" · ") +
           QString::fromStdString(PeriodUtil::granularityLabel(granularity_, previewAnchor()));
}

void ReportExportDialog::setGranularity(ReportGranularity g) {
    granularity_ = g;
    refresh();
}

void ReportExportDialog::setMonth(const std::string& month) {
    month_ = month;
    refresh();
}

void ReportExportDialog::setYear(int year) {
    year_ = year;
    refresh();
}

void ReportExportDialog::setQuarter(int quarter) {
    quarter_ = quarter;
    refresh();
}

void ReportExportDialog::submit() {
    const std::string anchor = previewAnchor();
    // An anchor that does not normalize leaves the dialog open with choice_ still empty.
    if (PeriodUtil::normalize(anchor).empty()) return;
    choice_ = ReportPeriodChoice{anchor, granularity_};
    accept();
}

void ReportExportDialog::keyPressEvent(QKeyEvent* event) {
    // Only the keypad flag is tolerated, because keypad Enter carries it. Shift+Enter, for
    // example, falls through to QDialog like every other key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        submit();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ReportExportDialog::refresh() {
    // Marks chip i as selected when it matches the granularity's integer value (month, quarter,
    // year in build order).
    for (int i = 0; i < 3; ++i) granularityChips_[i]->setSelected(static_cast<int>(granularity_) == i);
    for (int q = 1; q <= 4; ++q) quarterChips_[q - 1]->setSelected(quarter_ == q);
    modes_->setCurrentIndex(static_cast<int>(granularity_));
    // Writes the fields back into every picker, including the hidden ones, so switching pages
    // shows the current values.
    monthField_->setPeriod(month_);
    quarterYear_->setYear(year_);
    yearYear_->setYear(year_);
    preview_->setText(previewText());
}

}  // namespace tavrino
