/*
 * Paints the logo clipped to a rounded square: the bundled picture when it loads, else a filled
 * square with a bold centred character.
 */
#include "ui/app_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"

namespace tavrino {

AppLogo::AppLogo(int size, int radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setFixedSize(size, size);
}

void AppLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.setClipPath(clip);
    // Loaded once per process on first paint; a missing resource gives a null pixmap, and the
    // fallback is drawn on every paint.
    static const QPixmap picture(QStringLiteral(":/assets/logo.png"));
    if (!picture.isNull()) {
        p.drawPixmap(rect(), picture);
        return;
    }
    const Brightness b = MacColors::brightnessOf(this);
    p.fillRect(rect(), MacColors::of(this).primaryLabel);
    QFont f = font();
    // Nine sixteenths of the height, at least 8 px: a 48 px logo gets 27 px.
    f.setPixelSize(std::max(8, height() * 9 / 16));
    f.setWeight(QFont::Bold);
    p.setFont(f);
    // Colours follow the brightness of the widget's tree at paint time.
    p.setPen(AppTheme::onPrimary(b));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("岚"));
}

}  // namespace tavrino
