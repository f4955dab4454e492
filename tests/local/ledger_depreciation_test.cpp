/*
 * Checks monthly depreciation of fixed assets for one company. An asset is first charged in the
 * month after it comes into use; each run charges a rounded monthly amount until a last
 * installment takes whatever remains of 95% of the original value, then marks the asset fully
 * depreciated. One run writes a single voucher that sums the charges by expense subject against
 * one 1602 line, plus a record per asset, the raised accumulated totals and an audit entry; a
 * closed month or an already-run period is refused, and a failed insert undoes the whole run.
 * Stored starts that are no real date are named in the preview and the run message and charged
 * nothing.
 */
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;

namespace {

// Tax id shared by every asset, run and query in these tests.
constexpr const char* kDepreciationTax = "91310000TEST";

class DepreciationTest : public test::LedgerTest {
protected:
    // Builds an upsert for the shared company and returns the new asset id; the expense subject is
    // set only when an id is given, so other assets fall back to their category's default subject.
    int64_t create(const std::string& category, const std::string& name, double value, const std::string& start,
                   std::optional<int> years = std::nullopt, const std::string& expenseId = "",
                   const std::string& expenseName = "") {
        FixedAssetUpsert in;
        in.taxId = kDepreciationTax;
        in.categoryId = category;
        in.name = name;
        in.startUseDate = start;
        in.originalValue = value;
        in.usefulYears = years;
        if (!expenseId.empty()) {
            in.expenseClassId = expenseId;
            in.expenseClassName = expenseName;
        }
        return ledger->upsertFixedAsset(in);
    }
    // Counts a table's rows to show what a run did or didn't write.
    int64_t count(const std::string& table) {
        auto st = ledger->db().prepare("SELECT COUNT(*) FROM " + table);
        st.step();
        return st.int64(0);
    }
    // Marks a month closed by writing the period row directly, without going through the ledger.
    void closeMonth(const std::string& period) {
        ledger->db()
            .prepare("INSERT INTO local_periods (tax_id, period, closed, closed_at) VALUES (?, ?, 1, 'x')")
            .bindAll(kDepreciationTax, period)
            .exec();
    }
};

}  // namespace

TEST_F(DepreciationTest, SixtyMonthsThenTheLeftoverCents) {
    // Started 2019-12-05, so nothing is due in December 2019 and charging begins in 2020-01.
    const int64_t id = create("building", "仓库", 10000, "2019-12-05", 5);
    EXPECT_FALSE(ledger->previewDepreciation(kDepreciationTax, "2019-12").dueCount);
    std::string period = "2020-01";
    for (int i = 0; i < 60; ++i) {
        const auto r = ledger->runMonthlyDepreciation(period, kDepreciationTax);
        ASSERT_TRUE(r.ok) << period;
        // 95% of 10000 over 5 × 12 months is 9500 / 60 = 158.333, charged as 158.33 each month.
        EXPECT_EQ(r.amount, 158.33);
        // Sixty steps, crossing year ends, take 2020-01 to 2025-01.
        period = LocalFixedAsset::nextPeriodOf(period);
    }
    EXPECT_EQ(period, "2025-01");
    auto a = *ledger->getFixedAsset(id);
    // 60 × 158.33 = 9499.80, still 0.20 short of 9500, so the asset stays active.
    EXPECT_EQ(a.accumulatedDepreciation, 9499.8);
    EXPECT_EQ(a.status, "active");
    const auto last = ledger->runMonthlyDepreciation(period, kDepreciationTax);
    EXPECT_TRUE(last.ok);
    // The 61st run charges only the 0.20 left and marks the asset fully depreciated.
    EXPECT_EQ(last.amount, 0.2);
    a = *ledger->getFixedAsset(id);
    EXPECT_EQ(a.accumulatedDepreciation, 9500.0);
    EXPECT_EQ(a.status, "fully_depreciated");
    // Once fully charged nothing is due: the run reports failure with a zero amount.
    const auto after = ledger->runMonthlyDepreciation("2025-02", kDepreciationTax);
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.amount, 0.0);
    EXPECT_EQ(after.message, "本期无应计提折旧的资产（次月起提，或已提足）");
}

TEST_F(DepreciationTest, LastInstallmentTakesWhatRemainsWithinHalfACent) {
    const int64_t a = create("building", "甲", 10000, "2024-01-01", 5);  // 158.33 a month
    const int64_t b = create("building", "乙", 10000, "2024-01-01", 5);
    // Accumulated totals are set directly to just short of the 9500 limit.
    ledger->db().prepare("UPDATE local_fixed_assets SET accumulated_depreciation = 9341.47 WHERE id = ?").bindAll(a).exec();
    ledger->db().prepare("UPDATE local_fixed_assets SET accumulated_depreciation = 9341.67 WHERE id = ?").bindAll(b).exec();
    // Remaining 158.53 takes the monthly 158.33; remaining 158.33 takes it all.
    ledger->runMonthlyDepreciation("2024-06", kDepreciationTax);
    EXPECT_EQ(ledger->getFixedAsset(a)->accumulatedDepreciation, 9499.8);
    EXPECT_EQ(ledger->getFixedAsset(a)->status, "active");
    EXPECT_EQ(ledger->getFixedAsset(b)->accumulatedDepreciation, 9500.0);
    EXPECT_EQ(ledger->getFixedAsset(b)->status, "fully_depreciated");
}

TEST_F(DepreciationTest, OneVoucherGroupedByExpenseSubjectWithRecordsAndAudit) {
    // 3600 × 95% / 36 = 95.00; 1200 × 95% / 60 = 19.00; 1800 × 95% / 36 = 47.50.
    create("electronics", "电脑", 3600, "2024-02-10", 3, "5401", "主营业务成本");  // 95.00
    create("furniture", "桌椅", 1200, "2024-02-01", 5);                              // 19.00
    create("electronics", "打印机", 1800, "2024-01-20", 3, "5401", "主营业务成本");  // 47.50
    create("vehicle", "货车", 50000, "2024-03-01");                                  // not yet due
    const int64_t disposed = create("machine", "车床", 20000, "2023-01-01");
    // A disposed asset counts neither as active nor as due.
    ledger->setFixedAssetStatus(disposed, "disposed");

    const auto preview = ledger->previewDepreciation(kDepreciationTax, "2024-03");
    // Four active assets, of which the truck, put to use this month, isn't due yet; 95 + 19 + 47.5
    // = 161.5.
    EXPECT_EQ(preview.activeCount, 4);
    EXPECT_FALSE(preview.alreadyRun);
    EXPECT_EQ(preview.dueCount, 3);
    EXPECT_EQ(preview.dueAmount, 161.5);

    const auto r = ledger->runMonthlyDepreciation("2024-03", kDepreciationTax);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.amount, 161.5);
    EXPECT_EQ(r.message, "已生成折旧凭证：3 项资产，合计 161.50");

    const auto vouchers = ledger->listVouchers(kDepreciationTax, "2024-03");
    ASSERT_EQ(vouchers.size(), 1u);
    const auto& v = vouchers[0];
    EXPECT_EQ(v.resume, "计提固定资产折旧");
    // The voucher is dated on the period's last day, starts unaudited, and takes number 1 as the
    // period's first.
    EXPECT_EQ(v.date_record, "2024-03-31");
    EXPECT_EQ(v.audit_status, 0);
    EXPECT_EQ(v.voucher_no, 1);
    ASSERT_EQ(v.entries.size(), 3u);
    // Asset-number order: BG-0001, DZ-0001, DZ-0002 -> 5602 first, then 5401.
    EXPECT_EQ(v.entries[0].class_id, "5602");
    EXPECT_EQ(v.entries[0].amount, "19.00");
    EXPECT_EQ(v.entries[1].class_id, "5401");
    EXPECT_EQ(v.entries[1].class_name, "主营业务成本");
    // Both 5401 assets merge into one line: 95.00 + 47.50 = 142.50; the desk, given no subject,
    // goes to 5602.
    EXPECT_EQ(v.entries[1].amount, "142.50");
    EXPECT_EQ(v.entries[2].class_id, "1602");
    EXPECT_EQ(v.entries[2].class_name, "累计折旧");
    EXPECT_EQ(v.entries[2].class_side, 1);
    // A single 1602 line carries the whole total with class_side 1.
    EXPECT_EQ(v.entries[2].amount, "161.50");
    for (const auto& e : v.entries) EXPECT_EQ(e.resume, "计提固定资产折旧");

    // One depreciation record is written per charged asset.
    EXPECT_EQ(count("local_asset_depreciations"), 3);
    // The audit entry points at the voucher, and its detail JSON opens with period, count and
    // total before the asset list.
    auto st = ledger->db().prepare(
        "SELECT summary, target_type, target_id, detail_json FROM local_audit_logs WHERE action = 'asset_depreciation'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "计提 2024-03 折旧 3 项，合计 161.50");
    EXPECT_EQ(st.text(1), "voucher");
    EXPECT_EQ(st.text(2), std::to_string(v.id));
    EXPECT_EQ(st.text(3).rfind(R"({"period":"2024-03","asset_count":3,"total":161.5,"assets":[{"id":)", 0), 0u)
        << st.text(3);

    // After the run the preview says it has run yet still shows the same due count and amount.
    const auto done = ledger->previewDepreciation(kDepreciationTax, "2024-03");
    EXPECT_TRUE(done.alreadyRun);
    EXPECT_EQ(done.dueCount, 3);
    EXPECT_EQ(done.dueAmount, 161.5);
    EXPECT_TRUE(ledger->hasDepreciationForPeriod(kDepreciationTax, "2024-03"));
    EXPECT_FALSE(ledger->hasDepreciationForPeriod(kDepreciationTax, "2024-04"));

    // A repeat run is refused but reports the amount already charged, and no second voucher is
    // written.
    const auto again = ledger->runMonthlyDepreciation("2024-03", kDepreciationTax);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.amount, 161.5);
    EXPECT_EQ(again.message, "本期折旧已计提，无需重复生成");
    EXPECT_EQ(count("local_vouchers"), 1);
}

TEST_F(DepreciationTest, ClosedMonthIsRefusedAndNothingWritten) {
    create("electronics", "电脑", 3600, "2024-01-10");
    // Closing 2024-03 makes the run throw the closed-period error before it writes anything.
    closeMonth("2024-03");
    try {
        ledger->runMonthlyDepreciation("2024-03", kDepreciationTax);
        FAIL();
    } catch (const LedgerError& e) {
        EXPECT_STREQ(e.what(), "期间 2024-03 已结账，不可增改凭证");
    }
    EXPECT_EQ(count("local_vouchers"), 0);
    EXPECT_EQ(count("local_asset_depreciations"), 0);
}

TEST_F(DepreciationTest, FailureWhileRecordingLeavesNoVoucherAndRetrySucceeds) {
    const int64_t id = create("electronics", "电脑", 3600, "2024-01-10");
    // Every record insert is aborted, so the run fails after its voucher would have been made.
    ledger->db().exec(
        "CREATE TRIGGER fail_records BEFORE INSERT ON local_asset_depreciations "
        "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    EXPECT_THROW(ledger->runMonthlyDepreciation("2024-03", kDepreciationTax), std::exception);
    // Voucher, entries and the accumulated total are all undone together.
    EXPECT_EQ(count("local_vouchers"), 0);
    EXPECT_EQ(count("local_voucher_entries"), 0);
    EXPECT_EQ(ledger->getFixedAsset(id)->accumulatedDepreciation, 0.0);
    EXPECT_FALSE(ledger->hasDepreciationForPeriod(kDepreciationTax, "2024-03"));

    ledger->db().exec("DROP TRIGGER fail_records");
    EXPECT_TRUE(ledger->runMonthlyDepreciation("2024-03", kDepreciationTax).ok);
    EXPECT_EQ(count("local_vouchers"), 1);
    // The retry still gets voucher number 1, so the failed run took no number.
    EXPECT_EQ(ledger->listVouchers(kDepreciationTax, "2024-03").at(0).voucher_no, 1);
    EXPECT_EQ(ledger->getFixedAsset(id)->accumulatedDepreciation, 95.0);
}

TEST_F(DepreciationTest, SummariesForTheAgent) {
    const int64_t pc = create("electronics", "联想电脑", 3600, "2023-12-10");
    const int64_t desk = create("furniture", "桌椅", 1200, "2023-12-01");
    // Both started in December 2023, so each is charged for January to March: 6 records in all.
    for (const char* p : {"2024-01", "2024-02", "2024-03"}) ledger->runMonthlyDepreciation(p, kDepreciationTax);
    // Deleting the desk row leaves its depreciation records behind.
    ledger->db().prepare("DELETE FROM local_fixed_assets WHERE id = ?").bindAll(desk).exec();

    // No period or keyword filter: all six records, newest period first.
    const auto all = ledger->listAssetDepreciationSummaries(kDepreciationTax, std::nullopt, std::nullopt, 100);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].period, "2024-03");
    EXPECT_EQ(all[0].asset_no, "DZ-0001");  // later record of the month first
    EXPECT_EQ(all[0].asset_name, "联想电脑");
    EXPECT_EQ(all[0].amount, 95.0);
    EXPECT_TRUE(all[0].has_voucher);
    EXPECT_EQ(all[1].asset_no, "");  // the desk was deleted; its record is still listed
    EXPECT_EQ(all[1].amount, 19.0);
    EXPECT_EQ(ledger->listAssetDepreciationSummaries(kDepreciationTax, std::nullopt, std::nullopt, 0).size(), 1u);
    // The padded period is trimmed: 2024-02 gives its two records.
    EXPECT_EQ(ledger->listAssetDepreciationSummaries(kDepreciationTax, " 2024-02 ", std::nullopt, 10).size(), 2u);
    // The trimmed keyword matches 联想电脑's name, giving its three records; the deleted desk's
    // records have no name to match.
    const auto byKeyword = ledger->listAssetDepreciationSummaries(kDepreciationTax, std::nullopt, " 电脑 ", 10);
    ASSERT_EQ(byKeyword.size(), 3u);
    EXPECT_EQ(byKeyword[0].toJson().dump(), all[0].toJson().dump());
    // Three months at 95.00 make 285.00.
    EXPECT_EQ(ledger->getFixedAsset(pc)->accumulatedDepreciation, 285.0);
}

// A start stored before the date rule, or restored from an old backup, that names no day is
// never taken for a month: the asset is named by the preview and the run, charged nothing, and
// its row is left as it is; a real day stored in another spelling still counts as that day.
TEST_F(DepreciationTest, AStoredStartThatIsNoDayIsNamedAndNotCharged) {
    // Both computers start 2024-01-15 over three years, so each is charged 95.00.
    const int64_t sound = create("electronics", "电脑", 3600, "2024-01-15", 3);
    const int64_t spelled = create("electronics", "打印机", 3600, "2024-01-15", 3);
    // The printer's start is rewritten in slash spelling, which still names a real day.
    std::vector<std::pair<int64_t, std::string>> stored = {{spelled, "2024/01/15"}};
    // Four desks whose starts are then overwritten with month 13, month 00, February 30 and an
    // empty text, bypassing the date rule that upsert applies.
    for (const char* start : {"2024-13-01", "2024-00-10", "2024-02-30", ""})
        stored.emplace_back(create("furniture", std::string("桌椅") + start, 1200, "2024-01-15", 5), start);
    for (const auto& [id, start] : stored)
        ledger->db().prepare("UPDATE local_fixed_assets SET start_use_date = ? WHERE id = ?").bindAll(start, id).exec();

    // Under the first seven characters every one of these would be due by 2025-03.
    const auto preview = ledger->previewDepreciation(kDepreciationTax, "2025-03");
    // Only the two computers are due; each unsound start is shown as asset number, name and the
    // stored text in parentheses, or 未填写 when empty.
    EXPECT_EQ(preview.dueCount, 2);
    EXPECT_EQ(preview.unsoundStarts,
              (std::vector<std::string>{"BG-0001 桌椅2024-13-01（2024-13-01）", "BG-0002 桌椅2024-00-10（2024-00-10）",
                                        "BG-0003 桌椅2024-02-30（2024-02-30）", "BG-0004 桌椅（未填写）"}));

    const auto r = ledger->runMonthlyDepreciation("2025-03", kDepreciationTax);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.amount, 190.0);  // 95.00 for each of the two computers
    EXPECT_EQ(r.message,
              "已生成折旧凭证：2 项资产，合计 190.00；开始使用日期无效、未计提折旧：BG-0001 桌椅2024-13-01（2024-13-01）、"
              "BG-0002 桌椅2024-00-10（2024-00-10）、BG-0003 桌椅2024-02-30（2024-02-30）、BG-0004 桌椅（未填写）"
              "（请在资产中更正）");
    auto st = ledger->db().prepare("SELECT asset_id FROM local_asset_depreciations ORDER BY asset_id");
    std::vector<int64_t> charged;
    while (st.step()) charged.push_back(st.int64(0));
    // Only the two computers got records, the slash-spelled one included.
    EXPECT_EQ(charged, (std::vector<int64_t>{sound, spelled}));
    for (const auto& [id, start] : stored) {
        // The run leaves every stored start exactly as it was.
        EXPECT_EQ(ledger->getFixedAsset(id)->startUseDate, start);
        if (id != spelled) {
            EXPECT_EQ(ledger->getFixedAsset(id)->accumulatedDepreciation, 0);
        }
    }

    // Nothing else due: the run still names them.
    ledger->db().prepare("UPDATE local_fixed_assets SET status = 'disposed' WHERE id IN (?, ?)").bindAll(sound, spelled).exec();
    // With both computers disposed nothing is due, yet the message still lists the unsound starts.
    const auto none = ledger->runMonthlyDepreciation("2025-04", kDepreciationTax);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message.rfind("本期无应计提折旧的资产（次月起提，或已提足）；开始使用日期无效、未计提折旧：BG-0001", 0), 0u)
        << none.message;

    // Correcting the start is allowed even once depreciated under the old reading; a sound
    // start of a depreciated asset stays locked.
    const int64_t corrected = stored[1].first;
    ledger->db()
        .prepare("INSERT INTO local_asset_depreciations (tax_id, asset_id, period, amount, voucher_id, created_at) "
                 "VALUES (?, ?, '2024-02', 19, 0, 'x')")
        .bindAll(kDepreciationTax, corrected)
        .exec();
    FixedAssetUpsert fix;
    fix.id = corrected;
    fix.taxId = kDepreciationTax;
    fix.categoryId = "furniture";
    fix.name = "桌椅";
    fix.originalValue = 1200;
    fix.usefulYears = 5;
    // The Chinese date spelling is accepted and stored as 2024-01-15.
    fix.startUseDate = "2024年1月15日";
    ledger->upsertFixedAsset(fix);
    EXPECT_EQ(ledger->getFixedAsset(corrected)->startUseDate, "2024-01-15");
    // Now that its start is sound and it has a record, moving the start again is refused; failure
    // gives the thrown message.
    fix.startUseDate = "2024-01-16";
    EXPECT_EQ(test::failure([&] { ledger->upsertFixedAsset(fix); }),
              "该资产已计提折旧，不可修改类目/原值/年限/开始使用日期/残值率；可修改名称与备注");
}
