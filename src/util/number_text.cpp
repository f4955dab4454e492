/*
 * Converts between doubles and text without using the locale. std::to_chars writes the text, and
 * formatFixed rounds its own digit string taken from the exact binary expansion. parseDouble and
 * parseInt64 read trimmed text with std::from_chars. Amount text first passes through
 * withoutThousandsSeparators; parseAmountText then checks for a plain decimal shape before handing
 * it to parseDouble.
 */
#include "util/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "util/text.h"

namespace tavrino {

std::string formatShortest(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to 0, so this assignment clears its sign bit.
    if (v == 0) v = 0;  // no "-0.0"
    std::array<char, 400> buf{};
    // Fixed format with no precision gives the shortest digits that read back to the same double;
    // 400 characters leave room for the largest finite double written out in full.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    std::string s(buf.data(), ec == std::errc() ? end : buf.data());
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string formatFixed(double v, int decimals) {
    if (!std::isfinite(v)) return formatShortest(v);
    if (decimals < 0) decimals = 0;
    // The exact decimal expansion of a double has at most 1074 fractional digits.
    std::vector<char> buf(1500);
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v),
                                   std::chars_format::fixed, 1100);
    std::string exact(buf.data(), ec == std::errc() ? end : buf.data());
    const auto dot = exact.find('.');
    std::string intPart = exact.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : exact.substr(dot + 1);
    // Pads so that frac[decimals], the digit that decides rounding, always exists.
    if (frac.size() < static_cast<size_t>(decimals) + 1) frac.append(decimals + 1 - frac.size(), '0');
    std::string digits = intPart + frac.substr(0, decimals);
    // Example: 0.125 gives intPart "0" and frac "125", so digits is "012" and frac[2] is '5',
    // which rounds up to "0.13". The double for 2.675 expands as 2.67499…, so no rounding happens.
    const bool roundUp = frac[decimals] >= '5';  // ties (exactly ...5000) go away from zero too
    if (roundUp) {
        int i = static_cast<int>(digits.size()) - 1;
        // The carry runs leftward: 9.996 at 2 decimals gives digits "999", which become "000" and
        // then "1000", so the result is "10.00".
        while (i >= 0) {
            if (digits[i] == '9') {
                digits[i] = '0';
                --i;
            } else {
                ++digits[i];
                break;
            }
        }
        if (i < 0) digits.insert(digits.begin(), '1');
    }
    std::string out = digits.substr(0, digits.size() - decimals);
    if (decimals > 0) out += "." + digits.substr(digits.size() - decimals);
    // A negative value that rounds to all zeros (-0.001 gives "0.00") gets no minus sign.
    const bool allZero = digits.find_first_not_of('0') == std::string::npos;
    if (std::signbit(v) && !allZero) out.insert(out.begin(), '-');
    return out;
}

double round2(double v) {
    const double r = std::round(v * 100.0) / 100.0;
    // Turns a negative zero such as round2(-0.001) into plain 0.
    return r == 0 ? 0.0 : r;
}

std::optional<double> parseDouble(std::string_view text) {
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // from_chars does not accept a leading '+', so it is skipped here.
    if (*first == '+') ++first;
    if (first == last) return std::nullopt;
    double out = 0;
    auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
    // The ptr check refuses trailing junk such as "12abc". The finiteness check refuses "inf" and
    // "nan", which from_chars would accept.
    if (ec != std::errc() || ptr != last || !std::isfinite(out)) return std::nullopt;
    return out;
}

std::optional<int64_t> parseInt64(std::string_view text) {
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (*first == '+') ++first;
    if (first == last) return std::nullopt;
    int64_t out = 0;
    // On overflow from_chars reports an error, so out-of-range text gives none.
    auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return out;
}

std::optional<std::string> withoutThousandsSeparators(std::string_view text) {
    std::string t = trim(text);
    // Text without commas comes back trimmed and is not checked in any other way.
    if (t.find(',') == std::string::npos) return t;
    // Commas may stand only in the whole part, each followed by exactly three digits, after a
    // first group of one to three: "1,234.50" and "-12,345" read, "1,00" and ",1,,0," do not.
    const size_t sign = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    const size_t point = t.find('.');
    const std::string_view whole = std::string_view(t).substr(sign, point == std::string::npos ? t.npos : point - sign);
    if (point != std::string::npos && t.find(',', point) != std::string::npos) return std::nullopt;
    size_t run = 0;
    bool grouped = false;
    for (char c : whole) {
        if (c >= '0' && c <= '9') {
            ++run;
        } else if (c == ',') {
            // A run of 0 means a leading or doubled comma. Only the first group may hold fewer
            // than three digits.
            if (run == 0 || run > 3 || (grouped && run != 3)) return std::nullopt;
            grouped = true;
            run = 0;
        } else {
            return std::nullopt;
        }
    }
    // The last group must hold three digits, which refuses "1,00".
    if (run != 3) return std::nullopt;
    std::erase(t, ',');
    return t;
}

double parseAmount(std::string_view text) {
    const std::optional<std::string> t = withoutThousandsSeparators(text);
    // parseDouble accepts exponents, so "1e3" reads as 1000 here, although parseAmountText refuses
    // it.
    return t ? parseDouble(*t).value_or(0.0) : 0.0;
}

std::optional<double> parseAmountText(std::string_view text) {
    const std::optional<std::string> cleaned = withoutThousandsSeparators(text);
    if (!cleaned) return std::nullopt;
    const std::string& t = *cleaned;
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    size_t digits = 0, points = 0;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') {
            ++digits;
        } else if (t[i] == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    // Refuses text with no digits ("-", ".") and text with two points; the loop has already
    // refused any other character, including an exponent.
    if (digits == 0 || points > 1) return std::nullopt;
    return parseDouble(t);
}

// The bound is exclusive: exactly 1e12 is refused.
bool withinAmountBound(double v) { return std::isfinite(v) && std::fabs(v) < kAmountBound; }

}  // namespace tavrino
