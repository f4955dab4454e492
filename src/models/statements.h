#pragma once
// Financial statement records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

}  // namespace tavrino
