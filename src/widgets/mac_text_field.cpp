#include "widgets/mac_text_field.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "theme/mac_palette.h"
#include "widgets/mac_icons.h"

namespace tavrino {

MacTextField::MacTextField(const QString& label, const QString& hint, bool obscure, QWidget* parent)
    : QWidget(parent), obscure_(obscure), obscured_(obscure) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    caption_ = new QLabel(label, this);
    caption_->setProperty("macRole", QStringLiteral("caption"));
    caption_->setVisible(!label.isEmpty());
    layout->addWidget(caption_);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(hint);
    caption_->setBuddy(edit_);
    layout->addWidget(edit_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::returnPressed, this, &MacTextField::submitted);
    setObscure(obscure);
    applyLook();
}

QString MacTextField::text() const { return edit_->text(); }
void MacTextField::setText(const QString& text) { edit_->setText(text); }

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
