#pragma once
// One line of text cut with an ellipsis at the width the layout gives it, the whole text on hover.
// It asks for no width of its own, so a long text never widens its row.
#include <QLabel>

namespace tavrino {

// `text` as it shows on one line `width` pixels wide in `font`: whole, or cut to end in "…".
// Measured with exact advances, on `device` when the painter draws on one of its own (a PDF page):
// whole-pixel metrics cut figures that fit. Every text the program shortens goes through it.
QString elidedToWidth(const QString& text, const QFont& font, qreal width, const QPaintDevice* device = nullptr);

class ElidedLine : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLine(const QString& text = QString(), QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    // Sets the whole text (and the tooltip); what shows is cut again at the current width.
    void setFullText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
};

}  // namespace tavrino
