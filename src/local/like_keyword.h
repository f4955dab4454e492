#pragma once
// A search keyword matched the way SQLite matches `text LIKE '%' || escaped || '%' ESCAPE '\'`
// with the keyword's %, _ and \ escaped: the keyword literally anywhere in the text, ASCII
// letters without regard to case, every other character exactly. Characters are read as SQLite
// reads them (malformed bytes included), and a text, like the keyword, ends at its first NUL.
// Searching in C++ spares a query the cost of one LIKE per searched column.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrino {

class LikeKeyword {
public:
    // The keyword as given: the caller trims it.
    explicit LikeKeyword(std::string_view keyword);

    // Whether the NUL-terminated text (null: SQL NULL, which LIKE never matches) holds the keyword.
    bool matches(const unsigned char* text) const;
    bool matches(const char* text) const { return matches(reinterpret_cast<const unsigned char*>(text)); }

private:
    std::vector<uint32_t> chars_;
    // Bytes a text must hold to match, one of each pair (an ASCII letter in either case): a
    // quick test that turns most texts away before they are read character by character.
    std::vector<std::pair<unsigned char, unsigned char>> needed_;
    // A NUL inside the keyword ends the pattern SQLite sees there, without its closing %: the
    // text must then end with the part before it.
    bool atEnd_ = false;
};

}  // namespace tavrino
