#pragma once
// LocalLedger: the one local accounting store of the window, one SQLite file per signed-in
// account. Synchronous and not thread-safe: it lives on the ledger worker's thread and is
// reached only through it. Declared here by area; each area is implemented in its own
// ledger_<area>.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/sqlite.h"
#include "models/audit_log.h"
#include "models/bank_receipt.h"
#include "models/books.h"
#include "models/company.h"
#include "models/declare_data.h"
#include "models/fixed_asset.h"
#include "models/import_result.h"
#include "models/invoice.h"
#include "models/open_item.h"
#include "models/opening_balance.h"
#include "models/period_close.h"
#include "models/posting_task.h"
#include "models/statements.h"
#include "models/subject.h"
#include "models/todo.h"
#include "models/voucher.h"
#include "util/period_util.h"

namespace tavrino {

class DataProtector;

class LocalLedger {
public:
    explicit LocalLedger(std::string supportDirectory);
    ~LocalLedger();
    LocalLedger(const LocalLedger&) = delete;
    LocalLedger& operator=(const LocalLedger&) = delete;

    // ---- area: lifecycle (ledger_lifecycle.cpp) ----
    static constexpr int kSchemaVersion = 20;
    void bindOwner(int64_t uid);
    void init();
    sql::Database& db();  // throws StateError("LocalLedger 未初始化") when closed
    bool isReady() const { return ready_; }
    int64_t ownerUid() const { return ownerUid_; }
    void closeDatabase();
    void reopenDatabase();
    void clearAllLocalData();
    std::string databaseFilePath() const;
    std::string supportDirectoryPath() const { return supportDir_; }
    void checkpointWal();
    int remapAttachmentAbsolutePaths(const std::string& newRoot);
    static std::optional<std::string> remapAttachmentsPath(const std::string& path, const std::string& newRoot);
    static std::string dbFileNameForUid(int64_t uid);
    static std::string attachmentsDirNameForUid(int64_t uid);
    // Secrets of company rows pass through this; without one they are stored as given.
    void setDataProtector(std::shared_ptr<DataProtector> protector) { protector_ = std::move(protector); }
    DataProtector* dataProtector() const { return protector_.get(); }
    // end area: lifecycle

    // ---- area: periods (ledger_periods.cpp) ----
    static std::string _nextPeriod(std::string_view text);
    static double _round2(double v);
    static std::string _dateForAccountingPeriod(std::string_view date, std::string_view period);
    static std::string _defaultPeriod();
    static std::optional<std::string> _normalizePeriodYm(const std::optional<std::string>& text);
    static std::string _periodEndDate(std::string_view text);
    // end area: periods

    // ---- area: vouchers (ledger_vouchers.cpp) ----
    // end area: vouchers

    // ---- area: audit (ledger_audit.cpp) ----
    // end area: audit

    // ---- area: close_state (ledger_close_state.cpp) ----
    // end area: close_state

    // ---- area: companies (ledger_companies.cpp) ----
    // end area: companies

    // ---- area: todos (ledger_todos.cpp) ----
    // end area: todos

    // ---- area: subjects (ledger_subjects.cpp) ----
    // end area: subjects

    // ---- area: books (ledger_books.cpp) ----
    // end area: books

    // ---- area: statements (ledger_statements.cpp) ----
    // end area: statements

    // ---- area: opening_balances (ledger_opening_balances.cpp) ----
    // Whether the company may still import opening balances: it has neither opening-balance
    // rows nor vouchers outside the trash (voided ones count).
    bool canImportOpeningBalance(const std::string& taxId);
    // Writes the task's entries as the company's opening balances of the month `period` (any
    // period form), replacing that month's rows; returns the number of rows written.
    // With onlyIntoNewBooks the import check above is made again inside the write transaction,
    // so that data booked since the caller's own check refuses it with LedgerError
    // "该账套已有数据，不能再次初始化期初余额" and nothing is written. The posting import, which
    // replaces a month's balances as such, passes false.
    int64_t replaceOpeningBalancesFromPosting(const std::string& period, const PostingTaskDetail& task,
                                              const std::string& taxId, bool onlyIntoNewBooks = true);
    // Maps with the keys class_id, class_name, debit, credit, as_of_period, updated_at, by code.
    std::vector<nlohmann::ordered_json> listOpeningBalanceSummaries(const std::string& taxId,
                                                                    const std::optional<std::string>& asOfPeriod,
                                                                    const std::optional<std::string>& classId,
                                                                    const std::string& keyword, int64_t limit);
    // end area: opening_balances

    // ---- area: posting_cache (ledger_posting_cache.cpp) ----
    // Local copy of the smart-posting tasks not yet in the books (local_posting_tasks).
    void savePostingSourceFile(const std::string& fileName, const std::string& filePath, const std::string& postingId,
                               const std::string& taxId, const PostingSourceFileOptions& options = {});
    void markPostingTaskFailedLocally(const std::string& message, const std::string& postingId);
    bool existsPostingFileHash(const std::string& fileHash, const std::string& taxId);
    std::optional<int64_t> localVoucherIdOf(const std::string& postingId);
    // Tasks still to show: pending, processing, failed, and succeeded ones whose import has not
    // gone through; drops the imported ones first. Absent or blank tax id: all companies.
    std::vector<PostingTaskDetail> listActiveLocalPostingTasks(const std::optional<std::string>& taxId = std::nullopt);
    // One row (column name to value) of local_posting_tasks as a task.
    static PostingTaskDetail _postingDetailFromLocalRow(const nlohmann::ordered_json& row);
    // Maps with the keys posting_id, status, summary, error_msg, balanced, period,
    // source_file_name, has_source_file, updated_at.
    std::vector<nlohmann::ordered_json> listLocalPostingTaskSummaries(const std::string& taxId, int64_t limit,
                                                                      const std::optional<std::string>& period = std::nullopt,
                                                                      std::optional<int64_t> status = std::nullopt,
                                                                      const std::string& keyword = "");
    void discardLocalPostingTask(const std::string& postingId);
    // Keeps the reason why a succeeded task could not be imported on its cached row, so that
    // the task stays listed with it until an import goes through.
    void _recordPostingImportFailure(const std::string& postingId, const std::string& message);
    // end area: posting_cache

    // ---- area: declare_data (ledger_declare_data.cpp) ----
    // end area: declare_data

    // ---- area: invoices (ledger_invoices.cpp) ----
    // end area: invoices

    // ---- area: bank_receipts (ledger_bank_receipts.cpp) ----
    // end area: bank_receipts

    // ---- area: assets (ledger_assets.cpp) ----
    // end area: assets

    // ---- area: close (ledger_close.cpp) ----
    // end area: close

    // ---- area: writeoff (ledger_writeoff.cpp) ----
    // end area: writeoff

    // ---- area: posting_import (ledger_posting_import.cpp) ----
    // end area: posting_import

private:
    void _claimLegacyIfNeeded(int64_t uid);

    std::string supportDir_;
    std::unique_ptr<sql::Database> db_;
    bool ready_ = false;
    int64_t ownerUid_ = 0;
    std::shared_ptr<DataProtector> protector_;
};

}  // namespace tavrino
