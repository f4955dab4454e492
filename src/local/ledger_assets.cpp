// The fixed-asset register and the monthly straight-line depreciation run.
#include <algorithm>
#include <cmath>

#include "local/ledger_company_month.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

namespace {

// One column list serves both listFixedAssets and getFixedAsset, so each of them hands
// LocalFixedAsset::fromRow the same columns.
constexpr const char* kAssetColumns =
    "id, tax_id, asset_no, name, category_id, category_label, original_value, residual_rate, useful_years, "
    "start_use_date, expense_class_id, expense_class_name, accumulated_depreciation, status, remark";

// True as soon as any depreciation record exists for the asset, in any period. The update and
// delete paths use it to freeze an asset's basis.
bool hasAnyDepreciation(sql::Database& db, int64_t assetId) {
    auto st = db.prepare("SELECT 1 FROM local_asset_depreciations WHERE asset_id = ? LIMIT 1");
    st.bindAll(assetId);
    return st.step();
}

// Prefix, hyphen, one or more ASCII digits, nothing else (letters compared case-insensitively).
std::optional<int64_t> assetSerial(std::string_view assetNo, std::string_view prefix) {
    // With prefix "EQ", "eq-0012" gives 12, while "EQ-" and "EQ" are too short and give nothing.
    // "EQ_12" and "EQ-12A" also give nothing.
    if (assetNo.size() <= prefix.size() + 1) return std::nullopt;
    if (asciiUpper(assetNo.substr(0, prefix.size())) != prefix) return std::nullopt;
    if (assetNo[prefix.size()] != '-') return std::nullopt;
    const std::string_view digits = assetNo.substr(prefix.size() + 1);
    if (!isAsciiDigits(digits)) return std::nullopt;
    return parseInt64(digits);
}

// What the asset takes in the month: the monthly amount, or all that remains when that is
// no more than half a cent above it; 0 when it is not due.
double dueAmountOf(const LocalFixedAsset& a, const std::string& period) {
    // With a monthly amount of 100, a remaining 100.004 is taken whole to close the asset out. A
    // remaining 60 takes 60, a remaining 500 takes 100, and nothing remaining takes 0.
    if (!a.shouldDepreciateIn(period)) return 0;
    const double monthly = a.monthlyDepreciation();
    if (monthly <= 0) return 0;
    const double remaining = a.remainingDepreciable();
    if (remaining <= monthly + 0.005) return remaining > 0 ? remaining : 0;
    return monthly;
}

struct DueAsset {
    LocalFixedAsset asset;
    double amount = 0;
};

// Assets due less than half a cent are dropped, so a residue of 0.004 is never charged or counted.
std::vector<DueAsset> dueAssets(const std::vector<LocalFixedAsset>& assets, const std::string& period) {
    std::vector<DueAsset> out;
    for (const auto& a : assets) {
        const double amount = dueAmountOf(a, period);
        if (amount >= 0.005) out.push_back({a, amount});
    }
    return out;
}

}  // namespace

std::vector<LocalFixedAsset> LocalLedger::listFixedAssets(const std::string& taxId, bool includeDisposed,
                                                          const std::string& keyword,
                                                          const std::optional<std::string>& periodFrom,
                                                          const std::optional<std::string>& periodTo) {
    auto& d = db();
    // Conditions and bind values are appended in step, so the i-th value always fills the i-th
    // placeholder.
    std::string sqlText = std::string("SELECT ") + kAssetColumns + " FROM local_fixed_assets WHERE tax_id = ?";
    std::vector<std::string> binds{taxId};
    // By default only disposed assets are left out; every other status, fully_depreciated
    // included, stays in the list.
    if (!includeDisposed) sqlText += " AND status <> 'disposed'";
    const std::string kw = trim(keyword);
    if (!kw.empty()) {
        sqlText +=
            " AND (asset_no LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\' OR category_label LIKE ? ESCAPE '\\')";
        // escapeLike makes % and _ in the keyword match themselves under the ESCAPE clause, and
        // the same pattern is bound for all three columns.
        const std::string pattern = "%" + escapeLike(kw) + "%";
        binds.insert(binds.end(), {pattern, pattern, pattern});
    }
    std::string from = trim(periodFrom.value_or(""));
    std::string to = trim(periodTo.value_or(""));
    // A reversed range is swapped: from 2024-06 to 2024-03 lists assets started in 2024-03 through
    // 2024-06. Either bound on its own still filters.
    if (!from.empty() && !to.empty() && from > to) std::swap(from, to);
    if (!from.empty()) {
        // The first seven characters of the start date are compared as text, which orders YYYY-MM
        // values correctly.
        sqlText += " AND substr(start_use_date, 1, 7) >= ?";
        binds.push_back(from);
    }
    if (!to.empty()) {
        sqlText += " AND substr(start_use_date, 1, 7) <= ?";
        binds.push_back(to);
    }
    // Case-insensitive order by asset number. The depreciation run keeps this order, so it also
    // orders the expense groups and the voucher lines.
    sqlText += " ORDER BY asset_no COLLATE NOCASE";
    auto st = d.prepare(sqlText);
    for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    std::vector<LocalFixedAsset> out;
    while (st.step()) out.push_back(LocalFixedAsset::fromRow(st));
    return out;
}

std::optional<LocalFixedAsset> LocalLedger::getFixedAsset(int64_t id) {
    auto st = db().prepare(std::string("SELECT ") + kAssetColumns + " FROM local_fixed_assets WHERE id = ?");
    st.bindAll(id);
    if (!st.step()) return std::nullopt;
    return LocalFixedAsset::fromRow(st);
}

std::string LocalLedger::_nextAssetNo(const std::string& taxId, const std::string& categoryPrefix) {
    // With prefix "eq" and stored numbers "EQ-0007", "eq-12" and "EQ-12A", the highest serial is
    // 12 and the result is "EQ-0013". With none stored the result is "EQ-0001", and serials past
    // 9999 keep all their digits.
    const std::string prefix = asciiUpper(trim(categoryPrefix));
    // LIKE only narrows by prefix; assetSerial then rejects any number whose tail is not pure
    // digits.
    auto st = db().prepare("SELECT asset_no FROM local_fixed_assets WHERE tax_id = ? AND asset_no LIKE ? ESCAPE '\\'");
    st.bindAll(taxId, escapeLike(prefix) + "-%");
    int64_t highest = 0;
    while (st.step()) {
        if (const auto n = assetSerial(st.text(0), prefix)) highest = std::max(highest, *n);
    }
    std::string digits = std::to_string(highest + 1);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return prefix + "-" + digits;
}

int64_t LocalLedger::upsertFixedAsset(const FixedAssetUpsert& in) {
    auto& d = db();
    const FixedAssetCategory category = FixedAssetCategory::byIdOrOther(in.categoryId);
    // Useful years default to the category's, and the residual rate defaults to 0.05. An unknown
    // category id falls back through byIdOrOther.
    const int years = in.usefulYears.value_or(category.defaultYears);
    const double rate = in.residualRate.value_or(0.05);
    const std::string name = trim(in.name);
    const std::string remark = trim(in.remark);
    // Validation sees the raw input; the trimmed name and remark are only what gets stored.
    if (const auto refusal = checkFixedAssetUpsert(in)) throw LedgerError(refusal->text);
    // A start date that assetStartDate cannot read is stored as the trimmed text that was given.
    const std::string startDate = assetStartDate(in.startUseDate).value_or(trim(in.startUseDate));

    if (!in.id) {
        // A caller-given expense subject wins field by field; a blank id or a blank name each
        // falls back to the category's.
        std::string expenseId = trim(in.expenseClassId.value_or(""));
        std::string expenseName = trim(in.expenseClassName.value_or(""));
        if (expenseId.empty()) expenseId = category.expenseClassId;
        if (expenseName.empty()) expenseName = category.expenseClassName;

        // The serial is read, and the row that takes it is inserted, in one transaction together
        // with the audit entry.
        sql::Transaction tx(d);
        const std::string assetNo = _nextAssetNo(in.taxId, category.prefix);
        // The accumulated-depreciation subject is fixed at 1602, and a new asset starts with 0
        // accumulated depreciation and status active.
        auto ins = d.prepare(
            "INSERT INTO local_fixed_assets (tax_id, asset_no, name, category_id, category_label, original_value, "
            "residual_rate, useful_years, start_use_date, asset_class_id, asset_class_name, accum_class_id, "
            "accum_class_name, expense_class_id, expense_class_name, accumulated_depreciation, status, remark, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '1602', '累计折旧', ?, ?, 0, 'active', ?, ?)");
        ins.bindAll(in.taxId, assetNo, name, category.id, category.label, in.originalValue, rate,
                    static_cast<int64_t>(years), startDate, category.assetClassId, category.assetClassName,
                    expenseId, expenseName, remark, nowIso());
        ins.exec();
        const int64_t newId = d.lastInsertRowId();

        Json detail = Json::object();
        detail["asset_no"] = assetNo;
        detail["original_value"] = in.originalValue;
        detail["residual_rate"] = rate;
        detail["useful_years"] = years;
        detail["start_use_date"] = startDate;
        // The audit detail records the first depreciation period, which nextPeriodOf derives from
        // the start date's first seven characters.
        detail["first_depreciation_period"] = LocalFixedAsset::nextPeriodOf(utf16Left(startDate, 7));
        addAuditLog(in.taxId, audit_action::kAssetCreate, audit_target::kFixedAsset, std::to_string(newId),
                    "新增资产 " + assetNo + " " + name + "（" + category.label + "，" + std::to_string(years) + " 年）",
                    in.operatorName, dumpCompact(detail));
        tx.commit();
        return newId;
    }

    const int64_t id = *in.id;
    const auto stored = getFixedAsset(id);
    // An update refuses an unknown id and an asset that belongs to another company.
    if (!stored) throw LedgerError("资产不存在");
    if (stored->taxId != in.taxId) throw LedgerError("企业不匹配");
    if (hasAnyDepreciation(d, id)) {
        // Once an asset is depreciated, its category, useful years and sound start date must
        // match, its original value within half a cent and its residual rate within 0.0001. A
        // stored 1000.00 accepts 1000.004 but refuses 1000.01.
        const bool keepsBasis = category.id == stored->categoryId &&
                                std::abs(in.originalValue - stored->originalValue) <= 0.005 &&
                                years == stored->usefulYears &&
                                // a stored start that names no day was never a basis: it may be corrected
                                (!stored->hasSoundStart() ||
                                 startDate == assetStartDate(stored->startUseDate).value_or(stored->startUseDate)) &&
                                std::abs(rate - stored->residualRate) <= 0.0001;
        if (!keepsBasis) {
            throw LedgerError("该资产已计提折旧，不可修改类目/原值/年限/开始使用日期/残值率；可修改名称与备注");
        }
    }

    // The expense subject stays as stored: it may have come from posting or an earlier choice,
    // and the category's subject applies on create only.
    sql::Transaction tx(d);
    // The update leaves the expense subject, accumulated depreciation and status as they are
    // stored.
    auto up = d.prepare(
        "UPDATE local_fixed_assets SET name = ?, category_id = ?, category_label = ?, original_value = ?, "
        "residual_rate = ?, useful_years = ?, start_use_date = ?, asset_class_id = ?, asset_class_name = ?, "
        "remark = ? WHERE id = ?");
    up.bindAll(name, category.id, category.label, in.originalValue, rate, static_cast<int64_t>(years), startDate,
               category.assetClassId, category.assetClassName, remark, id);
    up.exec();
    addAuditLog(in.taxId, audit_action::kAssetUpdate, audit_target::kFixedAsset, std::to_string(id),
                "更新资产 " + stored->assetNo + " " + name, in.operatorName);
    tx.commit();
    return id;
}

void LocalLedger::deleteFixedAsset(int64_t id, const std::string& operatorName) {
    auto& d = db();
    const auto asset = getFixedAsset(id);
    // An unknown id is a no-op here, whereas setFixedAssetStatus throws for one.
    if (!asset) return;
    if (hasAnyDepreciation(d, id)) throw LedgerError("已计提过折旧的资产不可删除，请改为停用/处置");
    sql::Transaction tx(d);
    d.prepare("DELETE FROM local_fixed_assets WHERE id = ?").bindAll(id).exec();
    addAuditLog(asset->taxId, audit_action::kAssetDelete, audit_target::kFixedAsset, std::to_string(id),
                "删除资产 " + asset->assetNo + " " + asset->name, operatorName);
    tx.commit();
}

void LocalLedger::setFixedAssetStatus(int64_t id, const std::string& status, const std::string& operatorName) {
    auto& d = db();
    const auto asset = getFixedAsset(id);
    if (!asset) throw LedgerError("资产不存在");
    sql::Transaction tx(d);
    // The status text is written as given; listFixedAssets gives special treatment only to
    // 'disposed'.
    d.prepare("UPDATE local_fixed_assets SET status = ? WHERE id = ?").bindAll(status, id).exec();
    addAuditLog(asset->taxId, audit_action::kAssetStatus, audit_target::kFixedAsset, std::to_string(id),
                "资产 " + asset->assetNo + " 状态 → " + status, operatorName);
    tx.commit();
}

bool LocalLedger::hasDepreciationForPeriod(const std::string& taxId, const std::string& period) {
    auto st = db().prepare("SELECT 1 FROM local_asset_depreciations WHERE tax_id = ? AND period = ? LIMIT 1");
    st.bindAll(taxId, period);
    return st.step();
}

DepreciationPreview LocalLedger::previewDepreciation(const std::string& taxId, const std::string& period) {
    auto& d = db();
    const auto assets = listFixedAssets(taxId, false);
    DepreciationPreview p;
    // activeCount counts the isActive assets among the non-disposed ones.
    p.activeCount = std::count_if(assets.begin(), assets.end(), [](const auto& a) { return a.isActive(); });
    p.unsoundStarts = assetsWithUnsoundStart(assets);
    // Once the month has run, the preview reports the stored records' count and sum instead of
    // recomputing, because the run has already raised each asset's accumulated depreciation.
    if (hasDepreciationForPeriod(taxId, period)) {
        auto st = d.prepare(
            "SELECT COUNT(*), IFNULL(SUM(amount), 0) FROM local_asset_depreciations WHERE tax_id = ? AND period = ?");
        st.bindAll(taxId, period);
        st.step();
        p.alreadyRun = true;
        p.dueCount = st.int64(0);
        p.dueAmount = st.real(1);
        return p;
    }
    // Otherwise it counts and sums what dueAssets would charge now, rounding the sum with
    // assetCents only at the end.
    double sum = 0;
    for (const auto& due : dueAssets(assets, period)) {
        sum += due.amount;
        ++p.dueCount;
    }
    p.dueAmount = assetCents(sum);
    return p;
}

DepreciationRunResult LocalLedger::runMonthlyDepreciation(const std::string& periodText, const std::string& taxId,
                                                          const std::string& operatorName) {
    auto& d = db();
    // Voucher, records and asset updates commit together: a failure leaves no voucher without
    // its records, and a retry finds the month either untouched or fully depreciated. The
    // guards and the assets are read under the same lock, so two runs never both post.
    sql::Transaction tx(d);
    // Only a real month: "2024-13" or "abc" would post a depreciation voucher that no book or
    // statement reads back. (A company without assets here has nothing to depreciate.)
    const std::string period = checkedMonthText(periodText);
    DepreciationRunResult r = _runMonthlyDepreciationInTransaction(period, taxId, operatorName);
    tx.commit();
    return r;
}

DepreciationRunResult LocalLedger::_runMonthlyDepreciationInTransaction(const std::string& period,
                                                                       const std::string& taxId,
                                                                       const std::string& operatorName) {
    auto& d = db();
    // The caller must already hold the transaction, so the voucher, the records and the asset
    // updates roll back together.
    if (!d.inTransaction()) throw StateError("折旧须在事务中计提");
    _assertPeriodOpenIn(d, taxId, period);
    // A second run in the same month returns the recorded total with success false instead of
    // posting again.
    if (hasDepreciationForPeriod(taxId, period)) {
        return {false, previewDepreciation(taxId, period).dueAmount, "本期折旧已计提，无需重复生成"};
    }
    const auto assets = listFixedAssets(taxId, false);
    // An asset whose stored start names no day is not charged; the message names it, so that it
    // is corrected rather than silently skipped every month.
    const std::string unsoundNote = unsoundStartNote(assetsWithUnsoundStart(assets));
    const auto due = dueAssets(assets, period);
    // When nothing is due, the run returns success false and total 0, still carrying the
    // unsound-start note.
    if (due.empty()) return {false, 0, "本期无应计提折旧的资产（次月起提，或已提足）" + unsoundNote};

    struct Group {
        std::string classId;
        std::string className;
        double amount = 0;
    };
    std::vector<Group> groups;
    double sum = 0;
    // Amounts are grouped by expense subject id in first-seen order, keeping the first asset's
    // subject name. Assets A and C on subject X with 30 and 20, and B on subject Y with 10, give X
    // 50, Y 10 and a sum of 60.
    for (const auto& item : due) {
        sum += item.amount;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return g.classId == item.asset.expenseClassId; });
        if (it == groups.end()) {
            groups.push_back({item.asset.expenseClassId, item.asset.expenseClassName, 0});
            it = groups.end() - 1;
        }
        it->amount += item.amount;
    }
    const double total = assetCents(sum);

    const std::string summary = "计提固定资产折旧";
    std::vector<LocalVoucherEntry> lines;
    // Each group gets one debit line (class_side 0), numbered from 1, and a single credit line
    // (class_side 1) to 1602 follows for the rounded total.
    for (const auto& g : groups) {
        LocalVoucherEntry e;
        e.line_no = static_cast<int64_t>(lines.size()) + 1;
        e.class_id = g.classId;
        e.class_name = g.className;
        e.class_side = 0;
        e.amount = formatFixed2(g.amount);
        e.resume = summary;
        lines.push_back(e);
    }
    LocalVoucherEntry credit;
    credit.line_no = static_cast<int64_t>(lines.size()) + 1;
    credit.class_id = "1602";
    credit.class_name = "累计折旧";
    credit.class_side = 1;
    credit.amount = formatFixed2(total);
    credit.resume = summary;
    lines.push_back(credit);

    // The voucher is dated at the period's end date and inserted inside the same transaction.
    const int64_t voucherId =
        _insertManualVoucherInTransaction(d, taxId, period, _periodEndDate(period), summary, lines, 0);
    const std::string createdAt = nowIso();
    auto rec = d.prepare(
        "INSERT INTO local_asset_depreciations (tax_id, asset_id, period, amount, voucher_id, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    auto upd = d.prepare("UPDATE local_fixed_assets SET accumulated_depreciation = ? WHERE id = ?");
    auto updFull = d.prepare(
        "UPDATE local_fixed_assets SET accumulated_depreciation = ?, status = 'fully_depreciated' WHERE id = ?");
    Json assetsJson = Json::array();
    for (const auto& item : due) {
        // The new accumulated amount is rounded to cents. rec and both updates are prepared once
        // and reset before each asset is bound.
        const double accumulated = assetCents(item.asset.accumulatedDepreciation + item.amount);
        rec.reset();
        rec.bindAll(taxId, item.asset.id, period, item.amount, voucherId, createdAt);
        rec.exec();
        // An asset turns fully_depreciated once its accumulated amount comes within half a cent of
        // its depreciable amount: depreciable 9500 with 9420 plus 80 reaches 9500 and switches the
        // status.
        auto& u = accumulated + 0.005 >= item.asset.depreciableAmount() ? updFull : upd;
        u.reset();
        u.bindAll(accumulated, item.asset.id);
        u.exec();
        Json one = Json::object();
        one["id"] = item.asset.id;
        one["no"] = item.asset.assetNo;
        one["amount"] = item.amount;
        assetsJson.push_back(std::move(one));
    }
    Json detail = Json::object();
    detail["period"] = period;
    detail["asset_count"] = due.size();
    detail["total"] = total;
    detail["assets"] = std::move(assetsJson);
    addAuditLog(taxId, audit_action::kAssetDepreciation, audit_target::kVoucher, std::to_string(voucherId),
                "计提 " + period + " 折旧 " + std::to_string(due.size()) + " 项，合计 " + formatFixed2(total),
                operatorName, dumpCompact(detail));
    // Success returns the rounded total and a message with the asset count, the total and any
    // unsound-start note.
    return {true, total,
            "已生成折旧凭证：" + std::to_string(due.size()) + " 项资产，合计 " + formatFixed2(total) + unsoundNote};
}

std::vector<AssetDepreciationSummary> LocalLedger::listAssetDepreciationSummaries(
    const std::string& taxId, const std::optional<std::string>& period, const std::optional<std::string>& keyword,
    int64_t limit) {
    auto& d = db();
    // The LEFT JOIN keeps records whose asset row is missing, but a keyword drops them, because
    // the keyword is matched only against the asset's columns.
    std::string sqlText =
        "SELECT d.period, d.amount, d.voucher_id, d.created_at, a.asset_no, a.name AS asset_name, a.category_label "
        "FROM local_asset_depreciations d LEFT JOIN local_fixed_assets a ON a.id = d.asset_id WHERE d.tax_id = ?";
    // The tax id is trimmed, and an empty or absent period lists every period.
    std::vector<std::string> binds{trim(taxId)};
    const std::string month = trim(period.value_or(""));
    if (!month.empty()) {
        sqlText += " AND d.period = ?";
        binds.push_back(month);
    }
    const std::string kw = trim(keyword.value_or(""));
    if (!kw.empty()) {
        sqlText +=
            " AND (a.asset_no LIKE ? ESCAPE '\\' OR a.name LIKE ? ESCAPE '\\' OR a.category_label LIKE ? ESCAPE "
            "'\\')";
        const std::string pattern = "%" + escapeLike(kw) + "%";
        binds.insert(binds.end(), {pattern, pattern, pattern});
    }
    // Newest period first, and within a period the latest record first.
    sqlText += " ORDER BY d.period DESC, d.id DESC LIMIT ?";
    auto st = d.prepare(sqlText);
    int i = 0;
    for (const auto& b : binds) st.bind(++i, b);
    // The limit is clamped to 1..50, so 0 gives 1 and 200 gives 50. It is bound last, after every
    // filter value.
    st.bind(++i, std::clamp<int64_t>(limit, 1, 50));
    std::vector<AssetDepreciationSummary> out;
    while (st.step()) {
        AssetDepreciationSummary s;
        s.period = st.text(0);
        s.amount = st.real(1, 0);
        s.voucher_id = st.optInt64(2);
        // has_voucher is true only for a stored positive voucher id; a null or 0 id gives false.
        s.has_voucher = s.voucher_id.value_or(0) > 0;
        s.created_at = st.text(3);
        s.asset_no = st.text(4);
        s.asset_name = st.text(5);
        s.category_label = st.text(6);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace tavrino
