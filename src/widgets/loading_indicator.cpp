/*
 * Draws a spinner: a faint full circle with a 100-degree arc over it. The arc turns 6 degrees
 * every 16 ms while the widget is shown.
 */
#include "widgets/loading_indicator.h"

#include <QPainter>

#include "theme/mac_palette.h"

namespace tavrino {

LoadingIndicator::LoadingIndicator(QWidget* parent, int diameter) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 60 ticks of 6 degrees take the arc round about once a second; the modulo keeps the angle
        // in 0–359.
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void LoadingIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MacPalette& m = MacColors::of(this);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPen track(m.separator, 2);
    p.setPen(track);
    p.drawEllipse(r);
    QPen arc(m.primaryLabel, 2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    p.drawArc(r, -angle_ * 16, 100 * 16);
}

}  // namespace tavrino
