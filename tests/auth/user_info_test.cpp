/*
 * Checks that UserInfo::fromJson accepts the loose types the service sends: fractional numbers are
 * truncated, a numeric phone becomes text, null becomes empty, and bind flags arrive as booleans,
 * strings or numbers. A string uid throws RecordFormatError. toJson writes every key in a fixed
 * order and reads back as an equal value.
 */
#include "auth/user_info.h"

#include <gtest/gtest.h>

#include "util/errors.h"
#include "util/json.h"

namespace tavrino {
namespace {

// 10001.9 becomes 10001; "TRUE" and 1.0 count as bound, while "yes" does not.
TEST(UserInfo, ReadsLooseServiceValues) {
    const UserInfo u = UserInfo::fromJson(Json::parse(
        R"({"uid":10001.9,"phone":13800000001,"email":null,"nickname":"会计","company_count":3,
            "phone_bind":"TRUE","email_bind":1.0,"wechat_bind":"yes"})"));
    EXPECT_EQ(u.uid, 10001);
    EXPECT_EQ(u.phone, "13800000001");
    EXPECT_EQ(u.email, "");
    EXPECT_EQ(u.companyCount, 3);
    EXPECT_TRUE(u.phoneBind);
    EXPECT_TRUE(u.emailBind);
    EXPECT_FALSE(u.wechatBind);
    EXPECT_THROW(UserInfo::fromJson(Json::parse(R"({"uid":"10001"})")), RecordFormatError);
}

TEST(UserInfo, BindFlagsAndContacts) {
    struct Case {
        const char* json;
        bool phoneBound;
        bool required;
    };
    // A phone counts as bound through a non-blank phone or an accepted phone_bind. Required
    // contacts also need an email or an accepted email_bind. Here 1.5 for phone_bind counts, but 2
    // for email_bind does not.
    const Case cases[] = {
        {R"({"phone_bind":true,"email":"a@b.c"})", true, true},
        {R"({"phone":" ","phone_bind":"1","email_bind":"True"})", true, true},
        {R"({"phone":"  ","phone_bind":0,"email":"a@b.c"})", false, false},
        {R"({"phone":"139","phone_bind":"yes"})", true, false},
        {R"({"phone_bind":1.5,"email_bind":2})", true, false},
        {R"({})", false, false},
    };
    for (const auto& c : cases) {
        const UserInfo u = UserInfo::fromJson(Json::parse(c.json));
        EXPECT_EQ(u.hasPhoneBound(), c.phoneBound) << c.json;
        EXPECT_EQ(u.hasRequiredContacts(), c.required) << c.json;
    }
}

TEST(UserInfo, WritesAllKeysInOrderAndReadsBack) {
    UserInfo u;
    u.uid = 5;
    u.email = "x@y.z";
    u.emailBind = true;
    EXPECT_EQ(dumpCompact(u.toJson()),
              R"({"uid":5,"phone":"","email":"x@y.z","nickname":"","avatar":"","company_count":0,)"
              R"("phone_bind":false,"email_bind":true,"wechat_bind":false})");
    EXPECT_EQ(UserInfo::fromJson(u.toJson()), u);
}

}  // namespace
}  // namespace tavrino
