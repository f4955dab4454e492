/*
 * Keeps one bar of open messages at the top of a window. showLastingNotice finds the window's
 * visible bar or makes one, and add appends a row of selectable text with a dismiss button unless
 * that exact text is already open. Each row stores its message in a dynamic property, which
 * messages() and close() read back by walking the vertical layout. place() gives the bar the
 * window's full width and the height its rows need; it runs from add, close, layout requests and
 * the window resizes that the event filter sees. keepOnTop lifts the bar above the window's other
 * children, then lifts the current toast of the same window again so the toast stays above it.
 */
#include "widgets/lasting_notice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "widgets/mac_button.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

// Key of the dynamic property where each row keeps its exact message; add, messages and close all
// match rows by it.
const char* const kMessageProperty = "lastingMessage";

}  // namespace

// restyle() can run before the layout exists because it only sets a sheet. Its brightness comes
// from the window, which QFrame(window) has already made the parent.
LastingNotice::LastingNotice(QWidget* window) : QFrame(window) {
    setObjectName(QStringLiteral("LastingNotice"));
    setAttribute(Qt::WA_StyledBackground, true);
    restyle();
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(16, 10, 16, 10);
    rows_->setSpacing(8);
    castMessageShadow(this);
    // The filter on the window is what lets its resizes and new children reach place() and
    // keepOnTop().
    window->installEventFilter(this);
}

void LastingNotice::add(const QString& message) {
    // Duplicates are dropped by exact string match, so showing the same text twice leaves one row,
    // and that row keeps its place.
    if (messages().contains(message)) return;
    auto* row = new QWidget(this);
    row->setProperty(kMessageProperty, message);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // No word joiners here: what is copied (a folder's path) must be exactly what is stored.
    auto* text = new QLabel(message, row);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Text can be selected by mouse and keyboard so that a path can be copied; ClickFocus gives
    // the label focus only when it is clicked, never by Tab.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::ClickFocus);
    line->addWidget(text, 1);
    auto* ok = new MacButton(QStringLiteral("知道了"), MacButtonStyle::secondary, row);
    // The message is captured by value, so each button closes its own row by its text, whatever
    // other rows have gone in the meantime.
    ok->setOnPressed([this, message] { close(message); });
    line->addWidget(ok, 0, Qt::AlignVCenter);
    rows_->addWidget(row);
    // place() runs before show() so the bar appears at its new height. keepOnTop() runs after, so
    // the bar rises above pages added since and the toast is lifted over it.
    place();
    show();
    keepOnTop();
}

QStringList LastingNotice::messages() const {
    QStringList out;
    // Rows are the layout's widget items in insertion order, so the list runs oldest first; items
    // without a widget are skipped.
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* row = rows_->itemAt(i)->widget()) out << row->property(kMessageProperty).toString();
    return out;
}

void LastingNotice::close(const QString& message) {
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* row = rows_->itemAt(i)->widget();
        if (!row || row->property(kMessageProperty).toString() != message) continue;
        // takeAt drops the row from the layout, so count() falls at once. The row is deleted later
        // because this call can come from the press handler of a button inside that very row.
        rows_->takeAt(i);
        row->hide();
        row->deleteLater();
        // Only the first match goes; add keeps messages unique, so there is at most one.
        break;
    }
    // With no rows left, the bar hides and deletes itself. Hiding at once keeps lastingNoticeOf
    // from returning it before deletion, so the next message makes a fresh bar.
    if (rows_->count() == 0) {
        hide();
        deleteLater();
        return;
    }
    // Otherwise the bar shrinks to the height of the rows that remain.
    place();
}

// In the colours of the window's theme and at the text size, also after either changes while it
// is open (both reach every widget as a style or palette change).
void LastingNotice::restyle() {
    // Brightness is read from the parent window so the bar matches that window's theme; textPx
    // makes the label size follow the text scale.
    const Brightness b = MacColors::brightnessOf(parentWidget());
    const QString sheet = QStringLiteral("#LastingNotice { background: %1; border: none; }"
                                         "#LastingNotice QLabel { color: %2; background: transparent; font-size: %3px; }")
                              .arg(AppTheme::css(AppTheme::notificationBackground(b)),
                                   AppTheme::css(AppTheme::notificationText(b)))
                              .arg(textPx(13));
    // Setting a sheet raises a style change, which comes back here through changeEvent; comparing
    // first stops that from repeating.
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

void LastingNotice::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
}

void LastingNotice::place() {
    QWidget* w = parentWidget();
    if (!w) return;
    const int width = w->width();
    // The layout's height at the window's width is preferred, so long wrapped lines get every line
    // they need. Without height-for-width, the bar's size hint is used instead.
    const int h = rows_->hasHeightForWidth() ? rows_->totalHeightForWidth(width) : sizeHint().height();
    // Pinned to the window's top-left corner at full width, and never lower than the layout's
    // minimum: a hint of 20 against a minimum of 58 gives 58.
    setGeometry(0, 0, width, std::max(h, rows_->totalMinimumSize().height()));
}

// Polish and a change of the text size change what the rows need: the bar takes their height anew.
bool LastingNotice::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    // Runs after the base handler and returns its result, so normal event handling is unchanged.
    if (event->type() == QEvent::LayoutRequest) place();
    return handled;
}

// Above the pages, beneath the toast of the moment.
void LastingNotice::keepOnTop() {
    raise();
    // The toast is raised again only when it lives in this same window; a toast in another window
    // is left where it is.
    if (TopSnackBanner* toast = currentTopToast(); toast && toast->parentWidget() == parentWidget()) toast->raise();
}

bool LastingNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // A new width changes where the rows wrap, so the height is worked out again.
        place();
        keepOnTop();
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
        // A newly added child stacks above the bar, so the bar is raised again; its size has not
        // changed, so it is not placed.
        keepOnTop();
    }
    return QFrame::eventFilter(watched, event);
}

void showLastingNotice(QWidget* context, const QString& message) {
    QWidget* window = messageHostWindow(context);
    if (!window) return;
    // Reusing the window's open bar keeps every message in one bar; a bar that is already closing
    // is passed over and a new one is made.
    LastingNotice* bar = lastingNoticeOf(window);
    if (!bar) bar = new LastingNotice(window);
    bar->add(message);
}

LastingNotice* lastingNoticeOf(QWidget* context) {
    QWidget* window = messageHostWindow(context);
    if (!window) return nullptr;
    // Only the window's direct children are searched.
    for (auto* bar : window->findChildren<LastingNotice*>(Qt::FindDirectChildrenOnly))
        if (!bar->isHidden()) return bar;  // not one closing
    return nullptr;
}

}  // namespace tavrino
