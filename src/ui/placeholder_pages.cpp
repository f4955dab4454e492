/*
 * Builds the sign-in form and the table of factories the start-up gate uses to make its pages. The
 * form has two modes, e-mail with password and phone with SMS code, and setSmsMode rewrites the
 * captions, placeholders and echo mode to match. submit and sendCode check the input on the spot,
 * then start a coroutine against the auth services that is not awaited. Each coroutine holds a
 * QPointer to the page and touches widgets only if the page still exists after its await, because
 * a successful login can replace the page. busy_ keeps a second login from starting while one is
 * running.
 */
#include "ui/placeholder_pages.h"
#include "ui/pages/bind_contact_page.h"
#include "ui/shell_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/error_texts.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "config/app_config.h"
#include "theme/mac_palette.h"
#include "theme/theme_controller.h"
#include "util/text.h"
#include "widgets/centered_card.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

QFrame* centredCard(QWidget* page, int width) { return makeCenteredCard(page, width); }

// role is optional: a null pointer leaves the macRole property unset. Every label wraps its text,
// so long error messages stay inside the card.
QLabel* label(const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (role) l->setProperty("macRole", role);
    l->setWordWrap(true);
    return l;
}


}  // namespace

// ---- sign-in ----

SimpleLoginPage::SimpleLoginPage(AppServices& services, QWidget* parent) : QWidget(parent), s_(services) {
    // The form lives on a card 400 px wide, built by makeCenteredCard; all widgets below are
    // children of the card.
    QFrame* card = centredCard(this, 400);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(10);
    col->addWidget(label(QString::fromStdString(s_.config.appTitle), "title", card));
    col->addWidget(label(QStringLiteral("登录后即可使用本地账套与智能记账"), "secondary", card));
    col->addSpacing(10);

    col->addWidget(label(QStringLiteral("账号"), "secondary", card));
    account_ = new QLineEdit(card);
    account_->setPlaceholderText(QStringLiteral("邮箱或手机号"));
    col->addWidget(account_);

    // Kept as a member because setSmsMode changes its text between the password and code captions.
    secretCaption_ = label(QStringLiteral("密码"), "secondary", card);
    col->addWidget(secretCaption_);
    auto* secretRow = new QHBoxLayout;
    secret_ = new QLineEdit(card);
    secretRow->addWidget(secret_, 1);
    // Shares a row with the secret field; setSmsMode makes it visible only in SMS mode.
    sendCode_ = new QPushButton(QStringLiteral("获取验证码"), card);
    sendCode_->setProperty("variant", "outlined");
    secretRow->addWidget(sendCode_);
    col->addLayout(secretRow);

    // One label serves both local validation messages and server failures; it starts empty and
    // hidden.
    error_ = label(QString(), "danger", card);
    error_->hide();
    col->addWidget(error_);
    col->addSpacing(6);
    submit_ = new QPushButton(QStringLiteral("登录"), card);
    submit_->setDefault(true);
    col->addWidget(submit_);
    modeSwitch_ = new QPushButton(card);
    modeSwitch_->setProperty("variant", "text");
    col->addWidget(modeSwitch_, 0, Qt::AlignHCenter);

    // Must run after every widget exists, since it touches them all; it also gives modeSwitch_ its
    // first text, which the constructor leaves empty.
    setSmsMode(false);
    connect(submit_, &QPushButton::clicked, this, &SimpleLoginPage::submit);
    // Return in the account field only moves focus; submitting needs Return in the secret field or
    // the button.
    connect(account_, &QLineEdit::returnPressed, this, [this] { secret_->setFocus(); });
    connect(secret_, &QLineEdit::returnPressed, this, &SimpleLoginPage::submit);
    connect(modeSwitch_, &QPushButton::clicked, this, [this] { setSmsMode(!smsMode_); });
    connect(sendCode_, &QPushButton::clicked, this, &SimpleLoginPage::sendCode);
    setTabOrder(account_, secret_);
    setTabOrder(secret_, submit_);
}

// The secret is cleared before the echo mode changes, so a password typed in password mode is
// never shown in plain text once the echo becomes Normal. The account text is kept across the
// switch.
void SimpleLoginPage::setSmsMode(bool sms) {
    smsMode_ = sms;
    secret_->clear();
    secret_->setEchoMode(sms ? QLineEdit::Normal : QLineEdit::Password);
    secret_->setPlaceholderText(sms ? QStringLiteral("短信验证码") : QStringLiteral("请输入密码"));
    secretCaption_->setText(sms ? QStringLiteral("验证码") : QStringLiteral("密码"));
    account_->setPlaceholderText(sms ? QStringLiteral("手机号") : QStringLiteral("邮箱"));
    sendCode_->setVisible(sms);
    modeSwitch_->setText(sms ? QStringLiteral("使用邮箱和密码登录") : QStringLiteral("使用手机验证码登录"));
    error_->hide();
}

// Only emptiness of the trimmed phone is checked here; the server judges the format.
void SimpleLoginPage::sendCode() {
    const std::string phone = trim(account_->text().toStdString());
    if (phone.empty()) {
        error_->setText(QStringLiteral("请输入手机号"));
        error_->show();
        return;
    }
    QPointer<SimpleLoginPage> self(this);
    // Disabled until the request ends, so repeated clicks cannot send several codes; it is enabled
    // again on both success and failure.
    sendCode_->setEnabled(false);
    // The phone is taken by value so the coroutine keeps its own copy after sendCode returns.
    [](QPointer<SimpleLoginPage> self, AuthApi& api, std::string phone) -> QCoro::Task<void> {
        std::optional<std::string> failure;
        try {
            co_await api.sendSms(phone);
        } catch (const std::exception& e) {
            failure = friendlyAuthMessage(e);
        }
        // If the page was destroyed during the request, nothing is touched.
        if (!self) co_return;
        self->sendCode_->setEnabled(true);
        if (failure) {
            self->error_->setText(QString::fromStdString(*failure));
            self->error_->show();
        } else {
            showTopToast(self, QStringLiteral("验证码已发送"));
        }
    }(self, s_.authApi, phone);
}

// busy_ drops clicks and Return presses that arrive while a login is in flight.
void SimpleLoginPage::submit() {
    if (busy_) return;
    const std::string account = trim(account_->text().toStdString());
    // The secret is taken as typed: only the emptiness check and the SMS path trim it, so a
    // password keeps leading or trailing spaces.
    const std::string secret = secret_->text().toStdString();
    QString problem;
    // The account is checked first; with both fields empty only the account message shows. A
    // secret made only of spaces counts as empty.
    if (account.empty()) problem = smsMode_ ? QStringLiteral("请输入手机号") : QStringLiteral("请输入邮箱");
    else if (trim(secret).empty()) problem = smsMode_ ? QStringLiteral("请输入验证码") : QStringLiteral("请输入密码");
    if (!problem.isEmpty()) {
        error_->setText(problem);
        error_->show();
        return;
    }
    busy_ = true;
    error_->hide();
    submit_->setEnabled(false);
    submit_->setText(QStringLiteral("登录中…"));
    // smsMode_ is copied at call time, so switching mode during the request does not change which
    // login runs.
    [](QPointer<SimpleLoginPage> self, AuthController& auth, bool sms, std::string account,
       std::string secret) -> QCoro::Task<void> {
        std::optional<std::string> failure;
        try {
            // Only the SMS code is trimmed; the e-mail login receives the secret unchanged.
            const std::string code = trim(secret);
            if (sms) co_await auth.loginWithPhone(account, code);
            else co_await auth.loginWithEmail(account, secret);
        } catch (const std::exception& e) {
            failure = friendlyAuthMessage(e);
        }
        // On success the gate replaces this page.
        if (!self) co_return;
        // These lines run only while the page is alive, after a failure or a success that left the
        // page in place; they restore the button so the user can try again.
        self->busy_ = false;
        self->submit_->setEnabled(true);
        self->submit_->setText(QStringLiteral("登录"));
        if (failure) {
            self->error_->setText(QString::fromStdString(*failure));
            self->error_->show();
        }
    }(QPointer<SimpleLoginPage>(this), s_.auth, smsMode_, account, secret);
}

// The update prompt finishes at once and does nothing.
GatePages placeholderGatePages() {
    GatePages p;
    p.login = [](AppServices& s) -> QWidget* { return new SimpleLoginPage(s); };
    p.bindRequired = [](AppServices& s) -> QWidget* { return new BindRequiredPage(BindRequiredDeps{s.api, s.auth, &s.windowHost}); };
    p.workspace = [](AppServices& s) -> QWidget* { return new WorkspacePage(s); };
    // The release check comes with the update service.
    p.promptDesktopUpdate = [](QWidget*, AppServices&) -> QCoro::Task<void> { co_return; };
    return p;
}

}  // namespace tavrino
