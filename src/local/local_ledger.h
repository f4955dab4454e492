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
    // Live vouchers of a company with their lines, newest period first, highest number first.
    // A non-blank `period` wins over `periods`; the keyword matches summary, date, posting id,
    // period, number and display number (记-3) literally.
    std::vector<LocalVoucher> listVouchers(const std::string& taxId,
                                           const std::optional<std::string>& period = std::nullopt,
                                           const std::optional<std::vector<std::string>>& periods = std::nullopt,
                                           const std::optional<std::string>& keyword = std::nullopt);
    // Vouchers in the trash, most recently trashed first.
    std::vector<LocalVoucher> listTrashedVouchers(const std::string& taxId,
                                                  const std::optional<std::string>& keyword = std::nullopt);
    // Any state (live, voided, in the trash).
    std::optional<LocalVoucher> getVoucherById(int64_t id);
    std::vector<LocalVoucherEntry> listVoucherEntries(int64_t voucherId);

    // Manual voucher from the voucher page: at least two balanced lines, an open period; the
    // date is moved into the period. Returns the new id.
    int64_t createManualVoucher(const std::string& taxId, const std::string& period, const std::string& date,
                                const std::string& summary, const std::vector<LocalVoucherEntry>& entries,
                                const std::string& operatorName);
    // Replaces date, summary and lines of a live, unaudited voucher of an open period.
    void updateVoucher(int64_t voucherId, const std::string& date, const std::string& summary,
                       const std::vector<LocalVoucherEntry>& entries, const std::string& operatorName);
    // Debit lines first, then credit lines, each in given order; line numbers from 1.
    static std::vector<LocalVoucherEntry> orderDebitThenCredit(const std::vector<LocalVoucherEntry>& entries);
    // Throws LedgerError("借贷不平衡：借 … / 贷 …") unless debit and credit agree within 0.005.
    static void _assertBalanced(const std::vector<LocalVoucherEntry>& entries);
    // Throws LedgerError("期间 … 已结账，不可增改凭证") when the company's month is closed.
    void _assertPeriodOpen(const std::string& taxId, const std::string& period);
    // System voucher (close carry-over, depreciation) in a transaction of its own; no checks,
    // no audit row; line summaries are kept as given. Returns the new id.
    int64_t _insertManualVoucher(const std::string& taxId, const std::string& period, const std::string& dateRecord,
                                 const std::string& resume, const std::vector<LocalVoucherEntry>& entries,
                                 int64_t auditStatus);
    // The same inside the caller's open transaction on `db` (StateError when none is open), so
    // that a voucher and the caller's own rows commit together.
    static int64_t _insertManualVoucherInTransaction(sql::Database& db, const std::string& taxId,
                                                     const std::string& period, const std::string& dateRecord,
                                                     const std::string& resume,
                                                     const std::vector<LocalVoucherEntry>& entries,
                                                     int64_t auditStatus);
    // Numbering rule of every writer: highest voucher_no of (tax_id, period, "记") in any state,
    // plus one. Read it inside the transaction that inserts the voucher.
    static int64_t _nextVoucherNo(sql::Database& db, const std::string& taxId, const std::string& period);
    // Low-level writer for writers that need more columns (posting id, attachment): inside the
    // caller's open transaction, numbers the voucher, inserts it with word "记", voided 0 and its
    // lines in the given order renumbered from 1, each line carrying the voucher's tax id. Fills
    // in id, voucher_word, voucher_no and the lines' ids, voucher_id, tax_id and line_no.
    static void _writeVoucherInTransaction(sql::Database& db, LocalVoucher& voucher);
    // end area: vouchers

    // ---- area: audit (ledger_audit.cpp) ----
    // Sets audit_status (1 audited, 0 unaudited) in any voucher state; an audit row only when
    // the status changes.
    void setVoucherAudit(int64_t voucherId, int64_t auditStatus, const std::string& operatorName);
    // Live, unaudited voucher of an open period into the trash.
    void moveVoucherToTrash(int64_t voucherId, const std::string& operatorName);
    // Trashed voucher back to live (period must be open); keeps its number and audit status.
    void restoreVoucherFromTrash(int64_t voucherId, const std::string& operatorName);
    // Deletes a trashed voucher and its lines; its attachment file goes only when it lies in the
    // owner's attachments folder and no other voucher refers to it.
    void permanentlyDeleteVoucher(int64_t voucherId, const std::string& operatorName);
    // One insert; opens no transaction, so a writer may call it inside its own before commit.
    void addAuditLog(const std::string& taxId, const std::string& action, const std::string& targetType,
                     const std::string& targetId, const std::string& summary, const std::string& operatorName,
                     const std::string& detailJson = "");
    // Newest first; blank filters are not applied.
    std::vector<AuditLogItem> listAuditLogs(int64_t limit, const std::optional<std::string>& targetType,
                                            const std::string& taxId,
                                            const std::optional<std::string>& targetId = std::nullopt);
    // "记-7（2024-03）": the voucher's display number with its period, as audit summaries use it.
    static std::string _voucherLabel(const std::string& word, int64_t number, const std::string& period);
    // end area: audit

    // ---- area: close_state (ledger_close_state.cpp) ----
    // The period text is matched exactly; no row reads as open.
    PeriodCloseInfo getPeriodClose(const std::string& taxId, const std::string& period);
    // Closed months of the company, oldest first.
    std::vector<PeriodCloseInfo> listClosedPeriods(const std::string& taxId);
    // Every month that has a close row or live vouchers, newest first, filtered by prefix and
    // close flag, at most `limit`.
    std::vector<PeriodSummary> listPeriodSummaries(const std::string& taxId, std::optional<bool> closed,
                                                   int64_t limit,
                                                   const std::optional<std::string>& periodPrefix = std::nullopt);
    YearCloseInfo getYearClose(const std::string& taxId, int64_t year);
    // end area: close_state

    // ---- area: companies (ledger_companies.cpp) ----
    // end area: companies

    // ---- area: todos (ledger_todos.cpp) ----
    // end area: todos

    // ---- area: subjects (ledger_subjects.cpp) ----
    // Active base subjects by code; with a standard, only those common to all standards or of it.
    std::vector<SubjectItem> listLocalBaseSubjects(std::optional<int64_t> standard = std::nullopt);
    std::vector<SubjectItem> listLocalCompanySubjects(const std::string& taxId);
    // Whole-catalogue replacement in one transaction; subjects with a blank code are skipped.
    void replaceBaseSubjects(const std::vector<SubjectItem>& subjects);
    void replaceCompanySubjects(const std::string& taxId, const std::vector<SubjectItem>& subjects);
    // Never throws: a failed read returns what was read so far.
    SubjectMetaMap _subjectMetaMap(const std::string& taxId);
    // Ancestors of a code: known codes that are proper prefixes (in their order), then the
    // code cut at 4, 7, 10 and 13 units when longer; no duplicates.
    static std::vector<std::string> _parentClassIds(std::string_view code, const std::vector<std::string>& knownCodes);
    static std::vector<std::string> _parentClassIds(std::string_view code, const SubjectMetaMap& knownCodes);
    // Subjects used by live vouchers and their ancestors, named from the catalogues or the lines.
    std::vector<LedgerSubject> listSubjects(const std::string& taxId);
    // end area: subjects

    // ---- area: books (ledger_books.cpp) ----
    static PlKind _plKind(std::string_view code, std::string_view name, int64_t classType = 0);
    static bool _isNonProfitLossAccount(std::string_view code, std::string_view name);
    static bool _isIncomeAccount(std::string_view code, std::string_view name);
    static bool _isExpenseAccount(std::string_view code, std::string_view name);
    // Codes of the rows that no other row's code begins with, in first-occurrence order.
    static std::vector<std::string> _leafBalanceClassIds(const std::vector<SubjectBalanceRow>& rows);
    // end area: books

    // ---- area: statements (ledger_statements.cpp) ----
    // end area: statements

    // ---- area: opening_balances (ledger_opening_balances.cpp) ----
    // end area: opening_balances

    // ---- area: posting_cache (ledger_posting_cache.cpp) ----
    // end area: posting_cache

    // ---- area: declare_data (ledger_declare_data.cpp) ----
    // end area: declare_data

    // ---- area: invoices (ledger_invoices.cpp) ----
    // end area: invoices

    // ---- area: bank_receipts (ledger_bank_receipts.cpp) ----
    // end area: bank_receipts

    // ---- area: assets (ledger_assets.cpp) ----
    // Assets of a company ordered by number (case-insensitive); the keyword matches number, name or
    // category label; the month bounds limit the start-of-use month (swapped when reversed).
    std::vector<LocalFixedAsset> listFixedAssets(const std::string& taxId, bool includeDisposed = true,
                                                 const std::string& keyword = "",
                                                 const std::optional<std::string>& periodFrom = std::nullopt,
                                                 const std::optional<std::string>& periodTo = std::nullopt);
    // By row id alone, whatever the company.
    std::optional<LocalFixedAsset> getFixedAsset(int64_t id);
    // Creates (no id) or edits an asset; returns its row id.
    int64_t upsertFixedAsset(const FixedAssetUpsert& input);
    // Unknown ids are ignored; an asset that has depreciated cannot be deleted.
    void deleteFixedAsset(int64_t id);
    void setFixedAssetStatus(int64_t id, const std::string& status);
    // The next free number for a category prefix, e.g. DZ-0001.
    std::string _nextAssetNo(const std::string& taxId, const std::string& prefix);

    bool hasDepreciationForPeriod(const std::string& taxId, const std::string& period);
    DepreciationPreview previewDepreciation(const std::string& taxId, const std::string& period);
    // Posts the month's depreciation voucher, the per-asset records and the asset updates together.
    DepreciationRunResult runMonthlyDepreciation(const std::string& period, const std::string& taxId);
    // Depreciation records with their assets, newest month first; the limit is held to 1..50.
    std::vector<AssetDepreciationSummary> listAssetDepreciationSummaries(const std::string& taxId,
                                                                         const std::optional<std::string>& period,
                                                                         const std::optional<std::string>& keyword,
                                                                         int64_t limit);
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
