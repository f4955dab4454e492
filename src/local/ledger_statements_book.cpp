// Statements: the company's live vouchers from the builders' lean read path, with the subject
// codes and names pooled separately as the statement tables look them up.
#include "local/ledger_statements_internal.h"
#include "local/ledger_vouchers_internal.h"

namespace tavrino::stmt {

LiveBook loadLiveBook(sql::Database& db, const std::string& taxId) {
    const voucher_internal::LiveBook read =
        voucher_internal::readLiveBook(db, taxId, voucher_internal::LiveBook::kVoucherResume);
    LiveBook book;
    book.vouchers.reserve(read.vouchers.size());
    book.lines.reserve(read.lines.size());
    // Text ids of the read map to ids of the two pools, each looked up once.
    std::vector<int> codeOf(read.textCount(), -1);
    std::vector<int> nameOf(read.textCount(), -1);
    for (const auto& v : read.vouchers) {
        BookVoucher out{std::string(read.text(v.period)), std::string(read.text(v.resume)), book.lines.size(), 0};
        for (const auto& l : read.linesOf(v)) {
            const auto c = static_cast<size_t>(l.code);
            const auto n = static_cast<size_t>(l.name);
            if (codeOf[c] < 0) codeOf[c] = book.codes.intern(read.text(l.code));
            if (nameOf[n] < 0) nameOf[n] = book.names.intern(read.text(l.name));
            book.lines.push_back(BookLine{codeOf[c], nameOf[n], l.side != 0, l.amount});
        }
        out.count = book.lines.size() - out.first;
        book.vouchers.push_back(std::move(out));
    }
    return book;
}

}  // namespace tavrino::stmt
