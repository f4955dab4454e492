#include "util/form_values.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/date_rule.h"
#include "util/number_text.h"
#include "util/text.h"
#include "util/typed_number.h"

namespace tavrino {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The VAT and levy rates in use, in tenths of a percent.
constexpr std::array<long, 9> kRateTenths = {0, 5, 10, 15, 30, 50, 60, 90, 130};

bool isRatePercent(double percent) {
    const double tenths = percent * 10;
    const double whole = std::round(tenths);
    if (!std::isfinite(tenths) || std::fabs(tenths - whole) > 1e-9) return false;
    for (long t : kRateTenths)
        if (static_cast<double>(t) == whole) return true;
    return false;
}

bool realDay(int year, int month, int day) {
    return year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= PeriodUtil::daysInMonth(year, month);
}

int digitsAt(std::string_view s, size_t pos, size_t n) {
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

// ---- money ----

MoneyValue readMoney(std::string_view typed, bool positive) {
    const std::string text = halfWidthNumberText(typed);
    const std::optional<double> v = parseAmountText(text);
    if (!v) return {0, MoneyFault::notNumber};
    if (*v < 0 || (positive && *v == 0)) return {*v, positive ? MoneyFault::notPositive : MoneyFault::negative};
    if (!withinAmountBound(*v)) return {*v, MoneyFault::tooLarge};
    const std::string digits = withoutThousandsSeparators(text).value_or(std::string());
    if (const size_t point = digits.find('.'); point != std::string::npos) {
        std::string fraction = digits.substr(point + 1);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (fraction.size() > 2) return {*v, MoneyFault::tooManyDecimals};
    }
    return {*v == 0 ? 0.0 : *v, MoneyFault::none};
}

std::string moneyFaultText(MoneyFault fault, std::string_view field) {
    const std::string f(field);
    switch (fault) {
        case MoneyFault::none:
            return {};
        case MoneyFault::notNumber:
            return f + "不是有效金额";
        case MoneyFault::negative:
            return f + "不能为负数";
        case MoneyFault::notPositive:
            return f + "须大于 0";
        case MoneyFault::tooManyDecimals:
            return f + "最多两位小数";
        case MoneyFault::tooLarge:
            return f + "须小于 1 万亿元";
    }
    return {};
}

bool isNonNegativeBookAmount(double v) { return withinAmountBound(v) && v >= 0; }

// ---- VAT rate ----

std::optional<double> readVatRate(std::string_view text) {
    std::string t = trim(halfWidthNumberText(text));
    bool percentSign = false;
    if (endsWith(t, "%")) {
        percentSign = true;
        t = trim(t.substr(0, t.size() - 1));
    }
    if (t.empty() || t.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    const std::optional<double> x = parseAmountText(t);
    if (!x) return std::nullopt;
    // 1 or more is a percentage, below 1 a fraction; 0.5 alone is the 0.5 % levy rate, since as a
    // fraction it would be 50 %.
    if (isRatePercent(*x) && (percentSign || *x >= 1 || *x == 0.5 || *x == 0)) return *x / 100 + 0.0;
    if (!percentSign && *x < 1 && isRatePercent(*x * 100)) return *x;
    return std::nullopt;
}

bool isVatRateFraction(double fraction) { return isRatePercent(fraction * 100); }

// ---- buyer tax id ----

bool isUnifiedCreditCode(std::string_view code) {
    static constexpr std::string_view kChars = "0123456789ABCDEFGHJKLMNPQRTUWXY";
    static constexpr std::array<int, 17> kWeights = {1, 3, 9, 27, 19, 26, 16, 17, 20, 29, 25, 13, 8, 24, 10, 30, 28};
    if (code.size() != 18) return false;
    int sum = 0;
    for (size_t i = 0; i < 17; ++i) {
        const size_t v = kChars.find(code[i]);
        if (v == std::string_view::npos) return false;
        sum += static_cast<int>(v) * kWeights[i];
    }
    const int check = (31 - sum % 31) % 31;
    return code[17] == kChars[static_cast<size_t>(check)];
}

bool isBuyerTaxId(std::string_view text) {
    const std::string t = trim(text);
    if (t.size() != 15 && t.size() != 17 && t.size() != 18 && t.size() != 20) return false;
    for (char c : t)
        if (!isDigit(c) && !isUpper(c)) return false;
    return t.size() != 18 || isUnifiedCreditCode(t);
}

// ---- people ----

namespace {

// The number forms of the documents the declaration carries, as their issuers publish them:
// - 居民身份证 (GB 11643): 17 digits and a check character, the birth date at 7–14; or the old
//   15 digits with a two-digit birth year at 7–12.
// - 港澳居民居住证 / 台湾居民居住证: a resident-style 18-character number on the area codes 810000
//   (Hong Kong), 820000 (Macao) or 830000 (Taiwan), with its birth date and check character.
// - 港澳居民来往内地通行证: "H" (Hong Kong) or "M" (Macao) and 8 digits, or 10 with the card's issue count.
// - 台湾居民来往大陆通行证: 8 digits (the card since 2015) or 10 (the older booklet).
// - 护照 (Chinese or foreign): 6 to 9 letters and digits with a digit among them, the number field of
//   a passport's machine-readable zone (ICAO Doc 9303).
// - 外国人永久居留身份证: the 15-character card (a three-letter nationality code and 12 digits) or the
//   18-digit card since 2023 ("9", then resident-style with birth date and check character).
enum class IdForm { resident, residencePermit, hkMacaoPermit, taiwanPermit, passport, permanentResidence };
struct IdTypeForm {
    std::string_view type;
    IdForm form;
    std::string_view areas;  // the area codes a residence permit may start with
};
constexpr std::array<IdTypeForm, 10> kIdForms = {{
    {kResidentIdType, IdForm::resident, ""},
    {"港澳居民居住证", IdForm::residencePermit, "810000 820000"},
    {"台湾居民居住证", IdForm::residencePermit, "830000"},
    {"港澳台居民居住证", IdForm::residencePermit, "810000 820000 830000"},
    {"港澳居民来往内地通行证", IdForm::hkMacaoPermit, ""},
    {"台湾居民来往大陆通行证", IdForm::taiwanPermit, ""},
    {"护照", IdForm::passport, ""},
    {"中国护照", IdForm::passport, ""},
    {"外国护照", IdForm::passport, ""},
    {"外国人永久居留身份证", IdForm::permanentResidence, ""},
}};

const IdTypeForm* idTypeForm(std::string_view type) {
    const std::string t = trim(type);
    if (t.empty()) return &kIdForms[0];
    for (const IdTypeForm& f : kIdForms)
        if (f.type == t) return &f;
    return nullptr;
}

// The birth date of an 18-character resident-style number (upper-cased) whose check character
// agrees and whose birth date is a real day not after `today`.
std::optional<CivilDate> checkedBirth18(std::string_view id, const CivilDate& today) {
    if (id.size() != 18 || !isAsciiDigits(id.substr(0, 17))) return std::nullopt;
    const CivilDate birth{digitsAt(id, 6, 4), digitsAt(id, 10, 2), digitsAt(id, 12, 2)};
    if (!realDay(birth.year, birth.month, birth.day) || isAfter(birth, today)) return std::nullopt;
    static constexpr std::array<int, 17> kWeights = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (size_t i = 0; i < 17; ++i) sum += (id[i] - '0') * kWeights[i];
    static constexpr std::string_view kChecks = "10X98765432";
    if (id[17] != kChecks[static_cast<size_t>(sum % 11)]) return std::nullopt;
    return birth;
}

bool isDigitsOf(std::string_view s, size_t from, std::initializer_list<size_t> lengths) {
    if (s.size() < from) return false;
    const std::string_view rest = s.substr(from);
    for (size_t n : lengths)
        if (rest.size() == n && isAsciiDigits(rest)) return true;
    return false;
}

// The number's birth date when it is in the form of its type and its form carries one; `inForm`
// tells whether it is in the form at all.
std::optional<CivilDate> readIdNumber(const IdTypeForm& f, const std::string& id, const CivilDate& today, bool& inForm) {
    inForm = false;
    switch (f.form) {
        case IdForm::resident:
            if (id.size() == 15) {
                if (!isAsciiDigits(id)) return std::nullopt;
                const CivilDate birth{1900 + digitsAt(id, 6, 2), digitsAt(id, 8, 2), digitsAt(id, 10, 2)};
                if (!realDay(birth.year, birth.month, birth.day)) return std::nullopt;
                inForm = true;
                return birth;
            }
            break;
        case IdForm::residencePermit:
            if (id.size() < 6 || !contains(f.areas, std::string_view(id).substr(0, 6))) return std::nullopt;
            break;
        case IdForm::hkMacaoPermit:
            inForm = !id.empty() && (id[0] == 'H' || id[0] == 'M') && isDigitsOf(id, 1, {8, 10});
            return std::nullopt;
        case IdForm::taiwanPermit:
            inForm = isDigitsOf(id, 0, {8, 10});
            return std::nullopt;
        case IdForm::passport: {
            const bool lettersAndDigits = std::all_of(id.begin(), id.end(), [](char c) { return isDigit(c) || isUpper(c); });
            inForm = id.size() >= 6 && id.size() <= 9 && lettersAndDigits && std::any_of(id.begin(), id.end(), isDigit);
            return std::nullopt;
        }
        case IdForm::permanentResidence:
            if (id.size() == 15) {
                inForm = isUpper(id[0]) && isUpper(id[1]) && isUpper(id[2]) && isDigitsOf(id, 3, {12});
                return std::nullopt;
            }
            if (id.empty() || id[0] != '9') return std::nullopt;
            break;
    }
    const std::optional<CivilDate> birth = checkedBirth18(id, today);
    inForm = birth.has_value();
    return birth;
}

}  // namespace

bool isKnownIdType(std::string_view type) { return idTypeForm(type) != nullptr; }

std::string idNumberText(std::string_view id) { return asciiUpper(trim(id)); }

bool isResidentIdNumber(std::string_view text, const CivilDate& today) { return isIdNumberOfType("", text, today); }

bool isIdNumberOfType(std::string_view type, std::string_view id, const CivilDate& today) {
    const IdTypeForm* f = idTypeForm(type);
    if (!f) return false;
    bool inForm = false;
    readIdNumber(*f, idNumberText(id), today, inForm);
    return inForm;
}

std::optional<CivilDate> birthDateInId(std::string_view type, std::string_view id, const CivilDate& today) {
    const IdTypeForm* f = idTypeForm(type);
    if (!f) return std::nullopt;
    bool inForm = false;
    return readIdNumber(*f, idNumberText(id), today, inForm);
}

bool isPhoneNumber(std::string_view text) {
    const std::string t = trim(text);
    if (t.size() == 11 && t[0] == '1' && isAsciiDigits(t)) return true;
    // A landline: "0" and a 2- or 3-digit area code, an optional "-", 7 or 8 digits, then
    // optionally "-" and an extension.
    const std::vector<std::string> parts = split(t, '-');
    if (parts.empty() || parts.size() > 3) return false;
    std::string number = parts[0];
    if (parts.size() > 1) {
        if (parts[0].size() < 3 || parts[0].size() > 4 || parts[1].size() < 7 || parts[1].size() > 8) return false;
        number += parts[1];
        if (parts.size() == 3 && (parts[2].empty() || parts[2].size() > 6 || !isAsciiDigits(parts[2]))) return false;
    }
    return number.size() >= 10 && number.size() <= 12 && number[0] == '0' && isAsciiDigits(number);
}

std::optional<PersonRefusal> checkPerson(const PersonValues& p, const CivilDate& today) {
    if (!isKnownIdType(p.idType)) return PersonRefusal{PersonField::idNumber, "证件类型「" + trim(p.idType) + "」不受支持"};
    const bool hasId = !isBlank(p.idNumber);
    if (hasId && !isIdNumberOfType(p.idType, p.idNumber, today))
        return PersonRefusal{PersonField::idNumber, "证件号码格式不正确"};
    if (!isBlank(p.phone) && !isPhoneNumber(p.phone)) return PersonRefusal{PersonField::phone, "联系电话格式不正确"};
    if (!isBlank(p.date)) {
        const std::optional<CivilDate> date = readCalendarDate(p.date);
        const std::string label(p.dateLabel);
        if (!date) return PersonRefusal{PersonField::date, dateRefusalText(label)};
        if (isAfter(*date, today)) return PersonRefusal{PersonField::date, label + "不能晚于今天"};
        const std::optional<CivilDate> birth = hasId ? birthDateInId(p.idType, p.idNumber, today) : std::nullopt;
        if (birth && isAfter(*birth, *date)) return PersonRefusal{PersonField::date, label + "不能早于出生日期"};
    }
    return std::nullopt;
}

std::optional<CivilDate> readCalendarDate(std::string_view text) {
    const std::string t = trim(text);
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!isDigit(t[i])) return std::nullopt;
    const CivilDate d{digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2)};
    if (!realDay(d.year, d.month, d.day)) return std::nullopt;
    return d;
}

bool isAfter(const CivilDate& a, const CivilDate& b) {
    if (a.year != b.year) return a.year > b.year;
    if (a.month != b.month) return a.month > b.month;
    return a.day > b.day;
}

}  // namespace tavrino
