#pragma once
// Financial statement records: balance sheet, income statement, cash-flow statement and the
// simplified report of the mobile answers. Plain values built per call; amounts are unrounded
// floating-point yuan (callers format them).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ordered_map.h"  // the per-code working maps of the builders

namespace tavrino {

// One two-sided row of the balance sheet: assets on the left, liabilities and equity on the right.
// Headings and empty sides carry row number 0 and amounts 0.
struct BalanceSheetRow {
    std::string leftName;
    int64_t leftRowNo = 0;
    double leftEnding = 0;
    double leftOpening = 0;
    bool leftIsTotal = false;
    bool leftIsHeading = false;
    std::string rightName;
    int64_t rightRowNo = 0;
    double rightEnding = 0;
    double rightOpening = 0;
    bool rightIsTotal = false;
    bool rightIsHeading = false;
};

struct BalanceSheetReport {
    std::string endDate;  // YYYY-MM-DD, last day of the span's last month
    std::string title;    // "资产负债表"
    std::string formNo;   // "会小企01表"
    std::vector<BalanceSheetRow> rows;
};

// One line of the income statement; the cash-flow statement uses the same record (row 0 for
// its section headings).
struct IncomeStatementLine {
    std::string name;  // with its leading blanks
    int rowNo = 0;
    double ytdAmount = 0;
    double periodAmount = 0;
    bool bold = false;
};

struct IncomeStatementReport {
    std::string periodLabel;
    std::string title;
    std::string periodColumnLabel;
    std::string formNo;
    std::vector<IncomeStatementLine> lines;
};

struct CashFlowStatementReport {
    std::string periodLabel;
    std::string title;
    std::string periodColumnLabel;
    std::string formNo;
    std::vector<IncomeStatementLine> lines;
};

// The sixteen flow categories of the direct-method cash-flow statement; the direction is part of
// the category, the totals are non-negative.
enum class CashFlowKey {
    salesIn,
    otherOpIn,
    purchaseOut,
    payrollOut,
    taxOut,
    otherOpOut,
    investRecoverIn,
    investIncomeIn,
    disposeAssetIn,
    investPayOut,
    buyAssetOut,
    borrowIn,
    capitalIn,
    repayPrincipalOut,
    repayInterestOut,
    dividendOut,
};
inline constexpr int kCashFlowKeyCount = 16;
std::string_view cashFlowKeyName(CashFlowKey key);

// The simplified report of the mobile answers.
enum class FinancialReportType { income, balance, cashFlow };

struct ReportLine {
    std::string code;  // 一 二 三 四, 注 (note) or 校 (check line)
    std::string name;
    double amount = 0;
    int level = 1;  // 1 main line, 2 note or check line
    bool emphasized = false;
};

}  // namespace tavrino
