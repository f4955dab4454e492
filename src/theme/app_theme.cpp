#include "theme/app_theme.h"
#include "theme/text_scale.h"


#include <QWidget>

#include <cmath>

namespace tavrino {

QColor AppTheme::onPrimary(Brightness b) { return b == Brightness::dark ? QColor::fromRgba(0xFF1C1C1E) : QColor(Qt::white); }

QColor AppTheme::notificationBackground(Brightness b) {
    return b == Brightness::dark ? QColor::fromRgba(0xFFE5E5EA) : QColor::fromRgba(0xFF323232);
}

QColor AppTheme::notificationText(Brightness b) {
    return b == Brightness::dark ? QColor::fromRgba(0xFF1C1C1E) : QColor(Qt::white);
}

QString AppTheme::css(const QColor& c) {
    if (c.alpha() == 255) return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette AppTheme::palette(Brightness b) {
    const MacPalette& m = MacPalette::of(b);
    QPalette p;
    p.setColor(QPalette::Window, m.windowBackground);
    p.setColor(QPalette::WindowText, m.primaryLabel);
    p.setColor(QPalette::Base, m.surface);
    p.setColor(QPalette::AlternateBase, m.controlFill);
    p.setColor(QPalette::Text, m.primaryLabel);
    p.setColor(QPalette::Button, m.surface);
    p.setColor(QPalette::ButtonText, m.primaryLabel);
    p.setColor(QPalette::BrightText, m.danger);
    p.setColor(QPalette::PlaceholderText, m.tertiaryLabel);
    p.setColor(QPalette::ToolTipBase, m.surface);
    p.setColor(QPalette::ToolTipText, m.primaryLabel);
    p.setColor(QPalette::Highlight, m.quaternaryLabel);
    p.setColor(QPalette::HighlightedText, m.primaryLabel);
    p.setColor(QPalette::Link, m.primaryLabel);
    p.setColor(QPalette::Light, m.surface);
    p.setColor(QPalette::Midlight, m.controlFill);
    p.setColor(QPalette::Mid, m.outline);
    p.setColor(QPalette::Dark, m.outline);
    p.setColor(QPalette::Shadow, m.separator);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, m.tertiaryLabel);
    }
    return p;
}

QFont AppTheme::font(double textScale) {
    QFont f;
    // The product face first; on machines without it the CJK face keeps Chinese readable.
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei UI"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")});
    f.setPixelSize(static_cast<int>(std::lround(kBodyPx * textScale)));
    return f;
}

QString AppTheme::styleSheet(Brightness b, double s) {
    const MacPalette& m = MacPalette::of(b);
    auto px = [s](double v) { return QString::number(static_cast<int>(std::lround(v * s))) + "px"; };
    QString css = QStringLiteral(R"(
QWidget#TavrinoWindow, QStackedWidget, QWidget[macRole="page"] { background: %window; }
QLabel { color: %primary; background: transparent; }
QLabel[macRole="secondary"] { color: %secondary; }
QLabel[macRole="hint"] { color: %tertiary; }
QLabel[macRole="danger"] { color: %danger; }
QLabel[macRole="title"] { color: %primary; font-size: %title; font-weight: 600; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {
  background: %fill; color: %primary; border: 1px solid %fill; border-radius: 10px;
  padding: 12px 14px; selection-background-color: %quaternary; selection-color: %primary;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus,
QDoubleSpinBox:focus, QDateEdit:focus { border: 1.2px solid %primary; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled, QSpinBox:disabled,
QDoubleSpinBox:disabled, QDateEdit:disabled { color: %tertiary; }
QPushButton {
  background: %primary; color: %onPrimary; border: 1px solid %primary; border-radius: 10px;
  padding: 12px 18px; font-size: %body; font-weight: 600;
}
QPushButton:disabled { background: %fill; border-color: %fill; color: %tertiary; }
QPushButton[variant="outlined"] { background: %surface; color: %primary; border: 1px solid %separator; }
QPushButton[variant="outlined"]:disabled { color: %tertiary; }
QPushButton[variant="text"] { background: transparent; border-color: transparent; color: %primary;
  font-weight: 500; padding: 8px 10px; }
QPushButton[variant="text"]:disabled { color: %tertiary; }
QFrame[card="true"] { background: %surface; border: 1px solid %separator; border-radius: 12px; }
QFrame[macRole="divider"] { background: %separator; border: none; max-height: 1px; min-height: 1px; }
QDialog { background: %surface; }
QTableView, QTreeView, QListView { background: %surface; color: %primary; gridline-color: %separator;
  border: 1px solid %separator; }
QHeaderView { background: %fill; }
QHeaderView::section { background: %fill; color: %secondary; border: none;
  border-bottom: 1px solid %separator; padding: 6px 8px; }
QProgressBar { border: none; background: %fill; border-radius: 2px; }
QProgressBar::chunk { background: %primary; border-radius: 2px; }
QComboBox QAbstractItemView, QListView[macRole="suggestions"] { background: %surface; color: %primary;
  border: 1px solid %separator; outline: 0; selection-background-color: %quaternary; selection-color: %primary; }
QComboBox QAbstractItemView::item, QListView[macRole="suggestions"]::item { padding: 6px 10px; min-height: 22px; }
QToolTip { background: %surface; color: %primary; border: 1px solid %separator; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: %quaternary; min-height: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:horizontal { background: %quaternary; min-width: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: %tertiary; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; border: none; }
QScrollArea[macRole="transparent"], QScrollArea[macRole="transparent"] > QWidget > QWidget { background: transparent; }
)");
    css.replace("%window", AppTheme::css(m.windowBackground))
        .replace("%primary", AppTheme::css(m.primaryLabel))
        .replace("%secondary", AppTheme::css(m.secondaryLabel))
        .replace("%tertiary", AppTheme::css(m.tertiaryLabel))
        .replace("%quaternary", AppTheme::css(m.quaternaryLabel))
        .replace("%danger", AppTheme::css(m.danger))
        .replace("%fill", AppTheme::css(m.controlFill))
        .replace("%surface", AppTheme::css(m.surface))
        .replace("%separator", AppTheme::css(m.separator))
        .replace("%onPrimary", AppTheme::css(onPrimary(b)))
        .replace("%title", px(17))
        .replace("%body", px(kBodyPx));
    return css;
}

QPalette AppTheme::companion(Brightness b) {
    const MacPalette& m = MacPalette::of(b);
    QPalette p = palette(b);
    p.setColor(QPalette::Highlight, m.primaryLabel);
    p.setColor(QPalette::HighlightedText, onPrimary(b));
    p.setColor(QPalette::Window, m.windowBackground);
    p.setColor(QPalette::Base, m.windowBackground);
    return p;
}

void AppTheme::apply(QWidget* window, Brightness b, double textScale) {
    setTextScale(textScale);
    watchStyleSheetsForTextScale();
    window->setProperty(kTextScaledProperty, true);
    MacColors::attach(window, b);
    window->setPalette(palette(b));
    window->setFont(font(textScale));
    window->setStyleSheet(styleSheet(b, textScale));
}

}  // namespace tavrino
