#pragma once
// Workbench to-dos and company summaries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

}  // namespace tavrino
