/*
 * Paints and sizes a checkable chip in one of four looks, taking every colour from the palette of
 * the widget's tree. The checked state is the selection, and only setSelected changes it, because
 * nextCheckState does nothing; a click or Enter only emits clicked. The width comes from the label
 * measured in the selected font, plus an optional count badge, and painting recomputes the same
 * widths so the label and badge line up with the size hint. ChipTrack paints the rounded
 * background that segment chips sit on.
 */
#include "widgets/chip_button.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "widgets/focus_ring.h"

namespace tavrino {

namespace {
// Space between the label and the count badge; countWidth includes it, and paintEvent subtracts it
// again to get the badge's own width.
constexpr int kCountGap = 6;
}

ChipButton::ChipButton(const QString& text, ChipLook look, QWidget* parent) : QAbstractButton(parent), look_(look) {
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    // Segment chips stretch horizontally to share their track, while the other looks stay at their
    // size hint.
    setSizePolicy(look == ChipLook::segment ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipButton::setSelected(bool on) {
    // This is set before the early return, so the description follows every call even when the
    // checked state is already right.
    setAccessibleDescription(on ? QStringLiteral("已选择") : QString());
    if (isChecked() == on) return;
    setChecked(on);
    updateGeometry();
    update();
}

void ChipButton::setCount(std::optional<int> count) {
    if (count_ == count) return;
    count_ = count;
    updateGeometry();
    update();
}

QFont ChipButton::labelFont(bool selected) const {
    QFont f = font();
    switch (look_) {
    case ChipLook::outlined:
        f.setPixelSize(textPx(13));
        f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
        break;
    case ChipLook::filled:
    case ChipLook::soft:
        f.setPixelSize(textPx(12));
        f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
        break;
    case ChipLook::segment:
        f.setPixelSize(textPx(14));
        f.setWeight(selected ? QFont::Bold : QFont::Normal);
        break;
    }
    return f;
}

QFont ChipButton::countFont() const {
    QFont f = font();
    f.setPixelSize(textPx(11));
    f.setWeight(QFont::DemiBold);
    return f;
}

int ChipButton::countWidth() const {
    if (!count_) return 0;
    // The badge is the number's width plus 10 px of padding, at least 18 px, plus the gap: a count
    // whose text is 5 px wide gives 6 + max(18, 15) = 24.
    return kCountGap + std::max(18, QFontMetrics(countFont()).horizontalAdvance(QString::number(*count_)) + 10);
}

QSize ChipButton::sizeHint() const {
    // Measured bold, so that selecting a chip never changes its width.
    const QFontMetrics fm(labelFont(true));
    const int content = fm.horizontalAdvance(text()) + countWidth();
    switch (look_) {
    // The outlined height follows the label font. For example, a 30 px label with no count gives a
    // width of max(64, 58) = 64 px.
    case ChipLook::outlined: return {std::max(64, content + 28), fm.height() + 14};
    case ChipLook::filled: return {std::max(44, content + 24), 28};
    case ChipLook::soft: return {std::max(44, content + 24), 30};
    case ChipLook::segment: return {content + 24, 34};
    }
    // This is reached only for a look value outside the four cases.
    return {content + 24, 32};
}

void ChipButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits clicked without changing the selection, because nextCheckState is empty.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ChipButton::changeEvent(QEvent* event) {
    // Both change the label's metrics, so the layout must ask for sizeHint again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

void ChipButton::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool on = isChecked();
    const bool hot = isEnabled() && (underMouse() || isDown());
    // The box is inset by half a pixel so that 1 px strokes fall on whole pixels instead of
    // blurring across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor textColor = m.secondaryLabel;
    QColor ring = m.primaryLabel;
    ring.setAlphaF(0.5);
    switch (look_) {
    case ChipLook::outlined:
        p.setPen(QPen(on ? m.primaryLabel : hot ? m.tertiaryLabel : m.separator, 1));
        p.setBrush(on ? m.primaryLabel : m.surface);
        p.drawRoundedRect(box, 8, 8);
        if (on) {
            textColor = m.surface;
            // The selected outlined chip is filled with the primary label colour, so its text and
            // focus ring switch to the surface colour to stay visible.
            ring = m.surface;
            ring.setAlphaF(0.6);
        }
        if (showsFocusRing(this)) {
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
        }
        break;
    case ChipLook::filled: {
        QColor fill = on ? m.primaryLabel : hot ? m.separator : m.controlFill;
        p.setPen(showsFocusRing(this) ? QPen(on ? m.outline : m.primaryLabel, 1.2) : Qt::NoPen);
        p.setBrush(fill);
        const double r = box.height() / 2;
        p.drawRoundedRect(box, r, r);
        textColor = on ? AppTheme::onPrimary(MacColors::brightnessOf(this)) : m.primaryLabel;
        break;
    }
    case ChipLook::soft:
        p.setPen(QPen(on ? m.primaryLabel : m.separator, 1));
        p.setBrush(on || hot ? m.controlFill : m.surface);
        p.drawRoundedRect(box, 8, 8);
        if (on) textColor = m.primaryLabel;
        if (showsFocusRing(this)) {
            ring.setAlphaF(0.45);
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 6, 6);
        }
        break;
    case ChipLook::segment:
        if (on) {
            p.setPen(QPen(m.separator, 1));
            p.setBrush(m.selectedFill);
            p.drawRoundedRect(box, 8, 8);
            textColor = m.primaryLabel;
        } else if (underMouse()) {
            QColor veil = m.primaryLabel;
            veil.setAlphaF(0.05);
            p.setPen(Qt::NoPen);
            p.setBrush(veil);
            p.drawRoundedRect(box, 8, 8);
        }
        if (showsFocusRing(this)) {
            ring.setAlphaF(0.45);
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
        }
        break;
    }
    // Disabled chips in every look use the tertiary label colour for both the text and the badge.
    if (!isEnabled()) textColor = m.tertiaryLabel;

    const QFont f = labelFont(on);
    const QFontMetrics fm(f);
    const int textW = fm.horizontalAdvance(text());
    const int badgeW = countWidth();
    // The label and badge are centred together as one group, and left is where the label starts.
    const int left = (width() - textW - badgeW) / 2;
    p.setFont(f);
    p.setPen(textColor);
    if (!count_) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    p.drawText(QRect(left, 0, textW, height()), Qt::AlignCenter, text());
    const QFontMetrics cm(countFont());
    // The badge is two pixels taller than the count font and centred vertically, and its width
    // excludes the gap.
    const QRectF badge(left + textW + kCountGap, (height() - cm.height() - 2) / 2.0, badgeW - kCountGap,
                       cm.height() + 2);
    QColor badgeFill = textColor;
    badgeFill.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(badgeFill);
    p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    p.setFont(countFont());
    p.setPen(textColor);
    p.drawText(badge, Qt::AlignCenter, QString::number(*count_));
}

void ChipTrack::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // In the dark palette the selected fill equals the control fill, so there the track is sunk to
    // the window colour to let the selected chip stand out.
    p.setBrush(m.selectedFill == m.controlFill ? m.windowBackground : m.controlFill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

}  // namespace tavrino
