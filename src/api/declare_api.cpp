#include "api/declare_api.h"

#include "api/api_client.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {

std::string DeclareApi::toYyyyMm(std::string_view period) {
    std::string out;
    for (char c : trim(period))
        if (c != '-' && c != '/' && c != '.') out.push_back(c);
    return out;
}

QCoro::Task<DeclarePeriodStatus> DeclareApi::getPeriodStatus(std::string taxId, std::string period) {
    // Arguments and the task are made outside the co_await: g++ 12 rejects or double-destroys
    // temporaries built inside a co_await expression.
    std::string path = "/api/v1/declare/period_status";
    TextPairs query{{"tax_id", trim(taxId)}, {"period", toYyyyMm(period)}};
    auto call = api_.get(std::move(path), true, std::move(query));
    const Json envelope = co_await std::move(call);
    const auto it = envelope.find("data");
    if (it != envelope.end() && it->is_object()) co_return DeclarePeriodStatus::fromJson(*it);
    co_return DeclarePeriodStatus::empty(taxId, period);
}

QCoro::Task<IitDeclarationStatus> DeclareApi::getIitStatus(std::string taxId, std::string period) {
    std::string path = "/api/v1/declare/iit_status";
    TextPairs query{{"tax_id", trim(taxId)}, {"period", toYyyyMm(period)}};
    auto call = api_.get(std::move(path), true, std::move(query));
    const Json envelope = co_await std::move(call);
    const auto it = envelope.find("data");
    if (it != envelope.end() && it->is_object()) co_return IitDeclarationStatus::fromJson(*it);
    co_return IitDeclarationStatus::undeclared();
}

QCoro::Task<ResolvedDeclareStatus> DeclareApi::resolveDeclareStatus(std::string taxId, std::string period) {
    DeclarePeriodStatus p = DeclarePeriodStatus::empty(taxId, period);
    IitDeclarationStatus i = IitDeclarationStatus::undeclared();
    // Both requests are on their way before either is awaited.
    auto periodCall = getPeriodStatus(taxId, period);
    auto iitCall = getIitStatus(taxId, period);
    try {
        p = co_await std::move(periodCall);
    } catch (...) {
    }
    try {
        i = co_await std::move(iitCall);
    } catch (...) {
    }
    ResolvedDeclareStatus r{i, p.mergeWithIit(i)};
    co_return r;
}

QCoro::Task<DeclareStatusMap> DeclareApi::batchPeriodStatus(std::vector<std::string> taxIds, std::string period,
                                                            bool includeUpstream) {
    Json ids = Json::array();
    for (const std::string& id : taxIds) {
        std::string t = trim(id);
        if (!t.empty()) ids.push_back(std::move(t));
    }
    DeclareStatusMap out;
    if (ids.empty()) co_return out;
    Json body = Json::object();
    body["period"] = toYyyyMm(period);
    body["tax_ids"] = std::move(ids);
    body["include_upstream"] = includeUpstream;
    std::string path = "/api/v1/declare/period_status/batch";
    auto call = api_.postJson(std::move(path), std::move(body));
    const Json envelope = co_await std::move(call);
    const auto it = envelope.find("data");
    if (it == envelope.end() || !it->is_array()) co_return out;
    for (const Json& item : *it) {
        if (!item.is_object()) continue;
        DeclarePeriodStatus s = DeclarePeriodStatus::fromJson(item);
        if (s.taxId.empty()) continue;
        out.insert_or_assign(s.taxId, std::move(s));
    }
    co_return out;
}

}  // namespace tavrino
