// The shared pieces of the agent tools: number form, period label, no-data text, readers.
#include <gtest/gtest.h>

#include "local/agent/agent_common.h"

namespace tavrino::agent {
namespace {

// Rounding works on the double's exact binary value. 0.125 is exact, so it rounds up to 0.13,
// while 2.675 is stored just below, so it gives 2.67. A result that rounds to zero never comes
// back as negative zero.
TEST(AgentCommon, TwoDecimalValueRoundsTheExactBinaryValue) {
    EXPECT_EQ(twoDecimalValue(0.125), 0.13);
    EXPECT_EQ(twoDecimalValue(2.675), 2.67);
    EXPECT_EQ(twoDecimalValue(-3.5), -3.5);
    EXPECT_FALSE(std::signbit(twoDecimalValue(-0.001)));
}

// Surrounding spaces are trimmed and the month's leading zero is dropped. "2024-3" does not have
// the YYYY-MM shape and comes back unchanged, while "2024-ab" shows the month text is not checked
// for digits.
TEST(AgentCommon, PeriodLabel) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03", "2024年3月"}, {"2024-11", "2024年11月"}, {" 2024-03 ", "2024年3月"},
        {"2024-3", "2024-3"},     {"", ""},                  {"2024-ab", "2024年ab月"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(_periodZh(in), out) << in;
}

// A blank question gives the plain no-data text, with any hint added after 。. A question is
// trimmed, quoted, and cut to 40 characters plus an ellipsis when longer. The 45 Chinese
// characters show the count is in characters.
TEST(AgentCommon, NoDataTextQuotesTheQuestion) {
    EXPECT_EQ(_emptyForAsk("", ""), "还没有相关数据");
    EXPECT_EQ(_emptyForAsk("  ", "提示。"), "还没有相关数据。提示。");
    EXPECT_EQ(_emptyForAsk(" 三月有凭证吗 ", ""), "按您的问题「三月有凭证吗」，本地还没有相关数据。");
    const std::string forty(40, 'q');
    EXPECT_EQ(_emptyForAsk(forty, "H"), "按您的问题「" + forty + "」，本地还没有相关数据。H");
    std::string long45;
    for (int i = 0; i < 45; ++i) long45 += "问";
    std::string first40;
    for (int i = 0; i < 40; ++i) first40 += "问";
    EXPECT_EQ(_emptyForAsk(long45, "H"), "按您的问题「" + first40 + "…」，本地还没有相关数据。H");
}

// The result is the month count from the first period to the second. A period not in YYYY-MM shape
// gives 0, but a YYYY-MM shape with a non-numeric month reads that month as 0, so 2024-00 to
// 2024-05 is 5.
TEST(AgentCommon, MonthDiff) {
    EXPECT_EQ(_monthDiff("2023-11", "2024-02"), 3);
    EXPECT_EQ(_monthDiff("2024-02", "2023-11"), -3);
    EXPECT_EQ(_monthDiff("2024-2", "2024-05"), 0);
    EXPECT_EQ(_monthDiff("2024-xx", "2024-05"), 5);  // an unreadable month reads 0
}

// Zero, negatives, null, booleans, non-integer text and unreadable text all fall back to 12.
// Floats are truncated (7.9 gives 7), integer text is trimmed, and anything above 30 is capped at
// 30.
TEST(AgentCommon, LimitIsClampedLeniently) {
    const std::pair<Json, int64_t> cases[] = {
        {Json(0), 12},     {Json(-5), 12},  {Json("abc"), 12}, {Json(), 12},   {Json(100), 30},
        {Json(7.9), 7},    {Json("8"), 8},  {Json("8.5"), 12}, {Json(true), 12}, {Json(" 30 "), 30},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(_clampLimit(in), out) << in.dump();
}

// _boolFilter reads yes or no without regard to case, and a JSON bool as it is; the number 2,
// blank text and null read as none. _intFilter truncates floats, accepts trimmed integer text and
// refuses "1.5". _numFilter refuses infinity. _textFilter trims, renders numbers as text and gives
// "" when the filter is not an object.
TEST(AgentCommon, FilterReaders) {
    const Json f = {{"yes", "YES"},   {"two", 2},       {"blank", ""}, {"no", " No "}, {"t", true},
                    {"nul", nullptr}, {"i", 7.9},       {"is", " 12 "}, {"bad", "1.5"}, {"n", "3.25"},
                    {"inf", "inf"},   {"kw", " 房租 "}};
    EXPECT_EQ(_boolFilter(f, "yes"), true);
    EXPECT_EQ(_boolFilter(f, "two"), std::nullopt);
    EXPECT_EQ(_boolFilter(f, "blank"), std::nullopt);
    EXPECT_EQ(_boolFilter(f, "no"), false);
    EXPECT_EQ(_boolFilter(f, "t"), true);
    EXPECT_EQ(_boolFilter(f, "nul"), std::nullopt);
    EXPECT_EQ(_boolFilter(f, "missing"), std::nullopt);
    EXPECT_EQ(_intFilter(f, "i"), 7);
    EXPECT_EQ(_intFilter(f, "is"), 12);
    EXPECT_EQ(_intFilter(f, "bad"), std::nullopt);
    EXPECT_EQ(_numFilter(f, "n"), 3.25);
    EXPECT_EQ(_numFilter(f, "inf"), std::nullopt);
    EXPECT_EQ(_numFilter(f, "nul"), std::nullopt);
    EXPECT_EQ(_textFilter(f, "kw"), "房租");
    EXPECT_EQ(_textFilter(f, "two"), "2");
    EXPECT_EQ(_textFilter(Json("x"), "kw"), "");
}

TEST(AgentCommon, StringListAndMap) {
    using V = std::vector<std::string>;
    // Text is split on spaces, the full-width comma and 、. In an array, strings are trimmed, empty
    // ones and nulls are dropped, and numbers are turned into text.
    EXPECT_EQ(_stringList(Json("class_id，class_name、debit balance")),
              (V{"class_id", "class_name", "debit", "balance"}));
    EXPECT_EQ(_stringList(Json::array({" a ", "", 3, nullptr})), (V{"a", "3"}));
    EXPECT_TRUE(_stringList(Json()).empty());
    EXPECT_TRUE(_stringList(Json(5)).empty());
    // _asMap passes an object through and turns anything else into an empty object.
    EXPECT_EQ(_asMap(Json{{"k", 1}}), (Json{{"k", 1}}));
    EXPECT_EQ(_asMap(Json::array({1})), Json::object());
}

}  // namespace
}  // namespace tavrino::agent
