/*
 * Shows a short message as a banner that slides down from the top of the host window, stays for a
 * while, then slides back up and deletes itself. showTopToast picks the host window, deletes any
 * banner on screen straight away, and stores the new one in a static QPointer, so there is at most
 * one banner through this path. The banner follows its window's resizes and newly added children
 * to keep its full width and stay on top. A single-shot timer calls dismiss, which slides the
 * banner out, emits dismissed, clears the slot if it still points here and deletes the banner
 * later.
 */
#include "widgets/top_toast.h"

#include <QDialog>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "widgets/whole_words.h"

namespace tavrino {
namespace {

QPointer<TopSnackBanner>& currentSlot() {
    // QPointer becomes null by itself once the banner is deleted, for example along with its
    // window.
    static QPointer<TopSnackBanner> slot;
    return slot;
}

}  // namespace

// Dialogs are windows of their own in Qt, above the main window: a message from inside a dialog
// on screen shows at the top of that dialog, where a banner of the main window would lie beneath
// it (a form's refusal the user could not see). Any other goes to the main window.
void castMessageShadow(QWidget* message) {
    // The shadow effect is parented to the message, so it goes away with it.
    auto* shadow = new QGraphicsDropShadowEffect(message);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    message->setGraphicsEffect(shadow);
}

QWidget* messageHostWindow(QWidget* context) {
    if (!context) return nullptr;
    QWidget* w = context->window();
    // A visible dialog that has a parent keeps the message itself.
    if (w && w->parentWidget() && w->isVisible() && qobject_cast<QDialog*>(w)) return w;
    while (w && w->isWindow() && w->parentWidget()) w = w->parentWidget()->window();
    return w;
}

TopSnackBanner::TopSnackBanner(QWidget* window, const QString& message) : QFrame(window) {
    setObjectName(QStringLiteral("TopSnackBanner"));
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    const Brightness b = MacColors::brightnessOf(window);
    setStyleSheet(QStringLiteral("#TopSnackBanner { background: %1; border: none; }"
                                 "#TopSnackBanner QLabel { color: %2; background: transparent; }")
                      .arg(AppTheme::css(AppTheme::notificationBackground(b)),
                           AppTheme::css(AppTheme::notificationText(b))));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    label_ = new QLabel(keepWordsWhole(message), this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    layout->addWidget(label_);

    castMessageShadow(this);

    window->installEventFilter(this);
    // Laid out at y = 0 first, only to learn its height for the window's width.
    placeAtTop(0);
    const int h = height();
    // Then moved just above the top edge, which is where the slide-in starts.
    move(0, -h);
    show();
    raise();

    auto* in = new QPropertyAnimation(this, "pos", this);
    in->setDuration(static_cast<int>(kSlideIn.count()));
    in->setStartValue(QPoint(0, -h));
    in->setEndValue(QPoint(0, 0));
    in->setEasingCurve(QEasingCurve::OutCubic);
    animation_ = in;
    // With DeleteWhenStopped, the animation deletes itself when it finishes or is stopped.
    in->start(QAbstractAnimation::DeleteWhenStopped);

    timer_.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the banner stays its full three seconds.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kShowFor);
    connect(&timer_, &QTimer::timeout, this, &TopSnackBanner::dismiss);
    timer_.start();
}

TopSnackBanner::~TopSnackBanner() {
    timer_.stop();
    if (animation_) animation_->stop();
}

QString TopSnackBanner::message() const { return withoutJoiners(label_->text()); }

void TopSnackBanner::placeAtTop(int y) {
    QWidget* w = parentWidget();
    if (!w) return;
    const int width = w->width();
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry(0, y, width, h);
}

bool TopSnackBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Keeps the current y, so a resize during a slide leaves the slide in place while the
        // width and wrapped height follow the window.
        placeAtTop(y());
        raise();
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
        raise();  // stay above pages added later
    }
    return QFrame::eventFilter(watched, event);
}

void TopSnackBanner::dismiss() {
    timer_.stop();
    // A second call, from the timer or a caller, does not start another slide-out.
    if (dismissing_) return;
    dismissing_ = true;
    if (animation_) animation_->stop();
    auto* out = new QPropertyAnimation(this, "pos", this);
    out->setDuration(static_cast<int>(kSlideOut.count()));
    // Starts from the current position, so a banner dismissed while still sliding in goes back up
    // from where it is.
    out->setStartValue(pos());
    out->setEndValue(QPoint(0, -height()));
    out->setEasingCurve(QEasingCurve::InCubic);
    animation_ = out;
    connect(out, &QPropertyAnimation::finished, this, [this] {
        emit dismissed();
        // The slot is cleared only if it still points at this banner, so a newer banner stays
        // registered.
        if (currentSlot() == this) currentSlot() = nullptr;
        deleteLater();
    });
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

void showTopToast(QWidget* context, const QString& message) {
    QWidget* window = messageHostWindow(context);
    if (!window) return;
    if (TopSnackBanner* old = currentSlot()) {
        currentSlot() = nullptr;
        // The old banner is deleted directly, so its slide-out never finishes and it never emits
        // dismissed.
        delete old;  // at once, without sliding out
    }
    currentSlot() = new TopSnackBanner(window, message);
}

TopSnackBanner* currentTopToast() { return currentSlot(); }

}  // namespace tavrino
