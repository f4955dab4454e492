#pragma once
// The bank-flow page: the selected company's bank flows of the accounting period with its open
// items still awaiting write-off, the write-off of an outgoing flow against a ranked candidate,
// and the flow delete. Never talks to the service.
//
// BankFlowPageModel holds the state, the loads and the actions; BankFlowPage draws it. Every
// continuation checks that the model still exists, and only the newest load applies its result.
#include <QObject>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "models/open_item.h"
#include "ui/pages/page_load.h"

class QLabel;
class QVBoxLayout;

namespace tavrino {

class AppSession;
class AuthController;
class LedgerWorker;
class LocalLedger;

struct BankFlowDeps {
    LedgerWorker& ledger;
    AppSession& session;
    // The signed-in user, whom the audit row of a write-off names.
    const AuthController* auth = nullptr;
};

class BankFlowPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kChipLimit = 8;

    // Shows the ranked candidates of a flow and answers the chosen one (none: cancelled).
    using CandidateChooser = std::function<QCoro::Task<std::optional<OpenItemMatchCandidate>>(
        BankFlowItem flow, std::vector<OpenItemMatchCandidate> candidates)>;

    // Ranks the loaded open items for a flow on the ledger's thread (LocalLedger::rankOpenItemMatches).
    using Ranker = std::function<std::vector<OpenItemMatchCandidate>(LocalLedger& ledger, const BankFlowItem& flow,
                                                                     const std::vector<OpenItem>& items)>;

    // context: the widget whose window carries the dialogs and the prompter.
    BankFlowPageModel(BankFlowDeps deps, QWidget* context, QObject* parent = nullptr);
    void setCandidateChooser(CandidateChooser chooser) { chooser_ = std::move(chooser); }
    void setRanker(Ranker ranker) { ranker_ = std::move(ranker); }

    bool loading() const { return loads_.loading(); }
    const std::optional<QString>& errorText() const { return loads_.error(); }
    const std::vector<BankFlowItem>& flows() const { return flows_; }
    const std::vector<OpenItem>& openItems() const { return openItems_; }
    int loadsEnded() const { return loads_.ended(); }
    int actionsEnded() const { return actionsEnded_; }

    QString header() const;
    static bool canWriteOff(const BankFlowItem& flow) { return flow.direction == 2 && !flow.isLinked(); }
    static QString flowTitle(const BankFlowItem& flow);
    static QString flowSubtitle(const BankFlowItem& flow);
    static QString flowChip(const BankFlowItem& flow);
    static QString openItemChip(const OpenItem& item);
    // A write-off candidate as the dialog shows it: the headline (type label and remaining), the
    // detail lines (periods and accrued amount; subject and counterpart) and one line per reason.
    static QString candidateHeadline(const OpenItemMatchCandidate& c);
    static QStringList candidateDetails(const OpenItemMatchCandidate& c);
    static QStringList candidateReasons(const OpenItemMatchCandidate& c);

    // Reloads when the selected company or the accounting period differs from the last load's.
    void followSession();
    QCoro::Task<void> load();
    QCoro::Task<void> writeOffFlow(BankFlowItem flow);
    QCoro::Task<void> deleteFlow(BankFlowItem flow);

signals:
    void changed();
    void toast(const QString& message);

private:
    BankFlowDeps d_;
    QWidget* context_;
    CandidateChooser chooser_;
    Ranker ranker_;
    page_kit::NewestLoad loads_;
    std::vector<BankFlowItem> flows_;
    std::vector<OpenItem> openItems_;
    size_t monthOpenItems_ = 0;  // of the accounting period, or expected in it
    std::string itemsTaxId_;  // the company the open items were loaded for
    page_kit::LoadedFor<std::pair<std::optional<std::string>, std::string>> loadedFor_;  // company, period
    int actionsEnded_ = 0;
};

// The real candidate dialog ("核销流水 " and the amount), owned by `parent`'s window.
QCoro::Task<std::optional<OpenItemMatchCandidate>> chooseWriteOffCandidate(QWidget* parent, BankFlowItem flow,
                                                                          std::vector<OpenItemMatchCandidate> candidates);

class BankFlowPage : public QWidget {
    Q_OBJECT
public:
    explicit BankFlowPage(BankFlowDeps deps, QWidget* parent = nullptr);

    BankFlowPageModel* model() const { return model_; }
    QLabel* headerLabel() const { return header_; }
    // Every text of the open-item box and the list, in order.
    QStringList texts() const;
    // The row widget of the n-th flow (clicking it writes the flow off when it can be).
    QWidget* flowRow(int index) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    BankFlowPageModel* model_;
    QLabel* header_;
    QLabel* error_;
    QWidget* itemsBox_;
    QVBoxLayout* itemsLayout_;
    page_kit::ListCard* list_;
    std::vector<QWidget*> rows_;
};

}  // namespace tavrino
