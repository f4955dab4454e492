#pragma once
// What a form accepts for each kind of value before anything is sent or written: money, a VAT
// rate, a buyer's tax id, a person's ID number, a phone number and a calendar date. The invoice
// and declaration pages and the agent's steps check with these, so a value refused in one place
// is refused everywhere. Texts are read trimmed; nothing here rounds or rewrites what was typed.
#include <optional>
#include <string>
#include <string_view>

#include "util/period_util.h"

namespace tavrino {

// ---- money ----
enum class MoneyFault { none, notNumber, negative, notPositive, tooManyDecimals, tooLarge };
struct MoneyValue {
    double value = 0;
    MoneyFault fault = MoneyFault::none;
    bool ok() const { return fault == MoneyFault::none; }
};
// A plain decimal (full-width digits read as their ASCII ones, commas only as thousands
// separators, no exponent), at most two decimals (trailing zeros aside),
// at least 0 (greater than 0 when `positive`) and below kAmountBound. 100.005 is refused, never
// rounded.
MoneyValue readMoney(std::string_view text, bool positive);
// The refusal of `fault` for the field named `field`: "不含税金额不是有效金额" for text that is no
// amount ("abc", "1e3"), "不含税金额须大于 0", "…最多两位小数", … Every form that takes typed money
// refuses with these.
std::string moneyFaultText(MoneyFault fault, std::string_view field);
// An amount that arrived as a number (payroll, roster): finite, at least 0 and below the bound.
bool isNonNegativeBookAmount(double v);

// ---- VAT rate ----
inline constexpr const char* kVatRateRefusal = "请填写正确的税率";
// The rate to send, as a fraction, for a typed rate (full-width digits read as ASCII): a percentage ("13", "13%", "0.5" for the
// 0.5 % levy rate) of one of the rates in use (0, 0.5, 1, 1.5, 3, 5, 6, 9, 13), or a fraction
// below 1 of one of them ("0.06"). None for anything else.
std::optional<double> readVatRate(std::string_view text);
// One of the rates in use, given as a fraction.
bool isVatRateFraction(double fraction);

// ---- buyer tax id ----
inline constexpr const char* kBuyerTaxIdRefusal = "购方税号格式不正确";
// 15, 17, 18 or 20 digits and upper-case letters; 18 characters are a unified social credit
// code whose check character must agree (GB 32100). The same forms name any taxpayer, so a
// company's own tax id is checked with it too.
bool isBuyerTaxId(std::string_view text);
bool isUnifiedCreditCode(std::string_view code);

// ---- people ----
inline constexpr const char* kResidentIdType = "居民身份证";
// The ID document types the declaration carries; a blank type is a resident ID. Any other type
// is refused by name.
bool isKnownIdType(std::string_view type);
// An ID number as it is checked and sent: trimmed, letters upper-cased (a check "x" is an "X").
std::string idNumberText(std::string_view id);
// 18 characters with a real birth date not after `today` and the right check character
// (GB 11643; a lower-case "x" read as "X"), or the old 15-digit form with a real birth date.
bool isResidentIdNumber(std::string_view id, const CivilDate& today);
// The number in the published form of its type (see kIdForms in the source); false for a type
// the declaration does not know.
bool isIdNumberOfType(std::string_view type, std::string_view id, const CivilDate& today);
// The birth date an ID number of a known type states: resident IDs, the residence permits of Hong
// Kong, Macao and Taiwan residents and the 18-digit permanent residence ID of a foreigner; none
// for the other documents or a number not in its form.
std::optional<CivilDate> birthDateInId(std::string_view type, std::string_view id, const CivilDate& today);
// 11 digits starting with 1, or a landline with its area code ("0571-87654321", "01087654321",
// optionally "-" and an extension).
bool isPhoneNumber(std::string_view text);
// "YYYY-MM-DD" naming a real calendar day.
std::optional<CivilDate> readCalendarDate(std::string_view text);
bool isAfter(const CivilDate& a, const CivilDate& b);

// A person as a form or a roster row carries them: the ID number by its type, a phone, and a
// date (hire or joining) that must be a real day not after today nor before the birth the ID
// states. Blank values are left to the caller, which knows which ones it needs.
enum class PersonField { idNumber, phone, date };
struct PersonValues {
    std::string_view idType;  // blank: a resident ID
    std::string_view idNumber;
    std::string_view phone;
    std::string_view date;
    std::string_view dateLabel;  // names the date in its refusal, as "任职受雇日期"
};
struct PersonRefusal {
    PersonField field;
    // "证件类型「乱写」不受支持", "证件号码格式不正确", "联系电话格式不正确",
    // "任职受雇日期须为有效日期（YYYY-MM-DD）", "任职受雇日期不能早于出生日期", …
    std::string text;
};
// The first refusal in the order ID type, ID number, phone, date (the type's refusal counts as
// the ID number's field); none when all given values hold.
std::optional<PersonRefusal> checkPerson(const PersonValues& person, const CivilDate& today);

}  // namespace tavrino
