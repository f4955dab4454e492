#pragma once
// Protection of secrets at rest (sign-in token, cached user, tax-portal passwords).
// Protected values carry a marker prefix; a value without it is a clear value from an earlier
// version: it is read as is and protected on the next write.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/errors.h"

namespace tavrino {

// The key is there but could not be read just now (too many open files, a disk error): nothing
// stored was changed, and the value must be kept as stored, never taken as absent. what() is the
// message for the user.
class KeyUnavailableError : public UserError {
public:
    using UserError::UserError;
};

class DataProtector {
public:
    static constexpr std::string_view kMarker = "tvp1:";

    virtual ~DataProtector() = default;
    // Returns the marked, protected form of a clear value ("" stays ""). Throws
    // KeyUnavailableError when the key cannot be read just now.
    virtual std::string protect(std::string_view clear) = 0;
    // Clear value of a stored text: unmarked text is returned as is; a marked value that cannot
    // be decrypted (another account's or machine's key, tampering) gives nullopt. Throws
    // KeyUnavailableError when the key cannot be read just now: the value may well be sound.
    virtual std::optional<std::string> unprotect(std::string_view stored) = 0;

    static bool isProtected(std::string_view stored) { return stored.substr(0, kMarker.size()) == kMarker; }
};

}  // namespace tavrino
