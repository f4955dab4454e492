#pragma once
// A labelled single-line text field: optional caption above, hint inside, and for passwords an
// eye toggle that shows or hides the text. The page owns the text (lineEdit()); the field holds
// only whether the text is hidden now.
//
// A field that holds a code or an amount reads, while the focus is elsewhere, from its first
// character: whole when it fits, else cut to end in "…" and whole on hover. Editing scrolls as any
// line edit does; what is typed is never cut. An amount turns full-width digits into the half-width
// ones the books read as they are typed, and leaving it trims it.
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

    // What the field holds, for how it reads while the focus is elsewhere.
    enum class Content { text, code, money };
    void setContent(Content content);
    Content content() const { return content_; }

    QLineEdit* lineEdit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    // A code or an amount as it reads while the focus is elsewhere (the whole text for plain text).
    QString restingText() const;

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
    Content content_ = Content::text;
};

}  // namespace tavrino
