#pragma once
// The three number-to-text rules and locale-independent parsing.
//  - formatShortest: shortest round-trip decimal, ".0" on whole values (100 -> "100.0").
//  - formatFixed: fixed decimals from the exact binary value, exact ties away from zero
//    (0.125 -> "0.13", 2.675 -> "2.67"); never "-0.00".
//  - round2: x*100 rounded half away from zero in double arithmetic, then /100 (0.015 -> 0.02).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino {

std::string formatShortest(double v);
std::string formatFixed(double v, int decimals);
inline std::string formatFixed2(double v) { return formatFixed(v, 2); }
double round2(double v);

// Trimmed text to a finite double; nullopt for anything else (NaN, inf, junk, empty).
std::optional<double> parseDouble(std::string_view text);
// Wholly numeric integer text (optional sign), trimmed.
std::optional<int64_t> parseInt64(std::string_view text);
// Trimmed amount text without its thousands separators; none when a comma stands anywhere but
// between groups of three digits of the whole part ("1,234.50" gives "1234.50"; "1,00" none).
std::optional<std::string> withoutThousandsSeparators(std::string_view text);
// Amount text: trimmed, thousands separators removed; unreadable text (misplaced commas too)
// counts as 0.
double parseAmount(std::string_view text);
// Amount text as the books accept it from any writer: trimmed, thousands separators removed,
// then a plain decimal number (optional sign, digits, at most one point; no exponent, no
// full-width digits). nullopt for anything else.
std::optional<double> parseAmountText(std::string_view text);

// Amounts the books hold stay below this (in yuan): no small company comes near it, so a larger
// figure is a fault in whatever produced it.
constexpr double kAmountBound = 1e12;
// Finite and below the bound in size.
bool withinAmountBound(double v);

}  // namespace tavrino
