#pragma once
// Fixed assets and their categories.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

}  // namespace tavrino
