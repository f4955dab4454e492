/*
 * Runs the cross-fade by grabbing the window into a pixmap, applying the change, then covering the
 * window with a label that shows the grab. An opacity effect on that label is animated from 1 to
 * 0. The cover is found again by object name among the direct children, which lets a new fade
 * delete the running one.
 */
#include "theme/theme_transition.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>

namespace tavrino {
namespace {
const char* const kCoverName = "themeCrossFade";
}

QWidget* runningThemeFade(QWidget* window) {
    return window ? window->findChild<QLabel*>(QLatin1String(kCoverName), Qt::FindDirectChildrenOnly) : nullptr;
}

void crossFadeTheme(QWidget* window, std::chrono::milliseconds duration, const std::function<void()>& change) {
    // Null, hidden, or a duration of zero or less: change still runs, with no cover.
    if (!window || !window->isVisible() || duration.count() <= 0) {
        change();
        return;
    }
    // The old look as it shows now, a running fade included, then the new theme under it.
    const QPixmap before = window->grab();
    delete runningThemeFade(window);
    change();

    auto* cover = new QLabel(window);
    cover->setObjectName(QLatin1String(kCoverName));
    // Clicks pass through the picture to the new look while it fades.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    cover->setPixmap(before);
    // Sized once; a window resize during the fade does not resize the cover.
    cover->setGeometry(window->rect());
    auto* opacity = new QGraphicsOpacityEffect(cover);
    opacity->setOpacity(1.0);
    cover->setGraphicsEffect(opacity);
    cover->show();
    cover->raise();

    // Parented to the cover, which deletes itself when the animation finishes. Deleting the cover
    // early, as a new fade does, takes the animation and the effect with it.
    auto* fade = new QPropertyAnimation(opacity, "opacity", cover);
    fade->setDuration(static_cast<int>(duration.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    fade->start();
}

}  // namespace tavrino
