// The books' lean read of the live vouchers keeps the voucher listing's set, order and fields.
#include <gtest/gtest.h>

#include "local/ledger_vouchers_internal.h"
#include "statement_books.h"
#include "util/number_text.h"

namespace tavrino::test {
namespace {

using voucher_internal::LiveBook;

// Adds nothing to StatementTest; it only names the suite, so post, dr, cr and ledger here come
// from the shared statement fixture.
class LiveBookTest : public StatementTest {};

// The lean read of some months of one company against its voucher listing, field by field.
void expectSameAsListing(LocalLedger& ledger, const std::string& taxId, const std::vector<std::string>& months,
                         LiveBook& book) {
    // The listing of the same months is the reference: its order fixes the index each voucher must
    // have in the lean read.
    const auto listed = ledger.listVouchers(taxId, std::nullopt, months);
    // Only lines whose code begins with "14" ask for their own resume; every other line must come
    // back with an empty resume, as the check further down expects.
    auto wantResume = [](std::string_view code) { return code.starts_with("14"); };
    // Writing into the caller's book lets the test look at it after the comparison; the flags ask
    // for the voucher resume and head fields that are compared below.
    book = voucher_internal::readLiveBook(
        ledger.db(), taxId, months, LiveBook::kVoucherResume | LiveBook::kVoucherHead, wantResume);
    // ASSERT leaves the function on a count mismatch, so the indexed loop never reads past
    // book.vouchers.
    ASSERT_EQ(book.vouchers.size(), listed.size());
    size_t lines = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto& want = listed[i];
        const auto& got = book.vouchers[i];
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(book.text(got.period), want.period);
        EXPECT_EQ(got.voucherNo, want.voucher_no);
        EXPECT_EQ(book.text(got.resume), want.resume);
        EXPECT_EQ(book.text(got.dateRecord), want.date_record);
        EXPECT_EQ(book.text(got.voucherWord), want.voucher_word);
        const auto gotLines = book.linesOf(got);
        // Period and number in the message name the voucher whose line count differs.
        ASSERT_EQ(gotLines.size(), want.entries.size()) << want.period << " " << want.voucher_no;
        for (size_t k = 0; k < gotLines.size(); ++k) {
            const auto& l = gotLines[k];
            const auto& e = want.entries[k];
            EXPECT_EQ(l.id, e.id);
            EXPECT_EQ(l.lineNo, e.line_no);
            EXPECT_EQ(book.text(l.code), e.class_id);
            EXPECT_EQ(book.text(l.name), e.class_name);
            EXPECT_EQ(l.side, e.class_side);
            EXPECT_EQ(l.amount, parseAmount(e.amount));
            EXPECT_EQ(book.text(l.resume), wantResume(e.class_id) ? e.resume : "");
        }
        lines += gotLines.size();
    }
    // The per-voucher counts must add up to the book's flat line table, so no line is held outside
    // a voucher or reached twice.
    EXPECT_EQ(lines, book.lines.size());
}


TEST_F(LiveBookTest, SameVouchersLinesOrderAndFieldsAsTheListing) {
    // Amounts are compared through parseAmount on both sides, so "1,000" and, on the next voucher,
    // "abc" must read as whatever that parser makes of the listing's text.
    post("T1", "2024-02", {dr("1002", "银行存款", "1,000"), cr("6001", "", "1000")}, {.resume = "收款"});
    post("T1", "2024-01", {dr("1122", "应收账款", "5"), cr("6001", "主营业务收入", "abc")});
    post("T1", "2024-02", {dr("6602", "管理费用", "3"), cr("1002", "银行存款", "3")}, {.audited = 1});
    post("T1", "2024-03", {dr("1002", "银行存款", "9"), cr("3001", "实收资本", "9")}, {.voided = 1});
    post("T1", "2024-03", {dr("1002", "银行存款", "7"), cr("3001", "实收资本", "7")},
         {.voided = 1, .deletedAt = "2024-04-01T00:00:00.000"});
    post("T2", "2024-02", {dr("1002", "银行存款", "8"), cr("3001", "实收资本", "8")});
    const int64_t v = post("T1", "2023-12", {}, {.resume = "凭证摘要"});
    // Lines stored out of line order with a repeated line number, the way an edit can leave them.
    for (auto [lineNo, code, resume] : {std::tuple{3, "2202", ""}, std::tuple{1, "1405", "行摘要"},
                                        std::tuple{2, "2221001", "第二行"}, std::tuple{1, "1403", ""}}) {
        ledger->db()
            .prepare("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, "
                     "class_side, amount, resume) VALUES (?,'T1',?,?,'名',?,'1',?)")
            .bindAll(v, int64_t(lineNo), std::string(code), int64_t(lineNo == 1 ? 0 : 2), std::string(resume))
            .exec();
    }
    // A lineless voucher is compared on its head fields alone, with linesOf giving nothing.
    post("T1", "2024-02", {});  // no lines at all
    ledger->db().exec("UPDATE local_vouchers SET voucher_word = NULL WHERE resume = '收款'");

    const std::vector<std::string> all = {"2023-12", "2024-01", "2024-02", "2024-03"};
    LiveBook book, other;
    expectSameAsListing(*ledger, "T1", all, book);
    expectSameAsListing(*ledger, "T2", all, other);
    EXPECT_EQ(other.lines.size(), 2u);
    // The listing puts the 2023-12 voucher last, and the read must follow that order.
    EXPECT_EQ(book.text(book.vouchers.back().period), "2023-12");
    // Only the months asked for, in any order and repeated.
    expectSameAsListing(*ledger, "T1", {"2024-02", "2023-12", "2024-02"}, book);
    // T1 has three vouchers in 2024-02 and one in 2023-12, so the repeated month still gives 4,
    // not 7.
    EXPECT_EQ(book.vouchers.size(), 4u);
    // An unknown company and an empty month list both yield no vouchers.
    EXPECT_TRUE(voucher_internal::readLiveBook(ledger->db(), "NONE", all).vouchers.empty());
    EXPECT_TRUE(voucher_internal::readLiveBook(ledger->db(), "T1", {}).vouchers.empty());

    // Cut to the lines whose code holds a text: only those, and only their vouchers.
    const LiveBook cut = voucher_internal::readLiveBook(ledger->db(), "T1", all, 0, {}, "140");
    ASSERT_EQ(cut.vouchers.size(), 1u);
    EXPECT_EQ(cut.text(cut.vouchers[0].period), "2023-12");
    ASSERT_EQ(cut.lines.size(), 2u);
    // Both lines have number 1; 1405 was inserted first, and the read must put it before 1403.
    EXPECT_EQ(cut.text(cut.linesOf(cut.vouchers[0])[0].code), "1405");
    EXPECT_EQ(cut.text(cut.linesOf(cut.vouchers[0])[1].code), "1403");
}

}  // namespace
}  // namespace tavrino::test
