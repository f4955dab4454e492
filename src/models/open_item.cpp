/*
 * Maps item-type codes to labels and builds OpenItem and BankFlowItem records, either from a JSON
 * map of column name to value or from the current row of a statement. Each reader checks the id
 * first and throws RecordFormatError without one. It then copies the same columns in the same
 * order as its twin, so a column added to one reader belongs in the other too. The JSON and SQL
 * readers of a bank flow differ only in how they decide that need_accrue is set.
 */
#include "models/open_item.h"

#include "models/record_row.h"
#include "util/errors.h"
#include "util/json.h"

namespace tavrino {

// Falls back to the code itself, so tax_fee or any unknown code is shown as it was given.
std::string openItemTypeLabel(std::string_view code) {
    if (auto known = knownOpenItemTypeLabel(code)) return *known;
    return std::string(code);
}

std::optional<std::string> knownOpenItemTypeLabel(std::string_view code) {
    struct Entry {
        std::string_view code, label;
    };
    // Twelve entries searched in order; kTaxFee has no entry, so it yields none.
    static constexpr Entry kLabels[] = {
        {"payroll_net", "实发工资"}, {"si_personal", "个人社保"}, {"iit", "个人所得税"},
        {"si_company", "企业社保"},  {"vat", "增值税"},           {"stamp", "印花税"},
        {"urban", "城建税"},         {"surcharge", "附加税"},     {"cit", "企业所得税"},
        {"other_tax", "其他税款"},   {"tax_fine", "税务罚款"},    {"late_fee", "滞纳金"},
    };
    // The comparison is exact, so "VAT" or " vat" finds no label.
    for (const auto& e : kLabels)
        if (e.code == code) return std::string(e.label);
    return std::nullopt;
}

OpenItem OpenItem::fromRow(const Json& row) {
    // The row must be an object and jsonOptInt must yield an id, else the whole read fails; the
    // object check comes first, so every later lookup runs on an object.
    if (!row.is_object() || !jsonOptInt(row, "id")) throw RecordFormatError("开放项记录缺少 id");
    OpenItem o;
    o.id = jsonInt(row, "id");
    o.tax_id = jsonText(row, "tax_id");
    o.item_type = jsonText(row, "item_type");
    o.class_id = jsonText(row, "class_id");
    o.class_name = jsonText(row, "class_name");
    o.amount = jsonDouble(row, "amount");
    o.remaining = jsonDouble(row, "remaining");
    o.period = jsonText(row, "period");
    o.expect_pay_period = jsonText(row, "expect_pay_period");
    o.source_posting_id = jsonText(row, "source_posting_id");
    o.source_voucher_id = jsonOptInt(row, "source_voucher_id");
    // isUnsettled treats any status other than 2 as not written off, so an unexpected code still
    // counts as unsettled while more than 0.009 remains.
    o.status = jsonInt(row, "status");
    o.counterpart = jsonText(row, "counterpart");
    o.resume = jsonText(row, "resume");
    o.created_at = jsonText(row, "created_at");
    return o;
}

OpenItem OpenItem::fromRow(const sql::Statement& st) {
    const RecordRow row(st);
    // Same rule as the JSON reader: a NULL id column rejects the row before anything else is read.
    if (row.isNull("id")) throw RecordFormatError("开放项记录缺少 id");
    OpenItem o;
    o.id = row.int64("id");
    o.tax_id = row.text("tax_id");
    o.item_type = row.text("item_type");
    o.class_id = row.text("class_id");
    o.class_name = row.text("class_name");
    o.amount = row.real("amount");
    o.remaining = row.real("remaining");
    o.period = row.text("period");
    o.expect_pay_period = row.text("expect_pay_period");
    o.source_posting_id = row.text("source_posting_id");
    // optInt64 keeps a NULL source voucher apart from voucher 0.
    o.source_voucher_id = row.optInt64("source_voucher_id");
    o.status = row.int64("status");
    o.counterpart = row.text("counterpart");
    o.resume = row.text("resume");
    o.created_at = row.text("created_at");
    return o;
}

BankFlowItem BankFlowItem::fromRow(const Json& row) {
    if (!row.is_object() || !jsonOptInt(row, "id")) throw RecordFormatError("银行流水记录缺少 id");
    BankFlowItem f;
    f.id = jsonInt(row, "id");
    f.tax_id = jsonText(row, "tax_id");
    f.trade_date = jsonText(row, "trade_date");
    // 2 (money out) is passed as the fallback for direction, matching the struct's default.
    f.direction = jsonInt(row, "direction", 2);
    f.amount = jsonDouble(row, "amount");
    f.balance = jsonDouble(row, "balance");
    f.counterpart = jsonText(row, "counterpart");
    f.resume = jsonText(row, "resume");
    f.account_no = jsonText(row, "account_no");
    f.voucher_id = jsonOptInt(row, "voucher_id");
    f.match_type = jsonText(row, "match_type");
    const auto it = row.find("need_accrue");
    // Only a JSON integer equal to 1 sets the flag: true, 1.0 or the text "1" all leave it false,
    // unlike the posting-task flags.
    f.need_accrue = it != row.end() && it->is_number_integer() && it->get<int64_t>() == 1;
    f.source_posting_id = jsonText(row, "source_posting_id");
    return f;
}

BankFlowItem BankFlowItem::fromRow(const sql::Statement& st) {
    const RecordRow row(st);
    if (row.isNull("id")) throw RecordFormatError("银行流水记录缺少 id");
    BankFlowItem f;
    f.id = row.int64("id");
    f.tax_id = row.text("tax_id");
    f.trade_date = row.text("trade_date");
    // Same fallback of 2 as in the JSON reader.
    f.direction = row.int64("direction", 2);
    f.amount = row.real("amount");
    f.balance = row.real("balance");
    f.counterpart = row.text("counterpart");
    f.resume = row.text("resume");
    f.account_no = row.text("account_no");
    f.voucher_id = row.optInt64("voucher_id");
    f.match_type = row.text("match_type");
    // Only the integer 1 counts: a stored integer reads back as exactly "1", a real as "1.0".
    f.need_accrue = row.text("need_accrue") == "1";
    f.source_posting_id = row.text("source_posting_id");
    return f;
}

}  // namespace tavrino
