#pragma once
// A drop-down in the kit's look: the theme's field style with the kit's chevron in place of the
// platform's arrow, which looked out of place in the dark theme. The wheel changes the choice only
// while the drop-down has the focus: passing over a form with the wheel scrolls the form instead.
#include <QComboBox>

namespace tavrino {

class MacComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit MacComboBox(QWidget* parent = nullptr);
    // The toolbar's smaller box: a narrower inset and 13 px text (at the text scale).
    void setCompact(bool compact);
    // The list opens tall enough for every item up to maxVisibleItems, each row whole.
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The sheet draws a box's text in its own colour and so its placeholder too; while the placeholder
    // shows, the theme's rule for this state draws it in the placeholder colour.
    void markPlaceholder();
    void restyle(const char* name, bool value);
};

}  // namespace tavrino
