#pragma once
// JSON helpers on nlohmann::ordered_json: object keys keep insertion order and non-ASCII is
// written unescaped, as stored JSON and request bodies need. Include this only in .cpp files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrino {

using Json = nlohmann::ordered_json;

// Compact text, keys in insertion order, non-ASCII unescaped; invalid UTF-8 replaced.
std::string dumpCompact(const Json& j);
// Parses text; nullopt on malformed input.
std::optional<Json> parseJson(std::string_view text);

// Record-reader rules: a missing or null text is "", any other value its text form;
// numbers read into integer fields truncate; a missing number is the default;
// a non-number in a numeric field throws RecordFormatError.
std::string jsonText(const Json& obj, std::string_view key);
std::string jsonValueText(const Json& v);
int64_t jsonInt(const Json& obj, std::string_view key, int64_t def = 0);
double jsonDouble(const Json& obj, std::string_view key, double def = 0);
std::optional<int64_t> jsonOptInt(const Json& obj, std::string_view key);
// The lenient reading of the agent side's records: a number truncates, a text holding a number
// reads as that number, anything else (absent, null, junk, lists) is 0. Never throws.
int64_t jsonLooseInt(const Json& obj, std::string_view key);
// Only the JSON value true is true.
bool jsonIsTrue(const Json& obj, std::string_view key);

}  // namespace tavrino
