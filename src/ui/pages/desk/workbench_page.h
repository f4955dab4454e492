#pragma once
// The workbench: every local company's open posting tasks, unaudited vouchers of the accounting
// period and declaration state, with buttons that select the company and jump to the page where
// the work is done.
//
// The page pattern: WorkbenchModel holds the state and the load; WorkbenchPage only draws it and
// forwards the user's actions. The model checks that it still exists after every await and
// applies only the newest of overlapping loads, so the rows under the header always belong to
// the period the header shows. Finished posting tasks that the desktop bridge holds back (another
// company, a bad period) are listed under the rows with their reason until the bridge lets them go.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/declare_status.h"
#include "models/company.h"
#include "widgets/status_chip.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tavrino {

class AppSession;
class AuthController;
class DeclareApi;
class DesktopBridgeService;
class LedgerWorker;
class MacButton;

struct WorkbenchDeps {
    LedgerWorker& ledger;
    AppSession& session;
    AuthController& auth;
    DeclareApi& declare;
    DesktopBridgeService* bridge = nullptr;  // null: no held sync items to show
};

struct WorkbenchRow {
    CompanyItem company;
    int64_t postingCount = 0;
    int64_t auditCount = 0;
    std::optional<DeclarePeriodStatus> status;
};

// A sync item the bridge did not import, as the workbench lists it.
struct WorkbenchSyncTodo {
    QString title;   // the company (its name when the books know it, else its tax id) and the period
    QString reason;  // why it was not imported
    bool operator==(const WorkbenchSyncTodo&) const = default;
};

struct WorkbenchChip {
    QString text;
    StatusChipTone tone;
    bool operator==(const WorkbenchChip&) const = default;
};

class WorkbenchModel : public QObject {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& key)>;

    WorkbenchModel(WorkbenchDeps deps, Navigate navigate, QObject* parent = nullptr);

    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::vector<WorkbenchRow>& rows() const { return rows_; }
    // The period the rows were loaded for.
    const std::string& rowsPeriod() const { return rowsPeriod_; }
    const std::string& currentPeriod() const;
    int loadsStarted() const { return loadSeq_; }
    // Loads that have ended, whether they applied their result or gave way to a newer one.
    int loadsEnded() const { return loadsEnded_; }
    // The bridge's held sync items, in its order; changed() follows each change of them.
    std::vector<WorkbenchSyncTodo> syncTodos() const;

    // Refresh: reads the to-dos of every company for the session's period, then (online) the
    // declaration state. Overlapping loads may run; only the newest one applies its result.
    QCoro::Task<void> load();
    // Called when the session notifies: a new period schedules one load after the current frame.
    void sessionChanged();

    // Row actions: the company is selected first; the page change may be refused by the shell.
    void selectRow(int index);
    void openPosting(int index);
    void openVouchers(int index);
    void openDeclare(int index);

    // Display rules for a row in period: T = the company may declare corporate tax in period.
    static std::vector<WorkbenchChip> chipsFor(const WorkbenchRow& row, const std::string& period);
    static QString declareTodoLabel(const WorkbenchRow& row, bool corporateTaxDue);

signals:
    void changed();

private:
    QCoro::Task<void> fetchDeclareStatus(int seq, std::string period, std::vector<WorkbenchRow>& rows);
    void open(int index, const QString& key);

    WorkbenchDeps d_;
    QPointer<DesktopBridgeService> bridge_;
    Navigate navigate_;
    bool loading_ = true;
    std::optional<QString> error_;
    std::vector<WorkbenchRow> rows_;
    std::string rowsPeriod_;
    std::optional<std::string> lastPeriodSeen_;
    int loadSeq_ = 0;
    int loadsEnded_ = 0;
};

class WorkbenchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kHeadline = "跨客户企业总览（企业来自本地账套）";
    static constexpr const char* kEmptyText = "暂无本地账套，请先在「企业」中新增";

    WorkbenchPage(WorkbenchDeps deps, WorkbenchModel::Navigate navigate, QWidget* parent = nullptr);

    WorkbenchModel* model() const { return model_; }
    MacButton* refreshButton() const { return refresh_; }
    QLabel* periodLabel() const { return period_; }
    QLabel* errorLabel() const { return error_; }
    // The row widgets now shown (empty while loading or without rows).
    QList<QWidget*> rowWidgets() const;
    bool showsSpinner() const;
    bool showsEmptyText() const;
    // The sync to-do rows now shown, each with its title and reason labels.
    QList<QWidget*> syncTodoWidgets() const;

private:
    void rebuild();
    QWidget* buildRow(int index, const WorkbenchRow& row);

    WorkbenchDeps d_;
    WorkbenchModel* model_;
    QWidget* spinner_;
    QWidget* content_;
    QLabel* period_;
    MacButton* refresh_;
    QLabel* error_;
    QLabel* empty_;
    QWidget* card_;
    QVBoxLayout* list_;
    QWidget* syncCard_;
    QVBoxLayout* syncList_;
};

}  // namespace tavrino
