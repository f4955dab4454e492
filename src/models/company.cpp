/*
 * Reads a client company from a local row or from the service's JSON, writes it out as JSON, and
 * answers the display and tax-period questions asked of it. Both readers share readCommon for the
 * field mapping. The local reader then passes each of the three passwords through readSecret,
 * while the service reader keeps them as they arrive. toJson writes the passwords as they are held
 * in memory.
 */
#include "models/company.h"

#include "util/data_protector.h"
#include "util/json.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {
namespace {

constexpr const char* kPasswordKeys[] = {"tax_login_password", "personal_tax_password", "business_login_password"};

// A value not in protected form is returned unchanged. A protected one gives an empty string when
// no protector is passed or when unprotect yields no value.
std::string readSecret(const std::string& stored, DataProtector* protector) {
    if (!DataProtector::isProtected(stored)) return stored;
    if (!protector) return {};
    return protector->unprotect(stored).value_or("");
}

CompanyItem readCommon(const Json& m) {
    CompanyItem c;
    c.company_name = jsonText(m, "company_name");
    c.tax_id = jsonText(m, "tax_id");
    c.is_zero = jsonInt(m, "is_zero", 0);
    c.tax_type = jsonText(m, "tax_type");
    c.company_person = jsonText(m, "company_person");
    c.company_industry = jsonText(m, "company_industry");
    c.accounting_standard = jsonText(m, "accounting_standard");
    c.enable_period = jsonText(m, "enable_period");
    c.tax_login_password = jsonText(m, kPasswordKeys[0]);
    c.personal_tax_password = jsonText(m, kPasswordKeys[1]);
    c.business_login_password = jsonText(m, kPasswordKeys[2]);
    c.legal_id_no = jsonText(m, "legal_id_no");
    c.legal_mobile = jsonText(m, "legal_mobile");
    c.legal_hire_date = jsonText(m, "legal_hire_date");
    return c;
}

}  // namespace

CompanyItem CompanyItem::fromLocalRow(const Json& row, DataProtector* protector) {
    CompanyItem c = readCommon(row);
    // Each password goes through readSecret on its own, so one that cannot be unprotected empties
    // only itself.
    c.tax_login_password = readSecret(c.tax_login_password, protector);
    c.personal_tax_password = readSecret(c.personal_tax_password, protector);
    c.business_login_password = readSecret(c.business_login_password, protector);
    return c;
}

CompanyItem CompanyItem::fromJson(const Json& obj) { return readCommon(obj); }

Json CompanyItem::toJson() const {
    Json j = Json::object();
    j["company_name"] = company_name;
    j["tax_id"] = tax_id;
    j["is_zero"] = is_zero;
    j["tax_type"] = tax_type;
    j["company_person"] = company_person;
    j["company_industry"] = company_industry;
    j["accounting_standard"] = accounting_standard;
    j["enable_period"] = enable_period;
    j["tax_login_password"] = tax_login_password;
    j["personal_tax_password"] = personal_tax_password;
    j["business_login_password"] = business_login_password;
    j["legal_id_no"] = legal_id_no;
    j["legal_mobile"] = legal_mobile;
    j["legal_hire_date"] = legal_hire_date;
    return j;
}

std::string CompanyItem::filledLabel(const std::string& text) { return isBlank(text) ? "未填" : "已填"; }

std::string CompanyItem::enablePeriodLabel() const {
    const std::string ym = PeriodUtil::normalize(enable_period);
    // When PeriodUtil::normalize cannot read enable_period, the trimmed raw text is shown rather
    // than an empty label.
    return ym.empty() ? trim(enable_period) : PeriodUtil::monthLabel(ym);
}

std::string CompanyItem::enablePeriodYm() const { return PeriodUtil::normalize(enable_period); }

bool CompanyItem::isGeneralTaxpayer() const { return contains(tax_type, "一般"); }

// A general taxpayer may declare in any period. Any other tax type may declare only when the month
// PeriodUtil::monthOf reads is 1, 4, 7 or 10, so an April period passes and a May one does not.
bool CompanyItem::canDeclareEnterpriseTaxInPeriod(const std::string& period) const {
    if (isGeneralTaxpayer()) return true;
    const int m = PeriodUtil::monthOf(period);
    return m == 1 || m == 4 || m == 7 || m == 10;
}

std::string CompanyItem::enterpriseTaxPeriodHint(const std::string& period) const {
    if (isGeneralTaxpayer()) return "一般纳税人：每月可申报";
    const int m = PeriodUtil::monthOf(period);
    if (m == 1 || m == 4 || m == 7 || m == 10) return "小规模纳税人：本属期（" + std::to_string(m) + "月）为征期月，可申报";
    return "小规模纳税人仅在 1/4/7/10 月征期可申报企税（当前属期为 " + std::to_string(m) + "月）";
}

bool CompanyItem::isPartnership() const { return contains(company_name, "合伙"); }

// Only is_zero equal to 1 selects the zero-declaration package; 0 and every other value give the
// normal one.
std::string CompanyItem::packageLabel() const { return is_zero == 1 ? "零申报套餐" : "正常申报套餐"; }

}  // namespace tavrino
