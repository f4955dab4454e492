/*
 * Builds the financial statements for the page model and exports them. Each load and each export
 * runs the build on the ledger worker's thread through buildStatement, then moves the result into
 * the model's three optional statements and refilters the rows on screen. Loads are numbered by
 * loadSeq_. A finished load applies its result only while it is still the newest and no export has
 * superseded it; an export's build sets staleThrough_ to the current number. A QPointer check
 * follows every await, and guards keep the end counters on every exit path.
 */
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/page_kit.h"

#include <QScopeGuard>
#include <QTimer>

#include <exception>
#include <variant>

#include "local/statement_workbooks.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "ui/pages/books/report_export_dialog.h"
#include "util/number_text.h"
#include "widgets/file_picking.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::failureText;

// One statement as built by the ledger; exactly one member is set.
struct BuiltStatement {
    // buildStatement fills one of these by report type and leaves the other two empty, so applying
    // a result also resets the statements of the other types.
    std::optional<IncomeStatementReport> income;
    std::optional<CashFlowStatementReport> cashFlow;
    std::optional<BalanceSheetReport> balance;
};

// Runs inside a ledger job on the worker's thread, so it takes only copied values; a type outside
// the three cases returns a BuiltStatement with nothing set.
BuiltStatement buildStatement(LocalLedger& l, FinancialReportType type, const std::string& anchor,
                              ReportGranularity g, const std::string& taxId) {
    BuiltStatement out;
    switch (type) {
    case FinancialReportType::income: out.income = l.buildIncomeStatement(anchor, g, taxId); break;
    case FinancialReportType::balance: out.balance = l.buildBalanceSheet(anchor, g, taxId); break;
    case FinancialReportType::cashFlow: out.cashFlow = l.buildCashFlowStatement(anchor, g, taxId); break;
    }
    return out;
}

// The result of one export job: the statement to show, plus the workbook and suggested file name
// made from it in the same job. When no statement member is set, bytes and file name stay default.
struct ExportBuild {
    BuiltStatement statement;
    XlsxBytes bytes;
    std::string fileName;
};

}  // namespace

QString reportTypeName(FinancialReportType type) {
    switch (type) {
    case FinancialReportType::income: return QStringLiteral("利润表");
    case FinancialReportType::balance: return QStringLiteral("资产负债表");
    case FinancialReportType::cashFlow: return QStringLiteral("现金流量表");
    }
    // Reached only for a value outside the enum's three cases.
    return {};
}

// Quarter granularity returns the last of the months PeriodUtil lists for the quarter. An empty
// list gives an empty anchor, which load reports as kInvalidPeriod. Year 2024 gives "2024-12" with
// no check of the year.
std::string reportAnchor(ReportGranularity g, const std::string& month, int year, int quarter) {
    switch (g) {
    case ReportGranularity::month: return PeriodUtil::normalize(month);
    case ReportGranularity::quarter: {
        const std::vector<std::string> months = PeriodUtil::monthsOfQuarter(year, quarter);
        return months.empty() ? std::string() : months.back();
    }
    case ReportGranularity::year: return std::to_string(year) + "-12";
    }
    return {};
}

// applyFilter matches the search against this same text, so a query finds an amount as the table
// writes it, with two decimals.
std::string reportAmountText(double amount) { return formatFixed2(amount); }

// ---- ReportsPageModel ----

ReportsPageModel::ReportsPageModel(ReportsDeps deps, PeriodChooser chooser, QObject* parent)
    : QObject(parent), d_(deps), chooser_(std::move(chooser)), year_(PeriodUtil::today().year) {}

// The session's period decides the month, and year and quarter are derived from it, so switching
// to quarter or year first shows the span that contains that month. changed is emitted before the
// load so the controls show the period before the spinner.
void ReportsPageModel::start() {
    std::string month = PeriodUtil::normalize(d_.session.period());
    if (month.empty()) month = PeriodUtil::currentMonth();
    month_ = month;
    year_ = PeriodUtil::yearOf(month);
    quarter_ = PeriodUtil::quarterOf(month);
    emit changed();
    load();
}

void ReportsPageModel::sessionChanged() {
    const auto& company = d_.session.selectedCompany();
    std::optional<std::string> taxId;
    if (company) taxId = company->tax_id;
    // Tax ids are compared, so a notification for the same company, or one that leaves no company
    // as before, schedules nothing.
    if (taxId == seenCompany_) return;
    seenCompany_ = taxId;
    // After the current frame, and only while the model (the page) still exists.
    QTimer::singleShot(0, this, [this] { load(); });
}

std::string ReportsPageModel::anchor() const { return reportAnchor(granularity_, month_, year_, quarter_); }

// Callers here do not await the returned task; seq tells overlapping loads apart. Example: loads 1
// and 2 run and 1 ends last. Load 1 is not the newest, so its result and its loading_ change are
// dropped. If an export set staleThrough_ to 2 meanwhile, load 2 still clears loading_ but leaves
// the exported statement in place.
QCoro::Task<void> ReportsPageModel::load() {
    QPointer<ReportsPageModel> self(this);
    const int seq = ++loadSeq_;
    // Counts the end on every exit, the early returns included, unless the model is gone.
    struct EndMark {
        QPointer<ReportsPageModel> model;
        ~EndMark() {
            if (model) ++model->loadsEnded_;
        }
    } endMark{self};

    const auto company = d_.session.selectedCompany();
    // Without a company every statement and shown row is cleared, so no other company's figures
    // stay on screen.
    if (!company) {
        income_.reset();
        cashFlow_.reset();
        balance_.reset();
        shownLines_.clear();
        shownRows_.clear();
        error_ = QString::fromUtf8(kNoCompany);
        loading_ = false;
        emit changed();
        co_return;
    }
    const std::string anchorMonth = anchor();
    // An invalid period keeps the statements shown before; only the error line changes.
    if (anchorMonth.empty()) {
        error_ = QString::fromUtf8(kInvalidPeriod);
        loading_ = false;
        emit changed();
        co_return;
    }
    loading_ = true;
    error_.reset();
    emit changed();

    // Copied before the await, because a type or period change during the build starts its own
    // load and must not alter this one.
    const FinancialReportType type = type_;
    const ReportGranularity g = granularity_;
    const std::string taxId = company->tax_id;
    std::optional<BuiltStatement> built;
    std::optional<QString> failure;
    try {
        // Made before it is awaited: g++ 12 may destroy temporaries inside a co_await twice.
        auto build = d_.ledger.run([type, anchorMonth, g, taxId](LocalLedger& l) {
            return buildStatement(l, type, anchorMonth, g, taxId);
        });
        built = co_await std::move(build);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // The model may have been destroyed while the build ran, and nothing of it is touched then.
    if (!self) co_return;
    const bool newest = seq == loadSeq_;
    if (newest && seq > staleThrough_) {
        if (built) {
            income_ = std::move(built->income);
            cashFlow_ = std::move(built->cashFlow);
            balance_ = std::move(built->balance);
            applyFilter();
        } else {
            // The statements shown before stay under the error line.
            error_ = failure;
        }
    }
    // Only the newest load ends the spinner; an older load that ends first must not hide the one
    // still running.
    if (newest) loading_ = false;
    emit changed();
}

// Only the list for the current type is rebuilt, and the other list keeps its old content. The
// query is trimmed and lowered once. Names are lowered per row, while row numbers and amounts are
// matched as their digits. An empty query keeps every row.
void ReportsPageModel::applyFilter() {
    const QString query = search_.trimmed().toLower();
    auto has = [&query](const QString& text) { return text.contains(query); };
    if (type_ == FinancialReportType::balance) {
        shownRows_.clear();
        if (balance_) {
            for (const BalanceSheetRow& r : balance_->rows) {
                if (query.isEmpty() || has(qs(r.leftName).toLower()) || has(qs(r.rightName).toLower()) ||
                    has(QString::number(r.leftRowNo)) || has(QString::number(r.rightRowNo)))
                    shownRows_.push_back(r);
            }
        }
    } else {
        shownLines_.clear();
        const std::vector<IncomeStatementLine>* lines = nullptr;
        if (type_ == FinancialReportType::income && income_) lines = &income_->lines;
        if (type_ == FinancialReportType::cashFlow && cashFlow_) lines = &cashFlow_->lines;
        if (lines) {
            for (const IncomeStatementLine& l : *lines) {
                if (query.isEmpty() || has(qs(l.name).toLower()) || has(QString::number(l.rowNo)) ||
                    has(qs(reportAmountText(l.ytdAmount))) || has(qs(reportAmountText(l.periodAmount))))
                    shownLines_.push_back(l);
            }
        }
    }
    emit changed();
}

// A statement that was built but has no rows counts as no data, which keeps canExport false.
bool ReportsPageModel::hasData() const {
    switch (type_) {
    case FinancialReportType::income: return income_ && !income_->lines.empty();
    case FinancialReportType::balance: return balance_ && !balance_->rows.empty();
    case FinancialReportType::cashFlow: return cashFlow_ && !cashFlow_->lines.empty();
    }
    return false;
}

// Until a statement of the current type exists, the title falls back to the type name and the
// period text comes from the anchor. The balance sheet shows its end date in place of a period
// label.
QString ReportsPageModel::subtitle() const {
    const auto& company = d_.session.selectedCompany();
    if (!company) return QStringLiteral("财务报表");
    const QString name = qs(company->company_name);
    const QString dot = QStringLiteral(" · ");
    switch (type_) {
    case FinancialReportType::income:
        return name + dot + (income_ ? qs(income_->title) : QStringLiteral("利润表")) + dot +
               (income_ ? qs(income_->periodLabel) : qs(PeriodUtil::granularityLabel(granularity_, anchor())));
    case FinancialReportType::cashFlow:
        return name + dot + (cashFlow_ ? qs(cashFlow_->title) : QStringLiteral("现金流量表")) + dot +
               (cashFlow_ ? qs(cashFlow_->periodLabel) : qs(PeriodUtil::granularityLabel(granularity_, anchor())));
    case FinancialReportType::balance:
        return name + QStringLiteral(" · 资产负债表 · ") +
               (balance_ ? qs(balance_->endDate) : qs(PeriodUtil::periodEndDate(anchor())));
    }
    return {};
}

// A repeated click on the current type does nothing. Any other type runs a load, since a load
// keeps only the statement of the type it built.
void ReportsPageModel::selectType(FinancialReportType type) {
    if (type == type_) return;
    type_ = type;
    emit changed();
    load();
}

void ReportsPageModel::selectGranularity(ReportGranularity g) {
    if (g == granularity_) return;
    granularity_ = g;
    emit changed();
    load();
}

// There is no equality check here, so choosing the current quarter again still reloads.
void ReportsPageModel::selectQuarter(int quarter) {
    quarter_ = quarter;
    emit changed();
    load();
}

void ReportsPageModel::setYear(int year) {
    year_ = year;
    emit changed();
    load();
}

void ReportsPageModel::setMonth(const std::string& month) {
    month_ = month;
    emit changed();
    load();
}

// Filters the loaded rows only and reads nothing from the ledger.
void ReportsPageModel::setSearchText(const QString& text) {
    search_ = text;
    applyFilter();
}

// Sets only the fields the chosen granularity uses. A year choice keeps quarter and month, a
// quarter choice keeps the month, and a month choice copies the anchor as given.
void ReportsPageModel::syncPeriod(const ReportPeriodChoice& choice) {
    granularity_ = choice.granularity;
    switch (choice.granularity) {
    case ReportGranularity::year: year_ = PeriodUtil::yearOf(choice.anchor); break;
    case ReportGranularity::quarter:
        year_ = PeriodUtil::yearOf(choice.anchor);
        quarter_ = PeriodUtil::quarterOf(choice.anchor);
        break;
    case ReportGranularity::month: month_ = choice.anchor; break;
    }
}

// The chooser is awaited first. The statement type is the page's type when the dialog closes; the
// period is the choice's. One ledger job builds the statement and the workbook, the page then
// switches to that period and statement, and only then does the save dialog run. A cancelled
// chooser or save ends silently, while an exception from the build or the save becomes a "导出失败"
// toast.
QCoro::Task<void> ReportsPageModel::exportExcel() {
    QPointer<ReportsPageModel> self(this);
    // Counts every exit while the model exists: early returns, cancels and the exception path.
    const auto ended = qScopeGuard([self] {
        if (self) ++self->exportsEnded_;
    });
    const auto company = d_.session.selectedCompany();
    if (!company) {
        emit toast(QString::fromUtf8(kNoCompany));
        co_return;
    }
    ReportExportSeed seed;
    seed.type = type_;
    seed.granularity = granularity_;
    // The dialog gets a valid month even when month_ is not one, falling back to the current
    // month.
    seed.month = PeriodUtil::normalize(month_);
    if (seed.month.empty()) seed.month = PeriodUtil::currentMonth();
    seed.year = year_;
    seed.quarter = quarter_;
    if (!chooser_) co_return;
    auto pick = chooser_(seed);
    const std::optional<ReportPeriodChoice> choice = co_await std::move(pick);
    if (!self || !choice) co_return;

    const FinancialReportType type = type_;
    const std::string taxId = company->tax_id;
    const std::string companyName = company->company_name;
    std::optional<QString> failure;
    try {
        auto build = d_.ledger.run([type, c = *choice, taxId, companyName](LocalLedger& l) {
            ExportBuild out;
            out.statement = buildStatement(l, type, c.anchor, c.granularity, taxId);
            if (const auto& s = out.statement.income) {
                out.bytes = buildIncomeStatementExcel(companyName, *s);
                out.fileName = suggestedExcelFileName(companyName, s->periodLabel, s->title);
            } else if (const auto& s = out.statement.cashFlow) {
                out.bytes = buildCashFlowStatementExcel(companyName, *s);
                out.fileName = suggestedExcelFileName(companyName, s->periodLabel, s->title);
            } else if (const auto& s = out.statement.balance) {
                out.bytes = buildBalanceSheetExcel(companyName, *s);
                out.fileName = suggestedExcelFileName(companyName, s->endDate, "资产负债表");
            }
            return out;
        });
        ExportBuild built = co_await std::move(build);
        if (!self) co_return;

        // The page shows what goes into the file, also when the save is then cancelled. Loads
        // started before this point would show another period: they no longer apply.
        syncPeriod(*choice);
        income_ = std::move(built.statement.income);
        cashFlow_ = std::move(built.statement.cashFlow);
        balance_ = std::move(built.statement.balance);
        // A load numbered up to now that is still running will find seq <= staleThrough_ and leave
        // this statement in place.
        staleThrough_ = loadSeq_;
        applyFilter();

        const QByteArray bytes(reinterpret_cast<const char*>(built.bytes.data()),
                               static_cast<qsizetype>(built.bytes.size()));
        auto save = saveLocalFile(bytes, {QStringLiteral("xlsx")}, QStringLiteral("Excel"), qs(built.fileName));
        const std::optional<QString> path = co_await std::move(save);
        // No path means the save was cancelled, so no toast is shown.
        if (!self || !path) co_return;
        emit toast(QStringLiteral("已导出到 ") + *path);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (self && failure) emit toast(QStringLiteral("导出失败：") + *failure);
}

}  // namespace tavrino
