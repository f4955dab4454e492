// The contact binding page against the loopback stand-in: alone over a real account controller,
// and inside the whole application, where binding the last contact lets the gate show the shell.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <vector>

#include "../../app_fixture.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "bridge/desktop_bridge_service.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "theme/app_theme.h"
#include "theme/window_host.h"
#include "ui/pages/account/bind_contact_page.h"
#include "util/json.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

using standin::Account;
using standin::Answer;
using standin::StandinService;
using test::runTask;
// Short aliases for the two BindContact values; every test uses them to pick the phone part or the
// e-mail part of the page and the model.
constexpr auto kPhone = BindContact::phone;
constexpr auto kEmail = BindContact::email;

// Window host that counts only "toggleZoom" invocations and accepts and ignores every other method
// name, so the zoom-strip test can wait for exactly one call.
struct CountingHost : WindowHost {
    int zooms = 0;
    QCoro::Task<void> invoke(const QString& method, const QVariantMap&) override {
        if (method == QStringLiteral("toggleZoom")) ++zooms;
        co_return;
    }
};

// Each test gets a fresh page over a real AuthController that talks to the loopback service. The
// theme is applied to the parent window before any page opens. The destructor deletes any top
// toast still shown, so one test's toast cannot reach the next test.
class BindPageTest : public test::ServiceFixture {
protected:
    BindPageTest() { AppTheme::apply(&window, Brightness::light, 1.0); }
    ~BindPageTest() override { delete currentTopToast(); }

    // Seeds a session token for uid, then bootstraps the controller so it fetches that account;
    // the assertion stops the helper if no user came back.
    void signIn(int64_t uid) {
        signInSeedUser(uid);
        runTask(auth.bootstrap());
        ASSERT_TRUE(auth.user().has_value());
    }
    // A user whose e-mail and phone are both missing.
    int64_t bareUser() { return service.addAccount(Account{0, "", "", "pw-123456", "新用户"}); }

    // Replaces any earlier page, so a test may call open() again after the account changes. The 2
    // ms tick lets countdowns run out inside a wait. Every toast the model emits is appended to
    // toasts in order.
    BindRequiredPage& open() {
        page = std::make_unique<BindRequiredPage>(BindRequiredDeps{api, auth, &host}, &window);
        page->model()->setTickInterval(std::chrono::milliseconds(2));
        QObject::connect(page->model(), &BindRequiredModel::toast, page.get(),
                         [this](const QString& m) { toasts.push_back(m); });
        return *page;
    }
    // Where Tab goes from w: the next enabled, shown widget that takes the focus by Tab.
    QWidget* nextTabStop(QWidget* w) {
        // Walks the focus chain once around from w and returns nullptr if it gets back to w
        // without a match. isVisibleTo(&window) judges visibility relative to the test window
        // rather than the screen.
        for (QWidget* n = w->nextInFocusChain(); n != w; n = n->nextInFocusChain())
            if ((n->focusPolicy() & Qt::TabFocus) && n->isVisibleTo(&window) && n->isEnabled()) return n;
        return nullptr;
    }
    // Returns the page's widget group for one contact; this helper and the ones below read the
    // page, so open() must have run first.
    const BindRequiredPage::Part& part(BindContact c) { return page->part(c); }
    bool formShown(BindContact c) { return !part(c).form->isHidden(); }
    // Sets the texts directly without key events, and keeps surrounding spaces, so tests can check
    // how the model trims.
    void type(BindContact c, const QString& address, const QString& code) {
        part(c).address->setText(address);
        part(c).code->setText(code);
    }
    // Runs the event loop until done returns true or test::kWaitMs passes; returns false on
    // timeout.
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, test::kWaitMs); }
    // Counts the logged requests to path since the last clearLog.
    size_t count(std::string_view path) { return service.requestsTo(path).size(); }

    // Members are built in declaration order: authApi takes the base's api, and auth takes authApi
    // and the base's tokens, so these two lines must keep this order.
    QWidget window;
    CountingHost host;
    AuthApi authApi{api};
    AuthController auth{authApi, tokens};
    // page is declared after window, so it is destroyed first and detaches from its parent; if the
    // order were reversed, window would delete the page and the unique_ptr would delete it a
    // second time.
    std::unique_ptr<BindRequiredPage> page;
    std::vector<QString> toasts;
};

TEST_F(BindPageTest, OnlyTheMissingContactIsAskedForAndKnownAddressesArePrefilled) {
    // Each case gives the raw JSON for the four account fields, whether each contact should count
    // as bound, and the expected bound lines.
    struct Case {
        const char* name;
        Json phone, email, phoneBind, emailBind;
        bool phoneBound, emailBound;
        QString phoneLine, emailLine;
    };
    // The values mix strings, booleans, a "1" string, null and "yes". The expectations show that a
    // " " e-mail and an e-mail flag of "yes" leave the contact unbound, while a phone flag of "1"
    // with an empty number counts as bound and gives a bound line with no number.
    const std::vector<Case> cases = {
        {"phone only", "13800000002", "", true, false, true, false, "已绑定：13800000002", ""},
        {"e-mail only", "", "a@b.cn", false, true, false, true, "", "已绑定：a@b.cn"},
        // The flag without a number counts, and so does a number without the flag.
        {"flag without number", "", "c@d.cn", "1", false, true, true, "已绑定：", "已绑定：c@d.cn"},
        {"neither", nullptr, " ", false, "yes", false, false, "", ""},
    };
    // Only the token is seeded here; each loop scripts the next user/info answer and bootstraps
    // again, so each case sees its own account.
    signInSeedUser(StandinService::kFullUid);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Json user = Json::object();
        user["uid"] = 77;
        user["phone"] = k.phone;
        user["email"] = k.email;
        user["phone_bind"] = k.phoneBind;
        user["email_bind"] = k.emailBind;
        service.script("GET", "/api/v1/user/info", Answer::envelope(user), 1);
        runTask(auth.bootstrap());
        // The page is opened after bootstrap so it reads the case's account; opening also discards
        // the previous case's page.
        open();
        EXPECT_EQ(part(kPhone).chip->text(), k.phoneBound ? "手机已绑定" : "手机未绑定（必填）");
        EXPECT_EQ(part(kEmail).chip->text(), k.emailBound ? "邮箱已绑定" : "邮箱未绑定（必填）");
        EXPECT_EQ(formShown(kPhone), !k.phoneBound);
        EXPECT_EQ(formShown(kEmail), !k.emailBound);
        if (k.phoneBound) {
            EXPECT_EQ(part(kPhone).boundLine->text(), k.phoneLine);
        }
        if (k.emailBound) {
            EXPECT_EQ(part(kEmail).boundLine->text(), k.emailLine);
        }
        // The phone bound line is shown exactly when the phone counts as bound, and the offline
        // notice stays hidden because the account came from the service.
        EXPECT_TRUE(part(kPhone).boundLine->isHidden() == !k.phoneBound);
        EXPECT_TRUE(page->offlineLabel()->isHidden());
        // Pre-filled from the account: the raw texts when not empty.
        EXPECT_EQ(part(kPhone).address->text(), k.phone.is_string() ? QString::fromStdString(k.phone.get<std::string>()) : "");
        EXPECT_EQ(part(kEmail).address->text(), QString::fromStdString(k.email.get<std::string>()));
    }
}

TEST_F(BindPageTest, AskingForACodeWithoutAnAddressSaysWhatIsMissingAndSendsNothing) {
    // bareUser has neither phone nor e-mail, so both forms are shown.
    signIn(bareUser());
    open();
    // The log is cleared after sign-in and opening, so the check below sees only the requests the
    // clicks cause.
    service.clearLog();
    // The address holds only ASCII spaces and an ideographic space (U+3000); the toast shows the
    // model treats it as empty. The e-mail address keeps its blank prefill.
    type(kPhone, QStringLiteral(" \u3000 "), {});
    part(kPhone).sendCode->click();
    part(kEmail).sendCode->click();
    // Each click gives one toast, in click order. No request is sent, the countdown stays 0 and
    // the button stays enabled.
    EXPECT_EQ(toasts, (std::vector<QString>{"请输入手机号", "请输入邮箱"}));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(page->model()->countdown(kPhone), 0);
    EXPECT_TRUE(part(kPhone).sendCode->isEnabled());
}

TEST_F(BindPageTest, ASentSmsCodeCountsDownItsOwnButtonOnlyAndThenFreesIt) {
    signIn(bareUser());
    open();
    BindRequiredModel* m = page->model();
    std::vector<int> seen;
    // Records each new phone countdown value when changed fires, so repeated signals for the same
    // value add nothing.
    QObject::connect(m, &BindRequiredModel::changed, m, [&] {
        if (seen.empty() || seen.back() != m->countdown(kPhone)) seen.push_back(m->countdown(kPhone));
    });
    m->setTickInterval(std::chrono::hours(1));  // held at 60 until the checks below are done
    type(kPhone, QStringLiteral(" 13900000009 "), {});
    // The send is started but not awaited, so the sending state can be checked mid-flight; runTask
    // below drives it to completion.
    auto sending = m->sendCode(kPhone, part(kPhone).address->text());
    EXPECT_TRUE(m->sendingCode(kPhone));
    EXPECT_TRUE(part(kPhone).sendCode->showsSpinner());
    EXPECT_FALSE(part(kPhone).sendCode->isEnabled());
    runTask(std::move(sending));

    const auto sms = service.requestsTo("/api/v1/send_sms");
    ASSERT_EQ(sms.size(), 1u);
    // The typed " 13900000009 " arrives trimmed, as the only field of the body.
    EXPECT_EQ(sms[0].json().dump(), R"({"mobile":"13900000009"})");
    EXPECT_EQ(toasts, (std::vector<QString>{"验证码已发送"}));
    EXPECT_EQ(m->countdown(kPhone), 60);
    EXPECT_EQ(part(kPhone).sendCode->label(), "60s");
    EXPECT_FALSE(part(kPhone).sendCode->isEnabled());
    EXPECT_FALSE(part(kPhone).sendCode->showsSpinner());
    // The e-mail part is independent.
    EXPECT_TRUE(part(kEmail).sendCode->isEnabled());
    EXPECT_EQ(part(kEmail).sendCode->label(), "获取验证码");
    // A second request during the countdown is refused without a call.
    runTask(m->sendCode(kPhone, QStringLiteral("13900000009")));
    EXPECT_EQ(count("/api/v1/send_sms"), 1u);

    // Switching to a 1 ms tick lets the held countdown run out within the wait.
    m->setTickInterval(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return m->countdown(kPhone) == 0; }));
    std::vector<int> expected;
    for (int s = 60; s >= 0; --s) expected.push_back(s);
    // Drops anything recorded before the first 60 (such as the initial 0). What remains must be
    // 60, 59, ... 0: 61 values, one per tick, none skipped.
    seen.erase(seen.begin(), std::find(seen.begin(), seen.end(), 60));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(part(kPhone).sendCode->label(), "获取验证码");
    EXPECT_TRUE(part(kPhone).sendCode->isEnabled());
}

TEST_F(BindPageTest, FailedCodeRequestsNameTheFeatureOrTheServiceReasonAndStartNoCountdown) {
    signIn(bareUser());
    open();
    // The e-mail request is dropped by the loopback. The phone request goes through, and the
    // service refuses the number "123".
    service.script("POST", "/api/v1/send_email", Answer::dropped(), 1);
    type(kEmail, QStringLiteral("x@y.cn"), {});
    runTask(page->model()->sendCode(kEmail, part(kEmail).address->text()));
    type(kPhone, QStringLiteral("123"), {});
    runTask(page->model()->sendCode(kPhone, part(kPhone).address->text()));
    // The dropped call gives a toast naming the feature, and the refusal gives the service's
    // reason. Neither starts a countdown, and the typed address stays.
    EXPECT_EQ(toasts, (std::vector<QString>{"需要联网才能使用发送邮件", "手机号格式不正确"}));
    EXPECT_EQ(page->model()->countdown(kEmail), 0);
    EXPECT_EQ(page->model()->countdown(kPhone), 0);
    EXPECT_TRUE(part(kEmail).sendCode->isEnabled());
    EXPECT_EQ(part(kEmail).address->text(), "x@y.cn");
}

TEST_F(BindPageTest, BindingThePhoneRefreshesTheAccountEmptiesTheCodeAndHidesTheForm) {
    signIn(bareUser());
    open();
    // Both texts carry spaces around them; the body checked below shows both are trimmed before
    // sending.
    type(kPhone, QStringLiteral(" 13900000009 "), QStringLiteral(" 246810 "));
    // The bind is started without awaiting so the busy confirm button can be seen. Only the phone
    // part is busy; the e-mail confirm stays enabled.
    auto binding = page->model()->bind(kPhone, part(kPhone).address->text(), part(kPhone).code->text());
    EXPECT_TRUE(part(kPhone).confirm->showsSpinner());
    EXPECT_FALSE(part(kPhone).confirm->isEnabled());
    EXPECT_TRUE(part(kEmail).confirm->isEnabled());
    runTask(std::move(binding));

    // Exactly one bind_phone call, whose body holds only the trimmed phone and code.
    const auto sent = service.requestsTo("/api/v1/user/bind_phone");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().dump(), R"({"phone":"13900000009","sms_code":"246810"})");  // no old-phone code
    EXPECT_EQ(toasts, (std::vector<QString>{"手机绑定成功"}));
    ASSERT_TRUE(auth.user().has_value());
    // The controller's user now holds the new phone, which shows the account was fetched again
    // after binding; the token store caches the same value.
    EXPECT_EQ(auth.user()->phone, "13900000009");
    EXPECT_TRUE(tokens.readUser().has_value() && tokens.readUser()->phone == "13900000009");  // cached
    EXPECT_FALSE(formShown(kPhone));
    EXPECT_EQ(part(kPhone).boundLine->text(), "已绑定：13900000009");
    EXPECT_EQ(part(kPhone).chip->text(), "手机已绑定");
    // After success the code field is emptied, but the address keeps the raw typed text with its
    // spaces, and the phone confirm is enabled again.
    EXPECT_TRUE(part(kPhone).code->text().isEmpty());
    EXPECT_EQ(part(kPhone).address->text(), " 13900000009 ");
    EXPECT_TRUE(formShown(kEmail));
    EXPECT_TRUE(part(kPhone).confirm->isEnabled());
}

TEST_F(BindPageTest, FailedBindingsShowTheReasonAndKeepTheInputs) {
    // This account has a phone but no e-mail, so only the e-mail form is used.
    signIn(StandinService::kPhoneOnlyUid);
    open();
    struct Case {
        const char* name;
        QString email, code;
        std::optional<Answer> answer;
        QString toast;
    };
    const std::vector<Case> cases = {
        // Empty inputs still go to the service, which refuses them.
        {"empty", "", "", std::nullopt, "邮箱格式不正确"},
        {"wrong code", "n@t.cn", "000000", std::nullopt, "验证码错误或已过期"},
        {"unreachable", "n@t.cn", "135790", Answer::dropped(), "需要联网才能使用绑定邮箱"},
        {"server", "n@t.cn", "135790", Answer::empty(502), "服务器异常，请稍后重试"},
    };
    // Each case clears the toasts and the request log first, so the counts and the toast below
    // belong to that case alone.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        toasts.clear();
        service.clearLog();
        if (k.answer) service.script("POST", "/api/v1/user/bind_email", *k.answer, 1);
        type(kEmail, k.email, k.code);
        part(kEmail).confirm->click();
        // The wait ends when the model stops reporting a bind in progress for the e-mail part.
        ASSERT_TRUE(waitFor([&] { return !page->model()->binding(kEmail); }));
        EXPECT_EQ(count("/api/v1/user/bind_email"), 1u);
        EXPECT_EQ(toasts, (std::vector<QString>{k.toast}));
        // After every kind of failure, the typed address and code remain, the form stays shown and
        // confirm is enabled again.
        EXPECT_EQ(part(kEmail).address->text(), k.email);
        EXPECT_EQ(part(kEmail).code->text(), k.code);
        EXPECT_TRUE(formShown(kEmail));
        EXPECT_TRUE(part(kEmail).confirm->isEnabled());
    }
    // The four failures in a row leave the account without an e-mail.
    EXPECT_FALSE(auth.user()->hasEmailBound());
}

TEST_F(BindPageTest, ARejectedTokenWhileRefreshingAfterABindingSignsOut) {
    signIn(StandinService::kPhoneOnlyUid);
    open();
    // The bind call succeeds; the account refresh that follows it gets a 401.
    service.script("GET", "/api/v1/user/info", Answer::envelope(nullptr, 401, "登录已过期", 401), 1);
    type(kEmail, QStringLiteral("n@t.cn"), QStringLiteral("135790"));
    runTask(page->model()->bind(kEmail, part(kEmail).address->text(), part(kEmail).code->text()));
    EXPECT_EQ(count("/api/v1/user/bind_email"), 1u);
    // The 401 produces the same toast as a wrong password. It also clears the user and the stored
    // token, and leaves the typed code in place.
    EXPECT_EQ(toasts, (std::vector<QString>{"账号或密码错误"}));
    EXPECT_FALSE(auth.user().has_value());
    EXPECT_FALSE(tokens.readToken().has_value());
    EXPECT_EQ(part(kEmail).code->text(), "135790");
}

TEST_F(BindPageTest, OfflineDisablesEverythingButLogout) {
    // A token and a cached phone-only user are stored, and user/info is dropped, so bootstrap
    // keeps the cached account and reports offline.
    signInSeedUser(StandinService::kPhoneOnlyUid);
    UserInfo cached;
    cached.uid = StandinService::kPhoneOnlyUid;
    cached.phone = StandinService::kPhoneOnlyPhone;
    tokens.saveUser(cached);
    service.script("GET", "/api/v1/user/info", Answer::dropped(), 1);
    runTask(auth.bootstrap());
    ASSERT_TRUE(auth.offline());
    open();
    EXPECT_FALSE(page->offlineLabel()->isHidden());
    EXPECT_EQ(page->offlineLabel()->text(), "当前离线，请联网后再完成绑定。");
    EXPECT_TRUE(formShown(kEmail));
    // The e-mail form is still shown, but its inputs and buttons are disabled, and so is the phone
    // confirm.
    EXPECT_FALSE(part(kEmail).address->lineEdit()->isEnabled());
    EXPECT_FALSE(part(kEmail).code->lineEdit()->isEnabled());
    EXPECT_FALSE(part(kEmail).sendCode->isEnabled());
    EXPECT_FALSE(part(kEmail).confirm->isEnabled());
    EXPECT_FALSE(part(kPhone).confirm->isEnabled());
    // Nothing slips past the disabled controls.
    service.clearLog();
    // Calling the model directly, past the disabled widgets, sends no request and raises no toast.
    runTask(page->model()->sendCode(kEmail, QStringLiteral("n@t.cn")));
    runTask(page->model()->bind(kEmail, QStringLiteral("n@t.cn"), QStringLiteral("135790")));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(toasts.empty());

    // Logout stays enabled while offline. It clears the user, the token and the cached user.
    ASSERT_TRUE(page->logoutButton()->isEnabled());
    page->logoutButton()->click();
    EXPECT_FALSE(auth.user().has_value());
    EXPECT_FALSE(tokens.readToken().has_value());
    EXPECT_FALSE(tokens.readUser().has_value());
}

TEST_F(BindPageTest, TheTopStripZoomsOnADoubleClickAndTabFollowsTheForm) {
    signIn(bareUser());
    open();
    // The window is sized and shown so its widgets really become visible for the double click and
    // for the visibility test in nextTabStop.
    window.resize(1100, 720);
    window.show();
    QTest::mouseDClick(page->zoomStrip(), Qt::LeftButton);
    // The test waits for the zoom count instead of reading it at once.
    ASSERT_TRUE(waitFor([&] { return host.zooms == 1; }));

    // Expected Tab order: the phone part's address, code, send button and confirm, then the same
    // four for e-mail, then logout. The loop checks each neighbouring pair and prints the index on
    // failure.
    QWidget* order[] = {part(kPhone).address->lineEdit(), part(kPhone).code->lineEdit(), part(kPhone).sendCode,
                        part(kPhone).confirm, part(kEmail).address->lineEdit(), part(kEmail).code->lineEdit(),
                        part(kEmail).sendCode, part(kEmail).confirm, page->logoutButton()};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_EQ(nextTabStop(order[i - 1]), order[i]) << i;
}

// ---- inside the application ----

class BindInAppTest : public test::AppFixture {
protected:
    // qobject_cast yields null when the gate shows any other kind of page.
    BindRequiredPage* bindPage() { return qobject_cast<BindRequiredPage*>(gate().page()); }
};

TEST_F(BindInAppTest, BindingTheLastContactWithTheKeyboardLetsTheGateShowTheShell) {
    // A token for the phone-only account is stored before start, so the app signs in and the gate
    // goes to the binding page.
    tokenStore().saveToken(service.issueToken(StandinService::kPhoneOnlyUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindRequired));
    BindRequiredPage* page = bindPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->part(kPhone).boundLine->text(), QStringLiteral("已绑定：13800000002"));
    ASSERT_TRUE(settle());
    // While a contact is still missing, the desktop bridge has not been started.
    EXPECT_FALSE(app->services().desktopBridge.running());

    const auto& email = page->part(kEmail);
    email.address->setText(QStringLiteral("new@tavrino.test"));
    email.sendCode->click();
    // Waiting for the countdown to read 60 shows the e-mail code request came back and started the
    // countdown.
    ASSERT_TRUE(waitFor([&] { return page->model()->countdown(kEmail) == 60; }));
    // Another account notification keeps the page and what was typed.
    emit app->services().auth.changed();
    // The same page instance must survive the extra changed signal, which keeps the address typed
    // above.
    ASSERT_EQ(bindPage(), page);
    email.code->lineEdit()->setFocus();
    // The code is typed with key events, and Return in the code field submits the bind without a
    // click.
    QTest::keyClicks(email.code->lineEdit(), QString::fromUtf8(StandinService::kEmailCode));
    QTest::keyClick(email.code->lineEdit(), Qt::Key_Return);

    // With both contacts bound, the gate moves to the workspace, and the account holds the new
    // e-mail.
    ASSERT_TRUE(waitForView(GateView::workspace));
    EXPECT_EQ(app->services().auth.user()->email, "new@tavrino.test");
    ASSERT_NE(currentTopToast(), nullptr);
    EXPECT_EQ(currentTopToast()->message(), "邮箱绑定成功");
    // Now that both contacts are bound the remaining starters run.
    ASSERT_TRUE(waitFor([&] { return gate().bridgeStarted() && updatePrompts == 1; }));
}

// Logging out from the binding page brings back the login view, resets the gate's bound uid to 0
// and removes the stored token.
TEST_F(BindInAppTest, LoggingOutFromTheBindingPageShowsTheLoginPage) {
    tokenStore().saveToken(service.issueToken(StandinService::kPhoneOnlyUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::bindRequired));
    bindPage()->logoutButton()->click();
    ASSERT_TRUE(waitForView(GateView::login));
    ASSERT_TRUE(waitFor([&] { return gate().boundUid() == 0; }));
    EXPECT_FALSE(tokenStore().readToken().has_value());
}

}  // namespace
}  // namespace tavrino
