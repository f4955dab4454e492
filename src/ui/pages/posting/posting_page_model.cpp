/*
 * The model behind the smart-posting page. It keeps the files picked during this visit as shared
 * BatchJob entries and uploads the queued ones one at a time through PostingApi. It records what
 * the service accepted in the local ledger through LedgerWorker, and fetches task statuses to
 * import finished tasks into the books. The history list is read from the ledger by loadLocalTasks
 * and patched in place by upsertHistory between reads. The running_ and refreshing_ flags keep
 * uploads, refreshes and history retries from overlapping, and a books change arriving meanwhile
 * waits in booksMoved_ until the action ends. Each coroutine holds a QPointer to the model and
 * checks it after awaiting before touching members again; the page learns of changes through
 * changed() and of messages through toast().
 */
#include "ui/pages/posting/posting_page_model.h"

#include <QCryptographicHash>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <exception>
#include <set>

#include "api/error_texts.h"
#include "api/posting_api.h"
#include "auth/auth_controller.h"
#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/posting_recorder.h"
#include "session/subject_sync_service.h"
#include "ui/pages/page_kit.h"
#include "ui/shell_nav.h"
#include "util/errors.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// The feature name handed to friendlyNetworkRequired, which builds the failure wording around it.
constexpr const char* kFeature = "智能分录";

// Tries the network-required wording first; if that call throws for this error, the generic
// page_kit::failureText is used instead. Upload failures and history retries go through here,
// while retryJob and refreshes use failureText directly.
QString friendlyFailure(const std::exception_ptr& e) {
    try {
        return qs(friendlyNetworkRequired(e, kFeature));
    } catch (...) {
        return page_kit::failureText(e);
    }
}

// The task a just-accepted upload or retry stands for until a refresh fetches it.
PostingTaskDetail acceptedTask(int64_t id, const std::string& postingId, const std::string& taxId, int64_t status,
                               const std::string& summary) {
    // Only identity, status and summary are set; every other field keeps its default, so
    // detailLines gives no lines for it until a refresh replaces the entry through upsertHistory.
    PostingTaskDetail t;
    t.id = id;
    t.posting_id = postingId;
    t.tax_id = taxId;
    t.status = status;
    t.summary = summary;
    return t;
}

// "记-3、记-4": the vouchers of a task as the books name them.
QString postingVoucherLabelsText(const std::vector<std::string>& labels) {
    QStringList out;
    for (const std::string& l : labels) out << QString::fromStdString(l);
    // An empty label list gives an empty string, which loadLocalTasks treats as "no labels" and
    // does not store.
    return out.join(QStringLiteral("、"));
}

// Matches by posting id when one is given; otherwise, or when it differs, by a nonzero numeric id.
// Two entries that both have id 0 and no posting id never match, so such placeholders are never
// merged.
bool sameTask(const PostingTaskDetail& a, const std::string& postingId, int64_t id) {
    if (!postingId.empty() && a.posting_id == postingId) return true;
    return a.id != 0 && a.id == id;
}

// Builds the skip summary of a toast, e.g. {"本地重复 1", "队列重复 2"} becomes "本地重复 1 · 队列重复 2".
QString joinParts(const std::vector<QString>& parts) {
    QStringList list;
    for (const auto& p : parts) list << p;
    return list.join(QStringLiteral(" · "));
}

}  // namespace

// Returns an empty string for a value outside the listed phases.
QString jobPhaseLabel(JobPhase phase) {
    switch (phase) {
        case JobPhase::queued: return QStringLiteral("排队中");
        case JobPhase::uploading: return QStringLiteral("上传中");
        case JobPhase::submitted: return QStringLiteral("预处理成功");
        case JobPhase::success: return QStringLiteral("已入库");
        case JobPhase::recognized: return QStringLiteral("识别成功 · 未生成凭证");
        case JobPhase::failed: return QStringLiteral("失败");
        case JobPhase::cancelled: return QStringLiteral("已取消");
    }
    return {};
}

// A fixed fraction per phase, not measured bytes. A failed or cancelled job reports 1 when it has
// a posting id (the service had accepted the file, e.g. it failed later at a status refresh) and 0
// when it never got one.
double BatchJob::uploadProgress() const {
    switch (phase) {
        case JobPhase::queued: return 0;
        case JobPhase::uploading: return 0.55;
        case JobPhase::submitted:
        case JobPhase::success:
        case JobPhase::recognized: return 1;
        case JobPhase::failed:
        case JobPhase::cancelled: return postingId.empty() ? 0 : 1;
    }
    return 0;
}

// Seeds the tax id that followSession compares against, so its first call with the same company
// selected does not reload the list.
PostingPageModel::PostingPageModel(PostingDeps deps, QObject* parent) : QObject(parent), d_(deps) {
    lastTaxId_ = selectedTaxId();
}

// ---- state ----

int PostingPageModel::countOf(JobPhase phase) const {
    // Counts over every job of this visit, finished ones included; the per-phase counters are
    // built on this.
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(), [phase](const JobRef& j) { return j->phase == phase; }));
}

bool PostingPageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

std::optional<std::string> PostingPageModel::selectedTaxId() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return std::nullopt;
    return c->tax_id;
}

// Falls back to the current month when the session's period normalizes to an empty string, so an
// upload always carries a period.
std::string PostingPageModel::batchPeriod() const {
    const std::string p = PeriodUtil::normalize(d_.session.period());
    return p.empty() ? PeriodUtil::currentMonth() : p;
}

// Filled by loadLocalTasks and by persist after an import; an unknown key gives an empty string.
QString PostingPageModel::voucherLabelsFor(const std::string& postingKey) const {
    auto it = voucherLabels_.find(postingKey);
    return it == voucherLabels_.end() ? QString() : it->second;
}

// Only ids above zero are stored, so a hit always names a written voucher.
std::optional<int64_t> PostingPageModel::localVoucherIdFor(const std::string& postingKey) const {
    auto it = localVoucherIds_.find(postingKey);
    if (it == localVoucherIds_.end()) return std::nullopt;
    return it->second;
}

// Origins come from the ledger on each load and from startBatch for a file just uploaded; a task
// without one gives an empty line. The month part is added only when the period normalizes to
// something, and the file name only when it is not blank.
QString PostingPageModel::historyOriginLine(const PostingTaskDetail& task) const {
    auto it = origins_.find(task.postingKey());
    if (it == origins_.end()) return {};
    // The month first: a long file name is cut at the end of the line.
    QStringList parts;
    if (!PeriodUtil::normalize(it->second.period).empty())
        parts << QStringLiteral("入库属期 ") + qs(PeriodUtil::monthLabel(it->second.period));
    if (!isBlank(it->second.fileName)) parts << qs(trim(it->second.fileName));
    return parts.join(QStringLiteral(" · "));
}

// Drops history entries whose posting key is already a job of this visit, so a task uploaded now
// is shown once, as its job tile.
std::vector<PostingTaskDetail> PostingPageModel::pendingOnly() const {
    std::set<std::string> jobIds;
    for (const auto& j : jobs_)
        if (!j->postingId.empty()) jobIds.insert(j->postingId);
    std::vector<PostingTaskDetail> out;
    // A finished task stays here only while its import failed: it is shown with the reason and
    // the next refresh imports it again.
    for (const auto& t : history_)
        if (!jobIds.count(t.postingKey())) out.push_back(t);
    return out;
}

// ---- texts ----

QString PostingPageModel::statusLine() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return {};
    // Names the sidebar entry where the period is changed, as the sidebar names it.
    return qs(c->company_name) + QStringLiteral(" · 入库属期 ") + qs(PeriodUtil::monthLabel(batchPeriod())) +
           QStringLiteral("（可在「") + shellTitleFor(QStringLiteral("settings")) + QStringLiteral("」修改） · 上传后刷新状态入库");
}

// The checks run in this order: an upload under way wins over everything, then a missing company,
// then the queue size; e.g. 3 queued files give "开始智能分录（3）".
QString PostingPageModel::startLabel() const {
    if (running_) return QStringLiteral("上传中…");
    if (!hasCompany()) return QStringLiteral("开始智能分录（请先选择企业）");
    if (const int n = queuedCount(); n > 0) return QStringLiteral("开始智能分录（%1）").arg(n);
    return QStringLiteral("开始智能分录（请先选文件）");
}

// Empty when nothing is queued.
QString PostingPageModel::queuedLine() const {
    const int n = queuedCount();
    return n > 0 ? QStringLiteral("待上传 %1 个文件").arg(n) : QString();
}

// "本批" counts all jobs of this visit whatever their phase, so it is at least queued plus
// uploading.
QString PostingPageModel::countersLine1() const {
    return QStringLiteral("本批 %1 · 排队 %2 · 上传中 %3")
        .arg(static_cast<int>(jobs_.size()))
        .arg(queuedCount())
        .arg(uploadingCount());
}

QString PostingPageModel::countersLine2() const {
    QString line =
        QStringLiteral("预处理成功 %1 · 已入库 %2 · 失败 %3").arg(submittedCount()).arg(successCount()).arg(failedCount());
    // The recognized count is appended only when nonzero.
    if (const int n = recognizedCount(); n > 0) line += QStringLiteral(" · 未生成凭证 %1").arg(n);
    return line;
}

QString PostingPageModel::emptyText() const {
    if (loadingTasks_) return QStringLiteral("加载中…");
    return QStringLiteral("先选择文件并上传。\n上传成功后本地缓存任务 ID；点「刷新状态」入库，成功后自动移出列表。");
}

// Gives at most kDetailLines entry lines; class_side 0 reads "借" and every other value "贷". With
// more entries a last line gives the full count: were kDetailLines 3, five entries would give
// three lines and "…共 5 行".
QStringList PostingPageModel::detailLines(const PostingTaskDetail& task) {
    QStringList out;
    const auto& entries = task.entries;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kDetailLines); ++i) {
        const auto& e = entries[i];
        out << (e.class_side == 0 ? QStringLiteral("借") : QStringLiteral("贷")) + QStringLiteral("  ") + qs(e.class_id) +
                   u' ' + qs(e.class_name) + QStringLiteral("  ") + qs(e.amount);
    }
    if (entries.size() > static_cast<size_t>(kDetailLines))
        out << QStringLiteral("…共 %1 行").arg(static_cast<int>(entries.size()));
    return out;
}

// ---- following the session ----

QCoro::Task<void> PostingPageModel::opened() {
    QPointer<PostingPageModel> self(this);
    SubjectSyncService& sync = d_.subjectSync;
    if (const auto& company = d_.session.selectedCompany()) {
        try {
            // A copy of the company, so the awaited call gets a value held in this coroutine frame
            // rather than in the session.
            const CompanyItem c = *company;
            auto ensure = sync.ensureForCompany(c);
            co_await std::move(ensure);
        } catch (...) {
            // The libraries catch up later; the task list does not depend on them.
        }
    }
    if (!self) co_return;
    auto load = loadLocalTasks();
    co_await std::move(load);
}

// Reloads only when the selected tax id changed since the last call; the load is posted to the
// next event-loop turn, and the timer is tied to this model so it is dropped if the model goes
// away first.
void PostingPageModel::followSession() {
    const auto taxId = selectedTaxId();
    if (lastTaxId_ && *lastTaxId_ == taxId) return;
    lastTaxId_ = taxId;
    QTimer::singleShot(0, this, [this] { loadLocalTasks(); });
}

// ---- picking and the queue ----

QCoro::Task<void> PostingPageModel::pickFiles() {
    if (running_) co_return;
    QPointer<PostingPageModel> self(this);
    QList<PickedLocalFile> files;
    try {
        auto pick = pickLocalFiles(QStringLiteral("选择文件"));
        files = co_await std::move(pick);
    } catch (...) {
        if (self) emit toast(QStringLiteral("选择文件失败：") + page_kit::failureText(std::current_exception()));
        co_return;
    }
    if (!self || files.isEmpty()) co_return;
    const QString label = QStringLiteral("已选 %1 个文件").arg(files.size());
    auto enqueue = enqueueFiles(std::move(files), label);
    co_await std::move(enqueue);
}

// A missing directory path means nothing was picked. A folder with no files still goes to
// enqueueFiles, which answers with "未找到可分录文件".
QCoro::Task<void> PostingPageModel::pickFolder() {
    if (running_) co_return;
    QPointer<PostingPageModel> self(this);
    PickedDirectory picked;
    try {
        auto pick = pickLocalDirectoryFiles();
        picked = co_await std::move(pick);
    } catch (...) {
        if (self) emit toast(QStringLiteral("选择文件夹失败：") + page_kit::failureText(std::current_exception()));
        co_return;
    }
    if (!self || !picked.directoryPath) co_return;
    const QString label = QStringLiteral("文件夹：") + *picked.directoryPath +
                          QStringLiteral("（%1 个文件）").arg(picked.files.size());
    auto enqueue = enqueueFiles(std::move(picked.files), label);
    co_await std::move(enqueue);
}

// Drops duplicates by the SHA-256 of each file's bytes in two stages: against every job of this
// visit and the earlier files of the same pick, then against the ledger when a company is
// selected. For 5 picked files, one already in the queue and one the ledger reports, 3 are added
// and the toast reads "已加入 3 · 跳过 本地重复 1 · 队列重复 1". The label and notice change only when
// something was added.
QCoro::Task<void> PostingPageModel::enqueueFiles(QList<PickedLocalFile> files, QString label) {
    QPointer<PostingPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    if (files.isEmpty()) {
        emit toast(QStringLiteral("未找到可分录文件"));
        co_return;
    }
    // With no company the key is empty and the ledger check is skipped, so only queue duplicates
    // are dropped.
    const std::string companyKey = trim(selectedTaxId().value_or(""));
    std::set<std::string> known;
    for (const auto& j : jobs_)
        if (!j->fileHash.empty()) known.insert(j->fileHash);

    std::vector<JobRef> added;
    int localDup = 0;
    int queueDup = 0;
    for (const auto& f : files) {
        const std::string hash = QCryptographicHash::hash(f.bytes, QCryptographicHash::Sha256).toHex().toStdString();
        if (known.count(hash)) {
            ++queueDup;
            continue;
        }
        // One ledger query per file, awaited in turn.
        if (!companyKey.empty()) {
            bool pending = false;
            try {
                auto ask = ledger.run([hash, companyKey](LocalLedger& l) { return l.existsPostingFileHash(hash, companyKey); });
                pending = co_await std::move(ask);
            } catch (...) {
                pending = false;  // checked again just before the upload
            }
            if (!self) co_return;
            if (pending) {
                ++localDup;
                continue;
            }
        }
        // Recording the hash now makes a second copy of the same bytes within this pick count as a
        // queue duplicate.
        known.insert(hash);
        auto job = std::make_shared<BatchJob>();
        job->fileName = f.name;
        job->bytes = f.bytes;
        job->fileHash = hash;
        added.push_back(std::move(job));
    }
    if (!self) co_return;

    if (!added.empty()) {
        const int n = static_cast<int>(added.size());
        jobs_.insert(jobs_.end(), added.begin(), added.end());
        pickLabel_ = label;
        notice_.reset();
        if (localDup == 0 && queueDup == 0) {
            emit toast(QStringLiteral("已加入队列 %1 个文件").arg(n));
        } else {
            std::vector<QString> parts;
            if (localDup) parts.push_back(QStringLiteral("本地重复 %1").arg(localDup));
            if (queueDup) parts.push_back(QStringLiteral("队列重复 %1").arg(queueDup));
            emit toast(QStringLiteral("已加入 %1 · 跳过 ").arg(n) + joinParts(parts));
        }
    } else {
        std::vector<QString> parts;
        if (localDup) parts.push_back(QStringLiteral("本地已处理 %1").arg(localDup));
        if (queueDup) parts.push_back(QStringLiteral("队列内重复 %1").arg(queueDup));
        emit toast(QStringLiteral("全部跳过（") + joinParts(parts) + QStringLiteral("）"));
    }
    emit changed();
}

// ---- the batch ----

QCoro::Task<void> PostingPageModel::startBatch() {
    QPointer<PostingPageModel> self(this);
    // The services outlive the page: what the service accepted is recorded through them.
    LedgerWorker& ledger = d_.ledger;
    PostingApi& posting = d_.posting;
    AuthController& auth = d_.auth;

    const auto& company = d_.session.selectedCompany();
    if (!company) {
        emit toast(QStringLiteral("请先到「企业管理」新增并选中企业，再开始分录"));
        co_return;
    }
    if (auth.offline()) {
        emit toast(QStringLiteral("需要联网才能使用智能分录"));
        co_return;
    }
    // Checked after the company and offline checks, so those toasts appear even while a batch
    // runs.
    if (running_) co_return;
    std::vector<JobRef> snapshot;
    for (const auto& j : jobs_)
        if (j->phase == JobPhase::queued) snapshot.push_back(j);
    if (snapshot.empty()) {
        emit toast(jobs_.empty() ? QStringLiteral("请先选择文件或文件夹加入队列")
                                 : QStringLiteral("队列中没有待上传文件（可重新选择文件）"));
        co_return;
    }
    running_ = true;
    stopRequested_ = false;
    notice_.reset();
    emit changed();

    // Period, note and tax id are fixed once for the whole batch; editing the note during the run
    // does not affect files not yet sent.
    const std::string period = batchPeriod();
    const std::string note = trim(note_.toStdString());
    const std::string taxId = company->tax_id;
    const int n = static_cast<int>(snapshot.size());
    int accepted = 0;
    int failed = 0;
    int k = 0;

    for (const JobRef& job : snapshot) {
        if (!self) co_return;
        // A stop is seen only between files. It cancels every queued job in jobs_, including ones
        // added after the snapshot was taken.
        if (stopRequested_) {
            for (const auto& j : jobs_) {
                if (j->phase != JobPhase::queued) continue;
                j->phase = JobPhase::cancelled;
                j->message = QStringLiteral("已停止");
            }
            break;
        }
        ++k;
        try {
            // Repeats the pick-time check, which is skipped without a company and treated as "not
            // present" when it fails.
            if (!job->fileHash.empty()) {
                const std::string hash = job->fileHash;
                auto ask = ledger.run([hash, taxId](LocalLedger& l) { return l.existsPostingFileHash(hash, taxId); });
                const bool pending = co_await std::move(ask);
                if (!self) co_return;
                if (pending) {
                    job->phase = JobPhase::failed;
                    job->message = QStringLiteral("本地已有相同文件，跳过上传");
                    ++failed;
                    emit changed();
                    continue;
                }
            }
            job->phase = JobPhase::uploading;
            job->message = QStringLiteral("正在上传 (%1/%2)…").arg(k).arg(n);
            emit changed();

            const QByteArray bytes = job->bytes;
            const std::string fileName = job->fileName.toStdString();
            auto upload = posting.generate(bytes, fileName, period, taxId, note);
            const PostingTaskBrief brief = co_await std::move(upload);
            auth.markOnline();

            AcceptedUpload accepted_;
            accepted_.bytes = bytes;
            accepted_.fileName = fileName;
            accepted_.fileHash = job->fileHash;
            accepted_.postingId = brief.postingId;
            accepted_.taxId = taxId;
            accepted_.userAsk = note;
            accepted_.period = period;
            accepted_.remoteId = brief.id;
            // A pending reply is recorded as processing; every other status is kept as the service
            // gave it.
            accepted_.status = brief.status == kPostingPending ? kPostingProcessing : brief.status;
            const int64_t status = accepted_.status;
            // A non-empty archiveError means the upload was recorded but its attachment was not
            // archived; the job still counts as accepted and the message names the reason.
            auto record = recordAcceptedUpload(ledger, accepted_);
            const RecordedUpload recorded = co_await std::move(record);
            if (!self) co_return;

            // The posting id is set only after the ledger record succeeded; a failure before this
            // leaves it empty, so retryJob treats the job as never sent and queues it again.
            job->postingId = brief.postingId;
            // Lets the history tile show month and file name before the next load reads them from
            // the ledger.
            origins_[brief.postingId] = TaskOrigin{fileName, period};
            const QString archiveNote = recorded.archiveError.empty()
                                            ? QString()
                                            : QStringLiteral("（附件归档失败：") + qs(recorded.archiveError) + QStringLiteral("）");
            // The reply's tax id is used unless it is blank, in which case the batch's own is
            // used.
            upsertHistory(acceptedTask(brief.id, brief.postingId, trim(brief.taxId).empty() ? taxId : brief.taxId,
                                       status, fileName));
            job->phase = JobPhase::submitted;
            job->message = QStringLiteral("预处理成功 · 任务 ") + qs(brief.postingId) + archiveNote +
                           QStringLiteral("\n可稍后刷新任务状态");
            ++accepted;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!self) co_return;
            job->phase = JobPhase::failed;
            job->message = friendlyFailure(error);
            ++failed;
        }
        emit changed();
    }
    if (!self) co_return;
    // Reached after the last file and after a stop; running_ is cleared before any held books
    // change is read.
    running_ = false;
    ++actionsEnded_;
    emit toast(QStringLiteral("上传结束：预处理成功 %1 · 失败 %2（未等待识别）").arg(accepted).arg(failed));
    emit changed();
    readBooksIfMoved();
}

// Only startBatch and refreshTaskStatuses set the flags checked here, and both end by calling
// readBooksIfMoved, so a change held meanwhile is not lost.
void PostingPageModel::booksChanged() {
    // An upload or a refresh under way holds its tiles and tasks in hand: the list is read once it ends.
    booksMoved_ = true;
    if (!running_ && !refreshing_) readBooksIfMoved();
}

// The flag is cleared as it is read, so several changes during one action give a single reload.
void PostingPageModel::readBooksIfMoved() {
    if (std::exchange(booksMoved_, false)) loadLocalTasks();
}

// Only sets a flag; the file being uploaded finishes and startBatch stops before the next one.
void PostingPageModel::stopBatch() {
    if (!running_) return;
    stopRequested_ = true;
    emit toast(QStringLiteral("将在当前文件上传完成后停止"));
    emit changed();
}

// Refused while a batch runs, since its stop step cancels the queued jobs it still finds in jobs_.
void PostingPageModel::clearQueued() {
    if (running_) return;
    std::erase_if(jobs_, [](const JobRef& j) { return j->phase == JobPhase::queued; });
    emit changed();
}

// A job that never got a posting id is queued again and a full batch is started, sending every
// queued job, not only this one. A job with a posting id is retried by the service under that id;
// the ledger records the retry, the job takes the new posting id and the history gets a processing
// placeholder.
QCoro::Task<void> PostingPageModel::retryJob(JobRef job) {
    QPointer<PostingPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    PostingApi& posting = d_.posting;
    if (running_) {
        emit toast(QStringLiteral("批量上传进行中，请稍候"));
        co_return;
    }
    const auto& company = d_.session.selectedCompany();
    if (!company) {
        emit toast(QStringLiteral("请先选择企业"));
        co_return;
    }
    if (job->postingId.empty()) {
        // Never reached the service: back in the queue, and the whole queue runs again.
        job->phase = JobPhase::queued;
        job->message.clear();
        job->detail.reset();
        emit changed();
        auto batch = startBatch();
        co_await std::move(batch);
        co_return;
    }
    const std::string taxId = company->tax_id;
    // Kept because job->postingId is replaced by the reply's id; recordRetriedTask gets both.
    const std::string previousId = job->postingId;
    job->phase = JobPhase::uploading;
    job->message = QStringLiteral("提交重试…");
    emit changed();
    try {
        auto retry = posting.retry(previousId);
        const PostingTaskBrief brief = co_await std::move(retry);
        auto record = recordRetriedTask(ledger, previousId, brief, job->fileName.toStdString(), job->fileHash, taxId);
        co_await std::move(record);
        if (!self) co_return;
        job->postingId = brief.postingId;
        upsertHistory(acceptedTask(brief.id, brief.postingId, taxId, kPostingProcessing, job->fileName.toStdString()));
        job->phase = JobPhase::submitted;
        job->message = QStringLiteral("预处理成功 · 任务 ") + qs(brief.postingId) + QStringLiteral("\n可稍后刷新任务状态");
        emit toast(QStringLiteral("已重新提交，请刷新任务状态"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        job->phase = JobPhase::failed;
        job->message = page_kit::failureText(error);
    }
    // Counted whether the retry succeeded or failed; on the requeue path startBatch does its own
    // counting.
    ++actionsEnded_;
    emit changed();
}

// ---- the history ----

QCoro::Task<void> PostingPageModel::loadLocalTasks() {
    QPointer<PostingPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    const int seq = ++loadSeq_;
    loadingTasks_ = true;
    notice_.reset();
    emit changed();
    const std::optional<std::string> taxId = selectedTaxId();
    try {
        struct Read {
            std::vector<PostingTaskDetail> tasks;
            std::map<std::string, int64_t> vouchers;
            std::map<std::string, QString> labels;
            std::map<std::string, TaskOrigin> origins;
        };
        auto read = ledger.run([taxId](LocalLedger& l) {
            Read r;
            r.tasks = l.listActiveLocalPostingTasks(taxId);
            for (const auto& t : r.tasks) {
                const std::string key = t.postingKey();
                const auto id = l.localVoucherIdOf(key);
                // Ids of zero or less are not stored, matching localVoucherIdFor.
                if (id && *id > 0) r.vouchers[key] = *id;
                if (const QString labels = postingVoucherLabelsText(l.postingVoucherLabels(key)); !labels.isEmpty()) r.labels[key] = labels;
                if (const auto o = l.localPostingTaskOrigin(key)) r.origins[key] = TaskOrigin{o->sourceFileName, o->period};
            }
            return r;
        });
        Read result = co_await std::move(read);
        if (!self) co_return;
        if (seq == loadSeq_) {
            history_ = std::move(result.tasks);
            localVoucherIds_ = std::move(result.vouchers);
            voucherLabels_ = std::move(result.labels);
            origins_ = std::move(result.origins);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        if (seq == loadSeq_) notice_ = page_kit::failureText(error);
    }
    if (!self || seq != loadSeq_) co_return;
    loadingTasks_ = false;
    ++loadsEnded_;
    emit changed();
}

// Replaces a matching entry in place, keeping its position; an unknown task goes to the front, so
// a new upload appears at the top of the history.
void PostingPageModel::upsertHistory(const PostingTaskDetail& task) {
    auto it = std::find_if(history_.begin(), history_.end(),
                           [&](const PostingTaskDetail& h) { return sameTask(h, task.posting_id, task.id); });
    if (it != history_.end()) {
        *it = task;
    } else {
        history_.insert(history_.begin(), task);
    }
}

// Imports a fetched task into the books through importFetchedTask. Company and session period are
// copied before the first await, so a change of selection meanwhile does not mix two companies.
// When a voucher was written, its id and labels are stored and the subject sync is started; a
// succeeded task leaves the history; then the workbench to-dos are refreshed.
QCoro::Task<void> PostingPageModel::persist(PostingTaskDetail task, std::string askedId) {
    QPointer<PostingPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    SubjectSyncService& sync = d_.subjectSync;
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    const std::string sessionPeriod = d_.session.period();
    auto import = importFetchedTask(ledger, task, askedId, company, sessionPeriod);
    const std::optional<ImportPostingResult> result = co_await std::move(import);
    // Without a result nothing more happens: a succeeded task stays in the history and the to-dos
    // are not refreshed.
    if (!result || !self) co_return;
    if (result->voucherId > 0) {
        localVoucherIds_[result->postingId] = result->voucherId;
        try {
            auto read = ledger.run([key = result->postingId](LocalLedger& l) { return l.postingVoucherLabels(key); });
            const std::vector<std::string> labels = co_await std::move(read);
            if (!self) co_return;
            voucherLabels_[result->postingId] = postingVoucherLabelsText(labels);
        } catch (...) {
            // The tile names the vouchers at the next load.
        }
        if (!self) co_return;
        // Prefers the selected company's tax id and falls back to the task's own.
        const std::string taxId = company ? trim(company->tax_id) : trim(task.tax_id);
        if (!taxId.empty()) sync.afterPostingSuccess(taxId);  // runs on by itself
    }
    // Removed here whether or not a voucher was written; refreshTaskStatuses does not put a
    // succeeded task back.
    if (task.status == kPostingSucceeded)
        std::erase_if(history_, [&](const PostingTaskDetail& h) { return sameTask(h, task.posting_id, task.id); });
    try {
        const std::optional<std::string> period =
            sessionPeriod.empty() ? std::nullopt : std::optional<std::string>(sessionPeriod);
        auto todos = ledger.run([period](LocalLedger& l) { l.refreshWorkbenchTodos(period); });
        co_await std::move(todos);
    } catch (...) {
        // The task is in the books; the to-dos catch up at their next refresh.
    }
}

// Fetches two sets of tasks: jobs of this visit that have a posting id and are submitted, failed
// or recognized (success is already in the books, cancelled is skipped), then history tasks not
// covered by a job, each posting id once. Each fetched task is imported through persist before the
// job's phase is set from its status. At the end the toast gives the counts, the local list is
// reloaded and, if any task finished, the subject sync is awaited.
QCoro::Task<void> PostingPageModel::refreshTaskStatuses() {
    QPointer<PostingPageModel> self(this);
    PostingApi& posting = d_.posting;
    AuthController& auth = d_.auth;
    SubjectSyncService& sync = d_.subjectSync;
    if (running_ || refreshing_) co_return;

    std::vector<JobRef> jobs;
    std::set<std::string> jobIds;
    for (const auto& j : jobs_) {
        if (j->postingId.empty() || j->phase == JobPhase::cancelled) continue;
        const bool wanted = j->phase == JobPhase::submitted || j->phase == JobPhase::failed ||
                            j->phase == JobPhase::recognized;
        if (!wanted) continue;
        jobs.push_back(j);
        jobIds.insert(j->postingId);
    }
    // Finished tasks are still listed only while their import failed: they are fetched again.
    std::vector<std::string> historyIds;
    for (const auto& t : history_)
        if (!t.posting_id.empty() && !jobIds.count(t.posting_id) &&
            std::find(historyIds.begin(), historyIds.end(), t.posting_id) == historyIds.end())
            historyIds.push_back(t.posting_id);
    // This check comes before the offline one, so offline with nothing to fetch still gives
    // "没有待查询的任务 ID".
    if (jobs.empty() && historyIds.empty()) {
        emit toast(QStringLiteral("没有待查询的任务 ID"));
        co_return;
    }
    if (auth.offline()) {
        emit toast(QStringLiteral("需要联网才能查询任务状态"));
        co_return;
    }
    refreshing_ = true;
    notice_.reset();
    emit changed();
    int done = 0;
    int processing = 0;
    int failed = 0;
    QStringList mismatched;
    // Taken at the start, so the sync at the end targets the company the refresh began with.
    const std::string taxId = trim(selectedTaxId().value_or(""));

    try {
        for (const JobRef& job : jobs) {
            if (!self) co_return;
            try {
                const std::string id = job->postingId;
                auto read = posting.get(id);
                const PostingTaskDetail task = co_await std::move(read);
                if (!self) co_return;
                auto save = persist(task, id);
                co_await std::move(save);
                if (!self) co_return;
                // The job keeps the fetched detail; the local voucher id is read back from the map
                // persist has just updated.
                job->detail = task;
                if (task.status != kPostingSucceeded) upsertHistory(task);
                job->localVoucherId = localVoucherIdFor(task.posting_id);
                if (task.status == kPostingSucceeded) {
                    // "已入库" only when a voucher was written.
                    if (job->localVoucherId && *job->localVoucherId > 0) {
                        job->phase = JobPhase::success;
                        const QString labels = voucherLabelsFor(task.posting_id);
                        job->message = QStringLiteral("已完成并入库 · ") +
                                       (labels.isEmpty() ? QStringLiteral("已生成凭证") : labels);
                    } else {
                        job->phase = JobPhase::recognized;
                        job->message = trim(task.summary).empty() ? QStringLiteral("识别成功，已同步本地") : qs(task.summary);
                    }
                    ++done;
                } else if (task.status == kPostingFailed) {
                    job->phase = JobPhase::failed;
                    job->message = task.error_msg.empty() ? QStringLiteral("识别失败") : qs(task.error_msg);
                    ++failed;
                } else {
                    job->phase = JobPhase::submitted;
                    job->message = QStringLiteral("预处理成功 · ") + qs(postingStatusLabel(task.status)) +
                                   QStringLiteral("（任务 ") + qs(job->postingId) + QStringLiteral("）");
                    ++processing;
                }
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                if (!self) co_return;
                job->message = QStringLiteral("查询失败：") + page_kit::failureText(error);
                ++failed;
            }
            emit changed();
        }
        for (const std::string& id : historyIds) {
            if (!self) co_return;
            try {
                auto read = posting.get(id);
                const PostingTaskDetail task = co_await std::move(read);
                if (!self) co_return;
                auto save = persist(task, id);
                co_await std::move(save);
                if (!self) co_return;
                // A succeeded task was already removed from the history by persist and is only
                // counted; others are put back with the fetched detail.
                if (task.status == kPostingSucceeded) {
                    ++done;
                } else if (task.status == kPostingFailed) {
                    upsertHistory(task);
                    ++failed;
                } else {
                    upsertHistory(task);
                    ++processing;
                }
            } catch (const LedgerError& e) {
                if (!self) co_return;
                // Ids whose import reported a task mismatch are listed after the counts in the
                // toast, e.g. "；" + the mismatch text + "：A、B".
                if (std::string(e.what()) == kPostingTaskMismatch) mismatched << qs(id);
                ++failed;
            } catch (...) {
                if (!self) co_return;
                ++failed;
            }
            emit changed();
        }
        // Reached whenever both loops finish, even if single fetches failed, since each one's
        // error is caught inside its loop.
        auth.markOnline();
        if (!self) co_return;
        QString text = QStringLiteral("状态刷新：已完成 %1 · 处理中 %2 · 失败 %3").arg(done).arg(processing).arg(failed);
        if (!mismatched.isEmpty())
            text += QStringLiteral("；") + QString::fromUtf8(kPostingTaskMismatch) + QStringLiteral("：") +
                    mismatched.join(QStringLiteral("、"));
        emit toast(text);
        // The list is read from the ledger before the sync, so the toast and the list reflect the
        // imports already done.
        auto reload = loadLocalTasks();
        co_await std::move(reload);
        if (done > 0 && !taxId.empty()) {
            auto after = sync.afterPostingSuccess(taxId);
            co_await std::move(after);
        }
    } catch (...) {
        // The flag below is cleared whatever ended the refresh; the user learns what ended it.
        const std::exception_ptr error = std::current_exception();
        if (self) emit toast(page_kit::failureText(error));
    }
    // refreshing_ is cleared after both the normal end and a caught error; only a destroyed model
    // skips it.
    if (!self) co_return;
    refreshing_ = false;
    ++actionsEnded_;
    emit changed();
    readBooksIfMoved();
}

// Refused while an upload or refresh runs, without a company, for a blank posting id, or offline.
// The service retries the task under its posting id, the ledger records the retry without a file
// hash, and a processing placeholder under the new id goes into the history. Failures become a
// toast and change no entry.
QCoro::Task<void> PostingPageModel::retryHistoryTask(PostingTaskDetail task) {
    QPointer<PostingPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    PostingApi& posting = d_.posting;
    if (running_ || refreshing_) {
        emit toast(QStringLiteral("请稍候再试"));
        co_return;
    }
    const auto& company = d_.session.selectedCompany();
    if (!company) {
        emit toast(QStringLiteral("请先选择企业"));
        co_return;
    }
    const std::string postingId = trim(task.posting_id);
    if (postingId.empty()) co_return;
    if (d_.auth.offline()) {
        emit toast(QStringLiteral("需要联网才能重试"));
        co_return;
    }
    const std::string taxId = company->tax_id;
    try {
        auto retry = posting.retry(postingId);
        const PostingTaskBrief brief = co_await std::move(retry);
        // Names the retried task by its summary, or by the new posting id when the summary is
        // empty.
        const std::string name = task.summary.empty() ? brief.postingId : task.summary;
        auto record = recordRetriedTask(ledger, postingId, brief, name, std::string(), taxId);
        co_await std::move(record);
        if (!self) co_return;
        upsertHistory(acceptedTask(brief.id, brief.postingId, taxId, kPostingProcessing, task.summary));
        emit toast(QStringLiteral("已重新提交，请刷新任务状态"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        emit toast(friendlyFailure(error));
    }
    ++actionsEnded_;
    emit changed();
}

// Keeps queued, uploading and submitted jobs: submitted ones still wait for a status refresh. The
// history list is not touched.
void PostingPageModel::clearFinished() {
    std::erase_if(jobs_, [](const JobRef& j) {
        return j->phase == JobPhase::success || j->phase == JobPhase::recognized || j->phase == JobPhase::failed ||
               j->phase == JobPhase::cancelled;
    });
    emit changed();
}

}  // namespace tavrino
