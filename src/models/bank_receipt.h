#pragma once
// Bank receipts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

namespace sql {
class Statement;
}

// One row of local_bank_receipts (account_no is stored but not carried).
struct LocalBankReceipt {
    int64_t id = 0;
    std::string tax_id;
    std::string period;
    std::string trade_date;  // the first day of the period
    int64_t direction = 2;   // 1 money in, 2 money out
    double amount = 0;
    std::string counterpart;
    std::string resume;
    std::string receipt_no;
    std::string file_path;
    std::string file_name;
    std::optional<int64_t> voucher_id;
    std::string created_at;

    // Throws RecordFormatError when the row has no id.
    static LocalBankReceipt fromRow(const sql::Statement& row);
    // The stored file name, or "未命名回单" when it is blank.
    std::string displayName() const;
};

}  // namespace tavrino
