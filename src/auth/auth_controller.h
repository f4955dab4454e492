#pragma once
// The signed-in account of the window: user, start-up state, offline flag and account actions.
// Observable: `changed` is emitted after every change of state.
#include <QCoroTask>
#include <QObject>
#include <exception>
#include <optional>
#include <string>

#include "auth/user_info.h"

namespace tavrino {

class ApiException;
class AuthApi;
class TokenStore;

class AuthController : public QObject {
    Q_OBJECT
public:
    AuthController(AuthApi& api, TokenStore& tokens, QObject* parent = nullptr);

    const std::optional<UserInfo>& user() const { return user_; }
    bool ready() const { return ready_; }
    bool busy() const { return busy_; }
    bool offline() const { return offline_; }
    bool loginRequested() const { return loginRequested_; }
    const std::optional<std::string>& lastError() const { return lastError_; }

    // Start-up sign-in from the stored token; never throws.
    QCoro::Task<void> bootstrap();

    // Account actions: on failure they throw ApiException carrying the friendly text (also kept
    // in lastError) and the original code (-1 for a failure that was not an ApiException).
    QCoro::Task<void> loginWithEmail(std::string email, std::string password);
    QCoro::Task<void> loginWithPhone(std::string phone, std::string smsCode);
    QCoro::Task<void> signup(std::string email, std::string emailCode, std::string password, std::string rePassword);
    QCoro::Task<void> findPassword(std::string newPassword, std::string rePassword,
                                   std::optional<std::string> email = std::nullopt,
                                   std::optional<std::string> emailCode = std::nullopt,
                                   std::optional<std::string> phone = std::nullopt,
                                   std::optional<std::string> smsCode = std::nullopt);
    QCoro::Task<void> updatePassword(std::string newPassword, std::string oldPassword, std::string rePassword);

    // Refetches the user; throws on failure (after signing out when the token was rejected).
    QCoro::Task<void> refreshUser();
    // Signs out locally: the stored token and cached user are removed.
    void logout();
    // Leaves offline mode when the service answers; never throws.
    QCoro::Task<void> tryGoOnline();
    void markOnline();
    void requestLogin();

    // A rejected or missing sign-in: status 401/403 or a message saying so.
    static bool isAuthFailure(const ApiException& e);

signals:
    void changed();

private:
    void beginAction();
    void finishAction(std::exception_ptr error);
    QCoro::Task<void> signIn(std::string token);
    void notify() { emit changed(); }

    AuthApi& api_;
    TokenStore& tokens_;
    std::optional<UserInfo> user_;
    bool ready_ = false;
    bool busy_ = false;
    bool offline_ = false;
    bool loginRequested_ = false;
    std::optional<std::string> lastError_;
};

}  // namespace tavrino
