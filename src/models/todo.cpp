/*
 * Serializes company summaries to ordered JSON, keys in field order; the status summary starts
 * from the company's object and appends its period, state and count keys after it.
 */
#include "models/todo.h"

#include "util/json.h"

namespace tavrino {

Json CompanySummary::toJson() const {
    Json j = Json::object();
    j["company_name"] = company_name;
    j["tax_id"] = tax_id;
    j["tax_type"] = tax_type;
    j["company_person"] = company_person;
    j["company_industry"] = company_industry;
    j["accounting_standard"] = accounting_standard;
    j["enable_period"] = enable_period;
    j["is_zero_package"] = is_zero_package;
    j["has_legal_id"] = has_legal_id;
    j["has_legal_mobile"] = has_legal_mobile;
    return j;
}

Json CompanyStatusSummary::toJson() const {
    // The company keys come first because the object starts as company.toJson() and ordered JSON
    // keeps insertion order.
    Json j = company.toJson();
    j["period"] = period;
    j["closed"] = closed;
    j["closed_at"] = closed_at;
    j["unaudited_count"] = unaudited_count;
    j["pending_posting_count"] = pending_posting_count;
    j["voucher_count"] = voucher_count;
    j["has_unaudited"] = has_unaudited;
    j["has_pending_posting"] = has_pending_posting;
    return j;
}

}  // namespace tavrino
