#include "widgets/mac_combo_box.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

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

void MacComboBox::showPopup() {
    QComboBox::showPopup();
    // Under the theme's sheet the toolkit sizes the list a row short (two items open one row high,
    // the text cut): the list grows to hold its rows. It never grows over the box: a list below
    // that the screen cannot hold goes above the box when it fits there, a list above grows upwards.
    QAbstractItemView* list = view();
    QWidget* popup = list->window();
    if (!popup || !popup->isVisible()) return;
    int rows = 0;
    for (int r = 0, n = std::min(count(), maxVisibleItems()); r < n; ++r) rows += list->sizeHintForRow(r);
    const int wanted = rows + 2 * list->frameWidth() + (popup->height() - list->height());
    const QRect box(mapToGlobal(QPoint(0, 0)), size());
    const bool above = popup->geometry().bottom() < box.top() + box.height() / 2;
    QRect g = popup->geometry();
    const int height = std::max(g.height(), wanted);
    if (above) {
        // The toolkit may leave a list above touching the box's top row: it ends above the box.
        g.setBottom(std::min(g.bottom(), box.top() - 1));
        g.setTop(g.bottom() - height + 1);
    } else {
        g.setHeight(height);
    }
    if (g == popup->geometry()) return;
    if (const QScreen* screen = popup->screen()) {
        const QRect room = screen->availableGeometry();
        if (!above && g.bottom() > room.bottom()) {
            if (box.top() - room.top() >= wanted) g.moveBottom(box.top() - 1);
            else g.setBottom(room.bottom());  // room for part of it only: the list scrolls
        }
        if (g.top() < room.top()) g.setTop(room.top());
    }
    popup->setGeometry(g);
    list->scrollTo(list->currentIndex());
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
