/*
 * Reads one local_bank_receipts row into a LocalBankReceipt through RecordRow, and gives the name
 * a receipt is shown under.
 */
#include "models/bank_receipt.h"

#include "models/record_row.h"
#include "util/errors.h"
#include "util/text.h"

namespace tavrino {

LocalBankReceipt LocalBankReceipt::fromRow(const sql::Statement& st) {
    const RecordRow row(st);
    // The id is the one column whose absence is an error.
    if (row.isNull("id")) throw RecordFormatError("回单记录缺少 id");
    LocalBankReceipt r;
    r.id = row.int64("id");
    r.tax_id = row.text("tax_id");
    r.period = row.text("period");
    r.trade_date = row.text("trade_date");
    // A missing direction falls back to 2 (money out), the same value as the field's default.
    r.direction = row.int64("direction", 2);
    r.amount = row.real("amount");
    r.counterpart = row.text("counterpart");
    r.resume = row.text("resume");
    r.receipt_no = row.text("receipt_no");
    r.file_path = row.text("file_path");
    r.file_name = row.text("file_name");
    r.voucher_id = row.optInt64("voucher_id");
    r.created_at = row.text("created_at");
    return r;
}

std::string LocalBankReceipt::displayName() const { return isBlank(file_name) ? "未命名回单" : file_name; }

}  // namespace tavrino
