#pragma once
// Facade of the company registry of the service.
#include <QCoroTask>

#include "models/company.h"

namespace tavrino {

class ApiClient;

class CompanyApi {
public:
    explicit CompanyApi(ApiClient& api) : api_(api) {}

    // POST "/api/v1/company/upsert" with every field of the company; the answer is not used.
    QCoro::Task<void> upsert(CompanyItem company);

    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

}  // namespace tavrino
