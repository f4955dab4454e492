// Asset, roster and declaration kinds of the query tool: the fixed-asset register, depreciation
// records, the payroll roster of a period, partners and the registered statement files.
#include <algorithm>

#include "local/agent/agent_common.h"
#include "local/agent/agent_query_rows.h"
#include "local/agent/local_agent_ledger_query.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using namespace agent;

namespace {

// These defaults are what _pick returns when a caller names no fields, or only fields the row
// lacks.
const std::vector<std::string> kAssetDefaults{"asset_no", "name", "original_value", "net_value", "status_label"};
const std::vector<std::string> kDepreciationDefaults{"period",   "asset_no",       "asset_name",
                                                     "amount",   "category_label", "has_voucher"};
const std::vector<std::string> kEmployeeDefaults{"xm", "sfgy", "sre", "has_id"};
const std::vector<std::string> kPartnerDefaults{"name", "position", "salary", "join_date", "has_id"};
const std::vector<std::string> kReportDefaults{"period", "report_type_label", "file_name", "has_file"};

// The trimmed "period" filter when given, else the step's period.
std::string effectivePeriod(const Json& filters, const std::string& period) {
    std::string p = _textFilter(filters, "period");
    return p.empty() ? period : p;
}

// Any type outside these spellings is shown as its raw text.
std::string reportTypeLabel(const std::string& type) {
    if (type == "income" || type == "profit") return "利润表";
    if (type == "balance") return "资产负债表";
    if (type == "cash_flow" || type == "cashflow") return "现金流量表";
    return type;
}

}  // namespace

// The ledger is asked with its flag set only when no status is requested or "disposed" is
// requested. The exact status is then matched in the loop. The keyword may hit the name, the asset
// number or the category label. The scan adds each asset's net value to its total, and the loop
// stops as soon as take reports that no more rows are wanted.
AgentStepLocalResult LocalAgentLedgerQuery::_fixedAssets(const CompanyItem& company,
                                                         const std::vector<std::string>& fields,
                                                         const Json& filters, int64_t limit, const std::string& agg) {
    const std::string status = _textFilter(filters, "status");
    const std::string keyword = _textFilter(filters, "keyword");
    AggregatingScan scan{limit, agg == "sum" || agg == "count"};
    for (const auto& a : ledger_.listFixedAssets(company.tax_id, status.empty() || status == "disposed")) {
        if (!status.empty() && a.status != status) continue;
        if (!keyword.empty() && !contains(a.name, keyword) && !contains(a.assetNo, keyword) &&
            !contains(a.categoryLabel, keyword))
            continue;
        // Net value is cost less accumulated depreciation, rounded to cents: 10000 − 3333.333
        // gives 6666.67.
        const double net = round2(a.originalValue - a.accumulatedDepreciation);
        const bool more = scan.take(net, [&] {
            Json r = Json::object();
            r["asset_no"] = a.assetNo;
            r["name"] = a.name;
            r["category_label"] = a.categoryLabel;
            r["original_value"] = twoDecimalValue(a.originalValue);
            r["useful_years"] = a.usefulYears;
            r["start_use_date"] = a.startUseDate;
            r["accumulated_depreciation"] = twoDecimalValue(a.accumulatedDepreciation);
            r["net_value"] = twoDecimalValue(net);
            r["status"] = a.status;
            // Any status other than disposed or fully depreciated, including an unknown one, is
            // labelled in use.
            r["status_label"] = a.status == "disposed" ? "已处置" : a.status == "fully_depreciated" ? "已提足" : "在用";
            return _pick(fields, r, kAssetDefaults);
        });
        if (!more) break;
    }
    if (scan.hits == 0) return noDataAnswer("fixed_asset", "本地还没有符合条件的固定资产。");
    const auto options = OkListOptions().withAgg(agg).withSum(scan.total);
    // With sum or count, the headline reports the scan's hit count plus the capped note. The list
    // form below reports the number of rows actually kept.
    if (scan.aggregating) {
        const std::string message = "固定资产 " + std::to_string(scan.hits) + " 项，账面价值合计约 " +
                                    formatFixed2(scan.total) + " 元" + scan.cappedNote("项") + "。";
        return _okList("fixed_asset", message, scan.rows, options);
    }
    std::vector<std::string> lines;
    for (const auto& r : scan.rows)
        lines.push_back(rowText(r, "asset_no") + " " + rowText(r, "name") + " 净值 " + rowFixed2(r, "net_value") +
                        " 元（" + rowText(r, "status_label") + "）");
    const std::string message = answerLines("固定资产 " + std::to_string(scan.rows.size()) + " 项，账面价值合计约 " +
                                                formatFixed2(scan.total) + " 元：",
                                            lines);
    return _okList("fixed_asset", message, scan.rows, options);
}

// Empty period and keyword are passed as none, so the ledger applies no filter for them. The
// has_voucher flag can only be filtered after fetching, and the loop still stops at `limit` rows.
AgentStepLocalResult LocalAgentLedgerQuery::_assetDepreciations(const CompanyItem& company, const std::string& period,
                                                                const std::vector<std::string>& fields,
                                                                const Json& filters, int64_t limit) {
    const std::string keyword = _textFilter(filters, "keyword");
    const std::string effective = effectivePeriod(filters, period);
    const auto hasVoucher = _boolFilter(filters, "has_voucher");
    // A flag filter drops fetched records, so fetch more of them (the ledger holds at most 50).
    const int64_t fetch = hasVoucher ? std::clamp<int64_t>(limit * 3, 1, 50) : limit;
    const auto optional = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };

    Json rows = Json::array();
    for (const auto& d :
         ledger_.listAssetDepreciationSummaries(company.tax_id, optional(effective), optional(keyword), fetch)) {
        if (hasVoucher && d.has_voucher != *hasVoucher) continue;
        rows.push_back(_pick(fields, d.toJson(), kDepreciationDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("asset_depreciation", _periodZh(period) + "还没有符合条件的折旧计提记录。");
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "period") + " " + rowText(r, "asset_no") + " " + rowText(r, "asset_name") + " " +
                        rowFixed2(r, "amount") + (rowTrue(r, "has_voucher") ? "〔已入账〕" : "〔未入账〕"));
    const std::string headline = "折旧计提 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("asset_depreciation", headline, lines, rows);
}

// The roster is read for the step's period; a "period" filter is not consulted here. The scan sums
// each person's income (sre). role must match exactly, while the keyword may hit the name or the
// role.
AgentStepLocalResult LocalAgentLedgerQuery::_employees(const CompanyItem& company, const std::string& period,
                                                       const std::vector<std::string>& fields, const Json& filters,
                                                       int64_t limit, const std::string& agg) {
    const std::string role = _textFilter(filters, "role");
    const auto hasId = _boolFilter(filters, "has_id");
    const std::string keyword = _textFilter(filters, "keyword");
    AggregatingScan scan{limit, agg == "sum" || agg == "count"};
    for (const auto& e : ledger_.listIitEmployees(period, company.tax_id)) {
        // A roster person stored without an ID number keeps a placeholder in its place.
        const bool id = !isMissingIdNumber(e.zzhm);
        if (!role.empty() && e.role != role) continue;
        if (hasId && id != *hasId) continue;
        if (!keyword.empty() && !contains(e.xm, keyword) && !contains(e.role, keyword)) continue;
        const bool more = scan.take(e.sre, [&] {
            Json r = Json::object();
            r["xm"] = e.xm;
            r["role"] = e.role;
            r["sfgy"] = e.sfgy;
            r["sre"] = twoDecimalValue(e.sre);
            // The four contribution fields are added into one displayed total.
            r["insurance_total"] = twoDecimalValue(e.jbylaobxf + e.jbylbxf + e.sybxf + e.zfgjj);
            r["has_id"] = id;
            return _pick(fields, r, kEmployeeDefaults);
        });
        if (!more) break;
    }
    const std::string label = _periodZh(period);
    if (scan.hits == 0) return noDataAnswer("iit_employee", label + "还没有符合条件的花名册人员。");
    const auto options = OkListOptions().withAgg(agg).withSum(scan.total);
    if (scan.aggregating) {
        const std::string message = label + "花名册 " + std::to_string(scan.hits) + " 人，收入合计约 " +
                                    formatFixed2(scan.total) + " 元" + scan.cappedNote("人") + "。";
        return _okList("iit_employee", message, scan.rows, options);
    }
    std::vector<std::string> lines;
    for (const auto& r : scan.rows)
        lines.push_back(rowText(r, "xm") + " 收入 " + rowFixed2(r, "sre") + " 元" +
                        (rowTrue(r, "has_id") ? "" : "〔缺证件号〕"));
    const std::string message = answerLines(label + "花名册 " + std::to_string(scan.rows.size()) + " 人，收入合计约 " +
                                                formatFixed2(scan.total) + " 元：",
                                            lines);
    return _okList("iit_employee", message, scan.rows, options);
}

// Partners are listed per company with no period. Each has_* filter compares against whether the
// field is non-blank, and the list stops at `limit` rows.
AgentStepLocalResult LocalAgentLedgerQuery::_declarePartners(const CompanyItem& company,
                                                             const std::vector<std::string>& fields,
                                                             const Json& filters, int64_t limit) {
    const auto hasId = _boolFilter(filters, "has_id");
    const auto hasPhone = _boolFilter(filters, "has_phone");
    const auto hasEmail = _boolFilter(filters, "has_email");
    const std::string keyword = _textFilter(filters, "keyword");
    Json rows = Json::array();
    for (const auto& p : ledger_.listDeclarePartners(company.tax_id)) {
        const bool id = !isBlank(p.sfz), phone = !isBlank(p.phone), email = !isBlank(p.email);
        if (hasId && id != *hasId) continue;
        if (hasPhone && phone != *hasPhone) continue;
        if (hasEmail && email != *hasEmail) continue;
        if (!keyword.empty() && !contains(p.name, keyword) && !contains(p.position, keyword)) continue;
        Json r = Json::object();
        r["name"] = p.name;
        r["position"] = p.position;
        r["salary"] = p.salary;
        r["join_date"] = p.join_date;
        r["has_id"] = id;
        r["has_phone"] = phone;
        r["has_email"] = email;
        rows.push_back(_pick(fields, r, kPartnerDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("declare_partner", "还没有符合条件的合伙人/股东登记。");
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        std::string line = rowText(r, "name") + " " + rowText(r, "position");
        // Salary is shown only when it is a number above zero; zero, text or absent salaries are
        // left off the line.
        if (const Json* salary = rowValue(r, "salary"); salary && salary->is_number() && salary->get<double>() > 0)
            line += " 工资 " + formatFixed2(salary->get<double>());
        lines.push_back(line + (rowTrue(r, "has_id") ? "" : "〔缺证件号〕"));
    }
    const std::string headline = "合伙人 " + std::to_string(rows.size()) + " 人：";
    return listAnswer("declare_partner", headline, lines, rows);
}

// Three outcomes are possible. No rows gives either the existence sentence or the question-shaped
// empty text. With the "existence" shape, only a count statement is returned. Otherwise a listing
// with one line per file is returned. Here the filter's period overrides the step's period
// throughout.
AgentStepLocalResult LocalAgentLedgerQuery::_declareReports(const CompanyItem& company, const std::string& period,
                                                            const std::vector<std::string>& fields,
                                                            const Json& filters, int64_t limit) {
    const std::string shape = _textFilter(filters, "answer_shape");
    const std::string effective = effectivePeriod(filters, period);
    const std::string type = _textFilter(filters, "report_type");
    const auto hasFile = _boolFilter(filters, "has_file");
    const std::string keyword = _textFilter(filters, "keyword");
    Json rows = Json::array();
    for (const auto& f : ledger_.listDeclareReports(effective, company.tax_id)) {
        const bool file = !isBlank(f.file_path);
        if (!type.empty() && f.report_type != type) continue;
        if (hasFile && file != *hasFile) continue;
        if (!keyword.empty() && !contains(f.report_type, keyword) && !contains(f.file_name, keyword)) continue;
        Json r = Json::object();
        r["period"] = f.period;
        r["report_type"] = f.report_type;
        r["report_type_label"] = reportTypeLabel(f.report_type);
        r["file_name"] = f.file_name;
        r["has_file"] = file;
        r["updated_at"] = f.updated_at;
        rows.push_back(_pick(fields, r, kReportDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    const std::string label = _periodZh(effective);
    const int64_t n = static_cast<int64_t>(rows.size());
    // The empty answer still carries the shape, the period and the keyword, so the summary says
    // what was searched for.
    if (n == 0) {
        std::string message = _existenceEmptyMessage(
            filters, "申报三大表文件", _emptyForAsk(label + "还没有本地申报三大表文件登记。"), effective);
        return _okList("declare_report", std::move(message), Json::array(),
                       OkListOptions().withAnswerShape(shape).withPeriod(effective).withKeyword(keyword));
    }
    // An existence answer always reports agg "count" and a hit count of the rows found, whatever
    // agg was requested.
    if (shape == "existence")
        return _okList("declare_report", label + "已有申报三大表文件 " + std::to_string(n) + " 份。", rows,
                       OkListOptions().withHitCount(n).withAgg("count").withAnswerShape(shape).withPeriod(effective));
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "report_type_label") + " " + rowText(r, "file_name") +
                        (rowTrue(r, "has_file") ? "" : "（缺文件）"));
    return _okList("declare_report", answerLines(label + "申报表登记 " + std::to_string(n) + " 份：", lines), rows,
                   OkListOptions().withAnswerShape(shape).withPeriod(effective));
}

}  // namespace tavrino
