#pragma once
// The close desk of the selected company: the month tab closes the accounting month (depreciation
// when due, profit-and-loss carry-over, close) and reopens closed months; the year tab carries the
// year's profit into retained earnings and reopens a closed year. The ledger does the bookkeeping;
// the page shows its previews, starts its operations, tells their messages in a top toast and
// moves the session's accounting period after a close or reopen, so that the other pages follow.
//
// MonthClosePageModel holds the state, the load and the actions; MonthClosePage draws it. The
// model checks that it still exists after every await (an answer for a closed page is dropped)
// and applies only the newest of overlapping loads.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/period_close.h"
#include "ui/pages/page_load.h"
#include "widgets/ui_prompter.h"
#include "widgets/chip_button.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tavrino {

class AppSession;
class AuthController;
class LedgerWorker;
class MacButton;
class StatusChip;

struct MonthCloseDeps {
    LedgerWorker& ledger;
    AppSession& session;
    // The signed-in user, whom the audit row of a close's depreciation names.
    const AuthController* auth = nullptr;
};

enum class CloseTab { month, year };

// One label-and-value line of a tab body.
struct CloseValueRow {
    QString label;
    QString value;
    bool operator==(const CloseValueRow&) const = default;
};

struct CloseChip {
    QString text;
    bool strong = false;
    bool operator==(const CloseChip&) const = default;
};

class MonthClosePageModel : public QObject {
    Q_OBJECT
public:
    // Asks which of the closed months (newest first) to reopen, starting with `preselected`
    // ticked; none when the user cancelled.
    using MonthsChooser = std::function<QCoro::Task<std::optional<std::vector<std::string>>>(
        std::vector<PeriodCloseInfo> newestFirst, std::vector<std::string> preselected)>;

    // Asks a yes/no question; false when the user declined.
    using Confirmer = std::function<QCoro::Task<bool>(ConfirmRequest)>;

    explicit MonthClosePageModel(MonthCloseDeps deps, QObject* parent = nullptr);

    void setMonthsChooser(MonthsChooser chooser) { chooser_ = std::move(chooser); }
    // Without one the month and year closes run unasked.
    void setConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }
    // The question asked before the month close of period; names the depreciation the close will post.
    static ConfirmRequest monthCloseQuestion(const std::string& period,
                                             const std::optional<MonthClosePreview>& preview = std::nullopt);
    // The question asked before the year close: the year, the profit it carries and where to.
    static ConfirmRequest yearCloseQuestion(const YearClosePreview& p);

    CloseTab tab() const { return tab_; }
    void setTab(CloseTab tab);
    bool loading() const { return loads_.loading(); }
    bool busy() const { return busy_; }
    bool forceAudit() const { return forceAudit_; }
    void setForceAudit(bool on);
    const std::optional<QString>& message() const { return loads_.error(); }
    const std::optional<MonthClosePreview>& monthPreview() const { return monthPreview_; }
    const std::optional<YearClosePreview>& yearPreview() const { return yearPreview_; }
    const std::vector<PeriodCloseInfo>& closedMonths() const { return closedMonths_; }
    // The session's accounting period now (the headings follow it at once).
    const std::string& currentPeriod() const;
    bool hasCompany() const;

    int loadsEnded() const { return loadsEnded_; }
    int actionsEnded() const { return actionsEnded_; }

    // Reads the previews and the closed months for the session's company and period; a newer
    // load makes an older one drop its result.
    QCoro::Task<void> load();
    // "执行月末损益结转并结账"
    QCoro::Task<void> runMonthClose();
    // "反结账（可选多个月份）": asks through the chooser which months to reopen.
    QCoro::Task<void> reopenMonths();
    // "执行年度利润结转并开启新年度"
    QCoro::Task<void> runYearClose();
    // The year tab's "反结账".
    QCoro::Task<void> reopenYear();

    // What the tabs show, from the loaded figures.
    static std::vector<CloseValueRow> monthRows(const MonthClosePreview& p);
    static std::vector<CloseChip> monthChips(const MonthClosePreview& p, size_t closedMonthCount);
    static std::vector<CloseValueRow> yearRows(const YearClosePreview& p);
    static std::vector<CloseChip> yearChips(const YearClosePreview& p);
    // The year the year tab is about: the preview's, else the first four characters of period.
    static QString yearHeadingYear(const std::optional<YearClosePreview>& p, const std::string& period);
    // Drops every "；请切换至 <period>" hint from a year-close message.
    static QString withoutSwitchHint(const QString& message);
    // A stored close stamp as a person reads it: 2024-03-31T09:05:00.123 -> 2024-03-31 09:05:00.
    static QString closedAtText(const std::string& stamp);

signals:
    void changed();
    void toast(const QString& message);

private:
    void setBusy(bool busy);

    MonthCloseDeps d_;
    MonthsChooser chooser_;
    Confirmer confirmer_;
    CloseTab tab_ = CloseTab::month;
    page_kit::NewestLoad loads_;
    bool busy_ = false;
    bool forceAudit_ = false;
    std::optional<MonthClosePreview> monthPreview_;
    std::optional<YearClosePreview> yearPreview_;
    std::vector<PeriodCloseInfo> closedMonths_;
    int loadsEnded_ = 0;
    int actionsEnded_ = 0;
};

// "月度反结账": the closed months newest first, each with a tick box; the confirm button counts
// the ticked months and is disabled while none is ticked.
class ReopenMonthsDialog : public QDialog {
    Q_OBJECT
public:
    ReopenMonthsDialog(const std::vector<PeriodCloseInfo>& newestFirst, const std::vector<std::string>& preselected,
                       QWidget* parent);

    // The ticked months, in the list's order.
    std::vector<std::string> selected() const;
    QList<QAbstractButton*> ticks() const { return ticks_; }
    MacButton* confirmButton() const { return confirm_; }
    MacButton* cancelButton() const { return cancel_; }

private:
    void refreshConfirm();

    QList<QAbstractButton*> ticks_;
    MacButton* confirm_;
    MacButton* cancel_;
};

class MonthClosePage : public QWidget {
    Q_OBJECT
public:
    explicit MonthClosePage(MonthCloseDeps deps, QWidget* parent = nullptr);

    MonthClosePageModel* model() const { return model_; }

    // Controls a person presses, for tests.
    ChipButton* monthTabChip() const { return monthTab_; }
    ChipButton* yearTabChip() const { return yearTab_; }
    QAbstractButton* forceAuditBox() const { return forceBox_; }
    MacButton* monthCloseButton() const { return monthClose_; }
    MacButton* reopenMonthsButton() const { return reopenMonths_; }
    MacButton* yearCloseButton() const { return yearClose_; }
    MacButton* reopenYearButton() const { return reopenYear_; }
    QLabel* messageLabel() const { return message_; }
    bool showsSpinner() const;
    // The value rows and chip texts of the tab shown now.
    std::vector<CloseValueRow> shownRows() const;
    QStringList shownChips() const;
    // The visible texts of the tab shown now that are no rows or chips (headings, notes, footnote).
    QStringList shownNotes() const;

    // The dialog of the last reopen question, while it is open.
    ReopenMonthsDialog* openDialog() const { return dialog_; }

protected:

private:
    QCoro::Task<std::optional<std::vector<std::string>>> chooseMonths(std::vector<PeriodCloseInfo> newestFirst,
                                                                       std::vector<std::string> preselected);
    void refresh();
    void refreshHeadings();
    QWidget* tabBody(CloseTab tab) const;
    void fillRows(QVBoxLayout* layout, const std::vector<CloseValueRow>& rows);
    void fillChips(QWidget* strip, const std::vector<CloseChip>& chips, const QString& firstLabel);

    MonthCloseDeps d_;
    MonthClosePageModel* model_;
    QWidget* spinner_;
    QScrollArea* scroll_;
    QWidget* card_;
    ChipButton* monthTab_;
    ChipButton* yearTab_;
    QLabel* message_;

    QWidget* monthBody_;
    QLabel* monthSubtitle_;
    QVBoxLayout* monthRows_;
    QWidget* monthChips_;
    QAbstractButton* forceBox_;
    QLabel* orderNote_;  // an earlier month is still open: this one cannot close yet
    MacButton* monthClose_;
    MacButton* reopenMonths_;

    QWidget* yearBody_;
    QLabel* yearSubtitle_;
    QVBoxLayout* yearRows_;
    QWidget* yearChips_;
    QLabel* decemberNote_;
    MacButton* reopenYear_;
    QLabel* nextYearNote_;
    MacButton* yearClose_;
    QLabel* yearFootnote_;

    QPointer<ReopenMonthsDialog> dialog_;
};

}  // namespace tavrino
