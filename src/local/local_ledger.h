#pragma once
// LocalLedger: the one local accounting store of the window, one SQLite file per signed-in
// account. Synchronous and not thread-safe: it lives on the ledger worker's thread and is
// reached only through it. Declared here by area; each area is implemented in its own
// ledger_<area>.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/ledger_result_cache.h"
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
class InstanceLock;

class LocalLedger {
public:
    explicit LocalLedger(std::string supportDirectory);
    ~LocalLedger();
    LocalLedger(const LocalLedger&) = delete;
    LocalLedger& operator=(const LocalLedger&) = delete;

    // ---- area: lifecycle (ledger_lifecycle.cpp) ----
    static constexpr int kSchemaVersion = 20;
    // While an owner is bound, this ledger holds the instance lock of the owner's file (a
    // ".lock" file beside it), also across closeDatabase/reopenDatabase; binding another owner
    // or destroying the ledger lets it go. A file another window holds throws LedgerInUseError.
    void bindOwner(int64_t uid);
    // Makes sure this ledger holds the bound owner's instance lock now, taking it again when the
    // lock file was removed or replaced meanwhile; throws LedgerInUseError when another window
    // holds it. A restore calls it before it marks its swap.
    void holdInstanceLock();
    void init();
    // Told how far the one-time filling of the kept sums has come when an open needs it (a file
    // written by another build or restored from a backup); called on the ledger's thread.
    void setOpenProgress(std::function<void(int percent)> progress) { openProgress_ = std::move(progress); }
    // Told how far the whole-file check has come when an open needs it (after an unclean exit).
    void setOpenCheckProgress(std::function<void(int percent)> progress) { openCheckProgress_ = std::move(progress); }
    sql::Database& db();  // throws StateError("LocalLedger 未初始化") when closed
    bool isReady() const { return ready_; }
    int64_t ownerUid() const { return ownerUid_; }
    void closeDatabase();
    void reopenDatabase();
    void clearAllLocalData();
    std::string databaseFilePath() const;
    std::string supportDirectoryPath() const { return supportDir_; }
    void checkpointWal();
    // How often the books were written: every row a statement of this ledger inserted, changed or
    // deleted in a table of the books, and one for each open (another file, or the same one
    // restored, holds other books). The to-do counts that reads refresh are no part of the books.
    // Callers compare two readings, taken on the ledger's thread.
    uint64_t booksWrites() const { return booksWrites_; }
    int remapAttachmentAbsolutePaths(const std::string& newRoot);
    // The same on any open ledger file (a restore's staged copy), in one transaction.
    static int remapAttachmentPathsIn(sql::Database& db, const std::string& newRoot);
    // Said once after a bind that had to finish or undo an interrupted restore: which books are live.
    std::optional<std::string> takeOpenNotice();
    static std::optional<std::string> remapAttachmentsPath(const std::string& path, const std::string& newRoot);
    static std::string dbFileNameForUid(int64_t uid);
    static std::string attachmentsDirNameForUid(int64_t uid);
    // Secrets of company rows pass through this; without one they are stored as given.
    void setDataProtector(std::shared_ptr<DataProtector> protector) { protector_ = std::move(protector); }
    DataProtector* dataProtector() const { return protector_.get(); }
    // The health check of the per-month line sums the books are read from, and of the kept
    // monthly cash flows: compares them with what the lines give, rebuilds the sums from the
    // lines when they differ and drops the flows of each month that differs (computed again
    // when shown). False when something differed (and has now been mended).
    bool checkLineSums();
    // The kept answers of the books and statements builders (voucher list, subject list, subject
    // balance sheet, general and detail ledgers, the three statements): a repeated call with nothing
    // written in between is answered from them. Emptied whenever the connection closes.
    const LedgerResultCache& resultCache() const { return resultCache_; }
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
    // The same vouchers without their lines, as one shared answer: a list page reads a voucher's
    // lines when it shows them, and a repeated call with nothing written in between copies nothing.
    std::shared_ptr<const std::vector<LocalVoucher>> listVoucherHeads(
        const std::string& taxId, const std::optional<std::string>& period = std::nullopt,
        const std::optional<std::vector<std::string>>& periods = std::nullopt,
        const std::optional<std::string>& keyword = std::nullopt);
    // The listing with lines as one shared answer, kept like listVouchers': readers of the same
    // months (the ledger checks) share it instead of copying it.
    std::shared_ptr<const std::vector<LocalVoucher>> listVouchersShared(
        const std::string& taxId, const std::optional<std::string>& period = std::nullopt,
        const std::optional<std::vector<std::string>>& periods = std::nullopt);
    // Live vouchers of the months, listed as listVouchers lists them, with only their lines whose
    // subject name, own summary and voucher summary, read as one text, contain `word` (vouchers
    // without such a line are left out): the few lines a rule about one kind of expense needs
    // from a year of them.
    std::vector<LocalVoucher> listVouchersMentioning(const std::string& taxId, const std::vector<std::string>& periods,
                                                     const std::string& word);
    // Vouchers in the trash, most recently trashed first.
    std::vector<LocalVoucher> listTrashedVouchers(const std::string& taxId,
                                                  const std::optional<std::string>& keyword = std::nullopt);
    // The month's vouchers in the trash, in the same order, without their lines.
    std::vector<LocalVoucher> listTrashedVoucherHeads(const std::string& taxId, const std::string& period);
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
    // Throws LedgerError("借贷不平衡：借 … / 贷 …", sums with two decimals) unless debit and credit
    // agree within 0.005.
    static void _assertBalanced(const std::vector<LocalVoucherEntry>& entries);
    // The rule of every voucher the books take, whoever writes it: each line has a subject and
    // an amount that is a plain decimal number (commas allowed) below kAmountBound; at least one
    // debit and one credit line; at least one line not zero ("凭证金额不能全为 0"); debit and
    // credit balance (_assertBalanced). Throws LedgerError naming the first line at fault by
    // its line number when it has one, else by its place (from 1) in the given order: writers check
    // the lines in the order and numbering their author saw, before putting debits first.
    static void _assertVoucherLines(const std::vector<LocalVoucherEntry>& entries);
    // Throws LedgerError("期间 … 已结账，不可增改凭证") when the company's month is closed.
    void _assertPeriodOpen(const std::string& taxId, const std::string& period);
    // The same on `db`, for a writer that checks inside its own transaction.
    static void _assertPeriodOpenIn(sql::Database& db, const std::string& taxId, const std::string& period);
    // System voucher (close carry-over, depreciation) in a transaction of its own; the checks of
    // _writeVoucherInTransaction, no audit row; line summaries are kept as given. Returns the new id.
    int64_t _insertManualVoucher(const std::string& taxId, const std::string& period, const std::string& dateRecord,
                                 const std::string& resume, const std::vector<LocalVoucherEntry>& entries,
                                 int64_t auditStatus);
    // The same inside the caller's open transaction on `db` (StateError when none is open), so
    // that a voucher and the caller's own rows commit together.
    static int64_t _insertManualVoucherInTransaction(sql::Database& db, const std::string& taxId,
                                                     const std::string& period, const std::string& dateRecord,
                                                     const std::string& resume,
                                                     const std::vector<LocalVoucherEntry>& entries,
                                                     int64_t auditStatus, bool intoClosedPeriod = false);
    // Numbering rule of every writer: highest voucher_no of (tax_id, period, "记") in any state,
    // plus one. Read it inside the transaction that inserts the voucher.
    static int64_t _nextVoucherNo(sql::Database& db, const std::string& taxId, const std::string& period);
    // Low-level writer for writers that need more columns (posting id, attachment): inside the
    // caller's open transaction, checks the lines (_assertVoucherLines) and that the period is
    // open, numbers the voucher, inserts it with word "记", voided 0 and its lines in the given
    // order renumbered from 1, each line carrying the voucher's tax id. Fills in id,
    // voucher_word, voucher_no and the lines' ids, voucher_id, tax_id and line_no. Only the
    // year-end carry-over goes into a closed month (its December): `intoClosedPeriod`.
    static void _writeVoucherInTransaction(sql::Database& db, LocalVoucher& voucher, bool intoClosedPeriod = false);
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
    static PeriodCloseInfo _periodCloseIn(sql::Database& db, const std::string& taxId, const std::string& period);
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
    // By name; a non-blank keyword matches name or tax id literally.
    std::vector<CompanyItem> listCompanies(const std::string& keyword = "");
    // The stored row (column -> value, passwords in their stored form), or none.
    std::optional<nlohmann::ordered_json> getLocalCompany(const std::string& taxId);
    // Inserts or replaces the company: a field not given keeps its stored value, a given one
    // (even empty) replaces it; name and tax id are stored trimmed.
    void upsertCompany(const std::string& companyName, const std::string& taxId, const CompanyFields& fields = {});
    // Removes the company and its to-dos; its books stay for a company re-added with that tax id.
    void deleteCompany(const std::string& taxId);
    // end area: companies

    // ---- area: todos (ledger_todos.cpp) ----
    std::vector<WorkbenchTodoRow> listTodos();
    // Rebuilds every company's "posting" and "audit" counts in one transaction; `period` limits
    // the audit count to one month.
    void refreshWorkbenchTodos(const std::optional<std::string>& period = std::nullopt);
    // Keeps at most one row per company and type; a count below 1 leaves no row.
    void setTodo(const std::string& taxId, const std::string& companyName, const std::string& todoType, int64_t count);
    int64_t countPendingPostingTasks(const std::string& taxId);
    int64_t countUnauditedVouchers(const std::string& taxId, const std::optional<std::string>& period = std::nullopt);
    // Companies without secrets, by name, at most `limit` clamped to 1..200.
    std::vector<CompanySummary> listCompanySummaries(const std::optional<std::string>& accountingStandard,
                                                     const std::optional<std::string>& industry,
                                                     const std::optional<std::string>& keyword, int64_t limit,
                                                     const std::optional<std::string>& taxType,
                                                     const CompanySummaryFilter& filter = {});
    // Each company's state in one period, filtered by close, unaudited and pending flags.
    std::vector<CompanyStatusSummary> listCompanyStatusSummaries(
        const std::optional<std::string>& accountingStandard, std::optional<bool> closed,
        const std::optional<std::string>& industry, std::optional<bool> hasPendingPosting,
        std::optional<bool> hasUnaudited, const std::optional<std::string>& keyword, int64_t limit,
        const std::string& period, const std::optional<std::string>& taxType);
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
    // Per subject, the stored balance with the latest as-of month not after firstPeriod.
    // Never throws: a failed read gives no balances.
    std::vector<ApplicableOpeningBalance> _openingBalancesApplicable(const std::string& firstPeriod,
                                                                     const std::string& taxId);
    // Opening (before the first month, plus stored balances), period and ending amounts of every
    // code used and of its ancestors, sorted by code.
    std::vector<SubjectBalanceRow> subjectBalanceSheet(const std::vector<std::string>& periods,
                                                       const std::string& taxId);
    // Per code: an opening row, then for each month its month total and year-to-date rows.
    std::vector<GeneralLedgerRow> generalLedgerSheet(const std::vector<std::string>& periods,
                                                     const std::string& taxId);
    // Lines of the months on the code or any code beginning with it, by date, with running balance.
    std::vector<DetailLedgerRow> detailLedger(const std::string& classId, const std::vector<std::string>& periods,
                                              const std::string& taxId);
    // end area: books

    // ---- area: statements (ledger_statements.cpp) ----
    // The statements read the company's per-month line sums (the cash flows: the kept flows of
    // each month, a month not kept from its lines, in the order of listVouchers), and count
    // every booked code once (OwnParts). The balance sheet and the cash-flow statement's cash
    // start from the stored opening balances that 科目余额 applies (_openingBalancesApplicable);
    // the income statement and the cash flows are the months' vouchers alone. An anchor that is
    // no valid month throws LedgerError("请选择有效的会计期间") before anything is read.
    BalanceSheetReport buildBalanceSheet(std::string_view anchor, ReportGranularity granularity,
                                         const std::string& taxId);
    IncomeStatementReport buildIncomeStatement(std::string_view anchor, ReportGranularity granularity,
                                               const std::string& taxId);
    CashFlowStatementReport buildCashFlowStatement(std::string_view anchor, ReportGranularity granularity,
                                                   const std::string& taxId);

    // Per-code working sums of the balance sheet.
    struct PlAgg {
        std::string name;
        double debit = 0;
        double credit = 0;
    };
    using PlAggMap = InsertionOrderedMap<std::string, PlAgg>;
    // Nonzero entry amounts per code of the vouchers with period < beforePeriod and/or
    // period <= throughPeriod (text comparison); each code keeps its last non-empty name.
    static PlAggMap _aggregateNetBalances(const std::vector<LocalVoucher>& vouchers,
                                          const std::optional<std::string>& beforePeriod = std::nullopt,
                                          const std::optional<std::string>& throughPeriod = std::nullopt);
    // Income minus expense of the profit-and-loss codes of the map given, not yet carried over.
    static double _unclosedProfitLossNet(const PlAggMap& map, const std::vector<std::string>& codes);

    static bool _isCashSubject(std::string_view code, std::string_view name);
    static bool _isTaxCounterpart(std::string_view code, std::string_view name);
    static double _cashBalance(const std::vector<LocalVoucher>& vouchers,
                               const std::optional<std::string>& beforePeriod = std::nullopt,
                               const std::optional<std::string>& throughPeriod = std::nullopt);
    static CashFlowKey _classifyCashFlow(std::string_view code, std::string_view name, bool inflow);

    // The short report of the mobile answers: four or five lines over the subject balances of one
    // month, each code's own part once.
    std::vector<ReportLine> buildFinancialReport(std::string_view period, const std::string& taxId,
                                                 FinancialReportType type);
    // The month list of that report: the trimmed text cut to 7 characters, not normalised.
    static std::vector<std::string> expandPeriods(std::string_view period);
    // end area: statements

    // ---- area: opening_balances (ledger_opening_balances.cpp) ----
    // Whether the company may still import opening balances: it has neither opening-balance
    // rows nor vouchers outside the trash (voided ones count).
    bool canImportOpeningBalance(const std::string& taxId);
    // Writes the task's entries as the company's opening balances of the month `period` (any
    // period form), replacing that month's rows; returns the number of rows written.
    // With onlyIntoNewBooks the import check above is made again inside the write transaction,
    // so that data booked since the caller's own check refuses it with LedgerError
    // "该账套已有数据，不能再次初始化期初余额" and nothing is written. Both doors (the subject
    // balance page and the posting import) keep that rule; false only seeds fixtures.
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
    // An empty `filePath` keeps the stored document (path and name) and the voucher's link to it.
    void savePostingSourceFile(const std::string& fileName, const std::string& filePath, const std::string& postingId,
                               const std::string& taxId, const PostingSourceFileOptions& options = {});
    void markPostingTaskFailedLocally(const std::string& message, const std::string& postingId);
    bool existsPostingFileHash(const std::string& fileHash, const std::string& taxId);
    std::optional<int64_t> localVoucherIdOf(const std::string& postingId);
    // "记-3", "记-4": word and number of each live voucher of the task (its id, or its id, "#" and a
    // group, as the import names them; and the voucher the task is linked to), in the order written.
    std::vector<std::string> postingVoucherLabels(const std::string& postingId);
    // Company, period and document of the cached row; none without a row.
    std::optional<LocalPostingTaskOrigin> localPostingTaskOrigin(const std::string& postingId);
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
    std::vector<IitEmployeeRow> listIitEmployees(const std::string& period, const std::string& taxId);
    // Replaces the company's roster of the period in one transaction.
    void replaceIitEmployees(const std::vector<IitEmployeeRow>& rows, const std::string& period,
                             const std::string& taxId);
    std::vector<DeclarePartnerItem> listDeclarePartners(const std::string& taxId);
    // Replaces the company's partners in one transaction.
    void replaceDeclarePartners(const std::vector<DeclarePartnerItem>& partners, const std::string& taxId);
    std::vector<DeclareReportFile> listDeclareReports(const std::string& period, const std::string& taxId);
    void upsertDeclareReport(const std::string& fileName, const std::string& filePath, const std::string& period,
                             const std::string& reportType, const std::string& taxId);
    void clearDeclareReport(const std::string& period, const std::string& reportType, const std::string& taxId);
    // end area: declare_data

    // ---- area: invoices (ledger_invoices.cpp) ----
    // Period filter, first that applies: period, then periods, then periodPrefix.
    std::vector<LocalInvoice> listInvoices(const std::string& taxId, std::optional<int64_t> direction = std::nullopt,
                                           const std::string& keyword = "",
                                           const std::optional<std::string>& period = std::nullopt,
                                           const std::optional<std::string>& periodPrefix = std::nullopt,
                                           const std::optional<std::vector<std::string>>& periods = std::nullopt);
    // Updates the row with the given id, or inserts one when the id is absent; returns the id.
    int64_t upsertInvoice(const InvoiceUpsert& invoice);
    void deleteInvoice(int64_t id);
    // end area: invoices

    // ---- area: bank_receipts (ledger_bank_receipts.cpp) ----
    // The period a receipt is filed under, "YYYY-MM"; throws LedgerError("所属期间无效") for
    // anything that is not a real month, so no other text reaches a folder name.
    static std::string bankReceiptPeriod(std::string_view period);
    // "bank_receipts/YYYY-MM": the attachment sub-folder of a period (same check).
    static std::string bankReceiptFolder(std::string_view period);
    std::vector<LocalBankReceipt> listBankReceipts(const std::string& taxId, const std::string& keyword = "",
                                                   const std::optional<std::string>& period = std::nullopt,
                                                   const std::optional<std::string>& periodFrom = std::nullopt,
                                                   const std::optional<std::string>& periodTo = std::nullopt);
    std::optional<LocalBankReceipt> getBankReceipt(int64_t id);
    // `operatorName` (here and below): who the audit row names, the signed-in user of the page.
    int64_t archiveBankReceipt(const std::string& taxId, const std::string& period, const std::string& filePath,
                               const std::string& fileName, const std::string& resume,
                               const std::string& operatorName = "");
    void updateBankReceiptMeta(int64_t id, const std::string& period, const std::string& resume,
                               const std::string& operatorName = "");
    void deleteBankReceipt(int64_t id, const std::string& operatorName = "");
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
    // Unknown ids are ignored; an asset that has depreciated cannot be deleted. `operatorName`
    // (here and below) is who the audit row names: the signed-in user of the page that acted.
    void deleteFixedAsset(int64_t id, const std::string& operatorName = "");
    void setFixedAssetStatus(int64_t id, const std::string& status, const std::string& operatorName = "");
    // The next free number for a category prefix, e.g. DZ-0001.
    std::string _nextAssetNo(const std::string& taxId, const std::string& prefix);

    bool hasDepreciationForPeriod(const std::string& taxId, const std::string& period);
    DepreciationPreview previewDepreciation(const std::string& taxId, const std::string& period);
    // Posts the month's depreciation voucher, the per-asset records and the asset updates together.
    DepreciationRunResult runMonthlyDepreciation(const std::string& period, const std::string& taxId,
                                                 const std::string& operatorName = "");
    // The same inside the caller's open transaction (StateError when none is open): month close
    // posts it together with its carry-over.
    DepreciationRunResult _runMonthlyDepreciationInTransaction(const std::string& period, const std::string& taxId,
                                                               const std::string& operatorName);
    // Depreciation records with their assets, newest month first; the limit is held to 1..50.
    std::vector<AssetDepreciationSummary> listAssetDepreciationSummaries(const std::string& taxId,
                                                                         const std::optional<std::string>& period,
                                                                         const std::optional<std::string>& keyword,
                                                                         int64_t limit);
    // end area: assets

    // ---- area: close (ledger_close.cpp) ----
    // A subject chosen by the close runs: the current-year profit or the retained-earnings subject.
    struct CloseSubject {
        std::string classId;
        std::string className;
    };
    // One balance of a current-year profit subject at year end; a profit is negative.
    struct ProfitBalance {
        std::string classId;
        std::string className;
        double netDebit = 0;
    };

    MonthClosePreview previewMonthClose(const std::string& taxId, const std::string& period);
    // Due depreciation, audit (or forced audit), the carry-over voucher and the close row; the
    // depreciation's audit row names `operatorName`.
    ImportPostingResult runMonthClose(const std::string& period, const std::string& taxId, bool forceAuditAll = false,
                                      const std::string& operatorName = "");
    CloseSubject _resolveCurrentYearProfitSubject(const std::string& taxId);
    static bool _isCurrentYearProfitSubject(std::string_view classId, std::string_view className);

    YearClosePreview previewYearClose(const std::string& taxId, const std::string& period);
    // Moves the year-end current-year profit into retained earnings once December is closed.
    ImportPostingResult runYearClose(const std::string& period, const std::string& taxId);
    bool _nextYearHasVouchers(const std::string& taxId, int64_t year);
    CloseSubject _resolveRetainedEarningsSubject(const std::string& taxId);
    static bool _isRetainedEarningsSubject(std::string_view classId, std::string_view className);
    static std::vector<ProfitBalance> _yearProfitNets(const std::vector<SubjectBalanceRow>& rows,
                                                      const std::string& profitClassId,
                                                      const std::string& profitClassName);

    // Reopens the given months newest first; blanks and duplicates are dropped.
    void reopenPeriods(const std::string& taxId, const std::vector<std::string>& periods);
    void reopenPeriod(const std::string& taxId, const std::string& period);
    void reopenYearClose(const std::string& taxId, int64_t year);
    // Voids the month's depreciation voucher, gives the assets back what the month took and
    // drops the month's records, in one transaction.
    void _revertDepreciationForPeriod(const std::string& taxId, const std::string& period);
    // end area: close

    // ---- area: writeoff (ledger_writeoff.cpp) ----
    // Flows of the company, newest trade date first; a non-empty period (used as given) keeps
    // the flows whose trade date falls in that month.
    std::vector<BankFlowItem> listBankFlows(const std::string& period, const std::string& taxId);
    // Items of the company, newest period first; onlyOpen keeps the unsettled ones, a non-blank
    // period keeps items of that period or expected in it, a non-blank type that exact type.
    std::vector<OpenItem> listOpenItems(const std::string& taxId, bool onlyOpen,
                                        const std::optional<std::string>& itemType = std::nullopt,
                                        const std::optional<std::string>& period = std::nullopt);
    // Removes the flow row only; its voucher and the items written off against it stay.
    void deleteBankFlow(int64_t id);

    // Writes `amount` (default: the part of the flow not yet written off) off against the
    // item: a two-line voucher debiting the item's subject and crediting the bank, the item's
    // remaining and status, the flow's link when asked and the audit row, in one transaction.
    // Throws LedgerError with the message shown to the user. The audit row names `operatorName`.
    WriteOffResult writeOffBankFlow(const BankFlowItem& flow, const OpenItem& item,
                                    std::optional<double> amount = std::nullopt, bool linkFlow = true,
                                    const std::string& operatorName = "");
    // Unsettled items that the outflow may pay, best score first (stable among equals).
    std::vector<OpenItemMatchCandidate> rankOpenItemMatches(const BankFlowItem& flow,
                                                            const std::vector<OpenItem>& items) const;
    // 0, 25 or 30 by the item type's words found in the lower-cased `words`.
    static int64_t _openItemKeywordScore(std::string_view itemType, std::string_view words);
    // What a flow pays, guessed from its words; empty when unknown.
    static std::string _inferBankFlowMatchType(std::string_view resume, std::string_view counterpart);
    // The bank subject a write-off of the flow credits.
    SubjectCodeName _resolveBankSubject(const std::string& taxId, const BankFlowItem& flow);
    // The bank detail subject on the most lines of the company's live vouchers.
    std::optional<SubjectCodeName> _mostUsedBankDetail(const std::string& taxId);
    // The same over the live vouchers of one posting task (its id, or the id followed by "#").
    std::optional<SubjectCodeName> _bankDetailFromSourcePosting(const std::string& taxId, const std::string& postingId);
    static bool _isBankDetailClassId(std::string_view code);
    // What earlier committed write-offs have already applied of a flow, and the last voucher.
    BankFlowApplied _bankFlowApplied(const BankFlowItem& flow);
    // Inside the purge of a voucher: the items its write-off reduced get back what it took (the
    // row as it was, when nothing wrote it since), and flows linked to it are unlinked.
    static void _undoWriteOffsOfVoucher(sql::Database& db, int64_t voucherId);
    // True when bank flows are linked to the voucher or it is the voucher of a write-off.
    bool voucherSettlesBankFlows(int64_t voucherId);

    // Settles the unlinked outflows of the company's month without asking; one failure text
    // per failed flow. A flow partly written off by an earlier run gets only its remainder.
    AutoWriteOffResult autoWriteOffBankFlows(const std::string& period, const std::string& taxId);
    // Completes the month's own rows that lack what the matching reads: an unlinked outflow's
    // trade date that is not a full date, an unsettled item's blank expected pay period.
    void _repairWriteOffData(const std::string& period, const std::string& taxId);
    std::vector<OpenItem> _openItemsDueInFlowPeriod(const std::vector<OpenItem>& items, const BankFlowItem& flow,
                                                    const std::string& type) const;
    bool _writeOffTaxFeeFlow(const BankFlowItem& flow, const std::vector<OpenItem>& items);
    bool _writeOffPayrollFlow(const BankFlowItem& flow, const std::vector<OpenItem>& items);
    OpenItem _accrueTaxOpenItem(const std::string& type, const std::string& flowResume, const std::string& taxId,
                                const std::string& tradeDate, double amount);
    void _postBankFlowRemainderToNonOp(const BankFlowItem& flow, const std::string& type, double amount);
    void _postBankFlowToNonOpExpense(const BankFlowItem& flow, const std::string& type);
    void _postBankFlowCustom(const BankFlowItem& flow, const std::string& summary, double amount);
    static SubjectCodeName _taxExpenseSubject(std::string_view type);
    static SubjectCodeName _taxPayableSubject(std::string_view type);
    // end area: writeoff

    // ---- area: posting_import (ledger_posting_import.cpp) ----
    // The lines of one voucher to be written from a posting task.
    struct EntryVoucherGroup {
        std::string group;  // trimmed voucher_group; empty for the default group
        std::vector<PostingEntry> entries;
        std::string date;  // YYYY-MM-DD or empty
        std::string resume;
    };
    // A fixed asset that a posting task bought.
    struct FixedAssetProposal {
        std::string categoryId;
        std::string classId;
        std::string className;
        std::string name;
        std::string resume;
        int64_t usefulYears = 0;  // below 1: the category's default
        double value = 0;
    };

    // Refreshes the cached task and imports it once it has succeeded. Absent only when the task
    // has neither a posting id nor a positive id. `period` may be empty (taken from the entries).
    std::optional<ImportPostingResult> syncPostingTask(const PostingTaskDetail& detail,
                                                       const std::optional<std::string>& companyName,
                                                       const std::string& period);
    // The import itself: opening balances for a trial-balance task; otherwise vouchers, bank
    // flows, open items and the task link in one transaction, then bank subjects, fixed assets
    // and the automatic write-off.
    ImportPostingResult materializeVoucherFromPosting(const PostingTaskDetail& detail, const std::string& period);
    static std::string _resolveBookPeriod(const std::string& period, const PostingTaskDetail& detail);
    static std::optional<std::string> _periodFromEntries(const PostingTaskDetail& detail);
    static std::optional<std::string> _dateFromEntries(const PostingTaskDetail& detail);
    static std::vector<EntryVoucherGroup> _groupEntriesForVouchers(const std::vector<PostingEntry>& entries);

    // Open items of a task, at most once per posting id, inside the caller's open transaction on
    // `db` (StateError when none is open). Returns the number inserted.
    static int64_t _upsertOpenItemsFromPostingTxn(sql::Database& db, const PostingTaskDetail& detail,
                                                  const std::string& period, int64_t voucherId);
    // The same in a transaction of its own, for a task whose voucher already exists.
    int64_t _ensureOpenItemsForPosting(const PostingTaskDetail& detail, const std::string& period, int64_t voucherId);
    // Payroll and tax amounts owed, from the credit lines, when the service proposed no items.
    static std::vector<PostingOpenItemHint> _deriveOpenItemHintsFromEntries(const PostingTaskDetail& detail,
                                                                            const std::string& period);
    // Adds every bank sub-account (1002…) named by the lines to the company's chart when missing.
    void _ensureCompanyBankSubjectsFromEntries(const std::string& taxId, const std::vector<PostingEntry>& entries);

    // Registers the task's fixed assets once; returns how many were created. Register errors
    // are passed on after the assets created so far.
    int64_t _createFixedAssetsFromPosting(const PostingTaskDetail& detail, const std::string& period,
                                          const std::string& postingId, const std::string& taxId, int64_t voucherId);
    static std::vector<FixedAssetProposal> _fixedAssetHintsFromDetail(const PostingTaskDetail& detail);
    static std::string _guessAssetName(std::string_view resume, std::string_view className, std::string_view summary);
    static std::string _guessAssetCategoryId(std::string_view text);
    // end area: posting_import

private:
    // The builders themselves, behind the kept answers (ledger_result_cache.cpp).
    std::vector<LocalVoucher> _buildListVouchers(const std::string& taxId, const std::optional<std::string>& period,
                                                 const std::optional<std::vector<std::string>>& periods,
                                                 const std::optional<std::string>& keyword, bool withLines);
    std::vector<LedgerSubject> _buildListSubjects(const std::string& taxId);
    std::vector<SubjectBalanceRow> _buildSubjectBalanceSheet(const std::vector<std::string>& periods,
                                                             const std::string& taxId);
    std::vector<GeneralLedgerRow> _buildGeneralLedgerSheet(const std::vector<std::string>& periods,
                                                           const std::string& taxId);
    std::vector<DetailLedgerRow> _buildDetailLedger(const std::string& classId, const std::vector<std::string>& periods,
                                                    const std::string& taxId);
    BalanceSheetReport _buildBalanceSheet(std::string_view anchor, ReportGranularity granularity,
                                          const std::string& taxId);
    IncomeStatementReport _buildIncomeStatement(std::string_view anchor, ReportGranularity granularity,
                                                const std::string& taxId);
    CashFlowStatementReport _buildCashFlowStatement(std::string_view anchor, ReportGranularity granularity,
                                                    const std::string& taxId);
    template <class T, class Build, class Rows>
    T _cachedResult(const LedgerResultCache::Key& key, Build&& build, Rows&& rows);
    template <class T, class Build, class Rows>
    std::shared_ptr<const T> _cachedShared(const LedgerResultCache::Key& key, Build&& build, Rows&& rows);

    void _claimLegacyIfNeeded(int64_t uid);
    void _takeInstanceLock();

    std::string supportDir_;
    std::unique_ptr<sql::Database> db_;
    bool ready_ = false;
    int64_t ownerUid_ = 0;
    std::shared_ptr<DataProtector> protector_;
    std::unique_ptr<InstanceLock> instanceLock_;
    LedgerResultCache resultCache_;
    std::function<void(int)> openProgress_;
    std::function<void(int)> openCheckProgress_;
    std::string openNotice_;
    uint64_t booksWrites_ = 0;
};

}  // namespace tavrino
