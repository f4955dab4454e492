#pragma once
// The application logo, size by size with rounded corners: the picture ":/assets/logo.png" when
// the build carries it, else the drawn mark (the first character of the product name on the
// primary colour), so that the sidebar and the login page never show an empty square.
#include <QWidget>

namespace tavrino {

class AppLogo : public QWidget {
    Q_OBJECT
public:
    AppLogo(int size, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_;
};

}  // namespace tavrino
