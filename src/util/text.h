#pragma once
// Text helpers. Lengths, positions and cuts count UTF-16 code units, as the product's
// rules do; trimming strips Unicode white space (U+3000 included). UTF-8 bytes are never sliced.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {

std::string trim(std::string_view s);
bool isBlank(std::string_view s);
size_t utf16Length(std::string_view s);
// The first n UTF-16 units (a surrogate pair that would be split is left out).
std::string utf16Left(std::string_view s, size_t n);
// Units [pos, pos+n) of the text.
std::string utf16Mid(std::string_view s, size_t pos, size_t n = std::string::npos);
std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view s);
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
std::vector<std::string> split(std::string_view s, char sep);
// Pieces between runs of white space or of the given characters; empty pieces are dropped.
std::vector<std::string> splitWords(std::string_view s, std::u32string_view separators);
bool isAsciiDigits(std::string_view s);
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Escapes %, _ and \ for a LIKE pattern used with ESCAPE '\'.
std::string escapeLike(std::string_view s);

}  // namespace tavrino
