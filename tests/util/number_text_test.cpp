/*
 * Checks the number text helpers: shortest round-trip formatting with at least one decimal digit,
 * fixed-point formatting rounded from the exact binary value, two-place rounding in double
 * arithmetic, strict and locale-free parsing, and the thousands-comma rule that the strict and
 * lenient amount readers share.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/number_text.h"

using namespace tavrino;

TEST(NumberText, ShortestRoundTripWithDecimalZero) {
    // A whole value still gets ".0", -0.0 loses its sign, and 0.1 + 0.2 shows all 17 digits needed
    // to read back the same double.
    const std::pair<double, const char*> cases[] = {
        {100, "100.0"}, {2.5, "2.5"}, {100.006, "100.006"}, {1e-7, "0.0000001"},
        {-0.0, "0.0"},  {0.1 + 0.2, "0.30000000000000004"}, {-35.5, "-35.5"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(formatShortest(v), want) << v;
}

TEST(NumberText, FixedFromExactBinaryValueTiesAwayFromZero) {
    // 2.675, 0.015 and 9.995 are stored a little below their written value, so they round down;
    // 0.125 is exact and its tie goes away from zero to 0.13; -0.001 gives 0.00 with no minus
    // sign.
    const std::tuple<double, int, const char*> cases[] = {
        {0.125, 2, "0.13"}, {-0.125, 2, "-0.13"}, {2.675, 2, "2.67"}, {0.015, 2, "0.01"},
        {-0.001, 2, "0.00"}, {1234.567, 2, "1234.57"}, {9.995, 2, "9.99"}, {99.999, 2, "100.00"},
        {0, 2, "0.00"}, {100.006, 2, "100.01"}, {1e-7, 2, "0.00"}, {2.5, 0, "3"}, {-2.5, 0, "-3"},
    };
    for (const auto& [v, d, want] : cases) EXPECT_EQ(formatFixed(v, d), want) << v;
}

TEST(NumberText, Round2InDoubleArithmetic) {
    // Unlike formatFixed, round2 turns 0.015 into 0.02, so the two must not be swapped for one
    // another; 1.005 still gives 1.0.
    const std::pair<double, double> cases[] = {
        {0.015, 0.02}, {0.125, 0.13}, {-0.125, -0.13}, {1.005, 1.0}, {158.3333, 158.33}, {-0.001, 0.0},
    };
    for (const auto& [v, want] : cases) EXPECT_DOUBLE_EQ(round2(v), want) << v;
    // A tiny negative must come back as +0.0, not -0.0.
    EXPECT_FALSE(std::signbit(round2(-0.001)));
}

TEST(NumberText, ParsingIsStrictAndLocaleIndependent) {
    // Blanks around the number are allowed, but a comma decimal, extra points, trailing letters
    // and every nan or infinity spelling are refused.
    EXPECT_EQ(parseDouble(" 12.5 "), 12.5);
    EXPECT_EQ(parseDouble("1e3"), 1000.0);
    for (const char* bad : {"", "  ", "abc", "12,5", "nan", "NaN", "inf", "Infinity", "1.2.3", "12abc"})
        EXPECT_FALSE(parseDouble(bad).has_value()) << bad;
    EXPECT_EQ(parseInt64(" 42 "), 42);
    EXPECT_EQ(parseInt64("-7"), -7);
    // A fraction, trailing letters and a hex prefix are all refused by parseInt64.
    for (const char* bad : {"4.0", "42x", "", "0x10"}) EXPECT_FALSE(parseInt64(bad).has_value()) << bad;
    // parseAmount drops well-placed thousands commas and gives 0 for text it cannot read.
    EXPECT_DOUBLE_EQ(parseAmount("1,000.50"), 1000.5);
    EXPECT_DOUBLE_EQ(parseAmount(" 2,000 "), 2000);
    EXPECT_DOUBLE_EQ(parseAmount("abc"), 0);
}

// A comma is a thousands separator or no part of an amount: misplaced ones are refused rather
// than dropped, so "1,00" never reads as 100. What files hold ("1,234.50") still reads.
TEST(NumberText, CommasOnlyBetweenGroupsOfThreeInTheWholePart) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1,234.50", 1234.5},
        {" -12,345 ", -12345},
        {"+1,234,567.89", 1234567.89},
        {"999,999", 999999},
        {"1234.5", 1234.5},
        {"1,00", std::nullopt},
        {",1,,0,", std::nullopt},
        {"1,2345", std::nullopt},
        {"12,34,567", std::nullopt},
        {"1234,567", std::nullopt},
        {"1.234,5", std::nullopt},
        {"1,234.5,0", std::nullopt},
        {",100", std::nullopt},
        {"100,", std::nullopt},
        {"1,,000", std::nullopt},
        {"-,100", std::nullopt},
        {"1,e3", std::nullopt},
    };
    // Every case goes through both readers, so the strict and lenient paths cannot drift apart on
    // commas.
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseAmountText(text), value);
        // The lenient reader of stored amounts agrees: a misplaced comma adds nothing.
        EXPECT_EQ(parseAmount(text), value.value_or(0.0));
    }
    // Blanks around the text are trimmed as well as the commas removed.
    EXPECT_EQ(withoutThousandsSeparators(" 1,234.50 "), "1234.50");
    EXPECT_EQ(withoutThousandsSeparators(" abc "), "abc");  // no comma: left to the number reader
}
