/*
 * Keeps preferences (text, bool or 64-bit integer under a text key) in two forms with the same
 * reads: an in-memory map of typed values, and a QSettings store that writes each change to disk
 * at once. Each read converts across types the same way. A bool reads as the text "true" or
 * "false". Text reads as a bool or an integer only when the whole of it parses. Any other mismatch
 * gives none rather than failing, and keys with a prefix come back in ascending order from both.
 */
#include "platform/preference_store.h"

#include <QSettings>
#include <QVariant>
#include <algorithm>
#include <charconv>

namespace tavrino {
namespace {

// A leading '+' is skipped because from_chars does not accept one. The whole text must be
// consumed, so "12x" or " 12" give none, as does a value outside int64 (from_chars reports it out
// of range).
std::optional<int64_t> intFromText(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    const auto* end = s.data() + s.size();
    const auto [p, ec] = std::from_chars(s.data() + (s.front() == '+' ? 1 : 0), end, v);
    if (ec != std::errc() || p != end) return std::nullopt;
    return v;
}

// Only the exact lowercase words the string getters produce count; "True" or "1" give none.
std::optional<bool> boolFromText(std::string_view s) {
    if (s == "true") return true;
    if (s == "false") return false;
    return std::nullopt;
}

// Converted with an explicit length, so the view need not end in a null character.
QString settingsKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

// ---- in memory ----

std::optional<std::string> MemoryPreferenceStore::getString(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    if (auto* b = std::get_if<bool>(&it->second)) return std::string(*b ? "true" : "false");
    // An integer is written in decimal, e.g. 42 gives "42".
    return std::to_string(std::get<int64_t>(it->second));
}

std::optional<bool> MemoryPreferenceStore::getBool(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* b = std::get_if<bool>(&it->second)) return *b;
    if (auto* s = std::get_if<std::string>(&it->second)) return boolFromText(*s);
    // An integer never reads as a bool: a stored 1 gives none.
    return std::nullopt;
}

std::optional<int64_t> MemoryPreferenceStore::getInt(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* i = std::get_if<int64_t>(&it->second)) return *i;
    if (auto* s = std::get_if<std::string>(&it->second)) return intFromText(*s);
    // A stored bool never reads as an integer.
    return std::nullopt;
}

void MemoryPreferenceStore::setString(std::string_view key, std::string_view value) {
    values_.insert_or_assign(std::string(key), Value(std::string(value)));
}
void MemoryPreferenceStore::setBool(std::string_view key, bool value) {
    values_.insert_or_assign(std::string(key), Value(value));
}
void MemoryPreferenceStore::setInt(std::string_view key, int64_t value) {
    values_.insert_or_assign(std::string(key), Value(value));
}
bool MemoryPreferenceStore::contains(std::string_view key) const { return values_.find(key) != values_.end(); }
void MemoryPreferenceStore::remove(std::string_view key) {
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
}
std::vector<std::string> MemoryPreferenceStore::keysWithPrefix(std::string_view prefix) const {
    std::vector<std::string> out;
    // Keys sharing the prefix sit together in the sorted map, so the walk starts at the first key
    // not below the prefix and stops at the first that lacks it.
    for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.starts_with(prefix); ++it)
        out.push_back(it->first);
    return out;
}

// ---- QSettings ----

SettingsPreferenceStore::SettingsPreferenceStore() : settings_(std::make_unique<QSettings>()) {}

SettingsPreferenceStore::SettingsPreferenceStore(const std::string& iniPath)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(iniPath), QSettings::IniFormat)) {}

// Flushes anything still pending when the store goes away.
SettingsPreferenceStore::~SettingsPreferenceStore() { settings_->sync(); }

std::string SettingsPreferenceStore::fileName() const { return settings_->fileName().toStdString(); }

std::optional<std::string> SettingsPreferenceStore::getString(std::string_view key) const {
    const QVariant v = settings_->value(settingsKey(key));
    if (!v.isValid()) return std::nullopt;
    // Bool is handled first so the text matches what the memory store gives for a bool.
    if (v.typeId() == QMetaType::Bool) return std::string(v.toBool() ? "true" : "false");
    return v.toString().toStdString();
}

std::optional<bool> SettingsPreferenceStore::getBool(std::string_view key) const {
    const QVariant v = settings_->value(settingsKey(key));
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // Values read back from an INI file come back as text, so "true"/"false" text must be accepted
    // here.
    if (v.typeId() == QMetaType::QString) return boolFromText(v.toString().toStdString());
    return std::nullopt;
}

std::optional<int64_t> SettingsPreferenceStore::getInt(std::string_view key) const {
    const QVariant v = settings_->value(settingsKey(key));
    if (!v.isValid()) return std::nullopt;
    switch (v.typeId()) {
    // Only these numeric types convert; any other type gives none.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::QString:
        return intFromText(v.toString().toStdString());
    default:
        return std::nullopt;
    }
}

void SettingsPreferenceStore::setString(std::string_view key, std::string_view value) {
    settings_->setValue(settingsKey(key), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    // Synced after every write so the value is on disk before the call returns.
    settings_->sync();
}
void SettingsPreferenceStore::setBool(std::string_view key, bool value) {
    settings_->setValue(settingsKey(key), value);
    settings_->sync();
}
void SettingsPreferenceStore::setInt(std::string_view key, int64_t value) {
    settings_->setValue(settingsKey(key), static_cast<qlonglong>(value));
    settings_->sync();
}
bool SettingsPreferenceStore::contains(std::string_view key) const { return settings_->contains(settingsKey(key)); }
void SettingsPreferenceStore::remove(std::string_view key) {
    if (key.empty()) return;  // QSettings would remove every key
    settings_->remove(settingsKey(key));
    settings_->sync();
}
std::vector<std::string> SettingsPreferenceStore::keysWithPrefix(std::string_view prefix) const {
    std::vector<std::string> out;
    // allKeys gives no defined order, so the result is sorted below to match the memory store's
    // key order.
    for (const QString& k : settings_->allKeys()) {
        std::string s = k.toStdString();
        if (s.starts_with(prefix)) out.push_back(std::move(s));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tavrino
