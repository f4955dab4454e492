/*
 * Builds a LocalInvoice from the current row of a statement, reading each column by name through
 * RecordRow, and throws when the row has no usable id.
 */
#include "models/invoice.h"

#include "models/record_row.h"
#include "util/errors.h"

namespace tavrino {

LocalInvoice LocalInvoice::fromRow(const sql::Statement& st) {
    const RecordRow row(st);
    // The id check runs before any field is read, so a row with a NULL id throws RecordFormatError
    // at once; no other column is checked.
    if (row.isNull("id")) throw RecordFormatError("发票记录缺少 id");
    LocalInvoice inv;
    inv.id = row.int64("id");
    // kInvoiceOutput is passed as the value for direction when RecordRow has none to give.
    inv.direction = row.int64("direction", kInvoiceOutput);
    inv.period = row.text("period");
    inv.invoice_date = row.text("invoice_date");
    inv.invoice_no = row.text("invoice_no");
    inv.invoice_code = row.text("invoice_code");
    inv.counterpart = row.text("counterpart");
    inv.amount = row.real("amount");
    inv.tax_amount = row.real("tax_amount");
    inv.resume = row.text("resume");
    // Kept optional, so an invoice with no voucher link stays distinct from a link to voucher 0.
    inv.voucher_id = row.optInt64("voucher_id");
    inv.buyer_tax_id = row.text("buyer_tax_id");
    inv.goods_name = row.text("goods_name");
    inv.tax_rate = row.real("tax_rate");
    inv.pdf_path = row.text("pdf_path");
    inv.issue_status = row.text("issue_status");
    return inv;
}

}  // namespace tavrino
