// The profile page against the loopback stand-in: contact rows, code requests, binding, the
// password change, sign-out through the whole application, and screenshots in both themes.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>

#include "../../app_fixture.h"
#include "auth/auth_controller.h"
#include "local/local_ledger.h"
#include "session/ledger_worker.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/pages/account/profile_page.h"
#include "ui/shell_fixture.h"
#include "util/json.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using Input = ProfilePageModel::Input;
using standin::Answer;
using standin::StandinService;

constexpr const char* kSendSms = "/api/v1/send_sms";
constexpr const char* kSendEmail = "/api/v1/send_email";
constexpr const char* kBindPhone = "/api/v1/user/bind_phone";
constexpr const char* kBindEmail = "/api/v1/user/bind_email";
constexpr const char* kUserInfo = "/api/v1/user/info";
constexpr const char* kUpdatePassword = "/api/v1/user/update_password";

using test::toastText;

class ProfileTest : public test::ShellFixture {
protected:
    ~ProfileTest() override { delete currentTopToast(); }

    // Seeds a stored session for uid, then runs auth's bootstrap to its end, so a user is loaded
    // before any page opens. That bootstrap is the start-up info request counted when the page
    // opens.
    void signInAs(int64_t uid) {
        signInSeedUser(uid);
        test::runTask(auth.bootstrap());
    }

    // The page inside a themed window, after its first refresh of the user.
    ProfilePage* open(Brightness b = Brightness::light) {
        // Replacing root destroys any earlier window, and with it the page that was its child. So
        // each open starts from a fresh page and a fresh model.
        root = window(b);
        root->resize(1000, 900);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ProfilePage(ProfileDeps{api, auth}, root.get());
        layout->addWidget(page);
        root->show();
        // reloadsEnded counts finished reloads, so 1 means the single refresh the page starts by
        // itself has ended. Its toast is then deleted, so the first toastText a test reads comes
        // only from its own action.
        EXPECT_TRUE(waitFor([&] { return page->model()->reloadsEnded() == 1; }));
        delete currentTopToast();
        return page;
    }

    // Sets the inner line edit's text directly, which sends no key events. The Enter-key test uses
    // QTest::keyClick when a real key press matters.
    void type(Input which, const QString& text) { page->field(which)->lineEdit()->setText(text); }
    QString typed(Input which) const { return page->field(which)->text(); }

    // Runs an action of the model to its end and returns the toast it left (every action ends
    // with one, which replaces any earlier banner).
    QString run(QCoro::Task<void>&& task) {
        // runTask does not return until the coroutine has finished, so the toast read next is the
        // one this action left.
        test::runTask(std::move(task));
        return toastText();
    }

    // root owns the window, and through the layout it also owns the page. page is only a view of
    // it and goes stale when root is replaced or the page is deleted by hand.
    std::unique_ptr<QWidget> root;
    ProfilePage* page = nullptr;
};

// Checks the model's static formatters without any window. A missing user gives a dash for the
// nickname and an unbound row for each contact.
TEST(ProfileRowsTest, WhatTheHeaderAndContactRowsShow) {
    using M = ProfilePageModel;
    EXPECT_EQ(M::nicknameText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(M::phoneRow(std::nullopt), (ProfileContactRow{QStringLiteral("未绑定"), false}));
    EXPECT_EQ(M::emailRow(std::nullopt), (ProfileContactRow{QStringLiteral("未绑定"), false}));

    struct Case {
        std::string phone;
        bool phoneBind;
        ProfileContactRow expected;
    };
    // A number without the flag counts as bound; the flag without a number shows "未绑定" yet bound.
    for (const Case& c : {Case{"13800000001", false, {QStringLiteral("13800000001"), true}},
                          Case{"", true, {QStringLiteral("未绑定"), true}},
                          Case{"", false, {QStringLiteral("未绑定"), false}},
                          Case{"13800000001", true, {QStringLiteral("13800000001"), true}}}) {
        // The e-mail side mirrors each phone case: an address only where a phone is given, and its
        // flag copies the phone flag. So both rows must agree on bound, while the shown e-mail
        // value depends only on the address.
        UserInfo u;
        u.phone = c.phone;
        u.phoneBind = c.phoneBind;
        u.email = c.phone.empty() ? "" : "a@b.c";
        u.emailBind = c.phoneBind;
        EXPECT_EQ(M::phoneRow(u), c.expected) << c.phone << " " << c.phoneBind;
        const ProfileContactRow mail = M::emailRow(u);
        EXPECT_EQ(mail.bound, c.expected.bound);
        EXPECT_EQ(mail.value, c.phone.empty() ? QStringLiteral("未绑定") : QStringLiteral("a@b.c"));
    }
    UserInfo u;
    // An ASCII space followed by an ideographic space (U+3000) still counts as a blank nickname,
    // so full-width whitespace is trimmed too. A padded name is shown trimmed.
    u.nickname = " \u3000";
    EXPECT_EQ(M::nicknameText(u), QStringLiteral("—"));
    u.nickname = " 小岚 ";
    EXPECT_EQ(M::nicknameText(u), QStringLiteral("小岚"));
}

TEST_F(ProfileTest, OpeningRefreshesTheUserAndTheRowsFollowIt) {
    signInAs(StandinService::kFullUid);
    // The service now knows a nickname and a number that it does not flag as bound.
    Json u = Json::parse(R"({"uid":10001,"phone":"13800000001","email":"","nickname":" 小岚 ",
                             "phone_bind":false,"email_bind":false})");
    // The final argument limits the scripted answer to one use, so only the page's own refresh
    // gets this body. The later refreshUser falls back to the service's normal account, which
    // brings back the flags and the e-mail.
    service.script("GET", kUserInfo, Answer::envelope(u), 1);
    open();
    // The first request was the bootstrap in signInAs, made before the script was set. The second
    // is the page's refresh, which consumed the scripted body.
    EXPECT_EQ(service.requestsTo(kUserInfo).size(), 2u);  // start-up and the page's refresh
    EXPECT_EQ(page->nicknameLabel()->text(), QStringLiteral("小岚"));
    EXPECT_EQ(page->phoneValueLabel()->text(), QStringLiteral("13800000001"));
    // The tag reads as bound even though phone_bind is false, because the row counts a bare number
    // as bound.
    EXPECT_EQ(page->phoneTag()->text(), QStringLiteral("已绑"));
    EXPECT_EQ(page->emailValueLabel()->text(), QStringLiteral("未绑定"));
    EXPECT_EQ(page->emailTag()->text(), QStringLiteral("未绑"));

    // Forms start closed and empty; the phone is not pre-filled.
    EXPECT_TRUE(page->phoneForm()->isHidden());
    EXPECT_TRUE(page->emailForm()->isHidden());
    EXPECT_TRUE(page->passwordForm()->isHidden());
    EXPECT_EQ(page->phoneToggle()->label(), QStringLiteral("绑定/换绑"));
    EXPECT_EQ(page->emailToggle()->label(), QStringLiteral("绑定"));
    EXPECT_EQ(page->passwordToggle()->label(), QStringLiteral("展开"));
    page->phoneToggle()->click();
    EXPECT_FALSE(page->phoneForm()->isHidden());
    EXPECT_EQ(page->phoneToggle()->label(), QStringLiteral("收起"));
    EXPECT_EQ(typed(Input::phone), QString());
    // Without the service's flag no old-phone code is asked for.
    EXPECT_TRUE(page->field(Input::oldSmsCode)->isHidden());

    // Refreshed with the flag: the old-phone code field appears.
    test::runTask(auth.refreshUser());
    EXPECT_FALSE(page->field(Input::oldSmsCode)->isHidden());
    EXPECT_EQ(page->field(Input::oldSmsCode)->captionLabel()->text(), QStringLiteral("原手机验证码（换绑必填）"));
    EXPECT_EQ(page->nicknameLabel()->text(), QStringLiteral("演示账号"));
    EXPECT_EQ(page->emailValueLabel()->text(), QString::fromUtf8(StandinService::kFullEmail));
    EXPECT_EQ(page->emailTag()->text(), QStringLiteral("已绑"));
}

TEST_F(ProfileTest, AFailedRefreshIsToldAndARejectedTokenSignsOut) {
    signInAs(StandinService::kFullUid);
    // Drops the connection once, so only the page's first refresh fails.
    service.script("GET", kUserInfo, Answer::dropped(), 1);
    // Built by hand instead of with open(), because open() deletes the first toast, and that
    // failure toast is what this test reads.
    root = window();
    page = new ProfilePage(ProfileDeps{api, auth}, root.get());
    root->show();
    ASSERT_TRUE(waitFor([&] { return page->model()->reloadsEnded() == 1; }));
    EXPECT_EQ(toastText(), QStringLiteral("需要联网才能使用加载个人资料"));
    // A network failure leaves the session in place; only the rejected token below signs out.
    EXPECT_TRUE(auth.user().has_value());

    service.script("GET", kUserInfo, Answer::envelope(nullptr, 401, "未登录或登录已过期", 401), 1);
    // The toast is the app's own text for a 401, not the message carried in the answer. Signing
    // out also clears the stored token, checked just below.
    EXPECT_EQ(run(page->model()->reload()), QStringLiteral("账号或密码错误"));
    EXPECT_FALSE(auth.user().has_value());
    EXPECT_FALSE(tokens.readToken().has_value());
}

TEST_F(ProfileTest, CodeRequestsCheckForAnAddressAndNeverCountDown) {
    signInAs(StandinService::kFullUid);
    open();
    page->phoneToggle()->click();
    page->emailToggle()->click();
    ProfilePageModel* m = page->model();

    // Whitespace alone counts as empty. The e-mail field was never typed in, so both actions stop
    // before sending anything, as the empty request logs show.
    type(Input::phone, QStringLiteral("  "));
    EXPECT_EQ(run(m->sendSms()), QStringLiteral("请输入手机号"));
    EXPECT_EQ(run(m->sendEmailCode()), QStringLiteral("请输入邮箱"));
    EXPECT_TRUE(service.requestsTo(kSendSms).empty());
    EXPECT_TRUE(service.requestsTo(kSendEmail).empty());

    type(Input::phone, QStringLiteral(" 13900000009 "));
    // Calling the action starts the request and returns at its first suspension. The busy button
    // can therefore be checked before run drives the task to its end.
    auto sending = m->sendSms();
    // Busy while the request runs: the button says so and does not take another press.
    EXPECT_EQ(page->sendSmsButton()->label(), QStringLiteral("发送中…"));
    EXPECT_FALSE(page->sendSmsButton()->isEnabled());
    EXPECT_EQ(run(std::move(sending)), QStringLiteral("验证码已发送"));
    ASSERT_EQ(service.requestsTo(kSendSms).size(), 1u);
    // The number goes out trimmed, under the key "mobile".
    EXPECT_EQ(service.requestsTo(kSendSms)[0].json().dump(), R"({"mobile":"13900000009"})");
    // Ready again at once.
    EXPECT_EQ(page->sendSmsButton()->label(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(page->sendSmsButton()->isEnabled());

    // Failures: the service's own words where readable, the feature's name when unreachable.
    type(Input::phone, QStringLiteral("12"));
    // "12" is only non-empty, so it reaches the service, and the service's refusal becomes the
    // toast. The page checks nothing beyond emptiness.
    EXPECT_EQ(run(m->sendSms()), QStringLiteral("手机号格式不正确"));
    service.script("POST", kSendSms, Answer::dropped(), 1);
    type(Input::phone, QStringLiteral("13900000009"));
    // Unreachable: the toast names the feature. The typed number is kept so the user can retry.
    EXPECT_EQ(run(m->sendSms()), QStringLiteral("需要联网才能使用发送短信"));
    EXPECT_EQ(typed(Input::phone), QStringLiteral("13900000009"));

    type(Input::email, QStringLiteral("no-at-sign"));
    EXPECT_EQ(run(m->sendEmailCode()), QStringLiteral("邮箱格式不正确"));
    service.script("POST", kSendEmail, Answer::dropped(), 1);
    type(Input::email, QStringLiteral("x@y.z"));
    EXPECT_EQ(run(m->sendEmailCode()), QStringLiteral("需要联网才能使用发送邮件"));
    // The dropped answer was scripted for one use only, so the same request succeeds on the next
    // try.
    EXPECT_EQ(run(m->sendEmailCode()), QStringLiteral("验证码已发送"));
    EXPECT_EQ(page->sendEmailButton()->label(), QStringLiteral("获取验证码"));
}

TEST_F(ProfileTest, RebindingThePhoneNeedsTheOldCodeAndKeepsTheNumberTyped) {
    signInAs(StandinService::kFullUid);
    open();
    ProfilePageModel* m = page->model();
    page->phoneToggle()->click();
    type(Input::phone, QStringLiteral("13900000009"));
    type(Input::smsCode, QString::fromUtf8(StandinService::kSmsCode));
    type(Input::oldSmsCode, QStringLiteral("   "));

    // A blank old code is left out, and the service's refusal is shown as it is.
    auto binding = m->bindPhone();
    // While binding, the button shows a spinner and takes no presses. Once the refusal arrives,
    // the spinner stops and the form stays open with the codes as typed.
    EXPECT_TRUE(page->bindPhoneButton()->showsSpinner());
    EXPECT_FALSE(page->bindPhoneButton()->isEnabled());
    EXPECT_EQ(run(std::move(binding)), QStringLiteral("请填写原手机号验证码"));
    ASSERT_EQ(service.requestsTo(kBindPhone).size(), 1u);
    // The body holds no old_sms_code key, so an old code that trims to nothing is left out rather
    // than sent empty.
    EXPECT_EQ(service.requestsTo(kBindPhone)[0].json().dump(), R"({"phone":"13900000009","sms_code":"246810"})");
    EXPECT_FALSE(page->phoneForm()->isHidden());
    EXPECT_EQ(typed(Input::smsCode), QString::fromUtf8(StandinService::kSmsCode));
    EXPECT_FALSE(page->bindPhoneButton()->showsSpinner());

    type(Input::smsCode, QStringLiteral("000000"));
    type(Input::oldSmsCode, QString::fromUtf8(StandinService::kSmsCode));
    // A correct old code does not help when the new one is wrong; this refusal too is shown as the
    // service words it.
    EXPECT_EQ(run(m->bindPhone()), QStringLiteral("验证码错误或已过期"));

    type(Input::smsCode, QString::fromUtf8(StandinService::kSmsCode));
    // Clearing the log makes index 0 this attempt's bind request, and limits the info count to the
    // refresh that follows a successful bind.
    service.clearLog();
    EXPECT_EQ(run(m->bindPhone()), QStringLiteral("手机绑定成功"));
    EXPECT_EQ(service.requestsTo(kBindPhone)[0].json().value("old_sms_code", ""), StandinService::kSmsCode);
    EXPECT_EQ(service.requestsTo(kUserInfo).size(), 1u);
    EXPECT_TRUE(page->phoneForm()->isHidden());
    EXPECT_EQ(page->phoneValueLabel()->text(), QStringLiteral("13900000009"));
    EXPECT_EQ(auth.user()->phone, "13900000009");
    // The number stays typed; the codes are emptied.
    page->phoneToggle()->click();
    EXPECT_EQ(typed(Input::phone), QStringLiteral("13900000009"));
    EXPECT_EQ(typed(Input::smsCode), QString());
    EXPECT_EQ(typed(Input::oldSmsCode), QString());
}

TEST_F(ProfileTest, BindingTheEmailOfAPhoneOnlyUser) {
    signInAs(StandinService::kPhoneOnlyUid);
    open();
    EXPECT_EQ(page->emailTag()->text(), QStringLiteral("未绑"));
    // An unbound contact uses the warning tone on its chip.
    EXPECT_EQ(page->emailTag()->tone(), StatusChipTone::warning);
    ProfilePageModel* m = page->model();
    page->emailToggle()->click();
    EXPECT_EQ(page->emailToggle()->label(), QStringLiteral("收起"));
    type(Input::email, QStringLiteral(" new@tavrino.test "));
    type(Input::emailCode, QStringLiteral("111111"));
    EXPECT_EQ(run(m->bindEmail()), QStringLiteral("验证码错误或已过期"));
    EXPECT_FALSE(page->emailForm()->isHidden());

    // Bound on the service, but the refresh after it fails: told as a failure, form kept open.
    type(Input::emailCode, QString::fromUtf8(StandinService::kEmailCode));
    // A bare 502 answers the refresh once. The bind itself succeeds on the service, but the action
    // still reports failure and keeps the form and the code.
    service.script("GET", kUserInfo, Answer::empty(502), 1);
    EXPECT_EQ(run(m->bindEmail()), QStringLiteral("服务器异常，请稍后重试"));
    // The body carries the address trimmed, even though the field keeps its padding.
    EXPECT_EQ(service.requestsTo(kBindEmail).back().json().dump(),
              R"({"email":"new@tavrino.test","email_code":"135790"})");
    EXPECT_FALSE(page->emailForm()->isHidden());
    EXPECT_EQ(typed(Input::emailCode), QString::fromUtf8(StandinService::kEmailCode));

    // The retry, with the same code, refreshes against the service's default answer and ends in
    // success.
    EXPECT_EQ(run(m->bindEmail()), QStringLiteral("邮箱绑定成功"));
    EXPECT_TRUE(page->emailForm()->isHidden());
    EXPECT_EQ(page->emailValueLabel()->text(), QStringLiteral("new@tavrino.test"));
    EXPECT_EQ(page->emailTag()->text(), QStringLiteral("已绑"));
    // After success the field still holds the raw text with spaces, while the code field is
    // emptied.
    EXPECT_EQ(typed(Input::email), QStringLiteral(" new@tavrino.test "));
    EXPECT_EQ(typed(Input::emailCode), QString());
    EXPECT_TRUE(auth.user()->hasRequiredContacts());
}

TEST_F(ProfileTest, ANewUserBindsAPhoneWithoutAnOldCode) {
    // A fresh account with an e-mail but no phone. With no phone bound, the form offers no
    // old-code field.
    standin::Account a;
    a.email = "solo@tavrino.test";
    a.password = "secret1";
    const int64_t uid = service.addAccount(a);
    signInAs(uid);
    open();
    EXPECT_EQ(page->phoneValueLabel()->text(), QStringLiteral("未绑定"));
    EXPECT_EQ(page->phoneTag()->text(), QStringLiteral("未绑"));
    page->phoneToggle()->click();
    EXPECT_TRUE(page->field(Input::oldSmsCode)->isHidden());
    type(Input::phone, QStringLiteral("13700000007"));
    type(Input::smsCode, QString::fromUtf8(StandinService::kSmsCode));
    // Enter in the form submits it.
    QTest::keyClick(page->field(Input::smsCode)->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return toastText() == QStringLiteral("手机绑定成功"); }));
    // The body again has no old_sms_code key, since that field was never shown or filled.
    EXPECT_EQ(service.requestsTo(kBindPhone)[0].json().dump(), R"({"phone":"13700000007","sms_code":"246810"})");
    EXPECT_EQ(page->phoneTag()->text(), QStringLiteral("已绑"));
}

TEST_F(ProfileTest, PasswordChangeSendsWhatWasTypedAndShowsTheServicesAnswer) {
    signInAs(StandinService::kFullUid);
    open();
    ProfilePageModel* m = page->model();
    // The current password is read from the service, not hard-coded, so the cases below can supply
    // the correct old one.
    const QString current = QString::fromStdString(service.password());

    // Closing the form empties it.
    page->passwordToggle()->click();
    // Every password field is obscured. Closing the form and opening it again empties all three
    // fields.
    EXPECT_EQ(page->passwordToggle()->label(), QStringLiteral("收起"));
    for (Input i : {Input::oldPassword, Input::newPassword, Input::confirmPassword}) {
        EXPECT_TRUE(page->field(i)->obscured());
        type(i, QStringLiteral("typed"));
    }
    page->passwordToggle()->click();
    page->passwordToggle()->click();
    for (Input i : {Input::oldPassword, Input::newPassword, Input::confirmPassword}) EXPECT_EQ(typed(i), QString());

    // The page checks nothing: each attempt reaches the service, whose refusal is shown.
    struct Case {
        QString oldPw, newPw, confirm, toast;
    };
    // Mismatched or short passwords, and even all-empty input, are sent unchanged. Each answer
    // comes from the service, not the page.
    const std::vector<Case> cases = {
        {QStringLiteral("wrong"), QStringLiteral("abcdef1"), QStringLiteral("abcdef1"), QStringLiteral("账号或密码错误")},
        {current, QStringLiteral("abcdef1"), QStringLiteral("abcdef2"), QStringLiteral("两次输入的密码不一致")},
        {current, QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("密码长度至少 6 位")},
        {QString(), QString(), QString(), QStringLiteral("账号或密码错误")},
    };
    // A refusal leaves the form open and the typed values in place.
    for (const Case& c : cases) {
        type(Input::oldPassword, c.oldPw);
        type(Input::newPassword, c.newPw);
        type(Input::confirmPassword, c.confirm);
        EXPECT_EQ(run(m->resetPassword()), c.toast) << c.toast.toStdString();
        EXPECT_FALSE(page->passwordForm()->isHidden());
        EXPECT_EQ(typed(Input::newPassword), c.newPw);
    }
    // One request per case, including the all-empty one, which confirms there is no local check.
    EXPECT_EQ(service.requestsTo(kUpdatePassword).size(), cases.size());

    // The dropped answer applies once, so the next attempt in this test goes through.
    service.script("POST", kUpdatePassword, Answer::dropped(), 1);
    type(Input::oldPassword, current);
    type(Input::newPassword, QStringLiteral(" new pass "));
    type(Input::confirmPassword, QStringLiteral(" new pass "));
    EXPECT_EQ(run(m->resetPassword()), QStringLiteral("需要联网才能使用修改密码"));

    // Passwords go as typed, blanks included; the user stays signed in.
    auto changing = m->resetPassword();
    EXPECT_TRUE(page->changePasswordButton()->showsSpinner());
    EXPECT_EQ(run(std::move(changing)), QStringLiteral("密码已修改"));
    const Json body = service.requestsTo(kUpdatePassword).back().json();
    // Keys are old_password, new_password and re_password, and the values keep their leading and
    // trailing spaces.
    EXPECT_EQ(body.dump(), Json({{"old_password", current.toStdString()},
                                 {"new_password", " new pass "},
                                 {"re_password", " new pass "}})
                               .dump());
    // The service now holds the padded password, so no trimming happened on either side.
    EXPECT_EQ(service.account(StandinService::kFullUid)->password, " new pass ");
    EXPECT_TRUE(page->passwordForm()->isHidden());
    EXPECT_FALSE(page->changePasswordButton()->showsSpinner());
    for (Input i : {Input::oldPassword, Input::newPassword, Input::confirmPassword}) EXPECT_EQ(typed(i), QString());
    // A password change keeps both the user and the stored token, unlike a 401.
    EXPECT_TRUE(auth.user().has_value());
    EXPECT_TRUE(tokens.readToken().has_value());
}

TEST_F(ProfileTest, TabFollowsTheVisualOrder) {
    signInAs(StandinService::kFullUid);
    open();
    const std::vector<QWidget*> expected = {
        page->phoneToggle(), page->field(Input::phone)->lineEdit(), page->field(Input::smsCode)->lineEdit(),
        page->sendSmsButton(), page->field(Input::oldSmsCode)->lineEdit(), page->bindPhoneButton(),
        page->emailToggle(), page->field(Input::email)->lineEdit(), page->field(Input::emailCode)->lineEdit(),
        page->sendEmailButton(), page->bindEmailButton(), page->passwordToggle(),
        page->field(Input::oldPassword)->lineEdit(), page->field(Input::newPassword)->lineEdit(),
        page->field(Input::confirmPassword)->lineEdit(), page->changePasswordButton(), page->logoutButton()};
    std::vector<QWidget*> chain;
    // Walks the focus chain from the page and keeps only the widgets listed. Hidden form fields
    // still sit in the chain, so only their order is compared here, not whether they can be
    // reached.
    QWidget* w = page;
    do {
        w = w->nextInFocusChain();
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) chain.push_back(w);
    } while (w != page && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
}

TEST_F(ProfileTest, AnswersAfterThePageClosedAreDropped) {
    signInAs(StandinService::kFullUid);
    open();
    page->phoneToggle()->click();
    type(Input::phone, QStringLiteral("13900000009"));
    type(Input::smsCode, QString::fromUtf8(StandinService::kSmsCode));
    type(Input::oldSmsCode, QString::fromUtf8(StandinService::kSmsCode));
    service.clearLog();
    // The returned task is discarded at once. The request still goes out, because it started when
    // bindPhone was called.
    page->model()->bindPhone();
    delete page;
    page = nullptr;
    // Waits for the request to arrive and for its answer, then drains pending events, so any
    // continuation after the answer has already run.
    ASSERT_TRUE(waitFor([&] { return service.requestsTo(kBindPhone).size() == 1; }));
    ASSERT_TRUE(waitForAnswers());
    drain();
    // No refresh followed and nothing was said.
    EXPECT_TRUE(service.requestsTo(kUserInfo).empty());
    EXPECT_EQ(currentTopToast(), nullptr);
}

// Through the whole application: the footer leads to this page, and signing out brings the
// login page back while the books stay on disk.
class ProfileAppTest : public test::AppFixture {};

TEST_F(ProfileAppTest, SignOutFromTheShellKeepsTheLedgerFile) {
    // A saved token lets the app skip the login page and open straight on the workspace.
    tokenStore().saveToken(service.issueToken(StandinService::kFullUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    auto* workspace = qobject_cast<WorkspacePage*>(gate().page());
    ASSERT_NE(workspace, nullptr);
    // Clicking the profile footer in the sidebar makes the profile page the shell's current page
    // and sets its title.
    workspace->shell()->scaffold()->footer()->findChild<SidebarProfileFooter*>()->click();
    auto* profile = qobject_cast<ProfilePage*>(workspace->shell()->currentPage());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(workspace->shell()->scaffold()->titleLabel()->text(), QStringLiteral("个人中心"));
    ASSERT_TRUE(waitFor([&] { return profile->model()->reloadsEnded() == 1; }));
    EXPECT_EQ(profile->phoneValueLabel()->text(), QString::fromUtf8(StandinService::kFullPhone));

    // Each uid has its own ledger file in the support directory, and it must exist before signing
    // out.
    const auto file = std::filesystem::path(supportDir()) / LocalLedger::dbFileNameForUid(StandinService::kFullUid);
    ASSERT_TRUE(std::filesystem::exists(file));
    profile->logoutButton()->click();
    ASSERT_TRUE(waitForView(GateView::login));
    EXPECT_FALSE(tokenStore().readToken().has_value());
    // The gate drops its bound uid after the view has already switched, so the test waits for it
    // separately.
    ASSERT_TRUE(waitFor([&] { return gate().boundUid() == 0; }));
    // Signing out keeps the ledger file on disk.
    EXPECT_TRUE(std::filesystem::exists(file));
    delete currentTopToast();
}

// Screens for a person to look at: the page in the shell, all forms open, both themes.
class ProfileScreens : public ProfileTest {
protected:
    // Builds a full shell whose page factory makes a ProfilePage for the "profile" key and an
    // empty widget for any other key, then navigates there.
    void shoot(Brightness b, const QString& name) {
        signInAs(StandinService::kFullUid);
        root = window(b);
        root->resize(1180, 720);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        ShellContext c{session, auth, theme, &uiMode, &host, QStringLiteral("岚舟财务智能体"),
                       [this](const QString& key, const ShellNavigate&) -> QWidget* {
                           if (key == QStringLiteral("profile")) return new ProfilePage(ProfileDeps{api, auth});
                           return new QWidget;
                       }};
        auto s = std::make_unique<ShellPage>(std::move(c), root.get());
        layout->addWidget(s.get());
        s->selectNav(QStringLiteral("profile"));
        auto* p = qobject_cast<ProfilePage*>(s->currentPage());
        ASSERT_NE(p, nullptr);
        root->show();
        ASSERT_TRUE(waitFor([&] { return p->model()->reloadsEnded() == 1; }));
        // The closed state is saved first, before any toggle changes the layout.
        save(root.get(), name + "_closed");
        p->phoneToggle()->click();
        p->emailToggle()->click();
        p->field(Input::phone)->lineEdit()->setText(QStringLiteral("13900000009"));
        p->field(Input::oldPassword)->lineEdit()->setText(QStringLiteral("secret"));
        p->passwordToggle()->click();
        // A short wait lets the layout and painting settle after three forms open, before the
        // screenshot.
        QTest::qWait(50);
        save(root.get(), name + "_open");
        // The whole scrolled content, to see the lower forms.
        auto* scroll = p->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        save(scroll->widget(), name + "_open_full");
    }
    // A failed save reports the screen's name.
    static void save(QWidget* w, const QString& name) { EXPECT_TRUE(test::saveScreen(w, name)) << name.toStdString(); }
};

// A user without e-mail while a code request and a binding run.
TEST_F(ProfileScreens, BusyPhoneOnlyUser) {
    signInAs(StandinService::kPhoneOnlyUid);
    open(Brightness::dark);
    root->resize(1000, 760);
    page->emailToggle()->click();
    type(Input::email, QStringLiteral("new@tavrino.test"));
    // Both requests are scripted to answer after a delay, each once. The 50 ms wait falls inside
    // that delay, so the screenshot catches both buttons busy.
    Answer slow = Answer::envelope(nullptr);
    slow.delay = std::chrono::milliseconds(300);
    service.script("POST", kSendEmail, slow, 1);
    service.script("POST", kBindEmail, slow, 1);
    auto sending = page->model()->sendEmailCode();
    auto binding = page->model()->bindEmail();
    QTest::qWait(50);
    save(root.get(), QStringLiteral("profile_dark_busy"));
    // Both tasks are driven to their end before the test finishes, so no answer arrives after the
    // fixture is gone.
    test::runTask(std::move(sending));
    test::runTask(std::move(binding));
}

// The same scene in both themes, under separate names.
TEST_F(ProfileScreens, Light) { shoot(Brightness::light, QStringLiteral("profile_light")); }
TEST_F(ProfileScreens, Dark) { shoot(Brightness::dark, QStringLiteral("profile_dark")); }

}  // namespace
}  // namespace tavrino
