#pragma once
// Declaration data: IIT roster, partners, report files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

}  // namespace tavrino
