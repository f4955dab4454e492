#pragma once
// The operating system's per-user protection of secrets at rest.
#include <filesystem>
#include <memory>
#include <optional>

#include "util/data_protector.h"

namespace tavrino {

// On Windows: DPAPI of the signed-in user (keyDir is not used).
// Elsewhere: AES-256-GCM with a random per-user key kept in a 0600 file inside keyDir; the key is
// made on the first protect. Stored form: marker, then base64 of nonce, cipher text and tag.
std::unique_ptr<DataProtector> makeDataProtector(const std::filesystem::path& keyDir);

// The same in the application-data folder of the running program.
std::unique_ptr<DataProtector> makeDefaultDataProtector();

inline constexpr const char* kDataKeyFileName = "tavrino_data.key";
// Where a key file that could not be used was set aside, until the sign-in has said so.
inline constexpr const char* kPrefDataKeySetAside = "kvr_data_key_set_aside";

// A key file in keyDir that was read and found unusable (not a plain file of ours, wrong size)
// is moved aside as "tavrino_data.key.unusable-<yyyyMMdd_HHmmss>", never overwritten: the secrets
// it protected can still be read with it. Returns where it went; none when the file is usable,
// absent, or (on Windows) there is no key file. Throws, moving nothing, when the file cannot be
// opened or read just now (too many open files, a disk error) or cannot be moved. The protector
// follows the same rule: such a failure makes protect throw and never makes a new key.
std::optional<std::filesystem::path> setAsideUnusableDataKey(const std::filesystem::path& keyDir);

}  // namespace tavrino
