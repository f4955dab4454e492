// The statements' lean read of the live vouchers keeps the voucher listing's set and order.
#include <gtest/gtest.h>

#include "local/ledger_statements_internal.h"
#include "statement_books.h"
#include "util/number_text.h"

namespace tavrino::test {
namespace {

class StatementBookTest : public StatementTest {};

TEST_F(StatementBookTest, SameVouchersLinesAndOrderAsTheListing) {
    post("T1", "2024-02", {dr("1002", "银行存款", "1,000"), cr("6001", "", "1000")}, {.resume = "收款"});
    post("T1", "2024-01", {dr("1122", "应收账款", "5"), cr("6001", "主营业务收入", "abc")});
    post("T1", "2024-02", {dr("6602", "管理费用", "3"), cr("1002", "银行存款", "3")}, {.audited = 1});
    post("T1", "2024-03", {dr("1002", "银行存款", "9"), cr("3001", "实收资本", "9")}, {.voided = 1});
    post("T2", "2024-02", {dr("1002", "银行存款", "8"), cr("3001", "实收资本", "8")});
    const int64_t v = post("T1", "2023-12", {});
    // Lines stored out of line order, the way an edit can leave them.
    for (auto [lineNo, code] : {std::pair{3, "2202"}, std::pair{1, "1405"}, std::pair{2, "2221001"}}) {
        ledger->db()
            .prepare("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, "
                     "class_side, amount, resume) VALUES (?,'T1',?,?,'名',?,'1','')")
            .bindAll(v, int64_t(lineNo), std::string(code), int64_t(lineNo == 1 ? 0 : 2))
            .exec();
    }
    post("T1", "2024-02", {});  // no lines at all

    const auto listed = ledger->listVouchers("T1");
    const auto book = stmt::loadLiveBook(ledger->db(), "T1");
    ASSERT_EQ(book.vouchers.size(), listed.size());
    size_t lines = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto& want = listed[i];
        const auto& got = book.vouchers[i];
        EXPECT_EQ(got.period, want.period);
        EXPECT_EQ(got.resume, want.resume);
        ASSERT_EQ(got.count, want.entries.size()) << want.period << " " << want.voucher_no;
        for (size_t k = 0; k < got.count; ++k) {
            const auto& l = book.lines[got.first + k];
            const auto& e = want.entries[k];
            EXPECT_EQ(book.codes.text(l.code), e.class_id);
            EXPECT_EQ(book.names.text(l.name), e.class_name);
            EXPECT_EQ(l.credit, e.class_side != 0);
            EXPECT_EQ(l.amount, parseAmount(e.amount));
        }
        lines += got.count;
    }
    EXPECT_EQ(lines, book.lines.size());
    EXPECT_EQ(book.vouchers.back().period, "2023-12");
    EXPECT_EQ(book.codes.text(book.lines[book.vouchers.back().first].code), "1405");
    EXPECT_TRUE(stmt::loadLiveBook(ledger->db(), "NONE").vouchers.empty());
}

TEST(StatementAmounts, FastReadMatchesTheGeneralOne) {
    for (const char* t : {"1000", "-200", "+5", "1,234.50", " 12 ", "1e3", "abc", "", "-", "+", "1e", "nan", "inf",
                          "0x10", ".5", "5.", "１２", "1 000"})
        EXPECT_EQ(stmt::parseLineAmount(t), parseAmount(t)) << t;
}

}  // namespace
}  // namespace tavrino::test
