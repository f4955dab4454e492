#pragma once
// A small wheel of choices: the selected item sits in a band in the middle with its neighbours
// above and below. Turned by the mouse wheel, by dragging, by clicking a neighbour, or with
// Up/Down, Page Up/Down, Home and End; every turn changes the selection at once.
#include <QStringList>
#include <QWidget>

namespace tavrino {

class WheelPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 36;

    explicit WheelPicker(QStringList items, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    // Clamped to the items.
    void setCurrentIndex(int index);
    const QStringList& items() const { return items_; }
    // Moves the selection by steps (positive: down the list).
    void step(int steps);

    QSize sizeHint() const override { return {120, kItemHeight * 5}; }

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList items_;
    int current_ = 0;
    int wheelRest_ = 0;
    double dragStartY_ = 0;
    int dragStartIndex_ = 0;
    bool dragging_ = false;
    bool moved_ = false;
};

}  // namespace tavrino
