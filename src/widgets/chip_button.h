#pragma once
// The chip of every page: a tab, a choice or a small action, painted from the palette of the tree it
// lives in so that it follows the light and dark theme.
//
// The page decides what is selected: a click reports itself (clicked) and never flips the selection,
// so a click on the selected tab keeps it selected. Enter and Space press the chip like a click.
#include <QAbstractButton>

#include <optional>

namespace tavrino {

enum class ChipLook {
    outlined,  // a bordered tab or choice; the selected one filled with the primary label colour
    filled,    // a quiet pill on the control fill (levels, small actions)
    soft,      // a small bordered choice; the selected one shaded with a strong border (periods, quarters)
    segment,   // one part of a segmented control; sits in a ChipTrack and takes its share of the width
};

class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChipButton(const QString& text, ChipLook look = ChipLook::outlined, QWidget* parent = nullptr);

    ChipLook look() const { return look_; }
    void setSelected(bool on);
    bool selected() const { return isChecked(); }
    // A small count after the text (hidden when none).
    void setCount(std::optional<int> count);
    std::optional<int> count() const { return count_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void nextCheckState() override {}
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont(bool selected) const;
    QFont countFont() const;
    int countWidth() const;

    ChipLook look_;
    std::optional<int> count_;
};

// The sunk track a row of segment chips sits in.
class ChipTrack : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavrino
