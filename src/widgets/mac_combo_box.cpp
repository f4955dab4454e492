#include "widgets/mac_combo_box.h"

#include <QPainter>
#include <QStyle>
#include <QWheelEvent>

#include "theme/mac_palette.h"
#include "widgets/mac_icons.h"

namespace tavrino {
namespace {
constexpr int kChevronZone = 30;  // room the theme's rule keeps free on the right for the chevron
}

MacComboBox::MacComboBox(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::StrongFocus);  // not WheelFocus: a wheel passing over it neither focuses nor changes it
    // The theme's rule for the role keeps the text clear of the chevron and hides the platform's arrow.
    setProperty("macRole", QStringLiteral("box"));
    connect(this, &QComboBox::currentIndexChanged, this, &MacComboBox::markPlaceholder);
}

void MacComboBox::showEvent(QShowEvent* event) {
    markPlaceholder();  // a box shown with no items never changes its index
    QComboBox::showEvent(event);
}

void MacComboBox::markPlaceholder() {
    restyle("placeholderShown", currentIndex() < 0 && !placeholderText().isEmpty());
}

void MacComboBox::restyle(const char* name, bool value) {
    if (property(name).toBool() == value) return;
    setProperty(name, value);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void MacComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // to the scroll area around the form
        return;
    }
    QComboBox::wheelEvent(event);
}

void MacComboBox::setCompact(bool compact) { restyle("compact", compact); }

void MacComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const MacPalette& m = MacColors::of(this);
    paintGlyph(p, MacGlyph::chevronDown, QRectF(width() - kChevronZone + 2, (height() - 12) / 2.0, 12, 12),
               isEnabled() ? m.secondaryLabel : m.tertiaryLabel);
}

}  // namespace tavrino
