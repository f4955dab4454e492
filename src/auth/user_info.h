#pragma once
// The signed-in account.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

struct UserInfo {
    int64_t uid = 0;
    std::string phone;
    std::string email;
    std::string nickname;
    std::string avatar;
    int64_t companyCount = 0;
    bool phoneBind = false;
    bool emailBind = false;
    bool wechatBind = false;

    // Throws RecordFormatError when "uid" or "company_count" is present and not a number.
    static UserInfo fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;

    // The user that stands in when the service cannot be reached and nothing is cached.
    static UserInfo offlinePlaceholder() { return {}; }

    bool hasPhoneBound() const;
    bool hasEmailBound() const;
    bool hasRequiredContacts() const { return hasPhoneBound() && hasEmailBound(); }

    bool operator==(const UserInfo&) const = default;
};

}  // namespace tavrino
