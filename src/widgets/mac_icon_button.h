#pragma once
// A compact icon button with a tooltip (step buttons, collapse chevron, theme toggle). Painted
// from the palette with the glyph in the given palette role, so it follows the theme.
#include <QAbstractButton>

#include <functional>

#include "theme/mac_palette.h"
#include "widgets/mac_icons.h"

namespace tavrino {

class MacIconButton : public QAbstractButton {
    Q_OBJECT
public:
    // colorOf picks the glyph's colour from the palette; the default is secondaryLabel.
    MacIconButton(MacGlyph glyph, const QString& tooltip, int glyphPx = 14, QWidget* parent = nullptr);

    MacGlyph glyph() const { return glyph_; }
    void setGlyph(MacGlyph glyph);
    void setGlyphColor(std::function<QColor(const MacPalette&)> colorOf);
    void setBoxSize(int px);

    QSize sizeHint() const override { return {box_, box_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MacGlyph glyph_;
    int glyphPx_;
    int box_ = 28;
    std::function<QColor(const MacPalette&)> colorOf_;
};

}  // namespace tavrino
