#pragma once
// DesktopBridgeService: keeps the desktop in touch with the service while a user is signed in. It
// sends a heartbeat at once and every 30 s, and runs a tick at once and every 4 s; a tick applies
// pending desktop sync items, then answers pending mobile relay requests, then drives the agent
// jobs that await local work (each local step through a LocalAgentExecutor, each server step
// advanced and watched). Each poll has its own busy flag, so ticks may overlap but no poll runs
// twice at once; a drive waiting for the user holds up only the job poll.
//
// Background work outlives nothing: every coroutine checks a QPointer to the bridge after each
// await, and captures the ledger owner (LedgerWorker::ownerGuard) and the bridge's run when it
// starts; once either changed it is abandoned before its next write or post.
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge_scheduler.h"
#include "models/agent_job.h"
#include "models/desktop_sync.h"
#include "models/mobile_relay.h"
#include "session/ledger_worker.h"

namespace tavrino {

class AgentDialogHost;
class AgentJobApi;
class AppSession;
class CompanyApi;
class DeclareApi;
class DesktopSyncApi;
class MobileRelayApi;
class PostingApi;
struct CompanyItem;
namespace executor {
class JobConsent;
}

struct DesktopBridgeDeps {
    AgentJobApi& jobApi;
    CompanyApi& companyApi;
    DeclareApi& declareApi;
    DesktopSyncApi& syncApi;
    LedgerWorker& ledger;
    AgentDialogHost* dialogs;  // where the executor asks the user; null: no window to ask in
    PostingApi& postingApi;
    MobileRelayApi& relayApi;
    AppSession& session;
    BridgeScheduler* scheduler = nullptr;  // null: QTimer
};

// A finished posting task the bridge will not import, with the reason; shown as a to-do.
struct HeldSyncItem {
    std::string syncId;
    std::string taxId;
    std::string period;
    std::string postingId;
    std::string reason;
    bool operator==(const HeldSyncItem&) const = default;
};

class DesktopBridgeService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHeartbeatEvery{30000};
    static constexpr std::chrono::milliseconds kTickEvery{4000};
    static constexpr std::chrono::milliseconds kServerStepWait{2000};
    static constexpr int kServerStepPolls = 60;
    static constexpr int kMaxPasses = 80;
    static constexpr std::chrono::seconds kStaleAfter{600};

    explicit DesktopBridgeService(DesktopBridgeDeps deps, QObject* parent = nullptr);
    ~DesktopBridgeService() override;

    void start();
    void stop();
    bool running() const { return running_; }

    // Sent with every heartbeat; empty until the root knows the version.
    std::string appVersion;

    const std::string& deviceId();

    // Sync items held back, in the order first seen.
    const std::vector<HeldSyncItem>& heldSyncItems() const { return held_; }
    // Whether the bridge waits for a reply of the service or the books (not for time or the user).
    bool awaitingIo() const { return *io_ > 0; }

    // Created more than ten minutes ago (a zone-less time is local time); blank or unreadable
    // texts are never stale.
    static bool isStaleAwaitingJob(const AgentJob& job);

signals:
    void heldSyncItemsChanged();

private:
    struct Run {
        LedgerOwnerGuard owner;
        uint64_t run = 0;
    };

    QCoro::Task<void> heartbeat();
    QCoro::Task<void> tick();
    QCoro::Task<void> pollDesktopSync();
    QCoro::Task<void> applyDesktopSync(DesktopSyncPendingItem item);
    QCoro::Task<void> pollRelays();
    QCoro::Task<void> answerRelay(MobileRelayRequest request);
    QCoro::Task<void> pollAwaitingJobs();
    QCoro::Task<void> driveJob(std::string jobId);
    // Cancels the job on the service; a failure is left for the job's staleness to settle.
    QCoro::Task<void> cancelJob(std::string jobId);
    QCoro::Task<std::optional<CompanyItem>> companyOfJob(const AgentJob& job, bool& notFound);
    // What the user's yeses in a job covered, for as long as the job lives; forgotten once it ended.
    std::shared_ptr<executor::JobConsent> consentOf(const std::string& jobId);
    // A step the user's yes did not cover: neither run nor advanced; the job is cancelled and the
    // user told.
    QCoro::Task<void> refuseUncovered(std::string jobId);

    Run currentRun() const { return {deps_.ledger.ownerGuard(), runCount_}; }
    bool live(const Run& r) const { return running_ && r.run == runCount_ && deps_.ledger.holds(r.owner); }
    void hold(HeldSyncItem item);
    void release(const std::string& syncId);

    DesktopBridgeDeps deps_;
    BridgeScheduler& scheduler_;
    bool running_ = false;
    uint64_t runCount_ = 0;
    bool pollingJobs_ = false;
    bool pollingRelays_ = false;
    bool pollingSync_ = false;
    std::set<std::string> inFlightJobs_;
    std::unique_ptr<BridgeScheduler::Periodic> heartbeatTimer_;
    std::unique_ptr<BridgeScheduler::Periodic> tickTimer_;
    std::string deviceId_;
    std::vector<HeldSyncItem> held_;
    std::map<std::string, std::shared_ptr<executor::JobConsent>> consents_;
    std::shared_ptr<int> io_ = std::make_shared<int>(0);
};

}  // namespace tavrino
