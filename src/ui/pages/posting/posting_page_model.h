#pragma once
// The state and actions of the smart-posting page: the in-memory queue of picked documents,
// uploaded strictly one at a time for the selected company and period, and the history of the
// local posting tasks still waiting, failed, or finished without their import, with the status
// refresh that imports finished tasks into the books.
//
// What the service accepted is written by the services layer (session/posting_recorder.h) and
// survives the page; the model only keeps its own copy. Every continuation checks that the model
// still exists, and only the newest load of the local tasks applies its result.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/posting_task.h"
#include "widgets/file_picking.h"

namespace tavrino {

class AppSession;
class AuthController;
class LedgerWorker;
class PostingApi;
class SubjectSyncService;

struct PostingDeps {
    LedgerWorker& ledger;
    AppSession& session;
    AuthController& auth;
    PostingApi& posting;
    SubjectSyncService& subjectSync;
};

// success: finished and a voucher written; recognized: finished without a voucher (nothing to
// book, or not yet), so a later refresh asks again.
enum class JobPhase { queued, uploading, submitted, success, recognized, failed, cancelled };

// 排队中, 上传中, 预处理成功, 已入库, 识别成功 · 未生成凭证, 失败, 已取消
QString jobPhaseLabel(JobPhase phase);

// One picked file in the queue.
struct BatchJob {
    QString fileName;
    QByteArray bytes;
    std::string fileHash;  // SHA-256, lower-case hexadecimal
    JobPhase phase = JobPhase::queued;
    std::string postingId;  // once the service accepted the file
    QString message;
    std::optional<PostingTaskDetail> detail;  // as last fetched by a status refresh
    std::optional<int64_t> localVoucherId;

    // 0 queued and uploading-before-acceptance steps, 0.55 uploading, 1 once the service has the file.
    double uploadProgress() const;
};
// Jobs are shared with the running actions, which may outlive their removal from the list.
using JobRef = std::shared_ptr<BatchJob>;

class PostingPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kDetailLines = 6;

    explicit PostingPageModel(PostingDeps deps, QObject* parent = nullptr);

    // ---- state ----
    const QString& note() const { return note_; }
    void setNote(const QString& note) { note_ = note; }
    const std::vector<JobRef>& jobs() const { return jobs_; }
    const std::vector<PostingTaskDetail>& history() const { return history_; }
    std::optional<int64_t> localVoucherIdFor(const std::string& postingKey) const;
    // The task's vouchers as the books name them, "记-3、记-4"; empty when it has none.
    QString voucherLabelsFor(const std::string& postingKey) const;
    // What a history entry was made from: the month it was uploaded for ("入库属期") and the
    // picked file's name, joined by " · "; empty when the books do not know.
    QString historyOriginLine(const PostingTaskDetail& task) const;
    bool running() const { return running_; }
    bool stopRequested() const { return stopRequested_; }
    bool loadingTasks() const { return loadingTasks_; }
    bool refreshing() const { return refreshing_; }
    const std::optional<QString>& pickLabel() const { return pickLabel_; }
    const std::optional<QString>& notice() const { return notice_; }
    int loadsEnded() const { return loadsEnded_; }
    int actionsEnded() const { return actionsEnded_; }

    int queuedCount() const { return countOf(JobPhase::queued); }
    int uploadingCount() const { return countOf(JobPhase::uploading); }
    int submittedCount() const { return countOf(JobPhase::submitted); }
    int successCount() const { return countOf(JobPhase::success); }
    int recognizedCount() const { return countOf(JobPhase::recognized); }
    int failedCount() const { return countOf(JobPhase::failed); }

    bool hasCompany() const;
    // The history entries shown under "待处理 / 可重试": not a job's task, in list order.
    std::vector<PostingTaskDetail> pendingOnly() const;

    // ---- texts ----
    QString statusLine() const;  // with a company only
    QString startLabel() const;
    QString queuedLine() const;  // empty without queued jobs
    QString countersLine1() const;
    QString countersLine2() const;
    QString emptyText() const;
    // The entry lines of a fetched task: at most six, then "…共 n 行".
    static QStringList detailLines(const PostingTaskDetail& task);

    // ---- following the session ----
    // The first frame: subject libraries of the company, then the local tasks.
    QCoro::Task<void> opened();
    // A change of the selected company schedules a load after the current frame.
    void followSession();

    // ---- actions ----
    QCoro::Task<void> pickFiles();
    QCoro::Task<void> pickFolder();
    QCoro::Task<void> enqueueFiles(QList<PickedLocalFile> files, QString label);
    QCoro::Task<void> startBatch();
    void stopBatch();
    void clearQueued();
    QCoro::Task<void> retryJob(JobRef job);
    QCoro::Task<void> loadLocalTasks();
    // The books were written (by anyone): the task list is read again, at once or when the upload
    // or refresh under way ends.
    void booksChanged();
    void upsertHistory(const PostingTaskDetail& task);
    QCoro::Task<void> refreshTaskStatuses();
    QCoro::Task<void> retryHistoryTask(PostingTaskDetail task);
    void clearFinished();

signals:
    void changed();
    void toast(const QString& message);

private:
    void readBooksIfMoved();
    int countOf(JobPhase phase) const;
    std::optional<std::string> selectedTaxId() const;
    std::string batchPeriod() const;
    // Fetches nothing: hands a fetched task to the books and applies the result to the page.
    QCoro::Task<void> persist(PostingTaskDetail task, std::string askedId);

    PostingDeps d_;
    QString note_;
    std::vector<JobRef> jobs_;
    std::vector<PostingTaskDetail> history_;
    std::map<std::string, int64_t> localVoucherIds_;
    std::map<std::string, QString> voucherLabels_;  // by posting key
    bool booksMoved_ = false;  // the books were written while an upload or refresh ran
    struct TaskOrigin {
        std::string fileName;
        std::string period;
    };
    std::map<std::string, TaskOrigin> origins_;  // by posting key
    bool running_ = false;
    bool stopRequested_ = false;
    bool loadingTasks_ = false;
    bool refreshing_ = false;
    std::optional<QString> pickLabel_;
    std::optional<QString> notice_;
    std::optional<std::optional<std::string>> lastTaxId_;
    int loadSeq_ = 0;
    int loadsEnded_ = 0;
    int actionsEnded_ = 0;
};

}  // namespace tavrino
