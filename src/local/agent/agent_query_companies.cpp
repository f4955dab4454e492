// Company, to-do, audit-log and posting-task kinds of the query tool. Company answers are built
// from the secret-free company summaries only: no stored row with its password columns is read.
#include <algorithm>

#include "local/agent/agent_common.h"
#include "local/agent/agent_query_rows.h"
#include "local/agent/local_agent_ledger_query.h"
#include "local/local_ledger.h"
#include "util/text.h"

namespace tavrino {

using namespace agent;

namespace {

// Default column lists, one per kind, passed as the third argument of _pick next to the caller's
// requested fields.
const std::vector<std::string> kCompanyDefaults{"company_name",        "tax_id",        "tax_type",
                                                "company_person",      "company_industry",
                                                "accounting_standard", "enable_period", "is_zero_package"};
const std::vector<std::string> kCompaniesDefaults{"company_name",     "tax_id",         "tax_type",
                                                  "accounting_standard", "company_industry", "company_person",
                                                  "enable_period",    "is_zero_package"};
const std::vector<std::string> kStatusDefaults{"company_name",   "tax_id",          "period",
                                               "closed",         "unaudited_count", "pending_posting_count",
                                               "voucher_count",  "tax_type"};
const std::vector<std::string> kTodoDefaults{"company_name", "todo_type", "count"};
const std::vector<std::string> kAuditDefaults{"created_at", "action_label", "summary", "operator_name"};
const std::vector<std::string> kPostingDefaults{"period", "status_label", "summary", "source_file_name", "error_msg"};

std::optional<std::string> nonEmpty(const std::string& s) {
    // Empty filter text becomes "not given", so the store does not filter on an empty string.
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

bool present(const Json& filters, std::string_view key) {
    // A key holding JSON null counts as absent.
    const auto it = filters.find(key);
    return it != filters.end() && !it->is_null();
}

// The first key's text, or the second's when the first is absent.
std::string textFilterOr(const Json& filters, std::string_view key, std::string_view second) {
    // A first key that is present but blank still wins. With tax_type "" and taxpayer_type set,
    // the result is "".
    return _textFilter(filters, present(filters, key) ? key : second);
}

// Only an explicit true enables the flag. False and absent are treated the same.
bool onlyTrue(const Json& filters, std::string_view key) { return _boolFilter(filters, key) == true; }

// The step's own company field wins, and the stored summary fills only blank values.
std::string orStored(const std::string& own, const std::string& stored) { return own.empty() ? stored : own; }

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : std::string(sep)) + p;
    return out;
}

// "（a，b）" or nothing.
std::string conditionNote(const std::vector<std::string>& conditions) {
    return conditions.empty() ? std::string() : "（" + joined(conditions, "，") + "）";
}

std::string todoLabel(const std::string& type) {
    if (type == todo_type::kPosting) return "待分录";
    if (type == todo_type::kAudit) return "待审核";
    if (type == todo_type::kDeclare) return "待申报";
    return type;
}

// Status codes 0 to 3 have labels. Any other code shows as "状态" followed by the number.
std::string postingStatusLabel(int64_t status) {
    switch (status) {
        case 0: return "待处理";
        case 1: return "进行中";
        case 2: return "已完成";
        case 3: return "失败";
        default: return "状态" + std::to_string(status);
    }
}

}  // namespace

AgentStepLocalResult LocalAgentLedgerQuery::_companyInfo(const CompanyItem& company,
                                                         const std::vector<std::string>& fields,
                                                         const Json& filters, int64_t limit, const std::string& agg) {
    // Any listing-style text filter, or list=true, turns the single-company question into a
    // company list. scope only triggers the switch; _companies does not read it.
    for (std::string_view key : {"tax_type", "accounting_standard", "company_industry", "scope"})
        if (!_textFilter(filters, key).empty()) return _companies(fields, filters, limit, agg);
    if (onlyTrue(filters, "list")) return _companies(fields, filters, limit, agg);

    // A blank tax id names no stored company (the filter would be dropped and match all).
    std::optional<CompanySummary> stored;
    if (!isBlank(company.tax_id)) {
        CompanySummaryFilter byTaxId;
        byTaxId.taxId = company.tax_id;
        // Asks for at most one summary, filtered by tax id alone.
        const auto found = ledger_.listCompanySummaries(std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt, byTaxId);
        if (!found.empty()) stored = found.front();
    }
    // A default summary stands in when nothing is stored, so s is always a valid reference and
    // every orStored call falls back to blank.
    const CompanySummary none;
    const CompanySummary& s = stored ? *stored : none;
    Json r = Json::object();
    r["company_name"] = company.company_name;
    r["tax_id"] = company.tax_id;
    r["tax_type"] = orStored(company.tax_type, s.tax_type);
    r["company_person"] = orStored(company.company_person, s.company_person);
    r["company_industry"] = orStored(company.company_industry, s.company_industry);
    r["accounting_standard"] = orStored(company.accounting_standard, s.accounting_standard);
    r["enable_period"] = orStored(company.enable_period, s.enable_period);
    // The zero-package flag comes only from the step's company, never from the stored summary.
    r["is_zero_package"] = company.is_zero == 1;
    // Only presence flags are exposed: true when either the step's company or the stored summary
    // has the value.
    r["has_legal_id"] = !isBlank(company.legal_id_no) || s.has_legal_id;
    r["has_legal_mobile"] = !isBlank(company.legal_mobile) || s.has_legal_mobile;
    const Json row = _pick(fields, r, kCompanyDefaults);

    // Depends on the picked columns. When fields leave out both name and tax id, this no-data
    // answer is given even for a known company.
    if (isBlank(rowText(row, "company_name")) && isBlank(rowText(row, "tax_id")))
        return noDataAnswer("company", "还没有当前企业信息。");
    std::vector<std::string> parts;
    // Label and column pairs for the one-line summary, in display order. Blank values are skipped,
    // and the person and legal flags never reach the message.
    const std::pair<const char*, const char*> labelled[] = {
        {"名称 ", "company_name"},        {"税号 ", "tax_id"},         {"纳税人类型 ", "tax_type"},
        {"行业 ", "company_industry"},    {"会计准则 ", "accounting_standard"}, {"启用属期 ", "enable_period"},
    };
    for (const auto& [label, key] : labelled)
        if (const std::string v = rowText(row, key); !isBlank(v)) parts.push_back(label + v);
    if (rowTrue(row, "is_zero_package")) parts.push_back("套餐 零申报");
    return _okList("company", "当前企业：" + joined(parts, "；") + "。", Json::array({row}));
}

AgentStepLocalResult LocalAgentLedgerQuery::_companies(const std::vector<std::string>& fields, const Json& filters,
                                                       int64_t limit, const std::string& agg) {
    const std::string keyword = _textFilter(filters, "keyword");
    // Each filter accepts a second, alternative key. The first key wins whenever it is present.
    const std::string taxType = textFilterOr(filters, "tax_type", "taxpayer_type");
    const std::string standard = textFilterOr(filters, "accounting_standard", "standard");
    const std::string industry = textFilterOr(filters, "company_industry", "industry");
    const std::string person = textFilterOr(filters, "company_person", "legal_person");
    const std::string enable = _textFilter(filters, "enable_period");
    // is_zero_package is preferred, and is_zero is read only when it is absent.
    auto zero = _boolFilter(filters, "is_zero_package");
    if (!zero) zero = _boolFilter(filters, "is_zero");
    CompanySummaryFilter extra;
    extra.taxId = nonEmpty(_textFilter(filters, "tax_id"));
    extra.companyPerson = nonEmpty(person);
    extra.enablePeriod = nonEmpty(enable);
    // The zero-package filter is set only when one of the two keys was given, so absent means both
    // kinds of company.
    if (zero) extra.isZero = *zero ? 1 : 0;
    extra.missingTaxType = onlyTrue(filters, "missing_tax_type");
    extra.missingIndustry = onlyTrue(filters, "missing_industry");
    extra.missingStandard = onlyTrue(filters, "missing_standard");
    extra.missingPerson = onlyTrue(filters, "missing_person");

    // Any "group_by_" agg, or one of the three short names, groups companies instead of listing
    // them.
    const bool grouping = startsWith(agg, "group_by_") || agg == "by_tax_type" || agg == "by_standard" ||
                          agg == "by_industry";
    const bool counting = agg == "count";
    const auto companies = ledger_.listCompanySummaries(nonEmpty(standard), nonEmpty(industry), nonEmpty(keyword),
                                                        grouping || counting ? 200 : limit, nonEmpty(taxType), extra);

    if (grouping) {
        const auto options = OkListOptions().withAgg(agg);
        if (companies.empty())
            return _okList("companies", _emptyForAsk("本地还没有可分组的客户企业。"), Json::array(), options);
        // industry is checked before standard. Any other grouping agg, e.g. "group_by_city",
        // groups by tax type.
        const bool byIndustry = contains(agg, "industry");
        const bool byStandard = !byIndustry && contains(agg, "standard");
        const std::string key = byIndustry ? "company_industry" : byStandard ? "accounting_standard" : "tax_type";
        const std::string noun = byIndustry ? "行业" : byStandard ? "会计准则" : "纳税人类型";
        // Groups keep first-appearance order, and the stable sort by count keeps that order among
        // ties. Counts A=2, B=3, C=2 in order A, B, C end as B, A, C.
        std::vector<std::pair<std::string, int64_t>> groups;  // first appearance order
        for (const auto& c : companies) {
            std::string value = trim(byIndustry ? c.company_industry : byStandard ? c.accounting_standard : c.tax_type);
            // Companies with a blank value share one "not filled" group instead of being dropped.
            if (value.empty()) value = "（未填）";
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == value; });
            if (it == groups.end()) groups.emplace_back(value, 1);
            else ++it->second;
        }
        std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        Json rows = Json::array();
        std::vector<std::string> lines;
        for (const auto& [value, count] : groups) {
            rows.push_back(Json{{key, value}, {"count", count}});
            lines.push_back(value + " × " + std::to_string(count));
        }
        const std::string headline = "按" + noun + "分组（共 " + std::to_string(companies.size()) + " 家）：";
        return _okList("companies", answerLines(headline, lines), rows, options);
    }

    if (counting) {
        if (companies.empty())
            return _okList("companies", _emptyForAsk("本地还没有匹配的客户企业。"), Json::array(),
                           OkListOptions().withAgg("count"));
        std::string message = "本地共 " + std::to_string(companies.size()) + " 家匹配企业";
        if (!taxType.empty()) message += "（纳税人类型含「" + taxType + "」）";
        if (!standard.empty()) message += "（准则含「" + standard + "」）";
        if (!industry.empty()) message += "（行业含「" + industry + "」）";
        if (!enable.empty()) message += "（启用属期含「" + enable + "」）";
        if (extra.missingTaxType) message += "（纳税人类型未填）";
        if (extra.missingIndustry) message += "（行业未填）";
        if (extra.missingStandard) message += "（准则未填）";
        // The count row echoes the text filters, with blanks where none were given.
        const Json row = {{"count", static_cast<int64_t>(companies.size())},
                          {"tax_type", taxType},
                          {"accounting_standard", standard},
                          {"company_industry", industry}};
        return _okList("companies", message + "。", Json::array({row}), OkListOptions().withAgg("count"));
    }

    Json rows = Json::array();
    for (const auto& c : companies) {
        // Each company's summary JSON is picked directly, so the list only holds what the summary
        // exposes.
        rows.push_back(_pick(fields, c.toJson(), kCompaniesDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("companies", "本地还没有匹配的客户企业。");
    std::vector<std::string> conditions;
    if (!taxType.empty()) conditions.push_back("纳税人类型=" + taxType);
    if (!standard.empty()) conditions.push_back("准则=" + standard);
    if (!industry.empty()) conditions.push_back("行业=" + industry);
    if (!enable.empty()) conditions.push_back("启用属期=" + enable);
    if (extra.missingTaxType) conditions.push_back("纳税人类型未填");
    if (extra.missingIndustry) conditions.push_back("行业未填");
    if (extra.missingStandard) conditions.push_back("准则未填");
    if (extra.missingPerson) conditions.push_back("法人未填");
    if (!keyword.empty()) conditions.push_back("关键词=" + keyword);
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        std::vector<std::string> parts;
        // Adds a prefixed part only when the column exists in the picked row and is not blank.
        const auto add = [&](const std::string& prefix, const char* key) {
            if (const std::string v = rowText(r, key); !isBlank(v)) parts.push_back(prefix + v);
        };
        add("", "company_name");
        add("税号 ", "tax_id");
        add("", "tax_type");
        add("", "accounting_standard");
        add("行业 ", "company_industry");
        add("启用 ", "enable_period");
        if (rowTrue(r, "is_zero_package")) parts.push_back("零申报套餐");
        lines.push_back(joined(parts, "｜"));
    }
    const std::string headline = "客户企业 " + std::to_string(rows.size()) + " 家" + conditionNote(conditions) + "：";
    return listAnswer("companies", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_companyStatus(const std::string& period,
                                                           const std::vector<std::string>& fields,
                                                           const Json& filters, int64_t limit, const std::string& agg) {
    // A "period" filter overrides the step's period, and the headline label follows the period
    // actually used.
    std::string effective = _textFilter(filters, "period");
    if (effective.empty()) effective = period;
    const std::string taxType = _textFilter(filters, "tax_type");
    // These three filters are tri-state: absent, true or false. Absent adds no condition to the
    // query or the messages.
    const auto closed = _boolFilter(filters, "closed");
    const auto unaudited = _boolFilter(filters, "has_unaudited");
    const auto pending = _boolFilter(filters, "has_pending_posting");
    const bool counting = agg == "count";
    const auto states = ledger_.listCompanyStatusSummaries(
        nonEmpty(_textFilter(filters, "accounting_standard")), closed,
        nonEmpty(textFilterOr(filters, "company_industry", "industry")), pending, unaudited,
        nonEmpty(_textFilter(filters, "keyword")), counting ? 200 : limit, effective, nonEmpty(taxType));

    const std::string label = _periodZh(effective);
    if (counting) {
        const auto options = OkListOptions().withAgg("count");
        if (states.empty())
            return _okList("company_status", _emptyForAsk(label + "还没有匹配的企业状态。"), Json::array(), options);
        std::string message = label + "匹配企业 " + std::to_string(states.size()) + " 家";
        if (closed == false) message += "（尚未结账）";
        if (closed == true) message += "（已结账）";
        if (unaudited == true) message += "（有待审核）";
        if (pending == true) message += "（有待分录）";
        const Json row = {{"count", static_cast<int64_t>(states.size())}, {"period", effective}};
        return _okList("company_status", message + "。", Json::array({row}), options);
    }
    Json rows = Json::array();
    for (const auto& s : states) {
        rows.push_back(_pick(fields, s.toJson(), kStatusDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("company_status", label + "还没有匹配的企业状态。");
    std::vector<std::string> conditions;
    if (closed == false) conditions.push_back("未结账");
    if (closed == true) conditions.push_back("已结账");
    if (unaudited == true) conditions.push_back("有待审核");
    if (pending == true) conditions.push_back("有待分录");
    if (!taxType.empty()) conditions.push_back("纳税人=" + taxType);
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "company_name") + "｜" + (rowTrue(r, "closed") ? "已结账" : "未结账") + "｜凭证 " +
                        rowPlain(r, "voucher_count") + "｜待审 " + rowPlain(r, "unaudited_count") + "｜待分录 " +
                        rowPlain(r, "pending_posting_count"));
    const std::string headline =
        label + "企业状态 " + std::to_string(rows.size()) + " 家" + conditionNote(conditions) + "：";
    return listAnswer("company_status", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_todos(const CompanyItem& company, const std::vector<std::string>& fields,
                                                   const Json& filters, int64_t limit) {
    const std::string type = _textFilter(filters, "todo_type");
    const std::string keyword = _textFilter(filters, "keyword");
    Json rows = Json::array();
    for (const auto& t : ledger_.listTodos()) {
        if (!company.tax_id.empty() && t.tax_id != company.tax_id) continue;
        if (!type.empty() && t.todo_type != type) continue;
        if (!keyword.empty() && !contains(t.company_name, keyword) && !contains(t.todo_type, keyword)) continue;
        const Json r = {{"todo_type", t.todo_type}, {"count", t.count}, {"company_name", t.company_name}, {"tax_id", t.tax_id}};
        rows.push_back(_pick(fields, r, kTodoDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("todo", "工作台还没有相关待办。");
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "company_name") + " " + todoLabel(rowText(r, "todo_type")) + " × " + rowPlain(r, "count"));
    const std::string headline = "待办 " + std::to_string(rows.size()) + " 项：";
    return listAnswer("todo", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_auditLogs(const CompanyItem& company,
                                                       const std::vector<std::string>& fields, const Json& filters,
                                                       int64_t limit) {
    const std::string targetType = _textFilter(filters, "target_type");
    const std::string action = _textFilter(filters, "action");
    const std::string keyword = _textFilter(filters, "keyword");
    // In-memory filters drop fetched entries, so fetch more of them.
    const int64_t fetch = action.empty() && keyword.empty() ? limit : std::clamp<int64_t>(limit * 5, 1, 100);
    Json rows = Json::array();
    for (const auto& a : ledger_.listAuditLogs(fetch, nonEmpty(targetType), company.tax_id)) {
        // The label is computed before filtering because the keyword may match it.
        const std::string label = a.actionLabel();
        if (!action.empty() && !contains(a.action, action)) continue;
        if (!keyword.empty() && !contains(a.summary, keyword) && !contains(a.action, keyword) &&
            !contains(label, keyword) && !contains(a.operator_name, keyword))
            continue;
        const Json r = {{"action", a.action},       {"action_label", label},         {"target_type", a.target_type},
                        {"target_id", a.target_id}, {"summary", a.summary},          {"operator_name", a.operator_name},
                        {"created_at", a.created_at}};
        rows.push_back(_pick(fields, r, kAuditDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("audit_log", "还没有相关操作审计记录。");
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        std::string line = rowText(r, "created_at") + " " + rowText(r, "action_label") + " " + rowText(r, "summary");
        if (const std::string who = rowText(r, "operator_name"); !isBlank(who)) line += "（" + who + "）";
        lines.push_back(std::move(line));
    }
    const std::string headline = "操作记录 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("audit_log", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_postingTasks(const CompanyItem& company, const std::string& period,
                                                          const std::vector<std::string>& fields,
                                                          const Json& filters, int64_t limit) {
    const auto hasSource = _boolFilter(filters, "has_source_file");
    const auto balanced = _boolFilter(filters, "balanced");
    // In-memory flag filters drop fetched tasks, so fetch more of them.
    const int64_t fetch = hasSource || balanced ? std::clamp<int64_t>(limit * 3, 1, 50) : limit;
    Json rows = Json::array();
    // Each summary is a copy, so the normalised fields written below do not touch the store's
    // data.
    for (Json t : ledger_.listLocalPostingTaskSummaries(company.tax_id, fetch, nonEmpty(_textFilter(filters, "period")),
                                                        _intFilter(filters, "status"), _textFilter(filters, "keyword"))) {
        // A missing flag counts as false, both for the filters and for the stored value.
        const bool source = rowTrue(t, "has_source_file");
        const bool isBalanced = rowTrue(t, "balanced");
        if (hasSource && source != *hasSource) continue;
        if (balanced && isBalanced != *balanced) continue;
        t["has_source_file"] = source;
        t["balanced"] = isBalanced;
        const Json* status = rowValue(t, "status");
        // A missing or non-numeric status is labelled as code 0.
        t["status_label"] = postingStatusLabel(status && status->is_number() ? status->get<int64_t>() : 0);
        rows.push_back(_pick(fields, t, kPostingDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    // The empty message names the step's period, even when a "period" filter narrowed the fetch.
    if (rows.empty()) return noDataAnswer("posting_task", _periodZh(period) + "还没有相关智能分录任务。");
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        std::string line = rowText(r, "period") + " " + rowText(r, "status_label") + " " +
                           rowText(r, "source_file_name") + " " + rowText(r, "summary");
        if (const std::string error = rowText(r, "error_msg"); !isBlank(error)) line += "（" + error + "）";
        lines.push_back(std::move(line));
    }
    const std::string headline = "智能分录任务 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("posting_task", headline, lines, rows);
}

}  // namespace tavrino
