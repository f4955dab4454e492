#pragma once
// Fixed assets and their categories.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

namespace sql {
class Statement;
}

// One row of local_fixed_assets with its straight-line figures. Every derived amount is
// rounded to cents by two-decimal formatting (exact binary value, ties away from zero).
struct LocalFixedAsset {
    int64_t id = 0;
    std::string taxId;
    std::string assetNo;
    std::string name;
    std::string categoryId;
    std::string categoryLabel;
    double originalValue = 0;
    double residualRate = 0.05;
    int usefulYears = 5;
    std::string startUseDate;  // YYYY-MM-DD
    std::string expenseClassId = "5602";
    std::string expenseClassName = "管理费用";
    double accumulatedDepreciation = 0;
    std::string status = "active";  // active | fully_depreciated | disposed
    std::string remark;

    // Reads the current row by column name; NULL columns take the defaults above.
    static LocalFixedAsset fromRow(const sql::Statement& row);
    // The month after a YYYY-MM text; shorter texts come back unchanged.
    static std::string nextPeriodOf(std::string_view period);

    double residualValue() const;
    double depreciableAmount() const;
    double remainingDepreciable() const;
    double monthlyDepreciation() const;
    bool isActive() const { return status == "active"; }
    // The month of the start of use: of the day it names in any plain spelling, of a month
    // alone, else (a stored text that names neither) its first seven characters.
    std::string startPeriod() const;
    // Whether the stored start names a real day or month. A row stored before the date rule or
    // restored from an old backup may not ("2024-13-01"); such an asset is left out of
    // depreciation and named until its start is corrected.
    bool hasSoundStart() const;
    std::string firstDepreciationPeriod() const;
    bool shouldDepreciateIn(std::string_view period) const;
};

// "FW-0001 办公楼（2024-13-01）" for each asset that would depreciate but for a start that names
// no day, in the order given.
std::vector<std::string> assetsWithUnsoundStart(const std::vector<LocalFixedAsset>& assets);
// "；开始使用日期无效、未计提折旧：" and those assets joined by "、"; empty when there are none.
std::string unsoundStartNote(const std::vector<std::string>& named);

struct FixedAssetCategory {
    std::string id;
    std::string label;
    std::string prefix;
    int defaultYears = 5;
    std::string assetClassId;
    std::string assetClassName;
    std::string expenseClassId;
    std::string expenseClassName;

    // The six categories in the order the asset dialog offers them.
    static const std::vector<FixedAssetCategory>& all();
    // Exact, case-sensitive id match.
    static std::optional<FixedAssetCategory> byId(std::string_view id);
    // byId, or the last category ("other").
    static FixedAssetCategory byIdOrOther(std::string_view id);
};

// Arguments of LocalLedger::upsertFixedAsset. `id` present edits that asset; the expense
// subject is used on create only.
struct FixedAssetUpsert {
    std::string taxId;
    std::string categoryId;
    std::string name;
    std::string remark;
    std::string startUseDate;
    double originalValue = 0;
    std::optional<int64_t> id;
    std::optional<int> usefulYears;
    std::optional<double> residualRate;
    std::optional<std::string> expenseClassId;
    std::optional<std::string> expenseClassName;
    // Who the audit row names: the signed-in user of the page that saves.
    std::string operatorName;
};

// The values of an upsert that a rule names, and the first rule broken: a form checks with it
// before it closes, and the ledger once more before it writes.
enum class FixedAssetField { name, originalValue, usefulYears, startUseDate, residualRate };
struct FixedAssetRefusal {
    FixedAssetField field;
    std::string text;  // "请填写资产名称", "原值必须大于 0", …
};
// Years not given are the category's default, a rate not given is 5 %.
std::optional<FixedAssetRefusal> checkFixedAssetUpsert(const FixedAssetUpsert& in);
// The start of use as stored ("YYYY-MM-DD"): a day in any plain spelling, or the last day of a
// month given alone (the form asks for the month); none for a text that names neither.
std::optional<std::string> assetStartDate(std::string_view text);

// Money rounded to cents the way the asset figures are: formatted with two decimals and read back.
double assetCents(double v);

struct DepreciationPreview {
    int64_t activeCount = 0;
    bool alreadyRun = false;
    double dueAmount = 0;
    int64_t dueCount = 0;
    std::vector<std::string> unsoundStarts;  // assetsWithUnsoundStart of the company's assets
};

struct DepreciationRunResult {
    bool ok = false;
    double amount = 0;
    std::string message;
};

// One depreciation record with its asset, for the agent's queries. The asset fields are empty
// when the asset was deleted since.
struct AssetDepreciationSummary {
    std::string period;
    double amount = 0;
    std::optional<int64_t> voucher_id;
    bool has_voucher = false;
    std::string asset_no;
    std::string asset_name;
    std::string category_label;
    std::string created_at;

    // {"period","amount","voucher_id" (null when none),"has_voucher","asset_no","asset_name",
    //  "category_label","created_at"}
    nlohmann::ordered_json toJson() const;
};

}  // namespace tavrino
