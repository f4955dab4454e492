#pragma once
// The financial statements of the selected company (income statement, balance sheet, cash-flow
// statement) for one month, quarter or year, built on demand from the books, with a search over
// the rows on screen and the export of a statement as an XLSX workbook.
//
// ReportsPageModel holds the state, the loads and the export; ReportsPage draws it. The model
// checks that it still exists after every await and applies only the newest of overlapping loads;
// an export that shows its statement supersedes the loads started before it.
#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/statements.h"
#include "util/period_util.h"
#include "widgets/chip_button.h"

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tavrino {

class AppSession;
class LedgerWorker;
class MacButton;
class MacIconButton;
struct MacPalette;
class ReportExportDialog;
class StickyHeaderTable;

struct ReportsDeps {
    LedgerWorker& ledger;
    AppSession& session;
};

// A statement's period: an anchor month "YYYY-MM" with the span around it.
struct ReportPeriodChoice {
    std::string anchor;
    ReportGranularity granularity = ReportGranularity::month;
    bool operator==(const ReportPeriodChoice&) const = default;
};

// What the export dialog starts from: the page's period values.
struct ReportExportSeed {
    FinancialReportType type = FinancialReportType::income;
    ReportGranularity granularity = ReportGranularity::month;
    std::string month;  // a valid month
    int year = 0;
    int quarter = 1;
};

// "利润表", "资产负债表" or "现金流量表".
QString reportTypeName(FinancialReportType type);
// The anchor of a period choice: the month normalised (empty when invalid), the third month of
// the quarter, or the year followed by "-12" (neither of the last two normalised).
std::string reportAnchor(ReportGranularity g, const std::string& month, int year, int quarter);
// Two decimals, no grouping, "-" when negative; zero is "0.00".
std::string reportAmountText(double amount);

class ReportsPageModel : public QObject {
    Q_OBJECT
public:
    // Opens the export period dialog; none when the user closed it without choosing.
    using PeriodChooser = std::function<QCoro::Task<std::optional<ReportPeriodChoice>>(ReportExportSeed)>;

    static constexpr const char* kNoCompany = "请先选择企业";
    static constexpr const char* kInvalidPeriod = "请选择有效的月/季/年";

    ReportsPageModel(ReportsDeps deps, PeriodChooser chooser, QObject* parent = nullptr);

    // After the page's first frame: the period controls from the session's period, then a load.
    void start();
    // Called when the session notifies: another company schedules one load after the current frame.
    void sessionChanged();

    // Builds the statement of the current type for the current period. Loads may overlap; the
    // newest one applies its result.
    QCoro::Task<void> load();
    void applyFilter();
    QCoro::Task<void> exportExcel();

    // User actions; each but a click on the current type or granularity runs a load.
    void selectType(FinancialReportType type);
    void selectGranularity(ReportGranularity g);
    void selectQuarter(int quarter);
    void setYear(int year);
    void setMonth(const std::string& month);
    void setSearchText(const QString& text);

    FinancialReportType type() const { return type_; }
    ReportGranularity granularity() const { return granularity_; }
    const std::string& month() const { return month_; }
    int year() const { return year_; }
    int quarter() const { return quarter_; }
    const QString& searchText() const { return search_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::optional<IncomeStatementReport>& incomeStatement() const { return income_; }
    const std::optional<CashFlowStatementReport>& cashFlowStatement() const { return cashFlow_; }
    const std::optional<BalanceSheetReport>& balanceSheet() const { return balance_; }
    const std::vector<IncomeStatementLine>& shownLines() const { return shownLines_; }
    const std::vector<BalanceSheetRow>& shownRows() const { return shownRows_; }

    std::string anchor() const;
    QString subtitle() const;
    bool hasData() const;
    // The export button: a statement of the current type and no load running.
    bool canExport() const { return !loading_ && hasData(); }

    int loadsStarted() const { return loadSeq_; }
    int loadsEnded() const { return loadsEnded_; }
    // Exports that ended, however they ended (chosen, cancelled, saved or failed).
    int exportsEnded() const { return exportsEnded_; }

signals:
    void changed();
    void toast(const QString& message);

private:
    void syncPeriod(const ReportPeriodChoice& choice);

    ReportsDeps d_;
    PeriodChooser chooser_;
    QString search_;
    std::string month_;
    FinancialReportType type_ = FinancialReportType::income;
    ReportGranularity granularity_ = ReportGranularity::month;
    int quarter_ = 1;
    int year_;
    bool loading_ = false;
    std::optional<QString> error_;
    std::optional<IncomeStatementReport> income_;
    std::optional<CashFlowStatementReport> cashFlow_;
    std::optional<BalanceSheetReport> balance_;
    std::vector<IncomeStatementLine> shownLines_;
    std::vector<BalanceSheetRow> shownRows_;
    std::optional<std::string> seenCompany_;  // tax id of the company last scheduled for
    int loadSeq_ = 0;
    int loadsEnded_ = 0;
    int exportsEnded_ = 0;
    int staleThrough_ = 0;  // loads up to this number were superseded by an export
};

// "上一年" / the year / "下一年"; the buttons report the year minus or plus one, without bounds.
class YearStepper : public QWidget {
    Q_OBJECT
public:
    explicit YearStepper(QWidget* parent = nullptr);
    void setYear(int year);
    int year() const { return year_; }
    MacIconButton* previousButton() const { return prev_; }
    MacIconButton* nextButton() const { return next_; }
    QLabel* label() const { return label_; }

signals:
    void yearChosen(int year);

private:
    int year_ = 0;
    MacIconButton* prev_;
    QLabel* label_;
    MacIconButton* next_;
};

// A box with the month's label that opens the year-and-month wheel dialog ("选择年月").
class MonthPickerField : public QAbstractButton {
    Q_OBJECT
public:
    explicit MonthPickerField(QWidget* parent = nullptr);
    void setPeriod(const std::string& period);
    const std::string& period() const { return period_; }
    // The label shown: 2024年3月, or "—" for an invalid period.
    QString labelText() const;
    QCoro::Task<void> openPicker();
    QSize sizeHint() const override;

signals:
    void monthChosen(const QString& period);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;
    std::string period_;
};

class ReportsTableModel;

class ReportsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSearchHint = "搜索报表项目 / 行次 / 金额";
    static constexpr const char* kEmptyText = "暂无报表数据";
    static constexpr const char* kNote =
        "表样对齐小企业会计准则（会小企01/02/03）；可按月/季/年查看与导出。利润表与现金流量表已排除损益结转凭证；"
        "资产负债表未分配利润含未结转损益。";

    explicit ReportsPage(ReportsDeps deps, QWidget* parent = nullptr);
    ~ReportsPage() override;

    ReportsPageModel* model() const { return model_; }
    QLineEdit* searchField() const { return search_; }
    MacButton* searchButton() const { return searchButton_; }
    MacButton* refreshButton() const { return refresh_; }
    MacButton* exportButton() const { return export_; }
    ChipButton* typeChip(FinancialReportType type) const;
    ChipButton* granularityChip(ReportGranularity g) const;
    ChipButton* quarterChip(int quarter) const;  // 1..4
    YearStepper* yearStepper() const { return yearStepper_; }
    MonthPickerField* monthField() const { return monthField_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* captionTitle() const { return captionTitle_; }
    QLabel* captionForm() const { return captionForm_; }
    QLabel* captionPeriod() const { return captionPeriod_; }
    StickyHeaderTable* table() const { return table_; }
    bool showsSpinner() const;
    bool showsEmptyText() const;
    bool showsTable() const;
    // The export period dialog while it is open.
    ReportExportDialog* exportDialog() const;

private:
    void rebuild();
    void rebuildTable();
    QCoro::Task<std::optional<ReportPeriodChoice>> choosePeriod(ReportExportSeed seed);

    ReportsDeps d_;
    ReportsPageModel* model_;
    QLineEdit* search_;
    MacButton* searchButton_;
    MacButton* refresh_;
    MacButton* export_;
    std::vector<ChipButton*> typeChips_;
    std::vector<ChipButton*> granularityChips_;
    std::vector<ChipButton*> quarterChips_;
    QWidget* quarterBox_;
    YearStepper* yearStepper_;
    MonthPickerField* monthField_;
    QLabel* subtitle_;
    QLabel* error_;
    QStackedWidget* stack_;
    QWidget* spinner_;
    QLabel* empty_;
    QWidget* tablePane_;
    QLabel* captionTitle_;
    QLabel* captionForm_;
    QLabel* captionPeriod_;
    StickyHeaderTable* table_;
    ReportsTableModel* tableModel_;
    QString tableKey_;
    QPointer<ReportExportDialog> dialog_;
};

}  // namespace tavrino
