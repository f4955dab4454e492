#pragma once
// Close state of months and years.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

// One company month's close state. A month without a close row is open.
struct PeriodCloseInfo {
    std::string period;
    bool closed = false;
    std::optional<int64_t> carryVoucherId;
    std::string closedAt;
};

// One company year's close state.
struct YearCloseInfo {
    std::optional<int64_t> carryVoucherId;
    bool closed = false;
    std::string closedAt;
};

struct MonthClosePreview {
    int64_t voucherCount = 0;
    int64_t unauditedCount = 0;
    double incomeTotal = 0;
    double expenseTotal = 0;
    bool closed = false;
    bool hasCarryVoucher = false;
    int64_t activeAssetCount = 0;
    int64_t depreciationDueCount = 0;
    double depreciationDueAmount = 0;
    bool depreciationDone = false;
    // Months close in order: the earliest month before this one, from the company's first month,
    // that is still open ("" when none, or when this month is closed). The close refuses while set.
    std::string earlierOpenPeriod;
    // What every door says while `earlierOpenPeriod` is set ("" otherwise).
    std::string orderRefusal;
};

struct YearClosePreview {
    int64_t year = 0;
    std::string decemberPeriod;
    bool decemberClosed = false;
    double yearProfit = 0;
    std::string profitClassId;
    std::string profitClassName;
    std::string targetClassId;
    std::string targetClassName;
    bool yearClosed = false;
    bool hasYearCloseVoucher = false;
    bool nextYearHasVouchers = false;
    std::string nextYearFirstPeriod;
};

// One month of the period overview: close state plus its live voucher count.
struct PeriodSummary {
    std::string period;
    bool closed = false;
    std::string closed_at;
    std::optional<int64_t> carry_voucher_id;
    bool has_voucher = false;
    std::optional<int64_t> voucher_count;  // present only for months with live vouchers

    // {"period","closed","closed_at","carry_voucher_id" (null when none),"has_voucher"[,"voucher_count"]}
    nlohmann::ordered_json toJson() const;
};

}  // namespace tavrino
