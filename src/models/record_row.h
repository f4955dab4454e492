#pragma once
// Reads the current row of a statement by column name, for the records' fromRow factories.
// A column that the query did not select reads like a NULL one, so a record can be built
// from any SELECT that carries its key columns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "local/sqlite.h"

namespace tavrino {

class RecordRow {
public:
    explicit RecordRow(const sql::Statement& st) : st_(st) {
        const int n = st.columnCount();
        names_.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) names_.push_back(st.columnName(i));
    }

    std::optional<int> column(std::string_view name) const {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<int>(i);
        return std::nullopt;
    }
    bool isNull(std::string_view name) const {
        const auto c = column(name);
        return !c || st_.isNull(*c);
    }
    // Missing or NULL: ""; a number: its text form.
    std::string text(std::string_view name) const {
        const auto c = column(name);
        return c ? st_.text(*c) : std::string();
    }
    // Missing or NULL: nothing.
    std::optional<std::string> optText(std::string_view name) const {
        if (isNull(name)) return std::nullopt;
        return st_.text(*column(name));
    }
    // Missing or NULL: the default; text: RecordFormatError.
    double real(std::string_view name, double def = 0) const {
        const auto c = column(name);
        return c ? st_.real(*c, def) : def;
    }
    int64_t int64(std::string_view name, int64_t def = 0) const {
        const auto c = column(name);
        return c ? st_.int64(*c, def) : def;
    }
    std::optional<int64_t> optInt64(std::string_view name) const {
        const auto c = column(name);
        return c ? st_.optInt64(*c) : std::nullopt;
    }

private:
    const sql::Statement& st_;
    std::vector<std::string> names_;
};

}  // namespace tavrino
