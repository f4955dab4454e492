/*
 * Draws the fixed-asset page from an AssetsPageModel: a month range bar, a search row with query,
 * add and depreciation buttons, a summary card with a chip, an error line, and a stack that shows
 * a spinner, an empty message or the asset list. The model's changed signal drives rebuild, which
 * updates buttons, summary and the shown stack page, and rebuilds the rows only when the model's
 * assetsVersion has moved. Each row has a title, a status chip, a subtitle and a menu whose
 * actions call the model's dispose or delete, or reopen the dialog through edit. edit awaits an
 * AssetDialog and passes an accepted form to the model's save; shownRows and rowMenu read the
 * built rows back.
 */
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/page_load.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <utility>

#include "session/app_session.h"
#include "theme/mac_palette.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"
#include "widgets/elided_line.h"

namespace tavrino {
namespace {

using page_kit::clearLayout;
using page_kit::textLabel;

// The number and the name of an asset on one shared baseline (a Latin-only and a CJK line
// differ in height, so two labels side by side sit at different heights); the name is elided
// to the width left.
class AssetTitle : public QWidget {
public:
    // The Ignored horizontal policy lets the layout give the title less than its hint, so the name
    // elides instead of widening the row; the tooltip keeps the full name.
    AssetTitle(const QString& number, const QString& name, QWidget* parent)
        : QWidget(parent), number_(number), name_(name) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(name);
    }
    const QString& number() const { return number_; }
    const QString& name() const { return name_; }
    QFont numberFont() const {
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::Bold);
        return f;
    }
    QFont nameFont() const {
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::DemiBold);
        return f;
    }
    // The width is the number's advance, a 10-pixel gap and the full name's advance; the height is
    // the number font's line height plus 6 pixels.
    QSize sizeHint() const override {
        const QFontMetrics fm(numberFont());
        return {fm.horizontalAdvance(number_) + 10 + QFontMetrics(nameFont()).horizontalAdvance(name_), fm.height() + 6};
    }
    // A zero minimum width lets the title shrink all the way while its height stays that of the
    // hint.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(MacColors::of(this).primaryLabel);
        const QFontMetrics nm(numberFont());
        // The baseline centres the number font's ascent-minus-descent box vertically: for height
        // 26, ascent 14 and descent 4 it is (26 + 14 - 4) / 2 = 18. Both texts are drawn on it, so
        // the name sits on the number's baseline.
        const int baseline = (height() + nm.ascent() - nm.descent()) / 2;
        p.setFont(numberFont());
        p.drawText(QPointF(0, baseline), number_);
        const int x = nm.horizontalAdvance(number_) + 10;
        p.setFont(nameFont());
        // The name gets whatever width is left after the number and gap, clamped at 0 so a very
        // narrow row passes no negative width to the elider.
        p.drawText(QPointF(x, baseline), elidedToWidth(name_, nameFont(), std::max(0, width() - x)));
    }

private:
    QString number_;
    QString name_;
};

}  // namespace

// ---- AssetsPage ----

AssetsPage::AssetsPage(AssetsDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    // The page is the model's context, so its confirmation prompts and toasts appear on this page.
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
    // The Minimum policy keeps the buttons from being squeezed below their text; the search field
    // takes the stretch.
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
    // Stack page 0 is the spinner, 1 the empty label and 2 the list; showsSpinner, showsList and
    // rebuild rely on this insertion order.
    auto* spinnerBox = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new LoadingIndicator(spinnerBox), 0, Qt::AlignCenter);
    empty_ = new QLabel(stack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setProperty("macRole", QStringLiteral("secondary"));
    page_kit::keepTextSize(empty_, 14, QFont::Normal);
    auto* scroll = page_kit::transparentScroll(stack_);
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
        // The typed search is copied into the model before each load, because the model filters by
        // its own copy and not by the field.
        model_->setSearchText(search_->text());
        model_->load();
    };
    connect(search_, &MacTextField::submitted, this, reload);
    query_->setOnPressed(reload);
    connect(range_, &PeriodRangeBar::changed, this, [this] {
        // The current search text goes in first so that the model's range change works with what
        // is typed, even if it was never submitted.
        model_->setSearchText(search_->text());
        model_->setRange(range_->startText(), range_->endText());
    });
    // The model tells the page once it has taken its months, and the bar is then set to them.
    connect(model_, &AssetsPageModel::rangeSeeded, this,
            [this] { range_->setRange(model_->fromMonth(), model_->toMonth()); });
    connect(model_, &AssetsPageModel::changed, this, &AssetsPage::rebuild);
    connect(model_, &AssetsPageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    // Session changes go straight to the model, which decides whether the company changed and a
    // reload is needed.
    connect(&deps.session, &AppSession::changed, model_, &AssetsPageModel::sessionChanged);
    page_kit::followBooks(model_, deps.ledger, &deps.session);

    setTabOrder(search_->lineEdit(), query_);
    setTabOrder(query_, add_);
    setTabOrder(add_, depr_);

    // The months come from the session once; the first company (or none) and the first frame
    // each start a load, and the newest one wins.
    model_->seed();
    model_->sessionChanged();
    // On a theme change the summary icon is drawn again in the new secondary colour and the rows
    // are rebuilt from scratch, which also drops any open row menu.
    page_kit::onThemeChange(this, [this](const MacPalette& m) {
        summaryIcon_->setPixmap(macIcon(MacGlyph::cube, m.secondaryLabel, 18).pixmap(18, 18));
        fillRows();
    });
    // rebuild runs once before any model signal so the controls match the initial state; the load
    // is deferred to the event loop, and with model_ as the timer's context it is dropped if the
    // model is gone.
    rebuild();
    QTimer::singleShot(0, model_, [m = model_] { m->load(); });
}

bool AssetsPage::showsSpinner() const { return stack_->currentIndex() == 0; }
bool AssetsPage::showsList() const { return stack_->currentIndex() == 2; }

void AssetsPage::rebuild() {
    const AssetsPageModel& m = *model_;
    // An empty std::function leaves the button with no action; add needs a company, and
    // depreciation is gated the same way by canRunDepreciation.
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

    // Loading takes precedence over every other state, and without a company the empty label shows
    // even when an old list is still held.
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

// The version is taken first so rebuild skips the rows until the model replaces the list again.
// Rows and menus are cleared together so that menus_[n] stays paired with the n-th asset row.
void AssetsPage::fillRows() {
    rowsVersion_ = model_->assetsVersion();
    clearLayout(rows_);
    menus_.clear();
    const auto& assets = model_->assets();
    for (size_t i = 0; i < assets.size(); ++i) {
        const LocalFixedAsset& a = assets[i];
        // A divider comes before every row but the first; shownRows skips those dividers by object
        // name.
        if (i > 0) rows_->addWidget(page_kit::divider(listPanel_));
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
        // Each action captures its own copy of the asset, so it still holds that asset after
        // assets_ is replaced.
        const LocalFixedAsset asset = a;
        menu->addAction(QStringLiteral("编辑"), this, [this, asset] { edit(asset); });
        // Only an asset with status "active" offers disposal; edit and delete appear on every row.
        if (asset.status == "active")
            menu->addAction(QStringLiteral("标记处置"), model_, [m = model_, asset] { m->disposeAsset(asset); });
        menu->addAction(QStringLiteral("删除"), model_, [m = model_, asset] { m->deleteAsset(asset); });
        // With the menu as the connection's context, the popup slot is removed together with the
        // menu.
        connect(more, &QAbstractButton::clicked, menu,
                [menu, more] { menu->popup(page_kit::menuPointUnder(menu, more)); });
        menus_.push_back(menu);
        line->addWidget(more, 0, Qt::AlignVCenter);
        rows_->addWidget(row);
    }
}

// Walks the layout's widgets, skipping anything not named assetRow, and pairs the n-th asset row
// with menus_[n]; a row beyond the menus gets an empty menu list.
std::vector<AssetsPage::ShownRow> AssetsPage::shownRows() const {
    std::vector<ShownRow> out;
    size_t index = 0;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* w = rows_->itemAt(i)->widget();
        if (!w || w->objectName() != QStringLiteral("assetRow")) continue;
        ShownRow r;
        // The static_cast relies on fillRows giving the name assetTitle only to an AssetTitle.
        auto* heading = static_cast<AssetTitle*>(w->findChild<QWidget*>(QStringLiteral("assetTitle")));
        r.number = heading->number();
        r.name = heading->name();
        // The first StatusChip found under the row is its only chip; a row without one keeps a
        // default chip.
        if (auto* chip = w->findChild<StatusChip*>()) r.chip = {chip->text(), chip->strong()};
        r.subtitle = w->findChild<QLabel*>(QStringLiteral("assetSubtitle"))->text();
        if (index < menus_.size())
            for (QAction* act : menus_[index]->actions()) r.menu << act->text();
        ++index;
        out.push_back(std::move(r));
    }
    return out;
}

// An index outside the built menus returns null.
QMenu* AssetsPage::rowMenu(int index) const {
    if (index < 0 || index >= static_cast<int>(menus_.size())) return nullptr;
    return menus_[static_cast<size_t>(index)];
}

// Without a company nothing opens. Page and dialog are each held by a QPointer across the await:
// if the page is gone the coroutine stops, and if only the dialog is gone it counts as cancelled.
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
        // The form is read before deleteLater, which deletes the dialog only once control returns
        // to the event loop.
        if (result == QDialog::Accepted) form = guard->form();
        guard->deleteLater();  // the typed texts go with it
    }
    if (!form) co_return;
    // Whether existing holds an asset tells save to update it or add a new one; the save is
    // awaited so the coroutine lasts until it ends.
    auto save = model_->save(std::move(*form), std::move(existing));
    co_await std::move(save);
}

}  // namespace tavrino
