/*
 * Tests the local fixed-asset record. The checks cover straight-line depreciation figures rounded
 * to cents, the period where depreciation begins and whether it is due in a given month, and
 * stepping a "YYYY-MM" period forward. They also cover the static category table looked up by
 * exact id, and reading a record from a SQLite row whose NULL columns take defaults.
 */
#include <gtest/gtest.h>

#include "core/temp_dir.h"
#include "local/sqlite.h"
#include "models/fixed_asset.h"
#include "util/number_text.h"
#include "util/period_util.h"

using namespace tavrino;

namespace {
// Sets a fixed start date that the period tests overwrite; every other field keeps its default.
LocalFixedAsset asset(double value, double rate, int years, double accumulated = 0) {
    LocalFixedAsset a;
    a.originalValue = value;
    a.residualRate = rate;
    a.usefulYears = years;
    a.accumulatedDepreciation = accumulated;
    a.startUseDate = "2024-03-15";
    return a;
}
}  // namespace

TEST(FixedAssetRecord, StraightLineFiguresInCents) {
    // 10000 at a 5% residual rate over 5 years: the residual is 500 and the depreciable amount
    // 9500. The monthly charge is 9500 / 60 = 158.333, rounded to 158.33.
    const auto a = asset(10000, 0.05, 5);
    EXPECT_EQ(a.residualValue(), 500.0);
    EXPECT_EQ(a.depreciableAmount(), 9500.0);
    EXPECT_EQ(a.monthlyDepreciation(), 158.33);
    // The remainder is the depreciable amount minus the accumulated total: 9500 - 9499.80 = 0.20.
    EXPECT_EQ(asset(10000, 0.05, 5, 9499.80).remainingDepreciable(), 0.2);
    // Zero or negative useful years give no monthly charge instead of a division by zero.
    EXPECT_EQ(asset(10000, 0.05, 0).monthlyDepreciation(), 0.0);
    EXPECT_EQ(asset(10000, 0.05, -1).monthlyDepreciation(), 0.0);
    // 333.33 * 0.03 = 9.9999 rounds to 10.00.
    EXPECT_EQ(asset(333.33, 0.03, 3).residualValue(), 10.0);
}

TEST(FixedAssetRecord, PeriodsAndDueRule) {
    auto a = asset(10000, 0.05, 5);
    // Depreciation begins the month after the asset is put into use, here crossing from December
    // into the next year.
    a.startUseDate = "2024-12-20";
    EXPECT_EQ(a.startPeriod(), "2024-12");
    EXPECT_EQ(a.firstDepreciationPeriod(), "2025-01");
    EXPECT_FALSE(a.shouldDepreciateIn("2024-12"));
    EXPECT_TRUE(a.shouldDepreciateIn("2025-01"));

    // A date with no month is passed through unchanged as both periods.
    a.startUseDate = "2024";
    EXPECT_EQ(a.startPeriod(), "2024");
    EXPECT_EQ(a.firstDepreciationPeriod(), "2024");

    // Malformed text falls back to January of the current year, then advances. Month 13 carries
    // into the next year, so 14 becomes 2025-02. A one-digit month is returned unchanged.
    const int year = PeriodUtil::today().year;
    EXPECT_EQ(LocalFixedAsset::nextPeriodOf("abcd-xy"), std::to_string(year) + "-02");
    EXPECT_EQ(LocalFixedAsset::nextPeriodOf("2024-13"), "2025-02");
    EXPECT_EQ(LocalFixedAsset::nextPeriodOf("2024-03"), "2024-04");
    EXPECT_EQ(LocalFixedAsset::nextPeriodOf("2024-3"), "2024-3");

    // An accumulated total equal to the depreciable amount leaves nothing due. One cent short, the
    // asset is due again, unless its status already closes it.
    auto left = asset(10000, 0.05, 5, 9500.0);
    left.startUseDate = "2024-03-01";
    EXPECT_FALSE(left.shouldDepreciateIn("2030-01"));
    left.accumulatedDepreciation = 9499.99;
    EXPECT_TRUE(left.shouldDepreciateIn("2030-01"));
    for (const char* status : {"fully_depreciated", "disposed"}) {
        left.status = status;
        EXPECT_FALSE(left.shouldDepreciateIn("2030-01")) << status;
    }
}

TEST(FixedAssetCategory, SixCategoriesMatchedCaseSensitively) {
    // Six categories in a fixed order, matched by exact id. Only byIdOrOther turns an unknown or
    // differently cased id into "other".
    const auto& all = FixedAssetCategory::all();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front().id, "building");
    EXPECT_EQ(all.back().id, "other");
    const auto e = FixedAssetCategory::byId("electronics");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->prefix, "DZ");
    EXPECT_EQ(e->defaultYears, 3);
    EXPECT_EQ(e->assetClassId, "1601001");
    EXPECT_FALSE(FixedAssetCategory::byId("Building"));
    EXPECT_EQ(FixedAssetCategory::byIdOrOther("Building").id, "other");
    EXPECT_EQ(FixedAssetCategory::byIdOrOther("vehicle").assetClassName, "固定资产-汽车");
}

TEST(FixedAssetRecord, FromRowTakesDefaultsForNull) {
    // A table holding only these columns, mostly NULL, shows which defaults fromRow supplies.
    test::TempDir dir;
    sql::Database d;
    d.open((dir / "a.db").string());
    d.exec(
        "CREATE TABLE t(id INTEGER, tax_id TEXT, asset_no TEXT, name TEXT, original_value REAL, residual_rate REAL, "
        "useful_years INTEGER, expense_class_id TEXT, expense_class_name TEXT, status TEXT, remark TEXT)");
    d.exec("INSERT INTO t VALUES (7, ' T1 ', NULL, NULL, 1200, NULL, NULL, NULL, NULL, NULL, ' x ')");
    auto st = d.prepare("SELECT * FROM t");
    ASSERT_TRUE(st.step());
    const auto a = LocalFixedAsset::fromRow(st);
    EXPECT_EQ(a.id, 7);
    // Text columns are read without trimming, so the spaces survive.
    EXPECT_EQ(a.taxId, " T1 ");
    EXPECT_EQ(a.assetNo, "");
    EXPECT_EQ(a.originalValue, 1200.0);
    // NULL rate, years and expense class read as 0.05, 5 and 5602 with its management-expense
    // name. A NULL status reads as active.
    EXPECT_EQ(a.residualRate, 0.05);
    EXPECT_EQ(a.usefulYears, 5);
    EXPECT_EQ(a.expenseClassId, "5602");
    EXPECT_EQ(a.expenseClassName, "管理费用");
    EXPECT_EQ(a.status, "active");
    EXPECT_EQ(a.remark, " x ");
}
