#pragma once
// Small pieces the pages share: failure texts, labels, the search-field magnifier, a palette scroll bar and
// emptying a layout that is rebuilt.
#include <QFont>
#include <QIcon>
#include <QString>

#include <exception>
#include <utility>

class QBoxLayout;
class QColor;
class QDialog;
class QLabel;
class QLayout;
class QWidget;

namespace tavrino {

class MacButton;
struct MacPalette;

namespace page_kit {

// The message of a failed load or action as the page shows it.
QString failureText(const std::exception_ptr& e);
// Takes every item out of the layout; its widgets are hidden at once and deleted later.
void clearLayout(QLayout* layout);
// A label of the given pixel size and weight; `role` sets the theme's macRole when not empty.
QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const QString& role, QWidget* parent);
// A slim vertical scroll bar in the palette's colours (no light bar in the dark theme).
QString slimScrollBar(const MacPalette& m);
// The form dialog's closing row: "取消" (rejects) and "保存" (accepts) on the right, 36 high.
std::pair<MacButton*, MacButton*> addCancelSaveRow(QDialog& dialog, QBoxLayout& layout);
// The magnifier shown at the start of a search field.
QIcon searchIcon(const QColor& color);

}  // namespace page_kit
}  // namespace tavrino
