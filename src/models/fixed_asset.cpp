/*
 * Checks fixed-asset input, reads stored assets, and derives their depreciation figures and the
 * periods they depreciate in. Every money figure is rounded to cents through assetCents, and each
 * derived amount builds on the one before: residual value, depreciable amount, then the remaining
 * and monthly amounts. Depreciation starts in the month after the start-use month. Assets whose
 * start date cannot be read are skipped by shouldDepreciateIn and listed by assetsWithUnsoundStart
 * for a note. The category table supplies default useful years and accounts, and its last entry
 * serves as the fallback.
 */
#include "models/fixed_asset.h"

#include <cmath>

#include "local/sqlite.h"
#include "util/date_rule.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {

// Rounds to cents through two-decimal text, so 9500 / 60 = 158.333… gives 158.33. Text that does
// not parse back gives 0.
double assetCents(double v) { return parseDouble(formatFixed2(v)).value_or(0); }

std::optional<FixedAssetRefusal> checkFixedAssetUpsert(const FixedAssetUpsert& in) {
    using F = FixedAssetField;
    // Defaults are filled in before the checks. Without a useful life, the category's default
    // applies, and an unknown category falls back to "other" with 5 years. Without a residual
    // rate, 0.05 applies.
    const int years = in.usefulYears.value_or(FixedAssetCategory::byIdOrOther(in.categoryId).defaultYears);
    const double rate = in.residualRate.value_or(0.05);
    if (trim(in.name).empty()) return FixedAssetRefusal{F::name, "请填写资产名称"};
    // Written as !(v > 0) so that NaN is refused too; isfinite also refuses infinity.
    if (!(in.originalValue > 0) || !std::isfinite(in.originalValue)) return FixedAssetRefusal{F::originalValue, "原值必须大于 0"};
    if (years < 1) return FixedAssetRefusal{F::usefulYears, "折旧年限必须大于 0"};
    // Worded as the form's field is: it asks for the month.
    if (isBlank(in.startUseDate)) return FixedAssetRefusal{F::startUseDate, "请填写开始使用年月（YYYY-MM）"};
    if (!assetStartDate(in.startUseDate))
        return FixedAssetRefusal{F::startUseDate, "开始使用年月须为有效年月（YYYY-MM）"};
    // The negated form refuses NaN as well as any value outside [0, 1).
    if (!(rate >= 0 && rate < 1)) return FixedAssetRefusal{F::residualRate, "残值率应在 0～1 之间"};
    return std::nullopt;
}

std::optional<std::string> assetStartDate(std::string_view text) {
    // A full day is kept as calendarDateText gives it. A month alone becomes that month's end date
    // from PeriodUtil::periodEndDate.
    if (std::optional<std::string> day = calendarDateText(text)) return day;
    const std::string month = PeriodUtil::normalize(text);
    if (month.empty()) return std::nullopt;
    return PeriodUtil::periodEndDate(month);
}

namespace {

// Looks columns up by name with a linear scan. It returns -1 when the statement has no such
// column.
int columnIndex(const sql::Statement& row, std::string_view name) {
    for (int i = 0; i < row.columnCount(); ++i) {
        if (row.columnName(i) == name) return i;
    }
    return -1;
}

// A row lacking the column, or holding NULL in it, gives the default, so rows with fewer columns
// still read.
std::string textCol(const sql::Statement& row, std::string_view name, const std::string& def) {
    const int i = columnIndex(row, name);
    if (i < 0 || row.isNull(i)) return def;
    return row.text(i);
}

double realCol(const sql::Statement& row, std::string_view name, double def) {
    const int i = columnIndex(row, name);
    if (i < 0 || row.isNull(i)) return def;
    return row.real(i, def);
}

int64_t intCol(const sql::Statement& row, std::string_view name, int64_t def) {
    const int i = columnIndex(row, name);
    if (i < 0 || row.isNull(i)) return def;
    return row.int64(i, def);
}

}  // namespace

LocalFixedAsset LocalFixedAsset::fromRow(const sql::Statement& row) {
    LocalFixedAsset a;
    a.id = intCol(row, "id", 0);
    a.taxId = textCol(row, "tax_id", "");
    a.assetNo = textCol(row, "asset_no", "");
    a.name = textCol(row, "name", "");
    a.categoryId = textCol(row, "category_id", "");
    a.categoryLabel = textCol(row, "category_label", "");
    a.originalValue = realCol(row, "original_value", 0);
    // Stored rows without values take a 5% residual rate, 5 years, the 5602 expense class and
    // "active" status.
    a.residualRate = realCol(row, "residual_rate", 0.05);
    a.usefulYears = static_cast<int>(intCol(row, "useful_years", 5));
    a.startUseDate = textCol(row, "start_use_date", "");
    a.expenseClassId = textCol(row, "expense_class_id", "5602");
    a.expenseClassName = textCol(row, "expense_class_name", "管理费用");
    a.accumulatedDepreciation = realCol(row, "accumulated_depreciation", 0);
    a.status = textCol(row, "status", "active");
    a.remark = textCol(row, "remark", "");
    return a;
}

std::string LocalFixedAsset::nextPeriodOf(std::string_view period) {
    // A period shorter than seven UTF-16 units is returned unchanged. An unreadable year falls
    // back to the current year, and an unreadable month to 1.
    if (utf16Length(period) < 7) return std::string(period);
    const auto y = parseInt64(utf16Left(period, 4));
    const auto m = parseInt64(utf16Mid(period, 5, 2));
    const int64_t year = y ? *y : PeriodUtil::today().year;
    const int64_t month = m ? *m : 1;
    // Day 1 of month + 1, with months past December (or before January) rolling the year.
    const int64_t index = year * 12 + month;  // zero-based month index of month + 1
    // "2023-12" gives index 2023 × 12 + 12 = 24288, which is year 2024 and remainder 0, so the
    // result is January 2024.
    int64_t ny = index / 12;
    int64_t nm = index % 12;
    // In C++, % keeps the dividend's sign, so a negative index is shifted to bring the remainder
    // into 0–11.
    if (nm < 0) {
        nm += 12;
        ny -= 1;
    }
    return PeriodUtil::makePeriod(static_cast<int>(ny), static_cast<int>(nm) + 1);
}

double LocalFixedAsset::residualValue() const { return assetCents(originalValue * residualRate); }

// Worked example: an original value of 10000 at 0.05 gives a residual of 500.00 and a depreciable
// amount of 9500.00.
double LocalFixedAsset::depreciableAmount() const { return assetCents(originalValue - residualValue()); }

double LocalFixedAsset::remainingDepreciable() const {
    return assetCents(depreciableAmount() - accumulatedDepreciation);
}

double LocalFixedAsset::monthlyDepreciation() const {
    const int64_t months = static_cast<int64_t>(usefulYears) * 12;
    // A stored useful life of zero or less would divide by zero, so it gives no monthly amount.
    if (months <= 0) return 0;
    return assetCents(depreciableAmount() / static_cast<double>(months));
}

std::string LocalFixedAsset::startPeriod() const {
    // Tried in order: a full day gives its year-month, then a normalized month, then the first
    // seven units, and finally the text as stored.
    if (const std::optional<CivilDate> day = readDayText(startUseDate)) return PeriodUtil::makePeriod(day->year, day->month);
    if (std::string month = PeriodUtil::normalize(startUseDate); !month.empty()) return month;
    if (utf16Length(startUseDate) >= 7) return utf16Left(startUseDate, 7);
    return startUseDate;
}

bool LocalFixedAsset::hasSoundStart() const {
    return readDayText(startUseDate).has_value() || !PeriodUtil::normalize(startUseDate).empty();
}

std::vector<std::string> assetsWithUnsoundStart(const std::vector<LocalFixedAsset>& assets) {
    std::vector<std::string> out;
    for (const LocalFixedAsset& a : assets) {
        // Only active assets that still have at least half a cent to depreciate are listed, since
        // only those would otherwise depreciate.
        if (!a.isActive() || a.remainingDepreciable() < 0.005 || a.hasSoundStart()) continue;
        out.push_back(a.assetNo + " " + a.name + "（" + (isBlank(a.startUseDate) ? "未填写" : trim(a.startUseDate)) + "）");
    }
    return out;
}

std::string unsoundStartNote(const std::vector<std::string>& named) {
    if (named.empty()) return {};
    // Begins with "；" so it can be appended to another message. Names are joined with "、", and an
    // empty list gives an empty string.
    std::string out = "；开始使用日期无效、未计提折旧：";
    for (size_t i = 0; i < named.size(); ++i) out += (i ? "、" : "") + named[i];
    return out + "（请在资产中更正）";
}

std::string LocalFixedAsset::firstDepreciationPeriod() const { return nextPeriodOf(startPeriod()); }

bool LocalFixedAsset::shouldDepreciateIn(std::string_view period) const {
    if (!isActive()) return false;
    if (remainingDepreciable() < 0.005) return false;
    if (!hasSoundStart()) return false;
    // Periods are compared as text, which orders them by date only while they share one
    // fixed-width form. For a start of 2024-03-15, the first period is 2024-04, so 2024-03 is
    // refused and 2024-04 passes.
    return period >= std::string_view(firstDepreciationPeriod());
}

const std::vector<FixedAssetCategory>& FixedAssetCategory::all() {
    // Built once on first call. byIdOrOther takes the last entry as its fallback, so "other" must
    // stay last.
    static const std::vector<FixedAssetCategory> list = {
        {"building", "房屋建筑物", "FW", 20, "1601", "固定资产", "5602", "管理费用"},
        {"machine", "机器设备", "JQ", 10, "1601", "固定资产", "5602", "管理费用"},
        {"vehicle", "运输工具", "YS", 4, "1601002", "固定资产-汽车", "5602", "管理费用"},
        {"electronics", "电子设备", "DZ", 3, "1601001", "固定资产-电脑", "5602", "管理费用"},
        {"furniture", "办公家具", "BG", 5, "1601004", "固定资产-办公桌椅", "5602", "管理费用"},
        {"other", "其他", "QT", 5, "1601", "固定资产", "5602", "管理费用"},
    };
    return list;
}

std::optional<FixedAssetCategory> FixedAssetCategory::byId(std::string_view id) {
    for (const auto& c : all()) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

FixedAssetCategory FixedAssetCategory::byIdOrOther(std::string_view id) {
    if (auto c = byId(id)) return *c;
    return all().back();
}

Json AssetDepreciationSummary::toJson() const {
    Json j = Json::object();
    j["period"] = period;
    j["amount"] = amount;
    // An absent voucher id goes out as JSON null rather than being omitted.
    j["voucher_id"] = voucher_id ? Json(*voucher_id) : Json(nullptr);
    j["has_voucher"] = has_voucher;
    j["asset_no"] = asset_no;
    j["asset_name"] = asset_name;
    j["category_label"] = category_label;
    j["created_at"] = created_at;
    return j;
}

}  // namespace tavrino
