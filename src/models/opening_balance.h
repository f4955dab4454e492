#pragma once
// Opening balances.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

// One subject's stored opening balance that applies to a month: for each subject the row with
// the latest as-of month not after it. At most one of debit and credit is non-zero.
struct OpeningBalanceRecord {
    std::string classId;
    std::string className;
    double credit = 0;
    double debit = 0;
    bool operator==(const OpeningBalanceRecord&) const = default;
};

}  // namespace tavrino
