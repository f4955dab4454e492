/*
 * Implements the login page's state machine. The constructor sets up the countdown timer and
 * restores a remembered account. The label and visibility getters derive everything from the mode
 * and the tab. sendCode requests a verification code and starts a 60-step countdown. submit
 * dispatches to one coroutine per mode; each checks the inputs in a fixed order, awaits the
 * AuthController action, and reports failures as toasts. Every path that awaits holds a QPointer
 * to the model and checks it before touching members, since the page and model can be destroyed
 * while a request is pending.
 */
#include "ui/pages/account/login_page_model.h"

#include <QPointer>

#include "api/api_exception.h"
#include "api/error_texts.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "auth/remembered_account_store.h"
#include "platform/data_protection.h"
#include "platform/preference_store.h"
#include "util/text.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// A failed account action: the controller's message is already the friendly text.
QString accountFailureText(const std::exception_ptr& error) {
    // Rethrows to inspect the exception's type: an ApiException's message is shown as it is, and
    // anything else goes through friendlyAuthMessage.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return QString::fromStdString(e.message());
    } catch (...) {
        return QString::fromStdString(friendlyAuthMessage(std::current_exception()));
    }
}

}  // namespace

// The interval is set before anything can start the timer. loadRemembered may emit changed here,
// before anyone is connected, which is why the page calls render() itself after connecting.
LoginPageModel::LoginPageModel(AuthController& auth, AuthApi& authApi, PreferenceStore& prefs,
                               std::chrono::milliseconds tick, QObject* parent)
    : QObject(parent), auth_(auth), authApi_(authApi), prefs_(prefs) {
    timer_.setInterval(tick);
    connect(&timer_, &QTimer::timeout, this, &LoginPageModel::tick);
    loadRemembered();
}

void LoginPageModel::loadRemembered() {
    // A non-empty set-aside entry yields the notice that note() shows in sign-in mode. The entry
    // is then removed, so the notice appears in one run only.
    if (const auto aside = prefs_.getString(kPrefDataKeySetAside); aside && !aside->empty()) {
        keyNotice_ = QStringLiteral("本机保存密码用的密钥文件无法使用，已原样另存为「%1」。之前记住的登录状态和各企业的报税密码需要重新输入。")
                         .arg(QString::fromStdString(*aside));
        prefs_.remove(kPrefDataKeySetAside);  // said once
    }
    RememberedAccount r;
    // A load that throws leaves every default in place: e-mail tab, empty fields, remember off.
    try {
        r = RememberedAccountStore(prefs_).load();
    } catch (...) {
        return;  // an unreadable preference leaves the page as it opens
    }
    if (!r.enabled) return;
    remember_ = true;
    tab_ = r.tab;
    // Only one identity is restored, by tab. On the phone tab with no saved phone, the saved
    // e-mail is used instead if one exists.
    if (tab_ == kTabPhone && !r.phone.empty()) phone_ = QString::fromStdString(r.phone);
    else if (!r.email.empty()) email_ = QString::fromStdString(r.email);
    emit changed();
}

// Emits nothing when the value is unchanged, so render() setting the box from the model cannot
// start a loop.
void LoginPageModel::setRemember(bool on) {
    if (remember_ == on) return;
    remember_ = on;
    emit changed();
}

// Every combination but e-mail sign-in needs a code. A password is needed in recovery and on the
// e-mail tab, so phone sign-in and phone registration have none. Confirmation is needed in
// recovery and in e-mail registration.
bool LoginPageModel::needCode() const { return !(mode_ == AuthMode::login && tab_ == kTabEmail); }
bool LoginPageModel::needPassword() const { return mode_ == AuthMode::recover || tab_ == kTabEmail; }
bool LoginPageModel::needConfirmPassword() const {
    return mode_ == AuthMode::recover || (mode_ == AuthMode::register_ && tab_ == kTabEmail);
}

QString LoginPageModel::subtitle() const {
    switch (mode_) {
    case AuthMode::login: return QStringLiteral("代账账务工作台");
    case AuthMode::register_:
        return phoneTab() ? QStringLiteral("手机验证码注册（验证通过即登录）") : QStringLiteral("邮箱验证码注册");
    case AuthMode::recover:
        return phoneTab() ? QStringLiteral("通过短信验证码找回密码") : QStringLiteral("通过邮箱验证码找回密码");
    }
    return {};
}

QString LoginPageModel::tabLabel(int tab) const {
    const bool phone = tab == kTabPhone;
    switch (mode_) {
    case AuthMode::login: return phone ? QStringLiteral("手机登录") : QStringLiteral("邮箱登录");
    case AuthMode::register_: return phone ? QStringLiteral("手机注册") : QStringLiteral("邮箱注册");
    case AuthMode::recover: return phone ? QStringLiteral("手机找回") : QStringLiteral("邮箱找回");
    }
    return {};
}

QString LoginPageModel::codeCaption() const {
    return phoneTab() ? QStringLiteral("短信验证码") : QStringLiteral("邮箱验证码");
}
QString LoginPageModel::passwordLabel() const {
    return mode_ == AuthMode::recover ? QStringLiteral("新密码") : QStringLiteral("密码");
}
QString LoginPageModel::confirmLabel() const {
    return mode_ == AuthMode::recover ? QStringLiteral("确认新密码") : QStringLiteral("确认密码");
}
QString LoginPageModel::rememberLabel() const {
    return phoneTab() ? QStringLiteral("记住手机号") : QStringLiteral("记住账号");
}

QString LoginPageModel::submitLabel() const {
    switch (mode_) {
    case AuthMode::login: return QStringLiteral("登录");
    case AuthMode::register_: return QStringLiteral("注册并登录");
    case AuthMode::recover: return QStringLiteral("重置密码");
    }
    return {};
}

// The key notice wins in sign-in mode; phone registration has its own text; every other case gets
// the general remark.
QString LoginPageModel::note() const {
    if (mode_ == AuthMode::login && !keyNotice_.isEmpty()) return keyNotice_;
    if (mode_ == AuthMode::register_ && phoneTab())
        return QStringLiteral("未注册手机号验证通过后将自动开户并登录；已注册则直接登录。");
    return QStringLiteral("登录态保存在本机。勾选记住后，退出仍保留账号信息。");
}

// Shows the seconds left while counting, for example 42 becomes "42s"; at 0 it shows the request
// label.
QString LoginPageModel::codeButtonLabel() const {
    return countdown_ > 0 ? QStringLiteral("%1s").arg(countdown_) : QStringLiteral("获取验证码");
}

// Choosing the current tab changes nothing, so typed passwords survive. Any value other than
// kTabPhone becomes the e-mail tab.
void LoginPageModel::switchTab(int tab) {
    if (tab == tab_) return;
    tab_ = tab == kTabPhone ? kTabPhone : kTabEmail;
    clearSensitive();
}

// Always clears the sensitive inputs, even when the mode does not change; the tab changes only
// when one is given.
void LoginPageModel::enterMode(AuthMode mode, std::optional<int> tab) {
    mode_ = mode;
    if (tab) tab_ = *tab == kTabPhone ? kTabPhone : kTabEmail;
    clearSensitive();
}

// The changed signal is what makes the page's syncTexts empty the matching fields on screen.
void LoginPageModel::clearSensitive() {
    password_.clear();
    confirm_.clear();
    emailCode_.clear();
    smsCode_.clear();
    countdown_ = 0;
    timer_.stop();
    emit changed();
}

// A tick arriving after the count has ended only stops the timer. From 60, the timer runs 60 ticks
// and stops itself on the one that reaches 0.
void LoginPageModel::tick() {
    if (countdown_ <= 0) {
        timer_.stop();
        return;
    }
    --countdown_;
    if (countdown_ == 0) timer_.stop();
    emit changed();
}

// Marks sending and notifies before awaiting, so the button shows its loading state. An empty
// trimmed target is reported without any request. After the await, a destroyed model ends the
// coroutine. A success starts the countdown, and either outcome clears sending and may toast.
QCoro::Task<void> LoginPageModel::sendCode() {
    // The button is disabled in both cases; a second request would only race the first.
    if (sending_ || countdown_ > 0) co_return;
    QPointer<LoginPageModel> self(this);
    sending_ = true;
    emit changed();
    const bool phone = phoneTab();
    const std::string target = trimmed(phone ? phone_ : email_);
    std::optional<QString> message;
    bool sent = false;
    if (target.empty()) {
        message = phone ? QStringLiteral("请输入手机号") : QStringLiteral("请输入邮箱");
    } else {
        try {
            // Made before it is awaited (see AuthController on GCC 12 and temporaries).
            auto request = phone ? authApi_.sendSms(target) : authApi_.sendEmail(target);
            co_await std::move(request);
            sent = true;
        } catch (...) {
            message = QString::fromStdString(friendlyAuthMessage(std::current_exception()));
        }
    }
    if (!self) co_return;
    if (sent) {
        // A fresh countdown: restarting the timer drops any tick of an earlier one.
        countdown_ = kCountdownSeconds;
        timer_.start();
        message = QStringLiteral("验证码已发送");
    }
    sending_ = false;
    emit changed();
    if (message) emit toast(*message);
}

// Dispatches on the mode in effect when submit starts; the chosen flow carries on even if the mode
// changes while it awaits.
QCoro::Task<void> LoginPageModel::submit() {
    switch (mode_) {
    case AuthMode::login: {
        auto flow = submitLogin();
        co_await std::move(flow);
        break;
    }
    case AuthMode::register_: {
        auto flow = submitRegister();
        co_await std::move(flow);
        break;
    }
    case AuthMode::recover: {
        auto flow = submitRecover();
        co_await std::move(flow);
        break;
    }
    }
}

// Shows the failure as a toast.
void LoginPageModel::fail(const std::exception_ptr& error) { emit toast(accountFailureText(error)); }

// Shared by phone sign-in and phone registration. The phone and the code are trimmed and checked
// in that order, and only the first gap is reported.
QCoro::Task<void> LoginPageModel::signInByPhone() {
    const std::string phone = trimmed(phone_);
    const std::string code = trimmed(smsCode_);
    if (phone.empty()) {
        emit toast(QStringLiteral("请输入手机号"));
        co_return;
    }
    if (code.empty()) {
        emit toast(QStringLiteral("请输入短信验证码"));
        co_return;
    }
    QPointer<LoginPageModel> self(this);
    // What the remembered save needs outlives the page: the gate may close it on the sign-in.
    PreferenceStore& prefs = prefs_;
    const bool remember = remember_;
    std::exception_ptr error;
    try {
        auto action = auth_.loginWithPhone(phone, code);
        co_await std::move(action);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (self) self->fail(error);
        co_return;
    }
    try {
        // The remember flag is passed through as read before the await, so the store receives
        // false as well as true.
        RememberedAccountStore(prefs).save(remember, kTabPhone, {}, phone);
    } catch (...) {
        // Signed in all the same; only the convenience of a filled-in form is lost.
    }
}

// The e-mail is trimmed but the password is not.
QCoro::Task<void> LoginPageModel::submitLogin() {
    if (phoneTab()) {
        auto flow = signInByPhone();
        co_await std::move(flow);
        co_return;
    }
    const std::string email = trimmed(email_);
    const std::string password = password_.toStdString();  // passwords go as typed
    if (email.empty()) {
        emit toast(QStringLiteral("请输入邮箱"));
        co_return;
    }
    if (password.empty()) {
        emit toast(QStringLiteral("请输入密码"));
        co_return;
    }
    QPointer<LoginPageModel> self(this);
    PreferenceStore& prefs = prefs_;
    const bool remember = remember_;
    std::exception_ptr error;
    try {
        auto action = auth_.loginWithEmail(email, password);
        co_await std::move(action);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (self) self->fail(error);
        co_return;
    }
    try {
        RememberedAccountStore(prefs).save(remember, kTabEmail, email, {});
    } catch (...) {
    }
}

// Checks stop at the first problem. For example, an empty code together with mismatched passwords
// reports only the missing code.
QCoro::Task<void> LoginPageModel::submitRegister() {
    if (phoneTab()) {
        // The service opens the account on the first successful SMS sign-in.
        auto flow = signInByPhone();
        co_await std::move(flow);
        co_return;
    }
    const std::string email = trimmed(email_);
    const std::string code = trimmed(emailCode_);
    const std::string password = password_.toStdString();
    const std::string confirm = confirm_.toStdString();
    std::optional<QString> problem;
    if (email.empty()) problem = QStringLiteral("请输入邮箱");
    else if (code.empty()) problem = QStringLiteral("请输入邮箱验证码");
    else if (password.empty() || confirm.empty()) problem = QStringLiteral("请填写密码");
    else if (password != confirm) problem = QStringLiteral("两次输入的密码不一致");
    if (problem) {
        emit toast(*problem);
        co_return;
    }
    QPointer<LoginPageModel> self(this);
    PreferenceStore& prefs = prefs_;
    const bool remember = remember_;
    std::exception_ptr error;
    try {
        auto action = auth_.signup(email, code, password, confirm);
        co_await std::move(action);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (self) self->fail(error);
        co_return;
    }
    try {
        RememberedAccountStore(prefs).save(remember, kTabEmail, email, {});
    } catch (...) {
    }
}

// Puts the trimmed account and code into the e-mail pair or the phone pair of optionals, leaving
// the other pair empty. Nothing is saved to the remembered account. On success the toast comes
// first, then enterMode(login) clears the passwords and codes while keeping the account for
// signing in.
QCoro::Task<void> LoginPageModel::submitRecover() {
    const bool phone = phoneTab();
    const std::string account = trimmed(phone ? phone_ : email_);
    const std::string code = trimmed(phone ? smsCode_ : emailCode_);
    const std::string password = password_.toStdString();
    const std::string confirm = confirm_.toStdString();
    std::optional<QString> problem;
    if (account.empty()) problem = phone ? QStringLiteral("请输入手机号") : QStringLiteral("请输入邮箱");
    else if (code.empty()) problem = phone ? QStringLiteral("请输入短信验证码") : QStringLiteral("请输入邮箱验证码");
    else if (password.empty() || confirm.empty()) problem = QStringLiteral("请填写新密码");
    else if (password != confirm) problem = QStringLiteral("两次输入的新密码不一致");
    if (problem) {
        emit toast(*problem);
        co_return;
    }
    QPointer<LoginPageModel> self(this);
    std::optional<std::string> email, emailCode, phoneNo, smsCode;
    if (phone) {
        phoneNo = account;
        smsCode = code;
    } else {
        email = account;
        emailCode = code;
    }
    std::exception_ptr error;
    try {
        auto action = auth_.findPassword(password, confirm, email, emailCode, phoneNo, smsCode);
        co_await std::move(action);
    } catch (...) {
        error = std::current_exception();
    }
    // Unlike the sign-in flows, what follows uses the model itself, so nothing happens if it was
    // destroyed during the request.
    if (!self) co_return;
    if (error) {
        fail(error);
        co_return;
    }
    emit toast(QStringLiteral("密码已重置，请使用新密码登录"));
    enterMode(AuthMode::login);
}

}  // namespace tavrino
