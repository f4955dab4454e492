#pragma once
// Facade of the company registry of the service: the cloud copy of the account's companies.
// Holds no state; every call is one exchange through the ApiClient with the bearer token.
#include <QCoroTask>

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/company.h"

namespace tavrino {

class ApiClient;

// One page of the cloud company list, in the order of the reply.
struct CompanyListPage {
    std::vector<CompanyItem> items;

    // Reads "list" (array, absent or null) and checks "total", "page" and "limit" are numbers
    // when present; a wrong type throws RecordFormatError.
    static CompanyListPage fromJson(const nlohmann::ordered_json& data);
};

class CompanyApi {
public:
    explicit CompanyApi(ApiClient& api) : api_(api) {}

    // GET "/api/v1/company_list" page 1 with the given limit. A reply whose data is no object is
    // an empty page.
    QCoro::Task<CompanyListPage> list(int limit);
    // POST "/api/v1/company/upsert" with every field of the company; the answer is not used. A
    // legal person the company form would refuse (legalPersonRefusal: an ID number without a name
    // or not in its form, a phone, a hire date) throws ApiException naming them, and nothing is
    // sent. The ID number goes out as checked: trimmed, a check "x" upper-cased.
    // The passwords travel unchanged and only in this body.
    QCoro::Task<void> upsert(CompanyItem company);
    // The same with an area code, sent only when non-blank. (An overload rather than a default
    // argument: callers await it in place, and no temporary should live in that expression.)
    QCoro::Task<void> upsert(CompanyItem company, std::string areaCode);
    // POST "/api/v1/company/delete" with the trimmed tax id.
    QCoro::Task<void> deleteCompany(std::string taxId);

    // The upsert body, keys in the order the service documents.
    static nlohmann::ordered_json upsertBody(const CompanyItem& company, const std::string& areaCode = {});

    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

}  // namespace tavrino
