#pragma once
// A tick box drawn from the palette so that it follows the theme: the box, then optionally its
// caption and a second line in smaller muted text. The whole row takes the click; Enter presses it.
#include <QCheckBox>

namespace tavrino {

class TickBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TickBox(const QString& text = QString(), const QString& detail = QString(), bool boldText = false,
                     QWidget* parent = nullptr);

    QString detail() const { return detail_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    static constexpr int kBox = 16;
    static constexpr int kGap = 10;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    QFont detailFont() const;

    QString detail_;
    bool bold_;
};

}  // namespace tavrino
