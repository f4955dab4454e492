/*
 * Converts account records to and from JSON and decides from flags and contact fields whether a
 * phone or e-mail is bound.
 */
#include "auth/user_info.h"

#include <cmath>

#include "util/json.h"
#include "util/text.h"

namespace tavrino {
namespace {

// true, a number whose integer part is 1, or the texts "1"/"true" in any case.
bool bindFlag(const Json& map, std::string_view key) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) {
        const double d = it->get<double>();
        // Example: 1.9 truncates to 1 and gives true, 0.5 gives false, and NaN or infinity gives
        // false.
        return std::isfinite(d) && std::trunc(d) == 1;
    }
    if (it->is_string()) {
        // Lowercasing makes "TRUE" and "True" match.
        const std::string s = asciiLower(it->get<std::string>());
        return s == "1" || s == "true";
    }
    return false;
}

}  // namespace

UserInfo UserInfo::fromJson(const Json& map) {
    UserInfo u;
    u.uid = jsonInt(map, "uid");
    u.phone = jsonText(map, "phone");
    u.email = jsonText(map, "email");
    u.nickname = jsonText(map, "nickname");
    u.avatar = jsonText(map, "avatar");
    // A missing or absent bind key gives false through bindFlag.
    u.companyCount = jsonInt(map, "company_count");
    u.phoneBind = bindFlag(map, "phone_bind");
    u.emailBind = bindFlag(map, "email_bind");
    u.wechatBind = bindFlag(map, "wechat_bind");
    return u;
}

Json UserInfo::toJson() const {
    Json j = Json::object();
    j["uid"] = uid;
    j["phone"] = phone;
    j["email"] = email;
    j["nickname"] = nickname;
    j["avatar"] = avatar;
    j["company_count"] = companyCount;
    j["phone_bind"] = phoneBind;
    j["email_bind"] = emailBind;
    j["wechat_bind"] = wechatBind;
    return j;
}

// Either the service flag or a non-blank contact field counts as bound.
bool UserInfo::hasPhoneBound() const { return phoneBind || !isBlank(phone); }
bool UserInfo::hasEmailBound() const { return emailBind || !isBlank(email); }

}  // namespace tavrino
