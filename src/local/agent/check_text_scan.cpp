/*
 * Finds the leftmost place where a fixed sequence of literal and digit-run tokens matches. find
 * walks the candidate starts, jumping to each occurrence of a leading literal. It hands each start
 * to matchAt, which takes one token per level of recursion and backtracks through shorter digit
 * runs until the rest of the sequence fits.
 */
#include "local/agent/check_text_scan.h"
#include "util/text.h"

namespace tavrino::check::scan {
namespace {

bool matchAt(std::string_view text, const std::vector<Token>& tokens, size_t ti, size_t pos,
             std::vector<std::string>& groups, size_t& end) {
    if (ti == tokens.size()) {
        end = pos;
        return true;
    }
    const Token& t = tokens[ti];
    if (!t.literal.empty()) {
        if (text.substr(pos, t.literal.size()) != t.literal) return false;
        groups[ti] = t.literal;
        return matchAt(text, tokens, ti + 1, pos + t.literal.size(), groups, end);
    }
    size_t run = 0;
    while (pos + run < text.size() && run < static_cast<size_t>(t.maxDigits) && isDigit(text[pos + run])) ++run;
    // The longest run is tried first, then one digit shorter each time, and n > 0 means a run with
    // minDigits 0 still needs one digit. Example: "2023x" against digits(2,4) then lit("3x") fails
    // with "2023", then matches with "202" and "3x".
    for (size_t n = run; n >= static_cast<size_t>(t.minDigits) && n > 0; --n) {
        groups[ti] = std::string(text.substr(pos, n));
        if (matchAt(text, tokens, ti + 1, pos + n, groups, end)) return true;
    }
    return false;
}

}  // namespace

std::optional<Match> find(std::string_view text, const std::vector<Token>& tokens, size_t from) {
    // A successful attempt writes every group on its way, so one set serves every start; a
    // leading literal says where a match can start at all.
    std::vector<std::string> groups(tokens.size());
    const std::string_view lead = tokens.empty() ? std::string_view() : std::string_view(tokens[0].literal);
    for (size_t start = from; start < text.size(); ++start) {
        // When a match at an occurrence of the lead fails, ++start moves past it so the next
        // search finds the following occurrence.
        if (!lead.empty() && (start = text.find(lead, start)) == std::string_view::npos) break;
        size_t end = 0;
        if (matchAt(text, tokens, 0, start, groups, end)) return Match{start, end, std::move(groups)};
    }
    return std::nullopt;
}

}  // namespace tavrino::check::scan
