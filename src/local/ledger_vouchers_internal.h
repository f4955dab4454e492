#pragma once
// Helpers shared by the voucher areas (writing, audit and trash).
#include <optional>

#include "local/sqlite.h"
#include "models/voucher.h"

namespace tavrino::voucher_internal {

// The voucher row without its lines, or none.
std::optional<LocalVoucher> readVoucherRow(sql::Database& db, int64_t id);

}  // namespace tavrino::voucher_internal
