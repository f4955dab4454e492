/*
 * Turns the selected company's fixed-asset register into page state and texts, and turns typed
 * asset forms into ledger writes. The free helpers read the form's text fields into a
 * FixedAssetUpsert, and both checkForm and save go through them, so a form is judged exactly as it
 * would be written. load fetches the assets and the depreciation preview for deprPeriod() in one
 * ledger job, then replaces assets_, the due figures and alreadyRun_ together. The summary, chip
 * and label methods only read that state. Each coroutine counts its end in loadsEnded_ or
 * actionsEnded_, and every write goes through page_kit::runThenReload.
 */
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/page_kit.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "util/form_values.h"
#include "util/number_text.h"
#include "util/typed_number.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct AssetsEndMark {
    // mark captures the model's this, so it may run only while this pointer still refers to a live
    // model.
    QPointer<AssetsPageModel> model;
    std::function<void()> mark;
    ~AssetsEndMark() {
        if (model && mark) mark();
    }
};

// One ledger job's result, carried back whole so that the assets and the preview are replaced
// together.
struct AssetsLoadSnapshot {
    std::vector<LocalFixedAsset> assets;
    DepreciationPreview preview;
};

// A range bound in normalized period form, or none when normalizing leaves nothing, so an
// unreadable bound takes no part in comparisons.
std::optional<std::string> boundOf(const QString& field) {
    std::string n = PeriodUtil::normalize(ss(field));
    if (n.empty()) return std::nullopt;
    return n;
}

// The residual rate as the percent typed (full-width digits read as ASCII, no exponent); a blank
// field is the usual 5 %; none for text that is no number. Its range is the ledger's to refuse.
std::optional<double> residualPercentOf(const QString& field) {
    const std::string t = trim(halfWidthNumberText(ss(field)));
    if (t.empty()) return 5.0;
    // Text with a comma counts as no number, so it is neither a separator nor a decimal point
    // here.
    if (t.find(',') != std::string::npos) return std::nullopt;
    return parseAmountText(t);
}

// The original value as money; a blank, zero or negative one is left for the ledger to refuse
// in its own words.
MoneyValue originalValueOf(const QString& field) {
    const std::string t = ss(field);
    if (isBlank(t)) return {};
    MoneyValue v = readMoney(t, true);
    // Only the not-positive fault is cleared; any other fault stays, and checkForm refuses it
    // itself.
    if (v.fault == MoneyFault::notPositive) v.fault = MoneyFault::none;
    return v;
}

// The typed form as the ledger takes it, without company or id: the start month as the last day
// of that month, a whole day as that day (any other text as typed), years not typed as the
// category's default.
FixedAssetUpsert assetUpsertOf(const AssetForm& form) {
    FixedAssetUpsert in;
    in.categoryId = form.categoryId;
    in.name = ss(form.name);
    in.remark = ss(form.remark);
    const std::string start = trim(ss(form.startMonth));
    // A start that assetStartDate cannot read goes on as typed, so the ledger check can refuse it
    // under startUseDate.
    in.startUseDate = assetStartDate(start).value_or(start);
    const MoneyValue value = originalValueOf(form.originalValue);
    // An unreadable value leaves originalValue at the upsert's default.
    if (value.ok()) in.originalValue = value.value;
    // Clamped to the int range, so a typed 99999999999 becomes INT_MAX instead of wrapping in the
    // cast.
    if (const std::optional<int64_t> years = parseInt64(trim(halfWidthNumberText(ss(form.usefulYears)))))
        in.usefulYears = static_cast<int>(std::clamp<int64_t>(*years, INT_MIN, INT_MAX));
    // Stored as a fraction: "5" becomes 0.05. A percent that is no number leaves the default rate,
    // and checkForm refuses that form first.
    if (const std::optional<double> percent = residualPercentOf(form.residualPercent)) in.residualRate = *percent / 100;
    return in;
}

}  // namespace

// ---- AssetsPageModel ----

std::optional<AssetRefusal> AssetsPageModel::checkForm(const AssetForm& form) {
    // Money and rate faults are caught here because assetUpsertOf drops them silently; everything
    // else is judged by checkFixedAssetUpsert on the built upsert.
    const MoneyValue value = originalValueOf(form.originalValue);
    if (!value.ok()) return AssetRefusal{AssetField::originalValue, qs(moneyFaultText(value.fault, "原值"))};
    if (!residualPercentOf(form.residualPercent))
        return AssetRefusal{AssetField::residualPercent, QStringLiteral("请填写正确的残值率")};
    const std::optional<FixedAssetRefusal> refusal = checkFixedAssetUpsert(assetUpsertOf(form));
    if (!refusal) return std::nullopt;
    // Each ledger field maps to the dialog field that holds it, and the start date is shown as
    // startMonth; name is only the switch's starting value.
    AssetField field = AssetField::name;
    switch (refusal->field) {
        case FixedAssetField::name: field = AssetField::name; break;
        case FixedAssetField::originalValue: field = AssetField::originalValue; break;
        case FixedAssetField::usefulYears: field = AssetField::usefulYears; break;
        case FixedAssetField::startUseDate: field = AssetField::startMonth; break;
        case FixedAssetField::residualRate: field = AssetField::residualPercent; break;
    }
    return AssetRefusal{field, qs(refusal->text)};
}

AssetsPageModel::AssetsPageModel(AssetsDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

bool AssetsPageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

// The tax id is the key every ledger call here uses for the company; it is none when no company is
// selected.
std::optional<std::string> AssetsPageModel::currentTaxId() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return std::nullopt;
    return c->tax_id;
}

// Falls back to the raw session period when it does not normalize, so the form still shows
// something.
std::string AssetsPageModel::sessionPeriod() const {
    const std::string n = PeriodUtil::normalize(d_.session.period());
    return n.empty() ? d_.session.period() : n;
}

// The month to depreciate is the range's last month; a blank or unreadable end falls back to the
// raw session period.
std::string AssetsPageModel::deprPeriod() const {
    const std::string n = PeriodUtil::normalize(ss(to_));
    return n.empty() ? d_.session.period() : n;
}

QString AssetsPageModel::money(double v) {
    // r == 0 also holds for -0.0, so a tiny negative such as -0.001 prints as 0.00 and not with a
    // minus sign.
    const double r = round2(v);
    return qs(formatFixed2(r == 0 ? 0.0 : r));
}

QString AssetsPageModel::summaryText() const {
    double original = 0;
    double accumulated = 0;
    // Totals cover only the assets the last load returned for the range and search.
    for (const LocalFixedAsset& a : assets_) {
        original += a.originalValue;
        accumulated += a.accumulatedDepreciation;
    }
    const QString month = qs(deprPeriod());
    QString out = QStringLiteral("查询区间 ") + qs(PeriodUtil::rangeLabel(ss(from_), ss(to_))) +
                  QStringLiteral(" · 资产 %1 项 · 原值合计 ").arg(assets_.size()) + money(original) +
                  QStringLiteral(" · 累计折旧 ") + money(accumulated) + QStringLiteral(" · ");
    // After a run, the amount shown is the amount that was run; before one, it shows how many
    // assets are due and for how much, both from the last preview.
    if (alreadyRun_)
        out += QStringLiteral("折旧已计提（") + month + QStringLiteral("） ") + money(dueAmount_);
    else
        out += QStringLiteral("应提折旧（") + month + QStringLiteral("） %1 项 / ").arg(dueCount_) + money(dueAmount_);
    return out + QStringLiteral("（直线法，次月起提）") + qs(unsoundStartNote(unsoundStarts_));
}

std::optional<AssetChip> AssetsPageModel::summaryChip() const {
    // Strong only once the month has run; nothing is shown when no asset is due.
    if (alreadyRun_) return AssetChip{QStringLiteral("已计提"), true};
    if (dueCount_ > 0) return AssetChip{QStringLiteral("待计提"), false};
    return std::nullopt;
}

// running_ keeps a second press out while a run is under way.
bool AssetsPageModel::canRunDepreciation() const { return hasCompany() && !alreadyRun_ && !running_; }

QString AssetsPageModel::depreciationLabel() const {
    return alreadyRun_ ? QStringLiteral("本期已计提") : QStringLiteral("计提本月折旧");
}

AssetChip AssetsPageModel::statusChip(const LocalFixedAsset& a) {
    if (a.status == "disposed") return {QStringLiteral("已处置"), false};
    if (a.status == "fully_depreciated") return {QStringLiteral("已提足"), false};
    // Any other status reads as in use, but only the exact status "active" is shown strong.
    return {QStringLiteral("在用"), a.status == "active"};
}

// Net value is original minus accumulated, passed through assetCents; an asset whose start cannot
// be read shows the typed date and a prompt instead of its first depreciation month.
QString AssetsPageModel::subtitle(const LocalFixedAsset& a) {
    return qs(a.categoryLabel) + QStringLiteral(" · %1 年 · 原值 ").arg(a.usefulYears) + money(a.originalValue) +
           QStringLiteral(" · 月折旧 ") + money(a.monthlyDepreciation()) + QStringLiteral(" · 累计 ") +
           money(a.accumulatedDepreciation) + QStringLiteral(" · 净值 ") +
           money(assetCents(a.originalValue - a.accumulatedDepreciation)) +
           (a.hasSoundStart() ? QStringLiteral(" · 起提 ") + qs(a.firstDepreciationPeriod())
                              : QStringLiteral(" · 开始使用日期无效（") + qs(trim(a.startUseDate)) +
                                    QStringLiteral("），不计提折旧，请编辑更正"));
}

// More than half a cent of depreciation counts as depreciated, so rounding dust such as 0.004 does
// not lock but 0.01 does.
bool AssetsPageModel::locked(const LocalFixedAsset& a) { return a.accumulatedDepreciation > 0.005; }

// Previews the straight-line monthly amount from the dialog's texts as (value − rate × value) ÷
// (years × 12). For 12000, 3 years and 5 %: (12000 − 600) ÷ 36 = 316.67.
double AssetsPageModel::estimateMonthly(const QString& value, const QString& years, const QString& residualPercent) {
    const std::optional<int64_t> y = parseInt64(halfWidthNumberText(ss(years)));
    const int64_t n = y.value_or(0);
    // Years that are no whole number, or fewer than one, give 0 rather than a division by zero or
    // by a negative.
    if (n < 1) return 0;
    const MoneyValue money = originalValueOf(value);
    // An unreadable value estimates as 0 and an unreadable rate as 5 %, so the preview always
    // yields a number.
    const double v = money.ok() ? money.value : 0;
    const double rate = residualPercentOf(residualPercent).value_or(5);
    return (v - rate / 100 * v) / (static_cast<double>(n) * 12);
}

std::optional<std::string> AssetsPageModel::firstMonthOf(const QString& startMonth) {
    // The start is read the same way save reads it; its first seven UTF-16 units are handed to
    // nextPeriodOf.
    const std::optional<std::string> start = assetStartDate(ss(startMonth));
    if (!start) return std::nullopt;
    return LocalFixedAsset::nextPeriodOf(utf16Left(*start, 7));
}

AssetForm AssetsPageModel::formFor(const std::optional<LocalFixedAsset>& existing) const {
    AssetForm f;
    if (!existing) {
        // A new asset starts in the electronics category with that category's default years, a 5 %
        // rate and the session's month.
        f.categoryId = "electronics";
        f.usefulYears = QString::number(FixedAssetCategory::byIdOrOther(f.categoryId).defaultYears);
        f.residualPercent = QStringLiteral("5");
        f.startMonth = qs(sessionPeriod());
        return f;
    }
    const LocalFixedAsset& a = *existing;
    // An unknown stored category shows as the one byIdOrOther falls back to.
    f.categoryId = FixedAssetCategory::byIdOrOther(a.categoryId).id;
    f.name = qs(a.name);
    f.originalValue = qs(formatFixed2(a.originalValue));
    f.usefulYears = QString::number(a.usefulYears);
    // Shown as a whole percent, which can round the stored rate; save compares the form against
    // this text to keep the stored rate.
    f.residualPercent = qs(formatFixed(a.residualRate * 100, 0));
    // A blank stored start shows the session month instead of an empty field.
    f.startMonth = a.startUseDate.empty() ? qs(sessionPeriod()) : qs(a.startPeriod());
    f.remark = qs(a.remark);
    return f;
}

void AssetsPageModel::seed() {
    // Runs once per model, so later calls keep the range the user set.
    if (seeded_) return;
    from_ = to_ = qs(d_.session.period());
    seeded_ = true;
    emit rangeSeeded();
    emit changed();
}

void AssetsPageModel::sessionChanged() {
    const std::optional<std::string> taxId = currentTaxId();
    // Only a change of company, including to or from none, triggers a reload; other session
    // changes leave the page as it is.
    if (lastTaxIdSeen_ == taxId) return;
    lastTaxIdSeen_ = taxId;
    // After the current frame, and only while the model (the page) still exists.
    QTimer::singleShot(0, this, [this] { load(); });
}

// Moves a bound outward only when the month lies outside it, comparing normalized period strings:
// with a range of 2024-03 to 2024-05, a month of 2024-01 moves only from_. A bound that does not
// normalize is left alone.
void AssetsPageModel::widenRangeTo(const std::string& month) {
    if (month.empty()) return;
    const std::optional<std::string> from = boundOf(from_);
    const std::optional<std::string> to = boundOf(to_);
    bool widened = false;
    if (from && month < *from) {
        from_ = qs(month);
        widened = true;
    }
    if (to && month > *to) {
        to_ = qs(month);
        widened = true;
    }
    // Only rangeSeeded is emitted, so the range fields update but no load starts from here.
    if (widened) emit rangeSeeded();
}

void AssetsPageModel::setRange(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
    load();
}

QCoro::Task<void> AssetsPageModel::load() {
    QPointer<AssetsPageModel> self(this);
    // Counts the load as ended on every exit, including the early return.
    AssetsEndMark end{self, [this] { ++loadsEnded_; }};
    const std::optional<std::string> taxId = currentTaxId();
    // Without a company the figures are emptied, assetsVersion_ still moves so views see a new
    // list, and the load state carries the prompt.
    if (!taxId) {
        assets_.clear();
        ++assetsVersion_;
        dueCount_ = 0;
        dueAmount_ = 0;
        alreadyRun_ = false;
        unsoundStarts_.clear();
        loads_.refuse(QStringLiteral("请先选择企业"));
        emit changed();
        co_return;
    }
    const std::string period = deprPeriod();
    const std::string keyword = ss(search_);
    // The register of the months shown: every asset in use by the range's last month, however long
    // before it was bought (the depreciation beside it counts the same assets).
    std::optional<std::string> heldBy = boundOf(to_);
    // If the range runs backwards, the later bound decides: from 2024-06 to 2024-03 asks for the
    // assets held by 2024-06.
    if (const std::optional<std::string> from = boundOf(from_); heldBy && from && *from > *heldBy) heldBy = from;
    // A failed load leaves the assets of the last one.
    auto run = loads_.run(
        this, d_.ledger,
        [tax = *taxId, period, keyword, heldBy](LocalLedger& l) {
            AssetsLoadSnapshot s;
            s.assets = l.listFixedAssets(tax, true, keyword, std::nullopt, heldBy);
            s.preview = l.previewDepreciation(tax, period);
            return s;
        },
        [this](AssetsLoadSnapshot snap) {
            assets_ = std::move(snap.assets);
            // The version counter tells views that the list object has been replaced.
            ++assetsVersion_;
            dueCount_ = snap.preview.dueCount;
            dueAmount_ = snap.preview.dueAmount;
            alreadyRun_ = snap.preview.alreadyRun;
            unsoundStarts_ = std::move(snap.preview.unsoundStarts);
        },
        [this] { emit changed(); });
    co_await std::move(run);
}

QCoro::Task<void> AssetsPageModel::runDepreciation() {
    QPointer<AssetsPageModel> self(this);
    AssetsEndMark end{self, [this] { ++actionsEnded_; }};
    const std::optional<std::string> taxId = currentTaxId();
    // A press while a run is under way ends here without a second write.
    if (!taxId || running_) co_return;
    const std::string period = deprPeriod();
    const std::string op = page_kit::auditOperatorName(d_.auth);
    // Set before the first await, so canRunDepreciation turns false and the view can disable the
    // button at once.
    running_ = true;
    emit changed();
    auto run = page_kit::runThenReload(
        this, d_.ledger,
        [period, tax = *taxId, op](LocalLedger& l) { return l.runMonthlyDepreciation(period, tax, op); },
        [](const DepreciationRunResult& result) { return qs(result.message); });
    if (!co_await std::move(run)) co_return;
    running_ = false;
    emit changed();
}

QCoro::Task<void> AssetsPageModel::save(AssetForm form, std::optional<LocalFixedAsset> existing) {
    QPointer<AssetsPageModel> self(this);
    AssetsEndMark end{self, [this] { ++actionsEnded_; }};
    const std::optional<std::string> taxId = currentTaxId();
    if (!taxId) co_return;

    // The dialog refuses as it closes; a form that did not pass through it is refused here,
    // before anything is written.
    if (const std::optional<AssetRefusal> refusal = checkForm(form)) {
        emit toast(refusal->text);
        co_return;
    }
    FixedAssetUpsert in = assetUpsertOf(form);
    // Company and operator come from the session, not from the form.
    in.taxId = *taxId;
    in.operatorName = page_kit::auditOperatorName(d_.auth);
    if (existing) {
        // An existing id makes the upsert an update; without one, the write adds a new asset.
        in.id = existing->id;
        // The dialog shows the start as a month and the rate as a whole percent; texts left as
        // shown keep the stored values, so that renaming a depreciated asset is not taken for a
        // change of its start date or rate (and an undepreciated one keeps its exact day).
        const AssetForm shown = formFor(existing);
        if (trim(ss(form.startMonth)) == trim(ss(shown.startMonth)) && !existing->startUseDate.empty())
            in.startUseDate = existing->startUseDate;
        if (trim(ss(form.residualPercent)) == trim(ss(shown.residualPercent))) in.residualRate = existing->residualRate;
    }

    const bool updating = existing.has_value();
    // Taken from the date about to be written, so a kept exact day still yields its month for
    // widening the range.
    const std::string startMonth = PeriodUtil::normalize(utf16Left(in.startUseDate, 7));
    auto write = page_kit::runThenReload(
        this, d_.ledger, [in](LocalLedger& l) { return l.upsertFixedAsset(in); },
        [this, updating, startMonth](const auto&) {
            // The list shows assets by start month: the range grows to take in the one just saved.
            widenRangeTo(startMonth);
            return updating ? QStringLiteral("资产已更新") : QStringLiteral("资产已添加并自动编号");
        });
    co_await std::move(write);
}

QCoro::Task<void> AssetsPageModel::disposeAsset(LocalFixedAsset asset) {
    QPointer<AssetsPageModel> self(this);
    AssetsEndMark end{self, [this] { ++actionsEnded_; }};
    ConfirmRequest ask;
    ask.title = QStringLiteral("处置资产");
    ask.message = QStringLiteral("将「") + qs(asset.assetNo) + QStringLiteral(" ") + qs(asset.name) +
                  QStringLiteral("」标记为已处置，不再计提折旧？");
    ask.confirmText = QStringLiteral("确认");
    // Read before the await, so the prompt belongs to the page that was current when the question
    // was asked.
    QWidget* context = context_;
    auto question = UiPrompter::of(context).confirm(context, ask);
    const bool yes = co_await std::move(question);
    // self is checked after the dialog because the model may be gone by the time the answer comes;
    // a no ends without a write.
    if (!self || !yes) co_return;
    // The asset may vanish meanwhile or the ledger close: that is said like every other failure.
    auto write = page_kit::runThenReload(
        this, d_.ledger,
        [id = asset.id, op = page_kit::auditOperatorName(d_.auth)](LocalLedger& l) {
            l.setFixedAssetStatus(id, "disposed", op);
        },
        [] { return QStringLiteral("已标记处置"); });
    co_await std::move(write);
}

QCoro::Task<void> AssetsPageModel::deleteAsset(LocalFixedAsset asset) {
    QPointer<AssetsPageModel> self(this);
    AssetsEndMark end{self, [this] { ++actionsEnded_; }};
    ConfirmRequest ask;
    ask.title = QStringLiteral("删除资产");
    ask.message = QStringLiteral("确认删除「") + qs(asset.assetNo) + QStringLiteral(" ") + qs(asset.name) +
                  QStringLiteral("」？仅未计提折旧的资产可删。");
    ask.confirmText = QStringLiteral("删除");
    // Marks the confirm button as destructive; the ledger call itself decides whether the asset
    // can go.
    ask.destructive = true;
    QWidget* context = context_;
    auto question = UiPrompter::of(context).confirm(context, ask);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;
    auto write = page_kit::runThenReload(
        this, d_.ledger,
        [id = asset.id, op = page_kit::auditOperatorName(d_.auth)](LocalLedger& l) { l.deleteFixedAsset(id, op); },
        [] { return QStringLiteral("已删除"); });
    co_await std::move(write);
}

}  // namespace tavrino
