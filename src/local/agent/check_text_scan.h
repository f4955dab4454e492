#pragma once
// A tiny matcher for the checks' text patterns: a sequence of literals and ASCII digit runs
// ({min,max}, greedy with backtracking, as a regular expression would take them), found at the
// leftmost position. Literals may be any UTF-8 text; digit runs never split a character.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::check::scan {

struct Token {
    std::string literal;  // empty for a digit run
    int minDigits = 0;
    int maxDigits = 0;
    static Token lit(std::string_view s) { return Token{std::string(s), 0, 0}; }
    static Token digits(int min, int max) { return Token{{}, min, max}; }
};

struct Match {
    size_t begin = 0;
    size_t end = 0;
    std::vector<std::string> groups;  // the text each token matched, in token order
};

// The leftmost match at or after `from`.
std::optional<Match> find(std::string_view text, const std::vector<Token>& tokens, size_t from = 0);

}  // namespace tavrino::check::scan
