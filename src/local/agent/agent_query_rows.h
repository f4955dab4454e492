#pragma once
// Internal to the query kinds: reading projected rows back for the answer lines (a text the row
// lacks prints as empty text, an amount it lacks as "0"), and the counting walk.
#include <cstdint>
#include <functional>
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
    return jsonValueText(*v);
}

// The walk of the counting kinds: every hit is counted and its measure totalled; the first
// `limit` rows are kept. In list mode (not aggregating) the walk stops at the first hit that
// finds the rows full, so the total then covers exactly the listed rows.
struct AggregatingScan {
    int64_t limit;
    bool aggregating;
    Json rows = Json::array();
    int64_t hits = 0;
    double total = 0;  // every hit (aggregate mode) or the listed rows (list mode)
    // False when the walk is to stop: list mode and the rows already full.
    bool take(double measure, const std::function<Json()>& row) {
        const bool full = static_cast<int64_t>(rows.size()) >= limit;
        if (full && !aggregating) return false;
        ++hits;
        total += measure;
        if (!full) rows.push_back(row());
        return true;
    }
    // "（摘要列 <limit><unit>）" when fewer rows were listed than hits.
    std::string cappedNote(std::string_view unit) const {
        return static_cast<int64_t>(rows.size()) < hits ? "（摘要列 " + std::to_string(limit) + " " + std::string(unit) + "）"
                                                         : std::string();
    }
};

}  // namespace tavrino::agent
