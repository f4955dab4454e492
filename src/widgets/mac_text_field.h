#pragma once
// A labelled single-line text field: optional caption above, hint inside, and for passwords an
// eye toggle that shows or hides the text. The page owns the text (lineEdit()); the field holds
// only whether the text is hidden now.
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

namespace tavrino {

class MacTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr QChar kMaskChar = QChar(0x2022);  // "•", the theme's password mask

    explicit MacTextField(const QString& label = {}, const QString& hint = {}, bool obscure = false,
                          QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);

    // Empty: no caption and no gap above the field.
    void setLabel(const QString& label);
    QLabel* captionLabel() const { return caption_; }
    void setHint(const QString& hint);
    void setFieldEnabled(bool enabled);

    // Rebuilding with obscure switched on hides the text, switched off shows it; the same value
    // keeps what the user chose with the eye.
    void setObscure(bool obscure);
    bool obscure() const { return obscure_; }
    bool obscured() const { return obscured_; }
    // The eye (present only for a password field).
    QAction* eyeAction() const { return eye_; }
    void toggleObscured();

signals:
    // Enter in the field: pages submit their form on it.
    void submitted();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QLabel* caption_;
    QLineEdit* edit_;
    QAction* eye_ = nullptr;
    bool obscure_;
    bool obscured_;
};

}  // namespace tavrino
