#pragma once
// Invoices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

namespace sql {
class Statement;
}

// Direction codes of an invoice.
inline constexpr int64_t kInvoiceOutput = 1;  // 销项
inline constexpr int64_t kInvoiceInput = -1;  // 进项

// One row of local_invoices (tax_id, created_at, the buyer's address, phone and bank, the
// bank account, pdf_name and issue_source are stored but not carried).
struct LocalInvoice {
    int64_t id = 0;
    int64_t direction = kInvoiceOutput;
    std::string period;
    std::string invoice_date;
    std::string invoice_no;
    std::string invoice_code;
    std::string counterpart;
    double amount = 0;
    double tax_amount = 0;
    std::string resume;
    std::optional<int64_t> voucher_id;
    std::string buyer_tax_id;
    std::string goods_name;
    double tax_rate = 0;
    std::string pdf_path;
    std::string issue_status;

    // Throws RecordFormatError when the row has no id.
    static LocalInvoice fromRow(const sql::Statement& row);
};

// What upsertInvoice writes. Without an id a new row is inserted. The optional columns
// (voucher link and issuing data) keep their stored value on an edit when absent, and take
// their defaults (no voucher, 0, empty) on an insert.
struct InvoiceUpsert {
    std::optional<int64_t> id;
    std::string tax_id;
    int64_t direction = kInvoiceOutput;
    std::string period;
    std::string invoice_date;  // blank: the first day of the period
    std::string invoice_no;
    std::string invoice_code;
    std::string counterpart;
    double amount = 0;
    double tax_amount = 0;
    std::string resume;
    std::optional<int64_t> voucher_id;
    std::optional<int64_t> buyer_type;
    std::optional<std::string> buyer_tax_id;
    std::optional<std::string> buyer_address;
    std::optional<std::string> buyer_phone;
    std::optional<std::string> buyer_bank;
    std::optional<std::string> bank_account;
    std::optional<std::string> goods_name;
    std::optional<double> tax_rate;
    std::optional<std::string> pdf_path;
    std::optional<std::string> pdf_name;
    std::optional<std::string> issue_status;
    std::optional<std::string> issue_source;
};

}  // namespace tavrino
