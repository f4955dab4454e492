/*
 * Builds the statement payload for a tax declaration from the local ledger. buildFromLedger first
 * maps the filing period to the declared period, and picks a granularity from the company's tax
 * type and name. It refuses a declared period that has no voucher. It then has the ledger build
 * the income statement, balance sheet and cash-flow statement, and copies their numbered lines,
 * rounded to cents, into the payload. The payload types serialize themselves through toJson.
 */
#include "local/declare_reports.h"

#include "local/agent/agent_common.h"
#include "local/local_ledger.h"
#include "models/company.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Tax type and company name are joined with a space, so a keyword found in either one counts.
std::string typeAndName(const CompanyItem& company) { return company.tax_type + " " + company.company_name; }

bool declaresMonthly(const CompanyItem& company) { return contains(typeAndName(company), "一般纳税"); }

const char* granularityName(ReportGranularity g) {
    switch (g) {
    case ReportGranularity::month: return "month";
    case ReportGranularity::quarter: return "quarter";
    case ReportGranularity::year: return "year";
    }
    // Reached only for a value outside the three enumerators.
    return "month";
}

// A line is reported only when it has a positive row number and a non-blank name; a line with row
// number 0 is left out.
bool reportable(const std::string& name, int64_t rowNo) { return rowNo > 0 && !isBlank(name); }

// Amounts go out to the cent as the statements show them, never as a float sum's tail
// (-8477.050000000001).
template <typename Lines>
std::vector<DeclareReportLinePayload> linesOf(const Lines& lines) {
    std::vector<DeclareReportLinePayload> out;
    // Income and cash-flow lines are both read as IncomeStatementLine, taking name, rowNo,
    // periodAmount and ytdAmount from each.
    for (const IncomeStatementLine& l : lines)
        if (reportable(l.name, l.rowNo))
            out.push_back({l.name, l.rowNo, agent::twoDecimalValue(l.periodAmount), agent::twoDecimalValue(l.ytdAmount)});
    return out;
}

}  // namespace

Json DeclareReportLinePayload::toJson() const {
    Json j = Json::object();
    j["name"] = name;
    j["row_no"] = rowNo;
    j["period_amount"] = periodAmount;
    j["ytd_amount"] = ytdAmount;
    return j;
}

Json DeclareBalanceRowPayload::toJson() const {
    Json j = Json::object();
    j["side"] = side;
    j["name"] = name;
    j["row_no"] = rowNo;
    j["ending"] = ending;
    j["opening"] = opening;
    return j;
}

Json DeclareReportsPayload::toJson() const {
    Json j = Json::object();
    j["granularity"] = granularity;
    j["anchor"] = anchor;
    auto array = [](const auto& items) {
        Json a = Json::array();
        for (const auto& item : items) a.push_back(item.toJson());
        return a;
    };
    j["income"] = array(income);
    j["cash_flow"] = array(cashFlow);
    j["balance"] = array(balance);
    return j;
}

ReportGranularity DeclareReportsBuilder::resolveGranularity(const CompanyItem& company, std::string_view period) {
    // A company whose type and name contain neither keyword gets quarter for 2024-06 and month for
    // 2024-05.
    if (declaresMonthly(company)) return ReportGranularity::month;
    if (contains(typeAndName(company), "小规模")) return ReportGranularity::quarter;
    const int m = PeriodUtil::monthOf(period);
    return (m == 3 || m == 6 || m == 9 || m == 12) ? ReportGranularity::quarter : ReportGranularity::month;
}

std::string DeclareReportsBuilder::declaredPeriod(const CompanyItem& company, std::string_view filingPeriod) {
    const std::string p = PeriodUtil::normalize(filingPeriod);
    if (p.empty() || declaresMonthly(company)) return p;
    const int m = PeriodUtil::monthOf(p);
    // A company that does not declare monthly and files in 2024-04 reports 2024-03, while filing
    // in 2024-05 reports 2024-05. A general taxpayer filing in 2024-04 reports 2024-04.
    return (m == 1 || m == 4 || m == 7 || m == 10) ? PeriodUtil::shift(p, -1) : p;
}

DeclareReportsPayload DeclareReportsBuilder::buildFromLedger(const CompanyItem& company, LocalLedger& ledger,
                                                             std::string_view period, const std::string& taxId) {
    const std::string anchor = declaredPeriod(company, period);
    if (anchor.empty()) throw LedgerError("属期无效");
    // Granularity is resolved on the anchor, not on the filing month. For a company with neither
    // keyword, filing in 2024-04 gives anchor 2024-03 and therefore quarter.
    const ReportGranularity g = resolveGranularity(company, anchor);
    // The statements always have their lines, so "nothing to report" is a declared period without
    // a single voucher: a declaration with flows would send the opening balances as the period.
    const auto vouchers = ledger.listVoucherHeads(taxId, std::nullopt, PeriodUtil::expandGranularity(anchor, g));
    if (vouchers->empty()) throw LedgerError("账本暂无可用报表数据，请先录入凭证后再申报");

    // All three statements are built for the same anchor and granularity that the voucher check
    // used.
    const IncomeStatementReport income = ledger.buildIncomeStatement(anchor, g, taxId);
    const BalanceSheetReport balance = ledger.buildBalanceSheet(anchor, g, taxId);
    const CashFlowStatementReport cashFlow = ledger.buildCashFlowStatement(anchor, g, taxId);

    DeclareReportsPayload out;
    out.granularity = granularityName(g);
    out.anchor = anchor;
    // The two halves of a balance-sheet row stand together, assets first.
    for (const BalanceSheetRow& r : balance.rows) {
        if (reportable(r.leftName, r.leftRowNo))
            out.balance.push_back({"asset", r.leftName, r.leftRowNo, agent::twoDecimalValue(r.leftEnding),
                                   agent::twoDecimalValue(r.leftOpening)});
        if (reportable(r.rightName, r.rightRowNo))
            out.balance.push_back({"liability", r.rightName, r.rightRowNo, agent::twoDecimalValue(r.rightEnding),
                                   agent::twoDecimalValue(r.rightOpening)});
    }
    out.income = linesOf(income.lines);
    out.cashFlow = linesOf(cashFlow.lines);
    return out;
}

}  // namespace tavrino
