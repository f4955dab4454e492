/*
 * Shows a company's subject balances for a month range, with a search filter and a subject-level
 * filter. SubjectBalanceModel holds the rows and the state. SubjectBalancePage draws them and
 * answers every changed signal with rebuild, which chooses between the spinner, the empty hint and
 * the table and sizes the columns. Reads run on the ledger worker and are numbered by loadSeq_, so
 * only the newest load's result is applied. BalanceTableModel reads shownRows straight from the
 * model, adds a totals row after them, and is reset on every rebuild. seed runs one frame after
 * the page is built: it takes the range from the session and starts the first load, after making
 * sure the company's subjects exist.
 */
#include "ui/pages/books/subject_balance_page.h"
#include "ui/pages/page_load.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "auth/auth_controller.h"
#include "local/book_workbooks.h"
#include "local/own_parts.h"
#include "local/statement_workbooks.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "theme/mac_palette.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/file_picking.h"
#include "widgets/chip_button.h"
#include "widgets/focus_ring.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/sticky_header_table.h"
#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"
#include "ui/pages/books/opening_balance_import.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::failureText;

// Cell text size before textPx scaling; the amount font and the text font both use it.
constexpr int kCellPx = 13;
// The narrowest the six amount columns may be, passed to amountColumnWidthFor.
constexpr int kAmountColumnMin = 80;
constexpr int kTableMinWidth = 0;  // the columns fit the page; the names give way first
constexpr int kRowHeight = 34;
// The name column: fitRowHeights wraps its text, and a resize of it triggers a refit.
constexpr int kNameColumn = 2;
// The order must match data(): level, code, name, then the six amounts in amountsOf order.
const char* const kHeaders[9] = {"级次", "科目编码", "科目名称", "期初借方", "期初贷方",
                                 "本期借方", "本期贷方", "期末借方", "期末贷方"};

// Amount columns use the fixed amount font; other cells use the view's font at the scaled size.
// Bold is used for headers and the totals row.
QFont cellFont(const QFont& base, bool mono, bool bold) {
    if (mono) return amountFont(kCellPx, bold ? QFont::Bold : QFont::Normal);
    QFont f = base;
    f.setPixelSize(textPx(kCellPx));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

// canImport is kept apart from error, so a failed import check does not fail the row read; when
// error is set, rows were not read.
struct LoadResult {
    bool canImport = false;
    std::vector<SubjectBalanceRow> rows;
    std::optional<std::string> error;
};

// The balance rows shown, then one totals row; a cell's look follows its column.
class BalanceTableModel : public QAbstractTableModel {
public:
    BalanceTableModel(SubjectBalanceModel* state, QWidget* view, QObject* parent)
        : QAbstractTableModel(parent), state_(state), view_(view) {}

    // A reset with no change in between makes the view ask again for the row count and every cell
    // from state_.
    void reload() {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid()) return 0;
        const auto n = static_cast<int>(state_->shownRows().size());
        // Returns the rows plus one totals row; an empty list gives zero rows, so no lone totals
        // row is drawn.
        return n > 0 ? n + 1 : 0;
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 9; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const int r = index.row();
        const int c = index.column();
        const auto& rows = state_->shownRows();
        // A view may ask for a row of the list it was last told of: none past the rows held now.
        if (r < 0 || r > static_cast<int>(rows.size()) || c < 0 || c >= 9) return {};
        const bool totals = r == static_cast<int>(rows.size());
        switch (role) {
        case Qt::DisplayRole:
            if (totals) {
                if (c == 2) return QStringLiteral("合  计");
                if (c < 3) return QString();
                // The sum is computed on the first totals cell and cached for the other five,
                // until forgetTotals clears it.
                if (!totals_) totals_ = state_->totals();
                // Maps columns 3 to 8 onto indexes 0 to 5 of the amounts.
                return SubjectBalanceModel::amountText((*totals_)[static_cast<size_t>(c - 3)]);
            }
            if (c == 0) return rows[r].effectiveLevel();
            if (c == 1) return qs(rows[r].classId);
            if (c == 2) return qs(rows[r].className);
            return SubjectBalanceModel::amountText(SubjectBalanceModel::amountsOf(rows[r])[static_cast<size_t>(c - 3)]);
        case Qt::ToolTipRole:
            if (!totals && c == 2) return qs(rows[r].className);
            return {};
        case Qt::TextAlignmentRole:
            if (c == 0) return int(Qt::AlignCenter);
            if (c >= 3) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            // Amount columns are mono; in the totals row the name and amount cells are bold.
            return cellFont(view_->font(), c >= 3, totals && c >= 2);
        case Qt::BackgroundRole:
            if (totals) return MacColors::of(view_).controlFill;
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= 9) return {};
        switch (role) {
        case Qt::DisplayRole:
            return QString::fromUtf8(kHeaders[section]);
        case Qt::TextAlignmentRole:
            if (section == 0) return int(Qt::AlignCenter);
            if (section >= 3) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            return cellFont(view_->font(), false, true);
        default:
            return {};
        }
    }

    // The totals are read once per reset.
    void forgetTotals() { totals_.reset(); }

private:
    SubjectBalanceModel* state_;
    QWidget* view_;
    // Mutable so the const data() can fill the cache.
    mutable std::optional<BalanceAmounts> totals_;
};

}  // namespace

// ---- SubjectBalanceModel ----

SubjectBalanceModel::SubjectBalanceModel(SubjectBalanceDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

// The lock is released only if this model set it during an import.
SubjectBalanceModel::~SubjectBalanceModel() {
    // A page left while its import runs must not keep the shell locked.
    if (importing_) d_.session.setNavigationLocked(false);
}

bool SubjectBalanceModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

std::optional<std::string> SubjectBalanceModel::currentTaxId() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return std::nullopt;
    return c->tax_id;
}

// Both ends must normalize, or the result is empty, which load reports as kBadRangeError.
std::vector<std::string> SubjectBalanceModel::periods() const {
    const std::string a = PeriodUtil::normalize(ss(from_));
    const std::string b = PeriodUtil::normalize(ss(to_));
    if (a.empty() || b.empty()) return {};
    return PeriodUtil::expandRange(a, b);
}

std::string SubjectBalanceModel::rangeLabel() const { return PeriodUtil::rangeLabel(ss(from_), ss(to_)); }

QString SubjectBalanceModel::amountText(double amount) { return qs(_amt(amount)); }

BalanceAmounts SubjectBalanceModel::amountsOf(const SubjectBalanceRow& r) {
    return {r.openingDebit, r.openingCredit, r.periodDebit, r.periodCredit, r.endingDebit, r.endingCredit};
}

// Sums shownRows_ only, so the totals row and the exported totals follow the filter.
BalanceAmounts SubjectBalanceModel::totals() const {
    BalanceAmounts sum{};
    for (const SubjectBalanceRow* row : OwnParts(shownRows_)) {
        const BalanceAmounts a = amountsOf(*row);
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += a[i];
    }
    return sum;
}

// The order decides which text wins: no company, then an empty book that can still import, then a
// non-blank error, and finally the plain fallback.
QString SubjectBalanceModel::emptyHint() const {
    if (!hasCompany()) return QStringLiteral("请先到「企业管理」新增并选中企业，再返回本页导入期初余额。");
    if (canImportOpening_) return QStringLiteral("新账套暂无科目余额。请点击上方「初始化期初余额」导入余额表。");
    if (error_ && !trim(ss(*error_)).empty()) return *error_;
    return QStringLiteral("暂无数据");
}

// Appends the covered months when the range expands, the level when one is picked, and "shown/all"
// counts whenever a search text or level is active.
QString SubjectBalanceModel::caption() const {
    const auto& company = d_.session.selectedCompany();
    if (!company) return QStringLiteral("科目余额");
    QString out = qs(company->company_name) + QStringLiteral(" · ") + qs(rangeLabel());
    const std::vector<std::string> months = periods();
    if (!months.empty())
        out += QStringLiteral("（覆盖 ") + qs(months.front()) + QStringLiteral(" ~ ") + qs(months.back()) +
               QStringLiteral("）");
    if (level_) out += QStringLiteral(" · %1级").arg(*level_);
    if (!trim(ss(search_)).empty() || level_)
        out += QStringLiteral(" · 筛选 %1/%2 项").arg(shownRows_.size()).arg(allRows_.size());
    return out;
}

// Falls back to the current month when the session has no valid period. lastTaxIdSeen_ is recorded
// so the sessionChanged that follows for the same company does not load again.
void SubjectBalanceModel::seed() {
    std::string period = PeriodUtil::normalize(d_.session.period());
    if (period.empty()) period = PeriodUtil::currentMonth();
    from_ = to_ = qs(period);
    lastTaxIdSeen_ = currentTaxId();
    emit rangeSeeded();
    emit changed();
    ensureSubjectsThenLoad();
}

void SubjectBalanceModel::setSearchText(const QString& text) {
    search_ = text;
    applyFilter();
}

// During an import the range is only stored; the next load uses it.
void SubjectBalanceModel::setRange(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
    if (!importing_) load();
}

void SubjectBalanceModel::selectLevel(std::optional<int> level) {
    level_ = level;
    applyFilter();
}

// A row must pass both the level filter and the search filter. The search is case-insensitive
// against the code, the name and each amount, and a blank search keeps every row at that level.
void SubjectBalanceModel::applyFilter() {
    const QString needle = qs(trim(ss(search_))).toLower();
    std::vector<SubjectBalanceRow> out;
    for (const SubjectBalanceRow& row : allRows_) {
        if (level_ && row.effectiveLevel() != *level_) continue;
        if (!needle.isEmpty()) {
            bool hit = qs(row.classId).toLower().contains(needle) || qs(row.className).toLower().contains(needle);
            // Amounts are matched as written with two decimals; here zero is "0.00".
            for (double a : amountsOf(row)) {
                // Stops formatting amounts at the first hit.
                if (hit) break;
                hit = qs(formatFixed2(a)).contains(needle);
            }
            if (!hit) continue;
        }
        out.push_back(row);
    }
    shownRows_ = std::move(out);
    emit changed();
}

void SubjectBalanceModel::sessionChanged() {
    const std::optional<std::string> taxId = currentTaxId();
    // With no company seen before (nullopt), the check never returns early, so every session
    // change schedules a load.
    if (lastTaxIdSeen_ && *lastTaxIdSeen_ == taxId) return;
    lastTaxIdSeen_ = taxId;
    // After the current frame, and only while the model (the page) still exists.
    QTimer::singleShot(0, this, [this] { ensureSubjectsThenLoad(); });
}

// Makes sure the selected company's subjects exist, then loads. With no company it goes straight
// to load, which shows kNoCompanyError.
QCoro::Task<void> SubjectBalanceModel::ensureSubjectsThenLoad() {
    QPointer<SubjectBalanceModel> self(this);
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (company) {
        // Taken before the await, so a failure that arrives after a newer load has started is
        // ignored.
        const int seqBefore = loadSeq_;
        try {
            auto ensure = d_.subjectSync.ensureForCompany(*company);
            co_await std::move(ensure);
        } catch (...) {
            // The ledger could not be read: say so rather than keep the spinner forever.
            if (!self) co_return;
            if (loadSeq_ != seqBefore) co_return;  // a newer load owns the page
            // Bumping the counter also makes any load still in flight drop its result.
            ++loadSeq_;
            allRows_.clear();
            shownRows_.clear();
            error_ = failureText(std::current_exception());
            loading_ = false;
            emit changed();
            co_return;
        }
        if (!self) co_return;
    }
    auto task = load();
    co_await std::move(task);
}

QCoro::Task<void> SubjectBalanceModel::load() {
    QPointer<SubjectBalanceModel> self(this);
    // Counts every finished load on every exit path, early returns included, as long as the model
    // still exists.
    struct EndMark {
        QPointer<SubjectBalanceModel> model;
        ~EndMark() {
            if (model) ++model->loadsEnded_;
        }
    } endMark{self};
    // This load's number; a later load or a failed ensure raises loadSeq_ and makes this result
    // stale.
    const int seq = ++loadSeq_;

    const auto& company = d_.session.selectedCompany();
    if (!company) {
        loading_ = false;
        canImportOpening_ = false;
        allRows_.clear();
        shownRows_.clear();
        error_ = QString::fromUtf8(kNoCompanyError);
        emit changed();
        co_return;
    }
    const std::vector<std::string> months = periods();
    if (months.empty()) {
        loading_ = false;
        canImportOpening_ = false;
        allRows_.clear();
        shownRows_.clear();
        error_ = QString::fromUtf8(kBadRangeError);
        emit changed();
        co_return;
    }
    loading_ = true;
    error_.reset();
    emit changed();

    // Copied into the worker lambda, together with months, so the worker never reads session
    // state.
    const std::string taxId = company->tax_id;
    // Made before it is awaited: g++ 12 may destroy temporaries built inside a co_await twice.
    auto read = d_.ledger.run([months, taxId](LocalLedger& l) {
        LoadResult r;
        try {
            r.canImport = l.canImportOpeningBalance(taxId);
        } catch (...) {
            r.canImport = false;  // only hides the import button
        }
        try {
            r.rows = l.subjectBalanceSheet(months, taxId);
        } catch (...) {
            r.error = page_kit::failureText(std::current_exception()).toStdString();
        }
        return r;
    });
    LoadResult result = co_await std::move(read);
    if (!self) co_return;
    // Stale: a newer load or an ensure failure owns the page now, so nothing here is applied.
    if (seq != loadSeq_) co_return;

    // Set from the worker's answer even when the rows failed, so the import button can still show.
    canImportOpening_ = result.canImport;
    if (result.error) {
        allRows_.clear();
        shownRows_.clear();
        error_ = QString::fromStdString(*result.error);
    } else {
        allRows_ = std::move(result.rows);
        error_.reset();
    }
    loading_ = false;
    applyFilter();  // emits changed
}

// Exports the rows as filtered now, copied before the worker runs, so filtering during the build
// does not change the file.
QCoro::Task<void> SubjectBalanceModel::exportExcel() {
    QPointer<SubjectBalanceModel> self(this);
    const auto& company = d_.session.selectedCompany();
    if (!company) {
        emit toast(QStringLiteral("请先选择企业"));
        co_return;
    }
    if (shownRows_.empty()) {
        emit toast(QStringLiteral("暂无数据可导出"));
        co_return;
    }
    const std::string name = company->company_name;
    const std::string label = rangeLabel();
    std::vector<SubjectBalanceRow> rows = shownRows_;
    try {
        auto build = d_.ledger.run([name, label, rows = std::move(rows)](LocalLedger&) {
            return buildSubjectBalanceExcel(name, label, rows);
        });
        const XlsxBytes bytes = co_await std::move(build);
        if (!self) co_return;
        // Wraps the workbook bytes in a QByteArray for the save dialog.
        QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        const QString suggested = qs(suggestedExcelFileName(name, label, "科目余额"));
        auto save = saveLocalFile(std::move(data), QStringList{QStringLiteral("xlsx")}, QStringLiteral("Excel"),
                                  suggested);
        const std::optional<QString> path = co_await std::move(save);
        // Without a path nothing is saved and no toast is shown.
        if (!self || !path) co_return;
        emit toast(QStringLiteral("已导出到 ") + *path);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self) emit toast(QStringLiteral("导出失败：") + text);
    }
}

// ---- SubjectBalancePage ----

SubjectBalancePage::SubjectBalancePage(SubjectBalanceDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new SubjectBalanceModel(deps, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 20);
    root->setSpacing(10);

    // 1. Search and actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    search_ = new MacTextField(QString(), QStringLiteral("搜索科目编码 / 名称 / 金额"), false, this);
    page_kit::addSearchIcon(search_->lineEdit());
    searchButton_ = new MacButton(QStringLiteral("搜索"), MacButtonStyle::surface, this);
    refresh_ = new MacButton(QStringLiteral("刷新"), MacButtonStyle::surface, this);
    import_ = new MacButton(QStringLiteral("初始化期初余额"), MacButtonStyle::surface, this);
    export_ = new MacButton(QStringLiteral("导出 Excel"), MacButtonStyle::primary, this);
    export_->setButtonHeight(44);  // level with the surface buttons beside it
    for (MacButton* b : {searchButton_, refresh_, import_, export_})
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    actions->addWidget(search_, 1);
    actions->addWidget(searchButton_);
    actions->addWidget(refresh_);
    actions->addWidget(import_);
    actions->addWidget(export_);
    root->addLayout(actions);

    // 2. Levels.
    auto* levels = new QHBoxLayout;
    levels->setSpacing(8);
    auto* levelCaption = new QLabel(QStringLiteral("科目级次"), this);
    levelCaption->setProperty("macRole", QStringLiteral("secondary"));
    levels->addWidget(levelCaption);
    levels->addSpacing(4);
    // Chip 0, "全部", stands for no level (nullopt); chip i stands for level i, and rebuild relies
    // on that order.
    for (int level = 0; level <= 5; ++level) {
        auto* chip = new ChipButton(level == 0 ? QStringLiteral("全部") : QStringLiteral("%1级").arg(level), ChipLook::filled, this);
        const std::optional<int> value = level == 0 ? std::nullopt : std::optional<int>(level);
        connect(chip, &QAbstractButton::clicked, this, [this, value] { model_->selectLevel(value); });
        levels->addWidget(chip);
        chips_ << chip;
    }
    levels->addStretch();
    root->addLayout(levels);

    // 3. Months.
    range_ = new PeriodRangeBar(this);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(range_);
    rangeRow->addStretch();
    root->addLayout(rangeRow);

    // 4. and 5. Caption and error line.
    caption_ = page_kit::textLabel(QString(), 12, QFont::Normal, QStringLiteral("secondary"), this);
    caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(caption_);
    error_ = page_kit::errorLine(this);
    root->addWidget(error_);

    // 6. The table area.
    auto* panel = new QFrame(this);
    panel->setProperty("card", true);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    stack_ = new QStackedWidget(panel);
    auto* spinnerBox = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinner_ = new LoadingIndicator(spinnerBox);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    empty_ = new QLabel(stack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setProperty("macRole", QStringLiteral("secondary"));
    empty_->setTextFormat(Qt::RichText);
    empty_->setContentsMargins(24, 0, 24, 0);
    table_ = new StickyHeaderTable(stack_);
    table_->setMinWidth(kTableMinWidth);
    table_->setInnerLines(true);
    tableModel_ = new BalanceTableModel(model_, table_->view(), this);
    table_->setModel(tableModel_);
    table_->view()->setFrameShape(QFrame::NoFrame);
    // Long subject names wrap; only their rows grow (sizing every row to its contents would cost
    // a noticeable pause per keystroke on a large chart).
    table_->view()->setWordWrap(true);
    table_->view()->verticalHeader()->setMinimumSectionSize(kRowHeight);
    table_->view()->verticalHeader()->setDefaultSectionSize(kRowHeight);
    connect(table_->view()->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int index, int, int) {
                if (index == kNameColumn) fitRowHeights();
            });
    table_->view()->horizontalHeader()->setFixedHeight(36);
    table_->view()->setTextElideMode(Qt::ElideRight);
    stack_->addWidget(spinnerBox);
    stack_->addWidget(empty_);
    stack_->addWidget(table_);
    panelLayout->addWidget(stack_);
    root->addWidget(panel, 1);

    // Wiring. Typing filters at once; Enter and "搜索" apply the same filter.
    connect(search_->lineEdit(), &QLineEdit::textChanged, model_, &SubjectBalanceModel::setSearchText);
    // Enter and the button re-apply the current text, which typing has already filtered by.
    connect(search_, &MacTextField::submitted, model_, [this] { model_->setSearchText(search_->text()); });
    searchButton_->setOnPressed([this] { model_->setSearchText(search_->text()); });
    // Refresh also re-ensures the subjects, as the first load does.
    refresh_->setOnPressed([this] { model_->ensureSubjectsThenLoad(); });
    import_->setOnPressed([this] { model_->importOpeningBalance(); });
    export_->setOnPressed([this] { model_->exportExcel(); });
    connect(range_, &PeriodRangeBar::changed, model_,
            [this] { model_->setRange(range_->startText(), range_->endText()); });
    connect(model_, &SubjectBalanceModel::changed, this, &SubjectBalancePage::rebuild);
    // The fields are the user's from then on: a rebuild never overwrites a month being typed.
    connect(model_, &SubjectBalanceModel::rangeSeeded, this,
            [this] { range_->setRange(model_->fromMonth(), model_->toMonth()); });
    connect(model_, &SubjectBalanceModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    connect(model_, &SubjectBalanceModel::notice, this, [this](const QString& text) { showLastingNotice(this, text); });
    // Every session change reaches sessionChanged, which reloads only when the company's tax id
    // differs.
    connect(&deps.session, &AppSession::changed, model_, &SubjectBalanceModel::sessionChanged);
    page_kit::followBooks(model_, deps.ledger, &deps.session);

    setTabOrder(search_->lineEdit(), searchButton_);
    setTabOrder(searchButton_, refresh_);
    setTabOrder(refresh_, import_);
    setTabOrder(import_, export_);

    // The cover starts hidden; rebuild shows it while importing.
    overlay_ = makeOpeningImportOverlay(this);

    page_kit::shadeTableHeader(table_->view(), 4);
    // A new text size measures the columns and the hint again.
    page_kit::onTextScaleChange(this, [this] { rebuild(); });
    rebuild();
    // After the first frame: seed the months from the session and load.
    QTimer::singleShot(0, model_, [m = model_] { m->seed(); });
}

// The stack order is spinner 0, empty hint 1, table 2, as added above.
bool SubjectBalancePage::showsSpinner() const { return stack_->currentIndex() == 0; }
bool SubjectBalancePage::showsEmptyHint() const { return stack_->currentIndex() == 1; }
bool SubjectBalancePage::showsTable() const { return stack_->currentIndex() == 2; }

void SubjectBalancePage::rebuild() {
    const SubjectBalanceModel& m = *model_;
    const bool loading = m.loading();
    const bool importing = m.importing();
    const bool rows = !m.shownRows().empty();

    // While importing, the buttons get empty callbacks so presses do nothing; the next rebuild
    // restores them.
    searchButton_->setOnPressed(importing ? std::function<void()>() : [this] { model_->setSearchText(search_->text()); });
    refresh_->setOnPressed(importing ? std::function<void()>() : [this] { model_->ensureSubjectsThenLoad(); });
    import_->setVisible(m.canImportOpening());
    import_->setLabel(importing ? QStringLiteral("导入中") : QStringLiteral("初始化期初余额"));
    // Import is also blocked while loading; export is also blocked when no row is shown.
    import_->setOnPressed(loading || importing ? std::function<void()>() : [this] { model_->importOpeningBalance(); });
    export_->setOnPressed(loading || importing || !rows ? std::function<void()>() : [this] { model_->exportExcel(); });

    for (int i = 0; i < chips_.size(); ++i) {
        // Chip 0 is selected when no level is set; chip i when the level equals i.
        const bool selected = i == 0 ? !m.selectedLevel() : m.selectedLevel() == i;
        chips_[i]->setSelected(selected);
    }

    // Toggles only on a change, so raise and setFocus happen once as the import starts.
    if (importing != overlay_->isVisibleTo(this)) {
        overlay_->setVisible(importing);
        if (importing) {
            overlay_->raise();
            overlay_->setFocus();  // keys go nowhere while the cover is up
        }
    }

    caption_->setText(m.caption());
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));

    if (loading) {
        stack_->setCurrentIndex(0);
        return;
    }
    // The table model is reset even while hidden, so the view drops the old rows and the cached
    // totals.
    if (!rows) {
        empty_->setAccessibleName(m.emptyHint());
        empty_->setText(QStringLiteral("<div style=\"font-size: %1px; line-height: 145%;\">%2</div>")
                            .arg(textPx(13))
                            .arg(m.emptyHint().toHtmlEscaped()));
        stack_->setCurrentIndex(1);
        static_cast<BalanceTableModel*>(tableModel_)->forgetTotals();
        static_cast<BalanceTableModel*>(tableModel_)->reload();
        return;
    }

    // The six money columns share one width, wide enough for every text they show.
    std::vector<std::string> texts;
    for (const char* h : {"期初借方", "期初贷方", "本期借方", "本期贷方", "期末借方", "期末贷方"}) texts.emplace_back(h);
    for (const SubjectBalanceRow& r : m.shownRows())
        for (double a : SubjectBalanceModel::amountsOf(r)) texts.push_back(_amt(a));
    for (double a : m.totals()) texts.push_back(_amt(a));
    // Nine columns in the window's minimum width: the cells' own margins are narrow, the codes take
    // what they need and the names wrap, so the six amounts fit whole.
    const ColumnWidth amount = amountColumnWidthFor(texts, kAmountColumnMin, kCellPx, 16);
    // A name wraps, four characters to a line at the least, so that the nine columns still fit the
    // window's minimum width at the standard size.
    const ColumnWidth name =
        ColumnWidth::flex(3, readableNameFloor(cellFont(table_->view()->font(), false, true), 8 + 1, 4));
    // Level column is fixed, code column takes its content width, name column flexes, and columns
    // 3 to 8 get the shared amount width.
    ColumnWidths widths{{0, ColumnWidth::fixed(textPx(44))}, {1, ColumnWidth::intrinsic()}, {2, name}};
    for (int c = 3; c < 9; ++c) widths[c] = amount;
    auto* tm = static_cast<BalanceTableModel*>(tableModel_);
    // The cache is cleared before the reset, so the totals row sums the new rows.
    tm->forgetTotals();
    tm->reload();
    table_->setColumnWidths(widths);
    stack_->setCurrentIndex(2);
    // Runs after the widths are set, because the wrap depends on the name column's width.
    fitRowHeights();
}

// Grows only rows whose name is wider than the name column. Their height becomes the wrapped text
// height plus 14, but never below kRowHeight; every other row is set back to kRowHeight.
void SubjectBalancePage::fitRowHeights() {
    QTableView* view = table_->view();
    const int width = view->columnWidth(kNameColumn) - 8;  // the cell's text inset on both sides
    // A column not laid out yet, with nothing to wrap into, is skipped; the sectionResized hook
    // refits once it gets a width.
    if (width <= 0) return;
    const QFontMetrics fm(cellFont(view->font(), false, false));
    const int rows = tableModel_->rowCount();
    // Covers the totals row as well; its name cell holds the short totals label, so it keeps the
    // default height.
    for (int r = 0; r < rows; ++r) {
        const QString name = tableModel_->index(r, kNameColumn).data().toString();
        int height = kRowHeight;
        // For example, a name that wraps to two lines of 17 px gets max(34, 34 + 14) = 48.
        if (fm.horizontalAdvance(name) > width) {
            const QRect box = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, name);
            height = std::max(kRowHeight, box.height() + 14);
        }
        // Only heights that differ are set, which avoids needless relayouts on each keystroke.
        if (view->rowHeight(r) != height) view->setRowHeight(r, height);
    }
}

}  // namespace tavrino
