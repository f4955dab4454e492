#pragma once
// A small status label in one of three tones (declared, pending, neutral information).
#include <QWidget>

namespace tavrino {

enum class StatusChipTone { neutral, positive, warning };

class StatusChip : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned int kPositiveFill = 0xFF1D7A46;
    static constexpr unsigned int kWarningFill = 0xFFB45309;

    explicit StatusChip(const QString& text, StatusChipTone tone = StatusChipTone::neutral, bool strong = false,
                        QWidget* parent = nullptr);

    QString text() const { return text_; }
    StatusChipTone tone() const { return tone_; }
    bool strong() const { return strong_; }
    void setText(const QString& text);
    void setTone(StatusChipTone tone);
    void setStrong(bool strong);

    // The colours in force for the theme of the tree the chip lives in.
    QColor fillColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont() const;

    QString text_;
    StatusChipTone tone_;
    bool strong_;
};

}  // namespace tavrino
