#include "widgets/mac_combo_box.h"

#include <QPainter>
#include <QWheelEvent>

#include "theme/mac_palette.h"
#include "widgets/mac_icons.h"

namespace tavrino {
namespace {
constexpr int kChevronZone = 30;  // room kept free on the right for the chevron
}

MacComboBox::MacComboBox(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::StrongFocus);  // not WheelFocus: a wheel passing over it neither focuses nor changes it
    setBoxStyle(14, 14);
}

void MacComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // to the scroll area around the form
        return;
    }
    QComboBox::wheelEvent(event);
}

void MacComboBox::setBoxStyle(int leftPadding, int fontPx) {
    setStyleSheet(QStringLiteral("QComboBox { padding: 0 %1px 0 %2px; font-size: %3px; }"
                                 "QComboBox::drop-down { border: none; background: transparent; width: %4px; }"
                                 "QComboBox::down-arrow { image: none; width: 0; height: 0; }")
                      .arg(kChevronZone + 4)
                      .arg(leftPadding)
                      .arg(fontPx)
                      .arg(kChevronZone));
}

void MacComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const MacPalette& m = MacColors::of(this);
    paintGlyph(p, MacGlyph::chevronDown, QRectF(width() - kChevronZone + 2, (height() - 12) / 2.0, 12, 12),
               isEnabled() ? m.secondaryLabel : m.tertiaryLabel);
}

}  // namespace tavrino
