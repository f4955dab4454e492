/*
 * Records what the posting service accepted or returned in the local ledger, sending every ledger
 * write through LedgerWorker::run so each lambda receives the LocalLedger. recordAcceptedUpload
 * archives the uploaded bytes with AttachmentStore and then writes the task row with the archived
 * path. If either step throws, it writes the row again with an empty path. In every case it then
 * refreshes the period's to-dos, and it folds each failure into the returned RecordedUpload
 * instead of throwing. recordRetriedTask builds a resubmitted task's row from the older row's
 * origin. importFetchedTask checks a fetched task's id and tax id, picks a period and hands the
 * task to syncPostingTask.
 */
#include "session/posting_recorder.h"

#include <exception>

#include "local/local_ledger.h"
#include "platform/attachment_store.h"
#include "session/ledger_worker.h"
#include "util/error_text.h"
#include "util/errors.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Both row writes in recordAcceptedUpload take these options, so the row written with a path and
// the one written without it carry the same hash, remote id, status, ask and period.
PostingSourceFileOptions optionsOf(const AcceptedUpload& u) {
    PostingSourceFileOptions o;
    o.fileHash = u.fileHash;
    o.remoteId = u.remoteId;
    o.status = u.status;
    o.userAsk = u.userAsk;
    o.period = u.period;
    return o;
}

}  // namespace

QCoro::Task<RecordedUpload> recordAcceptedUpload(LedgerWorker& ledger, AcceptedUpload upload) {
    RecordedUpload out;
    // The exception is kept and handled after the try block because co_await may not appear inside
    // a catch handler, and the fallback write below has to be awaited.
    std::exception_ptr failure;
    try {
        AttachmentStore store;
        auto archiving = store.archive(upload.bytes, upload.fileName, upload.postingId, upload.taxId);
        const ArchivedAttachment archived = co_await std::move(archiving);
        // The path is stored before the row write. If only the row write then fails, the result
        // carries both this path and an archiveError.
        out.archivedPath = archived.path;
        const PostingSourceFileOptions options = optionsOf(upload);
        // Everything the lambda needs is captured by value, so it holds its own copies of the
        // upload, the archived result and the options.
        auto write = ledger.run([upload, archived, options](LocalLedger& l) {
            l.savePostingSourceFile(upload.fileName, archived.path, upload.postingId, upload.taxId, options);
        });
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The text comes from whichever step threw first: archiving, or the row write after a
        // successful archive.
        out.archiveError = userFacingText(failure);
        // If this second write also fails, the failure is swallowed and the result keeps only the
        // first error.
        try {
            // The task still exists on the service: remember it without the document.
            const PostingSourceFileOptions options = optionsOf(upload);
            auto write = ledger.run([upload, options](LocalLedger& l) {
                l.savePostingSourceFile(upload.fileName, std::string(), upload.postingId, upload.taxId, options);
            });
            co_await std::move(write);
        } catch (...) {
        }
    }
    try {
        // The period is copied into a named string so the lambda captures only that string and not
        // the whole upload.
        const std::string period = upload.period;
        auto todos = ledger.run([period](LocalLedger& l) { l.refreshWorkbenchTodos(period); });
        co_await std::move(todos);
        // A failed refresh leaves this flag false and adds no error text.
        out.todosRefreshed = true;
    } catch (...) {
        // The upload stands; the to-dos catch up at their next refresh.
    }
    co_return out;
}

// There is no try block here, so a failing ledger write reaches the caller through the awaited
// task.
QCoro::Task<void> recordRetriedTask(LedgerWorker& ledger, std::string previousPostingId, PostingTaskBrief brief,
                                    std::string fileName, std::string fileHash, std::string taxId) {
    auto write = ledger.run([previousPostingId, brief, fileName, fileHash, taxId](LocalLedger& l) {
        const auto origin = l.localPostingTaskOrigin(previousPostingId);
        // The ids are compared trimmed, so " P1" and "P1" count as the same row.
        const bool sameRow = trim(previousPostingId) == trim(brief.postingId);
        PostingSourceFileOptions o;
        // An empty new hash falls back to the old row's hash when one exists. Without an origin,
        // the given hash is kept even when it is empty.
        o.fileHash = fileHash.empty() && origin ? origin->fileHash : fileHash;
        o.remoteId = brief.id;
        o.status = kPostingProcessing;
        // Without an origin, the period stays at the options' default.
        if (origin) o.period = origin->period;
        // The same row keeps its document by itself; a new row is linked to the old one's.
        const std::string path = origin && !sameRow ? origin->sourceFilePath : std::string();
        // Example: a new row whose origin has the name "a.pdf" keeps "a.pdf" and the origin's
        // path. When the row is the same one, it takes fileName and an empty path.
        const std::string name = origin && !sameRow && !origin->sourceFileName.empty() ? origin->sourceFileName : fileName;
        l.savePostingSourceFile(name, path, brief.postingId, taxId, o);
    });
    co_await std::move(write);
}

QCoro::Task<std::optional<ImportPostingResult>> importFetchedTask(LedgerWorker& ledger, PostingTaskDetail task,
                                                                  std::string askedPostingId,
                                                                  std::optional<CompanyItem> company,
                                                                  std::string sessionPeriod) {
    // All checks run inside the ledger call, so a mismatch throws before syncPostingTask and
    // nothing is written.
    auto sync = ledger.run([task, askedPostingId, company, sessionPeriod](LocalLedger& l) {
        const std::string asked = trim(askedPostingId);
        // An empty or blank asked id is always treated as a mismatch.
        if (asked.empty() || trim(task.postingKey()) != asked) throw LedgerError(kPostingTaskMismatch);
        const auto origin = l.localPostingTaskOrigin(asked);
        // The origin row's tax id wins over the selected company's. Example: an origin with "A", a
        // company with "B" and a task with "A" passes the check.
        const std::string expectedTax = origin ? origin->taxId : company ? trim(company->tax_id) : std::string();
        if (expectedTax.empty() || trim(task.tax_id) != expectedTax) throw LedgerError(kPostingTaskMismatch);

        // The period falls back step by step: the origin's period normalized, then the session
        // period normalized, then the current month.
        std::string period = origin ? PeriodUtil::normalize(origin->period) : std::string();
        if (period.empty()) period = PeriodUtil::normalize(sessionPeriod);
        if (period.empty()) period = PeriodUtil::currentMonth();
        std::optional<std::string> name;
        // In the example above (origin "A", company "B"), no name is passed because the company's
        // tax id differs from the expected one.
        if (company && trim(company->tax_id) == expectedTax) name = company->company_name;
        return l.syncPostingTask(task, name, period);
    });
    co_return co_await std::move(sync);
}

}  // namespace tavrino
