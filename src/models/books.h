#pragma once
// Account-book rows: subject balances, general and detail ledgers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

}  // namespace tavrino
