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
    // The statements read every live voucher of the company on each call (no stored opening
    // balances, nothing cached) and sum leaf subjects only. An anchor that is no valid month
    // throws std::invalid_argument("请选择有效的会计期间") before anything is read.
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
    // Income minus expense of the profit-and-loss leaves of the map not yet carried over.
    static double _unclosedProfitLossNet(const PlAggMap& map, const std::vector<std::string>& leafCodes);

    static double _parseAmount(std::string_view text);
    static bool _isPlCarryVoucher(const LocalVoucher& voucher);
    static bool _isCashSubject(std::string_view code, std::string_view name);
    static bool _isTaxCounterpart(std::string_view code, std::string_view name);
    static double _cashBalance(const std::vector<LocalVoucher>& vouchers,
                               const std::optional<std::string>& beforePeriod = std::nullopt,
                               const std::optional<std::string>& throughPeriod = std::nullopt);
    static CashFlowKey _classifyCashFlow(std::string_view code, std::string_view name, bool inflow);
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
