/*
 * Picks the page that fills the window from the auth state and the binding of the local books, and
 * starts cloud services once the account is online and owns the open books. boot runs once, on
 * first show: it bootstraps auth, binds the books to the user, then rebuilds and tries each
 * starter. rebuild maps the state to a GateView and defers bindings through afterFrame.
 * bindLocalOwner runs its bindings through a queue, and per-service flags keep each starter to one
 * run per binding or sign-in.
 */
#include "ui/bootstrap_gate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "api/company_api.h"
#include "auth/auth_controller.h"
#include "bridge/desktop_bridge_service.h"
#include "platform/attachment_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "widgets/centered_card.h"
#include "widgets/loading_indicator.h"
#include "util/error_text.h"
#include "util/errors.h"
#include "util/text.h"
#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"

namespace tavrino {

BootstrapGate::BootstrapGate(AppServices& services, GatePages pages, QWidget* parent)
    : QWidget(parent), s_(services), pages_(std::move(pages)) {
    setObjectName(QStringLiteral("BootstrapGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Every auth change re-derives the view; setView keeps the current page when the view stays
    // the same.
    connect(&s_.auth, &AuthController::changed, this, &BootstrapGate::rebuild);
    // Progress shows only while a loading view's note is set; at 100 percent the note hides.
    connect(&s_.ledger, &LedgerWorker::openProgress, this, [this](int percent) {
        if (!openNote_) return;
        openNote_->setText(QStringLiteral("正在整理账簿数据，仅首次打开时需要… %1%").arg(percent));
        openNote_->setVisible(percent < 100);
    });
    connect(&s_.ledger, &LedgerWorker::openCheckProgress, this, [this](int percent) {
        if (!openNote_) return;
        openNote_->setText(QStringLiteral("上次未正常退出，正在检查账套文件是否完好… %1%").arg(percent));
        openNote_->setVisible(percent < 100);
    });
    // Sets an initial view at once; boot waits for the first show.
    rebuild();
}

void BootstrapGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // booted_ keeps later shows, after a hide for example, from booting again.
    if (!booted_) {
        booted_ = true;
        boot();
    }
}

void BootstrapGate::afterFrame(std::function<void()> fn) {
    // Runs once the current rebuild has been laid out and painted; dropped with the gate.
    QTimer::singleShot(0, this, std::move(fn));
}

// Online means signed in and not in offline mode.
bool BootstrapGate::online() const { return s_.auth.user().has_value() && !s_.auth.offline(); }

bool BootstrapGate::owned() const {
    const auto& u = s_.auth.user();
    // A uid below 1 never owns the books, so the cloud starters stay off for it.
    return u && u->uid > 0 && s_.ledger.isOpen() && s_.ledger.ownerUid() == u->uid;
}

bool BootstrapGate::bothContacts() const {
    const auto& u = s_.auth.user();
    return u && u->hasPhoneBound() && u->hasEmailBound();
}

QCoro::Task<void> BootstrapGate::boot() {
    // Checked after each await, since the gate can be deleted while suspended.
    QPointer<BootstrapGate> self(this);
    co_await s_.auth.bootstrap();
    if (!self) co_return;
    const auto& user = s_.auth.user();
    // With no user, the books are bound as uid 0.
    const int64_t uid = user ? user->uid : 0;
    co_await bindAndRebuild(uid, false);
    if (!self) co_return;
    rebuild();
    maybeShowOfflineHint();
    maybeSyncLocalCompaniesToCloud();
    maybeSyncSubjects();
    maybeStartBridge();
}

// Uids below 1 bind as 0.
QCoro::Task<void> BootstrapGate::bindLocalOwner(int64_t uid) {
    const int64_t id = uid < 1 ? 0 : uid;
    // The ticket marks this request as the latest; pendingBind_ is cleared only if no newer
    // request has replaced it.
    const uint64_t ticket = ++bindTickets_;
    pendingBind_ = ticket;
    QPointer<BootstrapGate> self(this);
    // Queued behind earlier bindings through bindQueue_.
    auto turn = co_await bindQueue_.turn();
    if (!self) co_return;
    // Already bound to this uid: uid 0 needs no open books, and any other uid needs them open and
    // owned by it.
    if (boundUid_ == id && (id == 0 || (s_.ledger.isOpen() && s_.ledger.ownerUid() == id))) {
        if (pendingBind_ == ticket) pendingBind_ = 0;
        co_return;
    }
    try {
        binding_ = true;
        // Cloud work for the previous owner stops and every starter flag resets, so the starters
        // run again for the new owner. The selected company is cleared before the books switch.
        s_.desktopBridge.stop();
        bridgeStarted_ = false;
        subjectsSynced_ = false;
        companiesPushed_ = false;
        updateChecked_ = false;
        s_.session.selectCompany(std::nullopt);
        co_await s_.ledger.bindOwner(id);
        if (!self) co_return;
        // A restore cut short was finished or undone on the way in: say which books are live, until
        // the user closes it (a glance away must not leave them believing the restore went through).
        auto takeNotice = s_.ledger.run([](LocalLedger& l) { return l.takeOpenNotice(); });
        const std::optional<std::string> notice = co_await std::move(takeNotice);
        if (!self) co_return;
        // Shown on the gate after the next frame and kept until the user closes it.
        if (notice) afterFrame([this, text = QString::fromStdString(*notice)] { showLastingNotice(this, text); });
        // The attachment owner switches only after the ledger has bound.
        AttachmentStore::setOwnerUid(id);
        boundUid_ = id;
        binding_ = false;
        if (pendingBind_ == ticket) pendingBind_ = 0;
    } catch (...) {
        // binding_ is reset only if the gate still exists; the error then goes up to
        // bindAndRebuild.
        if (self) {
            binding_ = false;
            if (pendingBind_ == ticket) pendingBind_ = 0;
        }
        throw;
    }
}

QCoro::Task<void> BootstrapGate::bindAndRebuild(int64_t uid, bool rebuildAfter) {
    QPointer<BootstrapGate> self(this);
    std::optional<std::string> failure;
    try {
        co_await bindLocalOwner(uid);
    } catch (...) {
        // A system error names the books' path (a Chinese one, too): the card says what to check.
        failure = userFacingText(std::current_exception(), kTextLocalLedgerFailed);
    }
    if (!self) co_return;
    if (failure) {
        // Remembered per uid, so rebuild shows the failure card for that user instead of binding
        // again in a loop.
        bindFailedUid_ = uid < 1 ? 0 : uid;
        // The trimmed message, or a fixed fallback when it trims to nothing.
        bindFailureText_ = trim(*failure).empty() ? std::string("未知错误") : trim(*failure);
        rebuild();
        co_return;
    }
    // A success for the uid that last failed clears the card state; a failure recorded for another
    // uid stays.
    if (bindFailedUid_ == (uid < 1 ? 0 : uid)) {
        bindFailedUid_.reset();
        bindFailureText_.reset();
    }
    if (rebuildAfter) rebuild();
}

void BootstrapGate::rebuild() {
    // Until auth is ready, only the loading view shows.
    if (!s_.auth.ready()) {
        setView(GateView::loading);
        return;
    }
    const auto& user = s_.auth.user();
    if (!user) {
        // Signed out: the starters reset, and books still bound to a former user are rebound to 0
        // after a frame, if no one has signed in by then.
        stopCloudServices();
        if (boundUid_ != 0 && !binding_) {
            afterFrame([this] {
                if (!s_.auth.user()) bindAndRebuild(0, false);
            });
        }
        setView(GateView::login);
        return;
    }
    const int64_t uid = user->uid;
    // Bound means the finished binding matches this user and the books are open for them.
    const bool bound = uid > 0 && !binding_ && uid == boundUid_ && s_.ledger.isOpen() && s_.ledger.ownerUid() == uid;
    // A uid below 1 skips binding and goes straight to the contact check.
    if (uid < 1 || bound) {
        if (!user->hasRequiredContacts()) {
            setView(GateView::bindRequired);
        } else {
            // The starters run after the frame on every workspace rebuild; their flags stop
            // repeats.
            afterFrame([this] { runMainWindowStarters(); });
            setView(GateView::workspace);
        }
        return;
    }
    // A failed bind for this user shows the card and waits for retry or logout, with no new
    // attempt.
    if (!binding_ && bindFailedUid_ == uid) {
        setView(GateView::bindFailed);
        return;
    }
    if (!binding_) {
        // Binding waits one frame so the loading view paints first; while binding_ is set,
        // rebuilds schedule no further bind.
        afterFrame([this, uid] { bindAndRebuild(uid, true); });
    }
    setView(GateView::loading);
}

void BootstrapGate::setView(GateView v) {
    // The same view keeps its page, so a page's form survives the account's notifications.
    if (hasView_ && v == view_ && v != GateView::bindFailed) return;
    QWidget* next = nullptr;
    switch (v) {
        case GateView::loading: next = makeLoadingView(); break;
        case GateView::bindFailed: next = makeBindFailedView(); break;
        case GateView::login: next = pages_.login ? pages_.login(s_) : nullptr; break;
        case GateView::bindRequired: next = pages_.bindRequired ? pages_.bindRequired(s_) : nullptr; break;
        case GateView::workspace: next = pages_.workspace ? pages_.workspace(s_) : nullptr; break;
    }
    // A missing factory or a null page gives an empty widget, so page_ is never null after this.
    if (!next) next = new QWidget;
    if (page_) {
        layout()->removeWidget(page_);
        page_->hide();
        // Deleted later, because the failure card's retry and logout buttons reach this call from
        // inside the page being replaced.
        page_->deleteLater();
    }
    page_ = next;
    page_->setParent(this);
    layout()->addWidget(page_);
    page_->show();
    view_ = v;
    hasView_ = true;
    emit viewChanged(v);
}

QWidget* BootstrapGate::makeLoadingView() {
    auto* w = new QWidget;
    w->setProperty("macRole", "page");
    auto* layout = new QVBoxLayout(w);
    layout->addStretch();
    layout->addWidget(new LoadingIndicator(w), 0, Qt::AlignCenter);
    // openNote_ points at the newest loading view's label, which the ledger progress slots write
    // to.
    openNote_ = new QLabel(w);
    openNote_->setObjectName(QStringLiteral("GateOpenProgress"));
    openNote_->setProperty("macRole", "secondary");
    openNote_->setAlignment(Qt::AlignCenter);
    openNote_->hide();
    layout->addSpacing(12);
    layout->addWidget(openNote_, 0, Qt::AlignCenter);
    layout->addStretch();
    return w;
}

QWidget* BootstrapGate::makeBindFailedView() {
    auto* w = new QWidget;
    QFrame* card = makeCenteredCard(w, 460);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(10);
    // Another window of this program holds the books: say so plainly and offer to leave.
    const bool inUse = bindFailureText_ == std::string(LedgerInUseError::kMessage);
    auto* title = new QLabel(inUse ? QString::fromUtf8(LedgerInUseError::kMessage) : QStringLiteral("本地账套打开失败"), card);
    title->setProperty("macRole", "title");
    auto* advice = new QLabel(
        inUse ? QStringLiteral("当前账号的账套已在另一个窗口中打开。请切换到那个窗口继续使用，或关闭它后点「重试」。")
              : QStringLiteral("未能打开当前账号的本地账套。请检查磁盘空间和文件权限后重试，或退出登录后更换账号。"),
        card);
    advice->setProperty("macRole", "secondary");
    advice->setWordWrap(true);
    auto* detail = new QLabel(QStringLiteral("详细信息：") + QString::fromStdString(bindFailureText_.value_or("未知错误")), card);
    detail->setProperty("macRole", "hint");
    detail->setWordWrap(true);
    // Selectable, so the user can copy the error text.
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QHBoxLayout;
    auto* logout = new QPushButton(QStringLiteral("退出登录"), card);
    logout->setProperty("variant", "outlined");
    auto* retry = new QPushButton(QStringLiteral("重试"), card);
    retry->setDefault(true);
    buttons->addStretch();
    if (inUse) {
        auto* quit = new QPushButton(QStringLiteral("退出程序"), card);
        quit->setObjectName(QStringLiteral("quitApp"));
        quit->setProperty("variant", "outlined");
        buttons->addWidget(quit);
        // The quit button is offered only when another window holds the books.
        connect(quit, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    }
    buttons->addWidget(logout);
    buttons->addWidget(retry);
    col->addWidget(title);
    col->addWidget(advice);
    col->addWidget(detail);
    col->addSpacing(8);
    col->addLayout(buttons);
    connect(retry, &QPushButton::clicked, this, [this] {
        // Clearing the failure first lets rebuild schedule a new bind.
        bindFailedUid_.reset();
        bindFailureText_.reset();
        rebuild();
    });
    connect(logout, &QPushButton::clicked, this, [this] {
        // The failure state goes first, so a later sign-in with the same uid binds again.
        bindFailedUid_.reset();
        bindFailureText_.reset();
        s_.auth.logout();
    });
    return w;
}

void BootstrapGate::runMainWindowStarters() {
    maybeSyncLocalCompaniesToCloud();
    maybeSyncSubjects();
    maybeStartBridge();
    maybeCheckUpdate();
}

void BootstrapGate::maybeShowOfflineHint() {
    // At most once per gate lifetime, and only when signed in while offline.
    if (offlineHintShown_ || !s_.auth.user() || !s_.auth.offline()) return;
    offlineHintShown_ = true;
    afterFrame([this] { showTopToast(this, QString::fromUtf8(kOfflineHint)); });
}

void BootstrapGate::maybeSyncLocalCompaniesToCloud() {
    if (binding_ || companiesPushed_ || !online() || !owned()) return;
    companiesPushed_ = true;
    // Not awaited; the push runs on its own once the flag is set.
    pushLocalCompanies();
}

QCoro::Task<void> BootstrapGate::pushLocalCompanies() {
    // The services outlive the gate; the gate itself is not touched after the first await.
    LedgerWorker& ledger = s_.ledger;
    CompanyApi& companyApi = s_.companyApi;
    std::vector<CompanyItem> companies;
    try {
        companies = co_await ledger.run([](LocalLedger& l) { return l.listCompanies(); });
    } catch (...) {
        co_return;  // a failed listing ends the push silently
    }
    for (auto& c : companies) {
        // Companies with a blank tax id or name are not sent.
        if (trim(c.tax_id).empty() || trim(c.company_name).empty()) continue;
        try {
            co_await companyApi.upsert(c);
        } catch (...) {
            // One company's failure does not stop the others.
        }
    }
}

void BootstrapGate::maybeSyncSubjects() {
    if (binding_ || subjectsSynced_ || !online() || !owned()) return;
    subjectsSynced_ = true;
    // Started for the currently selected company.
    s_.subjectSync.onLoggedIn(s_.session.selectedCompany());
}

void BootstrapGate::maybeStartBridge() {
    // Needs a bound phone and a bound email, besides being online and owning the books.
    if (binding_ || bridgeStarted_ || !online() || !bothContacts() || !owned()) return;
    bridgeStarted_ = true;
    s_.desktopBridge.start();
}

void BootstrapGate::maybeCheckUpdate() {
    // Ownership is not required here, unlike the other starters. Without a prompt function the
    // flag is still set, so the check is not tried again.
    if (binding_ || updateChecked_ || !online() || !bothContacts()) return;
    updateChecked_ = true;
    if (!pages_.promptDesktopUpdate) return;
    afterFrame([this] { pages_.promptDesktopUpdate(this, s_); });
}

// The offline hint flag is left as it is, and the bridge stops only if this gate started it.
void BootstrapGate::stopCloudServices() {
    subjectsSynced_ = false;
    companiesPushed_ = false;
    updateChecked_ = false;
    if (bridgeStarted_) {
        s_.desktopBridge.stop();
        bridgeStarted_ = false;
    }
}

}  // namespace tavrino
