#pragma once
// Keeps the desktop in touch with the service while a user is signed in: a heartbeat every 30 s
// and a tick every 4 s. This holds the lifecycle and the heartbeat; the tick's polls (desktop
// sync, mobile relay, agent jobs) are added with the agent side.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <string>

namespace tavrino {

class AgentJobApi;
class AppSession;
class CompanyApi;
class DeclareApi;
class DesktopSyncApi;
class LedgerWorker;
class MobileRelayApi;
class PostingApi;

struct DesktopBridgeDeps {
    AgentJobApi& jobApi;
    CompanyApi& companyApi;
    DeclareApi& declareApi;
    DesktopSyncApi& syncApi;
    LedgerWorker& ledger;
    QObject* navigator;  // the window, through which background work opens dialogs
    PostingApi& postingApi;
    MobileRelayApi& relayApi;
    AppSession& session;
};

class DesktopBridgeService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHeartbeatEvery{30000};
    static constexpr std::chrono::milliseconds kTickEvery{4000};

    explicit DesktopBridgeService(DesktopBridgeDeps deps, QObject* parent = nullptr);

    void start();
    void stop();
    bool running() const { return running_; }

    // Sent with every heartbeat; empty until the root knows the version.
    std::string appVersion;

    const std::string& deviceId();

private:
    QCoro::Task<void> heartbeat();
    QCoro::Task<void> tick();

    DesktopBridgeDeps deps_;
    bool running_ = false;
    std::unique_ptr<QTimer> heartbeatTimer_;
    std::unique_ptr<QTimer> tickTimer_;
    std::string deviceId_;
};

}  // namespace tavrino
