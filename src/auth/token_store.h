#pragma once
// The sign-in token and the last fetched user, kept protected in the preference store.
#include <optional>
#include <string>

#include "auth/user_info.h"

namespace tavrino {

class DataProtector;
class PreferenceStore;

inline constexpr const char* kPrefJwtToken = "kvr_jwt_token";
inline constexpr const char* kPrefCachedUser = "kvr_cached_user";

// Preference reads and writes are local and quick, so these calls are plain functions; they
// throw only when the preference store or the protection fails.
class TokenStore {
public:
    TokenStore(PreferenceStore& prefs, DataProtector& protector) : prefs_(prefs), protector_(protector) {}

    // None when absent or when a protected value cannot be opened (another key, tampering).
    // A value stored in the clear by an earlier version is returned and stored protected.
    // Throws KeyUnavailableError while the key cannot be read for a moment: the token is still
    // there, and nobody may take it as signed out.
    std::optional<std::string> readToken();
    void saveToken(const std::string& token);
    // None when absent, empty, unreadable or not a user object.
    std::optional<UserInfo> readUser();
    void saveUser(const UserInfo& user);
    void clear();

private:
    std::optional<std::string> readSecret(const char* key);
    void writeSecret(const char* key, const std::string& value);

    PreferenceStore& prefs_;
    DataProtector& protector_;
};

}  // namespace tavrino
