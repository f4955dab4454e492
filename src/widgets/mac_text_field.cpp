#include "widgets/mac_text_field.h"

#include <QAction>
#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "theme/mac_palette.h"
#include "util/typed_number.h"
#include "widgets/elided_line.h"
#include "widgets/mac_icons.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// The field's own line edit. A code or an amount at rest paints from its first character instead
// of where the cursor scrolled it, ending in "…" when the box is too narrow, whole on hover. The
// text stands where QLineEdit puts a text that fits, so nothing moves as the focus comes and goes.
class FieldLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    MacTextField::Content content = MacTextField::Content::text;

    QString restingText() const {
        const QString whole = text();
        if (!cuts()) return whole;
        const int room = lineBox(whole).width();
        if (usedWidth(whole) <= room) return whole;
        return elidedToWidth(whole, font(), room - 1);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!resting()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter p(this);
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
        const QString shown = restingText();
        p.setClipRect(contentsBox());
        p.setFont(font());
        p.setPen(palette().color(QPalette::Text));
        const QRect line = lineBox(shown);
        const bool right = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignRight;
        const int x = right ? line.x() + line.width() - usedWidth(shown) - 1 : line.x();
        p.drawText(QPoint(x, line.y() + fontMetrics().ascent()), shown);
    }

    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip && resting()) {
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
            return true;
        }
        return QLineEdit::event(e);
    }

    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // Only a field left for another part of its window: not for a menu, another window, or a
        // window closing around it (whose pages are going away).
        if (content != MacTextField::Content::money || e->reason() == Qt::ActiveWindowFocusReason ||
            e->reason() == Qt::PopupFocusReason)
            return;
        // The digits the books read; nothing else of what was typed changes.
        const QString plain = qs(trim(halfWidthNumberText(ss(text()))));
        if (plain != text()) setText(plain);
    }

private:
    bool cuts() const {
        return content != MacTextField::Content::text && echoMode() == QLineEdit::Normal && actions().isEmpty();
    }
    bool resting() const { return !hasFocus() && cuts() && restingText() != text(); }
    // As QLineEdit measures and places its text: the style's contents box less the text margins,
    // its line two pixels in from both sides and centred, and a text using its advance and a pixel.
    QRect contentsBox() const {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        return style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    }
    QRect lineBox(const QString& shown) const {
        const QRect r = contentsBox();
        const QFontMetrics fm = fontMetrics();
        const int height = std::max(fm.boundingRect(shown).height(), fm.height());
        return {r.x() + 2, r.y() + (r.height() - height + 1) / 2, r.width() - 4, height};
    }
    int usedWidth(const QString& shown) const { return qRound(QFontMetricsF(font()).horizontalAdvance(shown)) + 1; }
};

}  // namespace

MacTextField::MacTextField(const QString& label, const QString& hint, bool obscure, QWidget* parent)
    : QWidget(parent), obscure_(obscure), obscured_(obscure) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    caption_ = new QLabel(label, this);
    caption_->setProperty("macRole", QStringLiteral("caption"));
    caption_->setVisible(!label.isEmpty());
    layout->addWidget(caption_);
    edit_ = new FieldLineEdit(this);
    edit_->setPlaceholderText(hint);
    caption_->setBuddy(edit_);
    layout->addWidget(edit_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::returnPressed, this, &MacTextField::submitted);
    // Full-width digits are twice as wide: typed into an amount they turn half-width at once, so
    // that the field keeps its first digits in view while they fit, as typed half-width ones do.
    // Each one is one character either way, so the cursor stays where it was.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (content_ != Content::money) return;
        const QString plain = qs(halfWidthNumberText(ss(typed)));
        if (plain == typed || plain.size() != typed.size()) return;
        const int cursor = edit_->cursorPosition();
        edit_->setText(plain);
        edit_->setCursorPosition(cursor);
    });
    setObscure(obscure);
    applyLook();
}

QString MacTextField::text() const { return edit_->text(); }
void MacTextField::setText(const QString& text) { edit_->setText(text); }

void MacTextField::setContent(Content content) {
    content_ = content;
    static_cast<FieldLineEdit*>(edit_)->content = content;
    edit_->update();
}

QString MacTextField::restingText() const { return static_cast<FieldLineEdit*>(edit_)->restingText(); }

void MacTextField::setLabel(const QString& label) {
    caption_->setText(label);
    caption_->setVisible(!label.isEmpty());
    // Without a caption there is no gap above the field either.
    static_cast<QVBoxLayout*>(layout())->setSpacing(label.isEmpty() ? 0 : 6);
}

void MacTextField::setHint(const QString& hint) { edit_->setPlaceholderText(hint); }
void MacTextField::setFieldEnabled(bool enabled) { edit_->setEnabled(enabled); }

void MacTextField::setObscure(bool obscure) {
    if (obscure != obscure_) obscured_ = obscure;
    obscure_ = obscure;
    if (obscure_ && !eye_) {
        eye_ = edit_->addAction(QIcon(), QLineEdit::TrailingPosition);
        connect(eye_, &QAction::triggered, this, &MacTextField::toggleObscured);
    } else if (!obscure_ && eye_) {
        edit_->removeAction(eye_);
        eye_->deleteLater();
        eye_ = nullptr;
    }
    applyLook();
}

void MacTextField::toggleObscured() {
    if (!obscure_) return;
    obscured_ = !obscured_;
    applyLook();
}

void MacTextField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) applyLook();
    QWidget::changeEvent(event);
}

void MacTextField::applyLook() {
    const MacPalette& m = MacColors::of(this);
    static_cast<QVBoxLayout*>(layout())->setSpacing(caption_->text().isEmpty() ? 0 : 6);
    edit_->setEchoMode(obscure_ && obscured_ ? QLineEdit::Password : QLineEdit::Normal);
    if (eye_) {
        eye_->setIcon(macIcon(obscured_ ? MacGlyph::eye : MacGlyph::eyeOff, m.tertiaryLabel, 18));
        eye_->setToolTip(obscured_ ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    }
}

}  // namespace tavrino
