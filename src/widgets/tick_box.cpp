/*
 * Paints a check box from the theme palette: a rounded 16 px box, a tick drawn as a path, a focus
 * ring, and a caption with an optional smaller second line. The sizes come from the text-scaled
 * fonts, so sizeHint and paintEvent use the same metrics and offsets. With no caption the size
 * policy is fixed to the box alone; Return and Enter click the box like Space.
 */
#include "widgets/tick_box.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "widgets/focus_ring.h"

namespace tavrino {

TickBox::TickBox(const QString& text, const QString& detail, bool boldText, QWidget* parent)
    : QCheckBox(text, parent), detail_(detail), bold_(boldText) {
    // The caption doubles as the accessible name. A box without a caption is given none here.
    if (!text.isEmpty()) setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    // Without text the box keeps its fixed square size. With text it may grow horizontally.
    setSizePolicy(text.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont TickBox::textFont() const {
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(bold_ ? QFont::DemiBold : QFont::Normal);
    return f;
}

QFont TickBox::detailFont() const {
    QFont f = font();
    f.setPixelSize(textPx(11));
    return f;
}

QSize TickBox::sizeHint() const {
    // With no caption the hint is just the box plus 2 px, leaving room for the half-pixel outline.
    if (text().isEmpty()) return {kBox + 2, kBox + 2};
    const QFontMetrics fm(textFont());
    int h = fm.height();
    int w = fm.horizontalAdvance(text());
    if (!detail_.isEmpty()) {
        const QFontMetrics dm(detailFont());
        h += 2 + dm.height();
        w = std::max(w, dm.horizontalAdvance(detail_));
    }
    return {kBox + kGap + w + 4, std::max(kBox, h) + 8};
}

void TickBox::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click the box. All other keys, Space included, keep QCheckBox's own
    // handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void TickBox::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool enabled = isEnabled();
    // Without a detail line the box is centred vertically. With one, it sits at 5 px to line up
    // with the caption, which is drawn from y = 4.
    const int top = detail_.isEmpty() ? (height() - kBox) / 2 : 5;
    // The half-pixel offsets put the antialiased outline on pixel centres.
    const QRectF box(1.5, top + 0.5, kBox - 1, kBox - 1);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? m.primaryLabel : m.quaternaryLabel);
    } else {
        p.setPen(QPen(enabled && underMouse() ? m.tertiaryLabel : m.outline, 1.2));
        p.setBrush(enabled ? m.surface : m.controlFill);
    }
    p.drawRoundedRect(box, 4, 4);
    if (isChecked()) {
        p.setPen(QPen(AppTheme::onPrimary(MacColors::brightnessOf(this)), 1.8, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        // The tick's three points are given as fractions of the box, so the mark scales with the
        // box.
        path.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
        path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        path.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        p.drawPath(path);
    }
    // The ring is drawn around the whole row rather than just the box.
    if (showsFocusRing(this)) {
        QColor ring = m.primaryLabel;
        ring.setAlphaF(0.45);
        p.setPen(QPen(ring, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    if (text().isEmpty()) return;
    const int x = kBox + kGap;
    p.setPen(enabled ? m.primaryLabel : m.tertiaryLabel);
    p.setFont(textFont());
    const QFontMetrics fm(textFont());
    if (detail_.isEmpty()) {
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    p.drawText(QRect(x, 4, width() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setPen(m.tertiaryLabel);
    p.setFont(detailFont());
    const QFontMetrics dm(detailFont());
    // The detail line starts 2 px below the caption, which matches the 2 px that sizeHint adds.
    p.drawText(QRect(x, 4 + fm.height() + 2, width() - x, dm.height()), Qt::AlignLeft | Qt::AlignVCenter, detail_);
}

}  // namespace tavrino
