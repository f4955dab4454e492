/*
 * Checks the text helpers: trimming that knows Unicode blanks, lengths and cuts counted in UTF-16
 * units, LIKE escaping, and word splitting.
 */
#include <gtest/gtest.h>

#include "util/text.h"

using namespace tavrino;

TEST(Text, TrimStripsUnicodeWhiteSpace) {
    EXPECT_EQ(trim("\u3000 摘要\t\u00a0"), "摘要");
    EXPECT_EQ(trim("  "), "");
    EXPECT_EQ(trim("a b"), "a b");
}

TEST(Text, LengthsAndCutsCountUtf16Units) {
    EXPECT_EQ(utf16Length("银行存款"), 4u);
    // The emoji lies outside the basic plane, so it counts as two units, a surrogate pair.
    EXPECT_EQ(utf16Length("a😀"), 3u);
    EXPECT_EQ(utf16Left("银行存款", 2), "银行");
    EXPECT_EQ(utf16Left("a😀b", 2), "a");  // a surrogate pair is never split
    EXPECT_EQ(utf16Mid("固定资产-电脑", 5), "电脑");
    EXPECT_EQ(fromUtf16(toUtf16("记账😀")), "记账😀");
}

TEST(Text, LikeEscaping) { EXPECT_EQ(escapeLike("a%b_c\\"), "a\\%b\\_c\\\\"); }

TEST(Text, SplitWordsAtSpaceRunsAndSeparators) {
    using V = std::vector<std::string>;
    // Runs of blanks and listed separators, the ideographic space included, make one break, and
    // empty pieces are dropped.
    EXPECT_EQ(splitWords(" a，，b、 c\u3000d,e ", U",，、"), (V{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(splitWords("a-b", U","), (V{"a-b"}));
    EXPECT_TRUE(splitWords(" ，、 ", U",，、").empty());
}
