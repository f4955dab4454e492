#pragma once
// The voucher desk of the selected company: the live vouchers of a range of months, or the ones in
// the trash, with the selected voucher's lines and audit log beside them, and the hand-bookkeeping
// actions: entry and editing through the voucher editor, audit and un-audit, trash, restore and
// purge, the archived source document, and printing or PDF export of one voucher or a batch.
//
// VouchersPageModel holds the state, the loads and the actions; VouchersPage draws it. Every
// continuation checks that the model still exists, and only the newest load applies its result.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <unordered_set>
#include <vector>

#include "models/audit_log.h"
#include "models/voucher.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "widgets/chip_button.h"

class QHBoxLayout;
class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;
class QAction;

namespace tavrino {

class AppSession;
class AuthController;
class LedgerWorker;
class LocalLedger;
class OpenerFailedError;
class MacButton;
class MacTextField;
class PeriodRangeBar;
class VoucherPrintSettings;
class VoucherListModel;

struct VouchersDeps {
    LedgerWorker& ledger;
    AppSession& session;
    AuthController& auth;
    VoucherPrintSettings& printSettings;
};

enum class VoucherTab { active, trash };

class VouchersPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kLogLimit = 30;

    // Opens the voucher editor (none: a new voucher) and waits; the save action runs the ledger
    // write and keeps the editor open when it is refused.
    using EditorOpener = std::function<QCoro::Task<std::optional<VoucherDraft>>(
        std::optional<LocalVoucher> voucher, std::string defaultPeriod, VoucherEditorDialog::SaveAction save)>;

    // context: the widget whose window carries the dialogs and the prompter.
    VouchersPageModel(VouchersDeps deps, QWidget* context, QObject* parent = nullptr);

    void setEditorOpener(EditorOpener opener) { editor_ = std::move(opener); }

    // ---- state ----
    VoucherTab tab() const { return tab_; }
    const QString& searchText() const { return search_; }
    const QString& fromMonth() const { return from_; }
    const QString& toMonth() const { return to_; }
    bool loading() const { return loading_; }
    // Whether the list shows the range's newest month while the other months are still read.
    bool restPending() const { return restPending_; }
    // The first row that the newest list version added below the version before it; none when
    // the list was laid out anew.
    std::optional<size_t> listRowsAddedFrom() const {
        return appended_.first == listVersion_ ? std::optional<size_t>(appended_.second) : std::nullopt;
    }
    const std::optional<QString>& errorText() const { return error_; }
    // The listed vouchers without their lines (the trash's may carry them); the selected one
    // carries its lines, read when it was selected or listed.
    const std::vector<LocalVoucher>& vouchers() const { return *vouchers_; }
    const std::optional<LocalVoucher>& selected() const { return selected_; }
    // Whether the selected voucher's month is closed (read with its lines).
    bool selectedMonthClosed() const { return selectedMonthClosed_; }
    // 修改 and 删除: only an unaudited voucher of an open month.
    bool canChangeSelected() const { return selected_ && selected_->audit_status != 1 && !selectedMonthClosed_; }
    const std::vector<AuditLogItem>& auditLogs() const { return logs_; }
    // Checked ids in the order they were checked.
    const std::vector<int64_t>& checkedIds() const { return checked_; }
    bool isChecked(int64_t id) const;
    bool hasCompany() const;
    int loadsEnded() const { return loadsEnded_; }
    // Move on whenever the listed vouchers, or what the detail shows, are replaced; the view
    // rebuilds those parts only then, so that ticking a box keeps the scroll positions.
    int listVersion() const { return listVersion_; }
    int detailVersion() const { return detailVersion_; }
    int actionsEnded() const { return actionsEnded_; }

    // ---- texts ----
    QString header() const;
    QString searchHint() const;
    QString checkAllLabel() const;
    QString batchPrintLabel() const;
    QString batchExportLabel() const;
    QString emptyText() const;
    // 记-12
    static QString displayNo(const LocalVoucher& v);
    // A stored local time as date and time to the second: the first "T" a space, cut before ".".
    static QString stampText(const std::string& stamp);
    // The trash time as stampText, "—" when blank.
    static QString deletedAtLabel(const LocalVoucher& v);
    // The signed-in user's e-mail, phone or "UID n"; "本地用户" without a user.
    std::string operatorName() const;
    std::string printPreparer() const;
    // The to-month normalised, else the from-month normalised, else the current month.
    std::string defaultPeriod() const;

    // ---- following the session ----
    // Copies the session's period into the month fields and notices a change of company; either
    // change schedules a load after the current frame (the first copy does not).
    void followSession();

    // ---- operations ----
    void setSearchText(const QString& text) { search_ = text; }
    void setRange(const QString& from, const QString& to);
    QCoro::Task<void> load();
    QCoro::Task<void> loadLogs();
    void switchTab(VoucherTab tab);
    QCoro::Task<void> selectVoucher(int64_t id);
    void toggleCheck(int64_t id);
    void toggleCheckAll();

    QCoro::Task<void> createManual();
    QCoro::Task<void> editSelected();
    QCoro::Task<void> toggleAudit();
    QCoro::Task<void> moveToTrash();
    QCoro::Task<void> restoreFromTrash();
    QCoro::Task<void> purgeSelected();
    QCoro::Task<void> openAttachment();
    QCoro::Task<void> printVoucher();
    QCoro::Task<void> exportVoucherPdf();
    QCoro::Task<void> printBatch();
    QCoro::Task<void> exportBatchPdf();
    // The checked vouchers in list order; with none checked every listed one, after asking. As
    // listed: the lines are read by the action that needs them.
    QCoro::Task<std::optional<std::vector<LocalVoucher>>> resolveBatchTargets(QString title, QString confirmLabel);

signals:
    void changed();
    // The month fields were set by the page (from the session or after a save).
    void rangeSet();
    void toast(const QString& message);
    // A message that stays until the user closes it: something undone, a long run refused, or a
    // place on disk the user needs.
    void notice(const QString& message);

private:
    std::optional<std::string> currentTaxId() const;
    std::string companyName() const;
    // Lists `vouchers` as a new list version; a whole list also drops the checks it does not hold.
    void applyList(std::shared_ptr<const std::vector<LocalVoucher>> vouchers, bool whole);
    // Runs a ledger write; on failure toasts its message and answers false.
    QCoro::Task<bool> write(std::function<void(LocalLedger&)> call);
    // The company's subjects, offered by the editor while a code is typed.
    QCoro::Task<void> loadSubjects(std::string taxId);
    QCoro::Task<bool> confirmAction(QString title, QString message, QString confirmText, bool destructive);
    // A file the desktop did not open (an attachment, a print's PDF): its folder offered instead.
    QCoro::Task<void> offerFolder(QString title, OpenerFailedError failed);
    // The vouchers with their lines as stored now, read in one ledger trip.
    QCoro::Task<std::vector<LocalVoucher>> withLines(std::vector<LocalVoucher> vouchers);
    // The last auditor of each audited voucher among `vouchers`, by id, read in one ledger trip.
    QCoro::Task<std::map<int64_t, std::string>> readAuditors(std::vector<LocalVoucher> vouchers);
    // What a batch print or export puts out: the targets with their lines, and who audited each.
    struct OutputBatch {
        std::vector<LocalVoucher> vouchers;
        std::map<int64_t, std::string> auditors;
    };
    // The batch's targets (see resolveBatchTargets) read for output; none when the user declined or
    // the model went away meanwhile.
    QCoro::Task<std::optional<OutputBatch>> readOutputBatch(QString title, QString confirmLabel);

    VouchersDeps d_;
    QPointer<QWidget> context_;
    EditorOpener editor_;
    VoucherTab tab_ = VoucherTab::active;
    QString search_;
    QString from_;
    QString to_;
    bool loading_ = true;
    bool restPending_ = false;
    std::pair<int, size_t> appended_{-1, 0};  // (list version, first added row)
    std::optional<QString> error_;
    // Shared with the ledger's kept answer: a repeated load copies nothing.
    std::shared_ptr<const std::vector<LocalVoucher>> vouchers_ = std::make_shared<const std::vector<LocalVoucher>>();
    std::optional<LocalVoucher> selected_;
    bool selectedMonthClosed_ = false;
    std::vector<AuditLogItem> logs_;
    std::vector<int64_t> checked_;
    // The same ids for lookups: a year's list may have every one of its vouchers checked.
    std::unordered_set<int64_t> checkedSet_;
    SubjectChoices subjects_;
    std::optional<std::optional<std::string>> lastTaxIdSeen_;
    std::string lastPeriodSeen_;
    bool monthsSet_ = false;
    int loadSeq_ = 0;
    int logSeq_ = 0;
    // The voucher the user asked the detail to show: selected_ once its lines are read.
    std::optional<int64_t> wanted_;
    // Moves on with every load and every selection: only the newest decides what the detail shows.
    int detailSeq_ = 0;
    int listVersion_ = 0;
    int detailVersion_ = 0;
    int loadsEnded_ = 0;
    int actionsEnded_ = 0;
};

class VouchersPage : public QWidget {
    Q_OBJECT
public:
    explicit VouchersPage(VouchersDeps deps, QWidget* parent = nullptr);

    VouchersPageModel* model() const { return model_; }

    // Controls a person presses, for tests.
    ChipButton* activeTabChip() const { return activeTab_; }
    ChipButton* trashTabChip() const { return trashTab_; }
    MacTextField* searchField() const { return search_; }
    MacButton* searchButton() const { return searchButton_; }
    MacButton* refreshButton() const { return refresh_; }
    MacButton* checkAllButton() const { return checkAll_; }
    MacButton* batchPrintButton() const { return batchPrint_; }
    MacButton* batchExportButton() const { return batchExport_; }
    MacButton* manualButton() const { return manual_; }
    PeriodRangeBar* rangeBar() const { return range_; }
    QLabel* headerLabel() const { return header_; }
    QLabel* errorLabel() const { return error_; }
    QListView* listView() const { return list_; }
    bool showsSpinner() const;
    // The detail's buttons by caption, while a voucher is selected.
    MacButton* detailButton(const QString& label) const;
    // Every text the detail shows now.
    QStringList detailTexts() const;
    // What the list or its empty hint shows.
    QString emptyText() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshHeader();
    // Lays the page out for its width: the actions beside the search or on a row below it, and the
    // detail as wide as the whole entry grid while the list can give way.
    void fitToWidth();
    void rebuildDetail();

    VouchersPageModel* model_;
    ChipButton* activeTab_;
    ChipButton* trashTab_;
    MacTextField* search_;
    MacButton* searchButton_;
    MacButton* refresh_;
    MacButton* checkAll_;
    MacButton* batchPrint_;
    MacButton* batchExport_;
    MacButton* manual_;
    QHBoxLayout* tools_;
    QHBoxLayout* actionsRow_;
    QWidget* actions_;
    PeriodRangeBar* range_;
    QLabel* header_;
    QLabel* error_;
    QStackedWidget* stack_;
    QStackedWidget* listStack_;
    QLabel* empty_;
    QListView* list_;
    VoucherListModel* listModel_;
    QWidget* detailHost_;
    QVBoxLayout* detailLayout_;
    QWidget* detail_ = nullptr;
    int listShown_ = -1;
    int detailShown_ = -1;
};

}  // namespace tavrino
