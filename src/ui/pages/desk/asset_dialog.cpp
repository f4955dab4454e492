/*
 * Builds the add/edit dialog for one fixed asset: a scrollable column of checked text fields, a
 * category box, an optional calendar button and a live preview panel, with a Cancel/Save row
 * below. The constructor decides which controls stay editable from whether an asset was passed and
 * whether the model calls it locked. Every change to value, years, residual or start reruns
 * refreshPreview, which recomputes the number prefix, asset class, monthly estimate and first
 * depreciation month. form() reads the fields back as typed, and the check handed to setCheck runs
 * checkForm on that form. pickStartMonth awaits a month picker and writes the choice into the
 * start field.
 */
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/page_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/dialog_fit.h"
#include "widgets/mac_combo_box.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::addCancelSaveRow;
using page_kit::textLabel;

// The combo text is the category label followed by its default useful life in years, which is the
// value that choosing the category writes into the years field.
QString categoryItemText(const FixedAssetCategory& c) {
    return qs(c.label) + QStringLiteral("（默认 %1 年）").arg(c.defaultYears);
}

}  // namespace

// ---- AssetDialog ----

AssetDialog::AssetDialog(const AssetForm& initial, const std::optional<LocalFixedAsset>& existing, QWidget* parent)
    : FormDialog(parent), adding_(!existing), locked_(existing && AssetsPageModel::locked(*existing)) {
    // adding_ is true only when no asset is passed, and locked_ only for an existing asset the
    // model reports as locked; together they decide below which controls stay editable.
    const QString title = adding_ ? QStringLiteral("新增资产") : QStringLiteral("编辑资产");
    setWindowTitle(title);
    setFixedWidth(460);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(12);
    auto* heading = page_kit::dialogTitle(title, this);
    outer->addWidget(heading);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(10);

    // Only an edit shows the asset number, since a new asset has none until the ledger numbers it
    // on save; a locked asset also says why its figures cannot change.
    if (existing) {
        QString line = QStringLiteral("资产编号 ") + qs(existing->assetNo);
        if (locked_) line += QStringLiteral("（已计提折旧，类目/原值/年限等不可改）");
        auto* number = textLabel(line, 12, QFont::Normal, QStringLiteral("secondary"), body);
        number->setWordWrap(true);
        column->addWidget(number);
    }

    // A checked field stands in a column with its refusal line beneath.
    const auto checked = [this, body](MacTextField* f, AssetField which, QWidget* trailing = nullptr) {
        // Registers the field under its AssetField index so that a refusal for that field shows
        // beneath it; the returned wrapper, not the bare field, is what goes into the layout.
        return refusals().add(static_cast<size_t>(which), f, body, trailing);
    };
    name_ = new MacTextField(QStringLiteral("资产名称"), QString(), false, body);
    name_->setText(initial.name);
    column->addWidget(checked(name_, AssetField::name));

    auto* categoryCaption = textLabel(QStringLiteral("资产类目"), 12, QFont::Normal, QStringLiteral("secondary"), body);
    column->addWidget(categoryCaption);
    category_ = new MacComboBox(body);
    // Stays at the first category when initial.categoryId matches none in the list.
    int current = 0;
    const auto& all = FixedAssetCategory::all();
    for (size_t i = 0; i < all.size(); ++i) {
        category_->addItem(categoryItemText(all[i]), qs(all[i].id));
        if (all[i].id == initial.categoryId) current = static_cast<int>(i);
    }
    category_->setCurrentIndex(current);
    // The category can be chosen only when adding; on an edit the box shows the stored category
    // but stays disabled.
    category_->setEnabled(adding_);
    category_->setMinimumHeight(36);
    column->addWidget(category_);

    auto pair = [&](QWidget* a, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(a, 1, Qt::AlignTop);
        row->addWidget(b, 1, Qt::AlignTop);
        column->addLayout(row);
    };
    value_ = new MacTextField(QStringLiteral("原值"), QString(), false, body);
    value_->setText(initial.originalValue);
    years_ = new MacTextField(QStringLiteral("折旧年限（年）"), QString(), false, body);
    years_->setText(initial.usefulYears);
    // Each pair shares a row with equal stretch, top-aligned, so a refusal line under one field
    // does not move its partner.
    pair(checked(value_, AssetField::originalValue), checked(years_, AssetField::usefulYears));
    value_->setContent(MacTextField::Content::money);

    residual_ = new MacTextField(QStringLiteral("残值率（%）"), QString(), false, body);
    residual_->setText(initial.residualPercent);
    start_ = new MacTextField(QStringLiteral("开始使用年月"), QStringLiteral("YYYY-MM"), false, body);
    start_->setText(initial.startMonth);
    // A stored start that names no day was never a basis of the depreciation: it stays open to
    // correction on a locked asset too.
    const bool startLocked = locked_ && existing->hasSoundStart();
    // A locked, soundly dated start gets no calendar button and calendar_ stays null; the start
    // field's trailing slot and the tab order both handle that null.
    if (!startLocked) {
        calendar_ = new MacIconButton(MacGlyph::calendar, QStringLiteral("选择年月"), 16, body);
        calendar_->setBoxSize(34);
        connect(calendar_, &QAbstractButton::clicked, this, [this] { pickStartMonth(); });
    }
    pair(checked(residual_, AssetField::residualPercent), checked(start_, AssetField::startMonth, calendar_));
    // Disabled fields take the theme's muted text, so that a locked figure does not look editable.
    for (MacTextField* f : {value_, years_, residual_}) f->setFieldEnabled(!locked_);
    // The start field follows its own lock rather than locked_, so on a locked asset whose start
    // names no day it stays editable.
    start_->setFieldEnabled(!startLocked);

    remark_ = new MacTextField(QStringLiteral("备注"), QString(), false, body);
    remark_->setText(initial.remark);
    column->addWidget(remark_);

    refresh_ = new MacButton(QStringLiteral("刷新折旧预览"), MacButtonStyle::plain, body);
    refresh_->setOnPressed([this] { refreshPreview(); });
    column->addWidget(refresh_, 0, Qt::AlignLeft);

    // The panel's two labels are empty here; refreshPreview fills info_ with prefix and class and
    // estimate_ with the monthly estimate and first period.
    auto* panel = new QFrame(body);
    panel->setObjectName(QStringLiteral("assetInfo"));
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

    // The whole form at once where the screen allows, at every text size; it scrolls only beyond.
    outer->addWidget(new DialogBody(body, this), 1);

    // The button row is added before fitToText so that the fitted size includes it, and before the
    // tab order below, which names cancel_ and save_.
    std::tie(cancel_, save_) = addCancelSaveRow(*this, *outer);
    fitToText(this);

    // Picking a category overwrites the years field with its default, for example a category with
    // defaultYears 5 sets the text to "5" and drops what was typed; an index of -1 from an emptied
    // box is ignored.
    connect(category_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto& list = FixedAssetCategory::all();
        if (index < 0 || index >= static_cast<int>(list.size())) return;
        years_->setText(QString::number(list[static_cast<size_t>(index)].defaultYears));
        refreshPreview();
    });
    // The estimate follows every field it is made from.
    for (MacTextField* f : {value_, years_, residual_, start_})
        connect(f->lineEdit(), &QLineEdit::textChanged, this, [this] { refreshPreview(); });
    // Enter in any field saves, like the primary button.
    for (MacTextField* f : {name_, value_, years_, residual_, start_, remark_})
        connect(f, &MacTextField::submitted, this, [this] { accept(); });

    // Tab order follows the visual order; the calendar button is put after the start field only
    // when it exists.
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

    // The first preview runs once all fields hold their initial texts, and the check is installed
    // last so that it reads the finished form.
    refreshPreview();
    setCheck([this] { return AssetsPageModel::checkForm(form()); });
}

// Looks the refusal up by the same index the field was registered under in the constructor.
QString AssetDialog::refusalOf(AssetField field) const { return refusals().shown(static_cast<size_t>(field)); }

// Returns the raw texts with no parsing; the category comes from the item's data (its id), not
// from the shown text.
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

// byIdOrOther turns an unknown id into a category, so the panel always has a prefix and class;
// when adding, the number shows placeholder digits because the ledger assigns it on save.
void AssetDialog::refreshPreview() {
    const FixedAssetCategory c = FixedAssetCategory::byIdOrOther(ss(category_->currentData().toString()));
    if (adding_)
        info_->setText(QStringLiteral("保存后自动编号：") + qs(c.prefix) + QStringLiteral("-xxxx · 科目 ") +
                       qs(c.assetClassName));
    else
        info_->setText(QStringLiteral("编号前缀 ") + qs(c.prefix) + QStringLiteral(" · 科目 ") + qs(c.assetClassName));
    // Both values are computed again from the raw texts on every call; a start that names no month
    // shows a dash as the first period.
    const double estimate = AssetsPageModel::estimateMonthly(value_->text(), years_->text(), residual_->text());
    const std::optional<std::string> first = AssetsPageModel::firstMonthOf(start_->text());
    estimate_->setText(QStringLiteral("预计月折旧 ") + AssetsPageModel::money(estimate) + QStringLiteral(" · 首次计提期间 ") +
                       (first ? qs(*first) : QStringLiteral("—")) + QStringLiteral("（次月起提）"));
}

// The QPointer covers the await: if the dialog is destroyed while the picker is open, or no month
// is chosen, nothing is written. The current start text is passed to the picker as its starting
// value.
QCoro::Task<void> AssetDialog::pickStartMonth() {
    QPointer<AssetDialog> self(this);
    auto pick = UiPrompter::of(this).pickYearMonth(this, QStringLiteral("选择开始使用年月"), ss(start_->text()));
    const std::optional<std::string> chosen = co_await std::move(pick);
    if (!self || !chosen) co_return;
    start_->setText(qs(*chosen));
    refreshPreview();
}

}  // namespace tavrino
