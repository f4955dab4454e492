/*
 * Keeps the window's sign-in state: the user, readiness, busy and offline flags, a pending login
 * request and the last error. It reads and writes the token and cached user through TokenStore and
 * calls AuthApi for every server step. Every account action runs beginAction, then its awaited
 * calls, then finishAction, which turns any failure into a friendly ApiException. Each change of
 * state is followed by notify so observers redraw.
 */
#include "auth/auth_controller.h"

#include "api/api_exception.h"
#include "api/error_texts.h"
#include "auth/auth_api.h"
#include "auth/token_store.h"
#include "util/data_protector.h"
#include "util/text.h"

namespace tavrino {

AuthController::AuthController(AuthApi& api, TokenStore& tokens, QObject* parent)
    : QObject(parent), api_(api), tokens_(tokens) {}

// Example: code 500 with a message containing "Token" counts as an auth failure; code 500 with
// none of the listed words does not. The match is case-sensitive, which is why both spellings of
// token are listed.
bool AuthController::isAuthFailure(const ApiException& e) {
    if (e.code() == 401 || e.code() == 403) return true;
    const std::string& m = e.message();
    for (std::string_view w : {"未登录", "登录已过期", "token", "Token", "鉴权", "无权"})
        if (contains(m, w)) return true;
    return false;
}

// Notifies before awaiting so observers see busy while the user is fetched; ready is set only at
// the end, on every path.
QCoro::Task<void> AuthController::bootstrap() {
    busy_ = true;
    lastError_.reset();
    offline_ = false;
    notify();
    try {
        const auto token = tokens_.readToken();
        // No token, or an empty one, means signed out without asking the service.
        if (!token || token->empty()) {
            user_.reset();
        } else {
            bool rejected = false;
            bool unreachable = false;
            try {
                UserInfo fetched = co_await api_.userInfo();
                user_ = fetched;
                offline_ = false;
                tokens_.saveUser(fetched);
            } catch (const ApiException& e) {
                (isAuthFailure(e) ? rejected : unreachable) = true;
            } catch (...) {
                unreachable = true;
            }
            // Only a rejection erases the stored token; any other failure keeps it and falls back
            // to the cached user or the placeholder, marked offline.
            if (rejected) {
                tokens_.clear();
                user_.reset();
                offline_ = false;
            } else if (unreachable) {
                user_ = tokens_.readUser().value_or(UserInfo::offlinePlaceholder());
                offline_ = true;
            }
        }
    } catch (const KeyUnavailableError& e) {
        // A token is stored but cannot be read just now: still signed in, only not online yet.
        // Going online later reads it again; nothing stored is touched.
        user_ = UserInfo::offlinePlaceholder();
        offline_ = true;
        lastError_ = e.what();
    } catch (...) {
        // The preference store itself failed: start signed out.
        user_.reset();
        offline_ = false;
    }
    ready_ = true;
    busy_ = false;
    notify();
}

void AuthController::beginAction() {
    busy_ = true;
    lastError_.reset();
    notify();
}

// Success also clears a pending login request. Busy is cleared and observers notified before the
// throw, so the page is already up to date when the caller catches. Example: an ApiException with
// code 401 comes back as ApiException(friendly text, 401); any other exception comes back with
// code -1.
void AuthController::finishAction(std::exception_ptr error) {
    std::optional<ApiException> failure;
    if (!error) {
        loginRequested_ = false;
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const ApiException& e) {
            lastError_ = friendlyAuthMessage(e);
            failure.emplace(*lastError_, e.code());
        } catch (...) {
            lastError_ = friendlyAuthMessage(std::current_exception());
            failure.emplace(*lastError_, -1);
        }
    }
    busy_ = false;
    notify();
    if (failure) throw *failure;
}

// The token is stored before the user is fetched; the offline flag is cleared only once the fetch
// has succeeded.
QCoro::Task<void> AuthController::signIn(std::string token) {
    tokens_.saveToken(token);
    UserInfo fetched = co_await api_.userInfo();
    user_ = fetched;
    tokens_.saveUser(fetched);
    offline_ = false;
}

// Each action: begin, run, then finish (which sets lastError and throws the friendly failure).
// The steps are written out rather than passed as lambdas: lambda coroutines held in temporaries
// are miscompiled by the GCC 12 we build with.

QCoro::Task<void> AuthController::loginWithEmail(std::string email, std::string password) {
    beginAction();
    std::exception_ptr error;
    try {
        // Only the address is trimmed; the password goes out unchanged.
        const std::string address = trim(email);
        std::string token = co_await api_.loginEmailPassword(address, password);
        co_await signIn(std::move(token));
    } catch (...) {
        error = std::current_exception();
    }
    finishAction(error);
}

QCoro::Task<void> AuthController::loginWithPhone(std::string phone, std::string smsCode) {
    beginAction();
    std::exception_ptr error;
    try {
        const std::string number = trim(phone);
        const std::string code = trim(smsCode);
        std::string token = co_await api_.loginPhoneSms(number, code);
        co_await signIn(std::move(token));
    } catch (...) {
        error = std::current_exception();
    }
    finishAction(error);
}

QCoro::Task<void> AuthController::signup(std::string email, std::string emailCode, std::string password,
                                         std::string rePassword) {
    beginAction();
    std::exception_ptr error;
    try {
        const std::string address = trim(email);
        const std::string code = trim(emailCode);
        co_await api_.signup(address, code, password, rePassword);
        // After a successful signup it logs in with the same trimmed address and password, so a
        // failed login is reported even though the account now exists.
        std::string token = co_await api_.loginEmailPassword(address, password);
        co_await signIn(std::move(token));
    } catch (...) {
        error = std::current_exception();
    }
    finishAction(error);
}

QCoro::Task<void> AuthController::findPassword(std::string newPassword, std::string rePassword,
                                               std::optional<std::string> email, std::optional<std::string> emailCode,
                                               std::optional<std::string> phone, std::optional<std::string> smsCode) {
    // Only contact fields that are present are trimmed; absent ones stay nullopt and both
    // passwords go out unchanged.
    for (auto* s : {&email, &emailCode, &phone, &smsCode})
        if (*s) **s = trim(**s);
    beginAction();
    std::exception_ptr error;
    try {
        co_await api_.findPassword(newPassword, rePassword, email, emailCode, phone, smsCode);
    } catch (...) {
        error = std::current_exception();
    }
    finishAction(error);
}

QCoro::Task<void> AuthController::updatePassword(std::string newPassword, std::string oldPassword,
                                                 std::string rePassword) {
    beginAction();
    std::exception_ptr error;
    try {
        co_await api_.updatePassword(newPassword, oldPassword, rePassword);
    } catch (...) {
        error = std::current_exception();
    }
    finishAction(error);
}

QCoro::Task<void> AuthController::refreshUser() {
    try {
        UserInfo fetched = co_await api_.userInfo();
        user_ = fetched;
        offline_ = false;
        // Observers are notified before the user is cached, so a failing save still leaves the new
        // user shown.
        notify();
        tokens_.saveUser(fetched);
    } catch (const ApiException& e) {
        // Only an auth failure signs out; the error is rethrown either way, and exceptions of
        // other types pass through without signing out.
        if (isAuthFailure(e)) logout();
        throw;
    }
}

void AuthController::logout() {
    try {
        tokens_.clear();
    } catch (...) {
        // Signing out in this window must not fail because the preference store did.
    }
    user_.reset();
    offline_ = false;
    loginRequested_ = false;
    notify();
}

// Any failure to read the token, including a key that cannot be read yet, returns quietly and
// leaves the offline state as it is.
QCoro::Task<void> AuthController::tryGoOnline() {
    std::optional<std::string> token;
    try {
        token = tokens_.readToken();
    } catch (...) {
        co_return;
    }
    if (!token || token->empty()) co_return;
    bool rejected = false;
    try {
        UserInfo fetched = co_await api_.userInfo();
        user_ = fetched;
        offline_ = false;
        notify();
        tokens_.saveUser(fetched);
    } catch (const ApiException& e) {
        // Failures other than a rejection are ignored, so the window simply stays offline.
        rejected = isAuthFailure(e);
    } catch (...) {
    }
    if (rejected) logout();
}

void AuthController::markOnline() {
    // Returns early so that no change is emitted when nothing changed.
    if (!offline_) return;
    offline_ = false;
    notify();
}

void AuthController::requestLogin() {
    // A login request is ignored while signed in or while one is already pending; a successful
    // action or a logout clears it.
    if (user_ || loginRequested_) return;
    loginRequested_ = true;
    notify();
}

}  // namespace tavrino
