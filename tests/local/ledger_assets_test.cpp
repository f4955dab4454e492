/*
 * Tests the fixed-asset register of the local ledger. It covers asset numbering per category
 * prefix, the order of validation, category defaults, edits, the freeze on basis fields once
 * depreciation exists, deletion, status changes and list filters. The fixture builds upsert inputs
 * for one tax id and reads back through raw SQL: audit entries by action and single columns of
 * local_fixed_assets. It also inserts depreciation rows directly, so a test can put an asset in
 * the depreciated state without running depreciation. expectError asserts that a call throws
 * LedgerError with an exact message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/ledger_fixture.h"
#include "util/errors.h"

using namespace tavrino;

namespace {

constexpr const char* kAssetsTax = "91310000TEST";

// Holds the five columns audits() selects, in the same order.
struct AuditRow {
    std::string action, targetType, targetId, summary, detail;
};

class AssetRegisterTest : public test::LedgerTest {
protected:
    // Sets only the fields every test needs. Useful years, residual rate, expense subject and
    // remark stay unset so the ledger fills category defaults.
    FixedAssetUpsert input(const std::string& category, const std::string& name, double value,
                           const std::string& start = "2024-03-15") {
        FixedAssetUpsert in;
        in.taxId = kAssetsTax;
        in.categoryId = category;
        in.name = name;
        in.startUseDate = start;
        in.originalValue = value;
        return in;
    }
    int64_t create(const std::string& category, const std::string& name, double value,
                   const std::string& start = "2024-03-15") {
        return ledger->upsertFixedAsset(input(category, name, value, start));
    }
    // ORDER BY id returns entries in insertion order, so index 1 is the second entry logged for
    // the action.
    std::vector<AuditRow> audits(const std::string& action) {
        auto st = ledger->db().prepare(
            "SELECT action, target_type, target_id, summary, detail_json FROM local_audit_logs WHERE action = ? "
            "ORDER BY id");
        st.bindAll(action);
        std::vector<AuditRow> out;
        while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
        return out;
    }
    // col is spliced into the SQL text, so it must be a column name. The value is read back as
    // text whatever its stored type.
    std::string column(int64_t id, const std::string& col) {
        auto st = ledger->db().prepare("SELECT " + col + " FROM local_fixed_assets WHERE id = ?");
        st.bindAll(id);
        EXPECT_TRUE(st.step());
        return st.text(0);
    }
    // The amount 10 and voucher id 0 are placeholders; only the row's existence for the asset
    // matters to the ledger checks.
    void addDepreciationRecord(int64_t assetId, const std::string& period) {
        ledger->db()
            .prepare(
                "INSERT INTO local_asset_depreciations (tax_id, asset_id, period, amount, voucher_id, created_at) "
                "VALUES (?, ?, ?, 10, 0, 'x')")
            .bindAll(kAssetsTax, assetId, period)
            .exec();
    }
    // The message must match exactly. An exception other than LedgerError escapes and fails the
    // test.
    void expectError(const std::function<void()>& fn, const std::string& message) {
        try {
            fn();
            ADD_FAILURE() << "no error, expected " << message;
        } catch (const LedgerError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
};

}  // namespace

TEST_F(AssetRegisterTest, NumbersContinueFromTheHighestWellFormedNumber) {
    const int64_t first = create("building", "办公楼", 1000000);
    EXPECT_EQ(ledger->getFixedAsset(first)->assetNo, "FW-0001");
    // Of these, only FW-0007 is prefix-dash-digits in the FW series. The malformed FW-12A and FW-,
    // and the FWX prefix, are ignored, so the next number is FW-0008.
    for (const char* no : {"FW-0007", "FW-12A", "FW-", "FWX-0100"}) {
        ledger->db()
            .prepare(
                "INSERT INTO local_fixed_assets (tax_id, asset_no, name, category_id, category_label, original_value, "
                "useful_years, start_use_date, asset_class_id, asset_class_name, expense_class_id, expense_class_name, "
                "created_at) VALUES (?, ?, 'x', 'building', '房屋建筑物', 1, 20, '2024-01-01', '1601', '固定资产', "
                "'5602', '管理费用', 'x')")
            .bindAll(kAssetsTax, no)
            .exec();
    }
    EXPECT_EQ(ledger->getFixedAsset(create("building", "仓库", 5000))->assetNo, "FW-0008");
    // Each prefix keeps its own sequence, so electronics starts at DZ-0001.
    EXPECT_EQ(ledger->getFixedAsset(create("electronics", "电脑", 6000))->assetNo, "DZ-0001");
    // Another company numbers on its own.
    auto other = input("building", "厂房", 100);
    other.taxId = "OTHER";
    EXPECT_EQ(ledger->getFixedAsset(ledger->upsertFixedAsset(other))->assetNo, "FW-0001");
    // The prefix is trimmed and upper-cased, so " dz " follows DZ-0001 with DZ-0002.
    EXPECT_EQ(ledger->_nextAssetNo(kAssetsTax, " dz "), "DZ-0002");
}

TEST_F(AssetRegisterTest, ValidationStopsAtTheFirstFailure) {
    struct Case {
        std::string name;
        double value;
        std::optional<int> years;
        std::string date;
        std::optional<double> rate;
        std::string message;
    };
    // Cases run in check order. The first fails on the blank name although value, years and date
    // are also bad. The rate 2 in the early cases is never reached. Both 1 and -0.01 fail, so the
    // accepted rate range is [0, 1).
    const std::vector<Case> cases = {
        {"  ", 0, 0, "", 2, "请填写资产名称"},
        {"电脑", 0, 0, "", 2, "原值必须大于 0"},
        {"电脑", -5, 3, "2024-03-01", 0.05, "原值必须大于 0"},
        {"电脑", 100, 0, "", 2, "折旧年限必须大于 0"},
        {"电脑", 100, 3, "  ", 2, "请填写开始使用年月（YYYY-MM）"},
        {"电脑", 100, 3, "2024-13", 2, "开始使用年月须为有效年月（YYYY-MM）"},
        {"电脑", 100, 3, "abcdefghij", 0.05, "开始使用年月须为有效年月（YYYY-MM）"},
        {"电脑", 100, 3, "2024-03-01", 1, "残值率应在 0～1 之间"},
        {"电脑", 100, 3, "2024-03-01", -0.01, "残值率应在 0～1 之间"},
    };
    for (const auto& c : cases) {
        auto in = input("electronics", c.name, c.value, c.date);
        in.usefulYears = c.years;
        in.residualRate = c.rate;
        expectError([&] { ledger->upsertFixedAsset(in); }, c.message);
    }
    // No rejected call left a row behind.
    EXPECT_TRUE(ledger->listFixedAssets(kAssetsTax).empty());

    // Both ends of the accepted range are stored exactly as given.
    for (double rate : {0.0, 0.999}) {
        auto in = input("electronics", "电脑", 100, "2024-03-01");
        in.residualRate = rate;
        EXPECT_EQ(ledger->getFixedAsset(ledger->upsertFixedAsset(in))->residualRate, rate);
    }
}

TEST_F(AssetRegisterTest, CreateTakesCategoryDefaultsAndLogs) {
    // The name, date and remark are trimmed before storing. A full date is accepted as the start
    // of use.
    auto in = input("electronics", " 笔记本电脑 ", 6000, " 2024-12-20 ");
    in.remark = " 研发部 ";
    const int64_t id = ledger->upsertFixedAsset(in);
    const auto a = *ledger->getFixedAsset(id);
    EXPECT_EQ(a.name, "笔记本电脑");
    EXPECT_EQ(a.startUseDate, "2024-12-20");
    EXPECT_EQ(a.remark, "研发部");
    // Electronics defaults to 3 years and rate 0.05. It also gets asset subject 1601001,
    // accumulated subject 1602 and expense subject 5602.
    EXPECT_EQ(a.usefulYears, 3);
    EXPECT_EQ(a.residualRate, 0.05);
    EXPECT_EQ(a.categoryLabel, "电子设备");
    EXPECT_EQ(a.status, "active");
    EXPECT_EQ(column(id, "asset_class_id"), "1601001");
    EXPECT_EQ(column(id, "asset_class_name"), "固定资产-电脑");
    EXPECT_EQ(column(id, "accum_class_id"), "1602");
    EXPECT_EQ(a.expenseClassId, "5602");
    EXPECT_EQ(a.expenseClassName, "管理费用");

    const auto logs = audits("asset_create");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].targetType, "fixed_asset");
    EXPECT_EQ(logs[0].targetId, std::to_string(id));
    EXPECT_EQ(logs[0].summary, "新增资产 DZ-0001 笔记本电脑（电子设备，3 年）");
    // The first depreciation period is the month after the start of use: a December 20 start gives
    // January of the next year.
    EXPECT_EQ(logs[0].detail,
              R"({"asset_no":"DZ-0001","original_value":6000.0,"residual_rate":0.05,"useful_years":3,)"
              R"("start_use_date":"2024-12-20","first_depreciation_period":"2025-01"})");

    // A given expense subject is used on create; unknown categories fall back to "other".
    auto posted = input("Building", "设备", 800);
    posted.expenseClassId = " 5401 ";
    posted.expenseClassName = "主营业务成本";
    posted.usefulYears = 2;
    const auto b = *ledger->getFixedAsset(ledger->upsertFixedAsset(posted));
    EXPECT_EQ(b.categoryId, "other");
    EXPECT_EQ(b.assetNo, "QT-0001");
    EXPECT_EQ(b.usefulYears, 2);
    EXPECT_EQ(b.expenseClassId, "5401");
    EXPECT_EQ(b.expenseClassName, "主营业务成本");
}

TEST_F(AssetRegisterTest, EditKeepsNumberAndStoredExpenseSubject) {
    auto in = input("electronics", "电脑", 6000);
    in.expenseClassId = "5401";
    in.expenseClassName = "主营业务成本";
    const int64_t id = ledger->upsertFixedAsset(in);

    // Changing the category re-derives the years (5) and the asset subject (1601004). The asset
    // keeps its number DZ-0001 and the expense subject stored on create.
    auto edit = input("furniture", "办公桌", 3000, "2024-04-01");
    edit.id = id;
    EXPECT_EQ(ledger->upsertFixedAsset(edit), id);
    const auto a = *ledger->getFixedAsset(id);
    EXPECT_EQ(a.assetNo, "DZ-0001");
    EXPECT_EQ(a.categoryId, "furniture");
    EXPECT_EQ(a.usefulYears, 5);
    EXPECT_EQ(a.residualRate, 0.05);
    EXPECT_EQ(a.originalValue, 3000.0);
    EXPECT_EQ(column(id, "asset_class_id"), "1601004");
    EXPECT_EQ(a.expenseClassId, "5401");
    EXPECT_EQ(a.expenseClassName, "主营业务成本");
    const auto logs = audits("asset_update");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].summary, "更新资产 DZ-0001 办公桌");
    // An update writes no detail JSON, unlike a create.
    EXPECT_EQ(logs[0].detail, "");

    // An unknown id is refused. An existing id under another tax id gets the company-mismatch
    // message instead.
    edit.id = 999;
    expectError([&] { ledger->upsertFixedAsset(edit); }, "资产不存在");
    edit.id = id;
    edit.taxId = "OTHER";
    expectError([&] { ledger->upsertFixedAsset(edit); }, "企业不匹配");
}

TEST_F(AssetRegisterTest, DepreciatedAssetKeepsItsBasis) {
    auto in = input("electronics", "电脑", 6000);
    const int64_t id = ledger->upsertFixedAsset(in);
    addDepreciationRecord(id, "2024-04");
    in.id = id;

    const std::string refused = "该资产已计提折旧，不可修改类目/原值/年限/开始使用日期/残值率；可修改名称与备注";
    // changed copies the saved input and applies one mutation, so each refusal below isolates a
    // single field.
    auto changed = [&](auto mutate) {
        auto e = in;
        mutate(e);
        return e;
    };
    // Even small moves are refused: 0.01 on the value, one day on the date, 0.0002 on the rate.
    expectError([&] { ledger->upsertFixedAsset(changed([](auto& e) { e.originalValue = 6000.01; })); }, refused);
    expectError([&] { ledger->upsertFixedAsset(changed([](auto& e) { e.categoryId = "other"; })); }, refused);
    expectError([&] { ledger->upsertFixedAsset(changed([](auto& e) { e.usefulYears = 4; })); }, refused);
    expectError([&] { ledger->upsertFixedAsset(changed([](auto& e) { e.startUseDate = "2024-03-16"; })); }, refused);
    expectError([&] { ledger->upsertFixedAsset(changed([](auto& e) { e.residualRate = 0.0502; })); }, refused);

    // This passes although the value differs by 0.004, the rate by 0.00005 and the date only by
    // padding. Differences this small count as unchanged, yet the new value 6000.004 is still
    // stored.
    ledger->upsertFixedAsset(changed([](auto& e) {
        e.name = "新电脑";
        e.remark = "备注";
        e.originalValue = 6000.004;
        e.startUseDate = " 2024-03-15 ";
        e.residualRate = 0.05005;
    }));
    const auto a = *ledger->getFixedAsset(id);
    EXPECT_EQ(a.name, "新电脑");
    EXPECT_EQ(a.remark, "备注");
    EXPECT_EQ(a.originalValue, 6000.004);
}

TEST_F(AssetRegisterTest, DeleteAndDispose) {
    // Deleting an unknown id is silent and logs nothing.
    ledger->deleteFixedAsset(12345);
    EXPECT_TRUE(audits("asset_delete").empty());

    const int64_t kept = create("electronics", "电脑", 6000);
    addDepreciationRecord(kept, "2024-04");
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the LedgerError.
    EXPECT_THROW(
        {
            try {
                ledger->deleteFixedAsset(kept);
            } catch (const LedgerError& e) {
                EXPECT_STREQ(e.what(), "已计提过折旧的资产不可删除，请改为停用/处置");
                throw;
            }
        },
        LedgerError);
    EXPECT_TRUE(ledger->getFixedAsset(kept));

    const int64_t gone = create("vehicle", "货车", 90000);
    ledger->deleteFixedAsset(gone);
    EXPECT_FALSE(ledger->getFixedAsset(gone));
    const auto deleted = audits("asset_delete");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].summary, "删除资产 YS-0001 货车");

    // Setting the same status twice logs twice; the call does not skip a status that is unchanged.
    ledger->setFixedAssetStatus(kept, "disposed");
    ledger->setFixedAssetStatus(kept, "disposed");
    EXPECT_EQ(ledger->getFixedAsset(kept)->status, "disposed");
    const auto status = audits("asset_status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].summary, "资产 DZ-0001 状态 → disposed");
    // Once an asset is deleted, its status can no longer be set.
    expectError([&] { ledger->setFixedAssetStatus(gone, "disposed"); }, "资产不存在");
}

TEST_F(AssetRegisterTest, ListFiltersByKeywordStatusAndStartMonth) {
    const int64_t pc = create("electronics", "联想电脑", 6000, "2024-01-10");
    create("furniture", "办公桌", 800, "2024-06-30");
    create("building", "厂房", 800000, "2023-12-31");
    // The name holds "_" and "%", so the keyword filter can be shown to treat them literally.
    const int64_t car = create("vehicle", "货车_50%", 90000, "2024-07-01");
    ledger->setFixedAssetStatus(car, "disposed");

    auto numbers = [](const std::vector<LocalFixedAsset>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.assetNo);
        return out;
    };
    using V = std::vector<std::string>;
    // The list is sorted by asset number and by default includes disposed assets.
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax)), (V{"BG-0001", "DZ-0001", "FW-0001", "YS-0001"}));
    // Passing false leaves out the disposed vehicle.
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, false)), (V{"BG-0001", "DZ-0001", "FW-0001"}));
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "电脑")), (V{"DZ-0001"}));
    // The keyword also matches the category label, and below it matches the asset number
    // case-insensitively.
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "电子")), (V{"DZ-0001"}));
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "dz-")), (V{"DZ-0001"}));
    // A blank keyword applies no filter.
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "   ")).size(), 4u);
    // "%" matches only the name that contains it, not every row.
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "%")), (V{"YS-0001"}));
    // The fourth and fifth arguments bound the start month, inclusive. Reversed bounds (June,
    // January) are swapped, so the January and June assets match. A lone lower bound of June keeps
    // June and July.
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "", "2024-06", "2024-01")), (V{"BG-0001", "DZ-0001"}));
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "", " 2024-06 ")), (V{"BG-0001", "YS-0001"}));
    // An upper bound alone keeps only the December 2023 building.
    EXPECT_EQ(numbers(ledger->listFixedAssets(kAssetsTax, true, "", std::nullopt, "2023-12")), (V{"FW-0001"}));
    EXPECT_TRUE(ledger->listFixedAssets("OTHER").empty());
    EXPECT_EQ(ledger->getFixedAsset(pc)->taxId, kAssetsTax);
}
