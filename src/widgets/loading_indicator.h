#pragma once
// A small circular progress indicator: an arc turning once a second, stroke width 2.
#include <QTimer>
#include <QWidget>

namespace tavrino {

class LoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit LoadingIndicator(QWidget* parent = nullptr, int diameter = 36);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }

private:
    QTimer timer_;
    int diameter_;
    int angle_ = 0;
};

}  // namespace tavrino
