#pragma once
// The first screen: signs the user in from the stored token (or continues offline), binds the
// local ledger and the attachment store to that user, shows the login page, the contact binding
// page or the main window, and starts the one-shot cloud tasks once per bound user.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "session/async_queue.h"
#include "ui/app_services.h"

namespace tavrino {

enum class GateView { loading, login, bindRequired, workspace, bindFailed };

class BootstrapGate : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kOfflineHint = "当前离线，已使用本地缓存登录态；需联网的功能暂不可用";

    BootstrapGate(AppServices& services, GatePages pages, QWidget* parent = nullptr);

    GateView view() const { return view_; }
    QWidget* page() const { return page_; }

    // Queued behind every bind asked for before it; a failure reaches the caller.
    QCoro::Task<void> bindLocalOwner(int64_t uid);

    // State, for the window and for tests.
    int64_t boundUid() const { return boundUid_; }
    bool binding() const { return binding_; }
    bool subjectsSynced() const { return subjectsSynced_; }
    bool companiesPushed() const { return companiesPushed_; }
    bool bridgeStarted() const { return bridgeStarted_; }
    bool updateChecked() const { return updateChecked_; }
    bool offlineHintShown() const { return offlineHintShown_; }
    const std::optional<std::string>& bindFailure() const { return bindFailureText_; }

signals:
    void viewChanged(GateView view);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> boot();
    void rebuild();
    void setView(GateView view);
    QWidget* makeLoadingView();
    QWidget* makeBindFailedView();
    void afterFrame(std::function<void()> fn);
    QCoro::Task<void> bindAndRebuild(int64_t uid, bool rebuildAfter);

    bool online() const;
    bool owned() const;
    bool bothContacts() const;
    void runMainWindowStarters();
    void maybeShowOfflineHint();
    void maybeSyncLocalCompaniesToCloud();
    void maybeSyncSubjects();
    void maybeStartBridge();
    void maybeCheckUpdate();
    QCoro::Task<void> pushLocalCompanies();
    void stopCloudServices();

    AppServices& s_;
    GatePages pages_;
    bool booted_ = false;

    bool offlineHintShown_ = false;
    bool subjectsSynced_ = false;
    bool bridgeStarted_ = false;
    bool companiesPushed_ = false;
    bool updateChecked_ = false;
    int64_t boundUid_ = 0;
    bool binding_ = false;
    uint64_t pendingBind_ = 0;  // ticket of the most recently queued bind; 0: none
    uint64_t bindTickets_ = 0;
    AsyncQueue bindQueue_;
    // A failed bind, kept so the gate offers retry or sign-out instead of waiting forever.
    std::optional<int64_t> bindFailedUid_;
    std::optional<std::string> bindFailureText_;

    GateView view_ = GateView::loading;
    QWidget* page_ = nullptr;
    // Under the loading view's spinner: how far the one-time filling of the books' kept sums
    // has come, while an open needs it.
    QPointer<QLabel> openNote_;
    bool hasView_ = false;
};

}  // namespace tavrino
