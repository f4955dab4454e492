/*
 * Runs the bridge's background work on the UI thread. start() sends a heartbeat and a tick at once
 * and then arms both timers, and each tick runs the sync, relay and job polls one after another.
 * Every wait on the service or the ledger worker sits inside an IoScope over the shared io_
 * counter that awaitingIo() reads, while UserWaitHost takes dialog time back out of that count.
 * Each coroutine snapshots a Run (ledger owner plus runCount_) and re-checks it and a QPointer
 * after awaits, before it imports, acks or reports. Sync items that cannot be imported wait in
 * held_, and per-job consent records live in consents_ until the job ends.
 */
#include "bridge/desktop_bridge_service.h"

#include <QDateTime>
#include <QHostInfo>
#include <QRandomGenerator>

#include "api/company_api.h"
#include "bridge/agent_apis.h"
#include "bridge/agent_dialog_host.h"
#include "bridge/local_agent_executor.h"
#include "local/agent/relay_answers.h"
#include "models/agent_step_result.h"
#include "platform/attachment_store.h"
#include "session/app_session.h"
#include "util/clock.h"
#include "util/error_text.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Counts a wait for the service or the books for as long as it lasts (outliving the bridge).
class IoScope {
public:
    // The counter goes up on construction and down on destruction, so its value is the number of
    // scopes open at that moment. Copying is deleted so that one scope can never decrement twice.
    explicit IoScope(std::shared_ptr<int> counter) : counter_(std::move(counter)) { ++*counter_; }
    ~IoScope() { --*counter_; }
    IoScope(const IoScope&) = delete;
    IoScope& operator=(const IoScope&) = delete;

private:
    std::shared_ptr<int> counter_;
};

// The window's dialogs as the executor sees them: while one is open the bridge waits for the
// user, not for the service or the books, so that wait is taken out of the I/O count.
class UserWaitHost : public AgentDialogHost {
public:
    // Holds the window host by reference. io_ is the bridge's own counter, so the pause acts on
    // the same count that IoScope raised.
    UserWaitHost(AgentDialogHost& window, std::shared_ptr<int> io) : window_(window), io_(std::move(io)) {}
    bool windowShown() const override { return window_.windowShown(); }
    QCoro::Task<bool> confirmFacts(executor::ConfirmCopy copy, std::vector<std::string> facts) override {
        // Paused lowers the count for the whole dialog and restores it when the coroutine ends,
        // exceptions included. driveJob calls the executor inside an IoScope, so during a dialog
        // the count goes from 1 to 0 while the user reads, and back to 1 afterwards.
        Paused p(io_);
        auto ask = window_.confirmFacts(std::move(copy), std::move(facts));
        co_return co_await std::move(ask);
    }
    QCoro::Task<std::optional<std::string>> askText(std::string question) override {
        Paused p(io_);
        auto ask = window_.askText(std::move(question));
        co_return co_await std::move(ask);
    }
    QCoro::Task<std::optional<executor::InvoiceForm>> invoiceForm(std::string sellerName,
                                                                   executor::InvoiceForm prefill) override {
        Paused p(io_);
        auto ask = window_.invoiceForm(std::move(sellerName), std::move(prefill));
        co_return co_await std::move(ask);
    }
    QCoro::Task<bool> confirm(std::string title, std::string body, std::string confirmText) override {
        Paused p(io_);
        auto ask = window_.confirm(std::move(title), std::move(body), std::move(confirmText));
        co_return co_await std::move(ask);
    }
    // Telling the user opens no waiting dialog, so the count is left as it is.
    void tell(std::string sentence) override { window_.tell(std::move(sentence)); }

private:
    // The mirror of IoScope: it subtracts one on construction and adds it back on destruction.
    struct Paused {
        explicit Paused(std::shared_ptr<int> io) : io(std::move(io)) { --*this->io; }
        ~Paused() { ++*io; }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;
        std::shared_ptr<int> io;
    };
    AgentDialogHost& window_;
    std::shared_ptr<int> io_;
};

// A step the desktop itself must run: it belongs to the local executor and is either waiting for
// it or not yet started.
bool isLocalAwaiting(const AgentJobStep& s) {
    return s.executor == "local" && (s.status == "awaiting_local" || s.status == "pending");
}

}  // namespace

DesktopBridgeService::DesktopBridgeService(DesktopBridgeDeps deps, QObject* parent)
    : QObject(parent), deps_(deps), scheduler_(deps.scheduler ? *deps.scheduler : BridgeScheduler::qt()) {}

DesktopBridgeService::~DesktopBridgeService() = default;

// Made on the first call and kept for the bridge's life. It is "desk-", then the host name (or
// "pc" when that is empty), then a random number below 16777215 written in hex.
const std::string& DesktopBridgeService::deviceId() {
    if (deviceId_.empty()) {
        std::string host = QHostInfo::localHostName().toStdString();
        if (host.empty()) host = "pc";
        const quint32 n = QRandomGenerator::global()->bounded(16777215u);
        deviceId_ = "desk-" + host + "-" + QString::number(n, 16).toStdString();
    }
    return deviceId_;
}

void DesktopBridgeService::start() {
    // A second start while running does nothing, so the timers are never doubled.
    if (running_) return;
    running_ = true;
    // Each start begins a new run. Work captured under an earlier run fails live() and is dropped,
    // even after a stop followed by a restart.
    ++runCount_;
    // The first heartbeat and tick go out now rather than one period later. Their tasks are not
    // awaited here.
    heartbeat();
    tick();
    heartbeatTimer_ = scheduler_.startPeriodic(kHeartbeatEvery, [this] { heartbeat(); });
    tickTimer_ = scheduler_.startPeriodic(kTickEvery, [this] { tick(); });
}

void DesktopBridgeService::stop() {
    // Dropping the handles stops both timers. Coroutines already under way see running_ false and
    // end at their next check. runCount_ is left unchanged until the next start.
    running_ = false;
    heartbeatTimer_.reset();
    tickTimer_.reset();
}

QCoro::Task<void> DesktopBridgeService::heartbeat() {
    // Heartbeats have no busy flag; only this running check gates them.
    if (!running_) co_return;
    try {
        std::string version = appVersion;
        std::string device = deviceId();
        IoScope io(io_);
        co_await deps_.relayApi.desktopHeartbeat(std::move(version), std::move(device));
    } catch (...) {
        // The next heartbeat comes on its period.
    }
}

QCoro::Task<void> DesktopBridgeService::tick() {
    if (!running_) co_return;
    // The three polls run in order within one tick. The QPointer tells whether the bridge was
    // destroyed during a poll, because `this` cannot be used after that.
    QPointer<DesktopBridgeService> self(this);
    co_await pollDesktopSync();
    if (!self) co_return;
    co_await pollRelays();
    if (!self) co_return;
    co_await pollAwaitingJobs();
}

// ---- desktop sync ----

void DesktopBridgeService::hold(HeldSyncItem item) {
    // Entries are keyed by syncId. An equal entry is left alone and no signal is sent. A changed
    // entry is replaced in place. A new syncId is appended, which keeps the first-seen order.
    for (auto& h : held_) {
        if (h.syncId != item.syncId) continue;
        if (h == item) return;
        h = std::move(item);
        emit heldSyncItemsChanged();
        return;
    }
    held_.push_back(std::move(item));
    emit heldSyncItemsChanged();
}

void DesktopBridgeService::release(const std::string& syncId) {
    const auto before = held_.size();
    // The signal is emitted only when something was removed, so releasing an item that was never
    // held stays silent.
    std::erase_if(held_, [&](const HeldSyncItem& h) { return h.syncId == syncId; });
    if (held_.size() != before) emit heldSyncItemsChanged();
}

QCoro::Task<void> DesktopBridgeService::pollDesktopSync() {
    // The busy flag makes a tick that arrives during a slow poll skip this poll instead of running
    // it twice. The flag is cleared at the end only while the bridge still exists.
    if (pollingSync_ || !running_) co_return;
    pollingSync_ = true;
    QPointer<DesktopBridgeService> self(this);
    try {
        std::vector<DesktopSyncPendingItem> items;
        {
            IoScope io(io_);
            items = co_await deps_.syncApi.listPending();
        }
        if (!self) co_return;
        for (auto& item : items) {
            // Items are applied one at a time. A stop between items leaves the rest for a later
            // start.
            if (!running_) break;
            co_await applyDesktopSync(std::move(item));
            if (!self) co_return;
        }
    } catch (...) {
        // A failed listing waits for the next tick.
    }
    if (self) pollingSync_ = false;
}

QCoro::Task<void> DesktopBridgeService::applyDesktopSync(DesktopSyncPendingItem item) {
    QPointer<DesktopBridgeService> self(this);
    // Owner and run are captured before any await, so a ledger switch or a restart during the
    // downloads is noticed before the write.
    const Run run = currentRun();
    const std::string syncId = item.sync_id;
    try {
        // Items that can never be imported are acknowledged, so they cannot fill the listing.
        if (!item.posting || item.posting->status == kPostingFailed) {
            release(syncId);
            IoScope io(io_);
            co_await deps_.syncApi.ack(syncId);
            co_return;
        }
        // A posting still in progress is neither held nor acked. It stays pending and is looked at
        // again on a later tick.
        if (item.posting->status != kPostingSucceeded) co_return;
        const PostingTaskDetail task = *item.posting;

        const std::string taxId = trim(item.tax_id);
        // A blank period falls back to the session's current month, and any other period is
        // normalized. If normalizing yields an empty text, the item is held below.
        const std::string period =
            isBlank(item.period) ? deps_.session.period() : PeriodUtil::normalize(item.period);
        std::vector<CompanyItem> companies;
        {
            IoScope io(io_);
            auto list = [](LocalLedger& l) { return l.listCompanies(); };
            companies = co_await deps_.ledger.run(std::move(list));
        }
        if (!self) co_return;
        // The trimmed item tax id is compared with each local company's stored id exactly as it is
        // stored.
        bool local = false;
        for (const auto& c : companies)
            if (c.tax_id == taxId) local = true;
        std::string reason;
        // The reasons are checked in this order and only the first applies: tax id missing or
        // different from the task's, company not in these books, then an unreadable period. A held
        // item is not acked, so it keeps appearing in the listing. Holding it again with the same
        // fields emits nothing.
        if (taxId.empty() || taxId != trim(task.tax_id)) reason = "同步的分录与企业税号不一致，未导入";
        else if (!local) reason = "本地没有该企业，同步的分录未导入";
        else if (PeriodUtil::normalize(period).empty()) reason = "同步的分录属期无效，未导入";
        if (!reason.empty()) {
            hold({syncId, taxId, trim(item.period), item.posting_id, reason});
            co_return;
        }

        // The source file is optional. A failed download or archive is swallowed and the import
        // goes on without it. A dead run, however, stops everything before the archive or the
        // import.
        if (item.has_file && !isBlank(item.upload_id)) {
            try {
                QByteArray bytes;
                {
                    IoScope io(io_);
                    bytes = co_await deps_.syncApi.downloadUpload(item.upload_id);
                }
                if (!self) co_return;
                if (!live(run)) co_return;
                const std::string fileName = isBlank(item.file_name) ? "attachment.bin" : trim(item.file_name);
                // The archive folder is the posting id when there is one, otherwise the task's
                // numeric id; task 42, for example, goes to folder "42".
                const std::string folder = !item.posting_id.empty() ? item.posting_id : std::to_string(task.id);
                AttachmentStore store;
                IoScope io(io_);
                co_await store.archive(std::move(bytes), fileName, folder, item.tax_id);
            } catch (...) {
                // The task is imported without its source file.
            }
            if (!self) co_return;
        }

        if (!live(run)) co_return;
        LedgerWorker* worker = &deps_.ledger;
        // The closure captures the worker pointer, the owner and copies of the task and period, so
        // it uses nothing of this coroutine's frame on the ledger thread.
        auto import = [worker, owner = run.owner, task, period](LocalLedger& l) {
            // Tested here, on the ledger's thread, right before the write: a rebind queued before
            // this call has already run.
            if (!worker->holds(owner)) return false;
            l.syncPostingTask(task, std::nullopt, period);
            return true;
        };
        bool imported = false;
        {
            IoScope io(io_);
            imported = co_await deps_.ledger.run(std::move(import));
        }
        // The item is released and acked only after an import that really happened, in a run that
        // is still live. When the owner changed, the item stays unacked and is offered again.
        if (!self || !imported || !live(run)) co_return;
        release(syncId);
        IoScope io(io_);
        co_await deps_.syncApi.ack(syncId);
    } catch (...) {
        // Not acknowledged: the item is offered again by a later tick.
    }
}

// ---- mobile relay ----

QCoro::Task<void> DesktopBridgeService::pollRelays() {
    // Uses the same busy-flag pattern as the sync poll: only one relay poll runs at a time, and
    // the flag is cleared only while the bridge lives.
    if (pollingRelays_ || !running_) co_return;
    pollingRelays_ = true;
    QPointer<DesktopBridgeService> self(this);
    try {
        std::vector<MobileRelayRequest> requests;
        {
            IoScope io(io_);
            requests = co_await deps_.relayApi.listPendingDesktopRelays();
        }
        if (!self) co_return;
        for (auto& r : requests) {
            if (!running_) break;
            co_await answerRelay(std::move(r));
            if (!self) co_return;
        }
    } catch (...) {
    }
    if (self) pollingRelays_ = false;
}

QCoro::Task<void> DesktopBridgeService::answerRelay(MobileRelayRequest request) {
    QPointer<DesktopBridgeService> self(this);
    const Run run = currentRun();
    std::optional<Json> result;
    std::string failure;
    try {
        // The request is copied into the closure, so the ledger thread works on its own copy while
        // this coroutine keeps the original for the reply.
        auto build = [request](LocalLedger& l) { return buildRelayResult(l, request); };
        IoScope io(io_);
        result = co_await deps_.ledger.run(std::move(build));
    } catch (...) {
        // A ledger failure becomes the short error text that is sent with a failed completion.
        failure = shortErrorText(std::current_exception());
    }
    // Nothing is posted once the bridge, its run or the ledger owner has changed. The request then
    // stays pending for another run.
    if (!self || !live(run)) co_return;
    if (result) {
        // A built result is posted as a success. If that post fails, its error becomes the failure
        // text and the request is completed as a failure instead.
        try {
            IoScope io(io_);
            co_await deps_.relayApi.completeDesktopRelay(true, request.request_id, std::move(result));
            co_return;
        } catch (...) {
            failure = shortErrorText(std::current_exception());
        }
        if (!self || !live(run)) co_return;
    }
    // Reached when building failed or the success post failed; in both cases failure holds the
    // error text.
    try {
        IoScope io(io_);
        co_await deps_.relayApi.completeDesktopRelay(false, request.request_id, std::nullopt, failure);
    } catch (...) {
        // Still pending: a later tick answers it again.
    }
}

// ---- agent jobs ----

bool DesktopBridgeService::isStaleAwaitingJob(const AgentJob& job) {
    // A blank created_at is never stale.
    std::string text = trim(job.created_at);
    if (text.empty()) return false;
    // A date and time joined by a space is made ISO-readable by turning its first space into "T";
    // a text that already has a "T" is left as is.
    if (text.find('T') == std::string::npos) {
        if (auto blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
    }
    // A text with no zone is read by Qt as local time, and an unparseable one is never stale.
    QDateTime at = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!at.isValid()) return false;
    const int64_t createdMs = at.toMSecsSinceEpoch();
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    // The age must be strictly greater than kStaleAfter: exactly 600 000 ms is not stale, 600 001
    // ms is.
    return nowMs - createdMs > std::chrono::duration_cast<std::chrono::milliseconds>(kStaleAfter).count();
}

QCoro::Task<void> DesktopBridgeService::pollAwaitingJobs() {
    // Besides stopping overlapping polls, the flag keeps a drive that waits on the user from being
    // joined by a second job poll.
    if (pollingJobs_ || !running_) co_return;
    pollingJobs_ = true;
    QPointer<DesktopBridgeService> self(this);
    try {
        std::vector<AgentJob> jobs;
        {
            IoScope io(io_);
            jobs = co_await deps_.jobApi.listJobs("awaiting_local");
        }
        if (!self) co_return;
        for (const auto& job : jobs) {
            if (!running_) break;
            if (inFlightJobs_.count(job.job_id)) continue;
            // Stale jobs are cancelled and their consent forgotten without asking anyone, even
            // while no window is shown.
            if (isStaleAwaitingJob(job)) {
                const std::string stale = job.job_id;
                co_await cancelJob(stale);
                if (!self) co_return;
                consents_.erase(stale);
                continue;
            }
            // Without a shown window no job is driven, and the rest of the listing waits for a
            // later tick.
            if (!deps_.dialogs || !deps_.dialogs->windowShown()) break;
            const std::string id = job.job_id;
            inFlightJobs_.insert(id);
            std::exception_ptr failed;
            try {
                co_await driveJob(id);
            } catch (...) {
                failed = std::current_exception();
            }
            if (!self) co_return;
            inFlightJobs_.erase(id);
            // A drive that threw ends this poll; the next tick fetches the listing fresh.
            if (failed) break;
        }
    } catch (...) {
    }
    if (self) pollingJobs_ = false;
}

QCoro::Task<std::optional<CompanyItem>> DesktopBridgeService::companyOfJob(const AgentJob& job, bool& notFound) {
    notFound = false;
    // A job with no tax id uses the session's selected company, which may be empty. notFound stays
    // false in that case.
    if (isBlank(job.tax_id)) co_return deps_.session.selectedCompany();
    const std::string taxId = job.tax_id;
    QPointer<DesktopBridgeService> self(this);
    std::vector<CompanyItem> local;
    {
        IoScope io(io_);
        auto list = [](LocalLedger& l) { return l.listCompanies(); };
        local = co_await deps_.ledger.run(std::move(list));
    }
    // The ledger's companies are searched first, then one page of up to 100 companies from the
    // service. notFound is set only when neither has the tax id.
    for (auto& c : local)
        if (c.tax_id == taxId) co_return std::move(c);
    // Checked only after the local search, because a local hit returns without touching the
    // bridge.
    if (!self) co_return std::nullopt;
    try {
        CompanyListPage page;
        {
            IoScope io(io_);
            page = co_await deps_.companyApi.list(100);
        }
        for (auto& c : page.items)
            if (c.tax_id == taxId) co_return std::move(c);
    } catch (...) {
    }
    notFound = true;
    co_return std::nullopt;
}

QCoro::Task<void> DesktopBridgeService::cancelJob(std::string jobId) {
    // The cancel request is counted as I/O, and any failure of it is swallowed.
    IoScope io(io_);
    try {
        co_await deps_.jobApi.cancel(jobId);
    } catch (...) {
    }
}

std::shared_ptr<executor::JobConsent> DesktopBridgeService::consentOf(const std::string& jobId) {
    // operator[] creates an empty slot for a new job id. The slot is filled once, so later drives
    // of the same job share the same record.
    auto& consent = consents_[jobId];
    if (!consent) consent = std::make_shared<executor::JobConsent>();
    return consent;
}

QCoro::Task<void> DesktopBridgeService::refuseUncovered(std::string jobId) {
    QPointer<DesktopBridgeService> self(this);
    // The consent record is dropped only while the bridge exists. The user is told even when the
    // cancel request failed.
    co_await cancelJob(jobId);
    if (!self) co_return;
    consents_.erase(jobId);
    if (deps_.dialogs) deps_.dialogs->tell("任务接下来的步骤不在您已确认的范围内，已取消该任务");
}

QCoro::Task<void> DesktopBridgeService::driveJob(std::string jobId) {
    QPointer<DesktopBridgeService> self(this);
    const Run run = currentRun();
    AgentJob job;
    {
        IoScope io(io_);
        job = co_await deps_.jobApi.getJob(jobId);
    }
    if (!self) co_return;
    // A job that already ended only has its consent forgotten.
    if (job.isTerminal()) {
        consents_.erase(jobId);
        co_return;
    }
    const AgentJobStep* first = job.activeStep();
    // A drive starts only when the active step is local work; any other job is left to the
    // service.
    if (!first || !isLocalAwaiting(*first)) co_return;

    bool notFound = false;
    // The company is looked up once for the whole drive. With notFound, each local step answers
    // missing_context without calling a tool.
    const std::optional<CompanyItem> company = co_await companyOfJob(job, notFound);
    if (!self) co_return;
    const std::string period = isBlank(job.period) ? deps_.session.period() : job.period;
    // One record of what the user agreed to for the job's whole life, whichever drive asked.
    const std::shared_ptr<executor::JobConsent> consent = consentOf(jobId);
    // The executor lives for the whole drive and carries the shared consent, so a yes in one pass
    // covers later passes and later drives.
    LocalAgentExecutor executor(deps_.ledger, deps_.postingApi, deps_.declareApi, job.user_ask, run.owner, consent);
    std::optional<UserWaitHost> dialogs;
    // Dialogs go through UserWaitHost so that time spent with the user is not counted as I/O. With
    // no window host, the optional stays empty.
    if (deps_.dialogs) dialogs.emplace(*deps_.dialogs, io_);

    // A drive handles at most kMaxPasses steps. Each pass handles the active step, takes the
    // service's reply as the new job state, and loops.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (!live(run)) co_return;
        if (job.isTerminal()) {
            consents_.erase(jobId);
            co_return;
        }
        const AgentJobStep* current = job.activeStep();
        if (!current) co_return;
        const AgentJobStep step = *current;

        // Once the user said yes, a step that writes or sends runs, and a step of the service is
        // advanced, only when a yes of this job covered it.
        if ((isLocalAwaiting(step) || step.executor == "server") && !consent->lets(step)) {
            co_await refuseUncovered(jobId);
            co_return;
        }
        if (isLocalAwaiting(step)) {
            // The window may have closed during the previous pass.
            if (!deps_.dialogs || !deps_.dialogs->windowShown()) co_return;
            std::optional<AgentStepLocalResult> result;
            if (notFound) {
                // A job about a company this desktop does not keep runs no tool.
                result.emplace(false, "未找到任务对应的企业", std::vector<std::string>{"企业"}, Json::object(), false,
                               "missing_context");
            } else {
                std::vector<AgentJobStep> done, later;
                // Succeeded steps become the executor's history. Every other step except the
                // current one goes into "later", whatever its status.
                for (const auto& s : job.steps) {
                    if (s.succeeded()) done.push_back(s);
                    else if (s.step_no != step.step_no) later.push_back(s);
                }
                IoScope io(io_);
                // dialogs is engaged here, because deps_.dialogs was checked as non-null just
                // above.
                result.emplace(co_await executor.run(company, &*dialogs, period, job.playbook, std::move(done), step,
                                                     std::move(later)));
            }
            if (!self || !live(run)) co_return;
            // A cancel chosen in a dialog cancels the job on the service, and the result is not
            // reported.
            if (result->cancelled()) {
                co_await cancelJob(jobId);
                if (self) consents_.erase(jobId);
                co_return;
            }
            {
                IoScope io(io_);
                // The service's reply becomes the job state for the next pass.
                job = co_await deps_.jobApi.reportStepResult(jobId, *result, step.step_no);
            }
            if (!self) co_return;
            // The service kept the step current: asking again would only repeat the same dialogs.
            const AgentJobStep* after = job.activeStep();
            // With notFound the drive stops after one report, since every later local step would
            // give the same answer.
            if (notFound || (after && after->step_no == step.step_no && isLocalAwaiting(*after))) co_return;
        } else if (step.executor == "server") {
            {
                IoScope io(io_);
                // Asks the service to run its step, then polls every kServerStepWait while that
                // step is still "running", up to kServerStepPolls times: 60 × 2 s is about two
                // minutes.
                job = co_await deps_.jobApi.advance(jobId);
            }
            if (!self) co_return;
            const int64_t advanced = step.step_no;
            auto stillRunning = [&] {
                // When current_step is below 1, no step is looked at and the wait ends.
                const AgentJobStep* s = job.current_step >= 1 ? job.activeStep() : nullptr;
                return s && s->step_no == advanced && s->status == "running";
            };
            int waits = 0;
            // Polling stops once the bridge stops, the step leaves "running", or the wait budget
            // is spent.
            while (running_ && stillRunning() && waits < kServerStepPolls) {
                co_await scheduler_.sleep(kServerStepWait);
                if (!self) co_return;
                {
                    IoScope io(io_);
                    job = co_await deps_.jobApi.getJob(jobId);
                }
                if (!self) co_return;
                ++waits;
            }
            // Watched for its whole wait: advancing it again would restart it; a later tick resumes.
            if (stillRunning()) co_return;
        } else {
            // A step of any other executor, or a local step that is not awaiting, ends the drive.
            co_return;
        }
        // A job ended by this pass has its consent forgotten; otherwise the next pass takes its
        // new active step.
        if (job.isTerminal()) {
            consents_.erase(jobId);
            co_return;
        }
    }
}

}  // namespace tavrino
