#pragma once
// Client companies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

class DataProtector;

// One client company. The three portal passwords are held in the clear in memory (the company
// upsert to the service sends them) and stored protected.
struct CompanyItem {
    std::string company_name;
    std::string tax_id;
    int64_t is_zero = 0;
    std::string tax_type;
    std::string company_person;
    std::string company_industry;
    std::string accounting_standard;
    std::string enable_period;
    std::string tax_login_password;
    std::string personal_tax_password;
    std::string business_login_password;
    std::string legal_id_no;
    std::string legal_mobile;
    std::string legal_hire_date;

    // From a local_companies row (column name -> value). Protected passwords are unprotected;
    // a clear value of an earlier version is taken as is; one that cannot be unprotected (or
    // any protected value without a protector) reads as empty. While the key cannot be read for
    // a moment this throws KeyUnavailableError rather than give an empty password that a save
    // or an upload would then store in place of the real one.
    static CompanyItem fromLocalRow(const nlohmann::ordered_json& row, DataProtector* protector);
    // From one company object of the service's list; passwords taken as they arrive.
    static CompanyItem fromJson(const nlohmann::ordered_json& obj);
    // The fields under their own keys, in field order.
    nlohmann::ordered_json toJson() const;

    static std::string filledLabel(const std::string& text);
    std::string enablePeriodLabel() const;
    std::string enablePeriodYm() const;
    bool isGeneralTaxpayer() const;
    bool canDeclareEnterpriseTaxInPeriod(const std::string& period) const;
    std::string enterpriseTaxPeriodHint(const std::string& period) const;
    bool isPartnership() const;
    std::string packageLabel() const;
};

// Named fields of upsertCompany: absent keeps the stored value, given (even "") replaces it.
struct CompanyFields {
    std::optional<std::string> taxType = std::nullopt;
    std::optional<std::string> companyPerson = std::nullopt;
    std::optional<std::string> companyIndustry = std::nullopt;
    std::optional<std::string> accountingStandard = std::nullopt;
    std::optional<std::string> enablePeriod = std::nullopt;
    std::optional<std::string> taxLoginPassword = std::nullopt;
    std::optional<std::string> personalTaxPassword = std::nullopt;
    std::optional<std::string> businessLoginPassword = std::nullopt;
    std::optional<int64_t> isZero = std::nullopt;
    std::optional<std::string> legalIdNo = std::nullopt;
    std::optional<std::string> legalMobile = std::nullopt;
    std::optional<std::string> legalHireDate = std::nullopt;
};

}  // namespace tavrino
