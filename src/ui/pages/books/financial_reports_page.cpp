/*
 * Shows one of three financial statements (income, balance sheet, cash flow) of the selected
 * company for a month, quarter or year, with a search box and an Excel export. ReportsPage builds
 * the widgets once and forwards every click to ReportsPageModel. Each `changed` signal from the
 * model runs rebuild, which syncs the chips and period controls, the subtitle and the error, then
 * shows the spinner, the empty text or the table. rebuildTable turns the model's shown rows into
 * Cells of a ReportsTableModel, which PaddedCellDelegate draws. YearStepper and MonthPickerField
 * only emit a wish; the value they show comes back through rebuild.
 */
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/page_load.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "session/app_session.h"
#include "theme/mac_palette.h"
#include "ui/pages/books/report_export_dialog.h"
#include "widgets/chip_button.h"
#include "widgets/focus_ring.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/sticky_header_table.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"
#include "widgets/elided_line.h"

namespace tavrino {
namespace {

// Starts from the widget's own font, or a default QFont when the widget is null, so the family is
// kept. The pixel size goes through textPx before it is set, and the weight replaces whatever the
// widget's font had.
QFont pixelFont(const QWidget* w, int px, QFont::Weight weight = QFont::Normal) {
    QFont f = w ? w->font() : QFont();
    f.setPixelSize(textPx(px));
    f.setWeight(weight);
    return f;
}

// Picks the weight for amountFont, so total and heading rows get bold amounts and the other rows
// get normal ones.
QFont::Weight boldIf(bool bold) { return bold ? QFont::Bold : QFont::Normal; }

}  // namespace

// ---- YearStepper ----

YearStepper::YearStepper(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    prev_ = new MacIconButton(MacGlyph::chevronLeft, QStringLiteral("上一年"), 14, this);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    page_kit::keepTextSize(label_, 13, QFont::DemiBold);
    label_->setMinimumWidth(64);
    next_ = new MacIconButton(MacGlyph::chevronRight, QStringLiteral("下一年"), 14, this);
    row->addWidget(prev_);
    row->addWidget(label_);
    row->addWidget(next_);
    // The buttons never change year_ themselves; they emit year_ ± 1. With 2024 shown, ‹ emits
    // 2023, and the label still reads 2024 until the model accepts and rebuild calls
    // setYear(2023).
    connect(prev_, &QAbstractButton::clicked, this, [this] { emit yearChosen(year_ - 1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { emit yearChosen(year_ + 1); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// year_ is the base that the next ‹ or › click steps from, so it must always be the year the model
// holds.
void YearStepper::setYear(int year) {
    year_ = year;
    label_->setText(QString::number(year) + QStringLiteral("年"));
}

// ---- MonthPickerField ----

MonthPickerField::MonthPickerField(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("选择年月"));
    // Every click, including Return or Enter from keyPressEvent, opens the picker. The coroutine
    // is started and not awaited here.
    connect(this, &QAbstractButton::clicked, this, [this] { openPicker(); });
}

// updateGeometry is needed because sizeHint depends on the label's width. Under a Fixed policy, a
// longer month label would otherwise be clipped.
void MonthPickerField::setPeriod(const std::string& period) {
    period_ = period;
    setText(labelText());
    updateGeometry();
    update();
}

QString MonthPickerField::labelText() const { return qs(PeriodUtil::monthLabel(period_)); }

QFont MonthPickerField::labelFont() const { return pixelFont(this, 13, QFont::DemiBold); }

// With a Fixed size policy the hint is the field's real size. A label that is 80 px wide gives 80
// + 66 = 146 by 32.
QSize MonthPickerField::sizeHint() const {
    const QFontMetrics fm(labelFont());
    // 12 + icon 14 + 8 + label + 8 + chevron 12 + 12
    return {fm.horizontalAdvance(labelText()) + 66, 32};
}

// The QPointer catches the field being deleted while the picker is open. A cancelled picker
// returns nullopt, and then nothing is emitted. period_ is left alone here; the chosen text goes
// to the model, and the field changes only when setPeriod comes back from rebuild.
QCoro::Task<void> MonthPickerField::openPicker() {
    QPointer<MonthPickerField> self(this);
    auto pick = UiPrompter::of(this).pickYearMonth(this, QStringLiteral("选择年月"), period_);
    const std::optional<std::string> chosen = co_await std::move(pick);
    if (!self || !chosen) co_return;
    emit monthChosen(qs(*chosen));
}

// Return and Enter act as a click, the way the base class already treats the space key; every
// other key is left to the base.
void MonthPickerField::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// Inset by half a pixel so the 1 px border falls on whole pixels. The pieces sit where sizeHint
// counted them: the calendar icon at x 12, the text from x 34 to 32 px before the right edge, and
// the chevron 24 px from the right edge.
void MonthPickerField::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The border turns to the primary label colour only while showsFocusRing agrees; otherwise it
    // uses the separator colour. The fill darkens on hover or press.
    p.setPen(QPen(showsFocusRing(this) ? m.primaryLabel : m.separator, 1));
    p.setBrush(underMouse() || isDown() ? m.controlFill : m.surface);
    p.drawRoundedRect(box, 8, 8);
    const double mid = height() / 2.0;
    paintGlyph(p, MacGlyph::calendar, QRectF(12, mid - 7, 14, 14), m.secondaryLabel);
    p.setFont(labelFont());
    p.setPen(m.primaryLabel);
    p.drawText(QRect(34, 0, width() - 34 - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, labelText());
    paintGlyph(p, MacGlyph::chevronDown, QRectF(width() - 24, mid - 6, 12, 12), m.tertiaryLabel);
}

// ---- the statement tables ----

// Cells of one statement table. Texts, alignment and font are fixed when the rows are set; the
// colours are read from the palette when drawn, so the table follows the theme.
class ReportsTableModel : public QAbstractTableModel {
public:
    // A tone names a palette role, not a colour. roleOf resolves it each time a cell is drawn.
    enum class Tone { primary, secondary, tertiary };
    struct Cell {
        QString text;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        QFont font;
        Tone tone = Tone::primary;
    };

    // The view is both the Qt parent and the widget whose palette colours the text. It is held in
    // a QPointer, so a destroyed view is seen as null.
    explicit ReportsTableModel(QWidget* view) : QAbstractTableModel(view), view_(view) {}

    // Replaces everything in one reset. The header decides the column count, and a row shorter
    // than the header leaves its missing cells empty through cell().
    void setContents(std::vector<Cell> header, std::vector<std::vector<Cell>> rows) {
        beginResetModel();
        header_ = std::move(header);
        rows_ = std::move(rows);
        endResetModel();
    }
    // Returns null for any row or column out of range, including rows with fewer cells than the
    // header. data() then answers an empty QVariant.
    const Cell* cell(int row, int column) const {
        if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
        if (column < 0 || column >= static_cast<int>(rows_[row].size())) return nullptr;
        return &rows_[row][column];
    }

    // A flat table: any valid parent index has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(header_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Cell* c = cell(index.row(), index.column());
        return c ? roleOf(*c, role) : QVariant();
    }
    // Only the horizontal header has texts; the vertical header gets an empty value for every
    // section.
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= static_cast<int>(header_.size())) return {};
        return roleOf(header_[section], role);
    }

private:
    // The foreground is looked up in the palette at every request, so a theme change recolours the
    // table without new contents. Roles not listed, such as background, return empty.
    QVariant roleOf(const Cell& c, int role) const {
        switch (role) {
        case Qt::DisplayRole: return c.text;
        case Qt::TextAlignmentRole: return QVariant::fromValue(c.align);
        case Qt::FontRole: return c.font;
        case Qt::ForegroundRole: {
            const MacPalette& m = MacColors::of(view_);
            return c.tone == Tone::tertiary ? m.tertiaryLabel : c.tone == Tone::secondary ? m.secondaryLabel : m.primaryLabel;
        }
        default: return {};
        }
    }

    QPointer<QWidget> view_;
    std::vector<Cell> header_;
    std::vector<std::vector<Cell>> rows_;
};

namespace {

// Cell text with room from the grid lines: right-aligned amounts never touch the line.
class PaddedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws only the text and none of the base item look: no selection, no background. The text
    // gets a 10 px gap on each side, stays on one line, and is elided to the gap-reduced width.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        p->save();
        p->setFont(opt.font);
        p->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        const QRect box = opt.rect.adjusted(10, 0, -10, 0);
        p->drawText(box, static_cast<int>(opt.displayAlignment) | Qt::TextSingleLine,
                    elidedToWidth(opt.text, opt.font, box.width()));
        p->restore();
    }
    // Adds 20 px to the base hint, matching the 10 + 10 px inset that paint removes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        return {s.width() + 20, s.height()};
    }
};

using Cell = ReportsTableModel::Cell;
using Tone = ReportsTableModel::Tone;

// Shorthands for the cell alignments used by rebuildTable.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCenter = Qt::AlignCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

}  // namespace

// ---- ReportsPage ----

ReportsPage::ReportsPage(ReportsDeps deps, QWidget* parent) : QWidget(parent), d_(deps) {
    setProperty("macRole", QStringLiteral("page"));
    // The model is given choosePeriod, so an export can ask the user for a period through this
    // page's dialog. The model is parented to the page.
    model_ = new ReportsPageModel(
        deps, [this](ReportExportSeed seed) { return choosePeriod(seed); }, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(10);

    // Tool row.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("reportsSearch"));
    search_->setProperty("macRole", QStringLiteral("search"));
    search_->setProperty("outlined", true);
    search_->setPlaceholderText(QString::fromUtf8(kSearchHint));
    search_->setClearButtonEnabled(true);
    search_->setFixedHeight(38);
    page_kit::addSearchIcon(search_);
    searchButton_ = new MacButton(QStringLiteral("搜索"), MacButtonStyle::surface, this);
    refresh_ = new MacButton(QStringLiteral("刷新"), MacButtonStyle::surface, this);
    export_ = new MacButton(QStringLiteral("导出 Excel"), MacButtonStyle::primary, this);
    for (MacButton* b : {searchButton_, refresh_, export_}) b->setButtonHeight(38);
    tools->addWidget(search_, 1);
    tools->addWidget(searchButton_);
    tools->addWidget(refresh_);
    tools->addWidget(export_);
    root->addLayout(tools);
    // Skips the call when the text already equals the model's. rebuild writes the model's text
    // back into the field, and this check stops that echo from setting it a second time.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t != model_->searchText()) model_->setSearchText(t);
    });
    // Return and the 搜索 button hand over the field's text even when it equals the model's, unlike
    // typing.
    connect(search_, &QLineEdit::returnPressed, this, [this] { model_->setSearchText(search_->text()); });
    searchButton_->setOnPressed([this] { model_->setSearchText(search_->text()); });
    refresh_->setOnPressed([this] { model_->load(); });

    // Selector row: statement types, then the period controls (scrolling sideways when narrow).
    auto* selectors = new QHBoxLayout;
    selectors->setSpacing(8);
    // typeChip and rebuild index typeChips_ by the type's integer value, so this push order must
    // follow those values. The same holds for granularityChips_ below.
    for (FinancialReportType t : {FinancialReportType::income, FinancialReportType::balance, FinancialReportType::cashFlow}) {
        auto* chip = new ChipButton(reportTypeName(t), ChipLook::outlined, this);
        // The connection's context is the model, so the lambda is dropped if the model goes first.
        connect(chip, &QAbstractButton::clicked, model_, [m = model_, t] { m->selectType(t); });
        typeChips_.push_back(chip);
        selectors->addWidget(chip);
    }
    selectors->addSpacing(16);
    auto* periodScroll = page_kit::transparentScroll(this);
    periodScroll->setFocusPolicy(Qt::NoFocus);
    periodScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    periodScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* periodBox = new QWidget(periodScroll);
    auto* period = new QHBoxLayout(periodBox);
    period->setContentsMargins(0, 0, 0, 0);
    period->setSpacing(6);
    const std::pair<ReportGranularity, const char*> grans[] = {
        {ReportGranularity::month, "月"}, {ReportGranularity::quarter, "季"}, {ReportGranularity::year, "年"}};
    for (const auto& [g, label] : grans) {
        auto* chip = new ChipButton(QString::fromUtf8(label), ChipLook::soft, periodBox);
        chip->setMinimumWidth(36);
        // `g = g` gives the lambda its own copy, because a structured binding cannot be captured
        // directly in C++17.
        connect(chip, &QAbstractButton::clicked, model_, [m = model_, g = g] { m->selectGranularity(g); });
        granularityChips_.push_back(chip);
        period->addWidget(chip);
    }
    period->addSpacing(10);
    monthField_ = new MonthPickerField(periodBox);
    connect(monthField_, &MonthPickerField::monthChosen, model_,
            [m = model_](const QString& p) { m->setMonth(p.toStdString()); });
    period->addWidget(monthField_);
    yearStepper_ = new YearStepper(periodBox);
    connect(yearStepper_, &YearStepper::yearChosen, model_, &ReportsPageModel::setYear);
    period->addWidget(yearStepper_);
    quarterBox_ = new QWidget(periodBox);
    auto* quarters = new QHBoxLayout(quarterBox_);
    quarters->setContentsMargins(4, 0, 0, 0);
    quarters->setSpacing(6);
    for (int q = 1; q <= 4; ++q) {
        // Chip Q1 is stored at index 0; quarterChip and rebuild both use q - 1.
        auto* chip = new ChipButton(QStringLiteral("Q%1").arg(q), ChipLook::soft, quarterBox_);
        connect(chip, &QAbstractButton::clicked, model_, [m = model_, q] { m->selectQuarter(q); });
        quarterChips_.push_back(chip);
        quarters->addWidget(chip);
    }
    period->addWidget(quarterBox_);
    period->addStretch();
    periodScroll->setWidget(periodBox);
    // Fixes the strip at the row's own height plus 14 px, so the selector row keeps one height
    // whether or not the sideways scroll bar is showing.
    periodScroll->setFixedHeight(periodBox->sizeHint().height() + 14);
    selectors->addWidget(periodScroll, 1);
    root->addLayout(selectors);

    subtitle_ = new QLabel(this);
    subtitle_->setProperty("macRole", QStringLiteral("hint"));
    page_kit::keepTextSize(subtitle_, 12, QFont::Normal);
    root->addWidget(subtitle_);
    auto* note = new QLabel(QString::fromUtf8(kNote), this);
    note->setProperty("macRole", QStringLiteral("hint"));
    note->setWordWrap(true);
    page_kit::keepTextSize(note, 11, QFont::Normal);
    root->addWidget(note);
    error_ = new QLabel(this);
    error_->setProperty("macRole", QStringLiteral("secondary"));
    error_->setWordWrap(true);
    page_kit::keepTextSize(error_, 12, QFont::Normal);
    root->addWidget(error_);

    // The table area.
    auto* panel = new QFrame(this);
    panel->setProperty("card", true);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    // Holds three pages: the spinner, the empty text and the table pane. Only rebuild and
    // rebuildTable choose between them.
    stack_ = new QStackedWidget(panel);
    stack_->setProperty("macRole", QStringLiteral("transparent"));
    spinner_ = new QWidget(stack_);
    auto* spinLayout = new QVBoxLayout(spinner_);
    spinLayout->addWidget(new LoadingIndicator(spinner_), 0, Qt::AlignCenter);
    empty_ = new QLabel(QString::fromUtf8(kEmptyText), stack_);
    empty_->setProperty("macRole", QStringLiteral("hint"));
    empty_->setAlignment(Qt::AlignCenter);
    tablePane_ = new QWidget(stack_);
    auto* paneLayout = new QVBoxLayout(tablePane_);
    paneLayout->setContentsMargins(12, 14, 12, 12);
    paneLayout->setSpacing(4);
    captionTitle_ = new QLabel(tablePane_);
    captionTitle_->setAlignment(Qt::AlignCenter);
    page_kit::keepTextSize(captionTitle_, 18, QFont::Bold);
    auto* captionLine = new QHBoxLayout;
    captionLine->setSpacing(16);
    captionForm_ = new QLabel(tablePane_);
    captionPeriod_ = new QLabel(tablePane_);
    for (QLabel* l : {captionForm_, captionPeriod_}) {
        l->setProperty("macRole", QStringLiteral("hint"));
        page_kit::keepTextSize(l, 12, QFont::Normal);
    }
    captionLine->addStretch();
    captionLine->addWidget(captionForm_);
    captionLine->addWidget(captionPeriod_);
    captionLine->addStretch();
    table_ = new StickyHeaderTable(tablePane_);
    table_->setInnerLines(true);
    table_->view()->setSelectionMode(QAbstractItemView::NoSelection);
    table_->view()->setFocusPolicy(Qt::StrongFocus);
    // The delegate is parented to the view, and every cell, headers aside, is drawn through it.
    table_->view()->setItemDelegate(new PaddedCellDelegate(table_->view()));
    table_->view()->horizontalHeader()->setFixedHeight(36);
    // The view is given as the table model's parent and as the widget whose palette colours the
    // cells.
    tableModel_ = new ReportsTableModel(table_->view());
    table_->setModel(tableModel_);
    paneLayout->addWidget(captionTitle_);
    paneLayout->addLayout(captionLine);
    paneLayout->addSpacing(8);
    paneLayout->addWidget(table_, 1);
    stack_->addWidget(spinner_);
    stack_->addWidget(empty_);
    stack_->addWidget(tablePane_);
    panelLayout->addWidget(stack_);
    root->addWidget(panel, 1);

    connect(model_, &ReportsPageModel::changed, this, &ReportsPage::rebuild);
    connect(model_, &ReportsPageModel::toast, this, [this](const QString& message) { showTopToast(this, message); });
    export_->setOnPressed([this] { model_->exportExcel(); });
    // rebuild runs before the model hears of the change, so the subtitle updates at once.
    // sessionChanged may then emit changed and rebuild again.
    connect(&d_.session, &AppSession::changed, model_, [this] {
        rebuild();  // the subtitle carries the company's name
        model_->sessionChanged();
    });
    page_kit::followBooks(model_, d_.ledger, &d_.session);
    // The period is read after the first frame; then the company is looked at (a company already
    // selected counts as a change and loads once more).
    QTimer::singleShot(0, model_, [m = model_] { m->start(); });
    // The cells' fonts and the money columns are set for a text size: a new one sets them again.
    page_kit::onTextScaleChange(this, [this] { rebuild(); });
    // Before the timer fires, the model is told of the current session and the page is drawn once,
    // so the first frame already shows the chips, the period controls and the subtitle.
    model_->sessionChanged();
    rebuild();
}

ReportsPage::~ReportsPage() {
    // The dialog is parented to the window, not to this page, so it would outlive the page. The
    // QPointer reads null once Qt has deleted it, so it is never deleted twice.
    if (dialog_) delete dialog_.data();
}

// Index by the enum's integer value; quarterChip expects 1 to 4, so any other quarter is outside
// the vector.
ChipButton* ReportsPage::typeChip(FinancialReportType type) const { return typeChips_[static_cast<int>(type)]; }
ChipButton* ReportsPage::granularityChip(ReportGranularity g) const { return granularityChips_[static_cast<int>(g)]; }
ChipButton* ReportsPage::quarterChip(int quarter) const { return quarterChips_[quarter - 1]; }
ReportExportDialog* ReportsPage::exportDialog() const { return dialog_.data(); }
// Each of these three reports which page of the stack is current.
bool ReportsPage::showsSpinner() const { return stack_->currentWidget() == spinner_; }
bool ReportsPage::showsEmptyText() const { return stack_->currentWidget() == empty_; }
bool ReportsPage::showsTable() const { return stack_->currentWidget() == tablePane_; }

// The dialog is owned by the window, and dialog_ keeps it reachable for exportDialog and the
// destructor. If the dialog was deleted during the wait, no choice is read. It is freed with
// deleteLater rather than at once. If the page itself is gone, the answer is nullopt even when a
// period was picked.
QCoro::Task<std::optional<ReportPeriodChoice>> ReportsPage::choosePeriod(ReportExportSeed seed) {
    QPointer<ReportsPage> self(this);
    QPointer<ReportExportDialog> dialog = new ReportExportDialog(seed, window());
    dialog_ = dialog;
    auto wait = awaitDialog(dialog.data());
    co_await std::move(wait);
    std::optional<ReportPeriodChoice> choice;
    if (dialog) {
        choice = dialog->choice();
        dialog->deleteLater();
    }
    if (!self) co_return std::nullopt;
    co_return choice;
}

// Syncs every control with the model on each change. The three type and granularity chips are
// matched by integer value, and exactly one quarter chip is selected when m.quarter() is 1 to 4.
void ReportsPage::rebuild() {
    const ReportsPageModel& m = *model_;
    const FinancialReportType type = m.type();
    for (int i = 0; i < 3; ++i) typeChips_[i]->setSelected(static_cast<int>(type) == i);
    for (int i = 0; i < 3; ++i) granularityChips_[i]->setSelected(static_cast<int>(m.granularity()) == i);
    for (int q = 1; q <= 4; ++q) quarterChips_[q - 1]->setSelected(m.quarter() == q);
    const bool monthMode = m.granularity() == ReportGranularity::month;
    monthField_->setVisible(monthMode);
    // The field never shows an empty label: an empty or unreadable model month shows the current
    // month instead, while the model keeps its own value.
    std::string shownMonth = PeriodUtil::normalize(m.month());
    if (shownMonth.empty()) shownMonth = PeriodUtil::currentMonth();
    monthField_->setPeriod(shownMonth);
    yearStepper_->setVisible(!monthMode);
    // Set even while the stepper is hidden, so switching to quarter or year shows the model's year
    // at once.
    yearStepper_->setYear(m.year());
    quarterBox_->setVisible(m.granularity() == ReportGranularity::quarter);

    // This overrides the handler set in the constructor: while m.canExport() is false, a null
    // function is passed instead.
    export_->setOnPressed(m.canExport() ? std::function<void()>([this] { model_->exportExcel(); }) : nullptr);
    subtitle_->setText(m.subtitle());
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));
    // Written only when the texts differ, so the caret is left alone, and the textChanged handler
    // sees equal texts and does not call the model.
    if (search_->text() != m.searchText()) search_->setText(m.searchText());

    // While loading, the old table contents, widths and tableKey_ stay as they were; only the
    // spinner is shown.
    if (m.loading()) {
        stack_->setCurrentWidget(spinner_);
        return;
    }
    rebuildTable();
}

// Collects header cells, rows, column widths, a minimum width, a row height and a key for the
// statement and period. It touches the table only when there is something to show.
void ReportsPage::rebuildTable() {
    const ReportsPageModel& m = *model_;
    const FinancialReportType type = m.type();
    const QFont body12 = pixelFont(this, 12);
    const QFont body13 = pixelFont(this, 13);
    auto bold = [](QFont f) {
        f.setBold(true);
        return f;
    };
    auto header = [&](const QString& text, Qt::Alignment align, int px) {
        return Cell{text, align, bold(pixelFont(this, px)), Tone::secondary};
    };
    std::vector<Cell> head;
    std::vector<std::vector<Cell>> rows;
    ColumnWidths widths;
    int minWidth = 0;
    int rowHeight = 34;
    // Identifies the statement and period shown. Only a change of key resets the scroll position.
    QString key;

    if (type == FinancialReportType::balance) {
        const auto& sheet = m.balanceSheet();
        // No sheet, or no rows left after the model's filtering, shows the empty text. tableKey_
        // is left unchanged, so coming back to the same statement keeps the old scroll place.
        if (!sheet || m.shownRows().empty()) {
            stack_->setCurrentWidget(empty_);
            return;
        }
        key = QStringLiteral("balance|") + qs(sheet->formNo) + "|" + qs(sheet->endDate);
        captionTitle_->setText(QStringLiteral("资产负债表"));
        captionForm_->setText(QStringLiteral("会小企01表"));
        captionPeriod_->setText(qs(sheet->endDate) + QStringLiteral(" · 单位：元"));
        // Seeded with the header texts, so the amount columns are wide enough for their headings
        // too.
        std::vector<std::string> amounts = {"期末余额", "年初余额"};
        for (const BalanceSheetRow& r : m.shownRows()) {
            std::vector<Cell> row;
            // Each balance row holds two halves, assets on the left and liabilities and equity on
            // the right, of four cells each. A heading half, such as a section title, gets a bold
            // name, no row number and two blank amounts. A nameless half is a blank filler.
            // Neither kind adds to the width texts.
            auto side = [&](const std::string& name, int64_t no, double ending, double opening, bool total, bool heading) {
                const bool strong = total || heading;
                row.push_back(Cell{qs(name), kLeft, strong ? bold(body12) : body12, Tone::primary});
                row.push_back(Cell{heading || no == 0 ? QString() : QString::number(no), kCenter, pixelFont(this, 11),
                                   Tone::tertiary});
                const bool blank = heading || name.empty();
                const std::string e = blank ? std::string() : reportAmountText(ending);
                const std::string o = blank ? std::string() : reportAmountText(opening);
                if (!blank) {
                    amounts.push_back(e);
                    amounts.push_back(o);
                }
                row.push_back(Cell{qs(e), kRight, amountFont(12, boldIf(strong)), Tone::primary});
                row.push_back(Cell{qs(o), kRight, amountFont(12, boldIf(strong)), Tone::primary});
            };
            side(r.leftName, r.leftRowNo, r.leftEnding, r.leftOpening, r.leftIsTotal, r.leftIsHeading);
            side(r.rightName, r.rightRowNo, r.rightEnding, r.rightOpening, r.rightIsTotal, r.rightIsHeading);
            rows.push_back(std::move(row));
        }
        head = {header(QStringLiteral("资产"), kLeft, 12),           header(QStringLiteral("行次"), kCenter, 12),
                header(QStringLiteral("期末余额"), kRight, 12),        header(QStringLiteral("年初余额"), kRight, 12),
                header(QStringLiteral("负债和所有者权益"), kLeft, 12), header(QStringLiteral("行次"), kCenter, 12),
                header(QStringLiteral("期末余额"), kRight, 12),        header(QStringLiteral("年初余额"), kRight, 12)};
        // Two statements side by side: at the window's minimum both halves fit when the amounts
        // take what their texts need and the names give way.
        const ColumnWidth amount = amountColumnWidthFor(amounts, 80, 12);
        // The two name columns share the space left with equal flex. The row-number columns are 40
        // px at the current text size, and all four amount columns get one width taken from every
        // amount text.
        widths = {{0, ColumnWidth::flex(4)}, {1, ColumnWidth::fixed(textPx(40))}, {2, amount}, {3, amount},
                  {4, ColumnWidth::flex(4)}, {5, ColumnWidth::fixed(textPx(40))}, {6, amount}, {7, amount}};
        minWidth = 0;  // the names give way first
        // 32 px rows instead of the default 34, because each balance row carries two statements
        // side by side.
        rowHeight = 32;
    } else {
        const bool income = type == FinancialReportType::income;
        const std::string* title = nullptr;
        const std::string* label = nullptr;
        const std::string* column = nullptr;
        // Both statements offer the same title and period fields. When the chosen one is missing,
        // title stays null and the empty text is shown.
        if (income && m.incomeStatement()) {
            title = &m.incomeStatement()->title;
            label = &m.incomeStatement()->periodLabel;
            column = &m.incomeStatement()->periodColumnLabel;
        } else if (!income && m.cashFlowStatement()) {
            title = &m.cashFlowStatement()->title;
            label = &m.cashFlowStatement()->periodLabel;
            column = &m.cashFlowStatement()->periodColumnLabel;
        }
        if (!title || m.shownLines().empty()) {
            stack_->setCurrentWidget(empty_);
            return;
        }
        const QString formNo = income ? QStringLiteral("会小企02表") : QStringLiteral("会小企03表");
        // Includes the period label, so choosing another month or quarter changes the key and
        // scrolls the table back to the top.
        key = formNo + "|" + qs(*label) + "|" + qs(*title);
        captionTitle_->setText(qs(*title));
        captionForm_->setText(formNo);
        captionPeriod_->setText(qs(*label) + QStringLiteral(" · 单位：元"));
        // *column is the period column's heading, which varies with the granularity, so its width
        // is counted along with the amounts.
        std::vector<std::string> amounts = {"本年累计金额", *column};
        for (const IncomeStatementLine& l : m.shownLines()) {
            // A line with row number 0 is a section heading: bold, with no row number and no
            // amounts. All other lines show both the year-to-date and the period amounts.
            const bool strong = l.bold || l.rowNo == 0;
            const std::string ytd = l.rowNo == 0 ? std::string() : reportAmountText(l.ytdAmount);
            const std::string per = l.rowNo == 0 ? std::string() : reportAmountText(l.periodAmount);
            if (l.rowNo != 0) {
                amounts.push_back(ytd);
                amounts.push_back(per);
            }
            rows.push_back({Cell{qs(l.name), kLeft, strong ? bold(body13) : body13, Tone::primary},
                            Cell{l.rowNo == 0 ? QString() : QString::number(l.rowNo), kCenter, body12, Tone::tertiary},
                            Cell{qs(ytd), kRight, amountFont(13, boldIf(strong)), Tone::primary},
                            Cell{qs(per), kRight, amountFont(13, boldIf(strong)), Tone::primary}});
        }
        head = {header(QStringLiteral("项目"), kLeft, 13), header(QStringLiteral("行次"), kCenter, 13),
                header(QStringLiteral("本年累计金额"), kRight, 13), header(qs(*column), kRight, 13)};
        const ColumnWidth amount = amountColumnWidthFor(amounts, 120);
        // The item column takes all flexible space. The row-number column is 56 px at the current
        // text size, and both amount columns share one width.
        widths = {{0, ColumnWidth::flex(5)}, {1, ColumnWidth::fixed(textPx(56))}, {2, amount}, {3, amount}};
        // Narrow enough for the smallest window: the items give way before 本月金额 leaves the view.
        minWidth = 560;
    }

    // The row height, contents, widths and minimum width are all set before the key check below,
    // so the scroll reset applies to the new layout.
    table_->view()->verticalHeader()->setDefaultSectionSize(rowHeight);
    tableModel_->setContents(std::move(head), std::move(rows));
    table_->setColumnWidths(widths);
    table_->setMinWidth(minWidth);
    // When only the search changes, the key is the same and the scroll place is kept. A new
    // statement or period resets both scroll bars to 0.
    if (key != tableKey_) {
        // Another statement or period: start at the top; a new search keeps the place.
        tableKey_ = key;
        table_->view()->verticalScrollBar()->setValue(0);
        table_->view()->horizontalScrollBar()->setValue(0);
    }
    // The table pane becomes current only after its contents and widths are in place.
    stack_->setCurrentWidget(tablePane_);
}

}  // namespace tavrino
