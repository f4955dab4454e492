/*
 * Paints a rounded push button in one of four styles and runs a stored action when it is clicked.
 * refreshEnabled derives the enabled state from whether an action is set and whether the button is
 * loading, and each setter that changes either one calls it. sizeHint builds the size from the
 * caption font, per-style padding and a minimum box, with an optional fixed height. paintEvent
 * uses the same font and padding, so the caption fits the width it asked for. While loading, every
 * style except plain swaps the caption for a spinner, turned by a 40 ms timer.
 */
#include "widgets/mac_button.h"

#include <cmath>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "widgets/focus_ring.h"
#include "widgets/elided_line.h"

namespace tavrino {

MacButton::MacButton(const QString& label, MacButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    spin_.setInterval(40);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // 30 degrees every 40 ms takes the arc round once each 480 ms; the timer runs only while
        // the spinner shows.
        spinAngle_ = (spinAngle_ + 30) % 360;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Runs the action only when one is set and the button is not loading.
        if (action_ && !loading_) action_();
    });
    refreshEnabled();
}

void MacButton::setLabel(const QString& label) {
    setText(label);
    // The width that sizeHint reports depends on the caption, so the layout is told to ask again.
    updateGeometry();
    update();
}

void MacButton::setStyle(MacButtonStyle style) {
    style_ = style;
    updateGeometry();
    update();
}

void MacButton::setOnPressed(std::function<void()> action) {
    action_ = std::move(action);
    // Passing an empty function disables the button through refreshEnabled.
    refreshEnabled();
}

void MacButton::setLoading(bool loading) {
    // Returns early when nothing changes, so the timer is not restarted.
    if (loading_ == loading) return;
    loading_ = loading;
    // A plain button that is loading gets no spinner and no running timer; it is only disabled.
    if (showsSpinner()) spin_.start();
    else spin_.stop();
    refreshEnabled();
    update();
}

void MacButton::setExpand(bool expand) {
    // Only the horizontal policy changes; the height stays Fixed.
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void MacButton::setButtonHeight(std::optional<int> height) {
    height_ = height;
    updateGeometry();
    update();
}

void MacButton::refreshEnabled() { setEnabled(action_ && !loading_); }

QMargins MacButton::padding() const {
    if (style_ == MacButtonStyle::plain) return {10, 8, 10, 8};
    // With a fixed height, the vertical padding is dropped and height_ alone sets the height.
    if (height_) return {14, 0, 14, 0};
    return {18, 12, 18, 12};
}

QSize MacButton::minimumBox() const {
    // A fixed height replaces the style's minimum height; the minimum width stays 64.
    if (height_) return {64, *height_};
    switch (style_) {
    case MacButtonStyle::secondary: return {64, 40};
    case MacButtonStyle::surface: return {64, 44};
    case MacButtonStyle::primary: return {64, 40};
    case MacButtonStyle::plain: return {64, 36};
    }
    // Reached only for a value outside the four enumerators.
    return {64, 40};
}

QFont MacButton::captionFont() const {
    QFont f = font();
    f.setPixelSize(textPx(14));
    f.setWeight(style_ == MacButtonStyle::primary ? QFont::DemiBold : QFont::Medium);
    return f;
}

QSize MacButton::sizeHint() const {
    const QFontMetrics fm(captionFont());
    const QMargins pad = padding();
    // Rounded up from the exact advance: a box one fraction too narrow makes the paint elide.
    const int advance = static_cast<int>(std::ceil(QFontMetricsF(captionFont()).horizontalAdvance(text())));
    // A spinner needs at least 16 px of inner width, even when the caption is shorter.
    const int textW = showsSpinner() ? std::max(kSpinnerSize, advance) : advance;
    // Example: secondary style, caption 40 wide, font height 20 gives 76×44, which already covers
    // the 64×40 minimum. With height_ 32 the padding is 14 a side, so the result is 68 wide and
    // forced to 32 high.
    QSize s(textW + pad.left() + pad.right(), fm.height() + pad.top() + pad.bottom());
    const QSize min = minimumBox();
    s = s.expandedTo(min);
    // Plain skips the forced height, so it can end up taller than height_ when its padded text
    // needs more.
    if (height_ && style_ != MacButtonStyle::plain) s.setHeight(*height_);
    return s;
}

// The minimum equals the hint, so a layout never squeezes the caption below its measured width.
QSize MacButton::minimumSizeHint() const { return sizeHint(); }

void MacButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter press the button only when it is enabled; every other key, Space included,
    // goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MacButton::changeEvent(QEvent* event) {
    // Both events change what sizeHint measures, so the layout is told to ask again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

void MacButton::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    const Brightness b = MacColors::brightnessOf(this);
    const bool enabled = isEnabled();
    // Hover and press veils are left out while the button is disabled.
    const bool hovered = enabled && underMouse();
    const bool pressed = enabled && isDown();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Inset by half a pixel so that a 1 px border lands on whole pixels instead of blurring across
    // two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    QColor textColor = m.primaryLabel;
    switch (style_) {
    case MacButtonStyle::primary:
        // Unavailable: the quiet control fill with the muted caption the outlined styles use,
        // which stays legible in the dark theme (the on-primary colour on a mid grey did not).
        // Busy keeps the filled look, so that its on-primary spinner shows.
        fill = enabled || loading_ ? m.primaryLabel : m.controlFill;
        textColor = enabled || loading_ ? AppTheme::onPrimary(b) : m.tertiaryLabel;
        break;
    case MacButtonStyle::secondary:
        fill = m.surface;
        border = m.outline;
        textColor = enabled ? m.primaryLabel : m.tertiaryLabel;
        break;
    case MacButtonStyle::surface:
        fill = m.surface;  // also when disabled
        border = m.separator;
        textColor = enabled ? m.primaryLabel : m.tertiaryLabel;
        break;
    case MacButtonStyle::plain:
        textColor = enabled ? m.primaryLabel : m.tertiaryLabel;
        break;
    }

    // Plain has neither fill nor border, so no box is drawn for it.
    if (fill.alpha() > 0 || border.alpha() > 0) {
        p.setPen(border.alpha() > 0 ? QPen(border, 1) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, kRadius, kRadius);
    }
    // Hover and press overlays: the surface style uses controlFill at 35 %, the others a light
    // veil of the text colour.
    if (hovered || pressed) {
        QColor veil = style_ == MacButtonStyle::surface ? m.controlFill : textColor;
        veil.setAlphaF(style_ == MacButtonStyle::surface ? 0.35 : (pressed ? 0.16 : 0.08));
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(box, kRadius, kRadius);
    }
    // The ring is inset one pixel further, with a radius one smaller, so it follows the outline
    // just inside the box; a disabled button shows none.
    if (showsFocusRing(this) && enabled) {
        QColor ring = m.primaryLabel;
        ring.setAlphaF(0.45);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }

    if (showsSpinner()) {
        const QColor c = style_ == MacButtonStyle::primary ? AppTheme::onPrimary(b) : m.primaryLabel;
        // The spinner square is centred in the button and shrunk by one pixel on each side, so the
        // 2 px pen stays inside the 16 px box.
        const QRectF arc(width() / 2.0 - kSpinnerSize / 2.0 + 1, height() / 2.0 - kSpinnerSize / 2.0 + 1,
                         kSpinnerSize - 2, kSpinnerSize - 2);
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A 270-degree arc; Qt angles are in sixteenths, and the negated start turns the arc
        // clockwise as spinAngle_ grows.
        p.drawArc(arc, -spinAngle_ * 16, 270 * 16);
        // Returns before the caption is drawn, so the spinner takes its place.
        return;
    }
    p.setPen(textColor);
    p.setFont(captionFont());
    const QMargins pad = padding();
    // Only the horizontal padding is removed; AlignCenter then centres the caption over the full
    // height.
    const QRect textBox = rect().marginsRemoved(QMargins(pad.left(), 0, pad.right(), 0));
    // Measured the way sizeHint measures (exact advances): whole-pixel metrics round each
    // glyph and cut captions with Latin letters that fit ("导出 Excel").
    p.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, elidedToWidth(text(), captionFont(), textBox.width()));
}

}  // namespace tavrino
