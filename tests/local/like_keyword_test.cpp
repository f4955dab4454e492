// The keyword matcher against SQLite's own LIKE on the same keyword and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local/like_keyword.h"
#include "local/sqlite.h"
#include "util/text.h"

namespace tavrino {
namespace {

using namespace std::string_literals;

// For each keyword, searches every text with SQLite's LIKE on the keyword escaped and wrapped in %
// wildcards, and expects LikeKeyword::matches to give the same answer; the inputs cover letter
// case, the wildcard and escape characters, CJK text, invalid or overlong UTF-8 and embedded NUL
// bytes.
TEST(LikeKeyword, AgreesWithSqliteLikeOnEveryPair) {
    sql::Database db;
    db.open(":memory:");
    // ?1 is the text and ?2 the pattern; the ESCAPE clause names the backslash, the character
    // escapeLike must put before %, _ and itself.
    auto like = db.prepare("SELECT ?1 LIKE ?2 ESCAPE '\\'");
    const std::vector<std::string> keywords = {
        "a", "A", "ab", "abc", "b", "客户甲", "客户", "客", "户甲", "甲a", "记-3", "3", "-", "%", "_", "\\", "a%b", "a_b",
        "a\\b", "100%", "é", "É", "ß", "\xEF\xBF\xBD", "\xC2\x85", "\xC3", "\xE5\xAE", "\xC1\x81", "a\0"s, "b\0"s,
        "\0"s, "ab\0cd"s, "2024-0", "客户甲 第", " ", "zz",
    };
    const std::vector<std::string> texts = {
        "", "a", "A", "abc", "ABC", "xAbCx", "ba", "客户甲", "往来调整 客户甲 第91745笔", "客户乙", "甲A", "记-3", "记-30",
        "3.5", "1.0e+20", "100% 收款", "100 收款", "a_b", "axb", "a%b", "a\\b", "ab", "é", "É", "ß", "SS",
        "\xEF\xBF\xBD",  // U+FFFD
        "\xC1\x81",      // an overlong A: read as U+FFFD
        "\x85",          // a stray continuation byte: read as U+0085
        "\xC2\x85", "\xC3", "x\xC3y", "\xE5\xAE\xA2\x80", "\xF0\x85\xAE\xA2",  // an overlong 客
        "ab\0cd"s, "\0ab"s, "2024-01-05", " ", "zab",
    };
    for (const std::string& kw : keywords) {
        const LikeKeyword matcher(kw);
        // With the keyword "a%b" the pattern must match only the three literal characters, not any
        // text with an a before a b.
        const std::string pattern = "%" + escapeLike(kw) + "%";
        for (const std::string& text : texts) {
            // Resetting lets the one prepared statement serve every keyword and text pair.
            like.reset();
            like.bind(1, std::string_view(text)).bind(2, std::string_view(pattern));
            ASSERT_TRUE(like.step());
            // matches receives c_str, so it sees a text only up to its first NUL byte, while
            // SQLite is given the whole string_view.
            EXPECT_EQ(matcher.matches(text.c_str()), like.int64(0) == 1)
                << "keyword [" << kw << "] (" << kw.size() << " bytes), text [" << text << "] (" << text.size()
                << " bytes)";
        }
    }
    // A null text never matches.
    EXPECT_FALSE(LikeKeyword("a").matches(static_cast<const char*>(nullptr)));
}

}  // namespace
}  // namespace tavrino
