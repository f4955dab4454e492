/*
 * Paints a fixed-size rounded chip sized from its text in a small medium-weight font, with colours
 * chosen by tone and the strong flag. Each setter stores its value and repaints. Only setText also
 * updates the geometry, because only the text changes the size.
 */
#include "widgets/status_chip.h"

#include <QPainter>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"

namespace tavrino {

StatusChip::StatusChip(const QString& text, StatusChipTone tone, bool strong, QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone), strong_(strong) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StatusChip::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StatusChip::setTone(StatusChipTone tone) {
    tone_ = tone;
    update();
}

void StatusChip::setStrong(bool strong) {
    strong_ = strong;
    update();
}

QColor StatusChip::fillColor() const {
    // Positive and warning use their fixed fill whatever the theme or the strong flag. Only a
    // neutral chip reads the palette, where strong swaps the control fill for the primary label
    // colour.
    switch (tone_) {
    case StatusChipTone::positive: return QColor::fromRgba(kPositiveFill);
    case StatusChipTone::warning: return QColor::fromRgba(kWarningFill);
    case StatusChipTone::neutral: break;
    }
    const MacPalette& m = MacColors::of(this);
    return strong_ ? m.primaryLabel : m.controlFill;
}

QColor StatusChip::textColor() const {
    // Coloured tones always get white text. A strong neutral chip asks the theme for the colour
    // drawn on primary at the current brightness.
    if (tone_ != StatusChipTone::neutral) return Qt::white;
    if (strong_) return AppTheme::onPrimary(MacColors::brightnessOf(this));
    return MacColors::of(this).secondaryLabel;
}

QFont StatusChip::chipFont() const {
    QFont f = font();
    f.setPixelSize(textPx(11));
    f.setWeight(QFont::Medium);
    return f;
}

QSize StatusChip::sizeHint() const {
    const QFontMetrics fm(chipFont());
    // The padding is 8 pixels on each side and 3 above and below, so a 40-pixel text with a
    // 14-pixel line gives 56 by 20.
    return {fm.horizontalAdvance(text_) + 16, fm.height() + 6};
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setPen(textColor());
    p.setFont(chipFont());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace tavrino
