/*
 * Runs a look-applying callback for a widget once straight away and again whenever that widget's
 * style or palette changes or it gets a new parent. A watcher object filters the owner's events
 * and is parented to the owner, so it is deleted along with the owner. The text helpers build on
 * this to keep a font at its designed pixel size at the current text scale, and to make labels and
 * error lines that do the same.
 */
#include "widgets/theme_follow.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QWidget>

#include "theme/mac_palette.h"
#include "theme/text_scale.h"

namespace tavrino {
namespace {

// Watches its parent for the changes a theme switch raises and re-applies the look.
class ThemeWatch : public QObject {
public:
    ThemeWatch(QWidget* owner, std::function<void(const MacPalette&)> apply)
        : QObject(owner), owner_(owner), apply_(std::move(apply)) {
        // Applies once straight away, so the look is right before the first theme event arrives.
        owner->installEventFilter(this);
        apply_(MacColors::of(owner));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == owner_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
                                  event->type() == QEvent::ParentChange)) {
            apply_(MacColors::of(owner_));
        }
        // Returns false, so every event still reaches the owner and its other filters.
        return false;
    }

private:
    QWidget* owner_;
    std::function<void(const MacPalette&)> apply_;
};

}  // namespace

// The watcher is not kept anywhere; being a QObject child of `owner` ties its lifetime to the
// owner's.
void onThemeChange(QWidget* owner, std::function<void(const MacPalette&)> apply) { new ThemeWatch(owner, std::move(apply)); }

void keepTextSize(QWidget* widget, int px, QFont::Weight weight) {
    onThemeChange(widget, [widget, px, weight](const MacPalette&) {
        QFont f = widget->font();
        f.setPixelSize(textPx(px));
        f.setWeight(weight);
        // Skips setFont when the font already matches, so repeated theme events do not send the
        // widget font changes it does not need.
        if (f != widget->font()) widget->setFont(f);
    });
}

QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const QString& role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    keepTextSize(l, px, weight);
    // An empty role leaves the macRole property unset.
    if (!role.isEmpty()) l->setProperty("macRole", role);
    return l;
}

QLabel* errorLine(QWidget* parent, bool muted) {
    // Uses 12 px normal text, in the secondary colour when muted and in the danger colour
    // otherwise. Word wrap lets a long error run over several lines.
    auto* l = textLabel(QString(), 12, QFont::Normal, muted ? QStringLiteral("secondary") : QStringLiteral("danger"),
                        parent);
    l->setWordWrap(true);
    return l;
}

}  // namespace tavrino
