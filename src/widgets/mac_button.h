#pragma once
// The one push button of every page, in four styles. It is painted from the palette of the tree
// it lives in, so it follows the light and dark theme without being rebuilt.
//
// Enabled exactly when an action is set and it is not loading; Space (and Enter while it has the
// focus) presses it like a click.
#include <QAbstractButton>
#include <QTimer>

#include <functional>
#include <optional>

namespace tavrino {

enum class MacButtonStyle { primary, secondary, surface, plain };

class MacButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kRadius = 10;
    static constexpr int kSpinnerSize = 16;

    explicit MacButton(const QString& label, MacButtonStyle style = MacButtonStyle::primary,
                       QWidget* parent = nullptr);

    QString label() const { return text(); }
    void setLabel(const QString& label);
    MacButtonStyle style() const { return style_; }
    void setStyle(MacButtonStyle style);

    // None disables the button.
    void setOnPressed(std::function<void()> action);
    bool hasAction() const { return static_cast<bool>(action_); }
    // Busy: disabled, and (but in plain) the caption gives way to a spinner.
    void setLoading(bool loading);
    bool loading() const { return loading_; }
    bool showsSpinner() const { return loading_ && style_ != MacButtonStyle::plain; }
    // Take the full width of the parent.
    void setExpand(bool expand);
    // Fixed height in pixels; none gives the style's own height.
    void setButtonHeight(std::optional<int> height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshEnabled();
    QMargins padding() const;
    QSize minimumBox() const;
    QFont captionFont() const;

    MacButtonStyle style_;
    std::function<void()> action_;
    bool loading_ = false;
    std::optional<int> height_;
    QTimer spin_;
    int spinAngle_ = 0;
};

}  // namespace tavrino
