// The company's invoice ledger: listing, editing and deleting invoice rows.
#include <variant>

#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/date_rule.h"
#include "util/errors.h"
#include "util/text.h"

namespace tavrino {
namespace {

using Bound = std::variant<std::string, int64_t>;

// Trims a present value and keeps an absent one absent, so in the UPDATE a missing field stays
// missing and COALESCE keeps the stored column.
std::optional<std::string> trimmedOpt(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    return trim(*v);
}

}  // namespace

// The WHERE text and its argument list grow side by side, so the i-th "?" always meets args[i].
// Only one month filter applies: a non-blank period wins over periods, which wins over
// periodPrefix. An empty periods list counts as no filter.
std::vector<LocalInvoice> LocalLedger::listInvoices(const std::string& taxId, std::optional<int64_t> direction,
                                                    const std::string& keyword,
                                                    const std::optional<std::string>& period,
                                                    const std::optional<std::string>& periodPrefix,
                                                    const std::optional<std::vector<std::string>>& periods) {
    auto& d = db();
    std::string where = "tax_id = ?";
    // tax_id is bound untrimmed, unlike every other filter value.
    std::vector<Bound> args{taxId};
    if (period && !isBlank(*period)) {
        where += " AND period = ?";
        args.emplace_back(trim(*period));
    } else if (periods && !periods->empty()) {
        where += " AND period IN (";
        for (size_t i = 0; i < periods->size(); ++i) {
            where += i ? ",?" : "?";
            args.emplace_back(trim((*periods)[i]));
        }
        where += ")";
    } else if (periodPrefix && !isBlank(*periodPrefix)) {
        where += " AND period LIKE ? ESCAPE '\\'";
        // The prefix is escaped so its own "%" or "_" match literally, then a trailing "%" lets it
        // match any period that starts with it.
        args.emplace_back(escapeLike(trim(*periodPrefix)) + "%");
    }
    if (direction) {
        where += " AND direction = ?";
        args.emplace_back(*direction);
    }
    const std::string kw = trim(keyword);
    if (!kw.empty()) {
        // The search text is matched literally: "%" or "_" typed by the user are not wildcards.
        where +=
            " AND (invoice_no LIKE ? ESCAPE '\\' OR invoice_code LIKE ? ESCAPE '\\' OR counterpart LIKE ? ESCAPE '\\'"
            " OR resume LIKE ? ESCAPE '\\' OR period LIKE ? ESCAPE '\\')";
        const std::string pattern = "%" + escapeLike(kw) + "%";
        // One copy per column of the OR group, in the same order as the placeholders.
        for (int i = 0; i < 5; ++i) args.emplace_back(pattern);
    }
    auto st = d.prepare("SELECT * FROM local_invoices WHERE " + where + " ORDER BY invoice_date DESC, id DESC");
    for (size_t i = 0; i < args.size(); ++i)
        std::visit([&](const auto& v) { st.bind(static_cast<int>(i + 1), v); }, args[i]);
    std::vector<LocalInvoice> out;
    while (st.step()) out.push_back(LocalInvoice::fromRow(st));
    return out;
}

// The invoice number and month are checked before any write. A blank invoice date becomes the
// first day of the period, e.g. "YYYY-MM" gives "YYYY-MM-01". The call returns the given id on an
// edit and the new row id on an insert.
int64_t LocalLedger::upsertInvoice(const InvoiceUpsert& inv) {
    auto& d = db();
    const std::string invoiceNo = trim(inv.invoice_no);
    if (invoiceNo.empty()) throw LedgerError("请填写发票号码");
    if (isBlank(inv.period)) throw LedgerError("请填写所属期");
    const std::string period = requireMonth(inv.period, "所属期格式应为 YYYY-MM");
    const std::string date =
        isBlank(inv.invoice_date) ? period + "-01" : requireCalendarDate(inv.invoice_date, "开票日期");

    if (inv.id) {
        // An edit from a form that only knows the basic fields must not wipe the voucher link
        // or the issuing data: a column the caller did not supply keeps its stored value.
        auto st = d.prepare(R"(UPDATE local_invoices SET
  tax_id = ?, direction = ?, period = ?, invoice_date = ?, invoice_no = ?, invoice_code = ?, counterpart = ?,
  resume = ?, amount = ?, tax_amount = ?,
  voucher_id = COALESCE(?, voucher_id), buyer_type = COALESCE(?, buyer_type),
  buyer_tax_id = COALESCE(?, buyer_tax_id), buyer_address = COALESCE(?, buyer_address),
  buyer_phone = COALESCE(?, buyer_phone), buyer_bank = COALESCE(?, buyer_bank),
  bank_account = COALESCE(?, bank_account), goods_name = COALESCE(?, goods_name),
  tax_rate = COALESCE(?, tax_rate), pdf_path = COALESCE(?, pdf_path), pdf_name = COALESCE(?, pdf_name),
  issue_status = COALESCE(?, issue_status), issue_source = COALESCE(?, issue_source)
  WHERE id = ?)");
        // bindAll fills parameters 1 to 18 in order, through goods_name. The remaining columns are
        // bound by position below.
        st.bindAll(trim(inv.tax_id), inv.direction, period, date, invoiceNo, trim(inv.invoice_code),
                   trim(inv.counterpart), trim(inv.resume), inv.amount, inv.tax_amount, inv.voucher_id,
                   inv.buyer_type, trimmedOpt(inv.buyer_tax_id), trimmedOpt(inv.buyer_address),
                   trimmedOpt(inv.buyer_phone), trimmedOpt(inv.buyer_bank), trimmedOpt(inv.bank_account),
                   trimmedOpt(inv.goods_name));
        // A missing tax rate binds NULL, so COALESCE keeps the stored rate.
        if (inv.tax_rate) {
            st.bind(19, *inv.tax_rate);
        } else {
            st.bind(19, nullptr);
        }
        // Parameters 20 to 23 follow the pdf and issue columns in the order of the SQL text.
        st.bind(20, inv.pdf_path).bind(21, inv.pdf_name).bind(22, inv.issue_status).bind(23, inv.issue_source);
        // The id is parameter 24. An id that matches no row updates nothing but is still returned.
        st.bind(24, *inv.id).exec();
        return *inv.id;
    }
    // On insert the optional issuing fields fall back to 0 or empty text rather than being left
    // out.
    d.prepare(R"(INSERT INTO local_invoices
  (tax_id, direction, period, invoice_date, invoice_no, invoice_code, counterpart, resume, amount, tax_amount,
   voucher_id, buyer_type, buyer_tax_id, buyer_address, buyer_phone, buyer_bank, bank_account, goods_name,
   tax_rate, pdf_path, pdf_name, issue_status, issue_source, created_at)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))")
        .bindAll(trim(inv.tax_id), inv.direction, period, date, invoiceNo, trim(inv.invoice_code),
                 trim(inv.counterpart), trim(inv.resume), inv.amount, inv.tax_amount, inv.voucher_id,
                 inv.buyer_type.value_or(0), trim(inv.buyer_tax_id.value_or("")), trim(inv.buyer_address.value_or("")),
                 trim(inv.buyer_phone.value_or("")), trim(inv.buyer_bank.value_or("")),
                 trim(inv.bank_account.value_or("")), trim(inv.goods_name.value_or("")), inv.tax_rate.value_or(0),
                 inv.pdf_path.value_or(""), inv.pdf_name.value_or(""), inv.issue_status.value_or(""),
                 inv.issue_source.value_or(""), nowIso())
        .exec();
    // Row id of the insert just made on this connection.
    return d.lastInsertRowId();
}

// Deletes by id alone, with no company check; an unknown id deletes nothing.
void LocalLedger::deleteInvoice(int64_t id) {
    db().prepare("DELETE FROM local_invoices WHERE id = ?").bindAll(id).exec();
}

}  // namespace tavrino
