#pragma once
// The operating system's per-user protection of secrets at rest.
#include <filesystem>
#include <memory>

#include "util/data_protector.h"

namespace tavrino {

// On Windows: DPAPI of the signed-in user (keyDir is not used).
// Elsewhere: AES-256-GCM with a random per-user key kept in a 0600 file inside keyDir; the key is
// made on the first protect. Stored form: marker, then base64 of nonce, cipher text and tag.
std::unique_ptr<DataProtector> makeDataProtector(const std::filesystem::path& keyDir);

// The same in the application-data folder of the running program.
std::unique_ptr<DataProtector> makeDefaultDataProtector();

inline constexpr const char* kDataKeyFileName = "tavrino_data.key";

}  // namespace tavrino
