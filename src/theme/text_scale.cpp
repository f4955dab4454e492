#include "theme/text_scale.h"

#include <QApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace tavrino {
namespace {

double& currentScale() {
    static double scale = 1.0;
    return scale;
}

constexpr const char* kOriginalSheet = "tavrinoUnscaledSheet";
constexpr const char* kScaledSheet = "tavrinoScaledSheet";

// Pages and dialogs give many texts a fixed size in their own style sheets. This watch puts every such
// sheet at the text scale when it is set, polished or restyled (a theme or scale change restyles the
// whole window), keeping the sheet as written so that the next scale starts from it again.
class TextScaleWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() != QEvent::StyleChange && event->type() != QEvent::Polish) || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        const QString sheet = w->styleSheet();
        if (sheet.isEmpty() || w->property(kTextScaledProperty).toBool()) return false;
        const QVariant scaled = w->property(kScaledSheet);
        const QString original =
            scaled.isValid() && scaled.toString() == sheet ? w->property(kOriginalSheet).toString() : sheet;
        if (!original.contains(QStringLiteral("font-size"))) return false;
        const QString wanted = scaledCss(original);
        if (wanted == sheet) return false;
        // A widget that puts its own sheet back while restyled stays as its code wrote it, rather than
        // the two taking turns for ever.
        if (busy_ == w) return false;
        w->setProperty(kOriginalSheet, original);
        w->setProperty(kScaledSheet, wanted);
        QWidget* outer = busy_;
        busy_ = w;
        w->setStyleSheet(wanted);  // raises another StyleChange, which finds the sheet scaled
        busy_ = outer;
        return false;
    }

private:
    QWidget* busy_ = nullptr;
};

}  // namespace

double textScale() { return currentScale(); }

void setTextScale(double scale) { currentScale() = scale > 0 && std::isfinite(scale) ? scale : 1.0; }

int textPx(double designPx) { return static_cast<int>(std::lround(designPx * currentScale())); }

QString scaledCss(const QString& css) {
    if (currentScale() == 1.0 || !css.contains(QStringLiteral("font-size"))) return css;
    static const QRegularExpression size(QStringLiteral("font-size:\\s*(\\d+(?:\\.\\d+)?)px"));
    QString out;
    qsizetype last = 0;
    for (auto it = size.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += css.mid(last, m.capturedStart() - last);
        out += QStringLiteral("font-size: %1px").arg(textPx(m.captured(1).toDouble()));
        last = m.capturedEnd();
    }
    return out + css.mid(last);
}

void watchStyleSheetsForTextScale() {
    static TextScaleWatch* watch = nullptr;
    if (watch || !qApp) return;
    watch = new TextScaleWatch;
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
}

}  // namespace tavrino
