#include "widgets/dialog_fit.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace tavrino {
namespace {

// Kept free above and below a dialog as tall as the screen allows.
constexpr int kScreenMargin = 12;

int layoutHeightAt(const QLayout* layout, int width) {
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

// The bodies laid out in `dialog` itself, not inside another body.
QList<DialogBody*> bodiesOf(const QDialog* dialog) {
    QList<DialogBody*> out;
    for (DialogBody* b : dialog->findChildren<DialogBody*>()) {
        if (b->window() != dialog || !b->isVisibleTo(dialog)) continue;
        bool nested = false;
        for (QWidget* w = b->parentWidget(); w && w != dialog; w = w->parentWidget())
            if (qobject_cast<QScrollArea*>(w)) nested = true;
        if (!nested) out << b;
    }
    return out;
}

// Follows the dialog and the columns of its bodies; any change of what they need sizes it again,
// once the change has been laid out.
class DialogFitter : public QObject {
public:
    explicit DialogFitter(QDialog* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            // Sized before the dialog places itself over its window (which a move would stop).
            if (watched == dialog_) fit(false);
            break;
        case QEvent::Move:
            // Where the dialog was placed (by itself, the user or a fit): the middle it keeps when
            // its height changes, also after the toolkit grew it from its top edge.
            if (watched == dialog_) middle_ = dialog_->geometry().center().y();
            break;
        case QEvent::LayoutRequest:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            later();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void later() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            fit();
        });
    }

    void fit(bool move = true) {
        QDialog* d = dialog_;
        if (!d->layout()) return;
        const QList<DialogBody*> bodies = bodiesOf(d);
        for (DialogBody* b : bodies) b->content()->installEventFilter(this);
        const int needed = neededDialogHeight(d);
        const int room = dialogHeightRoom(d);
        // A scroll bar only when the screen is too small: one left standing from an earlier,
        // shorter height would narrow the texts and make them need more than they were given.
        for (DialogBody* b : bodies)
            b->setVerticalScrollBarPolicy(needed > room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        const int height = std::max(std::min(needed, room), d->minimumHeight());
        const bool offMiddle = middle_ && d->isVisible() && std::abs(d->geometry().center().y() - *middle_) > 1;
        if (height == d->height() && !offMiddle) return;
        if (!d->isVisible() || !move) {
            d->resize(d->width(), height);
            return;
        }
        // Grows and shrinks about its middle, and stays on the screen.
        const QRect avail = d->screen()->availableGeometry();
        const int frameTop = d->geometry().top() - d->frameGeometry().top();
        const int frameBottom = d->frameGeometry().bottom() - d->geometry().bottom();
        int top = middle_.value_or(d->geometry().center().y()) - height / 2;
        top = std::min(top, avail.bottom() - frameBottom - height);
        top = std::max(top, avail.top() + frameTop);
        d->setGeometry(d->geometry().left(), top, d->width(), height);
    }

    QDialog* dialog_;
    bool pending_ = false;
    std::optional<int> middle_;
};

}  // namespace

DialogBody::DialogBody(QWidget* parent) : DialogBody(nullptr, parent) {}

DialogBody::DialogBody(QWidget* content, QWidget* parent) : QScrollArea(parent), content_(content) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The texts sit on the dialog's own surface.
    setProperty("macRole", QStringLiteral("transparent"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (!content_) {
        content_ = new QWidget(this);
        column_ = new QVBoxLayout(content_);
        column_->setContentsMargins(0, 0, 0, 0);
    } else {
        column_ = qobject_cast<QVBoxLayout*>(content_->layout());
    }
    setWidget(content_);
}

int DialogBody::neededHeight() const {
    const int frame = 2 * frameWidth();
    return layoutHeightAt(content_->layout(), width() - frame) + frame;
}

// No height of its own: the dialog gives a body what it needs (fitToText), or the room the screen
// leaves, and the body scrolls.
QSize DialogBody::sizeHint() const { return {content_->sizeHint().width() + 2 * frameWidth(), 0}; }
QSize DialogBody::minimumSizeHint() const { return {content_->minimumSizeHint().width() + 2 * frameWidth(), 0}; }

int neededDialogHeight(QDialog* dialog) {
    QLayout* layout = dialog->layout();
    layout->activate();  // the bodies at the dialog's width
    int height = layoutHeightAt(layout, dialog->width());
    for (const DialogBody* b : bodiesOf(dialog)) height += b->neededHeight() - b->sizeHint().height();
    return height;
}

int dialogHeightRoom(const QDialog* dialog) {
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
    const QScreen* screen = owner->screen();
    const int frame = std::max(0, dialog->frameGeometry().height() - dialog->height());
    return screen->availableGeometry().height() - frame - 2 * kScreenMargin;
}

void fitToText(QDialog* dialog) {
    for (QObject* child : dialog->children())
        if (dynamic_cast<DialogFitter*>(child)) return;
    new DialogFitter(dialog);
}

}  // namespace tavrino
