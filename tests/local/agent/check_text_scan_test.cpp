// The checks' text matcher: leftmost match, greedy digit runs with backtracking, groups.
#include <gtest/gtest.h>

#include "local/agent/check_text_scan.h"

namespace tavrino::check::scan {
namespace {

TEST(CheckTextScan, LeftmostMatchAndItsGroups) {
    const std::vector<Token> ym = {Token::lit("20"), Token::digits(2, 2), Token::lit("-"), Token::digits(1, 2)};
    const struct {
        std::string text;
        size_t from;
        std::optional<std::vector<std::string>> groups;  // absent: no match
        size_t begin;
    } cases[] = {
        {"补记2023-7月房租", 0, std::vector<std::string>{"20", "23", "-", "7"}, 6},
        {"2019-12 与 2024-01", 0, std::vector<std::string>{"20", "19", "-", "12"}, 0},
        {"2019-12 与 2024-01", 1, std::vector<std::string>{"20", "24", "-", "01"}, 12},
        {"20 2023-", 0, std::nullopt, 0},          // "20 " and "2023-" without a month
        {"x202-2024-5", 0, std::vector<std::string>{"20", "24", "-", "5"}, 5},  // a false start, then the match
        {"", 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto m = find(c.text, ym, c.from);
        ASSERT_EQ(m.has_value(), c.groups.has_value()) << c.text;
        if (!m) continue;
        EXPECT_EQ(m->groups, *c.groups) << c.text;
        EXPECT_EQ(m->begin, c.begin) << c.text;
    }
    // A digit run first, given back until the literal after it fits.
    const auto m = find("单号12345号", {Token::digits(1, 4), Token::lit("45")});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groups, (std::vector<std::string>{"123", "45"}));
    EXPECT_EQ(m->begin, 6u);
    EXPECT_EQ(m->end, 11u);
}

}  // namespace
}  // namespace tavrino::check::scan
