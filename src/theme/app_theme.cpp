/*
 * Builds the themed look from MacPalette::of(b): a QPalette, a font scaled by the text scale, and
 * a style sheet whose placeholders are filled with palette colours and scaled pixel sizes. apply
 * installs these on the window and also keeps dialogs, menus and popups in step. It does this
 * through an application-wide event filter, installed once, that resizes the texts of such windows
 * when they show, and it resizes those already visible itself. companion derives the picker
 * palette from palette(). followTextSize marks each widget it sets a font on, so a later scale
 * change can replace that font while fonts set elsewhere are left alone.
 */
#include "theme/app_theme.h"
#include "theme/text_scale.h"


#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace tavrino {

// These fixed colours per brightness do not come from MacPalette. In dark brightness,
// notificationText returns the same colour as onPrimary.
QColor AppTheme::onPrimary(Brightness b) { return b == Brightness::dark ? QColor::fromRgba(0xFF1C1C1E) : QColor(Qt::white); }

QColor AppTheme::notificationBackground(Brightness b) {
    return b == Brightness::dark ? QColor::fromRgba(0xFFE5E5EA) : QColor::fromRgba(0xFF323232);
}

QColor AppTheme::notificationText(Brightness b) {
    return b == Brightness::dark ? QColor::fromRgba(0xFF1C1C1E) : QColor(Qt::white);
}

// Example: an opaque colour gives "#rrggbb". A colour with alpha 128 gives "rgba(r,g,b,128)", with
// the alpha as a 0–255 integer.
QString AppTheme::css(const QColor& c) {
    if (c.alpha() == 255) return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Selection uses the quaternary label colour behind primary text, and both Mid and Dark take the
// outline colour.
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
    // The setColor(role, colour) calls above set every colour group. This loop must come after
    // them, so that only the Disabled group of these three text roles turns tertiary.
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
    // Example: scale 1.25 gives 14 × 1.25 = 17.5, which lround makes 18 px.
    f.setPixelSize(static_cast<int>(std::lround(kBodyPx * textScale)));
    return f;
}

QString AppTheme::styleSheet(Brightness b, double s) {
    const MacPalette& m = MacPalette::of(b);
    // Scales a designed size and rounds it. Example: 17 at scale 1.25 gives 21.25, which becomes
    // "21px".
    auto px = [s](double v) { return QString::number(static_cast<int>(std::lround(v * s))) + "px"; };
    QString css = QStringLiteral(R"(
QWidget#TavrinoWindow, QStackedWidget, QWidget[macRole="page"] { background: %window; }
QLabel { color: %primary; background: transparent; }
QLabel[macRole="secondary"] { color: %secondary; }
QLabel[macRole="hint"] { color: %tertiary; }
QLabel[macRole="danger"] { color: %danger; }
QLabel[macRole="title"], QLabel#macPageTitle { color: %primary; font-size: %title; font-weight: 600; }
QLabel[macRole="dialogTitle"] { color: %primary; font-size: %title; font-weight: 600; }
QLabel[macRole="strong"] { color: %primary; font-weight: 600; }
QLabel[macRole="caption"] { color: %secondary; font-size: %px13; font-weight: 500; }
QLabel[macRole="note"] { color: %secondary; font-size: %px12; }
QLabel[macRole="fieldHint"] { color: %tertiary; font-size: %px11; }
QLabel#macAppTitle { color: %primary; font-size: %px14; font-weight: 700; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {
  background: %fill; color: %primary; border: 1px solid %fill; border-radius: 10px;
  padding: 12px 14px; selection-background-color: %quaternary; selection-color: %primary; font-size: %body;
}
QLineEdit { lineedit-password-character: 8226; }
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
QComboBox[macRole="box"] { padding: 0 34px 0 14px; combobox-popup: 0; }
QComboBox[macRole="box"][compact="true"] { padding-left: 10px; font-size: %px13; }
QComboBox[macRole="box"][placeholderShown="true"] { color: %tertiary; }
QComboBox[macRole="box"]::drop-down { border: none; background: transparent; width: 30px; }
QComboBox[macRole="box"]::down-arrow { image: none; width: 0; height: 0; }
QComboBox QAbstractItemView::item, QListView[macRole="suggestions"]::item { padding: 6px 10px; min-height: 22px; }
QToolTip { background: %surface; color: %primary; border: 1px solid %separator; }
QMenu { background: %surface; color: %primary; border: 1px solid %separator; padding: 4px; }
QMenu::item { padding: 7px 22px 7px 12px; background: transparent; color: %primary; }
QMenu::item:selected { background: %fill; }
QMenu::item:disabled { color: %tertiary; }
QMenu::separator { height: 1px; background: %separator; margin: 4px 6px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: %quaternary; min-height: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:horizontal { background: %quaternary; min-width: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: %tertiary; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; border: none; }
/* The looks pages ask for by role, state or object name: one rule each, in both brightnesses. */
QWidget[macRole="transparent"], QScrollArea[macRole="transparent"] > QWidget > QWidget { background: transparent; }
QScrollArea[macRole="surface"], QScrollArea[macRole="surface"] > QWidget,
QScrollArea[macRole="surface"] > QWidget > QWidget { background: %surface; border: none; }
QFrame[panel="fill"] { background: %fill; border-radius: 8px; }
QLineEdit[macRole="search"] { padding: 0 10px 0 4px; font-size: %px13; }
QLineEdit[macRole="search"][outlined="true"] { background: %surface; border: 1px solid %separator; }
QLineEdit[macRole="search"][outlined="true"]:focus { border: 1.2px solid %primary; }
QLineEdit[macRole="amount"] { font-size: %px14; font-family: Consolas, "DejaVu Sans Mono", monospace; }
QLineEdit[macRole="amount"][marked="true"], QLineEdit[macRole="amount"][marked="true"]:focus {
  border: 1.2px solid %danger; }
QFrame#VoucherLine { border: 1px solid %separator; border-radius: 10px; background: %surface; }
QFrame#VoucherLine[marked="true"] { border-color: %danger; }
QFrame#VoucherLine QLineEdit[marked="true"], QFrame#VoucherLine QLineEdit[marked="true"]:focus {
  border: 1.2px solid %danger; }
QListView#vouchersList { background: %surface; border: none; }
QFrame#voucherAttachmentBox { background: %fill; border: 1px solid %separator; border-radius: 8px; }
QFrame#voucherLinesFrame { border: 1px solid %separator; border-radius: 8px; }
QFrame#assetInfo { background: %fill; border-radius: 10px; }
QFrame#postingJobTile { background: %surface; border: 1px solid %separator; border-radius: 10px; }
QWidget#pageCoverCard { background: %surface; border: 1px solid %separator; border-radius: 12px; }
QFrame#factsPanel { border: 1px solid %separator; border-radius: 8px; background: %fill; }
QFrame#rangeMonthBox { background: %surface; border: 1px solid %separator; border-radius: 8px; }
QFrame#rangeMonthBox[focused="true"] { border: 1.2px solid %primary; }
QLineEdit[macRole="periodField"] { background: transparent; border: none; padding: 0 0 2px 0; font-size: %px13;
  font-weight: 600; color: %primary; }
QScrollBar[macRole="quiet"]::handle:vertical { background: %separator; }
QScrollBar[macRole="quiet"]::handle:vertical:hover { background: %tertiary; }
)");
    // The named tokens are replaced as literal text, and none of them is a prefix of another or of
    // a "%px" token. The order of these calls therefore does not change the result, and the
    // "%pxNN" tokens are left for the pass below.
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
    // Other designed text sizes: "%px13" is 13 px at the text scale.
    static const QRegularExpression size(QStringLiteral("%px(\\d+)"));
    // Rebuilds the sheet by copying the text between matches and putting each scaled size in place
    // of its token. Example: at scale 1.25, "%px13" becomes 16.25, which gives "16px". The text
    // after the last match is appended on return.
    QString out;
    qsizetype last = 0;
    for (auto it = size.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch hit = it.next();
        out += css.mid(last, hit.capturedStart() - last) + px(hit.captured(1).toInt());
        last = hit.capturedEnd();
    }
    return out + css.mid(last);
}

QPalette AppTheme::companion(Brightness b) {
    const MacPalette& m = MacPalette::of(b);
    // Starts from the full palette and overrides only selection and backgrounds. The selection
    // uses the primary fill with onPrimary text, and Base matches the window background.
    QPalette p = palette(b);
    p.setColor(QPalette::Highlight, m.primaryLabel);
    p.setColor(QPalette::HighlightedText, onPrimary(b));
    p.setColor(QPalette::Window, m.windowBackground);
    p.setColor(QPalette::Base, m.windowBackground);
    return p;
}

namespace {

// Dialogs, menus and drop-down lists are windows of their own: they take the application's font,
// not the themed window's, and under a style sheet their children do not inherit a font set on
// them either. When one shows, and when the setting changes while it is open, it and every child
// without a font of its own take the base font at the current text size, so their texts follow the
// setting like the window's. Widgets that keep a designed size (keepTextSize) set their own font
// and are left alone.
bool isSeparateWindow(const QWidget* w) {
    // Only top-level widgets count, and of those only dialogs, menus and popup-type windows. A
    // child dialog embedded in a page is not treated as a separate window.
    return w->isWindow() && (qobject_cast<const QDialog*>(w) || qobject_cast<const QMenu*>(w) || w->windowType() == Qt::Popup);
}

void followTextSize(QWidget* window) {
    static const char* kMark = "tavrinoFollowsTextSize";
    // The font is built from the scale currently set, so a call after a scale change gives the new
    // size.
    const QFont f = AppTheme::font(textScale());
    // Texts only: the fields and boxes of a form take their sizes from the sheet, matched to each other.
    QList<QWidget*> all;
    // Only labels and item views among all descendants are collected, so the fields and buttons of
    // a form keep the sheet's sizes.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractItemView*>(w)) all.append(w);
    // A menu draws its own items with its own font, so the menu itself is included.
    if (qobject_cast<QMenu*>(window)) all.prepend(window);
    for (QWidget* w : all) {
        // A widget whose font was set by other code (WA_SetFont without the mark) is skipped. A
        // marked widget got its font here, so it is updated again on the next change.
        if (w->testAttribute(Qt::WA_SetFont) && !w->property(kMark).toBool()) continue;
        w->setProperty(kMark, true);
        // Only widgets whose font differs from the target are touched.
        if (w->font() != f) w->setFont(f);
    }
}

class SeparateWindowsTextSize : public QObject {
public:
    using QObject::QObject;

protected:
    // The filter only reacts to Show and returns false, so every event still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && isSeparateWindow(static_cast<QWidget*>(watched)))
            followTextSize(static_cast<QWidget*>(watched));
        return false;
    }
};

void followTextSizeInSeparateWindows() {
    // QPointer becomes null when the filter, as a child of qApp, is destroyed with it. A later
    // application object therefore gets a filter of its own.
    static QPointer<QObject> installed;  // one per application object
    // Nothing is installed without a QApplication, for example under a plain QCoreApplication, and
    // nothing is installed twice.
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    installed = new SeparateWindowsTextSize(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace

void AppTheme::apply(QWidget* window, Brightness b, double textScale) {
    // The filter is installed first, so separate windows shown after this call follow the new
    // size.
    followTextSizeInSeparateWindows();
    // The scale is set before the loop below, whose followTextSize builds its font from
    // textScale().
    setTextScale(textScale);
    MacColors::attach(window, b);
    window->setPalette(palette(b));
    window->setFont(font(textScale));
    // The style sheet is set last, after the palette and the base font it is laid over.
    window->setStyleSheet(styleSheet(b, textScale));
    // Windows that are already open get no new Show event, so they are resized here. Hidden ones
    // follow when they next show.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && isSeparateWindow(top)) followTextSize(top);
}

}  // namespace tavrino
