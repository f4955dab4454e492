/*
 * Reads vouchers and voucher lines from a statement row selected with the records' kColumns, by
 * position from the offset `first`, so one joined row can feed both readers.
 */
#include "models/voucher.h"

#include "local/sqlite.h"

namespace tavrino {

LocalVoucherEntry LocalVoucherEntry::fromRow(const sql::Statement& st, int64_t voucherId, int first) {
    LocalVoucherEntry e;
    e.id = st.int64(first + 0);
    e.voucher_id = voucherId;
    e.tax_id = st.text(first + 1);
    e.line_no = st.int64(first + 2);
    e.class_id = st.text(first + 3);
    e.class_name = st.text(first + 4);
    e.class_side = st.int64(first + 5);
    e.amount = st.text(first + 6);
    e.resume = st.text(first + 7);
    return e;
}

LocalVoucher LocalVoucher::fromRow(const sql::Statement& st, int first) {
    LocalVoucher v;
    v.id = st.int64(first + 0);
    v.tax_id = st.text(first + 1);
    v.period = st.text(first + 2);
    // A NULL word reads as 记, the same as the field's default.
    v.voucher_word = st.isNull(first + 3) ? std::string("记") : st.text(first + 3);
    v.voucher_no = st.int64(first + 4);
    v.date_record = st.text(first + 5);
    v.resume = st.text(first + 6);
    v.posting_id = st.text(first + 7);
    v.audit_status = st.int64(first + 8);
    // Only a non-NULL 1 counts as voided; NULL or any other number reads as not voided.
    v.voided = !st.isNull(first + 9) && st.int64(first + 9) == 1;
    v.deleted_at = st.text(first + 10);
    v.attachment_path = st.text(first + 11);
    v.attachment_name = st.text(first + 12);
    return v;
}

}  // namespace tavrino
