#include "util/json.h"

#include <cmath>
#include <cstdint>

#include "util/errors.h"
#include "util/number_text.h"

namespace tavrino {

std::string dumpCompact(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parseJson(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

namespace {

// An unsigned number as the signed value every reader works with; refused above that range.
int64_t unsignedInRange(uint64_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) throw RecordFormatError("数字超出可处理的范围：" + std::to_string(u));
    return static_cast<int64_t>(u);
}

}  // namespace

std::string jsonValueText(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    // Unsigned before signed: is_number_integer holds for both, and reading an unsigned value
    // above the signed range as signed would wrap it (2^64-1 becoming -1).
    if (v.is_number_unsigned()) return std::to_string(unsignedInRange(v.get<uint64_t>()));
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    // A number written with a fraction keeps one digit after the point ("1200.0"): the text says
    // it was no integer. A reader that wants "1200" (the invoice form's total) cuts it itself.
    if (v.is_number_float()) return formatShortest(v.get<double>());
    return dumpCompact(v);
}

std::string jsonText(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    return jsonValueText(*it);
}

std::optional<int64_t> jsonOptInt(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (it->is_number_unsigned()) return unsignedInRange(it->get<uint64_t>());
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (!std::isfinite(d)) throw RecordFormatError("字段 " + std::string(key) + " 不是数字");
        return static_cast<int64_t>(std::trunc(d));
    }
    throw RecordFormatError("字段 " + std::string(key) + " 不是数字");
}

int64_t jsonInt(const Json& obj, std::string_view key, int64_t def) {
    return jsonOptInt(obj, key).value_or(def);
}

int64_t jsonLooseInt(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return 0;
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    std::optional<double> d;
    if (it->is_number_unsigned()) {
        const uint64_t u = it->get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) d = it->get<double>();
    else if (it->is_string()) d = parseDouble(it->get<std::string>());
    // Out of range counts as unreadable, like any other junk.
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return 0;
    return static_cast<int64_t>(std::trunc(*d));
}

bool jsonIsTrue(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

double jsonDouble(const Json& obj, std::string_view key, double def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if (it->is_number()) return it->get<double>();
    throw RecordFormatError("字段 " + std::string(key) + " 不是数字");
}

}  // namespace tavrino
