#pragma once
// Result of a posting import or a close run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

// The outcome of one posting import, month close or year close.
struct ImportPostingResult {
    bool created = false;         // new vouchers (or, for an import, bank-flow rows) were written
    int64_t voucherId = 0;        // the voucher concerned; 0 when none
    std::string postingId;        // empty for close results
    std::string message;          // shown to the user unchanged
    int64_t vouchersCreated = 1;  // an import's voucher count; 1 on every other path
};

}  // namespace tavrino
