#pragma once
// Result of a posting import or a close run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

struct ImportPostingResult {
    // True when the call wrote new vouchers (for an import also when it wrote only bank flows).
    bool created = false;
    // The voucher concerned: the first one created, or the existing linked one; 0 when none.
    int64_t voucherId = 0;
    // The posting task the result is about; empty for close results.
    std::string postingId;
    // Chinese result text shown to the user unchanged.
    std::string message;
    // Vouchers an import created (0 when it wrote only bank flows); 1 on every other path.
    int64_t vouchersCreated = 1;
};

}  // namespace tavrino
