#pragma once
// A flat key-value preference store for texts, booleans and integers.
//
// Reading a key with another type than it was written with follows one rule in every
// implementation: a text reads back the value's text form; an integer reads a stored integer or a
// text that is wholly an integer; a boolean reads a stored boolean or the text "true"/"false".
// Anything else reads as none.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QSettings;

namespace tavrino {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<std::string> getString(std::string_view key) const = 0;
    virtual std::optional<bool> getBool(std::string_view key) const = 0;
    virtual std::optional<int64_t> getInt(std::string_view key) const = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setInt(std::string_view key, int64_t value) = 0;
    virtual bool contains(std::string_view key) const = 0;
    virtual void remove(std::string_view key) = 0;
    // Every stored key that begins with the prefix, in ascending order.
    virtual std::vector<std::string> keysWithPrefix(std::string_view prefix) const = 0;

    void removeWithPrefix(std::string_view prefix) {
        for (const auto& k : keysWithPrefix(prefix)) remove(k);
    }
};

// Kept in memory only; for tests and for running without a settings file.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<std::string> getString(std::string_view key) const override;
    std::optional<bool> getBool(std::string_view key) const override;
    std::optional<int64_t> getInt(std::string_view key) const override;
    void setString(std::string_view key, std::string_view value) override;
    void setBool(std::string_view key, bool value) override;
    void setInt(std::string_view key, int64_t value) override;
    bool contains(std::string_view key) const override;
    void remove(std::string_view key) override;
    std::vector<std::string> keysWithPrefix(std::string_view prefix) const override;

private:
    using Value = std::variant<std::string, bool, int64_t>;
    std::map<std::string, Value, std::less<>> values_;
};

// Over QSettings. Every write is flushed at once, so that a crash loses nothing.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    // The application's own settings (organisation and application name of the running program).
    SettingsPreferenceStore();
    // An INI file at the given path.
    explicit SettingsPreferenceStore(const std::string& iniPath);
    ~SettingsPreferenceStore() override;

    std::optional<std::string> getString(std::string_view key) const override;
    std::optional<bool> getBool(std::string_view key) const override;
    std::optional<int64_t> getInt(std::string_view key) const override;
    void setString(std::string_view key, std::string_view value) override;
    void setBool(std::string_view key, bool value) override;
    void setInt(std::string_view key, int64_t value) override;
    bool contains(std::string_view key) const override;
    void remove(std::string_view key) override;
    std::vector<std::string> keysWithPrefix(std::string_view prefix) const override;

    // Path of the backing file.
    std::string fileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tavrino
