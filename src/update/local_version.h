#pragma once
// The running program's version text and build number, read through one reader that tests and
// the settings page may replace.
#include <functional>
#include <optional>
#include <string>

namespace tavrino {

struct LocalVersion {
    std::string version;
    int build = 0;
};
// None when the version cannot be read.
using LocalVersionReader = std::function<std::optional<LocalVersion>()>;

// This build's: the application's version (TAVRINO_VERSION) and the build number set for the build.
std::optional<LocalVersion> applicationVersion();

}  // namespace tavrino
