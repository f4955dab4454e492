#pragma once
// The statements of a corporate-tax declaration, computed from the local books when declaring:
// income statement, balance sheet and cash-flow statement lines as the run request carries them.
// The declaration page and the agent's statements step both build it here, on the ledger's
// worker thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/period_util.h"

namespace tavrino {

class LocalLedger;
struct CompanyItem;

struct DeclareReportLinePayload {
    std::string name;  // as the statement holds it, blanks included
    int64_t rowNo = 0;
    double periodAmount = 0;
    double ytdAmount = 0;
    nlohmann::ordered_json toJson() const;
};

struct DeclareBalanceRowPayload {
    std::string side;  // "asset" or "liability"
    std::string name;
    int64_t rowNo = 0;
    double ending = 0;
    double opening = 0;
    nlohmann::ordered_json toJson() const;
};

struct DeclareReportsPayload {
    std::string granularity;  // "month", "quarter" or "year"
    std::string anchor;       // YYYY-MM: the last month of the declared tax period
    std::vector<DeclareReportLinePayload> income;
    std::vector<DeclareReportLinePayload> cashFlow;
    std::vector<DeclareBalanceRowPayload> balance;

    bool isEmpty() const { return income.empty() && cashFlow.empty() && balance.empty(); }
    nlohmann::ordered_json toJson() const;
};

class DeclareReportsBuilder {
public:
    // Month for a general taxpayer, quarter for a small-scale one (taxpayer type, then the name);
    // otherwise quarter only when the period is a quarter's last month.
    static ReportGranularity resolveGranularity(const CompanyItem& company, std::string_view period);

    // The tax period whose statements a declaration made in `filingPeriod` reports: a company
    // that is no general taxpayer declares in January, April, July and October for the quarter
    // just ended, so those months give the previous month (the quarter's last). Other periods
    // are themselves. "" for a period that is not valid.
    static std::string declaredPeriod(const CompanyItem& company, std::string_view filingPeriod);

    // The statements for a declaration in `period` (any form PeriodUtil accepts), anchored at
    // declaredPeriod, amounts to the cent as the statements show them. Throws LedgerError "属期无效"
    // before reading anything when the period is not valid, and "账本暂无可用报表数据，请先录入凭证后再
    // 申报" when the declared period (its month, or its quarter's months) has no live voucher.
    static DeclareReportsPayload buildFromLedger(const CompanyItem& company, LocalLedger& ledger,
                                                 std::string_view period, const std::string& taxId);
};

}  // namespace tavrino
