#pragma once
// What the agent's ledger query and ledger check tools share, one copy each:
//  - twoDecimalValue: a number read back from its two-decimal text (rows, sums, ratios);
//    the two-decimal text itself is formatFixed2, the plain number text formatShortest
//    (util/number_text.h), the text form of any JSON value jsonValueText (util/json.h);
//  - _periodZh: "2024-03" -> "2024年3月" (shorter texts come back trimmed);
//  - _emptyForAsk: the no-data sentence that quotes the user's question (the check tool's
//    `_empty` is the same rule);
//  - _monthDiff: whole months from one period to another;
//  - _looksLikePrivateTransfer: whether a bank flow seems to go to or come from a person;
//  - answerLines: a headline followed by "· " lines, the layout of every list answer;
//  - lenient readers of step arguments and filters (they never fail: malformed values read
//    as absent or as the default): _stringList, _asMap, _clampLimit, _textFilter,
//    _intFilter, _numFilter, _boolFilter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tavrino::agent {

double twoDecimalValue(double v);

std::string _periodZh(std::string_view period);
// The question is trimmed and cut to 40 UTF-16 units plus "…"; so is nothing else.
std::string _emptyForAsk(std::string_view question, std::string_view hint);
// A text taken from the job and echoed back (an id, a kind, a keyword): at most 40 UTF-16 units,
// then "…", so a hostile job cannot make an answer huge.
std::string capEcho(std::string_view text);
// The job's period for a reading tool: normalised "YYYY-MM"; a blank period stays blank (all
// months); none for a text that names no month, which the tools answer with no data.
std::optional<std::string> readablePeriod(std::string_view period);
inline constexpr std::string_view kInvalidPeriodHint = "属期不是有效的会计期间（应为 YYYY-MM）";
// 0 when either text is shorter than 7 units; negative when `to` lies before `from`.
int64_t _monthDiff(std::string_view from, std::string_view to);

// Private words in counterpart + summary, else a counterpart of two to four CJK ideographs
// that names no company, bank or tax office.
bool _looksLikePrivateTransfer(std::string_view counterpart, std::string_view resume);

// headline + ("\n· " + line)...; the headline alone when there are no lines.
std::string answerLines(std::string_view headline, const std::vector<std::string>& lines);

// Null: empty; a text: split at runs of ",", "，", "、" and white space; a list: the text form
// of each element, trimmed; empty pieces dropped; anything else: empty.
std::vector<std::string> _stringList(const Json& value);
// A copy of an object, else an empty object.
Json _asMap(const Json& value);
// 1..30; 12 for anything unreadable or below 1. Numbers are cut toward zero, texts must be
// whole decimal numbers.
int64_t _clampLimit(const Json& value);
// Members of `filters` (absent when `filters` is no object or lacks the key):
std::string _textFilter(const Json& filters, std::string_view key);  // text form, trimmed
std::optional<int64_t> _intFilter(const Json& filters, std::string_view key);
std::optional<double> _numFilter(const Json& filters, std::string_view key);
// true/"true"/"1"/"yes" and false/"false"/"0"/"no" (any case); anything else absent.
std::optional<bool> _boolFilter(const Json& filters, std::string_view key);

}  // namespace tavrino::agent
