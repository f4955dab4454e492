#pragma once
// Small pieces the pages share: failure texts, labels, the theme-dependent look (search field, error line,
// table header) re-applied on every theme change, emptying a layout that is rebuilt, and the covers laid
// over a whole page (busy, or locked until the user signs in). Scroll bars take the theme's own slim look
// from its style sheet.
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "widgets/form_dialog.h"
#include "widgets/theme_follow.h"
#include "widgets/whole_words.h"

class QAction;
class QBoxLayout;
class QColor;
class QDialog;
class QLabel;
class QLayout;
class QVBoxLayout;
class QLineEdit;
class QMenu;
class QScrollArea;
class QTableView;
class QWidget;

namespace tavrino {

class AuthController;
class DesktopFileShell;
class OpenerFailedError;
class MacButton;
class MacTextField;
struct MacPalette;

namespace page_kit {

// The widget kit's theme-following texts and form dialog, by the names the pages know them.
using ::tavrino::errorLine;
using ::tavrino::FormDialog;
using ::tavrino::FormRefusals;
using ::tavrino::keepTextSize;
using ::tavrino::onThemeChange;
using ::tavrino::textLabel;

// The message of a failed load or action as the page shows it, by the rule the agent's answers
// follow too (userFacingText, util/error_text.h): the sentence of our own user-facing errors, a
// plain one for the local books (SQLite, a ledger not open), else "操作失败，请稍后重试"; never a
// library's or a tool's words, whatever language they are in. Every page shows failures through it.
QString failureText(const std::exception_ptr& e);
// After the desktop could not open a file: the failure's sentence over `context`'s window, with
// "在文件夹中显示" offered (through `shell`; null: this machine's). Gives what is left to tell, as a
// notice that stays (it names where the file lies): nothing once the folder showed or the user
// declined, else why the folder could not be shown (or, without a window to ask over, the sentence
// itself).
QCoro::Task<std::optional<QString>> offerFolder(QWidget* context, QString title, OpenerFailedError failure,
                                                DesktopFileShell* shell = nullptr);
// Takes every item out of the layout; its widgets are hidden at once and deleted later.
void clearLayout(QLayout* layout);
// A dialog's heading, in the theme's dialog title look.
QLabel* dialogTitle(const QString& text, QWidget* parent);
// Shows `error` on the error line, or hides the line when there is none.
void showError(QLabel* line, const std::optional<QString>& error);
// The form dialog's closing row: "取消" (rejects) and "保存" (accepts) on the right, 36 high.
std::pair<MacButton*, MacButton*> addCancelSaveRow(QDialog& dialog, QBoxLayout& layout);
// The magnifier shown at the start of a search field.
QIcon searchIcon(const QColor& color);
// Calls `refit` whenever the text size setting has changed since `owner` last looked (the window
// restyles every widget with a new setting): for sizes a page measures from its texts.
void onTextScaleChange(QWidget* owner, std::function<void()> refit);
// Keeps `widget`'s own style sheet in the theme's colours: `css` builds it from the palette, now
// and after each theme change (set only when it differs, since setting it raises a style change).
// Only for a look computed at run time; a fixed look is a rule of the theme's sheet.
void themedStyleSheet(QWidget* widget, std::function<QString(const MacPalette&)> css);
// Sets a property that the theme's style sheet reads (a role, a state) and restyles `widget` when it
// changed, so that a look that follows the page's state stays one rule of the theme.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);
// Puts the magnifier at the start of `field`, recoloured with the theme.
QAction* addSearchIcon(QLineEdit* field);
// A frameless scroll area that lets the card or dialog behind it show through (its viewport and its
// content are transparent), scrolling vertically and sizing its content to its width. The caller sets
// the content.
QScrollArea* transparentScroll(QWidget* parent);
// The same over `content` (a list in a card).
QScrollArea* listScrollArea(QWidget* content, QWidget* parent);
// Shades a table's header row, bold in the label colour with the cells' inner lines and `padding` inset,
// recoloured with the theme.
void shadeTableHeader(QTableView* table, int padding);
// Where a row's menu opens under its `anchor` button: its right edge under the button's right edge
// (the buttons stand at a row's end), above the button when there is no room below, and always
// inside the anchor's window. Global coordinates, for QMenu::popup and exec.
QPoint menuPointUnder(QMenu* menu, const QWidget* anchor);

// The texts of the shown labels below `w`, in tree order (what a person reads there).
QStringList shownTexts(const QWidget* w);

// The page's own column: the page role, the page margins and spacing.
QVBoxLayout* pageColumn(QWidget* page);
// A toolbar search field: `placeholder`, the clear button and the magnifier.
QLineEdit* searchField(const QString& placeholder, QWidget* parent);
// The thin line between two list rows.
QFrame* divider(QWidget* parent);
// A form dialog over `owner`'s window, deleted when closed: the title as window title and as the
// heading of its column, which is the dialog's layout (a QVBoxLayout).
FormDialog* titledDialog(QWidget* owner, const QString& title, int width);

// A card holding a list that scrolls: rows with a divider between each two, or in their place a
// spinner while loading or a hint. `inset`: the list's side margins.
class ListCard : public QFrame {
public:
    ListCard(int inset, QWidget* parent);
    // The parent of the rows.
    QWidget* host() const { return host_; }
    // Takes everything out of the list.
    void clear();
    // The spinner, centred a third of the way down.
    QWidget* showSpinner();
    // A centred hint, a third of the way down.
    QLabel* showHint(const QString& text);
    // Adds a row below the others (the list stays at the top).
    void addRow(QWidget* row);
    QStringList texts() const { return shownTexts(host_); }

private:
    QWidget* host_;
    QVBoxLayout* list_;
};

// A list row that runs `onClick` when a left click is released inside it (with the pointing hand;
// a row given no `onClick` is plain).
class ClickRow : public QFrame {
public:
    ClickRow(std::function<void()> onClick, QWidget* parent);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClick_;
};

// A translucent cover over the whole of its page, following the page's size, with a card in its
// centre. It stops every pointer event; while it shows, the page's other widgets are disabled so
// that the keyboard cannot reach them either. Hidden at first.
class PageCover : public QWidget {
    Q_OBJECT  // so that finding the covers among a page's children finds only them
public:
    explicit PageCover(QWidget* page);
    // Where the card's content goes (centred column).
    QVBoxLayout* cardLayout() const { return cardLayout_; }
    // Shows or hides the cover and disables or enables the page's other widgets with it.
    void setCovering(bool covering);
    bool covering() const { return covering_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
    // Hook for a subclass whose content follows the theme.
    virtual void applyContentLook() {}

private:
    QVBoxLayout* cardLayout_;
    bool covering_ = false;
};

// True while no user is signed in or the account is offline: the pages that talk to the service
// are locked then.
bool needsSignIn(const AuthController& auth);
// Who a write's audit row names: the signed-in user's e-mail, phone or "UID n"; "本地用户" without
// a user (or without the controller).
std::string auditOperatorName(const AuthController* auth);
// Lays the sign-in lock over `page`: a padlock, a prompt and the primary button "去登录", which asks
// for the sign-in page when nobody is signed in, and with a remembered account that is offline tries
// to go online and toasts the outcome. It shows and goes with the account's state.
PageCover* installSignInLock(QWidget* page, AuthController& auth);

}  // namespace page_kit
}  // namespace tavrino
