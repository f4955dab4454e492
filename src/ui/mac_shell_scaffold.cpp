/*
 * Builds the desktop shell: a sidebar with a header, scrolling navigation tiles and an optional
 * footer, a one-pixel divider, and a main column of title bar, title line, optional banner and
 * body. A clicked tile emits selected(key), and setCurrentKey marks the matching tile. Collapsing
 * moves the logo and the collapse button from a row into a centred column, moves the header action
 * into the title bar, rebuilds the footer through its builder, and animates the sidebar width when
 * the shell is visible. sidebarWidth() widens the expanded sidebar to fit the app title, and an
 * event filter handles double-click zoom, focus scrolling and title font changes.
 */
#include "ui/mac_shell_scaffold.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "ui/app_logo.h"
#include "widgets/focus_ring.h"
#include "widgets/mac_icon_button.h"
#include "widgets/elided_line.h"

namespace tavrino {
namespace {

// A one-line label that ends in an ellipsis when it does not fit.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A zero minimum width lets layouts squeeze the label, and painting elides whatever no longer
    // fits.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        // Eliding happens at each paint, so a new text or a resize needs nothing extra.
        const QString shown = elidedToWidth(text(), font(), contentsRect().width());
        p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
    }
};

// Return or Enter clicks the button, Down and Up move along the focus chain, and every other key
// goes to the button's own handler.
void activateOnEnter(QAbstractButton* b, QKeyEvent* e, const std::function<void(QKeyEvent*)>& base) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: b->click(); return;
    case Qt::Key_Down: b->nextInFocusChain()->setFocus(Qt::TabFocusReason); return;
    case Qt::Key_Up: b->previousInFocusChain()->setFocus(Qt::BacktabFocusReason); return;
    default: base(e);
    }
}

}  // namespace

// ---- SidebarTile ----

SidebarTile::SidebarTile(const MacNavItem& item, QWidget* parent) : QAbstractButton(parent), item_(item) {
    // The title doubles as the accessible name, because a collapsed tile draws only its icon.
    setText(item.title);
    setAccessibleName(item.title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarTile::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void SidebarTile::setCollapsed(bool collapsed) {
    collapsed_ = collapsed;
    // The tooltip is set only while collapsed, when the title is not drawn.
    setToolTip(collapsed ? item_.title : QString());
    // The size hint depends on collapsed_, so the layout has to be told.
    updateGeometry();
    update();
}

// Collapsed tiles are 44×38 and expanded ones 200×40.
QSize SidebarTile::sizeHint() const { return {collapsed_ ? 44 : 200, collapsed_ ? 38 : 40}; }

void SidebarTile::keyPressEvent(QKeyEvent* e) {
    activateOnEnter(this, e, [this](QKeyEvent* ev) { QAbstractButton::keyPressEvent(ev); });
}

void SidebarTile::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The selected fill wins over hover, and hover is a 5% veil of the label colour.
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(m.selectedFill);
        p.drawRoundedRect(box, 8, 8);
    } else if (underMouse()) {
        QColor veil = m.primaryLabel;
        veil.setAlphaF(0.05);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(box, 8, 8);
    }
    if (showsFocusRing(this)) {
        QColor ring = m.primaryLabel;
        ring.setAlphaF(0.4);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
    }
    const int icon = 18;
    const double cy = height() / 2.0;
    // A collapsed tile centres the icon; an expanded one puts it 12 px from the left.
    const double iconX = collapsed_ ? width() / 2.0 - icon / 2.0 : 12;
    paintGlyph(p, item_.icon, QRectF(iconX, cy - icon / 2.0, icon, icon), selected_ ? m.primaryLabel : m.tertiaryLabel);
    if (collapsed_) return;
    QFont f = font();
    f.setPixelSize(textPx(14));
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(selected_ ? m.primaryLabel : m.secondaryLabel);
    // Text starts after the 12 px margin, the 18 px icon and a 10 px gap, so at x 40, and leaves 8
    // px on the right: a 200-wide tile gives 152 px.
    const QRect textBox(12 + icon + 10, 0, width() - (12 + icon + 10) - 8, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               elidedToWidth(item_.title, f, textBox.width()));
}

// ---- SidebarProfileFooter ----

SidebarProfileFooter::SidebarProfileFooter(bool selected, bool collapsed, QString displayName, QString secondLine,
                                           bool offline, QWidget* parent)
    : QAbstractButton(parent), selected_(selected), collapsed_(collapsed), name_(std::move(displayName)),
      second_(std::move(secondLine)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(name_);
    // An offline collapsed footer shows its second line as the tooltip instead of the name.
    if (collapsed_) setToolTip(offline ? second_ : name_);
}

QSize SidebarProfileFooter::sizeHint() const { return {collapsed_ ? 44 : 200, 52}; }

void SidebarProfileFooter::keyPressEvent(QKeyEvent* e) {
    activateOnEnter(this, e, [this](QKeyEvent* ev) { QAbstractButton::keyPressEvent(ev); });
}

void SidebarProfileFooter::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_ || underMouse()) {
        QColor fill = m.selectedFill;
        if (!selected_) {
            fill = m.primaryLabel;
            fill.setAlphaF(0.05);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 10, 10);
    }
    if (showsFocusRing(this)) {
        QColor ring = m.primaryLabel;
        ring.setAlphaF(0.4);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
    const int avatar = 32;
    // The 32 px avatar is centred when collapsed, otherwise 10 px from the left, and the glyph is
    // inset 7 px on each side, leaving 18 px.
    const double ax = collapsed_ ? width() / 2.0 - avatar / 2.0 : 10;
    const QRectF circle(ax, height() / 2.0 - avatar / 2.0, avatar, avatar);
    p.setPen(Qt::NoPen);
    p.setBrush(m.controlFill);
    p.drawEllipse(circle);
    paintGlyph(p, MacGlyph::person, circle.adjusted(7, 7, -7, -7), m.secondaryLabel);
    if (collapsed_) return;
    const int x = 10 + avatar + 10;
    const int w = width() - x - 8;
    QFont nameFont = font();
    nameFont.setPixelSize(textPx(13));
    nameFont.setWeight(selected_ ? QFont::DemiBold : QFont::Medium);
    QFont lineFont = font();
    lineFont.setPixelSize(textPx(11));
    const QFontMetrics nfm(nameFont);
    const QFontMetrics lfm(lineFont);
    // The two lines with their 2 px gap are centred as a block. With a height of 52 and line
    // heights of 17 and 14, top is (52 − 17 − 14 − 2) / 2 = 9.
    const int top = (height() - nfm.height() - lfm.height() - 2) / 2;
    p.setFont(nameFont);
    p.setPen(m.primaryLabel);
    p.drawText(QRect(x, top, w, nfm.height()), Qt::AlignLeft | Qt::AlignVCenter, elidedToWidth(name_, nameFont, w));
    p.setFont(lineFont);
    p.setPen(m.tertiaryLabel);
    p.drawText(QRect(x, top + nfm.height() + 2, w, lfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elidedToWidth(second_, lineFont, w));
}

// ---- MacShellScaffold ----

MacShellScaffold::MacShellScaffold(const QString& appTitle, std::vector<MacNavItem> items, QWidget* parent)
    : QWidget(parent), appTitleText_(appTitle), items_(std::move(items)) {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    sidebar_ = new QWidget(this);
    sidebar_->setObjectName(QStringLiteral("macSidebar"));
    sidebar_->setAttribute(Qt::WA_StyledBackground, true);
    // This is only a start width; applyCollapsed() at the end of the constructor sets the real
    // one.
    sidebar_->setFixedWidth(kExpandedWidth);
    sidebarLayout_ = new QVBoxLayout(sidebar_);
    sidebarLayout_->setContentsMargins(0, 0, 0, 10);
    sidebarLayout_->setSpacing(0);

    // The 18 px strip is an empty band at the top, watched only for double-clicks that ask for
    // zoom.
    strip_ = new QWidget(sidebar_);
    strip_->setFixedHeight(18);
    strip_->installEventFilter(this);
    sidebarLayout_->addWidget(strip_);

    header_ = new QWidget(sidebar_);
    headerRow_ = new QHBoxLayout(header_);
    headerRow_->setContentsMargins(12, 0, 6, 0);
    headerRow_->setSpacing(6);
    logo_ = new AppLogo(28, 7, header_);
    appTitle_ = new ElidingLabel(appTitle, header_);
    appTitle_->setObjectName(QStringLiteral("macAppTitle"));
    // The app title is watched both for font changes, which re-fit the width, and for
    // double-clicks.
    appTitle_->installEventFilter(this);
    collapse_ = new MacIconButton(MacGlyph::chevronLeft, QStringLiteral("收起侧栏"), 16, header_);
    headerRow_->addWidget(logo_);
    headerRow_->addWidget(appTitle_, 1);
    headerRow_->addWidget(collapse_);
    sidebarLayout_->addWidget(header_);

    // The collapsed header starts empty and hidden; applyCollapsed() moves the logo and the button
    // into it.
    collapsedHeader_ = new QWidget(sidebar_);
    collapsedHeaderLayout_ = new QVBoxLayout(collapsedHeader_);
    collapsedHeaderLayout_->setContentsMargins(0, 0, 0, 0);
    collapsedHeaderLayout_->setSpacing(6);
    collapsedHeader_->hide();
    sidebarLayout_->addWidget(collapsedHeader_);
    sidebarLayout_->addSpacing(12);

    list_ = new QScrollArea(sidebar_);
    list_->setObjectName(QStringLiteral("macNavList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A short window scrolls the entries: the theme's slim bar shows only then (the side margins give
    // way to it, so that the 64-unit collapsed sidebar keeps its tiles whole), the wheel scrolls, and an
    // entry reached by the keyboard is scrolled into view.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setWidgetResizable(true);
    auto* inner = new QWidget(list_);
    inner->setObjectName(QStringLiteral("macNavListInner"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(10, 0, 10, 0);
    // max is the scroll range, so 0 means every tile fits and the even 10 px margins come back.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, column, [column](int, int max) {
        column->setContentsMargins(max > 0 ? 5 : 10, 0, max > 0 ? 0 : 10, 0);
    });
    column->setSpacing(2);
    for (const MacNavItem& item : items_) {
        auto* tile = new SidebarTile(item, inner);
        // The key is captured by value, so each tile emits its own key.
        connect(tile, &QAbstractButton::clicked, this, [this, key = item.key] { emit selected(key); });
        column->addWidget(tile);
        // The filter scrolls a tile into view when it gains focus.
        tile->installEventFilter(this);
        tiles_.push_back(tile);
    }
    // The stretch keeps the tiles at the top when they fit.
    column->addStretch();
    list_->setWidget(inner);
    sidebarLayout_->addWidget(list_, 1);
    root->addWidget(sidebar_);

    divider_ = new QFrame(this);
    divider_->setObjectName(QStringLiteral("macDivider"));
    divider_->setFixedWidth(1);
    root->addWidget(divider_);

    auto* main = new QWidget(this);
    mainLayout_ = new QVBoxLayout(main);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    mainLayout_->setSpacing(0);
    titleBar_ = new QWidget(main);
    titleBar_->setObjectName(QStringLiteral("macTitleBar"));
    titleBar_->setAttribute(Qt::WA_StyledBackground, true);
    titleBar_->setFixedHeight(kTitleBarHeight);
    titleRow_ = new QHBoxLayout(titleBar_);
    titleRow_->setContentsMargins(20, 0, 16, 0);
    titleRow_->setSpacing(10);
    title_ = new ElidingLabel(titleBar_);
    title_->setObjectName(QStringLiteral("macPageTitle"));
    title_->installEventFilter(this);
    titleRow_->addWidget(title_, 1);
    mainLayout_->addWidget(titleBar_);
    titleLine_ = new QFrame(main);
    titleLine_->setObjectName(QStringLiteral("macTitleLine"));
    titleLine_->setFixedHeight(1);
    mainLayout_->addWidget(titleLine_);
    root->addWidget(main, 1);

    connect(collapse_, &QAbstractButton::clicked, this, [this] { setCollapsed(!collapsed_); });
    // The shell is not yet visible, so applyCollapsed() sets the width directly, with no
    // animation.
    applyLook();
    applyCollapsed();
}

void MacShellScaffold::setCurrentKey(const QString& key) {
    // Each tile is updated, so a key that matches no tile clears every selection.
    for (SidebarTile* t : tiles_) t->setSelected(t->item().key == key);
}

void MacShellScaffold::setBody(QWidget* body) {
    // The old body is taken out of the layout, hidden and deleted later. A null body leaves the
    // main column with no body.
    if (body_) {
        mainLayout_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = body;
    if (body_) {
        body_->setParent(this);
        // A stretch of 1 gives the body all the height below the title bar, line and banner.
        mainLayout_->addWidget(body_, 1);
        body_->show();
    }
}

void MacShellScaffold::setPageTitle(const QString& title) { title_->setText(title); }

void MacShellScaffold::setFooterBuilder(std::function<QWidget*(bool)> builder) {
    footerBuilder_ = std::move(builder);
    refreshFooter();
}

void MacShellScaffold::refreshFooter() {
    // Focus is remembered so the rebuilt footer can take it back.
    const bool hadFocus = footer_ && footer_->hasFocus();
    if (footer_) {
        sidebarLayout_->removeWidget(footer_);
        footer_->deleteLater();
        footer_ = nullptr;
    }
    if (!footerBuilder_) return;
    // The builder gets the current collapsed state; returning null leaves the sidebar with no
    // footer.
    footer_ = footerBuilder_(collapsed_);
    if (!footer_) return;
    footer_->setParent(sidebar_);
    auto* holder = sidebarLayout_;
    holder->addWidget(footer_);
    holder->setAlignment(footer_, Qt::AlignBottom);
    footer_->setContentsMargins(0, 0, 0, 0);
    footer_->show();
    if (hadFocus) footer_->setFocus();
}

void MacShellScaffold::setHeaderAction(QWidget* action) {
    // The previous action is deleted later, and applyCollapsed() places the new one in the row or
    // the title bar.
    if (headerAction_) headerAction_->deleteLater();
    headerAction_ = action;
    applyCollapsed();
}

void MacShellScaffold::setTrailing(std::vector<QWidget*> items) {
    // Old trailing widgets are deleted later, and new ones are reparented into the title bar after
    // the title.
    for (QWidget* w : trailing_) {
        titleRow_->removeWidget(w);
        w->deleteLater();
    }
    trailing_ = std::move(items);
    for (QWidget* w : trailing_) {
        w->setParent(titleBar_);
        titleRow_->addWidget(w, 0, Qt::AlignVCenter);
        w->show();
    }
}

void MacShellScaffold::setBanner(QWidget* banner) {
    // Setting the same banner again returns early, so the widget being kept is not deleted.
    if (banner_ == banner) return;
    if (banner_) {
        mainLayout_->removeWidget(banner_);
        banner_->deleteLater();
    }
    banner_ = banner;
    if (banner_) {
        banner_->setParent(this);
        // Index 2 is right after titleBar_ and titleLine_.
        mainLayout_->insertWidget(2, banner_);  // under the title bar and its line
        banner_->show();
    }
}

void MacShellScaffold::setCollapsed(bool collapsed) {
    // An unchanged state returns early, so no animation restarts and the footer is not rebuilt.
    if (collapsed_ == collapsed) return;
    collapsed_ = collapsed;
    applyCollapsed();
    refreshFooter();
}

int MacShellScaffold::sidebarWidth() const {
    if (collapsed_) return kCollapsedWidth;
    // The program's name stays whole beside the logo and the buttons: at a larger text size the
    // sidebar widens by what the name needs more.
    appTitle_->ensurePolished();
    // The logo has a fixed size and no size hint.
    const auto widthOf = [](const QWidget* w) { return std::max(w->sizeHint().width(), w->minimumWidth()); };
    const QMargins margins = headerRow_->contentsMargins();
    const QMargins inner = appTitle_->contentsMargins();
    // need adds the row margins, the logo and the button, the label's margins, and the title's
    // text advance. ceil rounds a fractional total up, so 176.3 becomes 177, and the result is
    // never below kExpandedWidth.
    double need = margins.left() + margins.right() + widthOf(logo_) + widthOf(collapse_) + inner.left() +
                  inner.right() + 2 * appTitle_->margin() +
                  QFontMetricsF(appTitle_->font()).horizontalAdvance(appTitleText_);
    // Three items have two gaps between them; a header action adds a fourth item and a third gap.
    int gaps = 2;
    if (headerAction_) {
        need += widthOf(headerAction_);
        ++gaps;
    }
    need += gaps * headerRow_->spacing();
    return std::max(kExpandedWidth, static_cast<int>(std::ceil(need)));
}

void MacShellScaffold::fitSidebarWidth() {
    // The title's font filter is installed before collapse_ exists, so a null collapse_ is
    // skipped. Collapsed widths are fixed, and a running animation keeps its own end value.
    if (collapsed_ || !collapse_ || (animation_ && animation_->state() == QAbstractAnimation::Running)) return;
    const int target = sidebarWidth();
    // The width is set only when it differs, which avoids a needless relayout.
    if (sidebar_->minimumWidth() != target || sidebar_->maximumWidth() != target) sidebar_->setFixedWidth(target);
}

SidebarTile* MacShellScaffold::tile(const QString& key) const {
    for (SidebarTile* t : tiles_)
        if (t->item().key == key) return t;
    return nullptr;
}

void MacShellScaffold::applyCollapsed() {
    // The glyph and the tooltip name the action the button will take next.
    collapse_->setGlyph(collapsed_ ? MacGlyph::chevronRight : MacGlyph::chevronLeft);
    collapse_->setToolTip(collapsed_ ? QStringLiteral("展开侧栏") : QStringLiteral("收起侧栏"));
    collapse_->setAccessibleName(collapse_->toolTip());
    for (SidebarTile* t : tiles_) t->setCollapsed(collapsed_);

    // Logo and collapse button move between the expanded row and the collapsed column.
    if (collapsed_) {
        // Each widget leaves its layout before it is reparented into the other header.
        headerRow_->removeWidget(logo_);
        headerRow_->removeWidget(collapse_);
        logo_->setParent(collapsedHeader_);
        collapse_->setParent(collapsedHeader_);
        collapsedHeaderLayout_->addWidget(logo_, 0, Qt::AlignHCenter);
        collapsedHeaderLayout_->addWidget(collapse_, 0, Qt::AlignHCenter);
        header_->hide();
        collapsedHeader_->show();
    } else {
        collapsedHeaderLayout_->removeWidget(logo_);
        collapsedHeaderLayout_->removeWidget(collapse_);
        logo_->setParent(header_);
        collapse_->setParent(header_);
        headerRow_->insertWidget(0, logo_);
        headerRow_->addWidget(collapse_);
        collapsedHeader_->hide();
        header_->show();
    }
    // Reparenting hides a widget, so both are shown again.
    logo_->show();
    collapse_->show();
    if (headerAction_) {
        // The header action may be in either row, so it is removed from both first.
        headerRow_->removeWidget(headerAction_);
        titleRow_->removeWidget(headerAction_);
        if (collapsed_) {
            headerAction_->setParent(titleBar_);
            titleRow_->insertWidget(0, headerAction_, 0, Qt::AlignVCenter);
        } else {
            headerAction_->setParent(header_);
            // In the expanded row, the action sits just before the collapse button.
            headerRow_->insertWidget(headerRow_->indexOf(collapse_), headerAction_);
        }
        headerAction_->show();
    }

    const int target = sidebarWidth();
    // A running animation is stopped before a new width is applied.
    if (animation_) animation_->stop();
    // When animation is off or the shell is hidden, the width is fixed at once, which is also the
    // case during construction.
    if (!animated_ || !isVisible()) {
        sidebar_->setFixedWidth(target);
        return;
    }
    // Animate the fixed width with an ease-out cubic curve.
    sidebar_->setMinimumWidth(0);
    auto* anim = new QPropertyAnimation(sidebar_, "maximumWidth", this);
    anim->setDuration(200);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(sidebar_->width());
    anim->setEndValue(target);
    connect(anim, &QPropertyAnimation::finished, sidebar_, [this, target] { sidebar_->setFixedWidth(target); });
    animation_ = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

bool MacShellScaffold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // A focused tile is scrolled into view with 8 px of room above and below.
        if (auto* tile = qobject_cast<SidebarTile*>(watched)) list_->ensureWidgetVisible(tile, 0, 8);
    }
    if (watched == appTitle_ && event->type() == QEvent::FontChange) fitSidebarWidth();
    if (event->type() == QEvent::MouseButtonDblClick && (watched == strip_ || watched == appTitle_ || watched == title_)) {
        // A double-click on the strip or on either title asks for zoom and is consumed.
        emit zoomRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MacShellScaffold::changeEvent(QEvent* event) {
    // A style change, such as a theme switch, re-applies the palette colours.
    if (event->type() == QEvent::StyleChange) applyLook();
    QWidget::changeEvent(event);
}

void MacShellScaffold::applyLook() {
    const MacPalette& m = MacColors::of(this);
    QString css = QStringLiteral(R"(
QWidget#macSidebar { background: %1; }
QWidget#macTitleBar { background: %2; }
QFrame#macDivider, QFrame#macTitleLine { background: %3; border: none; }
QScrollArea#macNavList, QWidget#macNavListInner { background: transparent; border: none; }
)")
                      .arg(AppTheme::css(m.sidebarBackground), AppTheme::css(m.windowBackground),
                           AppTheme::css(m.separator));
    // Comparing first stops setStyleSheet from raising another StyleChange and calling this again
    // with the same text.
    if (styleSheet() != css) setStyleSheet(css);
}

}  // namespace tavrino
