/*
 * Shows the general ledger and the detail ledger of the selected company over a range of months. A
 * general row drills down to its detail book, a detail row opens a voucher preview, and either
 * book exports to XLSX. LedgerBooksModel keeps the range, tab, subject, search and level, reads
 * the books on the ledger worker's thread and applies only the newest load's result. A detail book
 * over several months arrives in two steps: first its first month, then the whole range.
 * LedgerBooksPage forwards each widget action to the model and redraws in rebuild() on changed,
 * where rowsVersion decides whether the tables are reset, extended below or left with their scroll
 * positions.
 */
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/page_load.h"
#include "ui/pages/page_kit.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "local/book_workbooks.h"
#include "local/statement_workbooks.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/text_scale.h"
#include "ui/pages/books/ledger_books_tables.h"
#include "ui/pages/books/ledger_voucher_preview.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "widgets/mac_combo_box.h"
#include "widgets/file_picking.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_button.h"
#include "widgets/period_pickers.h"
#include "widgets/sticky_header_table.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::failureText;

// The result of one ledger job: the subject list, the selection after it was checked against that
// list, and whichever book the tab needs. The other book stays empty.
struct BooksRead {
    std::vector<LedgerSubject> subjects;
    std::optional<std::string> selected;
    std::vector<GeneralLedgerRow> general;
    std::vector<DetailLedgerRow> detail;
};

// Field-by-field equality, used only to check whether the first month's rows open the whole book;
// amounts are compared exactly, since both reads come from the same ledger.
bool sameDetailRow(const DetailLedgerRow& a, const DetailLedgerRow& b) {
    return a.kind == b.kind && a.dateRecord == b.dateRecord && a.voucherNo == b.voucherNo && a.summary == b.summary &&
           a.debit == b.debit && a.credit == b.credit && a.balance == b.balance && a.voucherId == b.voucherId &&
           a.period == b.period;
}

// Enter on a table row does what a click on its cell does.
class EnterFilter : public QObject {
public:
    // Parented to the view, so it is deleted with the view and needs no other owner.
    EnterFilter(QTableView* view, std::function<void(const QModelIndex&)> action)
        : QObject(view), view_(view), action_(std::move(action)) {}

protected:
    // Return and Enter are always consumed, even with no current cell, so the view itself never
    // acts on them; every other event passes through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (view_->currentIndex().isValid()) action_(view_->currentIndex());
        return true;
    }

private:
    QTableView* view_;
    std::function<void(const QModelIndex&)> action_;
};

}  // namespace

// ---- LedgerBooksModel ----

LedgerBooksModel::LedgerBooksModel(LedgerBooksDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

// A zero amount leaves the cell blank; any other value is written with two decimals, e.g. 12.5 as
// "12.50".
std::string LedgerBooksModel::fmt(double amount) { return amount == 0 ? std::string() : formatFixed2(amount); }

// A positive balance goes in the debit cell and a negative one in the credit cell with its sign
// dropped; within ±1e-7 both stay blank. Example: -30 gives {"", "30.00"}.
std::pair<std::string, std::string> LedgerBooksModel::closingCells(double balance) {
    if (balance > 1e-7) return {fmt(balance), {}};
    if (balance < -1e-7) return {{}, fmt(-balance)};
    return {};
}

// The caller passes the query already trimmed and lowered. Amounts are matched on their
// two-decimal text, so "100" finds both 100.00 and 1000.00.
bool LedgerBooksModel::matches(const GeneralLedgerRow& row, const QString& query) {
    if (query.isEmpty()) return true;
    return qs(row.classId).toLower().contains(query) || qs(row.className).toLower().contains(query) ||
           qs(row.summary).toLower().contains(query) || qs(formatFixed2(row.debit)).contains(query) ||
           qs(formatFixed2(row.credit)).contains(query);
}

std::optional<std::string> LedgerBooksModel::companyTaxId() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return std::nullopt;
    return c->tax_id;
}

std::string LedgerBooksModel::companyName() const {
    const auto& c = d_.session.selectedCompany();
    return c ? c->company_name : std::string();
}

bool LedgerBooksModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

// Every month from from_ to to_. An empty list is what load reports as kBadRange.
std::vector<std::string> LedgerBooksModel::periods() const {
    return PeriodUtil::expandRange(from_.toStdString(), to_.toStdString());
}

std::string LedgerBooksModel::rangeLabel() const {
    return PeriodUtil::rangeLabel(from_.toStdString(), to_.toStdString());
}

// Empty when nothing is selected or the code is not among the loaded subjects, e.g. before the
// first load has listed them.
std::optional<std::string> LedgerBooksModel::selectedSubjectLabel() const {
    if (!selected_) return std::nullopt;
    for (const LedgerSubject& s : subjects_)
        if (s.code == *selected_) return s.label();
    return std::nullopt;
}

// The filter count appears only while a search text or a level narrows the general rows.
QString LedgerBooksModel::caption() const {
    if (!hasCompany()) return QStringLiteral("账簿查询");
    const std::vector<std::string> months = periods();
    const QString span = months.empty() ? QString()
                                        : QStringLiteral("（") + qs(months.front()) + QStringLiteral(" ~ ") +
                                              qs(months.back()) + QStringLiteral("）");
    QString out = qs(companyName());
    if (tab_ == LedgerTab::general) {
        out += QStringLiteral(" · 总账 · ") + qs(rangeLabel()) + span;
        if (level_) out += QStringLiteral(" · %1级").arg(*level_);
        out += QStringLiteral(" · 上级含下级合计 · 点击科目可下钻明细账");
        if (!search_.trimmed().isEmpty() || level_)
            out += QStringLiteral(" · 筛选 %1/%2").arg(shownGeneral_.size()).arg(general_.size());
    } else {
        out += QStringLiteral(" · 明细账 · ") + qs(rangeLabel());
        if (const auto label = selectedSubjectLabel()) out += QStringLiteral(" · ") + qs(*label);
        out += span + QStringLiteral(" · 含下级科目分录");
    }
    return out;
}

// False while a load runs and while the rest of a detail book is pending, so an export never
// writes just the first month.
bool LedgerBooksModel::canExport() const {
    if (loading_ || restPending_) return false;
    return tab_ == LedgerTab::general ? !shownGeneral_.empty() : !detail_.empty();
}

// Both ends start at the session's month. seenCompany_ is set here so that the session's next
// notification for the same company does not load again, and started_ lets sessionChanged schedule
// loads from now on.
void LedgerBooksModel::start() {
    std::string month = PeriodUtil::normalize(d_.session.period());
    if (month.empty()) month = PeriodUtil::currentMonth();
    from_ = to_ = qs(month);
    seenCompany_ = companyTaxId();
    started_ = true;
    load();
}

// The selection is dropped because subject codes belong to the previous company; the next load
// picks a subject again.
void LedgerBooksModel::sessionChanged() {
    const std::optional<std::string> taxId = companyTaxId();
    if (taxId == seenCompany_) return;
    seenCompany_ = taxId;
    selected_.reset();
    // Before the first frame the start's own load covers the company.
    if (started_) scheduleLoad();
}

// loadPending_ folds several notifications within one frame into a single load.
void LedgerBooksModel::scheduleLoad() {
    if (loadPending_) return;
    loadPending_ = true;
    // After the current frame, and only while the model (the page) still exists.
    QTimer::singleShot(0, this, [this] {
        loadPending_ = false;
        load();
    });
}

// Loads nothing itself; the page calls load right after this.
void LedgerBooksModel::setRange(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
}

void LedgerBooksModel::setSearchText(const QString& text) {
    search_ = text;
    applyGlFilter();
    emit changed();
}

void LedgerBooksModel::setLevel(std::optional<int> level) {
    level_ = level;
    applyGlFilter();
    emit changed();
}

// Applies the level first, then the text. rowsVersion_ is raised on every call, so rebuild resets
// the general table even when the filtered list came out the same.
void LedgerBooksModel::applyGlFilter() {
    const QString query = search_.trimmed().toLower();
    std::vector<GeneralLedgerRow> shown;
    for (const GeneralLedgerRow& r : general_) {
        if (level_ && r.effectiveLevel() != *level_) continue;
        if (!matches(r, query)) continue;
        shown.push_back(r);
    }
    shownGeneral_ = std::move(shown);
    ++rowsVersion_;
}

void LedgerBooksModel::switchTab(LedgerTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    emit changed();
    load();
}

void LedgerBooksModel::chooseSubject(const std::string& code) {
    if (code.empty()) return;
    selected_ = code;
    emit changed();
    load();
}

// The index is into the filtered rows, the same rows the general table shows. Tab and subject
// change together, so one load reads the detail book.
void LedgerBooksModel::drillToDetail(int index) {
    if (index < 0 || index >= static_cast<int>(shownGeneral_.size())) return;
    tab_ = LedgerTab::detail;
    selected_ = shownGeneral_[index].classId;
    emit changed();
    load();
}

// Example: a detail tab over 2024-01..2024-12 first reads only 2024-01 and shows it with loading_
// false and restPending_ true, then reads all twelve months. The general tab, or a range of one
// month, is read in one step. Each step ends silently when the model is gone or a newer load has
// started.
QCoro::Task<void> LedgerBooksModel::load() {
    QPointer<LedgerBooksModel> self(this);
    struct EndMark {
        QPointer<LedgerBooksModel> model;
        ~EndMark() {
            if (model) ++model->loadsEnded_;
        }
    } endMark{self};
    const int seq = ++loadSeq_;
    // Makes canExport of this load wait for its own first read rather than for an older load's
    // rest.
    restPending_ = false;  // an older load's rest is dropped when it arrives

    const std::optional<std::string> taxId = companyTaxId();
    // Without a company every list is cleared, the subjects included, so no other company's rows
    // or codes stay on screen.
    if (!taxId) {
        loading_ = false;
        general_.clear();
        shownGeneral_.clear();
        detail_.clear();
        subjects_.clear();
        ++rowsVersion_;
        error_ = QString::fromUtf8(kNoCompany);
        emit changed();
        co_return;
    }
    const std::vector<std::string> months = periods();
    // An empty range clears the books but keeps the subject list and the selection.
    if (months.empty()) {
        loading_ = false;
        general_.clear();
        shownGeneral_.clear();
        detail_.clear();
        ++rowsVersion_;
        error_ = QString::fromUtf8(kBadRange);
        emit changed();
        co_return;
    }
    loading_ = true;
    error_.reset();
    emit changed();

    const LedgerTab tab = tab_;
    const std::optional<std::string> selected = selected_;
    const std::string tax = *taxId;
    // A detail book over several months shows its first month (the top of the table) at once and
    // the whole range when it has been read: a busy subject's year is many thousand lines.
    const bool inSteps = tab == LedgerTab::detail && months.size() > 1;
    const std::vector<std::string> firstRead = inSteps ? std::vector<std::string>{months.front()} : months;
    std::optional<BooksRead> read;
    std::exception_ptr failure;
    try {
        // The subjects, the selection rule and the book in one call on the ledger's thread.
        auto job = d_.ledger.run([tax, firstRead, tab, selected](LocalLedger& l) {
            BooksRead r;
            r.subjects = l.listSubjects(tax);
            const bool known = selected && std::any_of(r.subjects.begin(), r.subjects.end(),
                                                       [&](const LedgerSubject& s) { return s.code == *selected; });
            if (known) r.selected = selected;
            else if (!r.subjects.empty()) r.selected = r.subjects.front().code;
            if (tab == LedgerTab::general) r.general = l.generalLedgerSheet(firstRead, tax);
            else if (r.selected) r.detail = l.detailLedger(*r.selected, firstRead, tax);
            return r;
        });
        read = co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (seq != loadSeq_) co_return;  // a newer load owns the page now

    // The tab captured before the await decides which book is replaced; the other book is cleared
    // so that canExport and the caption see only the current one.
    if (read) {
        subjects_ = std::move(read->subjects);
        selected_ = read->selected;
        if (tab == LedgerTab::general) {
            general_ = std::move(read->general);
            applyGlFilter();
            detail_.clear();
        } else {
            detail_ = std::move(read->detail);
            general_.clear();
            shownGeneral_.clear();
            ++rowsVersion_;  // (the general branch counts in applyGlFilter)
        }
    } else {
        // On failure the rows shown before stay under the error line.
        error_ = failureText(failure);
    }
    loading_ = false;
    // Ends here unless this is a stepped detail read whose first step succeeded with a subject
    // selected.
    if (!inSteps || !read || !selected_) {
        emit changed();
        co_return;
    }
    restPending_ = true;
    emit changed();

    // The rest is read for the subject the first step settled on, not for the selection as it was
    // before the load.
    const std::string code = *selected_;
    std::optional<std::vector<DetailLedgerRow>> whole;
    try {
        auto job = d_.ledger.run([tax, months, code](LocalLedger& l) { return l.detailLedger(code, months, tax); });
        whole = co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (seq != loadSeq_) co_return;
    restPending_ = false;
    if (whole) {
        // The first month's rows lead the whole book unless a later month's entry is dated
        // before one of them: then the table is laid out anew.
        const bool leads = whole->size() >= detail_.size() &&
                           std::equal(detail_.begin(), detail_.end(), whole->begin(), sameDetailRow);
        const size_t shown = detail_.size();
        detail_ = std::move(*whole);
        ++rowsVersion_;
        if (leads) appended_ = {rowsVersion_, shown};
    } else {
        // If the rest fails, the first month is dropped too, so a partial book is never left
        // looking complete.
        detail_.clear();
        ++rowsVersion_;
        error_ = failureText(failure);
    }
    emit changed();
}

// A single ledger job; exceptions reach the caller, and openVoucherPreview turns them into a
// toast.
QCoro::Task<std::optional<LocalVoucher>> LedgerBooksModel::readVoucher(int64_t id) {
    auto job = d_.ledger.run([id](LocalLedger& l) { return l.getVoucherById(id); });
    auto voucher = co_await std::move(job);
    co_return voucher;
}

// The general export takes the filtered rows on screen; the detail export takes the whole detail
// book. An exception from building the workbook or from the save becomes a "导出失败" toast, and a
// cancelled save shows nothing.
QCoro::Task<void> LedgerBooksModel::exportExcel() {
    QPointer<LedgerBooksModel> self(this);
    if (!hasCompany()) {
        emit toast(QString::fromUtf8(kNoCompany));
        co_return;
    }
    const bool general = tab_ == LedgerTab::general;
    if (general ? shownGeneral_.empty() : detail_.empty()) {
        emit toast(QString::fromUtf8(kNothingToExport));
        co_return;
    }
    const std::string company = companyName();
    const std::string range = rangeLabel();
    std::optional<QString> saved;
    std::exception_ptr failure;
    try {
        XlsxBytes bytes;
        std::string reportName;
        if (general) {
            // The rows as filtered on screen.
            bytes = buildGeneralLedgerExcel(company, range, shownGeneral_);
            reportName = "总账";
        } else {
            // Falls back to the bare code when the subject list has no label for it. Spaces are
            // removed only for the file name, so a label "A B" names the report "明细账_AB".
            std::string label = selectedSubjectLabel().value_or(selected_.value_or(std::string()));
            std::string compact;
            for (char c : label)
                if (c != ' ') compact.push_back(c);
            reportName = "明细账_" + compact;
            bytes = buildDetailLedgerExcel(company, range, detail_, label);
        }
        const QString suggested = qs(suggestedExcelFileName(company, range, reportName));
        QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        auto save = saveLocalFile(std::move(data), QStringList{QStringLiteral("xlsx")}, QStringLiteral("Excel"), suggested);
        saved = co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        emit toast(QStringLiteral("导出失败：") + failureText(failure));
        co_return;
    }
    if (!saved) co_return;  // cancelled
    emit toast(QStringLiteral("已导出到 ") + *saved);
}

// ---- LedgerBooksPage ----

LedgerBooksPage::LedgerBooksPage(LedgerBooksDeps deps, QWidget* parent) : QWidget(parent), d_(deps) {
    // The model is a child of the page and is deleted with it.
    setProperty("macRole", QStringLiteral("page"));
    model_ = new LedgerBooksModel(deps, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(10);

    // Tool row.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    generalTab_ = new ChoiceChip(QStringLiteral("总账"), this);
    detailTab_ = new ChoiceChip(QStringLiteral("明细账"), this);
    tools->addWidget(generalTab_);
    tools->addWidget(detailTab_);
    tools->addSpacing(8);

    searchRow_ = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(8);
    search_ = new QLineEdit(searchRow_);
    search_->setPlaceholderText(QString::fromUtf8(kSearchHint));
    search_->setClearButtonEnabled(true);
    page_kit::addSearchIcon(search_);
    search_->setProperty("macRole", QStringLiteral("search"));
    search_->setFixedHeight(34);
    searchButton_ = new MacButton(QStringLiteral("搜索"), MacButtonStyle::secondary, searchRow_);
    searchButton_->setButtonHeight(34);
    searchLayout->addWidget(search_, 1);
    searchLayout->addWidget(searchButton_);
    tools->addWidget(searchRow_, 1);

    auto* subjectBox = new MacComboBox(this);
    subjectBox->setCompact(true);
    subjectBox_ = subjectBox;
    subjectBox_->setPlaceholderText(QStringLiteral("选择科目"));
    subjectBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    subjectBox_->setMinimumContentsLength(12);
    subjectBox_->setFixedHeight(34);
    subjectBox_->setView(new QListView(subjectBox_));
    subjectBox_->view()->setTextElideMode(Qt::ElideRight);
    tools->addWidget(subjectBox_, 1);

    refresh_ = new MacButton(QStringLiteral("刷新"), MacButtonStyle::secondary, this);
    refresh_->setButtonHeight(34);
    // Refresh bypasses scheduleLoad and loads at once.
    refresh_->setOnPressed([this] { model_->load(); });
    export_ = new MacButton(QStringLiteral("导出 Excel"), MacButtonStyle::primary, this);
    export_->setButtonHeight(34);
    tools->addWidget(refresh_);
    tools->addWidget(export_);
    root->addLayout(tools);

    // Level filter (general ledger only).
    levelRow_ = new QWidget(this);
    auto* levels = new QHBoxLayout(levelRow_);
    levels->setContentsMargins(0, 0, 0, 0);
    levels->setSpacing(6);
    auto* levelCaption =
        page_kit::textLabel(QStringLiteral("科目级次"), 13, QFont::Normal, QStringLiteral("secondary"), levelRow_);
    levels->addWidget(levelCaption);
    levels->addSpacing(4);
    // Chip 0 is "全部" and clears the level; chips 1..5 filter on that effective level.
    for (int i = 0; i <= 5; ++i) {
        auto* chip = new ChoiceChip(i == 0 ? QStringLiteral("全部") : QStringLiteral("%1级").arg(i), levelRow_);
        connect(chip, &QAbstractButton::clicked, model_, [this, i] {
            model_->setLevel(i == 0 ? std::nullopt : std::optional<int>(i));
        });
        levelChips_.push_back(chip);
        levels->addWidget(chip);
    }
    levels->addStretch();
    root->addWidget(levelRow_);

    // Range.
    auto* rangeRow = new QHBoxLayout;
    range_ = new PeriodRangeBar(this);
    rangeRow->addWidget(range_);
    rangeRow->addStretch();
    root->addLayout(rangeRow);

    caption_ = page_kit::textLabel(QString(), 12, QFont::Normal, QStringLiteral("secondary"), this);
    caption_->setWordWrap(true);
    root->addWidget(caption_);

    error_ = page_kit::errorLine(this);
    root->addWidget(error_);

    // Table panel.
    auto* card = new QFrame(this);
    card->setProperty("card", true);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    panel_ = new QStackedWidget(card);
    panel_->setProperty("macRole", QStringLiteral("transparent"));
    auto* spinnerPage = new QWidget(panel_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinner_ = new LoadingIndicator(spinnerPage);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    message_ = new QLabel(panel_);
    message_->setProperty("macRole", QStringLiteral("secondary"));
    message_->setAlignment(Qt::AlignCenter);

    // The fixed row and header height must match LedgerCellDelegate::kRowHeight for the delegate's
    // painting to fit.
    auto makeTable = [this](QAbstractItemModel* model, int minWidth) {
        auto* table = new StickyHeaderTable(panel_);
        table->setModel(model);
        table->setMinWidth(minWidth);
        QTableView* view = table->view();
        view->setItemDelegate(new LedgerCellDelegate(view));
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(LedgerCellDelegate::kRowHeight);
        view->horizontalHeader()->setFixedHeight(LedgerCellDelegate::kRowHeight);
        view->setFrameShape(QFrame::NoFrame);
        return table;
    };
    generalModel_ = new GeneralLedgerTableModel(this);
    detailModel_ = new DetailLedgerTableModel(this);
    generalTable_ = makeTable(generalModel_, 0);
    detailTable_ = makeTable(detailModel_, 0);
    for (StickyHeaderTable* t : {generalTable_, detailTable_}) page_kit::shadeTableHeader(t->view(), 10);

    QTableView* gv = generalTable_->view();
    gv->viewport()->setCursor(Qt::PointingHandCursor);
    // Both click and Enter drill down by row, and the row index matches shownGeneral_ because the
    // table is filled from those rows.
    connect(gv, &QTableView::clicked, model_, [this](const QModelIndex& i) { model_->drillToDetail(i.row()); });
    gv->installEventFilter(new EnterFilter(gv, [this](const QModelIndex& i) { model_->drillToDetail(i.row()); }));
    QTableView* dv = detailTable_->view();
    dv->setMouseTracking(true);
    connect(dv, &QTableView::clicked, this, [this](const QModelIndex& i) { onDetailClicked(i.row(), i.column()); });
    // Mouse tracking lets the cursor become a hand only over cells that carry kLinkRole.
    connect(dv, &QTableView::entered, this, [dv](const QModelIndex& i) {
        dv->viewport()->setCursor(i.data(ledger_cell::kLinkRole).toBool() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    dv->installEventFilter(new EnterFilter(dv, [this](const QModelIndex& i) { onDetailClicked(i.row(), i.column()); }));

    // The spinner page must stay at index 0: showsSpinner and rebuild select it by that index.
    panel_->addWidget(spinnerPage);
    panel_->addWidget(message_);
    panel_->addWidget(generalTable_);
    panel_->addWidget(detailTable_);
    cardLayout->addWidget(panel_);
    root->addWidget(card, 1);

    // Actions.
    connect(generalTab_, &QAbstractButton::clicked, model_, [this] { model_->switchTab(LedgerTab::general); });
    connect(detailTab_, &QAbstractButton::clicked, model_, [this] { model_->switchTab(LedgerTab::detail); });
    connect(search_, &QLineEdit::textChanged, model_, [this](const QString& t) { model_->setSearchText(t); });
    connect(search_, &QLineEdit::returnPressed, model_, [this] { model_->setSearchText(search_->text()); });
    searchButton_->setOnPressed([this] { model_->setSearchText(search_->text()); });
    // activated fires only on the user's choice, so rebuild setting the current index
    // programmatically starts no load.
    connect(subjectBox_, &QComboBox::activated, model_, [this](int index) {
        model_->chooseSubject(subjectBox_->itemData(index).toString().toStdString());
    });
    connect(range_, &PeriodRangeBar::changed, model_, [this] {
        model_->setRange(range_->startText(), range_->endText());
        model_->load();
    });
    connect(model_, &LedgerBooksModel::changed, this, &LedgerBooksPage::rebuild);
    connect(model_, &LedgerBooksModel::toast, this, [this](const QString& msg) { showTopToast(this, msg); });
    // The model checks for a new company first; rebuild then runs at once so the caption follows
    // the session even when nothing reloads.
    connect(&d_.session, &AppSession::changed, this, [this] {
        model_->sessionChanged();
        rebuild();
    });
    page_kit::followBooks(model_, d_.ledger, &d_.session);

    // A new text size measures the columns again.
    page_kit::onTextScaleChange(this, [this] {
        fitGeneralColumns();
        fitDetailColumns();
    });

    // After the first frame: the range from the accounting period, then the first load.
    QTimer::singleShot(0, model_, [this] {
        model_->start();
        range_->setRange(model_->fromMonth(), model_->toMonth());
    });
    // Draws the empty state once before start() has run.
    rebuild();
}

namespace {

// The cells' bold face at the text scale.
QFont boldCellFont(const QWidget* view) {
    QFont f = view->font();
    f.setPixelSize(textPx(LedgerCellDelegate::kTextPx));
    f.setWeight(QFont::DemiBold);
    return f;
}

// The room a cell's text leaves: its padding and the grid line.
constexpr int kCellInset = 2 * LedgerCellDelegate::kPadding + 1;

// A name or summary stays readable before the table scrolls sideways (a longer one ends in "…" and
// shows whole on hover); once the table scrolls anyway, the column's longest text gets room for
// twelve characters, so that a sub-account reads past its parent's name ("银行存款-工商银行…").
ColumnWidth readableFlex(double share, const QTableView* view, int column) {
    // cap is the width of a twelve-character name. The scan stops at the first text of twelve
    // characters, and the preferred width is the longest text's width, capped at cap, plus the
    // cell inset.
    const QFont font = boldCellFont(view);
    const QFontMetricsF fm(font);
    const double cap = fm.horizontalAdvance(QStringLiteral("应付职工薪酬应付职工薪酬"));
    // The longest by characters stands for the widest (names are CJK text): measuring every row
    // of a year's book took longer than reading it.
    QString longest;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount() && longest.size() < 12; ++r) {
        QString text = m->index(r, column).data().toString();
        if (text.size() > longest.size()) longest = std::move(text);
    }
    return ColumnWidth::flex(share, readableNameFloor(font, kCellInset),
                             std::ceil(std::min(fm.horizontalAdvance(longest), cap)) + kCellInset);
}

// A column of texts of one shape (dates, voucher numbers) as wide as its longest text in `font`,
// and never narrower than its header in the bold face.
ColumnWidth fittedColumn(const QTableView* view, int column, const QFont& font) {
    const QAbstractItemModel* m = view->model();
    QString longest;
    // Every row is scanned here, and the longest text by characters is measured in the given font;
    // the header, in the bold face, sets the lower bound.
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString text = m->index(r, column).data().toString();
        if (text.size() > longest.size()) longest = text;
    }
    const double header = QFontMetricsF(boldCellFont(view)).horizontalAdvance(m->headerData(column, Qt::Horizontal).toString());
    return ColumnWidth::fixed(std::ceil(std::max(header, QFontMetricsF(font).horizontalAdvance(longest))) + kCellInset);
}

}  // namespace

// Code, month and summary take what their texts need at the text size, so that at 1200x780 the names
// stay readable and 期末贷方 stays in view; the money columns hold their widest figure.
void LedgerBooksPage::fitGeneralColumns() {
    // Every code is measured in the face its cell paints it in (bold on opening rows), with the
    // cell's padding and grid line around it, so that no code is cut.
    const QTableView* view = generalTable_->view();
    const QAbstractItemModel* m = view->model();
    // textPx(84) is the floor; each non-empty code widens the column to its own measured width
    // plus kCellInset.
    double code = textPx(84);
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, 0);
        const QString text = i.data().toString();
        if (text.isEmpty()) continue;
        code = std::max(code, std::ceil(QFontMetricsF(LedgerCellDelegate::cellFont(i, view->font())).horizontalAdvance(text)) +
                                  kCellInset);
    }
    ColumnWidths gw{{0, ColumnWidth::fixed(code)},
                    {1, readableFlex(2.4, view, 1)},
                    {2, fittedColumn(view, 2, amountFont(LedgerCellDelegate::kTextPx))},
                    {3, fittedColumn(view, 3, boldCellFont(view))}};
    // One width serves all six money columns, taken from the widest amount text, so figures line
    // up across the columns.
    const ColumnWidth amount = amountColumnWidthFor(generalModel_->amountTexts(), 96);
    for (int c = 4; c < 10; ++c) gw[c] = amount;
    generalTable_->setColumnWidths(std::move(gw));
}

void LedgerBooksPage::fitDetailColumns() {
    // Dates and voucher numbers take what they need, so that the summary gets the rest.
    const QTableView* view = detailTable_->view();
    ColumnWidths dw{{0, fittedColumn(view, 0, amountFont(LedgerCellDelegate::kTextPx))},
                    {1, fittedColumn(view, DetailLedgerTableModel::kVoucherColumn, boldCellFont(view))},
                    {2, readableFlex(3, view, 2)}};
    const ColumnWidth amount = amountColumnWidthFor(detailModel_->amountTexts(), 96);
    // The six money columns of the detail table share one width, as in the general table.
    for (int c = 3; c < 9; ++c) dw[c] = amount;
    detailTable_->setColumnWidths(std::move(dw));
}

// Empty unless the message page is the one on show.
QString LedgerBooksPage::panelMessage() const {
    return panel_->currentWidget() == message_ ? message_->text() : QString();
}

bool LedgerBooksPage::showsSpinner() const { return panel_->currentIndex() == 0; }

void LedgerBooksPage::onDetailClicked(int row, int column) {
    // Only the voucher column opens a voucher, and only for entry rows that carry a voucher id;
    // other rows, such as opening or total rows, do nothing.
    if (column != DetailLedgerTableModel::kVoucherColumn) return;
    const auto& rows = detailModel_->rows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    const DetailLedgerRow& r = rows[row];
    if (r.kind != DetailLedgerRowKind::entry || !r.voucherId) return;
    openVoucherPreview(*r.voucherId);
}

// A failed read becomes a toast; a read that returns no voucher opens VoucherMissingDialog. The
// dialog is parented to the window and awaited until it closes.
QCoro::Task<void> LedgerBooksPage::openVoucherPreview(int64_t voucherId) {
    QPointer<LedgerBooksPage> self(this);
    std::optional<LocalVoucher> voucher;
    std::exception_ptr failure;
    try {
        auto read = model_->readVoucher(voucherId);
        voucher = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        showTopToast(this, failureText(failure));
        co_return;
    }
    QDialog* dialog = nullptr;
    if (voucher) dialog = new VoucherPreviewDialog(window(), *voucher);
    else dialog = new VoucherMissingDialog(window());
    auto shown = awaitDialog(dialog);
    co_await std::move(shown);
}

void LedgerBooksPage::rebuild() {
    const LedgerBooksModel& m = *model_;
    const bool general = m.tab() == LedgerTab::general;
    generalTab_->setChosen(general);
    detailTab_->setChosen(!general);
    searchRow_->setVisible(general);
    subjectBox_->setVisible(!general);
    levelRow_->setVisible(general);
    for (int i = 0; i <= 5; ++i) levelChips_[i]->setChosen(m.level() == (i == 0 ? std::nullopt : std::optional<int>(i)));

    // The subject list, rebuilt only when it changed so that an open drop-down stays put.
    QStringList codes;
    for (const LedgerSubject& s : m.subjects()) codes << qs(s.code);
    QStringList shownCodes;
    for (int i = 0; i < subjectBox_->count(); ++i) shownCodes << subjectBox_->itemData(i).toString();
    {
        // Signals are blocked while refilling and selecting, so these programmatic changes reach
        // no listener.
        const QSignalBlocker block(subjectBox_);
        if (codes != shownCodes) {
            subjectBox_->clear();
            for (const LedgerSubject& s : m.subjects()) subjectBox_->addItem(qs(s.label()), qs(s.code));
        }
        // An index of -1 leaves the box showing its placeholder when no subject is selected.
        const int at = m.selectedSubject() ? static_cast<int>(codes.indexOf(qs(*m.selectedSubject()))) : -1;
        subjectBox_->setCurrentIndex(at);
    }

    // The export button gets no handler while export is not possible, e.g. during a load or before
    // the rest of a detail book arrives.
    if (m.canExport()) export_->setOnPressed([this] { model_->exportExcel(); });
    else export_->setOnPressed(nullptr);

    caption_->setText(keepWordsWhole(m.caption()));
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));

    if (m.loading()) {
        // Returns before the tables are touched, so their rows and shownRowsVersion_ stay as they
        // were until the load ends.
        panel_->setCurrentIndex(0);
        return;
    }
    auto showMessage = [this](const char* text) {
        message_->setText(QString::fromUtf8(text));
        panel_->setCurrentWidget(message_);
    };
    const bool fresh = shownRowsVersion_ != m.rowsVersion();
    // The rest of a detail book after its first month: added below, so the place in the table stays.
    const std::optional<size_t> addedFrom = m.detailRowsAddedFrom();
    // Rows are appended only when exactly one version step has passed since the last redraw and
    // the table holds exactly the first-month rows. Example: shown version 7, model version 8,
    // rows added from 40 and a table of 40 rows. Any skipped version resets the table.
    const bool adding = fresh && addedFrom && shownRowsVersion_ + 1 == m.rowsVersion() &&
                        *addedFrom == static_cast<size_t>(detailModel_->rowCount());
    shownRowsVersion_ = m.rowsVersion();
    if (adding) {
        detailModel_->addRows(m.detailRows(), *addedFrom);
        fitDetailColumns();
    } else if (fresh) {
        // New rows: the tables and their money column widths follow; otherwise the scroll
        // positions stay as they are.
        generalModel_->setRows(m.shownGeneralRows());
        // Columns are fitted again after new rows, because widths are measured from the texts.
        fitGeneralColumns();
        detailModel_->setRows(m.detailRows());
        fitDetailColumns();
    }
    if (general) {
        if (m.shownGeneralRows().empty()) showMessage(kEmptyGeneral);
        else panel_->setCurrentWidget(generalTable_);
    } else {
        // On the detail tab no subjects means no chart to choose from, while empty rows with
        // subjects present ask the user to pick a subject.
        if (m.subjects().empty()) showMessage(kNoSubjects);
        else if (m.detailRows().empty()) showMessage(kPickSubject);
        else panel_->setCurrentWidget(detailTable_);
    }
}

}  // namespace tavrino
