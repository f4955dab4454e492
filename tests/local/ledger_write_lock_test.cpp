// Writers read their guards and figures under the write lock: a second connection (another
// window) writes at a fixed point just before the writer's BEGIN, and the writer must see it.
#include <gtest/gtest.h>

#include <thread>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "util/errors.h"

using namespace tavrino;
using test::SeedLine;

namespace {

using tavrino::test::failure;

constexpr const char* kWriteLockTax = "91310000LOCK";

// Builds one voucher line for a subject code, with a class name of "科目" plus the code. The tests
// use side 0 for debit and 1 for credit, and the amount is kept as a decimal string.
LocalVoucherEntry lockLine(const std::string& cls, int side, const std::string& amount) {
    LocalVoucherEntry e;
    e.class_id = cls;
    e.class_name = "科目" + cls;
    e.class_side = side;
    e.amount = amount;
    return e;
}

// Two connections share one database file. The ledger from LedgerTest is the writer under test,
// and other plays the second window that slips its writes in just before the writer's BEGIN.
class WriteLockTest : public test::LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        ledger->upsertCompany("测试公司", kWriteLockTax);
        // Opens other on the very file the ledger uses, so whatever other commits is visible to
        // the ledger's next transaction.
        other.open(ledger->databaseFilePath());
        // Gives the company a base chart with bank, current-year profit and main income, the three
        // codes the month-close tests post to.
        std::vector<SubjectItem> items;
        for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
                 {"1002", "银行存款"}, {"3103", "本年利润"}, {"5001", "主营业务收入"}}) {
            SubjectItem s;
            s.class_id = code;
            s.class_level = 1;
            s.class_name_one = name;
            items.push_back(s);
        }
        ledger->replaceBaseSubjects(items);
    }
    // Clears the hook, so a hook that a test set but no BEGIN consumed cannot fire inside the next
    // test.
    void TearDown() override { sql::runBeforeNextBeginForTesting(nullptr); }

    // An audited sale of the month written by the other connection.
    void otherSells(const std::string& amount, int64_t no) {
        // Seeds voucher number no for March, debiting bank and crediting income by amount. It then
        // sets audit_status to 1 through the same connection, so the close counts the sale as
        // audited.
        const int64_t id = test::seedVoucher(other, kWriteLockTax, test::SeedVoucher("2024-03", no, "", "销售",
                                                                           {{"1002", "银行存款", 0, amount},
                                                                            {"5001", "主营业务收入", 1, amount}}));
        other.prepare("UPDATE local_vouchers SET audit_status = 1 WHERE id = ?").bind(1, id).exec();
    }
    // Writes a closed period row directly, the state another window's month close would leave
    // behind.
    void otherCloses(const std::string& period) {
        other.prepare("INSERT INTO local_periods (tax_id, period, closed, closed_at) VALUES (?, ?, 1, 'x')")
            .bindAll(std::string(kWriteLockTax), period)
            .exec();
    }
    // Reads the first column of the first row through the ledger's own connection. It is meant for
    // COUNT(*) and MAX queries, which always yield one row.
    int64_t count(const std::string& sqlText) {
        auto st = ledger->db().prepare(sqlText);
        st.step();
        return st.int64(0);
    }
    sql::Database other;
};

}  // namespace

TEST_F(WriteLockTest, MonthCloseCarriesASaleSavedJustBeforeItsLock) {
    otherSells("1000", 1);
    // The hook sells 10 more just before the close's BEGIN. A close that read the month's income
    // before taking its lock would carry only 1000.
    sql::runBeforeNextBeginForTesting([&] { otherSells("10", 2); });
    const auto r = ledger->runMonthClose("2024-03", kWriteLockTax);
    ASSERT_TRUE(r.created) << r.message;
    const auto lines = ledger->listVoucherEntries(r.voucherId);
    // Expects the carry voucher to have exactly two lines, with the income line first; 1000 + 10
    // gives the 1010.00 checked next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].class_id, "5001");
    EXPECT_EQ(lines[0].amount, "1010.00");  // nothing of the month's income is left uncarried
    // Expects the period record to name the carry voucher that this close created.
    EXPECT_EQ(ledger->getPeriodClose(kWriteLockTax, "2024-03").carryVoucherId, r.voucherId);
}

TEST_F(WriteLockTest, SecondCloseFindsTheMonthClosedUnderTheLock) {
    otherSells("1000", 1);
    // Another window closes March just before this close's lock. Even with the third argument set,
    // the close must find March already closed once it holds the lock.
    sql::runBeforeNextBeginForTesting([&] { otherCloses("2024-03"); });
    const auto r = ledger->runMonthClose("2024-03", kWriteLockTax, true);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(r.message, "该期间已结账");
    // Expects the refused close to have written no carry voucher under its summary.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers WHERE resume = '月末损益结转'"), 0);
}

TEST_F(WriteLockTest, UnauditedSaleJustBeforeTheLockStopsTheClose) {
    otherSells("1000", 1);
    // The second sale is left unaudited. Under the lock the close counts one unaudited voucher, so
    // it refuses and March stays open.
    sql::runBeforeNextBeginForTesting([&] {
        test::seedVoucher(other, kWriteLockTax, test::SeedVoucher("2024-03", 2, "", "未审", {{"1002", "银行存款", 0, "5"},
                                                                                  {"5001", "主营业务收入", 1, "5"}}));
    });
    const auto r = ledger->runMonthClose("2024-03", kWriteLockTax);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(r.message, "尚有 1 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
    EXPECT_FALSE(ledger->getPeriodClose(kWriteLockTax, "2024-03").closed);
}

TEST_F(WriteLockTest, VoucherWritersSeeAChangeMadeJustBeforeTheirLock) {
    // A save into a month that another window closes meanwhile.
    sql::runBeforeNextBeginForTesting([&] { otherCloses("2024-02"); });
    EXPECT_EQ(failure([&] {
                  ledger->createManualVoucher(kWriteLockTax, "2024-02", "2024-02-10", "x", {lockLine("1002", 0, "1"), lockLine("5001", 1, "1")},
                                              "张三");
              }),
              "期间 2024-02 已结账，不可增改凭证");
    // Expects the refused save to have written nothing at all.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);

    // An edit of a voucher that another window audits meanwhile.
    const int64_t id = ledger->createManualVoucher(kWriteLockTax, "2024-03", "2024-03-10", "x",
                                                   {lockLine("1002", 0, "1"), lockLine("5001", 1, "1")}, "张三");
    // The other connection audits the voucher the ledger created just before the edit's BEGIN; the
    // refusal proves the edit reread the audit state under the lock.
    sql::runBeforeNextBeginForTesting(
        [&] { other.prepare("UPDATE local_vouchers SET audit_status = 1 WHERE id = ?").bind(1, id).exec(); });
    EXPECT_EQ(failure([&] {
                  ledger->updateVoucher(id, "2024-03-11", "y", {lockLine("1002", 0, "2"), lockLine("5001", 1, "2")}, "张三");
              }),
              "已审核凭证请先反审核再修改");
    // Expects the entries to keep the original amount of 1, not the 2 the edit carried.
    EXPECT_EQ(ledger->listVoucherEntries(id)[0].amount, "1");

    // Moving into the trash a voucher whose month another window closes meanwhile.
    ledger->setVoucherAudit(id, 0, "张三");
    sql::runBeforeNextBeginForTesting([&] { otherCloses("2024-03"); });
    EXPECT_EQ(failure([&] { ledger->moveVoucherToTrash(id, "张三"); }), "期间 2024-03 已结账，不可增改凭证");
    EXPECT_FALSE(ledger->getVoucherById(id)->voided);
}

TEST_F(WriteLockTest, DepreciationRunTwiceAtOncePostsOnce) {
    FixedAssetUpsert in;
    in.taxId = kWriteLockTax;
    in.categoryId = "electronics";
    in.name = "电脑";
    in.startUseDate = "2024-01-10";
    in.originalValue = 3600;
    in.usefulYears = 3;
    const int64_t asset = ledger->upsertFixedAsset(in);
    // The other connection records March depreciation for the asset just before the run's lock, as
    // if a parallel run had finished first. The run must see that row and post nothing.
    sql::runBeforeNextBeginForTesting([&] {
        other.prepare("INSERT INTO local_asset_depreciations (tax_id, asset_id, period, amount, voucher_id, created_at) "
                      "VALUES (?, ?, '2024-03', 100, 0, 'x')")
            .bindAll(std::string(kWriteLockTax), asset)
            .exec();
    });
    const auto r = ledger->runMonthlyDepreciation("2024-03", kWriteLockTax);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);
}

TEST_F(WriteLockTest, RemapAndReceiptArchiveAreAllOrNothing) {
    test::seedVoucher(ledger->db(), kWriteLockTax, test::SeedVoucher("2024-03", 1, "", "x", {{"1002", "银行存款", 0, "1"}}));
    ledger->db().exec("UPDATE local_vouchers SET attachment_path = '/old/attachments/p/a.pdf'");
    ledger->archiveBankReceipt(kWriteLockTax, "2024-03", "/old/attachments/r.pdf", "r.pdf", "");
    // Any update of bank receipts now fails, so the remap throws. Expects the voucher path to stay
    // on the old prefix, showing that all of the remap's changes roll back together.
    ledger->db().exec(
        "CREATE TRIGGER stop_remap BEFORE UPDATE ON local_bank_receipts BEGIN SELECT RAISE(ABORT, 'disk'); END");
    EXPECT_ANY_THROW(ledger->remapAttachmentAbsolutePaths("/new"));
    EXPECT_EQ(ledger->listVouchers(kWriteLockTax)[0].attachment_path, "/old/attachments/p/a.pdf");

    // Any audit log insert now fails, so the archive throws. Expects the receipt count to stay at
    // the one archived before, so the receipt row rolled back with the failed log.
    ledger->db().exec("CREATE TRIGGER stop_audit BEFORE INSERT ON local_audit_logs BEGIN SELECT RAISE(ABORT, 'disk'); END");
    EXPECT_ANY_THROW(ledger->archiveBankReceipt(kWriteLockTax, "2024-03", "/x/s.pdf", "s.pdf", ""));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_bank_receipts"), 1);
}

TEST_F(WriteLockTest, TwoConnectionsSavingAtOnceWaitForEachOther) {
    // Without a busy wait most of these saves failed with "database is locked".
    constexpr int kEach = 60;
    std::string mineFailed;
    // The ledger's own connection saves on a second thread while this thread saves through other.
    std::thread mine([&] {
        try {
            for (int i = 0; i < kEach; ++i)
                ledger->createManualVoucher(kWriteLockTax, "2024-04", "2024-04-01", "本窗口",
                                            {lockLine("1002", 0, "1"), lockLine("5001", 1, "1")}, "张三");
        } catch (const std::exception& e) {
            // The first exception ends this thread's loop and is kept for the check below; an
            // empty string means every save went through.
            mineFailed = e.what();
        }
    });
    for (int i = 0; i < kEach; ++i) {
        // Each save by other runs in its own transaction, using the ledger's static writer
        // directly.
        sql::Transaction tx(other);
        LocalVoucher v;
        v.tax_id = kWriteLockTax;
        v.period = "2024-04";
        v.date_record = "2024-04-02";
        v.resume = "另一窗口";
        v.entries = {lockLine("1002", 0, "2"), lockLine("5001", 1, "2")};
        LocalLedger::_writeVoucherInTransaction(other, v);
        tx.commit();
    }
    mine.join();
    EXPECT_EQ(mineFailed, "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers WHERE period = '2024-04'"), 2 * kEach);
    // Expects the month's highest voucher number to equal the 120 saves, as when each save takes
    // the next number after the last committed one.
    EXPECT_EQ(count("SELECT MAX(voucher_no) FROM local_vouchers WHERE period = '2024-04'"), 2 * kEach);
}
