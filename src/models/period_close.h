#pragma once
// Close state of months and years.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

}  // namespace tavrino
