/*
 * Builds the sign-in screen and keeps it in step with LoginPageModel. The constructor lays out
 * three layers: a transparent strip across the top, a scroll area holding one centred card, and a
 * customer-service card that floats over the right edge outside any layout. Each field's edits go
 * into a model setter, and buttons and links call model actions. Every `changed` from the model or
 * from AuthController triggers render(), which reads the whole state back, shows or hides widgets,
 * and copies the model's texts into the fields. Resizing recomputes the card's size and moves the
 * floating card.
 */
#include "ui/pages/account/login_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "auth/auth_controller.h"
#include "config/app_config.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "theme/window_host.h"
#include "ui/app_logo.h"
#include "ui/app_services.h"
#include "ui/kefu_qr_card.h"
#include "ui/pages/page_kit.h"
#include "widgets/chip_button.h"
#include "widgets/focus_ring.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/tick_box.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

// Small underlined text with a tap action.
class FooterLink : public QAbstractButton {
public:
    // Strong focus lets Tab reach the link. The hover attribute makes the widget repaint as the
    // mouse enters and leaves, which the colour change in paintEvent depends on.
    FooterLink(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover, true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Measures with the same font that paintEvent draws with, plus 4 px of width and 6 px of
    // height, so the fixed-size link fits its text and focus ring. For example, text 52 px wide
    // yields a hint 56 px wide.
    QSize sizeHint() const override {
        const QFontMetrics fm(linkFont());
        return {fm.horizontalAdvance(text()) + 4, fm.height() + 6};
    }

protected:
    // Return and Enter activate the link like a click; every other key keeps QAbstractButton's
    // handling, which includes Space.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    QFont linkFont() const {
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setUnderline(true);
        return f;
    }
    // The text turns to the primary colour while hovered or pressed and is otherwise secondary.
    // The focus ring is inset by half a pixel so the 1.2 px pen stays inside the widget's rect.
    void paintEvent(QPaintEvent*) override {
        const MacPalette& m = MacColors::of(this);
        QPainter p(this);
        p.setFont(linkFont());
        p.setPen(underMouse() || isDown() ? m.primaryLabel : m.secondaryLabel);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (showsFocusRing(this)) {
            QColor ring = m.primaryLabel;
            ring.setAlphaF(0.45);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(ring, 1.2));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
};

// Separator placed between footer links, with 8 px of margin on each side.
QLabel* footerDot(QWidget* parent) {
    auto* dot = new QLabel(QStringLiteral("·"), parent);
    dot->setProperty("macRole", "hint");
    dot->setContentsMargins(8, 0, 8, 0);
    return dot;
}

// The remember row: a click beside the check box flips the flag.
class RememberRow : public QWidget {
public:
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    // Fires only when the left button is released inside the row, so pressing and then dragging
    // off the row does nothing. The tick box reports its own clicks through the clicked connection
    // made in the page constructor.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }
};

// The transparent strip across the top: a double click maximises or restores the window.
class ZoomStrip : public QWidget {
public:
    std::function<void()> onDoubleClick;
    using QWidget::QWidget;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
    }
};

// Caption above the code row: secondary role, 13 px scaled text, medium weight.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("macRole", "secondary");
    QFont f = l->font();
    f.setPixelSize(textPx(13));
    f.setWeight(QFont::Medium);
    l->setFont(f);
    return l;
}

}  // namespace

// countdownTick is not set here, so the one-second default applies; tests that build LoginDeps
// themselves can shorten it.
LoginDeps LoginDeps::from(AppServices& s) {
    return LoginDeps{s.config, s.auth, s.authApi, s.prefs, &s.windowHost};
}

// The model is created first because every connection and lambda below goes through model_. Its
// constructor may already have loaded a remembered account, and the render() call at the end puts
// that state on screen.
LoginPage::LoginPage(LoginDeps deps, QWidget* parent) : QWidget(parent), d_(deps) {
    model_ = new LoginPageModel(d_.auth, d_.authApi, d_.prefs, d_.countdownTick, this);
    setProperty("macRole", "page");
    setAttribute(Qt::WA_StyledBackground, true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* strip = new ZoomStrip(this);
    strip->setFixedHeight(kStripHeight);
    // Captures the host pointer by value, so the strip does not reach through the page; a null
    // host is passed through to toggleZoom unchanged.
    strip->onDoubleClick = [host = d_.windowHost] { WindowChrome::toggleZoom(host); };
    strip_ = strip;
    outer->addWidget(strip_);

    scroll_ = new QScrollArea(this);
    // The sign-in card scrolls under a quieter handle than the pages' own.
    page_kit::setStyleProperty(scroll_->verticalScrollBar(), "macRole", QStringLiteral("quiet"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // There is no sideways scrolling; updateCardSize narrows the card instead when the window is
    // slim.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setProperty("macRole", "page");
    content->setAttribute(Qt::WA_StyledBackground, true);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(16, 0, 16, 12);
    // The stretches above and below the card row, and on either side of the card inside the row,
    // keep the card centred both ways whenever there is room.
    contentCol->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    card_ = new QFrame(content);
    card_->setProperty("card", true);
    // Only a starting width; updateCardSize replaces it on every render and resize.
    card_->setFixedWidth(kCardMaxWidth);
    row->addWidget(card_);
    row->addStretch(1);
    contentCol->addLayout(row);
    contentCol->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);

    // ---- the card, top to bottom ----
    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(36, 28, 36, 22);
    col->setSpacing(0);

    auto* logo = new AppLogo(72, 16, card_);
    col->addWidget(logo, 0, Qt::AlignHCenter);
    col->addSpacing(12);
    title_ = new QLabel(QString::fromStdString(d_.config.appTitle), card_);
    title_->setProperty("macRole", "title");
    title_->setAlignment(Qt::AlignHCenter);
    col->addWidget(title_);
    col->addSpacing(6);
    subtitle_ = new QLabel(card_);
    subtitle_->setProperty("macRole", "secondary");
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setWordWrap(true);
    col->addWidget(subtitle_);
    col->addSpacing(16);

    auto* track = new ChipTrack(card_);
    auto* chipRow = new QHBoxLayout(track);
    chipRow->setContentsMargins(3, 3, 3, 3);
    chipRow->setSpacing(3);
    // Chip 0 is the e-mail tab and chip 1 the phone tab. tabChip() and render() use the same
    // mapping.
    for (int i = 0; i < 2; ++i) {
        auto* chip = new ChipButton(QString(), ChipLook::segment, track);
        const int tab = i == 0 ? LoginPageModel::kTabEmail : LoginPageModel::kTabPhone;
        // The tab is captured by value, so each chip switches to its own tab.
        connect(chip, &QAbstractButton::clicked, this, [this, tab] { model_->switchTab(tab); });
        chipRow->addWidget(chip, 1);
        chips_[i] = chip;
    }
    col->addWidget(track);
    col->addSpacing(14);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(10);
    // The e-mail and phone fields both exist all the time; render() shows only the one for the
    // current tab.
    email_ = new MacTextField(QStringLiteral("邮箱"), QStringLiteral("name@example.com"), false, card_);
    phone_ = new MacTextField(QStringLiteral("手机号"), QStringLiteral("11 位手机号"), false, card_);
    fields->addWidget(email_);
    fields->addWidget(phone_);

    // Groups the caption, both code fields and the send button so render() can hide the whole row
    // when the mode needs no code.
    codeSection_ = new QWidget(card_);
    auto* codeCol = new QVBoxLayout(codeSection_);
    codeCol->setContentsMargins(0, 0, 0, 0);
    codeCol->setSpacing(6);
    codeCaption_ = captionLabel(QString(), codeSection_);
    codeCol->addWidget(codeCaption_);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    emailCode_ = new MacTextField(QString(), QStringLiteral("验证码"), false, codeSection_);
    smsCode_ = new MacTextField(QString(), QStringLiteral("验证码"), false, codeSection_);
    codeRow->addWidget(emailCode_, 1);
    codeRow->addWidget(smsCode_, 1);
    codeButton_ = new MacButton(QStringLiteral("获取验证码"), MacButtonStyle::secondary, codeSection_);
    codeButton_->setButtonHeight(44);
    // The minimum width keeps the button from narrowing when its label changes to the shorter
    // countdown text.
    codeButton_->setMinimumWidth(112);
    codeRow->addWidget(codeButton_);
    codeCol->addLayout(codeRow);
    fields->addWidget(codeSection_);

    password_ = new MacTextField(QStringLiteral("密码"), QStringLiteral("请输入密码"), true, card_);
    confirm_ = new MacTextField(QStringLiteral("确认密码"), QString(), true, card_);
    fields->addWidget(password_);
    fields->addWidget(confirm_);
    col->addLayout(fields);
    col->addSpacing(10);

    auto* remember = new RememberRow(card_);
    remember->setCursor(Qt::PointingHandCursor);
    // A click anywhere on the row toggles the flag. render() then sets the box from the model, so
    // the box and the model stay equal.
    remember->onTap = [this] { model_->setRemember(!model_->remember()); };
    auto* rememberLine = new QHBoxLayout(remember);
    rememberLine->setContentsMargins(0, 2, 0, 2);
    rememberLine->setSpacing(6);
    rememberBox_ = new TickBox(QString(), QString(), false, remember);
    rememberLabel_ = new QLabel(remember);
    rememberLabel_->setProperty("macRole", "secondary");
    rememberLine->addWidget(rememberBox_);
    rememberLine->addWidget(rememberLabel_);
    rememberLine->addStretch(1);
    // Clicks on the box itself set the model to the box's new state instead of toggling, so the
    // row's handler and this one cannot both flip the flag.
    connect(rememberBox_, &QCheckBox::clicked, this, [this](bool checked) { model_->setRemember(checked); });
    rememberRow_ = remember;
    col->addWidget(rememberRow_);
    col->addSpacing(12);

    submit_ = new MacButton(QStringLiteral("登录"), MacButtonStyle::primary, card_);
    submit_->setExpand(true);
    submit_->setButtonHeight(43);
    submit_->setOnPressed([this] { model_->submit(); });
    col->addWidget(submit_);
    col->addSpacing(12);

    loginFooter_ = new QWidget(card_);
    auto* loginLine = new QHBoxLayout(loginFooter_);
    loginLine->setContentsMargins(0, 0, 0, 0);
    loginLine->setSpacing(0);
    loginLine->addStretch(1);
    // Pairs each footer link's text with the model action it starts, so one loop builds all three
    // links.
    struct LinkSpec {
        QString text;
        std::function<void()> go;
    };
    const std::array<LinkSpec, 3> links = {
        LinkSpec{QStringLiteral("邮箱注册"), [this] { model_->enterMode(AuthMode::register_, LoginPageModel::kTabEmail); }},
        LinkSpec{QStringLiteral("手机注册"), [this] { model_->enterMode(AuthMode::register_, LoginPageModel::kTabPhone); }},
        LinkSpec{QStringLiteral("找回密码"), [this] { model_->enterMode(AuthMode::recover); }},
    };
    // Adds a dot before every link but the first, giving link · link · link between two stretches
    // that centre the group.
    for (size_t i = 0; i < links.size(); ++i) {
        if (i > 0) loginLine->addWidget(footerDot(loginFooter_));
        auto* link = new FooterLink(links[i].text, loginFooter_);
        connect(link, &QAbstractButton::clicked, this, links[i].go);
        loginLine->addWidget(link);
        // loginLinks_ keeps the order of links; the tab order and footerLinks() rely on that
        // order.
        loginLinks_ << link;
    }
    loginLine->addStretch(1);
    col->addWidget(loginFooter_);
    // Shown instead of the login footer in the register and recover modes; its single link returns
    // to sign-in.
    backFooter_ = new QWidget(card_);
    auto* backLine = new QHBoxLayout(backFooter_);
    backLine->setContentsMargins(0, 0, 0, 0);
    backLink_ = new FooterLink(QStringLiteral("返回登录"), backFooter_);
    connect(backLink_, &QAbstractButton::clicked, this, [this] { model_->enterMode(AuthMode::login); });
    backLine->addStretch(1);
    backLine->addWidget(backLink_);
    backLine->addStretch(1);
    col->addWidget(backFooter_);
    col->addSpacing(10);

    note_ = new QLabel(card_);
    note_->setProperty("macRole", "hint");
    note_->setAlignment(Qt::AlignHCenter);
    note_->setWordWrap(true);
    QFont small = note_->font();
    small.setPixelSize(textPx(12));
    note_->setFont(small);
    col->addWidget(note_);
    col->addStretch(1);

    // ---- the customer-service card at the right edge ----
    kefuFrame_ = new QFrame(this);
    kefuFrame_->setProperty("card", true);
    auto* kefuCol = new QVBoxLayout(kefuFrame_);
    kefuCol->setContentsMargins(14, 14, 14, 12);
    kefu_ = new KefuQrCard(112, kefuFrame_);
    kefuCol->addWidget(kefu_);
    auto* shadow = new QGraphicsDropShadowEffect(kefuFrame_);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    kefuFrame_->setGraphicsEffect(shadow);

    // ---- what the user does ----
    auto bindText = [](MacTextField* f, void (LoginPageModel::*set)(const QString&), LoginPageModel* m) {
        connect(f->lineEdit(), &QLineEdit::textChanged, m, [m, set](const QString& t) { (m->*set)(t); });
    };
    bindText(email_, &LoginPageModel::setEmail, model_);
    bindText(phone_, &LoginPageModel::setPhone, model_);
    bindText(emailCode_, &LoginPageModel::setEmailCode, model_);
    bindText(smsCode_, &LoginPageModel::setSmsCode, model_);
    bindText(password_, &LoginPageModel::setPassword, model_);
    bindText(confirm_, &LoginPageModel::setConfirmPassword, model_);
    // Enter in any field submits, as the button would (nothing while the button is disabled).
    for (MacTextField* f : {email_, phone_, emailCode_, smsCode_, password_, confirm_})
        connect(f, &MacTextField::submitted, submit_, &QAbstractButton::click);

    // Gives the Tab key a fixed path through the card from the chips to the back link. Each pair
    // of neighbours is chained, and Qt skips widgets that render() has hidden.
    QWidget* order[] = {chips_[0], chips_[1], email_->lineEdit(), phone_->lineEdit(), emailCode_->lineEdit(),
                        smsCode_->lineEdit(), codeButton_, password_->lineEdit(), confirm_->lineEdit(),
                        rememberBox_, submit_, loginLinks_[0], loginLinks_[1], loginLinks_[2], backLink_};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // Both sources trigger a redraw: the model for its own state, and AuthController so the submit
    // button shows its busy state.
    connect(model_, &LoginPageModel::changed, this, &LoginPage::render);
    connect(&d_.auth, &AuthController::changed, this, &LoginPage::render);
    connect(model_, &LoginPageModel::toast, this, [this](const QString& text) {
        // Only while the page is shown; the gate hides it before it goes.
        if (!isHidden()) showTopToast(this, text);
    });
    render();
}

// In sign-in mode the three register/recover links are shown; in every other mode only the back
// link is.
QList<QAbstractButton*> LoginPage::footerLinks() const {
    if (model_->mode() == AuthMode::login) return loginLinks_;
    return {backLink_};
}

// Pushes the model's six texts into the fields, writing only those that differ. This matters after
// clearSensitive(): the model has emptied the passwords and codes, so setText("") runs here, and
// the textChanged it fires calls the setter with the value the model already holds. Fields that
// already match are left alone, so their cursor and editing state are kept.
void LoginPage::syncTexts() {
    const std::pair<MacTextField*, const QString*> pairs[] = {
        {email_, &model_->email()},         {phone_, &model_->phone()},
        {emailCode_, &model_->emailCode()}, {smsCode_, &model_->smsCode()},
        {password_, &model_->password()},   {confirm_, &model_->confirmPassword()},
    };
    for (const auto& [field, text] : pairs)
        if (field->text() != *text) field->setText(*text);
}

// Rebuilds every visible property from the model and the auth busy flag each time. It holds no
// state of its own, so it can run as often as either source emits.
void LoginPage::render() {
    const LoginPageModel& m = *model_;
    const bool phone = m.phoneTab();
    subtitle_->setText(m.subtitle());
    for (int i = 0; i < 2; ++i) {
        auto* chip = chips_[i];
        const int tab = i == 0 ? LoginPageModel::kTabEmail : LoginPageModel::kTabPhone;
        chip->setText(m.tabLabel(tab));
        chip->setSelected(m.tab() == tab);
    }
    email_->setVisible(!phone);
    phone_->setVisible(phone);
    codeSection_->setVisible(m.needCode());
    codeCaption_->setText(m.codeCaption());
    emailCode_->setVisible(!phone);
    smsCode_->setVisible(phone);
    codeButton_->setLabel(m.codeButtonLabel());
    codeButton_->setLoading(m.sending());
    // The action stays installed while a request is in flight and is removed during the countdown.
    // For example, after a code is sent the countdown is 60 and sending is false, so the action is
    // cleared; when the countdown reaches 0, the next render installs it again. A present action
    // is not replaced.
    if (m.codeButtonEnabled() || m.sending()) {
        if (!codeButton_->hasAction()) codeButton_->setOnPressed([this] { model_->sendCode(); });
    } else {
        codeButton_->setOnPressed(nullptr);
    }
    password_->setVisible(m.needPassword());
    password_->setLabel(m.passwordLabel());
    confirm_->setVisible(m.needConfirmPassword());
    confirm_->setLabel(m.confirmLabel());
    rememberRow_->setVisible(m.showsRemember());
    rememberLabel_->setText(m.rememberLabel());
    rememberBox_->setChecked(m.remember());
    submit_->setLabel(m.submitLabel());
    submit_->setLoading(d_.auth.busy());
    loginFooter_->setVisible(m.mode() == AuthMode::login);
    backFooter_->setVisible(m.mode() != AuthMode::login);
    note_->setText(m.note());
    syncTexts();
    updateCardSize();
}

// Wanted height is 400 for e-mail sign-in and 480 for every other form. If the page minus 48 px is
// shorter than that, the minimum height is dropped to 0: a 500 px page gives 452, which keeps 400
// but drops 480. Width: room below 440 gives max(280, room), so a 400 px page gets 352 and a 300
// px page gets 280. A room of 0 or less, as before the first layout, keeps 440.
void LoginPage::updateCardSize() {
    // Sign-in by e-mail is the shortest form; the card keeps its height while the others swap in,
    // unless the window is too low for it.
    const int wanted = model_->mode() == AuthMode::login && !model_->phoneTab() ? 400 : 480;
    card_->setMinimumHeight(height() - 48 < wanted ? 0 : wanted);
    // The page's own width: the scroll area has not been laid out yet when the page is resized.
    const int room = width() - 48;
    card_->setFixedWidth(room >= kCardMaxWidth || room <= 0 ? kCardMaxWidth : std::max(280, room));
}

// Places the floating card at its size hint, 24 px from the right edge and centred vertically.
// raise() lifts it above the scroll area, which was created earlier as a sibling.
void LoginPage::placeOverlays() {
    const QSize s = kefuFrame_->sizeHint();
    kefuFrame_->setGeometry(width() - s.width() - 24, (height() - s.height()) / 2, s.width(), s.height());
    kefuFrame_->raise();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateCardSize();
    placeOverlays();
}

// The floating card is also placed on show, so it is in position when the page appears and not
// only after a resize.
void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeOverlays();
}

}  // namespace tavrino
