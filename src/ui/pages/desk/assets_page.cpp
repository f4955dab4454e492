#include "ui/pages/desk/assets_page.h"
#include "ui/pages/page_kit.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QPainter>

#include <algorithm>
#include <tuple>
#include <climits>
#include <exception>
#include <functional>
#include <utility>

#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/mac_combo_box.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using page_kit::addCancelSaveRow;
using page_kit::failureText;
using page_kit::clearLayout;
using page_kit::textLabel;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct EndMark {
    QPointer<AssetsPageModel> model;
    std::function<void()> mark;
    ~EndMark() {
        if (model && mark) mark();
    }
};

struct LoadSnapshot {
    std::vector<LocalFixedAsset> assets;
    DepreciationPreview preview;
};

std::optional<std::string> boundOf(const QString& field) {
    std::string n = PeriodUtil::normalize(ss(field));
    if (n.empty()) return std::nullopt;
    return n;
}

QString categoryItemText(const FixedAssetCategory& c) {
    return qs(c.label) + QStringLiteral("（默认 %1 年）").arg(c.defaultYears);
}

// The number and the name of an asset on one shared baseline (a Latin-only and a CJK line
// differ in height, so two labels side by side sit at different heights); the name is elided
// to the width left.
class AssetTitle : public QWidget {
public:
    AssetTitle(const QString& number, const QString& name, QWidget* parent)
        : QWidget(parent), number_(number), name_(name) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(name);
    }
    const QString& number() const { return number_; }
    const QString& name() const { return name_; }
    QFont numberFont() const {
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::Bold);
        return f;
    }
    QFont nameFont() const {
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(numberFont());
        return {fm.horizontalAdvance(number_) + 10 + QFontMetrics(nameFont()).horizontalAdvance(name_), fm.height() + 6};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(MacColors::of(this).primaryLabel);
        const QFontMetrics nm(numberFont());
        const int baseline = (height() + nm.ascent() - nm.descent()) / 2;
        p.setFont(numberFont());
        p.drawText(QPointF(0, baseline), number_);
        const int x = nm.horizontalAdvance(number_) + 10;
        const QFontMetrics fm(nameFont());
        p.setFont(nameFont());
        p.drawText(QPointF(x, baseline), fm.elidedText(name_, Qt::ElideRight, std::max(0, width() - x)));
    }

private:
    QString number_;
    QString name_;
};

}  // namespace

// ---- AssetsPageModel ----

AssetsPageModel::AssetsPageModel(AssetsDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

bool AssetsPageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

std::optional<std::string> AssetsPageModel::currentTaxId() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return std::nullopt;
    return c->tax_id;
}

std::string AssetsPageModel::sessionPeriod() const {
    const std::string n = PeriodUtil::normalize(d_.session.period());
    return n.empty() ? d_.session.period() : n;
}

std::string AssetsPageModel::deprPeriod() const {
    const std::string n = PeriodUtil::normalize(ss(to_));
    return n.empty() ? d_.session.period() : n;
}

QString AssetsPageModel::money(double v) {
    const double r = round2(v);
    return qs(formatFixed2(r == 0 ? 0.0 : r));
}

QString AssetsPageModel::summaryText() const {
    double original = 0;
    double accumulated = 0;
    for (const LocalFixedAsset& a : assets_) {
        original += a.originalValue;
        accumulated += a.accumulatedDepreciation;
    }
    const QString month = qs(deprPeriod());
    QString out = QStringLiteral("查询区间 ") + qs(PeriodUtil::rangeLabel(ss(from_), ss(to_))) +
                  QStringLiteral(" · 资产 %1 项 · 原值合计 ").arg(assets_.size()) + money(original) +
                  QStringLiteral(" · 累计折旧 ") + money(accumulated) + QStringLiteral(" · ");
    if (alreadyRun_)
        out += QStringLiteral("折旧已计提（") + month + QStringLiteral("） ") + money(dueAmount_);
    else
        out += QStringLiteral("应提折旧（") + month + QStringLiteral("） %1 项 / ").arg(dueCount_) + money(dueAmount_);
    return out + QStringLiteral("（直线法，次月起提）");
}

std::optional<AssetChip> AssetsPageModel::summaryChip() const {
    if (alreadyRun_) return AssetChip{QStringLiteral("已计提"), true};
    if (dueCount_ > 0) return AssetChip{QStringLiteral("待计提"), false};
    return std::nullopt;
}

bool AssetsPageModel::canRunDepreciation() const { return hasCompany() && !alreadyRun_ && !running_; }

QString AssetsPageModel::depreciationLabel() const {
    return alreadyRun_ ? QStringLiteral("本期已计提") : QStringLiteral("计提本月折旧");
}

AssetChip AssetsPageModel::statusChip(const LocalFixedAsset& a) {
    if (a.status == "disposed") return {QStringLiteral("已处置"), false};
    if (a.status == "fully_depreciated") return {QStringLiteral("已提足"), false};
    return {QStringLiteral("在用"), a.status == "active"};
}

QString AssetsPageModel::subtitle(const LocalFixedAsset& a) {
    return qs(a.categoryLabel) + QStringLiteral(" · %1 年 · 原值 ").arg(a.usefulYears) + money(a.originalValue) +
           QStringLiteral(" · 月折旧 ") + money(a.monthlyDepreciation()) + QStringLiteral(" · 累计 ") +
           money(a.accumulatedDepreciation) + QStringLiteral(" · 净值 ") +
           money(assetCents(a.originalValue - a.accumulatedDepreciation)) + QStringLiteral(" · 起提 ") +
           qs(LocalFixedAsset::nextPeriodOf(a.startPeriod()));
}

bool AssetsPageModel::locked(const LocalFixedAsset& a) { return a.accumulatedDepreciation > 0.005; }

double AssetsPageModel::estimateMonthly(const QString& value, const QString& years, const QString& residualPercent) {
    const std::optional<int64_t> y = parseInt64(ss(years));
    const int64_t n = y.value_or(0);
    if (n < 1) return 0;
    const double v = parseDouble(ss(value)).value_or(0);
    const double rate = parseDouble(ss(residualPercent)).value_or(5);
    return (v - rate / 100 * v) / (static_cast<double>(n) * 12);
}

std::optional<std::string> AssetsPageModel::firstMonthOf(const QString& startMonth) {
    const std::string text = ss(startMonth);
    if (utf16Length(text) < 7) return std::nullopt;
    return LocalFixedAsset::nextPeriodOf(utf16Left(text, 7));
}

AssetForm AssetsPageModel::formFor(const std::optional<LocalFixedAsset>& existing) const {
    AssetForm f;
    if (!existing) {
        f.categoryId = "electronics";
        f.usefulYears = QString::number(FixedAssetCategory::byIdOrOther(f.categoryId).defaultYears);
        f.residualPercent = QStringLiteral("5");
        f.startMonth = qs(sessionPeriod());
        return f;
    }
    const LocalFixedAsset& a = *existing;
    f.categoryId = FixedAssetCategory::byIdOrOther(a.categoryId).id;
    f.name = qs(a.name);
    f.originalValue = qs(formatFixed2(a.originalValue));
    f.usefulYears = QString::number(a.usefulYears);
    f.residualPercent = qs(formatFixed(a.residualRate * 100, 0));
    f.startMonth = a.startUseDate.empty() ? qs(sessionPeriod()) : qs(a.startPeriod());
    f.remark = qs(a.remark);
    return f;
}

void AssetsPageModel::seed() {
    if (seeded_) return;
    from_ = to_ = qs(d_.session.period());
    seeded_ = true;
    emit rangeSeeded();
    emit changed();
}

void AssetsPageModel::sessionChanged() {
    const std::optional<std::string> taxId = currentTaxId();
    if (lastTaxIdSeen_ == taxId) return;
    lastTaxIdSeen_ = taxId;
    // After the current frame, and only while the model (the page) still exists.
    QTimer::singleShot(0, this, [this] { load(); });
}

void AssetsPageModel::setRange(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
    load();
}

QCoro::Task<void> AssetsPageModel::load() {
    QPointer<AssetsPageModel> self(this);
    EndMark end{self, [this] { ++loadsEnded_; }};
    const int seq = ++loadSeq_;
    const std::optional<std::string> taxId = currentTaxId();
    if (!taxId) {
        loading_ = false;
        assets_.clear();
        ++assetsVersion_;
        error_ = QStringLiteral("请先选择企业");
        dueCount_ = 0;
        dueAmount_ = 0;
        alreadyRun_ = false;
        emit changed();
        co_return;
    }
    const std::string period = deprPeriod();
    loading_ = true;
    error_.reset();
    emit changed();

    const std::string keyword = ss(search_);
    const std::optional<std::string> from = boundOf(from_);
    const std::optional<std::string> to = boundOf(to_);
    std::optional<LoadSnapshot> snap;
    std::optional<QString> failure;
    try {
        auto read = d_.ledger.run([tax = *taxId, period, keyword, from, to](LocalLedger& l) {
            LoadSnapshot s;
            s.assets = l.listFixedAssets(tax, true, keyword, from, to);
            s.preview = l.previewDepreciation(tax, period);
            return s;
        });
        snap = co_await std::move(read);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (seq != loadSeq_) co_return;  // a newer load owns the page now
    if (snap) {
        assets_ = std::move(snap->assets);
        ++assetsVersion_;
        dueCount_ = snap->preview.dueCount;
        dueAmount_ = snap->preview.dueAmount;
        alreadyRun_ = snap->preview.alreadyRun;
    } else {
        error_ = failure;  // the assets of the last load stay
    }
    loading_ = false;
    emit changed();
}

QCoro::Task<void> AssetsPageModel::runDepreciation() {
    QPointer<AssetsPageModel> self(this);
    EndMark end{self, [this] { ++actionsEnded_; }};
    const std::optional<std::string> taxId = currentTaxId();
    if (!taxId || running_) co_return;
    const std::string period = deprPeriod();
    running_ = true;
    emit changed();
    bool reload = false;
    try {
        auto run = d_.ledger.run(
            [period, tax = *taxId](LocalLedger& l) { return l.runMonthlyDepreciation(period, tax); });
        const DepreciationRunResult result = co_await std::move(run);
        if (!self) co_return;
        emit toast(qs(result.message));
        reload = true;
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
        if (!self) co_return;
    }
    running_ = false;
    emit changed();
}

QCoro::Task<void> AssetsPageModel::save(AssetForm form, std::optional<LocalFixedAsset> existing) {
    QPointer<AssetsPageModel> self(this);
    EndMark end{self, [this] { ++actionsEnded_; }};
    const std::optional<std::string> taxId = currentTaxId();
    if (!taxId) co_return;

    FixedAssetUpsert in;
    in.taxId = *taxId;
    in.categoryId = form.categoryId;
    in.name = ss(form.name);
    in.remark = ss(form.remark);
    const std::string start = trim(ss(form.startMonth));
    const std::string month = PeriodUtil::normalize(start);
    in.startUseDate = month.empty() ? start : PeriodUtil::periodEndDate(month);
    in.originalValue = parseDouble(trim(ss(form.originalValue))).value_or(0);
    if (const std::optional<int64_t> years = parseInt64(trim(ss(form.usefulYears))))
        in.usefulYears = static_cast<int>(std::clamp<int64_t>(*years, INT_MIN, INT_MAX));
    in.residualRate = parseDouble(trim(ss(form.residualPercent))).value_or(5) / 100;
    if (existing) {
        in.id = existing->id;
        // The dialog shows the start as a month and the rate as a whole percent; texts left as
        // shown keep the stored values, so that renaming a depreciated asset is not taken for a
        // change of its start date or rate (and an undepreciated one keeps its exact day).
        const AssetForm shown = formFor(existing);
        if (trim(ss(form.startMonth)) == trim(ss(shown.startMonth)) && !existing->startUseDate.empty())
            in.startUseDate = existing->startUseDate;
        if (trim(ss(form.residualPercent)) == trim(ss(shown.residualPercent))) in.residualRate = existing->residualRate;
    }

    bool reload = false;
    try {
        auto write = d_.ledger.run([in](LocalLedger& l) { return l.upsertFixedAsset(in); });
        co_await std::move(write);
        if (!self) co_return;
        emit toast(existing ? QStringLiteral("资产已更新") : QStringLiteral("资产已添加并自动编号"));
        reload = true;
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
    }
}

QCoro::Task<void> AssetsPageModel::disposeAsset(LocalFixedAsset asset) {
    QPointer<AssetsPageModel> self(this);
    EndMark end{self, [this] { ++actionsEnded_; }};
    ConfirmRequest ask;
    ask.title = QStringLiteral("处置资产");
    ask.message = QStringLiteral("将「") + qs(asset.assetNo) + QStringLiteral(" ") + qs(asset.name) +
                  QStringLiteral("」标记为已处置，不再计提折旧？");
    ask.confirmText = QStringLiteral("确认");
    QWidget* context = context_;
    auto question = UiPrompter::of(context).confirm(context, ask);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;
    bool reload = false;
    try {
        auto write = d_.ledger.run([id = asset.id](LocalLedger& l) { l.setFixedAssetStatus(id, "disposed"); });
        co_await std::move(write);
        if (!self) co_return;
        emit toast(QStringLiteral("已标记处置"));
        reload = true;
    } catch (...) {
        // The asset vanished meanwhile or the ledger closed: say so like every other action.
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
    }
}

QCoro::Task<void> AssetsPageModel::deleteAsset(LocalFixedAsset asset) {
    QPointer<AssetsPageModel> self(this);
    EndMark end{self, [this] { ++actionsEnded_; }};
    ConfirmRequest ask;
    ask.title = QStringLiteral("删除资产");
    ask.message = QStringLiteral("确认删除「") + qs(asset.assetNo) + QStringLiteral(" ") + qs(asset.name) +
                  QStringLiteral("」？仅未计提折旧的资产可删。");
    ask.confirmText = QStringLiteral("删除");
    ask.destructive = true;
    QWidget* context = context_;
    auto question = UiPrompter::of(context).confirm(context, ask);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;
    bool reload = false;
    try {
        auto write = d_.ledger.run([id = asset.id](LocalLedger& l) { l.deleteFixedAsset(id); });
        co_await std::move(write);
        if (!self) co_return;
        emit toast(QStringLiteral("已删除"));
        reload = true;
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
    }
}

// ---- AssetDialog ----

AssetDialog::AssetDialog(const AssetForm& initial, const std::optional<LocalFixedAsset>& existing, QWidget* parent)
    : QDialog(parent), adding_(!existing), locked_(existing && AssetsPageModel::locked(*existing)) {
    const QString title = adding_ ? QStringLiteral("新增资产") : QStringLiteral("编辑资产");
    setWindowTitle(title);
    const MacPalette& m = MacColors::of(parent);
    setFixedWidth(460);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(12);
    auto* heading = textLabel(title, 16, QFont::DemiBold, QString(), this);
    outer->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(10);

    if (existing) {
        QString line = QStringLiteral("资产编号 ") + qs(existing->assetNo);
        if (locked_) line += QStringLiteral("（已计提折旧，类目/原值/年限等不可改）");
        auto* number = textLabel(line, 12, QFont::Normal, QStringLiteral("secondary"), body);
        number->setWordWrap(true);
        column->addWidget(number);
    }

    name_ = new MacTextField(QStringLiteral("资产名称"), QString(), false, body);
    name_->setText(initial.name);
    column->addWidget(name_);

    auto* categoryCaption = textLabel(QStringLiteral("资产类目"), 12, QFont::Normal, QStringLiteral("secondary"), body);
    column->addWidget(categoryCaption);
    category_ = new MacComboBox(body);
    int current = 0;
    const auto& all = FixedAssetCategory::all();
    for (size_t i = 0; i < all.size(); ++i) {
        category_->addItem(categoryItemText(all[i]), qs(all[i].id));
        if (all[i].id == initial.categoryId) current = static_cast<int>(i);
    }
    category_->setCurrentIndex(current);
    category_->setEnabled(adding_);
    category_->setMinimumHeight(36);
    column->addWidget(category_);

    auto pair = [&](MacTextField* a, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        column->addLayout(row);
    };
    value_ = new MacTextField(QStringLiteral("原值"), QString(), false, body);
    value_->setText(initial.originalValue);
    years_ = new MacTextField(QStringLiteral("折旧年限（年）"), QString(), false, body);
    years_->setText(initial.usefulYears);
    pair(value_, years_);

    residual_ = new MacTextField(QStringLiteral("残值率（%）"), QString(), false, body);
    residual_->setText(initial.residualPercent);
    auto* startBox = new QWidget(body);
    auto* startRow = new QHBoxLayout(startBox);
    startRow->setContentsMargins(0, 0, 0, 0);
    startRow->setSpacing(6);
    start_ = new MacTextField(QStringLiteral("开始使用年月"), QStringLiteral("YYYY-MM"), false, startBox);
    start_->setText(initial.startMonth);
    startRow->addWidget(start_, 1);
    if (!locked_) {
        calendar_ = new MacIconButton(MacGlyph::calendar, QStringLiteral("选择年月"), 16, startBox);
        calendar_->setBoxSize(34);
        connect(calendar_, &QAbstractButton::clicked, this, [this] { pickStartMonth(); });
        startRow->addWidget(calendar_, 0, Qt::AlignBottom);
    }
    pair(residual_, startBox);
    for (MacTextField* f : {value_, years_, residual_, start_}) {
        f->setFieldEnabled(!locked_);
        // Muted, so that a locked figure does not look editable.
        if (locked_)
            f->lineEdit()->setStyleSheet(f->lineEdit()->styleSheet() +
                                         QStringLiteral(" QLineEdit:disabled { color: %1; }").arg(AppTheme::css(m.tertiaryLabel)));
    }

    remark_ = new MacTextField(QStringLiteral("备注"), QString(), false, body);
    remark_->setText(initial.remark);
    column->addWidget(remark_);

    refresh_ = new MacButton(QStringLiteral("刷新折旧预览"), MacButtonStyle::plain, body);
    refresh_->setOnPressed([this] { refreshPreview(); });
    column->addWidget(refresh_, 0, Qt::AlignLeft);

    auto* panel = new QFrame(body);
    panel->setObjectName(QStringLiteral("assetInfo"));
    panel->setStyleSheet(QStringLiteral("#assetInfo { background: %1; border-radius: 10px; }").arg(AppTheme::css(m.controlFill)));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 10, 12, 10);
    panelLayout->setSpacing(4);
    info_ = textLabel(QString(), 12, QFont::Normal, QStringLiteral("secondary"), panel);
    info_->setWordWrap(true);
    estimate_ = textLabel(QString(), 13, QFont::DemiBold, QString(), panel);
    estimate_->setWordWrap(true);
    panelLayout->addWidget(info_);
    panelLayout->addWidget(estimate_);
    column->addWidget(panel);
    column->addStretch();

    scroll->setWidget(body);
    // The whole form at once where the screen allows; it scrolls only in a short window.
    scroll->setMinimumHeight(std::min(600, body->sizeHint().height() + 8));
    outer->addWidget(scroll, 1);

    std::tie(cancel_, save_) = addCancelSaveRow(*this, *outer);

    connect(category_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto& list = FixedAssetCategory::all();
        if (index < 0 || index >= static_cast<int>(list.size())) return;
        years_->setText(QString::number(list[static_cast<size_t>(index)].defaultYears));
        refreshPreview();
    });
    // Enter in any field saves, like the primary button.
    for (MacTextField* f : {name_, value_, years_, residual_, start_, remark_})
        connect(f, &MacTextField::submitted, this, [this] { accept(); });

    setTabOrder(name_->lineEdit(), category_);
    setTabOrder(category_, value_->lineEdit());
    setTabOrder(value_->lineEdit(), years_->lineEdit());
    setTabOrder(years_->lineEdit(), residual_->lineEdit());
    setTabOrder(residual_->lineEdit(), start_->lineEdit());
    QWidget* last = start_->lineEdit();
    if (calendar_) {
        setTabOrder(last, calendar_);
        last = calendar_;
    }
    setTabOrder(last, remark_->lineEdit());
    setTabOrder(remark_->lineEdit(), refresh_);
    setTabOrder(refresh_, cancel_);
    setTabOrder(cancel_, save_);
    name_->lineEdit()->setFocus();

    refreshPreview();
}

AssetForm AssetDialog::form() const {
    AssetForm f;
    f.categoryId = ss(category_->currentData().toString());
    f.name = name_->text();
    f.originalValue = value_->text();
    f.usefulYears = years_->text();
    f.residualPercent = residual_->text();
    f.startMonth = start_->text();
    f.remark = remark_->text();
    return f;
}

void AssetDialog::refreshPreview() {
    const FixedAssetCategory c = FixedAssetCategory::byIdOrOther(ss(category_->currentData().toString()));
    if (adding_)
        info_->setText(QStringLiteral("保存后自动编号：") + qs(c.prefix) + QStringLiteral("-xxxx · 科目 ") +
                       qs(c.assetClassName));
    else
        info_->setText(QStringLiteral("编号前缀 ") + qs(c.prefix) + QStringLiteral(" · 科目 ") + qs(c.assetClassName));
    const double estimate = AssetsPageModel::estimateMonthly(value_->text(), years_->text(), residual_->text());
    const std::optional<std::string> first = AssetsPageModel::firstMonthOf(start_->text());
    estimate_->setText(QStringLiteral("预计月折旧 ") + AssetsPageModel::money(estimate) + QStringLiteral(" · 首次计提期间 ") +
                       (first ? qs(*first) : QStringLiteral("—")) + QStringLiteral("（次月起提）"));
}

QCoro::Task<void> AssetDialog::pickStartMonth() {
    QPointer<AssetDialog> self(this);
    auto pick = UiPrompter::of(this).pickYearMonth(this, QStringLiteral("选择开始使用年月"), ss(start_->text()));
    const std::optional<std::string> chosen = co_await std::move(pick);
    if (!self || !chosen) co_return;
    start_->setText(qs(*chosen));
    refreshPreview();
}

// ---- AssetsPage ----

AssetsPage::AssetsPage(AssetsDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new AssetsPageModel(deps, this);
    model_->setContext(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 20);
    root->setSpacing(12);

    // 1. Months, search and actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    range_ = new PeriodRangeBar(this);
    search_ = new MacTextField(QString(), QStringLiteral("搜索编号 / 名称 / 类目"), false, this);
    page_kit::addSearchIcon(search_->lineEdit());
    search_->setMinimumWidth(160);
    query_ = new MacButton(QStringLiteral("查询"), MacButtonStyle::secondary, this);
    add_ = new MacButton(QStringLiteral("新增资产"), MacButtonStyle::primary, this);
    depr_ = new MacButton(QStringLiteral("计提本月折旧"), MacButtonStyle::secondary, this);
    for (MacButton* b : {query_, add_, depr_}) b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The months on their own line, so that the row below fits the narrowest window.
    auto* months = new QHBoxLayout;
    months->addWidget(range_);
    months->addStretch();
    root->addLayout(months);
    actions->addWidget(search_, 1);
    actions->addWidget(query_);
    actions->addWidget(add_);
    actions->addWidget(depr_);
    root->addLayout(actions);

    // 2. Summary.
    summaryPanel_ = new QFrame(this);
    summaryPanel_->setProperty("card", true);
    auto* summaryRow = new QHBoxLayout(summaryPanel_);
    summaryRow->setContentsMargins(14, 10, 14, 10);
    summaryRow->setSpacing(10);
    summaryIcon_ = new QLabel(summaryPanel_);
    summaryIcon_->setFixedSize(18, 18);
    summary_ = textLabel(QString(), 13, QFont::Normal, QString(), summaryPanel_);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chip_ = new StatusChip(QString(), StatusChipTone::neutral, false, summaryPanel_);
    summaryRow->addWidget(summaryIcon_, 0, Qt::AlignTop);
    summaryRow->addWidget(summary_, 1);
    summaryRow->addWidget(chip_, 0, Qt::AlignVCenter);
    root->addWidget(summaryPanel_);

    // 3. Error line.
    error_ = page_kit::errorLine(this);
    root->addWidget(error_);

    // 4. The list area.
    stack_ = new QStackedWidget(this);
    auto* spinnerBox = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new LoadingIndicator(spinnerBox), 0, Qt::AlignCenter);
    empty_ = new QLabel(stack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setProperty("macRole", QStringLiteral("secondary"));
    auto* scroll = new QScrollArea(stack_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    listScroll_ = scroll;
    auto* area = new QWidget(scroll);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    listPanel_ = new QFrame(area);
    listPanel_->setProperty("card", true);
    rows_ = new QVBoxLayout(listPanel_);
    rows_->setContentsMargins(0, 4, 0, 4);
    rows_->setSpacing(0);
    areaLayout->addWidget(listPanel_);
    areaLayout->addStretch();
    scroll->setWidget(area);
    stack_->addWidget(spinnerBox);
    stack_->addWidget(empty_);
    stack_->addWidget(scroll);
    root->addWidget(stack_, 1);

    // Wiring.
    auto reload = [this] {
        model_->setSearchText(search_->text());
        model_->load();
    };
    connect(search_, &MacTextField::submitted, this, reload);
    query_->setOnPressed(reload);
    connect(range_, &PeriodRangeBar::changed, this, [this] {
        model_->setSearchText(search_->text());
        model_->setRange(range_->startText(), range_->endText());
    });
    connect(model_, &AssetsPageModel::rangeSeeded, this,
            [this] { range_->setRange(model_->fromMonth(), model_->toMonth()); });
    connect(model_, &AssetsPageModel::changed, this, &AssetsPage::rebuild);
    connect(model_, &AssetsPageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    connect(&deps.session, &AppSession::changed, model_, &AssetsPageModel::sessionChanged);

    setTabOrder(search_->lineEdit(), query_);
    setTabOrder(query_, add_);
    setTabOrder(add_, depr_);

    // The months come from the session once; the first company (or none) and the first frame
    // each start a load, and the newest one wins.
    model_->seed();
    model_->sessionChanged();
    page_kit::onThemeChange(this, [this](const MacPalette& m) {
        summaryIcon_->setPixmap(macIcon(MacGlyph::cube, m.secondaryLabel, 18).pixmap(18, 18));
        fillRows();
    });
    rebuild();
    QTimer::singleShot(0, model_, [m = model_] { m->load(); });
}

bool AssetsPage::showsSpinner() const { return stack_->currentIndex() == 0; }
bool AssetsPage::showsList() const { return stack_->currentIndex() == 2; }

void AssetsPage::rebuild() {
    const AssetsPageModel& m = *model_;
    add_->setOnPressed(m.hasCompany() ? std::function<void()>([this] { edit(); }) : std::function<void()>());
    depr_->setLabel(m.depreciationLabel());
    depr_->setLoading(m.running());
    depr_->setOnPressed(m.canRunDepreciation() ? std::function<void()>([mm = model_] { mm->runDepreciation(); })
                                               : std::function<void()>());

    summary_->setText(m.summaryText());
    const std::optional<AssetChip> chip = m.summaryChip();
    chip_->setVisible(chip.has_value());
    if (chip) {
        chip_->setText(chip->text);
        chip_->setStrong(chip->strong);
    }
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));

    if (m.loading()) {
        stack_->setCurrentIndex(0);
    } else if (!m.hasCompany()) {
        empty_->setText(QStringLiteral("请先选择企业"));
        stack_->setCurrentIndex(1);
    } else if (m.assets().empty()) {
        empty_->setText(QStringLiteral("暂无固定资产。添加后自动编号，次月起可计提折旧。"));
        stack_->setCurrentIndex(1);
    } else {
        stack_->setCurrentIndex(2);
    }
    // Rows are rebuilt only for a new list, so that an open row menu survives a busy flag.
    if (rowsVersion_ != m.assetsVersion()) fillRows();
}

void AssetsPage::fillRows() {
    rowsVersion_ = model_->assetsVersion();
    clearLayout(rows_);
    menus_.clear();
    const MacPalette& pal = MacColors::of(this);
    const auto& assets = model_->assets();
    for (size_t i = 0; i < assets.size(); ++i) {
        const LocalFixedAsset& a = assets[i];
        if (i > 0) {
            auto* divider = new QFrame(listPanel_);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::css(pal.separator)));
            rows_->addWidget(divider);
        }
        auto* row = new QWidget(listPanel_);
        row->setObjectName(QStringLiteral("assetRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 10, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new QHBoxLayout;
        title->setSpacing(10);
        auto* heading = new AssetTitle(qs(a.assetNo), qs(a.name), row);
        heading->setObjectName(QStringLiteral("assetTitle"));
        const AssetChip chipInfo = AssetsPageModel::statusChip(a);
        auto* chip = new StatusChip(chipInfo.text, StatusChipTone::neutral, chipInfo.strong, row);
        title->addWidget(heading, 1);
        title->addWidget(chip);
        texts->addLayout(title);
        auto* sub = textLabel(AssetsPageModel::subtitle(a), 12, QFont::Normal, QStringLiteral("secondary"), row);
        sub->setObjectName(QStringLiteral("assetSubtitle"));
        sub->setWordWrap(true);
        texts->addWidget(sub);
        line->addLayout(texts, 1);

        auto* more = new MacIconButton(MacGlyph::chevronDown, QStringLiteral("更多操作"), 14, row);
        auto* menu = new QMenu(row);
        const LocalFixedAsset asset = a;
        menu->addAction(QStringLiteral("编辑"), this, [this, asset] { edit(asset); });
        if (asset.status == "active")
            menu->addAction(QStringLiteral("标记处置"), model_, [m = model_, asset] { m->disposeAsset(asset); });
        menu->addAction(QStringLiteral("删除"), model_, [m = model_, asset] { m->deleteAsset(asset); });
        connect(more, &QAbstractButton::clicked, menu,
                [menu, more] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
        menus_.push_back(menu);
        line->addWidget(more, 0, Qt::AlignVCenter);
        rows_->addWidget(row);
    }
}

std::vector<AssetsPage::ShownRow> AssetsPage::shownRows() const {
    std::vector<ShownRow> out;
    size_t index = 0;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* w = rows_->itemAt(i)->widget();
        if (!w || w->objectName() != QStringLiteral("assetRow")) continue;
        ShownRow r;
        auto* heading = static_cast<AssetTitle*>(w->findChild<QWidget*>(QStringLiteral("assetTitle")));
        r.number = heading->number();
        r.name = heading->name();
        if (auto* chip = w->findChild<StatusChip*>()) r.chip = {chip->text(), chip->strong()};
        r.subtitle = w->findChild<QLabel*>(QStringLiteral("assetSubtitle"))->text();
        if (index < menus_.size())
            for (QAction* act : menus_[index]->actions()) r.menu << act->text();
        ++index;
        out.push_back(std::move(r));
    }
    return out;
}

QMenu* AssetsPage::rowMenu(int index) const {
    if (index < 0 || index >= static_cast<int>(menus_.size())) return nullptr;
    return menus_[static_cast<size_t>(index)];
}

QCoro::Task<void> AssetsPage::edit(std::optional<LocalFixedAsset> existing) {
    QPointer<AssetsPage> self(this);
    if (!model_->hasCompany()) co_return;
    const AssetForm initial = model_->formFor(existing);
    // A child of the page: leaving the page closes the dialog, which then counts as cancelled.
    auto* dialog = new AssetDialog(initial, existing, this);
    dialog_ = dialog;
    QPointer<AssetDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    if (!self) co_return;
    std::optional<AssetForm> form;
    if (guard) {
        if (result == QDialog::Accepted) form = guard->form();
        guard->deleteLater();  // the typed texts go with it
    }
    if (!form) co_return;
    auto save = model_->save(std::move(*form), std::move(existing));
    co_await std::move(save);
}

}  // namespace tavrino
