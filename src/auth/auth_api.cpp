/*
 * Sends the sign-in, sign-up, password and contact-binding requests as JSON bodies through
 * ApiClient. The two login calls return the token that tokenOf finds in the reply, userInfo and
 * bindEmail read the reply's data object, and the rest discard the reply. AuthApi sends its fields
 * as given, while UserProfileApi trims them.
 */
#include "auth/auth_api.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {
namespace {

std::string tokenOf(const Json& env) {
    // contains is checked first, so a missing "data" reads as null and ends in the throw below.
    const Json data = env.contains("data") ? env["data"] : Json();
    // The token comes either as a non-empty string in "data" itself or as a non-null "token" field
    // of a "data" object, the latter in text form whatever its JSON type.
    if (data.is_string() && !data.get<std::string>().empty()) return data.get<std::string>();
    if (data.is_object()) {
        auto it = data.find("token");
        if (it != data.end() && !it->is_null()) return jsonValueText(*it);
    }
    throw ApiException("登录成功但未返回 token");
}

}  // namespace

QCoro::Task<std::string> AuthApi::loginEmailPassword(std::string email, std::string password) {
    Json body = Json::object();
    body["login_type"] = "email_password";
    // Sent as a string, the same in both login calls.
    body["login_channel"] = "2";
    body["email"] = email;
    body["password"] = password;
    const Json env = co_await api_.postJson("/api/v1/login", std::move(body), false);
    co_return tokenOf(env);
}

QCoro::Task<std::string> AuthApi::loginPhoneSms(std::string phone, std::string smsCode) {
    Json body = Json::object();
    body["login_type"] = "phone_sms";
    body["login_channel"] = "2";
    body["phone"] = phone;
    body["sms_code"] = smsCode;
    const Json env = co_await api_.postJson("/api/v1/login", std::move(body), false);
    co_return tokenOf(env);
}

QCoro::Task<void> AuthApi::sendEmail(std::string email) {
    Json body = Json::object();
    body["email"] = email;
    co_await api_.postJson("/api/v1/send_email", std::move(body), false);
}

QCoro::Task<void> AuthApi::sendSms(std::string phone) {
    Json body = Json::object();
    // This endpoint takes the number under "mobile", while login and bindPhone use "phone".
    body["mobile"] = phone;
    co_await api_.postJson("/api/v1/send_sms", std::move(body), false);
}

QCoro::Task<void> AuthApi::signup(std::string email, std::string emailCode, std::string password,
                                  std::string rePassword) {
    Json body = Json::object();
    body["email"] = email;
    body["email_code"] = emailCode;
    body["password"] = password;
    body["re_password"] = rePassword;
    co_await api_.postJson("/api/v1/signup", std::move(body), false);
}

QCoro::Task<void> AuthApi::findPassword(std::string newPassword, std::string rePassword,
                                        std::optional<std::string> email, std::optional<std::string> emailCode,
                                        std::optional<std::string> phone, std::optional<std::string> smsCode) {
    Json body = Json::object();
    // Each optional is sent only when set, an empty string included; nothing here requires either
    // the email or the phone pair.
    if (phone) body["phone"] = *phone;
    if (smsCode) body["sms_code"] = *smsCode;
    if (email) body["email"] = *email;
    if (emailCode) body["email_code"] = *emailCode;
    body["new_password"] = newPassword;
    body["re_password"] = rePassword;
    co_await api_.postJson("/api/v1/find_password", std::move(body), false);
}

QCoro::Task<UserInfo> AuthApi::userInfo() {
    const Json env = co_await api_.get("/api/v1/user/info");
    auto it = env.find("data");
    if (it == env.end() || !it->is_object()) throw ApiException("用户信息为空");
    co_return UserInfo::fromJson(*it);
}

// Parameter order is new, old, repeated; a caller swapping the first two would send the old
// password as the new one.
QCoro::Task<void> AuthApi::updatePassword(std::string newPassword, std::string oldPassword, std::string rePassword) {
    Json body = Json::object();
    body["old_password"] = oldPassword;
    body["new_password"] = newPassword;
    body["re_password"] = rePassword;
    co_await api_.postJson("/api/v1/user/update_password", std::move(body));
}

QCoro::Task<void> UserProfileApi::bindPhone(std::string phone, std::string smsCode,
                                            std::optional<std::string> oldSmsCode) {
    Json body = Json::object();
    body["phone"] = trim(phone);
    body["sms_code"] = trim(smsCode);
    // An absent or blank old code is left out of the body rather than sent empty.
    if (oldSmsCode && !isBlank(*oldSmsCode)) body["old_sms_code"] = trim(*oldSmsCode);
    co_await api_.postJson("/api/v1/user/bind_phone", std::move(body));
}

QCoro::Task<std::string> UserProfileApi::bindEmail(std::string email, std::string emailCode) {
    const std::string sent = trim(email);
    Json body = Json::object();
    body["email"] = sent;
    body["email_code"] = trim(emailCode);
    const Json env = co_await api_.postJson("/api/v1/user/bind_email", std::move(body));
    // The service's form of the email wins when it sends one; otherwise the trimmed address that
    // was sent comes back.
    auto it = env.find("data");
    if (it != env.end() && it->is_object()) {
        auto e = it->find("email");
        if (e != it->end() && !e->is_null()) co_return jsonValueText(*e);
    }
    co_return sent;
}

}  // namespace tavrino
