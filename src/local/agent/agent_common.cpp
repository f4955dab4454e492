/*
 * Small helpers shared by the agent's answer and check tools: period texts, the no-data sentence,
 * a guess at private bank transfers, list-answer layout and lenient readers of step arguments. The
 * period helpers count in UTF-16 units. They read the year as units 0-3 and the month as units 5-6
 * of "YYYY-MM". Every filter reader goes through `member`, which treats a non-object, a missing
 * key and a JSON null all as absent. The readers turn malformed values into absence or a default
 * rather than reporting them.
 */
#include "local/agent/agent_common.h"

#include <cmath>
#include <limits>

#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino::agent {
namespace {

// Returns a pointer into `filters`, usable only while that object lives and is not changed.
const Json* member(const Json& filters, std::string_view key) {
    if (!filters.is_object()) return nullptr;
    const auto it = filters.find(key);
    if (it == filters.end() || it->is_null()) return nullptr;
    return &*it;
}

// A number's whole part, cut toward zero; absent when it does not fit.
std::optional<int64_t> wholePart(const Json& v) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        // An unsigned value above the int64 maximum would wrap on the cast, so it reads as absent
        // instead.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    // Doubles are truncated first, so 3.9 gives 3 and -3.9 gives -3. NaN, infinities and
    // magnitudes from 9.2e18 up are refused before the cast, which keeps the cast inside the int64
    // range.
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
}

// An integer read from text of at most a few characters; 0 when it does not parse.
int64_t intOrZero(std::string_view text) { return parseInt64(text).value_or(0); }

}  // namespace

// Goes through the two-decimal text so the stored number matches the shown one, e.g. 12.3456 ->
// "12.35" -> 12.35. A text that does not parse reads as 0.
double twoDecimalValue(double v) { return parseDouble(formatFixed2(v)).value_or(0.0); }

std::string _periodZh(std::string_view period) {
    const std::string p = trim(period);
    // Texts shorter than 7 units are only trimmed. The dash is not checked, and a month that does
    // not parse is kept as written. So "2024-03" gives "2024年3月" (leading zero dropped), while
    // "2024-ab" gives "2024年ab月".
    if (utf16Length(p) < 7) return p;
    const std::string month = utf16Mid(p, 5, 2);
    const auto m = parseInt64(month);
    return utf16Left(p, 4) + "年" + (m ? std::to_string(*m) : month) + "月";
}

std::string _emptyForAsk(std::string_view question, std::string_view hint) {
    static constexpr std::string_view kNoData = "还没有相关数据";
    std::string q = trim(question);
    const std::string h = trim(hint);
    // With no question, the sentence is the bare no-data text, plus the hint after a full stop
    // when there is one.
    if (q.empty()) return h.empty() ? std::string(kNoData) : std::string(kNoData) + "。" + h;
    if (utf16Length(q) > 40) q = utf16Left(q, 40) + "…";
    return "按您的问题「" + q + "」，本地" + std::string(kNoData) + "。" + h;
}

std::string capEcho(std::string_view text) {
    constexpr size_t kMax = 40;
    return utf16Length(text) > kMax ? utf16Left(text, kMax) + "…" : std::string(text);
}

std::optional<std::string> readablePeriod(std::string_view period) {
    // A blank period is a valid result (empty string, meaning all months). It differs from
    // nullopt, which means the text names no month.
    if (isBlank(period)) return std::string();
    std::string month = PeriodUtil::normalize(period);
    if (month.empty()) return std::nullopt;
    return month;
}

int64_t _monthDiff(std::string_view from, std::string_view to) {
    // Unparsable parts count as 0, so no error is raised. Example: from "2023-11" to "2024-02"
    // gives (2024-2023)*12 + (2-11) = 3.
    if (utf16Length(from) < 7 || utf16Length(to) < 7) return 0;
    const int64_t fy = intOrZero(utf16Left(from, 4)), fm = intOrZero(utf16Mid(from, 5, 2));
    const int64_t ty = intOrZero(utf16Left(to, 4)), tm = intOrZero(utf16Mid(to, 5, 2));
    return (ty - fy) * 12 + (tm - fm);
}

bool _looksLikePrivateTransfer(std::string_view counterpart, std::string_view resume) {
    const std::string joined = std::string(counterpart) + std::string(resume);
    // A private word anywhere in counterpart plus summary decides at once, before any of the name
    // tests below.
    for (std::string_view word : {"私", "个人", "工资", "报销", "借款", "公转私"})
        if (contains(joined, word)) return true;
    const std::string name = trim(counterpart);
    if (name.empty()) return false;
    for (std::string_view word : {"公司", "有限", "银行", "税务"})
        if (contains(name, word)) return false;
    const std::u16string units = toUtf16(name);
    // Counts UTF-16 units. Every unit must lie in the CJK Unified Ideographs block U+4E00..U+9FFF,
    // so a name with a Latin letter, a digit or a surrogate pair is not taken as a person.
    if (units.size() < 2 || units.size() > 4) return false;
    for (char16_t u : units)
        if (u < 0x4E00 || u > 0x9FFF) return false;
    return true;
}

std::string answerLines(std::string_view headline, const std::vector<std::string>& lines) {
    std::string out(headline);
    for (const auto& line : lines) out += "\n· " + line;
    return out;
}

std::vector<std::string> _stringList(const Json& value) {
    std::vector<std::string> out;
    // A text is split by splitWords with the ASCII comma, the fullwidth comma and 、 as extra
    // separators. The elements of a list are not split further.
    if (value.is_string()) return splitWords(value.get<std::string>(), U",，、");
    if (!value.is_array()) return out;
    for (const auto& e : value) {
        std::string t = trim(jsonValueText(e));
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

Json _asMap(const Json& value) { return value.is_object() ? value : Json::object(); }

int64_t _clampLimit(const Json& value) {
    std::optional<int64_t> n;
    if (value.is_number()) n = wholePart(value);
    else if (!value.is_null()) n = parseInt64(jsonValueText(value));
    // Examples: 0, -5 and 2.5e30 all give 12, 45 gives 30, and 7.9 gives 7.
    if (!n || *n < 1) return 12;
    return *n > 30 ? 30 : *n;
}

std::string _textFilter(const Json& filters, std::string_view key) {
    const Json* v = member(filters, key);
    return v ? trim(jsonValueText(*v)) : std::string();
}

std::optional<int64_t> _intFilter(const Json& filters, std::string_view key) {
    const Json* v = member(filters, key);
    if (!v) return std::nullopt;
    if (v->is_number()) return wholePart(*v);
    return parseInt64(jsonValueText(*v));
}

std::optional<double> _numFilter(const Json& filters, std::string_view key) {
    const Json* v = member(filters, key);
    if (!v) return std::nullopt;
    // Unlike _intFilter, a number here keeps its fraction and is never refused.
    if (v->is_number()) return v->get<double>();
    return parseDouble(jsonValueText(*v));
}

std::optional<bool> _boolFilter(const Json& filters, std::string_view key) {
    const Json* v = member(filters, key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>();
    const std::string t = asciiLower(trim(jsonValueText(*v)));
    if (t == "true" || t == "1" || t == "yes") return true;
    if (t == "false" || t == "0" || t == "no") return false;
    return std::nullopt;
}

}  // namespace tavrino::agent
