// The login page against the loopback stand-in, on the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "auth/remembered_account_store.h"
#include "config/app_config.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "theme/app_theme.h"
#include "theme/window_host.h"
#include "ui/kefu_qr_card.h"
#include "ui/pages/account/login_page.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using standin::Answer;
using standin::StandinService;
using test::runTask;

// Window host that records every invoked method name in order, so the zoom test can check that the
// strip made exactly one toggleZoom call.
struct LoginCountingHost : WindowHost {
    QStringList calls;
    QCoro::Task<void> invoke(const QString& method, const QVariantMap&) override {
        calls << method;
        co_return;
    }
};

// Fixture for the login page. Its destructor deletes any top toast still shown, so no toast
// outlives the test.
class LoginPageTest : public test::ServiceFixture {
protected:
    ~LoginPageTest() override { delete currentTopToast(); }

    // The page in a themed window the size of the application's; the countdown only moves when a
    // test ticks it, unless a tick is given.
    LoginPage* open(std::chrono::milliseconds tick = std::chrono::hours(1), Brightness b = Brightness::light) {
        // Each call replaces root, deleting the previous window and the page inside it. A second
        // open() therefore behaves like a fresh opening that reads the same prefs.
        root = std::make_unique<QWidget>();
        root->setObjectName(QStringLiteral("TavrinoWindow"));
        AppTheme::apply(root.get(), b, 1.0);
        root->resize(1200, 780);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The page is parented to root, so root owns it. The tick from the argument is passed in
        // the deps and sets how fast its countdown runs.
        auto* page = new LoginPage(LoginDeps{config, auth, authApi, prefs, &host, tick}, root.get());
        layout->addWidget(page);
        // The connection has no context object, so it lasts until the model is destroyed; toasts
        // from every opening go to the same list.
        QObject::connect(page->model(), &LoginPageModel::toast, [this](const QString& t) { toasts << t; });
        root->show();
        return page;
    }
    LoginPageModel& m(LoginPage* p) { return *p->model(); }
    // Drives the model's submit to completion, bypassing the button.
    void submit(LoginPage* p) { runTask(p->model()->submit()); }
    // Returns an empty string when no toast has been raised yet.
    QString lastToast() const { return toasts.isEmpty() ? QString() : toasts.back(); }
    size_t count(std::string_view path) { return service.requestsTo(path).size(); }

    // Declaration order sets construction order: authApi takes api, auth takes authApi and tokens.
    // root is destroyed before config, host and auth, so the page goes away before the objects it
    // was given.
    AuthApi authApi{api};
    AuthController auth{authApi, tokens};
    AppConfig config;
    LoginCountingHost host;
    std::unique_ptr<QWidget> root;
    QStringList toasts;
};

TEST_F(LoginPageTest, EachModeAndTabShowsItsOwnFields) {
    // Each case gives a mode and tab, the expected subtitle, the two chip texts joined by "|",
    // which optional rows are shown, the password caption and the submit label.
    struct Case {
        AuthMode mode;
        int tab;
        const char* subtitle;
        const char* chips;  // e-mail chip, phone chip
        bool code, password, confirm, remember;
        const char* passwordLabel;
        const char* submit;
    };
    const Case cases[] = {
        {AuthMode::login, 0, "代账账务工作台", "邮箱登录|手机登录", false, true, false, true, "密码", "登录"},
        {AuthMode::login, 1, "代账账务工作台", "邮箱登录|手机登录", true, false, false, true, "密码", "登录"},
        {AuthMode::register_, 0, "邮箱验证码注册", "邮箱注册|手机注册", true, true, true, true, "密码", "注册并登录"},
        {AuthMode::register_, 1, "手机验证码注册（验证通过即登录）", "邮箱注册|手机注册", true, false, false, true, "密码", "注册并登录"},
        {AuthMode::recover, 0, "通过邮箱验证码找回密码", "邮箱找回|手机找回", true, true, true, false, "新密码", "重置密码"},
        {AuthMode::recover, 1, "通过短信验证码找回密码", "邮箱找回|手机找回", true, true, true, false, "新密码", "重置密码"},
    };
    // One page steps through all six mode/tab pairs with enterMode, so each case also checks that
    // visibility changes correctly from the previous state.
    LoginPage* page = open();
    EXPECT_EQ(page->titleLabel()->text(), "岚舟财务智能体");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subtitle));
        m(page).enterMode(c.mode, c.tab);
        // Tab 1 is the phone tab, tab 0 the e-mail tab; the address field, the code field and the
        // remember caption all follow the tab.
        const bool phone = c.tab == 1;
        EXPECT_EQ(page->subtitleLabel()->text(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(page->tabChip(0)->text() + "|" + page->tabChip(1)->text(), QString::fromUtf8(c.chips));
        EXPECT_EQ(page->phoneField()->isVisible(), phone);
        EXPECT_EQ(page->emailField()->isVisible(), !phone);
        EXPECT_EQ(page->codeButton()->isVisible(), c.code);
        if (c.code) {
            EXPECT_EQ(page->codeCaption()->text(), phone ? "短信验证码" : "邮箱验证码");
            EXPECT_EQ(page->smsCodeField()->isVisible(), phone);
            EXPECT_EQ(page->emailCodeField()->isVisible(), !phone);
        }
        EXPECT_EQ(page->passwordField()->isVisible(), c.password);
        EXPECT_EQ(page->passwordField()->captionLabel()->text(), QString::fromUtf8(c.passwordLabel));
        EXPECT_EQ(page->confirmField()->isVisible(), c.confirm);
        EXPECT_EQ(page->rememberRow()->isVisible(), c.remember);
        if (c.remember) {
            EXPECT_EQ(page->rememberLabel()->text(), phone ? "记住手机号" : "记住账号");
        }
        EXPECT_EQ(page->submitButton()->label(), QString::fromUtf8(c.submit));
        QStringList links;
        // Every footer link is visible. Login mode offers three links, and the other modes offer
        // only the link back to login.
        for (auto* l : page->footerLinks()) {
            EXPECT_TRUE(l->isVisible());
            links << l->text();
        }
        EXPECT_EQ(links.join("|"), c.mode == AuthMode::login ? "邮箱注册|手机注册|找回密码" : "返回登录");
        // The note differs only for registration on the phone tab.
        EXPECT_EQ(page->noteLabel()->text(), c.mode == AuthMode::register_ && phone
                                                 ? "未注册手机号验证通过后将自动开户并登录；已注册则直接登录。"
                                                 : "登录态保存在本机。勾选记住后，退出仍保留账号信息。");
    }
    // The loop ends in recover mode, so the confirm caption is the new-password one here.
    EXPECT_EQ(page->confirmField()->captionLabel()->text(), "确认新密码");
    EXPECT_TRUE(page->kefuCard()->isVisible());
    EXPECT_EQ(page->kefuCard()->caption()->text(), "扫码联系客服");
    EXPECT_EQ(page->kefuCard()->picture()->size(), QSize(112, 112));
    // In the 1200×780 window the card is no wider than kCardMaxWidth, and the service card with
    // its 112×112 picture is shown.
    EXPECT_LE(page->card()->width(), LoginPage::kCardMaxWidth);
}

TEST_F(LoginPageTest, LinksChipsAndTabsKeepIdentifiersButDropSecrets) {
    LoginPage* page = open();
    // An e-mail and a password are typed before switching; the switch clears the password and
    // keeps the e-mail.
    page->emailField()->setText("a@b.test");
    page->passwordField()->setText("secret");
    page->footerLinks()[1]->click();  // 手机注册
    EXPECT_EQ(m(page).mode(), AuthMode::register_);
    EXPECT_EQ(m(page).tab(), 1);
    EXPECT_EQ(page->passwordField()->text(), "");
    page->phoneField()->setText("13800000009");
    page->smsCodeField()->setText("1234");
    page->tabChip(1)->click();  // the current tab: nothing happens
    EXPECT_EQ(page->smsCodeField()->text(), "1234");
    page->tabChip(0)->click();
    EXPECT_EQ(m(page).tab(), 0);
    // Moving to another tab clears the SMS code, but the addresses on both tabs persist across
    // switches.
    EXPECT_EQ(page->smsCodeField()->text(), "");
    EXPECT_EQ(page->emailField()->text(), "a@b.test");
    page->tabChip(1)->click();
    EXPECT_EQ(page->phoneField()->text(), "13800000009");
    page->footerLinks()[0]->click();  // 返回登录, on the current tab
    EXPECT_EQ(m(page).mode(), AuthMode::login);
    EXPECT_EQ(m(page).tab(), 1);
    page->footerLinks()[2]->click();  // 找回密码, on the current tab
    EXPECT_EQ(m(page).mode(), AuthMode::recover);
    EXPECT_EQ(m(page).tab(), 1);
    // Back in login mode with the first footer link now the e-mail registration link, which moves
    // to tab 0.
    m(page).enterMode(AuthMode::login);
    page->footerLinks()[0]->click();  // 邮箱注册
    EXPECT_EQ(m(page).mode(), AuthMode::register_);
    EXPECT_EQ(m(page).tab(), 0);
}

TEST_F(LoginPageTest, MissingInputsAreReportedInOrderAndNothingIsSent) {
    struct Case {
        AuthMode mode;
        int tab;
        const char* account;  // e-mail or phone of the tab
        const char* code;
        const char* password;
        const char* confirm;
        const char* expected;
    };
    // The expected toasts show the check order: address, then code, then password, then
    // confirmation. Blank and U+3000 spaces count as missing, and a code of spaces counts as
    // missing. A confirmation differing only by letter case or a trailing space is a mismatch.
    const Case cases[] = {
        {AuthMode::login, 0, " \u3000 ", "", "pw", "", "请输入邮箱"},
        {AuthMode::login, 0, "a@b.test", "", "", "", "请输入密码"},
        {AuthMode::login, 1, "", "", "", "", "请输入手机号"},
        {AuthMode::login, 1, "13800000001", "  ", "", "", "请输入短信验证码"},
        {AuthMode::register_, 1, "13800000001", "", "", "", "请输入短信验证码"},
        {AuthMode::register_, 0, "", "1", "pw", "pw", "请输入邮箱"},
        {AuthMode::register_, 0, "a@b.test", "", "pw", "pw", "请输入邮箱验证码"},
        {AuthMode::register_, 0, "a@b.test", "1", "pw", "", "请填写密码"},
        {AuthMode::register_, 0, "a@b.test", "1", "pw", "pW", "两次输入的密码不一致"},
        {AuthMode::recover, 1, "", "1", "pw", "pw", "请输入手机号"},
        {AuthMode::recover, 1, "13800000001", "", "pw", "pw", "请输入短信验证码"},
        {AuthMode::recover, 0, "a@b.test", "", "pw", "pw", "请输入邮箱验证码"},
        {AuthMode::recover, 0, "a@b.test", "1", "", "pw", "请填写新密码"},
        {AuthMode::recover, 0, "a@b.test", "1", "pw", "pw ", "两次输入的新密码不一致"},
    };
    LoginPage* page = open();
    // Every field is set in each case, including hidden ones, so leftovers from the previous case
    // cannot change the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected));
        m(page).enterMode(c.mode, c.tab);
        (c.tab == 1 ? page->phoneField() : page->emailField())->setText(QString::fromUtf8(c.account));
        (c.tab == 1 ? page->smsCodeField() : page->emailCodeField())->setText(QString::fromUtf8(c.code));
        page->passwordField()->setText(QString::fromUtf8(c.password));
        page->confirmField()->setText(QString::fromUtf8(c.confirm));
        submit(page);
        EXPECT_EQ(lastToast(), QString::fromUtf8(c.expected));
        // The inputs keep their text.
        EXPECT_EQ(page->passwordField()->text(), QString::fromUtf8(c.password));
    }
    // Every case fails before any call: no request is logged and nobody is signed in.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(auth.user().has_value());
}

TEST_F(LoginPageTest, CodeRequestCountsDownAndATabSwitchEndsTheCountdown) {
    LoginPage* page = open();
    // On the phone tab with no number, a click only toasts; the button stays enabled and no send
    // is in progress.
    page->tabChip(1)->click();
    page->codeButton()->click();
    EXPECT_EQ(lastToast(), "请输入手机号");
    EXPECT_TRUE(page->codeButton()->isEnabled());
    EXPECT_FALSE(m(page).sending());

    page->phoneField()->setText(" 13800000001 ");
    // The number is sent trimmed; success starts the countdown at 60, and a second send is refused
    // without a call.
    runTask(m(page).sendCode());
    ASSERT_EQ(count("/api/v1/send_sms"), 1u);
    EXPECT_EQ(service.requestsTo("/api/v1/send_sms")[0].json()["mobile"], "13800000001");
    EXPECT_EQ(lastToast(), "验证码已发送");
    EXPECT_EQ(page->codeButton()->label(), "60s");
    EXPECT_FALSE(page->codeButton()->isEnabled());
    runTask(m(page).sendCode());  // refused while counting down
    EXPECT_EQ(count("/api/v1/send_sms"), 1u);
    // The one-hour tick from open() keeps the timer still, so only manual tick() moves the
    // countdown: 59 ticks take 60 down to 1, and the 60th frees the button.
    for (int i = 0; i < 59; ++i) m(page).tick();
    EXPECT_EQ(page->codeButton()->label(), "1s");
    EXPECT_FALSE(page->codeButton()->isEnabled());
    m(page).tick();
    EXPECT_EQ(page->codeButton()->label(), "获取验证码");
    EXPECT_TRUE(page->codeButton()->isEnabled());
    EXPECT_FALSE(m(page).countdownRunning());

    // A new request, then a tab switch: the button is usable at once and both codes are empty.
    runTask(m(page).sendCode());
    page->smsCodeField()->setText("246810");
    m(page).tick();
    EXPECT_EQ(page->codeButton()->label(), "59s");
    page->tabChip(0)->click();
    EXPECT_EQ(page->codeButton()->label(), "获取验证码");
    EXPECT_TRUE(page->codeButton()->isEnabled());
    EXPECT_FALSE(m(page).countdownRunning());
    EXPECT_EQ(m(page).smsCode(), "");
    EXPECT_EQ(m(page).emailCode(), "");

    // The e-mail tab asks the e-mail endpoint.
    page->emailField()->setText("a@b.test");
    // The click starts the request without waiting for it, so the test waits for the countdown to
    // reach 60 before reading the log.
    page->codeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m(page).countdown() == 60; }, test::kWaitMs));
    ASSERT_EQ(count("/api/v1/send_email"), 1u);
    EXPECT_EQ(service.requestsTo("/api/v1/send_email")[0].json()["email"], "a@b.test");
}

TEST_F(LoginPageTest, AFailedCodeRequestShowsTheFriendlyTextAndStartsNoCountdown) {
    LoginPage* page = open();
    page->tabChip(1)->click();
    // "123" reaches the service and is refused with a format message. The later dropped send_sms
    // gives the network toast instead.
    page->phoneField()->setText("123");
    runTask(m(page).sendCode());
    EXPECT_EQ(lastToast(), "手机号格式不正确");
    service.script("POST", "/api/v1/send_sms", Answer::dropped());
    page->phoneField()->setText("13800000001");
    runTask(m(page).sendCode());
    EXPECT_EQ(lastToast(), "网络异常，请检查网络后重试");
    // Neither failure starts a countdown or leaves the sending flag set, and the button shows its
    // idle label.
    EXPECT_EQ(m(page).countdown(), 0);
    EXPECT_FALSE(m(page).sending());
    EXPECT_EQ(page->codeButton()->label(), "获取验证码");
    EXPECT_TRUE(page->codeButton()->isEnabled());
}

TEST_F(LoginPageTest, TheRealCountdownRunsDownToTheButtonLabel) {
    // A 2 ms tick lets the page's own timer run the countdown to zero within the wait.
    LoginPage* page = open(std::chrono::milliseconds(2));
    page->emailField()->setText("a@b.test");
    runTask(m(page).sendCode());
    // Running: a tick of 2 ms may already have passed while the request came back.
    EXPECT_GT(m(page).countdown(), 0);
    EXPECT_LE(m(page).countdown(), 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m(page).countdown() == 0; }, test::kWaitMs));
    EXPECT_EQ(page->codeButton()->label(), "获取验证码");
    EXPECT_TRUE(page->codeButton()->isEnabled());
    EXPECT_FALSE(m(page).countdownRunning());
}

TEST_F(LoginPageTest, PhoneSignInWithRememberIsOfferedOnTheNextOpening) {
    RememberedAccountStore(prefs).save(true, 0, "old@b.test");
    LoginPage* page = open();
    EXPECT_TRUE(page->rememberBox()->isChecked());
    EXPECT_EQ(page->emailField()->text(), "old@b.test");
    page->tabChip(1)->click();
    page->phoneField()->setText(QString::fromUtf8(StandinService::kFullPhone));
    page->smsCodeField()->setText(QString::fromUtf8(StandinService::kSmsCode));
    submit(page);
    ASSERT_TRUE(auth.user().has_value());
    EXPECT_EQ(auth.user()->uid, StandinService::kFullUid);
    // The phone sign-in with remember on stores tab 1 and the phone, and removes the remembered
    // e-mail.
    EXPECT_EQ(prefs.getInt(kPrefRememberedLoginTab), 1);
    EXPECT_EQ(prefs.getString(kPrefRememberedPhone), StandinService::kFullPhone);
    EXPECT_FALSE(prefs.contains(kPrefRememberedEmail));

    // After logout a new opening reads the prefs: the phone tab, with the number filled in and the
    // box checked.
    auth.logout();
    LoginPage* next = open();
    EXPECT_EQ(m(next).tab(), 1);
    EXPECT_TRUE(next->phoneField()->isVisible());
    EXPECT_EQ(next->phoneField()->text(), StandinService::kFullPhone);
    EXPECT_TRUE(next->rememberBox()->isChecked());
}

TEST_F(LoginPageTest, RememberedPhoneTabWithoutANumberFallsBackToTheEmail) {
    // Remember is on with tab 1 but no phone is stored. The page keeps tab 1 with an empty phone,
    // and the e-mail field still gets the kept address.
    prefs.setBool(kPrefRememberAccount, true);
    prefs.setInt(kPrefRememberedLoginTab, 1);
    prefs.setString(kPrefRememberedEmail, "kept@b.test");
    LoginPage* page = open();
    EXPECT_EQ(m(page).tab(), 1);
    EXPECT_EQ(m(page).phone(), "");
    EXPECT_EQ(page->emailField()->text(), "kept@b.test");
}

TEST_F(LoginPageTest, EmailSignInUntickedForgetsAndAFailureKeepsEverything) {
    // A phone on tab 1 is remembered; the test then switches to e-mail and clicks the box off.
    RememberedAccountStore(prefs).save(true, 1, {}, "13800000001");
    LoginPage* page = open();
    page->tabChip(0)->click();
    page->rememberBox()->click();  // the box sets the flag to its new value: off
    EXPECT_FALSE(m(page).remember());
    page->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    page->passwordField()->setText("wrong");
    submit(page);
    EXPECT_EQ(lastToast(), "账号或密码错误");
    EXPECT_FALSE(auth.user().has_value());
    EXPECT_EQ(page->passwordField()->text(), "wrong");
    EXPECT_EQ(prefs.getBool(kPrefRememberAccount), true);  // a failure remembers nothing new

    // The second attempt uses the right password and submits with Return in the password field;
    // the wait covers both the sign-in and busy dropping back.
    page->passwordField()->setText(QString::fromStdString(service.password()));
    page->passwordField()->lineEdit()->setFocus();
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);  // Enter submits
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.user().has_value() && !auth.busy(); }, test::kWaitMs));
    // waitForAnswers and one processEvents pass let the post-sign-in remember step finish before
    // the prefs are read. After that the flag is off and no kvr_remembered_ key is left.
    ASSERT_TRUE(waitForAnswers());
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs.getBool(kPrefRememberAccount), false);
    EXPECT_TRUE(prefs.keysWithPrefix("kvr_remembered_").empty());
}

TEST_F(LoginPageTest, TheRememberRowFlipsOnAClickBesideTheBox) {
    LoginPage* page = open();
    // A click near the row's right edge, away from the box, still turns remember on and checks the
    // box; a click on the label turns it off again.
    QTest::mouseClick(page->rememberRow(), Qt::LeftButton, {}, QPoint(page->rememberRow()->width() - 5, 8));
    EXPECT_TRUE(m(page).remember());
    EXPECT_TRUE(page->rememberBox()->isChecked());
    QTest::mouseClick(page->rememberLabel(), Qt::LeftButton);
    EXPECT_FALSE(m(page).remember());
}

TEST_F(LoginPageTest, BlankPasswordIsSentAsTyped) {
    LoginPage* page = open();
    // The e-mail is trimmed before sending, but the all-space password goes exactly as typed, and
    // the refusal maps to the wrong-credentials toast.
    page->emailField()->setText(QString::fromUtf8(" demo@tavrino.test "));
    page->passwordField()->setText("   ");
    submit(page);
    const auto logins = service.requestsTo("/api/v1/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].json()["email"], "demo@tavrino.test");
    EXPECT_EQ(logins[0].json()["password"], "   ");
    EXPECT_EQ(lastToast(), "账号或密码错误");
}

TEST_F(LoginPageTest, RegistrationByEmailSignsInAndRemembers) {
    LoginPage* page = open();
    m(page).enterMode(AuthMode::register_, 0);
    // The box starts unticked here, so one click turns remember on before the signup.
    page->rememberBox()->click();
    page->emailField()->setText("new@b.test");
    page->emailCodeField()->setText(QString::fromUtf8(StandinService::kEmailCode));
    page->passwordField()->setText("abc123");
    page->confirmField()->setText("abc123");
    submit(page);
    ASSERT_TRUE(auth.user().has_value()) << lastToast().toStdString();
    EXPECT_EQ(auth.user()->email, "new@b.test");
    const auto signup = service.requestsTo("/api/v1/signup");
    ASSERT_EQ(signup.size(), 1u);
    // The confirmation is sent as re_password, and remember stores the new e-mail.
    EXPECT_EQ(signup[0].json()["re_password"], "abc123");
    EXPECT_EQ(prefs.getString(kPrefRememberedEmail), "new@b.test");
}

TEST_F(LoginPageTest, RegistrationByPhoneOpensTheAccountOnTheSmsSignIn) {
    LoginPage* page = open();
    // Phone registration signs in by SMS: the login body carries login_type phone_sms, no signup
    // call is made, and the new number becomes the account's phone.
    page->footerLinks()[1]->click();  // 手机注册
    page->phoneField()->setText("13900000123");
    page->smsCodeField()->setText(QString::fromUtf8(StandinService::kSmsCode));
    submit(page);
    ASSERT_TRUE(auth.user().has_value()) << lastToast().toStdString();
    EXPECT_EQ(auth.user()->phone, "13900000123");
    EXPECT_EQ(service.requestsTo("/api/v1/login")[0].json()["login_type"], "phone_sms");
    EXPECT_TRUE(service.requestsTo("/api/v1/signup").empty());
}

TEST_F(LoginPageTest, RegistrationFailureShowsTheServiceMessage) {
    LoginPage* page = open();
    m(page).enterMode(AuthMode::register_, 0);
    // kFullEmail already has an account, so signup fails with the service's message; the mode and
    // the typed code stay.
    page->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    page->emailCodeField()->setText(QString::fromUtf8(StandinService::kEmailCode));
    page->passwordField()->setText("abc123");
    page->confirmField()->setText("abc123");
    submit(page);
    EXPECT_EQ(lastToast(), "该邮箱已注册");
    EXPECT_EQ(m(page).mode(), AuthMode::register_);
    EXPECT_EQ(page->emailCodeField()->text(), QString::fromUtf8(StandinService::kEmailCode));
}

TEST_F(LoginPageTest, RecoveryReturnsToSignInOnTheSameTabAndTheNewPasswordWorks) {
    // A remembered phone is stored so the test can check that recovery leaves it untouched.
    RememberedAccountStore(prefs).save(true, 1, {}, "13800000009");
    LoginPage* page = open();
    page->tabChip(0)->click();
    page->footerLinks()[2]->click();  // 找回密码
    page->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    // A wrong code fails first and keeps the page in recover mode.
    page->emailCodeField()->setText("000000");
    page->passwordField()->setText("fresh-pass");
    page->confirmField()->setText("fresh-pass");
    submit(page);
    EXPECT_EQ(lastToast(), "验证码错误或已过期");
    EXPECT_EQ(m(page).mode(), AuthMode::recover);

    page->emailCodeField()->setText(QString::fromUtf8(StandinService::kEmailCode));
    submit(page);
    // Success returns to login on the same e-mail tab. It keeps the address and clears the
    // password, the confirmation and the code.
    EXPECT_EQ(lastToast(), "密码已重置，请使用新密码登录");
    EXPECT_EQ(m(page).mode(), AuthMode::login);
    EXPECT_EQ(m(page).tab(), 0);
    EXPECT_EQ(page->emailField()->text(), StandinService::kFullEmail);
    EXPECT_EQ(page->passwordField()->text(), "");
    EXPECT_EQ(page->confirmField()->text(), "");
    EXPECT_EQ(page->emailCodeField()->text(), "");
    // The last find_password body belongs to an e-mail recovery, so it has no phone or SMS code
    // fields.
    const auto body = service.requestsTo("/api/v1/find_password").back().json();
    EXPECT_FALSE(body.contains("phone"));
    EXPECT_FALSE(body.contains("sms_code"));
    EXPECT_FALSE(auth.user().has_value());  // recovery does not sign in
    EXPECT_EQ(prefs.getString(kPrefRememberedPhone), "13800000009");  // nor touch what is remembered

    // Signing in with the new password then succeeds.
    page->passwordField()->setText("fresh-pass");
    submit(page);
    ASSERT_TRUE(auth.user().has_value());
}

TEST_F(LoginPageTest, ASignInThatOutlivesThePageStillRemembersTheAccount) {
    LoginPage* page = open();
    page->rememberBox()->click();
    page->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    page->passwordField()->setText(QString::fromStdString(service.password()));
    // The user/info answer is delayed 50 ms so the sign-in is still running when root is reset.
    service.script("GET", "/api/v1/user/info", [] {
        Answer a = Answer::envelope(standin::Json::parse(R"({"uid":10001,"email":"demo@tavrino.test"})"));
        a.delay = std::chrono::milliseconds(50);
        return a;
    }(), 1);
    page->submitButton()->click();
    ASSERT_TRUE(auth.busy());
    // Deleting the window deletes the page and its model while the controller keeps working. The
    // sign-in still completes, the remembered e-mail is still saved, and no toast is raised.
    root.reset();  // the gate closes the page while the sign-in runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.user().has_value() && !auth.busy(); }, test::kWaitMs));
    ASSERT_TRUE(waitForAnswers());
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs.getString(kPrefRememberedEmail), StandinService::kFullEmail);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(LoginPageTest, TheSubmitButtonWaitsForTheAccountAndToastsReachTheWindow) {
    LoginPage* page = open();
    page->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    page->passwordField()->setText("wrong");
    // A delayed 400 keeps the login call pending long enough to see the spinner and the disabled
    // button right after the click.
    service.script("POST", "/api/v1/login", [] {
        Answer a = Answer::envelope(nullptr, 400, "邮箱或密码错误", 400);
        a.delay = std::chrono::milliseconds(50);
        return a;
    }(), 1);
    page->submitButton()->click();
    EXPECT_TRUE(page->submitButton()->showsSpinner());
    EXPECT_FALSE(page->submitButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth.busy(); }, test::kWaitMs));
    EXPECT_TRUE(page->submitButton()->isEnabled());
    ASSERT_NE(currentTopToast(), nullptr);
    // The toast reaches the window as a top toast, and its text is the page's wrong-credentials
    // message, not the service's message.
    EXPECT_EQ(currentTopToast()->message(), "账号或密码错误");
}

TEST_F(LoginPageTest, DoubleClickOnTheTopStripTogglesZoom) {
    LoginPage* page = open();
    // The strip is kStripHeight tall, and one double click yields exactly one toggleZoom call.
    EXPECT_EQ(page->zoomStrip()->height(), LoginPage::kStripHeight);
    QTest::mouseDClick(page->zoomStrip(), Qt::LeftButton);
    EXPECT_EQ(host.calls, QStringList{"toggleZoom"});
}

TEST_F(LoginPageTest, TabOrderFollowsTheCard) {
    LoginPage* page = open();
    m(page).enterMode(AuthMode::register_, 0);
    QList<QWidget*> seen;
    QWidget* w = page->tabChip(0);
    // Starting at the first chip, the loop follows the focus chain 12 steps, skipping widgets that
    // are hidden or that take no Tab focus; only the first ten stops are compared.
    for (int i = 0; i < 12; ++i) {
        seen << w;
        do w = w->nextInFocusChain();
        while (!(w->isVisible() && w->focusPolicy() & Qt::TabFocus));
    }
    const QList<QWidget*> expected = {page->tabChip(0), page->tabChip(1), page->emailField()->lineEdit(),
                                      page->emailCodeField()->lineEdit(), page->codeButton(),
                                      page->passwordField()->lineEdit(), page->confirmField()->lineEdit(),
                                      page->rememberBox(), page->submitButton(), page->footerLinks()[0]};
    EXPECT_EQ(seen.mid(0, expected.size()), expected);
}

// Pictures of the card, and the smallest window keeping the card clear of the service card.
using LoginPageLayout = LoginPageTest;
TEST_F(LoginPageLayout, CardsInBothThemesAndTheSmallestWindow) {
    // KefuQrCard::hasPicture is false in this build, so the saved screens show the card as drawn
    // by code.
    EXPECT_FALSE(KefuQrCard::hasPicture());  // the build carries no picture: the stand-in is drawn
    // Each brightness opens a fresh page; the short waits let layout and painting settle before
    // each screen is saved.
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const QString suffix = b == Brightness::light ? "light" : "dark";
        LoginPage* page = open(std::chrono::hours(1), b);
        QTest::qWait(20);
        EXPECT_TRUE(test::saveScreen(root.get(), "login_page_" + suffix));
        m(page).enterMode(AuthMode::register_, 0);
        page->emailField()->setText("new@b.test");
        m(page).setRemember(true);
        QTest::qWait(20);
        EXPECT_TRUE(test::saveScreen(root.get(), "login_page_register_" + suffix));
        m(page).enterMode(AuthMode::recover, 1);
        page->phoneField()->setText("13800000001");
        // The send puts the code button into its countdown label for the recover screenshot.
        runTask(m(page).sendCode());
        QTest::qWait(20);
        EXPECT_TRUE(test::saveScreen(root.get(), "login_page_recover_" + suffix));
        // The smallest window: the card scrolls and the service card stays clear of it.
        root->resize(960, 640);
        QTest::qWait(20);
        EXPECT_LE(page->card()->mapTo(root.get(), QPoint(page->card()->width(), 0)).x(),
                  page->kefuCard()->mapTo(root.get(), QPoint(0, 0)).x());
        EXPECT_TRUE(test::saveScreen(root.get(), "login_page_recover_small_" + suffix));
    }
}

}  // namespace
}  // namespace tavrino
