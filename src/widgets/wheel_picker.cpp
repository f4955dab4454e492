/*
 * Draws a list of strings as a vertical wheel, with the current item in a rounded band at the
 * middle. Every change of index goes through setCurrentIndex, either directly or through step.
 * That method clamps the index, repaints and emits currentIndexChanged only when the index really
 * changes. The drag fields are set on press, read on move and cleared on release, and release uses
 * them to decide whether the gesture was a click.
 */
#include "widgets/wheel_picker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

#include "theme/mac_palette.h"
#include "theme/text_scale.h"

namespace tavrino {

WheelPicker::WheelPicker(QStringList items, QWidget* parent) : QWidget(parent), items_(std::move(items)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// With five items, 9 clamps to 4 and -3 clamps to 0. An empty list, or a clamped index equal to
// the current one, returns without a repaint or a signal.
void WheelPicker::setCurrentIndex(int index) {
    if (items_.isEmpty()) return;
    index = std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
    if (index == current_) return;
    current_ = index;
    setAccessibleName(items_.at(current_));
    update();
    emit currentIndexChanged(current_);
}

void WheelPicker::step(int steps) { setCurrentIndex(current_ + steps); }

void WheelPicker::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double mid = height() / 2.0;
    const QRectF band(4, mid - kItemHeight / 2.0, width() - 8, kItemHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(m.controlFill);
    p.drawRoundedRect(band, 8, 8);
    if (hasFocus()) {
        QColor ring = m.primaryLabel;
        ring.setAlphaF(0.35);
        p.setPen(QPen(ring, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(band, 8, 8);
    }
    QFont f = font();
    f.setPixelSize(textPx(16));
    p.setFont(f);
    // This is half the height in rows, plus one for the partly visible rows at the edges: a height
    // of 180 gives ceil(90 / 36) + 1 = 4.
    const int reach = static_cast<int>(std::ceil(mid / kItemHeight)) + 1;
    for (int d = -reach; d <= reach; ++d) {
        const int i = current_ + d;
        if (i < 0 || i >= items_.size()) continue;
        const QRectF row(0, mid - kItemHeight / 2.0 + d * kItemHeight, width(), kItemHeight);
        QColor c = m.primaryLabel;
        // Neighbours fade with their distance from the band.
        c.setAlphaF(d == 0 ? 1.0 : std::max(0.18, 0.62 - 0.2 * (std::abs(d) - 1)));
        p.setPen(c);
        p.drawText(row, Qt::AlignCenter, items_.at(i));
    }
}

void WheelPicker::wheelEvent(QWheelEvent* event) {
    // Each whole 120 of summed delta is one step and the rest carries over, so deltas of 50, 50
    // and 50 give one step up and a rest of 30.
    wheelRest_ += event->angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ %= 120;
    if (steps != 0) step(-steps);
    event->accept();
}

void WheelPicker::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: step(-1); break;
    case Qt::Key_Down: step(1); break;
    case Qt::Key_PageUp: step(-5); break;
    case Qt::Key_PageDown: step(5); break;
    case Qt::Key_Home: setCurrentIndex(0); break;
    case Qt::Key_End: setCurrentIndex(static_cast<int>(items_.size()) - 1); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void WheelPicker::mousePressEvent(QMouseEvent* event) {
    dragging_ = true;
    moved_ = false;
    dragStartY_ = event->position().y();
    dragStartIndex_ = current_;
    setFocus(Qt::MouseFocusReason);
}

void WheelPicker::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    // The index is measured from the press position, so rounding never accumulates: dragging down
    // 55 px gives lround(1.53) = 2 items earlier.
    const double dy = event->position().y() - dragStartY_;
    if (std::abs(dy) > 3) moved_ = true;
    setCurrentIndex(dragStartIndex_ - static_cast<int>(std::lround(dy / kItemHeight)));
}

void WheelPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && !moved_) {
        // A click on a neighbour turns the wheel to it.
        const double offset = event->position().y() - height() / 2.0;
        // At a height of 180, a click at y 150 is 60 px down, so lround(1.67) = 2 items later; a
        // click within 18 px of the middle changes nothing.
        setCurrentIndex(current_ + static_cast<int>(std::lround(offset / kItemHeight)));
    }
    dragging_ = false;
}

}  // namespace tavrino
