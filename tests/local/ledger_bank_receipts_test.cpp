/*
 * Exercises LocalLedger's bank receipt archive through the LedgerTest fixture: archiving,
 * fetching, listing by period bounds and keyword, updating metadata and deleting. Each test checks
 * the stored record together with the audit rows written for bank_receipt targets, and checks that
 * failing calls store and log nothing. Period text in several forms is normalised to YYYY-MM,
 * while anything that is not a real month, path-like strings included, is rejected with one
 * message. One test pins the clock, and TearDown resets it.
 */
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/clock.h"
#include "util/errors.h"

using namespace tavrino;
using tavrino::test::LedgerTest;

namespace {

class BankReceipts : public LedgerTest {
protected:
    // Clearing the override after each test keeps a pinned time from leaking into later tests in
    // the same process.
    void TearDown() override { Clock::setForTesting({}); }

    // Counts the receipts of every book, so a delete in any book shows here.
    int64_t count() {
        auto st = ledger->db().prepare("SELECT COUNT(*) FROM local_bank_receipts");
        st.step();
        return st.int64(0);
    }
    std::vector<std::string> periods(const std::vector<LocalBankReceipt>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.period);
        return out;
    }
    // "action|target_id|summary|operator" of the receipt audit rows, oldest first.
    std::vector<std::string> auditRows() {
        std::vector<std::string> out;
        auto st = ledger->db().prepare(
            "SELECT action, target_type, target_id, summary, operator_name, tax_id FROM local_audit_logs "
            "WHERE target_type = 'bank_receipt' ORDER BY id");
        // The joined fields are action, target id, summary, operator name and tax id; target_type
        // is selected but left out, since the WHERE already fixes it.
        while (st.step())
            out.push_back(st.text(0) + "|" + st.text(2) + "|" + st.text(3) + "|" + st.text(4) + "|" + st.text(5));
        return out;
    }
    // Returns the LedgerError message, or "<no error>" if fn returns normally; any other exception
    // type escapes and fails the test.
    template <class Fn>
    static std::string messageOf(Fn&& fn) {
        try {
            fn();
        } catch (const LedgerError& e) {
            return e.what();
        }
        return "<no error>";
    }
};

}  // namespace

TEST_F(BankReceipts, ArchiveStoresANormalisedPeriodAndFallsBackToTheFileName) {
    Clock::setForTesting([] { return fromLocal({2024, 3, 5, 14, 7, 9, 123456}); });
    // Arguments are book, period, file path, file name and resume, each given padded to show that
    // it is trimmed.
    const int64_t id = ledger->archiveBankReceipt("T1", " 2024年3月 ", " /att/bank_receipts/2024-03/r.pdf ",
                                                  " 回单1.pdf ", "  ");
    const auto r = ledger->getBankReceipt(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tax_id, "T1");
    // 2024年3月 becomes 2024-03, and the trade date is the first of that month. With a blank resume,
    // the file name stands in as the resume.
    EXPECT_EQ(r->period, "2024-03");
    EXPECT_EQ(r->trade_date, "2024-03-01");
    EXPECT_EQ(r->direction, 2);
    EXPECT_DOUBLE_EQ(r->amount, 0);
    EXPECT_EQ(r->resume, "回单1.pdf");
    EXPECT_EQ(r->file_path, "/att/bank_receipts/2024-03/r.pdf");
    EXPECT_EQ(r->file_name, "回单1.pdf");
    EXPECT_FALSE(r->voucher_id.has_value());
    // created_at comes from the pinned clock, down to microseconds.
    EXPECT_EQ(r->created_at, "2024-03-05T14:07:09.123456");
    EXPECT_EQ(r->displayName(), "回单1.pdf");

    const int64_t id2 = ledger->archiveBankReceipt("T1", "2024/04", "/p", "", " 工资 ");
    EXPECT_EQ(ledger->getBankReceipt(id2)->resume, "工资");
    // An empty file name shows as 未命名回单, while the trimmed resume is kept.
    EXPECT_EQ(ledger->getBankReceipt(id2)->displayName(), "未命名回单");
    // An id past the last one yields no value instead of throwing.
    EXPECT_FALSE(ledger->getBankReceipt(id2 + 1).has_value());
    // The summary carries the file name and the period; with no file name that slot is empty. The
    // operator field is empty.
    EXPECT_EQ(auditRows(), (std::vector<std::string>{
                               "bank_receipt_archive|" + std::to_string(id) + "|归档银行回单 回单1.pdf（2024-03）||T1",
                               "bank_receipt_archive|" + std::to_string(id2) + "|归档银行回单 （2024-04）||T1"}));
}

TEST_F(BankReceipts, OnlyARealMonthIsAcceptedAsPeriod) {
    // Single-digit and out-of-range months, path-like strings, a full date and empty text are all
    // rejected.
    for (const char* bad : {"2024-3", "2024-13", "2024-00", "../../x", "../../../etc", "2024-03/..", "abcdefg", "",
                            "2024-03-01"}) {
        // The file path is empty here, yet the period message wins, so the period is checked
        // before the file.
        EXPECT_EQ(messageOf([&] { ledger->archiveBankReceipt("T1", bad, "", "r.pdf", ""); }), "所属期间无效") << bad;
        EXPECT_EQ(messageOf([&] { LocalLedger::bankReceiptFolder(bad); }), "所属期间无效") << bad;
    }
    // Failed archives leave no row behind.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(messageOf([&] { ledger->archiveBankReceipt("T1", "2024-03", " ", "r.pdf", ""); }), "缺少回单文件");
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(auditRows().empty());
    // The folder form trims and accepts a dotted period, giving a relative folder under
    // bank_receipts.
    EXPECT_EQ(LocalLedger::bankReceiptFolder(" 2024.03 "), "bank_receipts/2024-03");
    EXPECT_EQ(LocalLedger::bankReceiptPeriod("2024年12月"), "2024-12");
    EXPECT_EQ(messageOf([] { LocalLedger::bankReceiptPeriod("202412"); }), "所属期间无效");  // too short
}

TEST_F(BankReceipts, ListBoundsInEitherOrderAndLiteralKeyword) {
    // Six T1 receipts, one per month, with the period inside both the file name and the resume.
    for (const char* p : {"2023-12", "2024-01", "2024-03", "2024-05", "2024-06", "2024-07"})
        ledger->archiveBankReceipt("T1", p, "/f", std::string("r") + p + ".pdf", std::string("回单") + p);
    // Another book's receipt, which no T1 listing may return; the next receipt shares 2024-05 and
    // puts a % in its file name.
    ledger->archiveBankReceipt("T2", "2024-03", "/f", "other.pdf", "");
    ledger->archiveBankReceipt("T1", "2024-05", "/f", "100%.pdf", "");

    using V = std::vector<std::string>;
    // The fourth and fifth arguments bound the period from below and above. Given in reverse, as
    // here, they are still applied, and results come newest period first.
    EXPECT_EQ(periods(ledger->listBankReceipts("T1", "", std::nullopt, "2024-06", "2024-01")),
              (V{"2024-06", "2024-05", "2024-05", "2024-03", "2024-01"}));
    // A single period is trimmed and matched exactly.
    EXPECT_EQ(periods(ledger->listBankReceipts("T1", "", " 2024-03 ")), (V{"2024-03"}));
    EXPECT_EQ(periods(ledger->listBankReceipts("T1", "", std::nullopt, "2024-06")), (V{"2024-07", "2024-06"}));
    EXPECT_EQ(periods(ledger->listBankReceipts("T1", "", std::nullopt, std::nullopt, "2024-01")),
              (V{"2024-01", "2023-12"}));
    // periodFrom replaces period for the lower bound only.
    EXPECT_EQ(periods(ledger->listBankReceipts("T1", "", "2024-05", "2024-03")), (V{"2024-05", "2024-05", "2024-03"}));

    const auto sameMonth = ledger->listBankReceipts("T1", "", "2024-05");
    ASSERT_EQ(sameMonth.size(), 2u);
    EXPECT_EQ(sameMonth[0].file_name, "100%.pdf");  // newer first within a period

    // % is matched literally, so only 100%.pdf is found instead of every receipt.
    EXPECT_EQ(ledger->listBankReceipts("T1", "%").size(), 1u);
    // The five resumes starting with 回单2024-0 match; the T2 receipt never appears.
    EXPECT_EQ(ledger->listBankReceipts("T1", "回单2024-0").size(), 5u);
    // 2023 finds only the 2023-12 receipt, through its file name or resume.
    EXPECT_EQ(periods(ledger->listBankReceipts("T1", "2023")), (V{"2023-12"}));
}

TEST_F(BankReceipts, UpdateMovesTheTradeDateAndDeleteIgnoresUnknownIds) {
    const int64_t id = ledger->archiveBankReceipt("T1", "2024-03", "/f/r.pdf", "r.pdf", "旧摘要");
    // A receipt with a blank file name in book T9, used later for the delete summary.
    const int64_t blank = ledger->archiveBankReceipt("T9", "2024-03", "/f/s.pdf", " ", "");
    // An unknown id fails with 回单不存在 even with a bad period, so the record is looked up first.
    EXPECT_EQ(messageOf([&] { ledger->updateBankReceiptMeta(id + 9, "bad", "x"); }), "回单不存在");
    EXPECT_EQ(messageOf([&] { ledger->updateBankReceiptMeta(id, "2024-13", "x"); }), "所属期间无效");
    EXPECT_EQ(messageOf([&] { ledger->updateBankReceiptMeta(id, "../../x", "x"); }), "所属期间无效");
    // Failed updates leave the stored period untouched.
    EXPECT_EQ(ledger->getBankReceipt(id)->period, "2024-03");

    // Update normalises the period as archive does and moves the trade date to the first day of
    // the new month. A blank resume is stored empty, without the file-name fallback, and the file
    // path stays as it was.
    ledger->updateBankReceiptMeta(id, " 2024年11月 ", "  ");
    auto r = ledger->getBankReceipt(id);
    EXPECT_EQ(r->period, "2024-11");
    EXPECT_EQ(r->trade_date, "2024-11-01");
    EXPECT_EQ(r->resume, "");
    EXPECT_EQ(r->file_path, "/f/r.pdf");

    // Deleting an unknown id raises no error, removes nothing and writes no audit row.
    ledger->deleteBankReceipt(id + 9);
    EXPECT_EQ(count(), 2);
    ledger->deleteBankReceipt(id);
    ledger->deleteBankReceipt(blank);
    EXPECT_EQ(count(), 0);
    const std::string sid = std::to_string(id);
    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 5u);  // two archives, one update, two deletes; nothing for the failures
    EXPECT_EQ(rows[2], "bank_receipt_update|" + sid + "|更新回单归档信息 r.pdf||T1");
    EXPECT_EQ(rows[3], "bank_receipt_delete|" + sid + "|删除银行回单 r.pdf||T1");
    // The delete summary of a receipt without a file name uses 未命名回单.
    EXPECT_EQ(rows[4], "bank_receipt_delete|" + std::to_string(blank) + "|删除银行回单 未命名回单||T9");
}
