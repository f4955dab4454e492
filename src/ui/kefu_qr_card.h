#pragma once
// The customer-service contact card: the QR code picture ":/assets/kefu.png" (scanned with a
// phone) with rounded corners, and under it the caption "扫码联系客服". When the build carries no
// picture a plain rounded square saying "客服" stands in, the same size, so the card keeps its
// shape without pretending to be a code.
#include <QWidget>

class QLabel;

namespace tavrino {

class KefuQrCard : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "扫码联系客服";
    static constexpr int kRadius = 8;

    explicit KefuQrCard(int size = 112, QWidget* parent = nullptr);

    QWidget* picture() const { return picture_; }
    QLabel* caption() const { return caption_; }
    // Whether the picture came from the resources (false: the drawn stand-in).
    static bool hasPicture();

private:
    QWidget* picture_;
    QLabel* caption_;
};

}  // namespace tavrino
