/*
 * Pins the text rules used for messages shown to users. sanitizeClientFacingText strips the brand
 * name in its several spellings, stray colons and extra white space, and ApiException stores only
 * that cleaned text. friendlyAuthMessage maps an ApiException, another exception or an
 * exception_ptr to a fixed user message based on its code and content. isNetworkException and
 * friendlyNetworkRequired decide when an error means the network is needed. Each test is a table
 * of inputs and expected outputs, labelled with the input, so a changed rule shows up as one
 * failing row.
 */
#include "api/error_texts.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "api/api_exception.h"

namespace tavrino {
namespace {

// The brand is removed wherever it occurs, even inside a longer word, together with any colons
// after it. A doubled colon collapses to one, and a colon right after "；" is dropped. Leading
// separators are trimmed, runs of white space including U+3000 become one space, and 税局 is
// replaced by 客服.
TEST(SanitizeClientFacingText, CleansBrandsColonsAndSpaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"澄联云：：税号不存在", "税号不存在"},            // brand, then a doubled colon at the start
        {"ChengLianYun: : 申报失败", "申报失败"},          // ASCII and mixed colons alike
        {"chenglian \t yun：提交成功", "提交成功"},
        {"请求cly失败", "请求失败"},
        {"recycly", "recy"},                                 // also inside longer words
        {"原因：：余额不足", "原因：余额不足"},
        {"提示；：请稍后", "提示；请稍后"},
        {"  ；  开始", "开始"},
        {"a  b\u3000\u3000c", "a b c"},                     // ideographic spaces count as white space
        {"未开通，请联系税局开通", "未开通，请联系客服开通"},
        {"\u3000 前后空白 \u3000", "前后空白"},
    };
    // The input is streamed on failure so that the failing row is named.
    for (const auto& c : cases) EXPECT_EQ(sanitizeClientFacingText(c.in), c.out) << c.in;
}

TEST(SanitizeClientFacingText, ApiExceptionAlwaysCarriesCleanedText) {
    // The constructor sanitizes the text, so message() and what() both return the cleaned form.
    ApiException e("澄联云：：登录失败", 400);
    EXPECT_EQ(e.message(), "登录失败");
    EXPECT_STREQ(e.what(), "登录失败");
}

// Rows follow the rule order. Code -1 or a connection-like text means network, 5xx means server,
// and 401, 403 and unknown-user texts mean bad credentials. Known validation texts pass through.
// Technical texts such as exception names or bracketed parameters become the server message, and
// some words of eight or more ASCII letters do too. Text over 40 characters becomes the generic
// failure.
TEST(FriendlyAuthMessage, ApiRulesInOrder) {
    const std::string chinese45 = "这是一条很长的中文提示信息用于测试长度规则这是一条很长的中文提示信息用于测试长度规则一二三";
    // Each of these Chinese characters takes three bytes in UTF-8, so size / 3 counts characters:
    // 45 is over the length limit and 40 is within it.
    ASSERT_EQ(chinese45.size() / 3, 45u);
    const std::string chinese40 = chinese45.substr(0, 40 * 3);
    struct Case {
        std::string message;
        std::optional<int> code;
        std::string expected;
    };
    const Case cases[] = {
        {"随便什么", -1, "网络异常，请检查网络后重试"},
        {"Connection reset by peer", 400, "网络异常，请检查网络后重试"},
        {"余额不足", 500, "服务器异常，请稍后重试"},
        {"余额不足", 401, "账号或密码错误"},
        {"余额不足", 403, "账号或密码错误"},
        {"用户不存在", 400, "账号或密码错误"},
        {"验证码已过期", 400, "验证码错误或已过期"},
        {"请填写税号", 400, "请填写税号"},
        {"两次输入的密码不一致", 400, "两次输入的密码不一致"},
        {"连接中断", 400, "网络异常，请检查网络后重试"},
        {"系统繁忙", 400, "服务器异常，请稍后重试"},
        {"不支持的文件类型 application/xml", 400, "不支持的文件类型 application/xml"},
        {"NullPointerException at line 3", 400, "服务器异常，请稍后重试"},
        {"参数[tax_id]缺失", 400, "服务器异常，请稍后重试"},
        {"invalid password 密码", 400, "invalid password 密码"},    // no Chinese-only rule, but readable
        {"Abcdefgh 失败", 400, "服务器异常，请稍后重试"},               // eight ASCII letters
        {"Abcdefgh 邮箱", 400, "Abcdefgh 邮箱"},
        {"Abcdefg 失败", 400, "Abcdefg 失败"},                          // seven letters is fine
        {chinese45, 400, "操作失败，请稍后重试"},
        {chinese40, 400, chinese40},
        {"bad val", std::nullopt, "操作失败，请稍后重试"},
        {"澄联云：：税号已存在", 400, "税号已存在"},
    };
    // The code is a std::optional<int>, so the nullopt row tests a missing code, which gives the
    // generic failure for text that no rule recognises.
    for (const auto& c : cases) EXPECT_EQ(friendlyAuthMessage(ApiException(c.message, c.code)), c.expected) << c.message;
}

// Errors other than ApiException count as transport failures. A socket or timeout text gets the
// check-network message, and anything else, including a thrown int, gets the try-later message.
TEST(FriendlyAuthMessage, OtherErrorsAreTransportFailures) {
    EXPECT_EQ(friendlyAuthMessage(std::runtime_error("SocketException: failed host lookup")),
              "网络异常，请检查网络后重试");
    EXPECT_EQ(friendlyAuthMessage(std::runtime_error("operation timed out")), "网络异常，请检查网络后重试");
    EXPECT_EQ(friendlyAuthMessage(std::runtime_error("bad_alloc")), "网络异常，请稍后重试");
    EXPECT_EQ(friendlyAuthMessage(std::make_exception_ptr(42)), "网络异常，请稍后重试");
}

// isNetworkException is true for code -1 or a timeout text. friendlyNetworkRequired then names the
// feature, or uses a generic phrase when the name is blank; for other errors it defers to the auth
// rules, as the 验证码 row shows.
TEST(NetworkRequired, PrefixesTheFeatureOnlyForNetworkFailures) {
    EXPECT_TRUE(isNetworkException(ApiException("whatever", -1)));
    EXPECT_TRUE(isNetworkException(ApiException("请求超时", 400)));
    EXPECT_FALSE(isNetworkException(ApiException("余额不足", 400)));
    EXPECT_TRUE(isNetworkException(std::runtime_error("Timeout while reading")));
    EXPECT_FALSE(isNetworkException(std::runtime_error("bad value")));

    EXPECT_EQ(friendlyNetworkRequired(ApiException("x", -1), "绑定手机"), "需要联网才能使用绑定手机");
    EXPECT_EQ(friendlyNetworkRequired(ApiException("x", -1), "  "), "需要联网才能正常使用该功能");
    EXPECT_EQ(friendlyNetworkRequired(ApiException("验证码错误", 400), "绑定手机"), "验证码错误或已过期");
    EXPECT_EQ(friendlyNetworkRequired(std::make_exception_ptr(ApiException("x", -1)), "开票"), "需要联网才能使用开票");
}

}  // namespace
}  // namespace tavrino
