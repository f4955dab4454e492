/*
 * Builds the company registry requests and reads their replies through the shared ApiClient. list
 * asks for page 1 and hands the reply's data object to CompanyListPage::fromJson, which only
 * type-checks the count fields and keeps the object entries of "list". upsert runs the
 * legal-person check first, then builds the body with upsertBody and posts it; the one-argument
 * overload forwards with an empty area code. deleteCompany posts only the trimmed tax id. The
 * replies of upsert and delete are awaited only so that a failure surfaces as an exception.
 */
#include "api/company_api.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "models/declare_data.h"
#include "session/subject_sync_service.h"
#include "util/errors.h"
#include "util/form_values.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {

CompanyListPage CompanyListPage::fromJson(const Json& data) {
    // These three fields are checked for type only and never stored; absent or null passes, so
    // {"total":null} is accepted while {"total":"3"} throws.
    for (const char* key : {"total", "page", "limit"}) {
        auto it = data.find(key);
        if (it != data.end() && !it->is_null() && !it->is_number())
            throw RecordFormatError(std::string("公司列表字段 ") + key + " 不是数字");
    }
    CompanyListPage page;
    auto list = data.find("list");
    // An absent or null list is an empty page, not an error.
    if (list == data.end() || list->is_null()) return page;
    if (!list->is_array()) throw RecordFormatError("公司列表字段 list 不是数组");
    // Non-object entries are skipped silently, so ["x", {...}] gives one item.
    for (const Json& obj : *list)
        if (obj.is_object()) page.items.push_back(CompanyItem::fromJson(obj));
    return page;
}

QCoro::Task<CompanyListPage> CompanyApi::list(int limit) {
    std::string path = "/api/v1/company_list";
    TextPairs query{{"page", "1"}, {"limit", std::to_string(limit)}};
    auto call = api_.get(std::move(path), true, std::move(query));
    const Json envelope = co_await std::move(call);
    auto data = envelope.find("data");
    // A missing or non-object data never reaches fromJson and gives an empty page.
    if (data == envelope.end() || !data->is_object()) co_return CompanyListPage{};
    co_return CompanyListPage::fromJson(*data);
}

Json CompanyApi::upsertBody(const CompanyItem& c, const std::string& areaCode) {
    Json body = Json::object();
    body["tax_id"] = trim(c.tax_id);
    body["company_name"] = trim(c.company_name);
    body["company_person"] = trim(c.company_person);
    body["company_industry"] = trim(c.company_industry);
    body["tax_type"] = trim(c.tax_type);
    body["standard"] = SubjectSyncService::standardCode(c.accounting_standard);
    // Sent as a JSON boolean: only a stored 1 becomes true, and 0, 2 or any other value becomes
    // false.
    body["is_zero"] = c.is_zero == 1;
    body["legal_id_no"] = idNumberText(c.legal_id_no);
    body["legal_mobile"] = trim(c.legal_mobile);
    body["legal_hire_date"] = trim(c.legal_hire_date);
    // The key is added only for a non-blank area, so "  " leaves it out; when present it follows
    // legal_hire_date in the ordered object.
    if (const std::string area = trim(areaCode); !area.empty()) body["area_code"] = area;
    // The passwords are copied untrimmed, unlike the text fields above.
    body["tax_login_password"] = c.tax_login_password;
    body["personal_tax_password"] = c.personal_tax_password;
    body["business_login_password"] = c.business_login_password;
    return body;
}

QCoro::Task<void> CompanyApi::upsert(CompanyItem c, std::string areaCode) {
    // Companies stored by older versions or restored from a backup carry a legal person no form checked.
    if (const auto refusal = legalPersonRefusal(c.company_person, c.legal_id_no, c.legal_mobile, c.legal_hire_date,
                                                PeriodUtil::today(), false))
        throw ApiException(*refusal);
    // The body is built only after the check has passed, so a refused company sends nothing.
    Json body = upsertBody(c, areaCode);
    std::string path = "/api/v1/company/upsert";
    auto call = api_.postJson(std::move(path), std::move(body));
    // The returned envelope is discarded; only an exception from the client signals a failure.
    co_await std::move(call);
}

QCoro::Task<void> CompanyApi::upsert(CompanyItem c) {
    // An empty area code, so upsertBody leaves area_code out.
    std::string none;
    auto call = upsert(std::move(c), std::move(none));
    co_await std::move(call);
}

QCoro::Task<void> CompanyApi::deleteCompany(std::string taxId) {
    Json body = Json::object();
    // Only the tax id is sent; a blank id is sent as "" rather than refused.
    body["tax_id"] = trim(taxId);
    std::string path = "/api/v1/company/delete";
    auto call = api_.postJson(std::move(path), std::move(body));
    co_await std::move(call);
}

}  // namespace tavrino
