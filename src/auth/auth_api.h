/*
 * Declares thin asynchronous facades over one shared ApiClient: AuthApi covers sign-in,
 * verification codes, signup, password reset and the current user, and UserProfileApi binds a
 * phone or e-mail to the account. Each facade holds only a reference, so the client must outlive
 * it.
 */
#pragma once
// Facades of the account endpoints. Text arguments are sent unchanged; trimming is the callers'.
#include <QCoroTask>
#include <optional>
#include <string>

#include "auth/user_info.h"

namespace tavrino {

class ApiClient;

class AuthApi {
public:
    explicit AuthApi(ApiClient& api) : api_(api) {}

    // Both logins yield the token text that AuthController then stores and uses before fetching
    // the user.
    QCoro::Task<std::string> loginEmailPassword(std::string email, std::string password);
    QCoro::Task<std::string> loginPhoneSms(std::string phone, std::string smsCode);
    QCoro::Task<void> sendEmail(std::string email);
    QCoro::Task<void> sendSms(std::string phone);
    QCoro::Task<void> signup(std::string email, std::string emailCode, std::string password, std::string rePassword);
    QCoro::Task<void> findPassword(std::string newPassword, std::string rePassword,
                                   std::optional<std::string> email = std::nullopt,
                                   std::optional<std::string> emailCode = std::nullopt,
                                   std::optional<std::string> phone = std::nullopt,
                                   std::optional<std::string> smsCode = std::nullopt);
    // The controller calls this at start-up, after each sign-in, on refresh and when trying to go
    // back online.
    QCoro::Task<UserInfo> userInfo();
    QCoro::Task<void> updatePassword(std::string newPassword, std::string oldPassword, std::string rePassword);

private:
    ApiClient& api_;
};

class UserProfileApi {
public:
    explicit UserProfileApi(ApiClient& api) : api_(api) {}

    QCoro::Task<void> bindPhone(std::string phone, std::string smsCode,
                                std::optional<std::string> oldSmsCode = std::nullopt);
    // The bound e-mail as the service answers it, else the trimmed address that was sent.
    QCoro::Task<std::string> bindEmail(std::string email, std::string emailCode);

private:
    ApiClient& api_;
};

}  // namespace tavrino
