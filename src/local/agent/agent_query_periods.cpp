// Period and close kinds of the query tool: the period overview, closed months, month and year close.
#include "local/agent/agent_common.h"
#include "local/agent/agent_query_rows.h"
#include "local/agent/local_agent_ledger_query.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using namespace agent;

namespace {

// Default column sets handed to _pick for the three row shapes. The close and year-close sets
// leave out carry_voucher_id, even though closeRow and the year-close row always fill that key.
const std::vector<std::string> kPeriodDefaults{"period", "closed", "has_voucher", "voucher_count", "closed_at"};
const std::vector<std::string> kCloseDefaults{"period", "closed", "closed_at"};
const std::vector<std::string> kYearCloseDefaults{"year", "closed", "closed_at"};

// A missing carry-voucher id becomes JSON null, not an absent key, so every close row carries the
// same set of keys before _pick narrows it.
Json carryVoucher(const std::optional<int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

// Builds the full row for one month's close. Both _closedPeriods and _periodClose use it, so their
// rows share one shape.
Json closeRow(const std::string& period, bool closed, const std::string& closedAt,
              const std::optional<int64_t>& carry) {
    Json r = Json::object();
    r["period"] = period;
    r["closed"] = closed;
    r["closed_at"] = closedAt;
    r["carry_voucher_id"] = carryVoucher(carry);
    return r;
}

// "（<time>）" when the close time is not blank.
std::string closedAtNote(const std::string& closedAt) { return isBlank(closedAt) ? "" : "（" + closedAt + "）"; }

}  // namespace

// The ledger does the filtering and capping: the closed flag, limit and year filters are all
// handed to listPeriodSummaries. This method only projects each summary and turns the rows into
// lines.
AgentStepLocalResult LocalAgentLedgerQuery::_periods(const CompanyItem& company,
                                                     const std::vector<std::string>& fields, const Json& filters,
                                                     int64_t limit) {
    const std::string year = _textFilter(filters, "year");
    const auto closed = _boolFilter(filters, "closed");
    Json rows = Json::array();
    // An empty year filter becomes nullopt, which means no year restriction rather than matching
    // an empty year.
    for (const auto& s : ledger_.listPeriodSummaries(company.tax_id, closed, limit,
                                                     year.empty() ? std::nullopt : std::optional<std::string>(year)))
        rows.push_back(_pick(fields, s.toJson(), kPeriodDefaults));
    // The no-data answer is returned before any line is built.
    if (rows.empty()) return noDataAnswer("period", "当前企业还没有属期/凭证月份记录。");
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        // Lines are read back from the projected row, so a column that fields left out changes the
        // text. For example, if "closed" was not picked, rowTrue finds no key and the line says
        // 未结账.
        std::string line = _periodZh(rowText(r, "period")) + " " + (rowTrue(r, "closed") ? "已结账" : "未结账") + " · ";
        // The count is shown only when voucher_count is present and non-null. Otherwise the line
        // falls back to the plain "有凭证".
        if (rowTrue(r, "has_voucher"))
            line += rowValue(r, "voucher_count") ? "凭证 " + rowText(r, "voucher_count") + " 张" : "有凭证";
        else
            line += "无凭证";
        lines.push_back(std::move(line));
    }
    const std::string headline = "属期 " + std::to_string(rows.size()) + " 个：";
    return listAnswer("period", headline, lines, rows);
}

// Walks the ledger's closed months in reverse of the order listClosedPeriods returns them. The
// keyword matches as a substring of either the period or the close time.
AgentStepLocalResult LocalAgentLedgerQuery::_closedPeriods(const CompanyItem& company,
                                                           const std::vector<std::string>& fields,
                                                           const Json& filters, int64_t limit) {
    const std::string keyword = _textFilter(filters, "keyword");
    const auto closedMonths = ledger_.listClosedPeriods(company.tax_id);
    Json rows = Json::array();
    for (auto it = closedMonths.rbegin(); it != closedMonths.rend(); ++it) {
        if (!keyword.empty() && !contains(it->period, keyword) && !contains(it->closedAt, keyword)) continue;
        rows.push_back(_pick(fields, closeRow(it->period, it->closed, it->closedAt, it->carryVoucherId), kCloseDefaults));
        // The limit is checked after the push, so a limit of 0 or below still yields one row when
        // anything matches.
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("closed_period", "还没有已结账的月份。");
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(_periodZh(rowText(r, "period")) + "已结账" + closedAtNote(rowText(r, "closed_at")));
    const std::string headline = "已结账月份 " + std::to_string(rows.size()) + " 个：";
    return listAnswer("closed_period", headline, lines, rows);
}

// Answers for one given period. The optional closed filter acts as an expectation: when it
// disagrees with the ledger, a no-data answer states the real state instead.
AgentStepLocalResult LocalAgentLedgerQuery::_periodClose(const CompanyItem& company, const std::string& period,
                                                         const std::vector<std::string>& fields,
                                                         const Json& filters) {
    const PeriodCloseInfo info = ledger_.getPeriodClose(company.tax_id, period);
    const std::string label = _periodZh(period);
    // Example: the filter asks closed=true but info.closed is false, so the answer is
    // "<label>尚未结账。".
    if (const auto wanted = _boolFilter(filters, "closed"); wanted && *wanted != info.closed)
        return noDataAnswer("period_close", label + (*wanted ? "尚未结账。" : "已经结账了。"));
    Json rows = Json::array();
    rows.push_back(_pick(fields, closeRow(period, info.closed, info.closedAt, info.carryVoucherId), kCloseDefaults));
    // The close time is shown only for a closed month, and only when it is not blank.
    std::string message = info.closed ? label + "已经结账" + closedAtNote(info.closedAt) + "。" : label + "尚未结账。";
    return _okList("period_close", std::move(message), std::move(rows));
}

// The year comes from the year filter first, then from the first four UTF-16 units of period, then
// from today's date. For example, period "202403" with no year filter gives 2024.
AgentStepLocalResult LocalAgentLedgerQuery::_yearClose(const CompanyItem& company, const std::string& period,
                                                       const std::vector<std::string>& fields, const Json& filters) {
    std::optional<int64_t> year = _intFilter(filters, "year");
    // The length guard keeps utf16Left from being asked for more units than the period has. When
    // parsing yields no value, the next line falls back to today.
    if (!year && utf16Length(period) >= 4) year = parseInt64(utf16Left(period, 4));
    if (!year) year = PeriodUtil::today().year;
    const YearCloseInfo info = ledger_.getYearClose(company.tax_id, *year);
    const std::string y = std::to_string(*year);
    // Same expectation check as _periodClose, phrased for a year-end close.
    if (const auto wanted = _boolFilter(filters, "closed"); wanted && *wanted != info.closed)
        return noDataAnswer("year_close", y + (*wanted ? "年尚未年结。" : "年已经年结了。"));
    // Built inline rather than through closeRow because this row is keyed by year, not period.
    Json row = Json::object();
    row["year"] = *year;
    row["closed"] = info.closed;
    row["closed_at"] = info.closedAt;
    row["carry_voucher_id"] = carryVoucher(info.carryVoucherId);
    Json rows = Json::array();
    rows.push_back(_pick(fields, row, kYearCloseDefaults));
    std::string message = info.closed ? y + "年已经年结" + closedAtNote(info.closedAt) + "。" : y + "年尚未年结。";
    return _okList("year_close", std::move(message), std::move(rows));
}

}  // namespace tavrino
