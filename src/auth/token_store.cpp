/*
 * Stores the token and cached user as protected strings, re-protecting any value found stored in
 * the clear when it is read.
 */
#include "auth/token_store.h"

#include "platform/preference_store.h"
#include "util/data_protector.h"
#include "util/json.h"

namespace tavrino {

std::optional<std::string> TokenStore::readSecret(const char* key) {
    const auto stored = prefs_.getString(key);
    if (!stored) return std::nullopt;
    auto clear = protector_.unprotect(*stored);
    // Rewrites only a non-empty value that was stored unprotected; a failed rewrite is ignored so
    // the read still succeeds.
    if (clear && !clear->empty() && !DataProtector::isProtected(*stored)) {
        // A clear value from an earlier version: keep it, but not in the clear.
        try {
            writeSecret(key, *clear);
        } catch (...) {
        }
    }
    return clear;
}

void TokenStore::writeSecret(const char* key, const std::string& value) {
    prefs_.setString(key, protector_.protect(value));
}

std::optional<std::string> TokenStore::readToken() { return readSecret(kPrefJwtToken); }

void TokenStore::saveToken(const std::string& token) { writeSecret(kPrefJwtToken, token); }

std::optional<UserInfo> TokenStore::readUser() {
    // Every failure, including a key that cannot be read, gives none, so this never throws.
    try {
        const auto text = readSecret(kPrefCachedUser);
        if (!text || text->empty()) return std::nullopt;
        const auto json = parseJson(*text);
        if (!json || !json->is_object()) return std::nullopt;
        return UserInfo::fromJson(*json);
    } catch (...) {
        return std::nullopt;
    }
}

void TokenStore::saveUser(const UserInfo& user) { writeSecret(kPrefCachedUser, dumpCompact(user.toJson())); }

// Removes both entries, so a later readUser also gives none.
void TokenStore::clear() {
    prefs_.remove(kPrefJwtToken);
    prefs_.remove(kPrefCachedUser);
}

}  // namespace tavrino
