/*
 * Draws the customer-service card: a fixed square that paints the bundled picture clipped to
 * rounded corners, or, when that resource is missing, a framed rounded square with a centred
 * label, above a small caption. The pixmap is loaded once and shared by hasPicture() and every
 * paint.
 */
#include "ui/kefu_qr_card.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "theme/mac_palette.h"
#include "theme/text_scale.h"

namespace tavrino {
namespace {

const QPixmap& kefuPixmap() {
    // The function-local static loads the resource on first use only; a null pixmap means it could
    // not be loaded.
    static const QPixmap picture(QStringLiteral(":/assets/kefu.png"));
    return picture;
}

class QrPicture : public QWidget {
public:
    QrPicture(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (!kefuPixmap().isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(rect()), KefuQrCard::kRadius, KefuQrCard::kRadius);
            p.setClipPath(clip);
            p.drawPixmap(rect(), kefuPixmap());
            return;
        }
        const MacPalette& m = MacColors::of(this);
        p.setPen(QPen(m.separator, 1));
        p.setBrush(m.controlFill);
        p.drawRoundedRect(box, KefuQrCard::kRadius, KefuQrCard::kRadius);
        QFont f = font();
        // The label is a fifth of the height but at least 10 px, so the default size of 112 gives
        // 22 px.
        f.setPixelSize(std::max(10, height() / 5));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(m.tertiaryLabel);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("客服"));
    }
};

}  // namespace

bool KefuQrCard::hasPicture() { return !kefuPixmap().isNull(); }

KefuQrCard::KefuQrCard(int size, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    picture_ = new QrPicture(size, this);
    // The picture carries the caption as its accessible name, so a screen reader announces what
    // the code is for.
    picture_->setAccessibleName(QString::fromUtf8(kCaption));
    col->addWidget(picture_, 0, Qt::AlignHCenter);
    caption_ = new QLabel(QString::fromUtf8(kCaption), this);
    caption_->setProperty("macRole", "secondary");
    caption_->setAlignment(Qt::AlignHCenter);
    QFont f = caption_->font();
    f.setPixelSize(textPx(12));
    caption_->setFont(f);
    col->addWidget(caption_, 0, Qt::AlignHCenter);
    // A fixed size policy keeps the card at its hint instead of stretching in its parent's layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace tavrino
