#pragma once
// What the local books keep of smart-posting tasks, written from the services layer so that it
// does not depend on the page that asked for it: once the posting service has accepted a
// document, its archived copy, the local task row and the workbench to-dos are written even when
// the page closes meanwhile (the page only skips its own updates and toasts then).
//
//   auto recorded = recordAcceptedUpload(worker, upload);   // awaited by the page, finishes without it
//
// It also checks a fetched task against what was asked for before the books import it.
#include <QByteArray>

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "api/posting_task_brief.h"
#include "models/company.h"
#include "models/import_result.h"
#include "models/posting_task.h"

namespace tavrino {

class LedgerWorker;

// The text a fetched task that belongs to another task or company is refused with.
inline constexpr const char* kPostingTaskMismatch = "任务与本地记录不符";

struct AcceptedUpload {
    QByteArray bytes;
    std::string fileName;
    std::string fileHash;
    std::string postingId;
    std::string taxId;
    std::string userAsk;
    std::string period;  // the period the task is booked in
    int64_t remoteId = 0;
    int64_t status = kPostingProcessing;
};

struct RecordedUpload {
    std::string archivedPath;  // empty when the copy could not be written
    std::string archiveError;  // why the copy or the task row failed; empty when both went through
    bool todosRefreshed = false;
};

// Archives the document, writes the task row (without a path when archiving or the first write
// failed) and refreshes the to-dos of the period. Never throws: what failed is in the result.
QCoro::Task<RecordedUpload> recordAcceptedUpload(LedgerWorker& ledger, AcceptedUpload upload);

// The task row of a resubmitted task (status 1): it keeps the period, the hash and the archived
// document of the task it replaces (`previousPostingId`, which may be the same id).
QCoro::Task<void> recordRetriedTask(LedgerWorker& ledger, std::string previousPostingId, PostingTaskBrief brief,
                                    std::string fileName, std::string fileHash, std::string taxId);

// Hands a fetched task to the books (LocalLedger::syncPostingTask) when it is the task asked for
// and belongs to the local row's company (without a row, the selected company's); otherwise
// throws LedgerError(kPostingTaskMismatch) and writes nothing. The task is booked in the period
// stored with its row, else in `sessionPeriod` (else the current month); the company's name is
// passed only when its tax id is the task's.
QCoro::Task<std::optional<ImportPostingResult>> importFetchedTask(LedgerWorker& ledger, PostingTaskDetail task,
                                                                  std::string askedPostingId,
                                                                  std::optional<CompanyItem> company,
                                                                  std::string sessionPeriod);

}  // namespace tavrino
