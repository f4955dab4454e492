#pragma once
// Declaration state of one company and period as the service keeps it: corporate tax and IIT,
// each with a declared flag, label and source; and the IIT side as the IIT status call reports it.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

struct IitDeclarationStatus {
    std::string label = "未申报";
    std::string message;
    bool declared = false;
    std::string source = "none";
    bool localOk = false;
    bool upstreamOk = false;

    // Texts cleaned for display; only the JSON literal true sets a flag. A present "srze" or
    // "ybtse" that is no number fails the read.
    static IitDeclarationStatus fromJson(const nlohmann::ordered_json& obj);
    static IitDeclarationStatus undeclared();
};

struct DeclarePeriodStatus {
    std::string taxId;
    std::string period;
    bool taxDeclared = false;
    std::string taxGoal;
    std::string taxLabel = "未申报";
    std::string taxSource = "none";
    bool iitDeclared = false;
    std::string iitGoal;
    std::string iitLabel = "未申报";
    std::string iitSource = "none";
    std::string message;
    bool localOk = false;
    bool upstreamOk = false;

    static DeclarePeriodStatus fromJson(const nlohmann::ordered_json& obj);
    static DeclarePeriodStatus empty(const std::string& taxId, const std::string& period);
    // This status with the IIT status folded in (IIT declared when either says so).
    DeclarePeriodStatus mergeWithIit(const IitDeclarationStatus& iit) const;
};

struct ResolvedDeclareStatus {
    IitDeclarationStatus iit;
    DeclarePeriodStatus period;  // merged with iit
    // Whether each read answered; a read that failed left its default, which says "not declared"
    // without anyone having asked.
    bool periodAnswered = false;
    bool iitAnswered = false;
};

}  // namespace tavrino
