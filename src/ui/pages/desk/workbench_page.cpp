/*
 * Builds the workbench from two cooperating classes. WorkbenchModel reads every company and its
 * posting and audit to-do counts from the local ledger on the worker, then merges them by tax id
 * into rows. When a user is signed in and online, it also fills in each row's declaration status.
 * WorkbenchPage redraws its spinner, error, held sync items and company rows from scratch on each
 * changed() signal. Loads are numbered by loadSeq_, and each await is followed by a check that the
 * model still exists and still owns the newest number. Row taps and chip buttons call back into
 * the model, which selects the company before asking the navigate callback for a page key.
 */
#include "ui/pages/desk/workbench_page.h"
#include "ui/pages/page_load.h"
#include "ui/pages/page_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "api/declare_api.h"
#include "auth/auth_controller.h"
#include "bridge/desktop_bridge_service.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/mac_palette.h"
#include "util/ordered_map.h"
#include "util/text.h"
#include "widgets/loading_indicator.h"
#include "widgets/chip_button.h"
#include "widgets/focus_ring.h"
#include "widgets/mac_button.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::failureText;

// Both lists come from one run of the lambda on the ledger worker, so one await returns them
// together.
struct LedgerSnapshot {
    std::vector<CompanyItem> companies;
    std::vector<WorkbenchTodoRow> todos;
};

// One company row; a click (or Enter) anywhere but on its buttons selects the company.
class RowFrame : public QFrame {
public:
    // Set by buildRow to select the row's company. When empty, releases do nothing and keys fall
    // through to QFrame.
    std::function<void()> onTap;
    explicit RowFrame(QWidget* parent) : QFrame(parent) {
        // StrongFocus lets Tab and clicks focus the row, which keyPressEvent and the focus ring
        // both depend on.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must still be inside the frame, so pressing and then dragging off the row
        // cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        // The ring is drawn only when showsFocusRing allows it. It is inset 3 px so the 1.5 px pen
        // is not clipped at the frame's edge.
        if (!showsFocusRing(this)) return;
        QColor ring = MacColors::of(this).primaryLabel;
        ring.setAlphaF(0.45);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(ring, 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Return, keypad Enter and Space all tap. The event is consumed then, so QFrame never sees
        // it.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onTap) {
            onTap();
            return;
        }
        QFrame::keyPressEvent(e);
    }
};

}  // namespace

// ---- WorkbenchModel ----

WorkbenchModel::WorkbenchModel(WorkbenchDeps deps, Navigate navigate, QObject* parent)
    : QObject(parent), d_(deps), bridge_(deps.bridge), navigate_(std::move(navigate)) {
    // The bridge is optional. Each change of its held items re-emits changed(), which makes the
    // page rebuild its sync card.
    if (bridge_) connect(bridge_, &DesktopBridgeService::heldSyncItemsChanged, this, &WorkbenchModel::changed);
    // A status read right after a declaration replaces the row's without another request.
    connect(&d_.session, &AppSession::declareStatusRead, this, [this](const std::string& taxId, const std::string& period, const DeclarePeriodStatus& status) {
        // A status for another period is dropped; otherwise it would be shown on rows loaded for
        // the current one. The loop does not stop at the first match, so every row with that tax
        // id is updated, with one changed() per row.
        if (period != rowsPeriod_) return;
        for (WorkbenchRow& r : rows_)
            if (r.company.tax_id == taxId) {
                r.status = status;
                emit changed();
            }
    });
}

// Each held item gets a title from its tax id, or the unknown-tax-id text when it has none. If a
// loaded row has the same tax id and a non-blank name, that name replaces it. With several such
// rows, the last one wins.
std::vector<WorkbenchSyncTodo> WorkbenchModel::syncTodos() const {
    std::vector<WorkbenchSyncTodo> out;
    if (!bridge_) return out;
    for (const HeldSyncItem& h : bridge_->heldSyncItems()) {
        QString company = h.taxId.empty() ? QStringLiteral("未知税号") : QStringLiteral("税号 ") + qs(h.taxId);
        for (const WorkbenchRow& r : rows_)
            if (!h.taxId.empty() && r.company.tax_id == h.taxId && !isBlank(r.company.company_name))
                company = qs(r.company.company_name);
        QString title = QStringLiteral("同步的分录 · ") + company;
        if (!h.period.empty()) title += QStringLiteral(" · 属期 ") + qs(h.period);
        out.push_back({title, qs(h.reason)});
    }
    return out;
}

const std::string& WorkbenchModel::currentPeriod() const { return d_.session.period(); }

// lastPeriodSeen_ starts unset, so the first call always schedules a load. Later notifications
// that leave the period unchanged schedule nothing.
void WorkbenchModel::sessionChanged() {
    const std::string period = d_.session.period();
    if (lastPeriodSeen_ == period) return;
    lastPeriodSeen_ = period;
    // After the current frame, and only while the model (the page) still exists.
    QTimer::singleShot(0, this, [this] { load(); });
}

// EndMark's destructor runs on every exit from the coroutine, including the early co_returns. It
// counts the load as ended only while the model is still alive.
QCoro::Task<void> WorkbenchModel::load() {
    QPointer<WorkbenchModel> self(this);
    struct EndMark {
        QPointer<WorkbenchModel> model;
        ~EndMark() {
            if (model) ++model->loadsEnded_;
        }
    } endMark{self};
    // Example: the first load takes seq 1 and a refresh takes seq 2. When load 1 resumes, loadSeq_
    // is 2, so it returns without touching rows_ or loading_ and leaves them to load 2.
    const int seq = ++loadSeq_;
    loading_ = true;
    // The error is cleared and changed() emitted first, so the page switches to the spinner at
    // once.
    error_.reset();
    emit changed();

    // The period is captured at the start, so rows are tagged with the period they were read for
    // even if the session moves on during the await.
    const std::string period = d_.session.period();
    std::optional<QString> error;
    bool haveRows = false;
    std::vector<WorkbenchRow> rows;
    try {
        // Tasks are made before they are awaited: g++ 12 may destroy temporaries built inside a
        // co_await expression (argument copies, lambdas with captures) twice.
        auto readBooks = d_.ledger.run([period](LocalLedger& l) {
            // The to-dos are refreshed for the period before they are listed, so the counts belong
            // to that period.
            l.refreshWorkbenchTodos(period);
            return LedgerSnapshot{l.listCompanies(), l.listTodos()};
        });
        LedgerSnapshot snap = co_await std::move(readBooks);
        if (!self) co_return;
        if (seq != loadSeq_) co_return;  // a newer load owns the page now

        // Companies keep the ledger's order. A duplicate tax id leaves one row, holding the later
        // company.
        InsertionOrderedMap<std::string, WorkbenchRow> byTaxId;
        for (CompanyItem& c : snap.companies) {
            const std::string taxId = c.tax_id;
            byTaxId[taxId] = WorkbenchRow{std::move(c), 0, 0, std::nullopt};
        }
        for (const WorkbenchTodoRow& t : snap.todos) {
            WorkbenchRow* row = byTaxId.find(t.tax_id);
            // A to-do whose tax id has no company still gets a row. It is named from the to-do
            // itself and added after the known companies.
            if (!row) {
                CompanyItem c;
                c.company_name = t.company_name;
                c.tax_id = t.tax_id;
                row = &(byTaxId[t.tax_id] = WorkbenchRow{std::move(c), 0, 0, std::nullopt});
            }
            // Only the posting and audit types are counted. A second to-do of the same type for
            // one tax id overwrites the first count instead of adding to it.
            if (t.todo_type == todo_type::kPosting) row->postingCount = t.count;
            else if (t.todo_type == todo_type::kAudit) row->auditCount = t.count;
        }
        for (auto& entry : byTaxId) rows.push_back(std::move(entry.second));
        haveRows = true;
    } catch (...) {
        error = failureText(std::current_exception());
    }

    if (haveRows) {
        // rows_ and rowsPeriod_ are set before the status fetch, so a declareStatusRead arriving
        // meanwhile can already match them. The page keeps showing the spinner because loading_ is
        // still true.
        rows_ = rows;
        rowsPeriod_ = period;
        // Status is fetched only when signed in, online and with at least one row. Otherwise the
        // rows keep status nullopt, which the chips treat as undeclared.
        if (d_.auth.user() && !d_.auth.offline() && !rows.empty()) {
            auto fetch = fetchDeclareStatus(seq, period, rows);
            co_await std::move(fetch);
            if (!self) co_return;
            if (seq != loadSeq_) co_return;
            // Replaces rows_ with the copies the fetch filled in place.
            rows_ = std::move(rows);
        }
        try {
            // With no company selected, the first row's company is chosen. A throw from the
            // selection becomes the error text rather than ending the load.
            if (!d_.session.selectedCompany() && !rows_.empty()) d_.session.selectCompany(rows_.front().company);
        } catch (...) {
            error = failureText(std::current_exception());
        }
    }
    // Assigned on success as well, where error is empty and clears any earlier message.
    error_ = error;
    loading_ = false;
    emit changed();
}

// rows refers to a local of load(), which stays alive because load() awaits this task. The first
// batch call must succeed: if it throws, the outer catch leaves every status unset. Each later
// step only refines that first answer.
QCoro::Task<void> WorkbenchModel::fetchDeclareStatus(int seq, std::string period, std::vector<WorkbenchRow>& rows) {
    QPointer<WorkbenchModel> self(this);
    DeclareStatusMap statuses;
    try {
        std::vector<std::string> ids;
        for (const WorkbenchRow& r : rows) ids.push_back(r.company.tax_id);
        auto first = d_.declare.batchPeriodStatus(ids, period, false);
        statuses = co_await std::move(first);
        if (!self || seq != loadSeq_) co_return;
        // Small lists are asked a second time with the flag set. If that call succeeds, its answer
        // replaces the first wholesale.
        if (rows.size() <= static_cast<size_t>(DeclareApi::kUpstreamBatchLimit)) {
            try {
                auto second = d_.declare.batchPeriodStatus(ids, period, true);
                statuses = co_await std::move(second);
            } catch (...) {
                // Keep the first answer.
            }
            if (!self || seq != loadSeq_) co_return;
        } else if (d_.session.selectedCompany() && !trim(d_.session.selectedCompany()->tax_id).empty()) {
            const std::string taxId = d_.session.selectedCompany()->tax_id;
            try {
                auto resolve = d_.declare.resolveDeclareStatus(taxId, period);
                const ResolvedDeclareStatus one = co_await std::move(resolve);
                statuses.insert_or_assign(taxId, one.period);
            } catch (...) {
            }
            if (!self || seq != loadSeq_) co_return;
        }
        for (WorkbenchRow& r : rows) {
            const auto it = statuses.find(r.company.tax_id);
            // A tax id the service did not return gets an empty status rather than nullopt, so
            // every row has a status once this point is reached.
            r.status = it != statuses.end() ? it->second : DeclarePeriodStatus::empty(r.company.tax_id, period);
        }
    } catch (...) {
        // The service is optional here: rows without status count as not declared.
    }
}

void WorkbenchModel::selectRow(int index) {
    // Indices come from buildRow and match rows_ until the next rebuild. Out-of-range values are
    // ignored.
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    d_.session.selectCompany(rows_[index].company);
}

void WorkbenchModel::open(int index, const QString& key) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    // The company is selected before navigating, so the destination page already sees it.
    d_.session.selectCompany(rows_[index].company);
    if (navigate_) navigate_(key);
}

void WorkbenchModel::openPosting(int index) { open(index, QStringLiteral("posting")); }
void WorkbenchModel::openVouchers(int index) { open(index, QStringLiteral("vouchers")); }
void WorkbenchModel::openDeclare(int index) { open(index, QStringLiteral("declare")); }

// Example: a due company with taxDeclared gives a positive tax chip plus an individual-tax chip,
// two in all. A company that is not due gives the neutral off-period chip, the individual-tax chip
// and the neutral quarterly chip, three in all. A missing status counts as undeclared for both
// taxes.
std::vector<WorkbenchChip> WorkbenchModel::chipsFor(const WorkbenchRow& row, const std::string& period) {
    const bool due = row.company.canDeclareEnterpriseTaxInPeriod(period);
    const bool taxDone = row.status && row.status->taxDeclared;
    const bool iitDone = row.status && row.status->iitDeclared;
    std::vector<WorkbenchChip> chips;
    if (due) {
        chips.push_back(taxDone ? WorkbenchChip{QStringLiteral("企税·已申报"), StatusChipTone::positive}
                                : WorkbenchChip{QStringLiteral("企税·未申报"), StatusChipTone::warning});
    } else {
        chips.push_back({QStringLiteral("企税·非征期"), StatusChipTone::neutral});
    }
    chips.push_back(iitDone ? WorkbenchChip{QStringLiteral("个税·已申报"), StatusChipTone::positive}
                            : WorkbenchChip{QStringLiteral("个税·未申报"), StatusChipTone::warning});
    if (!due) chips.push_back({QStringLiteral("小规模·季报"), StatusChipTone::neutral});
    return chips;
}

// Example: a due company with nothing declared has 2 pending. A company that is not due and has
// individual tax declared has 0 pending, which gives the completed label.
QString WorkbenchModel::declareTodoLabel(const WorkbenchRow& row, bool corporateTaxDue) {
    int pending = 0;
    if (corporateTaxDue && !(row.status && row.status->taxDeclared)) ++pending;
    if (!(row.status && row.status->iitDeclared)) ++pending;
    return pending >= 1 ? QStringLiteral("待申报 %1").arg(pending) : QStringLiteral("申报完成");
}

// ---- WorkbenchPage ----

WorkbenchPage::WorkbenchPage(WorkbenchDeps deps, WorkbenchModel::Navigate navigate, QWidget* parent)
    : QWidget(parent), d_(deps) {
    setProperty("macRole", QStringLiteral("page"));
    // The page owns the model, so the QPointer checks and the singleShot context both end with the
    // page.
    model_ = new WorkbenchModel(deps, std::move(navigate), this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 20);
    root->setSpacing(12);

    // The spinner and content_ are shown alternately by rebuild(), according to model_->loading().
    spinner_ = new LoadingIndicator(this);
    root->addWidget(spinner_, 1, Qt::AlignCenter);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* headline = page_kit::textLabel(QString::fromUtf8(kHeadline), 15, QFont::DemiBold, QString(), content_);
    period_ = new QLabel(content_);
    period_->setProperty("macRole", QStringLiteral("secondary"));
    refresh_ = new MacButton(QStringLiteral("刷新"), MacButtonStyle::secondary, content_);
    refresh_->setButtonHeight(34);
    // Refresh always starts a new load with a new seq, which supersedes any load still running,
    // even if the period has not changed.
    refresh_->setOnPressed([this] { model_->load(); });
    header->addWidget(headline);
    header->addStretch();
    header->addWidget(period_);
    header->addWidget(refresh_);
    column->addLayout(header);

    error_ = new QLabel(content_);
    error_->setProperty("macRole", QStringLiteral("secondary"));
    error_->setWordWrap(true);
    column->addWidget(error_);

    // Held sync items: a small card of their own, above the companies, shown only when there are any.
    syncCard_ = new QFrame(content_);
    syncCard_->setProperty("card", true);
    syncCard_->setObjectName(QStringLiteral("workbenchSyncTodos"));
    syncList_ = new QVBoxLayout(syncCard_);
    syncList_->setContentsMargins(18, 10, 16, 10);
    syncList_->setSpacing(8);
    column->addWidget(syncCard_);

    empty_ = new QLabel(QString::fromUtf8(kEmptyText), content_);
    empty_->setProperty("macRole", QStringLiteral("secondary"));
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);

    card_ = new QFrame(content_);
    card_->setProperty("card", true);
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = page_kit::transparentScroll(card_);
    auto* inner = new QWidget(scroll);
    list_ = new QVBoxLayout(inner);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    // The trailing stretch is list_'s last item. rebuild() removes everything before it and
    // inserts rows ahead of it, so rows stay packed at the top.
    list_->addStretch();
    scroll->setWidget(inner);
    cardLayout->addWidget(scroll);
    column->addWidget(card_, 1);
    root->addWidget(content_, 1);

    connect(model_, &WorkbenchModel::changed, this, &WorkbenchPage::rebuild);
    // The period label follows the session at once; the rows follow after the reload.
    connect(&d_.session, &AppSession::changed, this, [this] {
        period_->setText(QStringLiteral("会计期间 ") + qs(d_.session.period()));
        model_->sessionChanged();
    });
    // The initial label, the first sessionChanged() and rebuild() run in this order. The page
    // therefore opens on the spinner (loading_ starts true) while the first load is only
    // scheduled.
    page_kit::followBooks(model_, d_.ledger);
    period_->setText(QStringLiteral("会计期间 ") + qs(d_.session.period()));
    model_->sessionChanged();
    rebuild();
}

QList<QWidget*> WorkbenchPage::rowWidgets() const {
    QList<QWidget*> out;
    for (int i = 0; i < list_->count(); ++i)
        if (QWidget* w = list_->itemAt(i)->widget(); w && w->objectName() == QStringLiteral("workbenchRow")) out << w;
    return out;
}

QList<QWidget*> WorkbenchPage::syncTodoWidgets() const {
    QList<QWidget*> out;
    // A hidden card reports no rows, even while its layout still holds widgets.
    if (syncCard_->isHidden()) return out;
    for (int i = 0; i < syncList_->count(); ++i)
        if (QWidget* w = syncList_->itemAt(i)->widget(); w && w->objectName() == QStringLiteral("workbenchSyncTodo"))
            out << w;
    return out;
}

bool WorkbenchPage::showsSpinner() const { return !spinner_->isHidden(); }
bool WorkbenchPage::showsEmptyText() const { return !content_->isHidden() && !empty_->isHidden(); }

void WorkbenchPage::rebuild() {
    const bool loading = model_->loading();
    spinner_->setVisible(loading);
    content_->setVisible(!loading);
    error_->setVisible(model_->errorText().has_value());
    error_->setText(model_->errorText().value_or(QString()));

    // Everything but the final stretch is removed. deleteLater defers destruction to the event
    // loop, so no widget is destroyed while one of its own events or signals is still on the
    // stack.
    while (list_->count() > 1) {
        QLayoutItem* item = list_->takeAt(0);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The sync list has no stretch, so it is emptied completely.
    while (QLayoutItem* item = syncList_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Held sync items are hidden during a load, along with the rest of content_.
    const std::vector<WorkbenchSyncTodo> todos = loading ? std::vector<WorkbenchSyncTodo>{} : model_->syncTodos();
    syncCard_->setVisible(!todos.empty());
    for (const WorkbenchSyncTodo& todo : todos) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("workbenchSyncTodo"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new StatusChip(QStringLiteral("待处理"), StatusChipTone::warning, false, row));
        auto* title = page_kit::textLabel(todo.title, 13, QFont::DemiBold, QString(), row);
        title->setObjectName(QStringLiteral("title"));
        auto* reason = new QLabel(keepWordsWhole(todo.reason), row);
        reason->setObjectName(QStringLiteral("reason"));
        reason->setProperty("macRole", QStringLiteral("secondary"));
        reason->setWordWrap(true);
        line->addWidget(title);
        line->addWidget(reason, 1);
        syncList_->addWidget(row);
    }

    const auto& rows = model_->rows();
    empty_->setVisible(rows.empty());
    card_->setVisible(!rows.empty());
    // The empty text and card visibility are set even while loading, but no rows are built until
    // the load ends.
    if (loading) return;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (i > 0) {
            auto* line = new QFrame;
            line->setProperty("macRole", QStringLiteral("divider"));
            // A divider goes before every row but the first. Inserting at count() - 1 keeps the
            // stretch last.
            list_->insertWidget(list_->count() - 1, line);
        }
        list_->insertWidget(list_->count() - 1, buildRow(i, rows[i]));
    }
}

QWidget* WorkbenchPage::buildRow(int index, const WorkbenchRow& row) {
    // Chips use the period the rows were loaded for, not the session's current one, so labels and
    // data agree.
    const std::string& period = model_->rowsPeriod();
    const bool due = row.company.canDeclareEnterpriseTaxInPeriod(period);
    // The row is created without a parent; insertWidget reparents it into the list.
    auto* frame = new RowFrame(nullptr);
    frame->setObjectName(QStringLiteral("workbenchRow"));
    frame->setAccessibleName(qs(row.company.company_name));
    // The captured index stays valid until the next rebuild replaces this frame.
    frame->onTap = [this, index] { model_->selectRow(index); };
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(18, 12, 16, 12);
    layout->setSpacing(12);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    auto* name = page_kit::textLabel(qs(row.company.company_name), 14, QFont::DemiBold, QString(), frame);
    auto* sub = new QHBoxLayout;
    sub->setSpacing(6);
    auto* taxId = page_kit::textLabel(qs(row.company.tax_id), 12, QFont::Normal, QStringLiteral("secondary"), frame);
    sub->addWidget(taxId);
    sub->addSpacing(4);
    for (const WorkbenchChip& chip : WorkbenchModel::chipsFor(row, period))
        sub->addWidget(new StatusChip(chip.text, chip.tone, false, frame));
    sub->addStretch();
    text->addWidget(name);
    text->addLayout(sub);
    layout->addLayout(text, 1);

    auto addTodo = [&](const QString& label, void (WorkbenchModel::*action)(int)) {
        auto* b = new ChipButton(label, ChipLook::filled, frame);
        // With model_ as context, the connection ends with the model. The member pointer lets this
        // one helper serve all three buttons.
        connect(b, &QAbstractButton::clicked, model_, [m = model_, action, index] { (m->*action)(index); });
        layout->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    addTodo(QStringLiteral("待分录 %1").arg(row.postingCount), &WorkbenchModel::openPosting);
    addTodo(QStringLiteral("待审核 %1").arg(row.auditCount), &WorkbenchModel::openVouchers);
    addTodo(WorkbenchModel::declareTodoLabel(row, due), &WorkbenchModel::openDeclare);
    return frame;
}

}  // namespace tavrino
