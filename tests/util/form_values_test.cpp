// What the forms accept, value kind by value kind: the refused texts a hurried bookkeeper types
// and the sound edge cases (real codes and IDs with an "X" check character, 0 % and 13 %, one fen
// and the largest sum a form takes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "util/form_values.h"

using namespace tavrino;

namespace {
const CivilDate kToday{2026, 12, 15};
}

TEST(FormValues, MoneyHasAtMostTwoDecimalsAndStaysBelowTheBound) {
    struct Case {
        const char* text;
        bool positive;
        MoneyFault fault;
        double value;
    } cases[] = {
        {"0.01", true, MoneyFault::none, 0.01},
        {"99,999,999.99", true, MoneyFault::none, 99999999.99},
        {" 2000.5 ", true, MoneyFault::none, 2000.5},
        {"100.000", true, MoneyFault::none, 100},
        {"999999999999.99", true, MoneyFault::none, 999999999999.99},
        {"0", false, MoneyFault::none, 0},
        {"100.005", true, MoneyFault::tooManyDecimals, 0},
        {"0.001", true, MoneyFault::tooManyDecimals, 0},
        {"1000000000000", true, MoneyFault::tooLarge, 0},
        {"1000000000000000", true, MoneyFault::tooLarge, 0},
        {"1e15", true, MoneyFault::notNumber, 0},
        {"1e300", true, MoneyFault::notNumber, 0},
        {"inf", true, MoneyFault::notNumber, 0},
        {"nan", true, MoneyFault::notNumber, 0},
        {"", true, MoneyFault::notNumber, 0},
        // Full-width digits, as a Chinese input method types them, read as the digits they are.
        {"１００", true, MoneyFault::none, 100},
        {"１，２３４．５", true, MoneyFault::none, 1234.5},
        {"1,00", true, MoneyFault::notNumber, 0},
        {",1,,0,", true, MoneyFault::notNumber, 0},
        {"1,234.505", true, MoneyFault::tooManyDecimals, 0},
        {"0", true, MoneyFault::notPositive, 0},
        {"-5", true, MoneyFault::notPositive, 0},
        {"-5", false, MoneyFault::negative, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MoneyValue v = readMoney(c.text, c.positive);
        EXPECT_EQ(v.fault, c.fault);
        if (c.fault == MoneyFault::none) {
            EXPECT_EQ(v.value, c.value);
        }
    }
    EXPECT_EQ(moneyFaultText(MoneyFault::notPositive, "不含税金额"), "不含税金额须大于 0");
    EXPECT_EQ(moneyFaultText(MoneyFault::tooManyDecimals, "不含税金额"), "不含税金额最多两位小数");
    EXPECT_EQ(moneyFaultText(MoneyFault::tooLarge, "价税合计"), "价税合计须小于 1 万亿元");
    EXPECT_FALSE(std::signbit(readMoney("-0", false).value));

    for (double bad : {-5000.0, 1e15, 1e300, 18446744073709551615.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(isNonNegativeBookAmount(bad)) << bad;
    for (double good : {0.0, 0.01, 99999999.99}) EXPECT_TRUE(isNonNegativeBookAmount(good)) << good;
}

TEST(FormValues, VatRateIsOneOfTheRatesInUse) {
    struct Case {
        const char* text;
        std::optional<double> fraction;
    } cases[] = {
        // As sent until now: 1 or more is a percentage, below 1 a fraction.
        {"13", 13.0 / 100},
        {"1", 1.0 / 100},
        {"0.06", 0.06},
        {"0", 0.0},
        {"13%", 13.0 / 100},
        {" 9 % ", 9.0 / 100},
        {"1.5", 1.5 / 100},
        {"0.015", 0.015},
        {"0.13", 0.13},
        // 0.5 is the levy rate of 0.5 %: read as a fraction it would be 50 %.
        {"0.5", 0.5 / 100},
        {"0.5%", 0.5 / 100},
        {"1000", std::nullopt},
        {"50", std::nullopt},
        {"7", std::nullopt},
        {"-1", std::nullopt},
        {"0.13%", std::nullopt},
        {"0.07", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"1e1", std::nullopt},
        {"13%%", std::nullopt},
        {"１３", 13.0 / 100},
        {"０.０６", 0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readVatRate(c.text), c.fraction);
    }
    EXPECT_FALSE(std::signbit(*readVatRate("0")));
    for (double f : {0.0, 0.005, 0.01, 0.015, 0.03, 0.05, 0.06, 0.09, 0.13}) EXPECT_TRUE(isVatRateFraction(f)) << f;
    for (double f : {0.5, 0.07, 10.0, 1.0, -0.13}) EXPECT_FALSE(isVatRateFraction(f)) << f;
}

// Every half point from 0 to 20 %: exactly the nine rates in use pass, whichever way they are typed
// and on the agent's side; an abolished rate (17, 16, 11, 10 %) added to the list fails here.
TEST(FormValues, VatRatesAcceptedAreExactlyTheNineInUse) {
    const std::vector<double> inUse = {0, 0.5, 1, 1.5, 3, 5, 6, 9, 13};
    std::vector<double> asPercent, asPercentSign, asFraction, onAgentSide;
    for (int halves = 0; halves <= 40; ++halves) {
        const double percent = halves / 2.0;
        char text[32];
        std::snprintf(text, sizeof text, "%g", percent);
        if (readVatRate(text)) asPercent.push_back(percent);
        std::snprintf(text, sizeof text, "%g%%", percent);
        if (readVatRate(text)) asPercentSign.push_back(percent);
        std::snprintf(text, sizeof text, "%g", percent / 100);
        if (readVatRate(text) == percent / 100) asFraction.push_back(percent);
        if (isVatRateFraction(percent / 100)) onAgentSide.push_back(percent);
    }
    EXPECT_EQ(asPercent, inUse);
    EXPECT_EQ(asPercentSign, inUse);
    EXPECT_EQ(asFraction, inUse);
    EXPECT_EQ(onAgentSide, inUse);
}

TEST(FormValues, BuyerTaxIdShapeAndTheCreditCodeCheck) {
    const std::pair<const char*, bool> cases[] = {
        {"91330100MA2CFG8B7X", true},  // check character "X"
        {"91110108551385082Q", true},
        {" 91330100MA2CFG8B7X ", true},
        {"330106123456789", true},       // 15 characters
        {"33010612345678901", true},     // 17
        {"33010612345678901234", true},  // 20
        {"91330100MA2CFG8B7Y", false},   // wrong check character
        {"91330100MA2CFG8B7x", false},
        {"91330100IA2CFG8B7X", false},  // "I" is no credit-code character
        {"abc", false},
        {"1", false},
        {"9133010\n0MA2CFG8B7X", false},
        {"91330100 MA2CFG8B7X", false},
        {"91B", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(isBuyerTaxId(text), ok) << text;
    EXPECT_FALSE(isBuyerTaxId(std::string(300, '9')));
}

TEST(FormValues, ResidentIdBirthDateAndCheckDigit) {
    const std::pair<const char*, bool> cases[] = {
        {"11010519900307005X", true},  // check character "X"
        {"330106198506120015", true},
        {"330106850612001", true},  // the old 15-digit form
        {"330106198506120016", false},
        {"11010519900307005x", true},  // a check "x" read as "X"
        {"330106199002300013", false},  // 30 February
        {"330106203001010010", false},  // born after today
        {"330106851312001", false},
        {"ABC", false},
        {"1", false},
        {"", false},
    };
    for (const auto& [id, ok] : cases) EXPECT_EQ(isResidentIdNumber(id, kToday), ok) << id;
    EXPECT_EQ(idNumberText(" 11010519900307005x "), "11010519900307005X");
}

// Each document the declaration knows has its own number form; any other type is refused, even
// for a number that would pass as a resident ID.
TEST(FormValues, IdNumbersInThePublishedFormOfTheirType) {
    struct Case {
        const char* type;
        const char* id;
        bool ok;
    } cases[] = {
        {"", "330106198506120015", true},
        {"居民身份证", "E12345678", false},
        {"港澳居民居住证", "810000199001010019", true},
        {"港澳居民居住证", "820000198506120026", true},
        {"港澳居民居住证", "830000199001010012", false},  // a Taiwan resident's area
        {"台湾居民居住证", "830000199001010012", true},
        {"台湾居民居住证", "830000199001010013", false},  // check digit
        {"港澳台居民居住证", "830000199001010012", true},
        {"港澳台居民居住证", "110101200001010010", false},  // a resident ID
        {"港澳居民来往内地通行证", "H12345678", true},
        {"港澳居民来往内地通行证", "m1234567890", true},
        {"港澳居民来往内地通行证", "12345", false},
        {"港澳居民来往内地通行证", "A12345678", false},
        {"港澳居民来往内地通行证", "H1234567", false},
        {"台湾居民来往大陆通行证", "12345678", true},
        {"台湾居民来往大陆通行证", "1234567890", true},
        {"台湾居民来往大陆通行证", "123456789", false},
        {"护照", "E12345678", true},
        {"中国护照", "EA1234567", true},
        {"外国护照", "123456789", true},
        {"护照", "e1234567", true},
        {"护照", "-----", false},
        {"护照", "ABCDEFGH", false},  // no digit
        {"护照", "E1234", false},
        {"护照", "E1234567890", false},
        {"护照", "E1234 5678", false},
        {"外国人永久居留身份证", "USA330619850612", true},
        {"外国人永久居留身份证", "915615199001010014", true},
        {"外国人永久居留身份证", "915615199001010015", false},  // check digit
        {"外国人永久居留身份证", "110101200001010010", false},
        {"乱写", "abcde", false},
        {"身份证", "110101200001010010", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isIdNumberOfType(c.type, c.id, kToday), c.ok) << c.type << " " << c.id;
    EXPECT_TRUE(isKnownIdType(" 护照 "));
    EXPECT_FALSE(isKnownIdType("身份证"));

    // Resident IDs, residence permits and the newer permanent residence ID state a birth date.
    EXPECT_EQ(birthDateInId("", "110101200001010010", kToday), (CivilDate{2000, 1, 1}));
    EXPECT_EQ(birthDateInId("", "330106850612001", kToday), (CivilDate{1985, 6, 12}));
    EXPECT_EQ(birthDateInId("台湾居民居住证", "830000199001010012", kToday), (CivilDate{1990, 1, 1}));
    EXPECT_EQ(birthDateInId("外国人永久居留身份证", "915615199001010014", kToday), (CivilDate{1990, 1, 1}));
    EXPECT_FALSE(birthDateInId("护照", "E12345678", kToday));
    EXPECT_FALSE(birthDateInId("", "330106198506120016", kToday));
}

TEST(FormValues, PhoneAndCalendarDate) {
    const std::pair<const char*, bool> phones[] = {
        {"13800138000", true},  {"0571-87654321", true}, {"010-12345678", true}, {"01012345678", true},
        {"0571-87654321-123", true}, {"x", false},        {"1380013800", false},  {"23800138000", false},
        {"138-0013-8000", false},    {"0571-876", false}, {"0571--87654321", false}, {"", false},
    };
    for (const auto& [text, ok] : phones) EXPECT_EQ(isPhoneNumber(text), ok) << text;

    EXPECT_EQ(readCalendarDate("2024-02-29"), (CivilDate{2024, 2, 29}));
    for (const char* bad : {"2023-02-29", "2024-13-45", "明天", "2024-3-5", "2024/03/05", "", "2024-00-10"})
        EXPECT_FALSE(readCalendarDate(bad)) << bad;
    EXPECT_TRUE(isAfter({2026, 12, 16}, kToday));
    EXPECT_FALSE(isAfter(kToday, kToday));
}

// A person's values in the order a form shows them; blanks are the caller's to judge. A date
// may not lie before the birth the ID states.
TEST(FormValues, PersonIdByTypeThenPhoneThenARealPastDate) {
    struct Case {
        PersonValues person;
        std::optional<PersonField> field;
        const char* text;
    } cases[] = {
        {{"", "330106198506120015", "13800138000", "2020-01-01", "任职受雇日期"}, std::nullopt, ""},
        {{"", "", "", "", "任职受雇日期"}, std::nullopt, ""},
        {{"护照", "E12345678", "", "", "任职受雇日期"}, std::nullopt, ""},
        {{"居民身份证", "ABC", "", "", "任职受雇日期"}, PersonField::idNumber, "证件号码格式不正确"},
        {{"", "330106198506120016", "", "", "任职受雇日期"}, PersonField::idNumber, "证件号码格式不正确"},
        {{"", "330106199002300013", "", "", "任职受雇日期"}, PersonField::idNumber, "证件号码格式不正确"},
        {{"", "1111111111111111111111111111111111111111", "", "", "任职受雇日期"}, PersonField::idNumber, "证件号码格式不正确"},
        {{"护照", "<script>", "", "", "任职受雇日期"}, PersonField::idNumber, "证件号码格式不正确"},
        {{"", "330106198506120015", "x", "2024-13-45", "任职受雇日期"}, PersonField::phone, "联系电话格式不正确"},
        {{"", "", "", "2024-13-45", "任职受雇日期"}, PersonField::date, "任职受雇日期须为有效日期（YYYY-MM-DD）"},
        {{"", "", "", "9999-12-31", "入伙/任职日期"}, PersonField::date, "入伙/任职日期不能晚于今天"},
        {{"乱写", "", "", "", "任职受雇日期"}, PersonField::idNumber, "证件类型「乱写」不受支持"},
        {{"", "110101200001010010", "", "1999-12-31", "任职受雇日期"}, PersonField::date, "任职受雇日期不能早于出生日期"},
        {{"", "110101200001010010", "", "2000-01-01", "任职受雇日期"}, std::nullopt, ""},
        {{"护照", "E12345678", "", "1950-01-01", "任职受雇日期"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.person.idNumber) + "/" + std::string(c.person.phone) + "/" + std::string(c.person.date));
        const auto refusal = checkPerson(c.person, kToday);
        ASSERT_EQ(refusal.has_value(), c.field.has_value());
        if (!refusal) continue;
        EXPECT_EQ(refusal->field, *c.field);
        EXPECT_EQ(refusal->text, c.text);
    }
}
