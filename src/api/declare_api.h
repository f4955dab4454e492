#pragma once
// Facade of the declaration service. The root builds it once and offers it to the pages. This
// part carries the status calls (one company, or many at once) and the period conversion; the
// task, registration and SMS calls join it with the declaration pages.
#include <QCoroTask>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/declare_status.h"

namespace tavrino {

class ApiClient;

// Tax id -> status of a batch answer. Lookup only; nothing iterates it in order.
using DeclareStatusMap = std::unordered_map<std::string, DeclarePeriodStatus>;

class DeclareApi {
public:
    // A batch asks for at most this many companies with the upstream state as well; the
    // workbench keeps to it.
    static constexpr int kUpstreamBatchLimit = 8;

    explicit DeclareApi(ApiClient& api) : api_(api) {}
    ApiClient& client() { return api_; }

    // The service's period: the text trimmed, with every "-", "/" and "." removed (not padded,
    // not validated).
    static std::string toYyyyMm(std::string_view period);

    // GET "/api/v1/declare/period_status"; a reply whose data is no object gives the empty status.
    QCoro::Task<DeclarePeriodStatus> getPeriodStatus(std::string taxId, std::string period);
    // GET "/api/v1/declare/iit_status"; a reply whose data is no object gives undeclared().
    QCoro::Task<IitDeclarationStatus> getIitStatus(std::string taxId, std::string period);
    // Both calls at once, each failure replaced by its default; never fails.
    QCoro::Task<ResolvedDeclareStatus> resolveDeclareStatus(std::string taxId, std::string period);
    // POST "/api/v1/declare/period_status/batch" for the trimmed, non-blank ids (none left: no
    // request, empty map). Ids missing from the reply are absent from the map.
    QCoro::Task<DeclareStatusMap> batchPeriodStatus(std::vector<std::string> taxIds, std::string period,
                                                    bool includeUpstream);

private:
    ApiClient& api_;
};

}  // namespace tavrino
