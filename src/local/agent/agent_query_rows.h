#pragma once
// Reading projected rows back for the answer lines of the query kinds: a text the row lacks
// prints as empty text, an amount it lacks as "0".
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/number_text.h"

namespace tavrino::agent {

inline const Json* rowValue(const Json& row, std::string_view key) {
    const auto it = row.find(key);
    return it == row.end() || it->is_null() ? nullptr : &*it;
}
inline std::string rowText(const Json& row, std::string_view key) {
    const Json* v = rowValue(row, key);
    return v ? jsonValueText(*v) : std::string();
}
inline bool rowTrue(const Json& row, std::string_view key) {
    const Json* v = rowValue(row, key);
    return v && v->is_boolean() && v->get<bool>();
}
// Two-decimal text of a number in the row.
inline std::string rowFixed2(const Json& row, std::string_view key) {
    const Json* v = rowValue(row, key);
    return v && v->is_number() ? formatFixed2(v->get<double>()) : std::string("0");
}
// Plain number text: integers as digits, reals shortest with ".0" on whole values.
inline std::string rowPlain(const Json& row, std::string_view key) {
    const Json* v = rowValue(row, key);
    if (!v || !v->is_number()) return "0";
    return v->is_number_float() ? formatShortest(v->get<double>()) : jsonValueText(*v);
}

}  // namespace tavrino::agent
