#pragma once
// The account books of the selected company over a range of months: the general ledger (every
// subject with its opening, month and year-to-date totals) and the detail ledger of one subject
// (its entries with a running balance). A general-ledger row drills into the detail ledger of its
// subject, a voucher number opens a read-only preview, and the table on screen is exported as
// a workbook. The page never writes to the books.
//
// LedgerBooksModel holds the state and runs the loads; LedgerBooksPage draws it and forwards the
// user's actions. Loads may overlap (a range change while one runs): only the newest applies its
// result, and the model checks that it still exists after every await.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "models/books.h"
#include "models/subject.h"
#include "models/voucher.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tavrino {

class AppSession;
class LedgerWorker;
class MacButton;
class PeriodRangeBar;
class StickyHeaderTable;
class ChoiceChip;
class GeneralLedgerTableModel;
class DetailLedgerTableModel;

struct LedgerBooksDeps {
    LedgerWorker& ledger;
    AppSession& session;
};

enum class LedgerTab { general, detail };

class LedgerBooksModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoCompany = "请先选择企业";
    static constexpr const char* kBadRange = "请输入有效的起止年月，如 2024-01";
    static constexpr const char* kNothingToExport = "暂无数据可导出";

    explicit LedgerBooksModel(LedgerBooksDeps deps, QObject* parent = nullptr);

    LedgerTab tab() const { return tab_; }
    const QString& fromMonth() const { return from_; }
    const QString& toMonth() const { return to_; }
    const QString& searchText() const { return search_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::vector<GeneralLedgerRow>& generalRows() const { return general_; }
    const std::vector<GeneralLedgerRow>& shownGeneralRows() const { return shownGeneral_; }
    const std::vector<DetailLedgerRow>& detailRows() const { return detail_; }
    const std::vector<LedgerSubject>& subjects() const { return subjects_; }
    const std::optional<std::string>& selectedSubject() const { return selected_; }
    std::optional<int> level() const { return level_; }
    // Grows whenever the general, shown general or detail rows change.
    int rowsVersion() const { return rowsVersion_; }
    // While a detail book shows its first month and the rest of the range is being read.
    bool restPending() const { return restPending_; }
    // The detail rows are those shown at the previous version with rows added from this index on.
    std::optional<size_t> detailRowsAddedFrom() const {
        return appended_.first == rowsVersion_ ? std::optional<size_t>(appended_.second) : std::nullopt;
    }
    int loadsStarted() const { return loadSeq_; }
    // Loads that have ended, whether they applied their result or gave way to a newer one.
    int loadsEnded() const { return loadsEnded_; }

    // Every month of the range, ascending; empty when either text is not a month.
    std::vector<std::string> periods() const;
    // "2024-01 至 2024-03", the month alone when both are equal, "—" when either is invalid.
    std::string rangeLabel() const;
    // The selected subject's label when it is among the subjects.
    std::optional<std::string> selectedSubjectLabel() const;
    // The line under the tool rows that says what the table shows.
    QString caption() const;
    // No load runs and the current tab has rows.
    bool canExport() const;
    bool hasCompany() const;

    // After the page's first frame: both months from the accounting period, then the first load.
    void start();
    // Called when the session notifies: another company clears the subject and reloads.
    void sessionChanged();

    QCoro::Task<void> load();
    // The range as typed; the page calls load() after a change made through the range bar.
    void setRange(const QString& from, const QString& to);
    // Filters only (no reading of the books).
    void setSearchText(const QString& text);
    void setLevel(std::optional<int> level);
    void applyGlFilter();
    void switchTab(LedgerTab tab);
    // A subject chosen in the drop-down; an empty code changes nothing.
    void chooseSubject(const std::string& code);
    // index into shownGeneralRows().
    void drillToDetail(int index);
    // The voucher in any state (live, voided or in the trash), or none.
    QCoro::Task<std::optional<LocalVoucher>> readVoucher(int64_t id);
    // Saves the table on screen as a workbook where the user chooses; reports through toast().
    QCoro::Task<void> exportExcel();

    // The amount of a cell: empty at exactly zero, else two decimals with a leading "-".
    static std::string fmt(double amount);
    // The closing cells of a running balance: (debit side, credit side).
    static std::pair<std::string, std::string> closingCells(double balance);
    // What the search matches in a general-ledger row (the lower-cased query).
    static bool matches(const GeneralLedgerRow& row, const QString& query);

signals:
    void changed();
    void toast(const QString& message);

private:
    void scheduleLoad();
    std::optional<std::string> companyTaxId() const;
    std::string companyName() const;

    LedgerBooksDeps d_;
    LedgerTab tab_ = LedgerTab::general;
    QString from_;
    QString to_;
    QString search_;
    bool loading_ = true;
    std::optional<QString> error_;
    std::vector<GeneralLedgerRow> general_;
    std::vector<GeneralLedgerRow> shownGeneral_;
    std::vector<DetailLedgerRow> detail_;
    std::vector<LedgerSubject> subjects_;
    std::optional<std::string> selected_;
    std::optional<std::string> seenCompany_;
    std::optional<int> level_;
    bool started_ = false;
    bool loadPending_ = false;
    int rowsVersion_ = 0;
    bool restPending_ = false;
    std::pair<int, size_t> appended_{-1, 0};  // (rows version, first added row)
    int loadSeq_ = 0;
    int loadsEnded_ = 0;
};

class LedgerBooksPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSearchHint = "搜索科目编码 / 名称 / 金额";
    static constexpr const char* kEmptyGeneral = "暂无数据";
    static constexpr const char* kNoSubjects = "暂无科目数据";
    static constexpr const char* kPickSubject = "请选择科目";

    explicit LedgerBooksPage(LedgerBooksDeps deps, QWidget* parent = nullptr);

    LedgerBooksModel* model() const { return model_; }
    ChoiceChip* tabChip(LedgerTab tab) const { return tab == LedgerTab::general ? generalTab_ : detailTab_; }
    // "全部" and the levels 1 to 5.
    ChoiceChip* levelChip(int index) const { return levelChips_.at(index); }
    QLineEdit* searchField() const { return search_; }
    MacButton* searchButton() const { return searchButton_; }
    QComboBox* subjectBox() const { return subjectBox_; }
    MacButton* refreshButton() const { return refresh_; }
    MacButton* exportButton() const { return export_; }
    PeriodRangeBar* rangeBar() const { return range_; }
    QLabel* captionLabel() const { return caption_; }
    QLabel* errorLabel() const { return error_; }
    StickyHeaderTable* generalTable() const { return generalTable_; }
    StickyHeaderTable* detailTable() const { return detailTable_; }
    // The message in the table panel, or empty while a table (or the spinner) shows.
    QString panelMessage() const;
    bool showsSpinner() const;

    // What a click on a cell of the detail table's voucher number does.
    QCoro::Task<void> openVoucherPreview(int64_t voucherId);

private:
    void rebuild();
    // Column widths for the rows shown, measured at the text size.
    void fitGeneralColumns();
    void fitDetailColumns();
    void onDetailClicked(int row, int column);

    LedgerBooksDeps d_;
    LedgerBooksModel* model_;
    ChoiceChip* generalTab_;
    ChoiceChip* detailTab_;
    QWidget* searchRow_;
    QLineEdit* search_;
    MacButton* searchButton_;
    QComboBox* subjectBox_;
    MacButton* refresh_;
    MacButton* export_;
    QWidget* levelRow_;
    std::vector<ChoiceChip*> levelChips_;
    PeriodRangeBar* range_;
    QLabel* caption_;
    QLabel* error_;
    QStackedWidget* panel_;
    QWidget* spinner_;
    QLabel* message_;
    StickyHeaderTable* generalTable_;
    StickyHeaderTable* detailTable_;
    GeneralLedgerTableModel* generalModel_;
    DetailLedgerTableModel* detailModel_;
    int shownRowsVersion_ = -1;
};

}  // namespace tavrino
