// The lean read finds a company's lines wherever they lie in the file: companies in blocks or
// entered side by side, lines added to a voucher long after it.
#include <gtest/gtest.h>

#include "local/ledger_vouchers_internal.h"
#include "statement_books.h"
#include "util/number_text.h"

namespace tavrino::test {
namespace {

using voucher_internal::LiveBook;

class LiveBookPathsTest : public StatementTest {
protected:
    std::vector<std::string> months() {
        std::vector<std::string> out;
        for (int m = 1; m <= 9; ++m) out.push_back("2024-0" + std::to_string(m));
        return out;
    }
    void expectSameAsListing(const std::string& taxId) {
        const auto listed = ledger->listVouchers(taxId);
        const LiveBook book = voucher_internal::readLiveBook(ledger->db(), taxId, months());
        ASSERT_EQ(book.vouchers.size(), listed.size()) << taxId;
        size_t lines = 0;
        for (size_t i = 0; i < listed.size(); ++i) {
            const auto got = book.linesOf(book.vouchers[i]);
            const auto& want = listed[i].entries;
            EXPECT_EQ(book.vouchers[i].id, listed[i].id);
            ASSERT_EQ(got.size(), want.size()) << taxId << " voucher " << listed[i].id;
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].id, want[k].id);
                EXPECT_EQ(book.text(got[k].code), want[k].class_id);
                EXPECT_EQ(got[k].amount, parseAmount(want[k].amount));
            }
            lines += got.size();
        }
        EXPECT_EQ(lines, book.lines.size()) << taxId;
    }
    // A line added to a voucher after everything else, as an edit leaves it.
    void addLineLater(int64_t voucherId, const std::string& tax, int64_t lineNo, const std::string& code) {
        ledger->db()
            .prepare("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, "
                     "class_side, amount, resume) VALUES (?,?,?,?,'名',0,'2.50','')")
            .bindAll(voucherId, tax, lineNo, code)
            .exec();
    }
};

TEST_F(LiveBookPathsTest, CompaniesInBlocksAndInterleaved) {
    // A and B in blocks of their own; C takes turns with D and holds under half of its id
    // range; E, added last, holds most of the file.
    std::vector<int64_t> a, b;
    for (int i = 0; i < 4; ++i) a.push_back(post("A", "2024-0" + std::to_string(i + 1), {dr("1002", "银行存款", "1"), cr("6001", "收入", "1")}));
    post("A", "2024-02", {dr("1002", "银行存款", "9"), cr("6001", "收入", "9")}, {.voided = 1});
    for (int i = 0; i < 3; ++i) b.push_back(post("B", "2024-03", {dr("1122", "应收账款", std::to_string(i + 1))}));
    for (int i = 0; i < 3; ++i) {
        post("C", "2024-01", {dr("1001", "库存现金", "3"), cr("1002", "银行存款", "3")});
        post("D", "2024-01", {dr("1405", "库存商品", "4")});
        post("D", "2024-02", {dr("1405", "库存商品", "6")});
    }
    addLineLater(a[1], "A", 3, "6602");
    addLineLater(b[0], "B", 0, "2202");
    addLineLater(a[3], "A", 1, "1403");  // a repeated line number
    for (const char* tax : {"A", "B", "C", "D"}) expectSameAsListing(tax);

    std::vector<int64_t> e;
    for (int i = 0; i < 40; ++i) e.push_back(post("E", "2024-05", {dr("1002", "银行存款", "5"), cr("2202", "应付账款", "5")}));
    addLineLater(a[0], "A", 9, "1122");
    // E, read in one pass over all lines, meets these lines of its vouchers again at the end.
    addLineLater(e[0], "E", 3, "6602");
    post("E", "2024-06", {dr("1002", "银行存款", "8"), cr("2202", "应付账款", "8")});
    addLineLater(e[7], "E", 0, "1122");
    for (const char* tax : {"A", "B", "C", "D", "E"}) expectSameAsListing(tax);
}

// A company entered in one block whose vouchers got lines after another company's: every line
// is taken once; so is a voucher entered away from the block.
TEST_F(LiveBookPathsTest, BlockWithLinesAddedAfterAnotherCompany) {
    for (int i = 0; i < 50; ++i) post("Z", "2024-01", {dr("1001", "库存现金", "2")});
    std::vector<int64_t> x;
    for (int i = 0; i < 40; ++i)
        x.push_back(post("X", "2024-0" + std::to_string(i % 9 + 1), {dr("1002", "银行存款", std::to_string(i + 1)),
                                                                       cr("6001", "收入", std::to_string(i + 1))}));
    post("Y", "2024-03", {dr("1122", "应收账款", "4"), cr("6001", "收入", "4")});
    addLineLater(x[5], "X", 3, "6602");
    addLineLater(x[35], "X", 0, "1405");
    for (const char* tax : {"X", "Y", "Z"}) expectSameAsListing(tax);
    // And a voucher of X's entered after Y's, away from X's block.
    for (int i = 0; i < 5; ++i) post("Y", "2024-04", {dr("1122", "应收账款", "1")});
    post("X", "2024-09", {dr("1002", "银行存款", "6"), cr("6001", "收入", "6")});
    for (int i = 0; i < 200; ++i) post("Y", "2024-05", {dr("1122", "应收账款", "1")});
    for (const char* tax : {"X", "Y", "Z"}) expectSameAsListing(tax);
}

// Inside a write the read sees the write's own rows.
TEST_F(LiveBookPathsTest, InsideAWriteSeesItsOwnRows) {
    for (int i = 0; i < 6; ++i) post("A", "2024-01", {dr("1002", "银行存款", "1"), cr("6001", "收入", "1")});
    auto& db = ledger->db();
    sql::Transaction tx(db);
    db.prepare("INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, created_at) "
               "VALUES ('A','2024-02','记',1,'2024-02-28','2024-02-28T00:00:00.000')")
        .exec();
    const int64_t late = db.lastInsertRowId();
    for (int64_t lineNo : {1, 2, 3}) addLineLater(late, "A", lineNo, "6602");
    const LiveBook book = voucher_internal::readLiveBook(ledger->db(), "A", months());
    ASSERT_EQ(book.vouchers.size(), 7u);
    EXPECT_EQ(book.vouchers.front().id, late);
    EXPECT_EQ(book.linesOf(book.vouchers.front()).size(), 3u);
    expectSameAsListing("A");
}

}  // namespace
}  // namespace tavrino::test
