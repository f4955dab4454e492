// The service address given at run time: loopback only; the build's https address otherwise.
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrino {
namespace {

TEST(AppConfigTest, LoopbackAddressesOnly) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8787", true},   {"http://localhost:8787/", true},   {"http://[::1]:8787", true},
        {"https://127.0.0.1", true},       {"http://127.0.0.2:8787", false},   {"http://10.0.0.1:8787", false},
        {"http://localhost.evil.cn", false}, {"http://evil.cn#@127.0.0.1", false}, {"http://user@127.0.0.1", false},
        {"ftp://127.0.0.1", false},        {"127.0.0.1:8787", false},           {"http://127.0.0.1/api", false},
        {"http://127.0.0.1?x=1", false},   {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AppConfig::isLoopbackServiceUrl(c.url), c.accepted) << c.url;
}

// The build's own address must be https; each refused address below falls back to it.
TEST(AppConfigTest, OptionWinsOverTheEnvironmentAndRefusalsKeepTheBuildsAddress) {
    const std::string built = AppConfig::fromBuild().apiBaseUrl;
    EXPECT_EQ(built.rfind("https://", 0), 0u) << built;
    std::string error;

    EXPECT_EQ(AppConfig::fromRunTime({}, nullptr, error).apiBaseUrl, built);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(AppConfig::fromRunTime({}, "http://127.0.0.1:9000/", error).apiBaseUrl, "http://127.0.0.1:9000");
    // The --service-url option, given as two words or as "--service-url=…", wins over the
    // environment value.
    EXPECT_EQ(AppConfig::fromRunTime({"--service-url", "http://localhost:8787"}, "http://127.0.0.1:9000", error).apiBaseUrl,
              "http://localhost:8787");
    EXPECT_EQ(AppConfig::fromRunTime({"--service-url=http://[::1]:8787"}, nullptr, error).apiBaseUrl, "http://[::1]:8787");
    EXPECT_TRUE(error.empty());

    // A refused option keeps the build's address and sets an error that names the refused address.
    EXPECT_EQ(AppConfig::fromRunTime({"--service-url", "https://api.example.cn"}, nullptr, error).apiBaseUrl, built);
    EXPECT_EQ(error, "服务地址只能是本机回环地址（127.0.0.1、localhost 或 [::1]）：https://api.example.cn");
    EXPECT_EQ(AppConfig::fromRunTime({}, "http://192.168.1.2:8787", error).apiBaseUrl, built);
    // The same error string is reused from the previous call, so this line holds whether or not
    // that call clears it.
    EXPECT_FALSE(error.empty());
    AppConfig::fromRunTime({"--verbose"}, nullptr, error);
    // rfind(…, 0) == 0 checks that the error starts with this text.
    EXPECT_EQ(error.rfind("未知的参数：--verbose", 0), 0u) << error;
}

}  // namespace
}  // namespace tavrino
