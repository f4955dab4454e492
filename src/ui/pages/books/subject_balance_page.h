#pragma once
// Subject balances of the selected company over a range of months: opening, period and ending
// amounts per subject, split into debit and credit, narrowed by level and a search text, with a
// totals row and an XLSX export of what is shown.
//
// SubjectBalanceModel holds the state, the load, the filter and the export; SubjectBalancePage
// only draws it and forwards the user's actions. The model checks that it still exists after
// every await and applies only the newest of overlapping loads.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/books.h"
#include "widgets/chip_button.h"

class QAbstractButton;
class QAction;
class QAbstractTableModel;
class QLabel;
class QStackedWidget;

namespace tavrino {

class AppSession;
class AuthController;
class LedgerWorker;
class MacButton;
class MacTextField;
class PeriodRangeBar;
class PostingApi;
class StickyHeaderTable;
class SubjectSyncService;

struct SubjectBalanceDeps {
    LedgerWorker& ledger;
    AppSession& session;
    SubjectSyncService& subjectSync;
    AuthController& auth;
    PostingApi& posting;
};

// The six amounts of a row, in column order: opening, period, ending; debit before credit.
using BalanceAmounts = std::array<double, 6>;

class SubjectBalanceModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoCompanyError = "请先到「企业管理」新增并选中企业，再返回本页初始化期初余额";
    static constexpr const char* kBadRangeError = "请输入有效的起止年月，如 2024-01";

    explicit SubjectBalanceModel(SubjectBalanceDeps deps, QObject* parent = nullptr);
    ~SubjectBalanceModel() override;

    // ---- state ----
    const QString& searchText() const { return search_; }
    const QString& fromMonth() const { return from_; }
    const QString& toMonth() const { return to_; }
    bool loading() const { return loading_; }
    bool importing() const { return importing_; }
    bool canImportOpening() const { return canImportOpening_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::vector<SubjectBalanceRow>& allRows() const { return allRows_; }
    const std::vector<SubjectBalanceRow>& shownRows() const { return shownRows_; }
    const std::optional<int>& selectedLevel() const { return level_; }
    bool hasCompany() const;
    int loadsStarted() const { return loadSeq_; }
    // Loads that have ended, whether they applied their result or gave way to a newer one.
    int loadsEnded() const { return loadsEnded_; }

    // ---- derived ----
    // Every month from the earlier to the later field, both included; empty when either is invalid.
    std::vector<std::string> periods() const;
    std::string rangeLabel() const;
    // Sums of the shown rows' own parts (OwnParts): each amount once, a parent's own amounts
    // beside its shown children's.
    BalanceAmounts totals() const;
    QString emptyHint() const;
    QString caption() const;

    // Zero is an empty text; anything else two decimals, no grouping.
    static QString amountText(double amount);
    static BalanceAmounts amountsOf(const SubjectBalanceRow& row);

    // ---- actions ----
    // Both fields to the session's period (or the current month); then the first load.
    void seed();
    void setSearchText(const QString& text);
    void setRange(const QString& from, const QString& to);
    void selectLevel(std::optional<int> level);
    void applyFilter();
    QCoro::Task<void> ensureSubjectsThenLoad();
    QCoro::Task<void> load();
    QCoro::Task<void> exportExcel();
    // Opening balances of new books from another program's balance table, read by smart posting
    // (opening_balance_import.cpp).
    QCoro::Task<void> importOpeningBalance();
    // The pause between two reads of the import's task; two seconds unless a test replaces it.
    using PollWait = std::function<QCoro::Task<void>()>;
    void setPollWaitForTesting(PollWait wait) { pollWait_ = std::move(wait); }
    // Called when the session notifies: another company schedules a reload after the frame.
    void sessionChanged();

signals:
    void changed();
    // The months were set from the session; the month fields show them.
    void rangeSeeded();
    void toast(const QString& message);
    // A message that stays until the user closes it: something undone, a long run refused, or a
    // place on disk the user needs.
    void notice(const QString& message);

private:
    std::optional<std::string> currentTaxId() const;

    SubjectBalanceDeps d_;
    QString search_;
    QString from_;
    QString to_;
    bool loading_ = true;
    bool importing_ = false;
    bool canImportOpening_ = false;
    std::optional<QString> error_;
    std::vector<SubjectBalanceRow> allRows_;
    std::vector<SubjectBalanceRow> shownRows_;
    std::optional<std::optional<std::string>> lastTaxIdSeen_;
    std::optional<int> level_;
    int loadSeq_ = 0;
    int loadsEnded_ = 0;
    PollWait pollWait_;
};

class SubjectBalancePage : public QWidget {
    Q_OBJECT
public:
    explicit SubjectBalancePage(SubjectBalanceDeps deps, QWidget* parent = nullptr);

    SubjectBalanceModel* model() const { return model_; }
    MacTextField* searchField() const { return search_; }
    MacButton* searchButton() const { return searchButton_; }
    MacButton* refreshButton() const { return refresh_; }
    MacButton* importButton() const { return import_; }
    MacButton* exportButton() const { return export_; }
    PeriodRangeBar* rangeBar() const { return range_; }
    QLabel* captionLabel() const { return caption_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* emptyLabel() const { return empty_; }
    StickyHeaderTable* table() const { return table_; }
    // The level chips, "全部" first.
    QList<ChipButton*> levelChips() const { return chips_; }
    bool showsSpinner() const;
    bool showsEmptyHint() const;
    bool showsTable() const;
    // The blocking cover shown while an import runs.
    QWidget* importOverlay() const { return overlay_; }

protected:

private:
    void rebuild();
    void fitRowHeights();

    SubjectBalanceModel* model_;
    MacTextField* search_;
    MacButton* searchButton_;
    MacButton* refresh_;
    MacButton* import_;
    MacButton* export_;
    QList<ChipButton*> chips_;
    PeriodRangeBar* range_;
    QLabel* caption_;
    QLabel* error_;
    QStackedWidget* stack_;
    QWidget* spinner_;
    QLabel* empty_;
    StickyHeaderTable* table_;
    QAbstractTableModel* tableModel_;
    QWidget* overlay_;
};

}  // namespace tavrino
