#pragma once
// Vouchers and their lines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

namespace sql {
class Statement;
}

// Names the voucher's date in a refusal of the date rule (util/date_rule.h), so that the editor
// can tell that refusal from the others and point at its date field.
inline constexpr const char* kVoucherDateLabel = "凭证日期";

// One voucher line. New lines built by the editor or by the system writers use the same record;
// their id and voucher_id mean nothing until stored.
struct LocalVoucherEntry {
    int64_t id = 0;
    int64_t voucher_id = 0;
    std::string tax_id;
    int64_t line_no = 0;
    std::string class_id;
    std::string class_name;
    int64_t class_side = 0;  // 0 debit, any other value credit
    std::string amount;      // the decimal text as stored
    std::string resume;

    // Columns read by fromRow, in its order (voucher_id comes from the caller).
    static constexpr const char* kColumns = "id, tax_id, line_no, class_id, class_name, class_side, amount, resume";
    // Reads a row selected with kColumns starting at column `first`.
    static LocalVoucherEntry fromRow(const sql::Statement& st, int64_t voucherId, int first = 0);
};

// States: live (voided 0, deleted_at empty), in the trash (voided 1, deleted_at set),
// voided by reopening (voided 1, deleted_at empty).
struct LocalVoucher {
    int64_t id = 0;
    std::string tax_id;
    std::string period;
    std::string voucher_word = "记";
    int64_t voucher_no = 0;
    std::string date_record;
    std::string resume;
    std::string posting_id;
    int64_t audit_status = 0;
    bool voided = false;
    std::string deleted_at;
    std::string attachment_path;
    std::string attachment_name;
    std::vector<LocalVoucherEntry> entries;

    static constexpr const char* kColumns =
        "id, tax_id, period, voucher_word, voucher_no, date_record, resume, posting_id, audit_status, voided, "
        "deleted_at, attachment_path, attachment_name";
    // Reads a row selected with kColumns starting at column `first`; entries are left empty.
    static LocalVoucher fromRow(const sql::Statement& st, int first = 0);
};

}  // namespace tavrino
