/*
 * Full-width digits, signs, comma and point read as ASCII, the ideographic full stop becoming a
 * point; other characters, such as the full-width slash, pass through unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "util/number_text.h"
#include "util/typed_number.h"

using namespace tavrino;

TEST(TypedNumber, FullWidthFormsReadAsAscii) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"６０００", "6000"},     {"１，２３４．５６", "1,234.56"}, {"－８。５", "-8.5"}, {"＋１２", "+12"},
        {"1２3", "123"},          {"６／２", "6／2"},              {"银行存款", "银行存款"}, {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(halfWidthNumberText(in), want) << in;
    EXPECT_EQ(parseAmountText(halfWidthNumberText("６，０００．００")), 6000.0);
}
