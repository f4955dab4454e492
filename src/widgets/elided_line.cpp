#include "widgets/elided_line.h"

#include <QEvent>
#include <QFontMetricsF>

namespace tavrino {

QString elidedToWidth(const QString& text, const QFont& font, qreal width, const QPaintDevice* device) {
    const QFontMetricsF fm = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return fm.elidedText(text, Qt::ElideRight, width);
}

ElidedLine::ElidedLine(const QString& text, QWidget* parent) : QLabel(parent) {
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLine::setFullText(const QString& text) {
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    setToolTip(text);
    elide();
}

void ElidedLine::elide() {
    // Before its first layout the label has no width of its own yet: it shows the whole text,
    // which the layout cuts at once when it gives the label its width.
    const QString shown =
        testAttribute(Qt::WA_Resized) ? elidedToWidth(full_, font(), width()) : full_;
    if (shown != text()) QLabel::setText(shown);
}

void ElidedLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

}  // namespace tavrino
