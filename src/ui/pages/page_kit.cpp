/*
 * Implements the helpers that pages share: builders for page columns, search fields, dividers,
 * titled dialogs and the cancel/save row, each returning a widget or layout that the caller's
 * parent owns. ListCard keeps its rows in a vertical layout that always ends in one stretch, so
 * rows stay at the top. PageCover follows its page's size through an event filter, swallows
 * pointer events and marks the sibling widgets it disables so that it re-enables only those;
 * SignInLock builds on it and is switched by AuthController::changed. The theme helpers register
 * callbacks with onThemeChange and restyle only when the result differs, since a restyle raises
 * another style change.
 */
#include "ui/pages/page_kit.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QTableView>
#include <QWidget>

#include <QCoroTask>

#include <algorithm>

#include "platform/attachment_store.h"
#include "util/error_text.h"
#include "util/errors.h"

#include "auth/auth_controller.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "widgets/dialog_fit.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"

namespace tavrino::page_kit {

QString failureText(const std::exception_ptr& e) { return QString::fromStdString(userFacingText(e)); }

// Asks first and reveals only on consent; the confirm and the reveal are both awaited, so the
// context may be gone in between.
QCoro::Task<std::optional<QString>> offerFolder(QWidget* context, QString title, OpenerFailedError failure,
                                                DesktopFileShell* shell) {
    const QString sentence = QString::fromUtf8(failure.what());
    // Becomes null if the context is destroyed while the question is open, which is checked after
    // the await instead of touching a dead widget.
    QPointer<QWidget> alive(context);
    if (!context) co_return sentence;
    ConfirmRequest request;
    request.title = std::move(title);
    request.message = sentence;
    request.confirmText = QStringLiteral("在文件夹中显示");
    auto question = UiPrompter::of(context).confirm(context, std::move(request));
    const bool show = co_await std::move(question);
    if (!alive || !show) co_return std::nullopt;
    std::optional<QString> left;
    // Any failure of the store or the reveal becomes the page's failure text, so this coroutine
    // returns its outcome and never throws it.
    try {
        AttachmentStore store(shell);
        auto reveal = store.revealInFinder(failure.path());
        co_await std::move(reveal);
    } catch (...) {
        left = failureText(std::current_exception());
    }
    co_return left;
}

namespace {
// Depth-first over direct children in child order; a hidden widget is skipped with its whole
// subtree, while widgets that are not labels are still descended into.
void collectTexts(const QWidget* w, QStringList& out) {
    for (const QObject* child : w->children()) {
        const auto* cw = qobject_cast<const QWidget*>(child);
        if (!cw || cw->isHidden()) continue;
        if (const auto* l = qobject_cast<const QLabel*>(cw); l && !l->text().isEmpty()) out << withoutJoiners(l->text());
        collectTexts(cw, out);
    }
}
}  // namespace

QStringList shownTexts(const QWidget* w) {
    QStringList out;
    if (w) collectTexts(w, out);
    return out;
}

ClickRow::ClickRow(std::function<void()> onClick, QWidget* parent) : QFrame(parent), onClick_(std::move(onClick)) {
    // Without a callback the row keeps the ordinary cursor and a click does nothing.
    if (onClick_) setCursor(Qt::PointingHandCursor);
}

void ClickRow::mouseReleaseEvent(QMouseEvent* e) {
    // Reacting on release, and only inside the rect, lets a press dragged off the row cancel the
    // click; other buttons are ignored.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) onClick_();
}

QVBoxLayout* pageColumn(QWidget* page) {
    page->setProperty("macRole", QStringLiteral("page"));
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(10);
    return root;
}

QLineEdit* searchField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(true);
    addSearchIcon(field);
    return field;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("macRole", QStringLiteral("divider"));
    return line;
}

FormDialog* titledDialog(QWidget* owner, const QString& title, int width) {
    // Parented to the owner's top-level window, not to the owner itself; a null owner gives a
    // dialog with no parent.
    auto* dialog = new FormDialog(owner ? owner->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(width);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    column->addWidget(dialogTitle(title, dialog));
    fitToText(dialog);  // as tall as what the page puts in it, at every text size
    return dialog;
}

ListCard::ListCard(int inset, QWidget* parent) : QFrame(parent) {
    setProperty("card", true);
    auto* cardLayout = new QVBoxLayout(this);
    cardLayout->setContentsMargins(6, 6, 6, 6);
    // Created without a parent; the scroll area's setWidget takes it over.
    host_ = new QWidget;
    list_ = new QVBoxLayout(host_);
    list_->setContentsMargins(inset, 4, inset, 4);
    list_->setSpacing(0);
    cardLayout->addWidget(listScrollArea(host_, this));
}

void ListCard::clear() { clearLayout(list_); }

QWidget* ListCard::showSpinner() {
    auto* spinner = new LoadingIndicator(host_, 28);
    // The 1 to 2 stretches split the free height so the spinner sits a third of the way down.
    list_->addStretch(1);
    list_->addWidget(spinner, 0, Qt::AlignHCenter);
    list_->addStretch(2);
    return spinner;
}

QLabel* ListCard::showHint(const QString& text) {
    auto* hint = textLabel(keepWordsWhole(text), 13, QFont::Normal, QStringLiteral("hint"), host_);
    hint->setAlignment(Qt::AlignCenter);
    list_->addStretch(1);
    list_->addWidget(hint);
    list_->addStretch(2);
    return hint;
}

// Example: with [A, stretch], adding B inserts the divider at index 1 and then B at index 2,
// giving [A, divider, B, stretch]. An empty layout is taken to mean no rows, so after showSpinner
// or showHint the list must be cleared first, or the first row gets a divider and lands among
// their items.
void ListCard::addRow(QWidget* row) {
    // The closing stretch stays last, below the rows.
    if (list_->count() == 0) {
        list_->addWidget(row);
        list_->addStretch(1);
        return;
    }
    list_->insertWidget(list_->count() - 1, divider(host_));
    list_->insertWidget(list_->count() - 1, row);
}

void clearLayout(QLayout* layout) {
    while (layout->count() > 0) {
        // Always taking index 0 empties the layout whatever its count; a nested layout's item has
        // no widget and is only deleted.
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Hidden at once so it vanishes now, while deleteLater defers the deletion until
            // control returns to the event loop, which lets a row clear the list from inside its
            // own handler.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QLabel* dialogTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("macRole", QStringLiteral("dialogTitle"));
    return l;
}

void showError(QLabel* line, const std::optional<QString>& error) {
    // The text is set even when empty, so a later show never flashes the previous error.
    line->setVisible(error.has_value());
    line->setText(keepWordsWhole(error.value_or(QString())));
}

QIcon searchIcon(const QColor& color) {
    // 32 by 32 pixels at a ratio of 2 is a 16 by 16 icon; the coordinates below are logical, so
    // the lens spans 2.5 to 11 and the handle runs from 10 to 13.5.
    QPixmap pm(32, 32);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 2.5, 8.5, 8.5));
    p.drawLine(QPointF(10.0, 10.0), QPointF(13.5, 13.5));
    return QIcon(pm);
}

std::pair<MacButton*, MacButton*> addCancelSaveRow(QDialog& dialog, QBoxLayout& layout) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, &dialog);
    cancel->setButtonHeight(36);
    // The dialog is captured by reference; the buttons are its children and go with it.
    cancel->setOnPressed([&dialog] { dialog.reject(); });
    auto* save = new MacButton(QStringLiteral("保存"), MacButtonStyle::primary, &dialog);
    save->setButtonHeight(36);
    save->setOnPressed([&dialog] { dialog.accept(); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout.addLayout(buttons);
    return {cancel, save};
}

// ---- PageCover ----

PageCover::PageCover(QWidget* page) : QWidget(page) {
    // Together with the empty mouse handlers, this keeps pointer events from reaching the page
    // beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("pageCoverCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    cardLayout_ = new QVBoxLayout(card);
    cardLayout_->setContentsMargins(28, 22, 28, 22);
    cardLayout_->setSpacing(12);
    layout->addWidget(card);
    // Watching the page's resize keeps the cover the page's size.
    page->installEventFilter(this);
    setGeometry(page->rect());
    hide();
}

void PageCover::setCovering(bool covering) {
    // A repeated call with the same state does nothing, so widgets are not marked or enabled
    // twice.
    if (covering == covering_) return;
    covering_ = covering;
    QWidget* page = parentWidget();
    // Only the widgets this cover disabled are enabled again.
    for (QObject* child : page->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // The cover itself stays enabled to take focus, and child windows such as dialogs parented
        // to the page are left usable.
        if (!w || w == this || w->isWindow()) continue;
        // Widgets already disabled are not marked, so uncovering leaves them disabled.
        if (covering && w->isEnabled()) {
            w->setProperty("coveredByPage", true);
            w->setEnabled(false);
        } else if (!covering && w->property("coveredByPage").toBool()) {
            // An invalid QVariant removes the dynamic property.
            w->setProperty("coveredByPage", QVariant());
            w->setEnabled(true);
        }
    }
    setVisible(covering);
    if (covering) {
        // Re-sized and raised each time because siblings added since construction would otherwise
        // lie above it.
        setGeometry(page->rect());
        raise();
        setFocus();
    }
}

bool PageCover::eventFilter(QObject* watched, QEvent* event) {
    // Returns false so the page still handles its own resize.
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

void PageCover::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) applyContentLook();
    QWidget::changeEvent(event);
}

void PageCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor veil = MacColors::of(this).windowBackground;
    // 150 of 255 lets the page show faintly through the veil.
    veil.setAlpha(150);
    p.fillRect(rect(), veil);
}

// ---- sign-in lock ----

namespace {

// A closed padlock drawn in the label colour of the theme.
class PadlockMark : public QWidget {
public:
    explicit PadlockMark(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        const MacPalette& m = MacColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(m.secondaryLabel, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(13, 19);
        shackle.lineTo(13, 13);
        // The rectangle's centre is at y 13, so the arc starts at the left point (13, 13) and
        // sweeps clockwise over the top to (27, 13) before the line down.
        shackle.arcTo(QRectF(13, 5, 14, 16), 180, -180);
        shackle.lineTo(27, 19);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(m.secondaryLabel);
        p.drawRoundedRect(QRectF(9, 18, 22, 17), 4, 4);
        // The keyhole is cut out by painting it in the surface colour over the body.
        p.setBrush(m.surface);
        p.drawEllipse(QPointF(20, 25.5), 2.4, 2.4);
        p.drawRect(QRectF(19.2, 26, 1.6, 4.5));
    }
};

class SignInLock : public PageCover {
public:
    SignInLock(QWidget* page, AuthController& auth) : PageCover(page) {
        auto* mark = new PadlockMark(this);
        title_ = new QLabel(QStringLiteral("登录后使用"), this);
        title_->setAlignment(Qt::AlignCenter);
        prompt_ = new QLabel(QStringLiteral("本页需要登录账号并保持联网，请先登录"), this);
        prompt_->setAlignment(Qt::AlignCenter);
        prompt_->setProperty("macRole", QStringLiteral("secondary"));
        login_ = new MacButton(QStringLiteral("去登录"), MacButtonStyle::primary, this);
        login_->setButtonHeight(36);
        login_->setMinimumWidth(160);
        // A QPointer to the controller lets the coroutine notice when the controller is gone.
        login_->setOnPressed([this, a = QPointer<AuthController>(&auth)] { signInOrReconnect(a); });
        cardLayout()->addWidget(mark, 0, Qt::AlignHCenter);
        cardLayout()->addWidget(title_);
        cardLayout()->addWidget(prompt_);
        cardLayout()->addSpacing(4);
        cardLayout()->addWidget(login_, 0, Qt::AlignHCenter);
        setFocusProxy(login_);
        applyContentLook();
    }

protected:
    void applyContentLook() override {
        // Style or palette events can come before the labels exist; the null check makes the call
        // do nothing then.
        if (!title_) return;
        QFont f = title_->font();
        f.setPixelSize(textPx(16));
        f.setWeight(QFont::DemiBold);
        title_->setFont(f);
        QFont g = prompt_->font();
        g.setPixelSize(textPx(13));
        prompt_->setFont(g);
    }

private:
    // Signed out: the sign-in page. A remembered account that is offline needs no new sign-in, only
    // the service: try to go online as the offline banner does, and say how it went.
    QCoro::Task<void> signInOrReconnect(QPointer<AuthController> auth) {
        // A second press while a reconnect is awaited is ignored.
        if (!auth || reconnecting_) co_return;
        if (!auth->user()) {
            auth->requestLogin();
            co_return;
        }
        // The lock can be destroyed during the await; the guard is checked before any member is
        // touched.
        QPointer<SignInLock> self(this);
        reconnecting_ = true;
        login_->setLoading(true);
        auto attempt = auth->tryGoOnline();
        co_await std::move(attempt);
        if (!self) co_return;  // went with its page (a sign-out replaces the shell)
        reconnecting_ = false;
        login_->setLoading(false);
        if (!auth) co_return;
        // The toast goes over the page when there is one, else over the lock itself.
        QWidget* context = parentWidget() ? parentWidget() : this;
        if (!auth->user()) showTopToast(context, QStringLiteral("登录已过期，请重新登录"));
        else if (auth->offline()) showTopToast(context, QStringLiteral("仍无法连接服务，请检查网络后重试"));
        else showTopToast(context, QStringLiteral("已恢复联网"));
    }

    QLabel* title_ = nullptr;
    QLabel* prompt_ = nullptr;
    MacButton* login_ = nullptr;
    bool reconnecting_ = false;
};

}  // namespace

bool needsSignIn(const AuthController& auth) { return !auth.user() || auth.offline(); }

std::string auditOperatorName(const AuthController* auth) {
    // A null controller and a controller with no user both count as having no user.
    const auto* user = auth && auth->user() ? &*auth->user() : nullptr;
    if (!user) return "本地用户";
    if (!user->email.empty()) return user->email;
    if (!user->phone.empty()) return user->phone;
    // Example: a user with neither e-mail nor phone and uid 42 gives "UID 42".
    return "UID " + std::to_string(user->uid);
}

PageCover* installSignInLock(QWidget* page, AuthController& auth) {
    auto* lock = new SignInLock(page, auth);
    // The connection's context is the lock, so it ends when the lock is destroyed; the direct call
    // sets the first state without waiting for a change.
    const auto follow = [lock, &auth] { lock->setCovering(needsSignIn(auth)); };
    QObject::connect(&auth, &AuthController::changed, lock, follow);
    follow();
    return lock;
}

void onTextScaleChange(QWidget* owner, std::function<void()> refit) {
    // seen starts at the scale current at registration; theme changes that leave the scale alone
    // skip the refit.
    onThemeChange(owner, [seen = textScale(), refit = std::move(refit)](const MacPalette&) mutable {
        if (seen == textScale()) return;
        seen = textScale();
        refit();
    });
}

void themedStyleSheet(QWidget* widget, std::function<QString(const MacPalette&)> css) {
    onThemeChange(widget, [widget, css = std::move(css)](const MacPalette& m) {
        const QString sheet = css(m);
        if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
    });
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    // Equal values return early; otherwise unpolish and polish make the style sheet re-evaluate
    // its property selectors.
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QAction* addSearchIcon(QLineEdit* field) {
    // Added with an empty icon; the theme callback draws the magnifier in the tertiary label
    // colour.
    QAction* icon = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    onThemeChange(field, [icon](const MacPalette& m) { icon->setIcon(searchIcon(m.tertiaryLabel)); });
    return icon;
}

QScrollArea* transparentScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleProperty(scroll, "macRole", QStringLiteral("transparent"));  // the theme's rule clears viewport and content
    return scroll;
}

QScrollArea* listScrollArea(QWidget* content, QWidget* parent) {
    QScrollArea* scroll = transparentScroll(parent);
    scroll->setWidget(content);
    return scroll;
}

void shadeTableHeader(QTableView* table, int padding) {
    QHeaderView* header = table->horizontalHeader();
    // The header's own sheet, since the inset is each table's.
    onThemeChange(header, [header, padding](const MacPalette& m) {
        // Setting a style sheet raises another style change: set only what differs.
        const QString css = QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none; "
                                           "border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 0 %4px; }")
                                .arg(AppTheme::css(m.controlFill), AppTheme::css(m.primaryLabel),
                                     AppTheme::css(m.separator))
                                .arg(padding);
        if (header->styleSheet() != css) header->setStyleSheet(css);
    });
}

QPoint menuPointUnder(QMenu* menu, const QWidget* anchor) {
    // Polishing first makes sizeHint reflect the style sheet's fonts and paddings.
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    const QWidget* window = anchor->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect button(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Example: window at (100, 100), 800 by 600; button at (800, 650), 30 by 20; menu 200 by 150.
    // x is 829 + 1 - 200 = 630 and y is 670, but 670 + 150 passes 700, so y becomes 650 - 150 =
    // 500, and both lie inside the clamps.
    QPoint at(button.right() + 1 - size.width(), button.bottom() + 1);
    if (at.y() + size.height() > inside.bottom() + 1) at.setY(button.top() - size.height());
    // std::max keeps the clamp's lower bound at or below the upper one when the menu is wider or
    // taller than the window; the menu then sticks to the left or top edge.
    at.setX(std::clamp(at.x(), inside.left(), std::max(inside.left(), inside.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), inside.top(), std::max(inside.top(), inside.bottom() + 1 - size.height())));
    return at;
}

}  // namespace tavrino::page_kit
