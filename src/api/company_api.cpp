#include "api/company_api.h"

#include "api/api_client.h"
#include "session/subject_sync_service.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {

QCoro::Task<void> CompanyApi::upsert(CompanyItem c) {
    Json body = Json::object();
    body["tax_id"] = trim(c.tax_id);
    body["company_name"] = trim(c.company_name);
    body["company_person"] = trim(c.company_person);
    body["company_industry"] = trim(c.company_industry);
    body["tax_type"] = trim(c.tax_type);
    body["standard"] = SubjectSyncService::standardCode(c.accounting_standard);
    body["is_zero"] = c.is_zero == 1;
    body["legal_id_no"] = trim(c.legal_id_no);
    body["legal_mobile"] = trim(c.legal_mobile);
    body["legal_hire_date"] = trim(c.legal_hire_date);
    body["tax_login_password"] = c.tax_login_password;
    body["personal_tax_password"] = c.personal_tax_password;
    body["business_login_password"] = c.business_login_password;
    std::string path = "/api/v1/company/upsert";
    co_await api_.postJson(std::move(path), std::move(body));
}

}  // namespace tavrino
