/*
 * Drives AuthController against the scripted service of ServiceFixture through bootstrap, login,
 * signup, password recovery, refresh and logout. Each test runs the controller's coroutines to
 * completion with runTask. It then reads the controller's state (user, offline, busy, lastError),
 * what TokenStore persisted, and the requests the service recorded. The fixture counts every
 * changed signal, so tests can assert how often a change was announced. A token the service
 * rejects clears both the token and the cached user, while an unreachable service keeps them and
 * leaves the controller offline until tryGoOnline succeeds.
 */
#include "auth/auth_controller.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "api/api_exception.h"
#include "auth/auth_api.h"
#include "core/no_free_descriptors.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "util/data_protector.h"
#include "util/json.h"

namespace tavrino {
namespace {

using standin::Answer;
using standin::StandinService;
using test::runTask;

class AuthControllerTest : public test::ServiceFixture {
protected:
    AuthControllerTest() {
        // Connected in the constructor so every emission is counted from the controller's first
        // call on; the bootstrap test without a token expects exactly two.
        QObject::connect(&auth, &AuthController::changed, [this] { ++notifications; });
    }

    // A user that differs from the seeded accounts (uid 77), so a user read from the cache can be
    // told apart from one fetched from the service.
    UserInfo cachedUser() {
        UserInfo u;
        u.uid = 77;
        u.phone = "13900000077";
        u.phoneBind = true;
        return u;
    }

    // Declared before auth on purpose: members initialize in declaration order, so AuthController
    // must receive an AuthApi that is already constructed.
    AuthApi authApi{api};
    AuthController auth{authApi, tokens};
    int notifications = 0;
};

// With no stored token, bootstrap ends ready and signed out without contacting the service at all.
TEST_F(AuthControllerTest, BootstrapWithoutTokenMakesNoRequest) {
    runTask(auth.bootstrap());
    EXPECT_TRUE(auth.ready());
    EXPECT_FALSE(auth.busy());
    EXPECT_FALSE(auth.user());
    EXPECT_FALSE(auth.offline());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(notifications, 2);
}

// signInSeedUser stores a token for the fully contacted seed account, so bootstrap fetches the
// user and writes it to the store's user cache as well.
TEST_F(AuthControllerTest, BootstrapSignsInAndCachesTheUser) {
    signInSeedUser();
    runTask(auth.bootstrap());
    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->uid, StandinService::kFullUid);
    EXPECT_TRUE(auth.user()->hasRequiredContacts());
    EXPECT_FALSE(auth.offline());
    EXPECT_EQ(tokens.readUser(), auth.user());
}

// A token the service refuses makes bootstrap drop the stored token and the cached user, not only
// the user held in memory.
TEST_F(AuthControllerTest, BootstrapWithRejectedTokenClearsEverything) {
    tokens.saveToken("revoked");
    tokens.saveUser(cachedUser());
    runTask(auth.bootstrap());
    EXPECT_FALSE(auth.user());
    EXPECT_FALSE(auth.offline());
    EXPECT_FALSE(tokens.readToken());
    EXPECT_FALSE(tokens.readUser());
}

TEST_F(AuthControllerTest, BootstrapTreatsExpiredMessageAsRejection) {
    signInSeedUser();
    // An envelope with code 10010 and an expiry message is handled like any other rejection, so
    // the token is cleared.
    service.script("GET", "/api/v1/user/info", Answer::envelope(nullptr, 10010, "登录已过期，请重新登录"));
    runTask(auth.bootstrap());
    EXPECT_FALSE(auth.user());
    EXPECT_FALSE(tokens.readToken());
}

TEST_F(AuthControllerTest, BootstrapOfflineUsesCacheOrPlaceholder) {
    signInSeedUser();
    tokens.saveUser(cachedUser());
    // The trailing 1 scripts the answer for one request only; later calls such as tryGoOnline
    // reach the service's normal handler again.
    service.script("GET", "/api/v1/user/info", Answer::dropped(), 1);
    runTask(auth.bootstrap());
    EXPECT_TRUE(auth.offline());
    EXPECT_EQ(auth.user(), cachedUser());
    EXPECT_TRUE(tokens.readToken()) << "the token is kept for going back online";

    // With the cache removed, an HTTP 502 answer also counts as offline, and the controller shows
    // the offline placeholder user, which has no phone bound.
    prefs.remove(kPrefCachedUser);
    service.script("GET", "/api/v1/user/info", Answer::envelope(nullptr, 0, "", 502), 1);
    runTask(auth.bootstrap());
    EXPECT_TRUE(auth.offline());
    EXPECT_EQ(auth.user(), UserInfo::offlinePlaceholder());
    EXPECT_FALSE(auth.user()->hasPhoneBound());

    // Back online: the user is fetched and the flag cleared.
    runTask(auth.tryGoOnline());
    EXPECT_FALSE(auth.offline());
    EXPECT_EQ(auth.user()->uid, StandinService::kFullUid);
}

// A stored token that cannot be read for a moment (no file descriptor for the key) is no
// sign-out: the window starts offline, sends nothing without the token, keeps what is stored, and
// goes online once the key reads again.
TEST_F(AuthControllerTest, AKeyThatCannotBeReadForAMomentSignsNobodyOut) {
    // Skipped where the helper that exhausts file descriptors cannot be used.
    if (!test::NoFreeDescriptors::kUsable) GTEST_SKIP() << test::NoFreeDescriptors::kSkipReason;
    const std::string token = signInSeedUser();
    tokens.saveUser(cachedUser());
    // A second data protector, token store, client and controller over the same prefs and key
    // directory model the next start of the program, before its key has been read.
    auto fresh = makeDataProtector(keyDir.path());  // the next start: the key not read yet
    TokenStore freshTokens(prefs, *fresh);
    ApiClient freshApi(service.baseUrl(), &freshTokens);
    AuthApi freshAuthApi(freshApi);
    AuthController later(freshAuthApi, freshTokens);

    QCoro::Task<void> boot, refresh;
    {
        // Both tasks are created while no descriptor is free and are awaited only after busy is
        // destroyed; the expected errors carry EMFILE, the code for too many open files.
        test::NoFreeDescriptors busy;
        boot = later.bootstrap();
        refresh = later.refreshUser();
    }
    runTask(std::move(boot));
    ASSERT_TRUE(later.user()) << "shown as signed out";
    EXPECT_TRUE(later.offline());
    // The expected text embeds EMFILE's value for this platform rather than a fixed number.
    const std::string unreadable = "暂时无法读取本地密钥（系统错误 " + std::to_string(EMFILE) + "）";
    EXPECT_NE(later.lastError().value_or("").find(unreadable), std::string::npos);
    std::string refreshError;
    // Any exception other than ApiException escapes here and fails the test; the ApiException's
    // message must carry the same unreadable-key text.
    try {
        runTask(std::move(refresh));
    } catch (const ApiException& e) {
        refreshError = e.message();
    }
    EXPECT_NE(refreshError.find(unreadable), std::string::npos) << refreshError;
    EXPECT_TRUE(later.user());
    // Neither task reached the service, so no request went out without the token.
    EXPECT_TRUE(service.requests().empty()) << "a request went out without its token";
    // Read through the original store, the token and the cached user are unchanged.
    EXPECT_EQ(tokens.readToken(), token);
    EXPECT_EQ(tokens.readUser(), cachedUser());

    // With descriptors free again, tryGoOnline reads the key, fetches the user and clears offline.
    runTask(later.tryGoOnline());
    EXPECT_FALSE(later.offline());
    EXPECT_EQ(later.user()->uid, StandinService::kFullUid);
}

TEST_F(AuthControllerTest, LoginByEmailAndByPhone) {
    // The email is passed with surrounding spaces; the recorded body shows it trimmed, with the
    // keys in fixed order and login_channel sent as the string "2".
    runTask(auth.loginWithEmail("  demo@tavrino.test ", service.password()));
    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->uid, StandinService::kFullUid);
    const auto login = service.requestsTo("/api/v1/login").at(0).json();
    EXPECT_EQ(dumpCompact(login), R"({"login_type":"email_password","login_channel":"2","email":"demo@tavrino.test",)"
                                  R"("password":")" + service.password() + R"("})");
    EXPECT_TRUE(tokens.readToken());

    auth.logout();
    EXPECT_FALSE(auth.user());
    EXPECT_FALSE(tokens.readToken());

    // An SMS code with a leading space still signs in the phone-only account, which lacks the
    // required contacts.
    runTask(auth.loginWithPhone(StandinService::kPhoneOnlyPhone, std::string(" ") + StandinService::kSmsCode));
    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->uid, StandinService::kPhoneOnlyUid);
    EXPECT_FALSE(auth.user()->hasRequiredContacts());
}

// Three failures are checked: a wrong password (code 400 with its message), a success envelope
// without a token (no code), and a dropped connection (code -1 and a network message).
TEST_F(AuthControllerTest, FailedActionsCarryTheFriendlyText) {
    try {
        runTask(auth.loginWithEmail("demo@tavrino.test", "wrong"));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "账号或密码错误");
        EXPECT_EQ(e.code(), 400);
    }
    EXPECT_EQ(auth.lastError(), "账号或密码错误");
    EXPECT_FALSE(auth.busy());
    EXPECT_FALSE(auth.user());

    service.script("POST", "/api/v1/login", Answer::envelope(Json::object()), 1);
    try {
        runTask(auth.loginWithEmail("demo@tavrino.test", service.password()));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "登录成功但未返回 token");
        EXPECT_FALSE(e.code());
    }

    service.script("POST", "/api/v1/login", Answer::dropped(), 1);
    try {
        runTask(auth.loginWithEmail("demo@tavrino.test", service.password()));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "网络异常，请检查网络后重试");
        EXPECT_EQ(e.code(), -1);
        // The exception's what() text must not contain the password that was sent.
        EXPECT_EQ(std::string(e.what()).find(service.password()), std::string::npos);
    }
}

TEST_F(AuthControllerTest, SignupThenSignsIn) {
    // The email is trimmed, but the password and its repetition keep their spaces; signup ends
    // signed in.
    runTask(auth.signup(" new@tavrino.test ", StandinService::kEmailCode, " pass word ", " pass word "));
    ASSERT_TRUE(auth.user());
    EXPECT_EQ(auth.user()->email, "new@tavrino.test");
    // Passwords are never trimmed.
    EXPECT_EQ(service.requestsTo("/api/v1/signup").at(0).json()["password"], " pass word ");
}

// Only email and email code are given, so the body has no phone keys. The controller stays signed
// out, and the later login with the new password shows it took effect.
TEST_F(AuthControllerTest, FindPasswordSendsOnlyGivenContacts) {
    runTask(auth.findPassword("newpass1", "newpass1", std::string(" demo@tavrino.test"),
                              std::string(StandinService::kEmailCode)));
    const auto body = service.requestsTo("/api/v1/find_password").at(0).json();
    EXPECT_EQ(dumpCompact(body), std::string(R"({"email":"demo@tavrino.test","email_code":")") +
                                     StandinService::kEmailCode + R"(","new_password":"newpass1","re_password":"newpass1"})");
    EXPECT_FALSE(auth.user()) << "no sign-in follows";
    runTask(auth.loginWithEmail("demo@tavrino.test", "newpass1"));
}

// A 401 on refresh throws and also clears the user and the token.
TEST_F(AuthControllerTest, RefreshSignsOutOnRejection) {
    runTask(auth.loginWithEmail("demo@tavrino.test", service.password()));
    service.script("GET", "/api/v1/user/info", Answer::envelope(nullptr, 401, "未登录", 401), 1);
    EXPECT_THROW(runTask(auth.refreshUser()), ApiException);
    EXPECT_FALSE(auth.user());
    EXPECT_FALSE(tokens.readToken());
}

// Already signed in, requestLogin and markOnline change nothing, so no signal fires and
// loginRequested stays false; after logout, requestLogin sets it.
TEST_F(AuthControllerTest, RequestLoginAndMarkOnlineNotifyOnlyOnChange) {
    runTask(auth.loginWithEmail("demo@tavrino.test", service.password()));
    const int before = notifications;
    auth.requestLogin();
    auth.markOnline();
    EXPECT_EQ(notifications, before);
    EXPECT_FALSE(auth.loginRequested());

    auth.logout();
    auth.requestLogin();
    EXPECT_TRUE(auth.loginRequested());
}

// Email binding trims both fields and returns the bound email. A blank old code is omitted from
// the bind_phone body, so the service refuses the request; giving the old code binds the new
// phone.
TEST_F(AuthControllerTest, ProfileBindingBodies) {
    signInSeedUser(StandinService::kPhoneOnlyUid);
    UserProfileApi profile(api);
    EXPECT_EQ(runTask(profile.bindEmail(" second@tavrino.test ", std::string(" ") + StandinService::kEmailCode)),
              "second@tavrino.test");
    EXPECT_THROW(runTask(profile.bindPhone("13800000009", StandinService::kSmsCode, std::string("  "))),
                 ApiException);  // a bound phone needs the old code
    const auto body = service.requestsTo("/api/v1/user/bind_phone").at(0).json();
    EXPECT_FALSE(body.contains("old_sms_code"));
    runTask(profile.bindPhone("13800000009", StandinService::kSmsCode, std::string(StandinService::kSmsCode)));
    EXPECT_EQ(service.account(StandinService::kPhoneOnlyUid)->phone, "13800000009");
}

}  // namespace
}  // namespace tavrino
