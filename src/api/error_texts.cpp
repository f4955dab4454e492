/*
 * Maps failures of service calls to short user sentences and cleans service texts before display.
 * Classifiers check the HTTP code first and then look for fixed phrase sets in the message, the
 * ASCII ones in lowercase. fromApi and fromTransport choose the sentence, and the exception_ptr
 * overloads rethrow the pointer to reach the std::exception versions. ApiException cleans its own
 * message on construction, so texts read from it are already cleaned.
 */
#include "api/error_texts.h"

#include <QRegularExpression>
#include <QString>
#include <array>

#include "api/api_exception.h"
#include "util/text.h"

namespace tavrino {
namespace {

constexpr std::array<std::string_view, 10> kNetworkWords = {
    "socket",    "connection",         "clientexception", "failed host lookup", "network is unreachable",
    "connection refused", "connection reset", "handshake", "xmlhttprequest", "errno"};

bool isNetworkText(std::string_view lower) {
    for (auto w : kNetworkWords)
        if (contains(lower, w)) return true;
    return false;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (contains(text, w)) return true;
    return false;
}

// True once `run` ASCII letters follow one another: with run 8, "abcdefgh" matches and "abcd1efgh"
// does not.
bool hasAsciiLetterRun(std::string_view s, size_t run) {
    size_t n = 0;
    for (char c : s) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        n = letter ? n + 1 : 0;
        if (n >= run) return true;
    }
    return false;
}

// Any one test marks a message as technical: over 80 UTF-16 units, a technical keyword, a square
// bracket or brace, or an 8-letter ASCII run, the last waived when the message mentions 密码 or 邮箱.
bool looksTechnical(std::string_view m) {
    if (utf16Length(m) > 80) return true;
    const std::string lower = asciiLower(m);
    if (containsAny(lower, {"exception", "error:", "stack", "http://", "https://", "sql", "json", "null"}))
        return true;
    if (m.find_first_of("[]{}") != std::string_view::npos) return true;
    return hasAsciiLetterRun(m, 8) && !contains(m, "密码") && !contains(m, "邮箱");
}

// True for 1 to 40 UTF-16 units holding at least one CJK ideograph in U+4E00–U+9FFF; a mix like
// "失败 code" passes.
bool isShortReadableChinese(std::string_view m) {
    const std::u16string u = toUtf16(m);
    if (u.empty() || u.size() > 40) return false;
    for (char16_t c : u)
        if (c >= 0x4E00 && c <= 0x9FFF) return true;
    return false;
}

std::string fromTransport(std::string_view text) {
    const std::string lower = asciiLower(text);
    if (isNetworkText(lower) || contains(lower, "timeout") || contains(lower, "timed out")) return kTextNetworkError;
    return kTextNetworkLater;
}

std::string fromApi(const ApiException& e) {
    // Its own sentence already says what happened; "超时" in it is no network trouble.
    if (dynamic_cast<const TaskWaitTimeout*>(&e)) return e.message();
    const std::string m = sanitizeClientFacingText(trim(e.message()));
    const auto code = e.code();
    if (code == -1) return kTextNetworkError;
    if (isNetworkText(asciiLower(m))) return kTextNetworkError;
    // The order matters: a 5xx code wins over any text, so a 500 whose message says 密码错误 still
    // reads as a server error.
    if (code && *code >= 500) return kTextServerError;
    if (code == 401 || code == 403) return kTextBadCredentials;
    if (containsAny(m, {"邮箱或密码", "密码错误", "账号不存在", "用户不存在", "原密码错误"})) return kTextBadCredentials;
    if (containsAny(m, {"验证码错误", "验证码已过期", "验证码不正确", "验证码失效"})) return "验证码错误或已过期";
    // Validation sentences of the service are shown as they came, already cleaned.
    if (containsAny(m, {"邮箱格式", "邮箱不能为空", "请输入密码", "请填写"})) return m;
    if (containsAny(m, {"两次输入", "密码长度", "密码不一致", "新密码不能"})) return m;
    if (containsAny(m, {"网络", "连接", "超时"})) return kTextNetworkError;
    if (containsAny(m, {"服务响应异常", "请求失败", "服务器", "内部错误", "系统繁忙"})) return kTextServerError;
    if (containsAny(m, {"文件重复", "不支持的文件", "不支持的表格", "科目余额表", "识别失败", "期初"})) return m;
    // Reached only after every phrase check: technical text becomes a server error, and what is
    // left is shown only when short and Chinese.
    if (looksTechnical(m)) return kTextServerError;
    if (isShortReadableChinese(m)) return sanitizeClientFacingText(m);
    return kTextOperationFailed;
}

}  // namespace

std::string sanitizeClientFacingText(std::string_view text) {
    if (text.empty()) return {};
    using RE = QRegularExpression;
    // \s must match every Unicode white space (U+3000 included), as the service's texts use them.
    constexpr auto kUnicode = RE::UseUnicodePropertiesOption;
    // Built once on the first call and shared by later calls; the spaced pattern also catches the
    // name split by any white space, full-width included.
    static const RE brandWord(QStringLiteral("chenglianyun"), RE::CaseInsensitiveOption);
    static const RE brandSpaced(QStringLiteral("chenglian\\s*yun"), RE::CaseInsensitiveOption | kUnicode);
    static const RE brandShort(QStringLiteral("CLY"), RE::CaseInsensitiveOption);
    static const RE doubleColon(QStringLiteral("[：:]\\s*[：:]"), kUnicode);
    static const RE leadingMark(QStringLiteral("^\\s*[：:；;]\\s*"), kUnicode);
    static const RE semicolonColon(QStringLiteral("[；;]\\s*[：:]"), kUnicode);
    static const RE spaceRun(QStringLiteral("\\s{2,}"), kUnicode);

    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Names are removed first, so a name between two colons leaves a double colon for the next
    // step to merge: "X：name：Y" ends as "X：Y".
    s.remove(QStringLiteral("澄联云"));
    s.remove(brandWord);
    s.remove(brandSpaced);
    s.remove(brandShort);
    s.replace(doubleColon, QStringLiteral("："));
    // Anchored at the start, so only the first leading mark and its white space go: "：；x" leaves
    // "；x".
    s.remove(leadingMark);
    s.replace(semicolonColon, QStringLiteral("；"));
    s.replace(spaceRun, QStringLiteral(" "));
    s.replace(QStringLiteral("请联系税局开通"), QStringLiteral("请联系客服开通"));
    return trim(s.toStdString());
}

bool isNetworkException(const std::exception& error) {
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) {
        // A task wait timeout is never a network failure, even though its sentence contains 超时.
        if (dynamic_cast<const TaskWaitTimeout*>(api)) return false;
        if (api->code() == -1) return true;
        const std::string m = trim(api->message());
        return isNetworkText(asciiLower(m)) || containsAny(m, {"网络", "连接", "超时"});
    }
    const std::string lower = asciiLower(error.what());
    return isNetworkText(lower) || contains(lower, "timeout") || contains(lower, "timed out");
}

std::string friendlyAuthMessage(const std::exception& error) {
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) return fromApi(*api);
    return fromTransport(error.what());
}

std::string friendlyNetworkRequired(const std::exception& error, std::string_view feature) {
    if (!isNetworkException(error)) return friendlyAuthMessage(error);
    if (isBlank(feature)) return "需要联网才能正常使用该功能";
    return "需要联网才能使用" + std::string(feature);
}

namespace {
// Rethrowing is the only way to reach the stored exception's type; a null pointer or a non-std
// exception gives the fallback.
template <typename F>
auto withException(const std::exception_ptr& error, F&& f, decltype(f(std::exception())) fallback) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return f(e);
    } catch (...) {
    }
    return fallback;
}
}  // namespace

bool isNetworkException(const std::exception_ptr& error) {
    return withException(error, [](const std::exception& e) { return isNetworkException(e); }, false);
}

std::string friendlyAuthMessage(const std::exception_ptr& error) {
    return withException(error, [](const std::exception& e) { return friendlyAuthMessage(e); },
                         std::string(kTextNetworkLater));
}

std::string friendlyNetworkRequired(const std::exception_ptr& error, std::string_view feature) {
    return withException(error, [&](const std::exception& e) { return friendlyNetworkRequired(e, feature); },
                         std::string(kTextNetworkLater));
}

// Rethrows to see whether the failure is an ApiException; a network one, one with a blank message,
// or any other type goes on to friendlyNetworkRequired, which rethrows again.
std::string friendlyOwnFailure(const std::exception_ptr& error, std::string_view feature) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiException& e) {
        if (!isNetworkException(e) && !isBlank(e.message())) return e.message();
    } catch (...) {
    }
    return friendlyNetworkRequired(error, feature);
}

// Bases are built before members, so message_ copies the already cleaned text from what().
ApiException::ApiException(const std::string& message, std::optional<int> code)
    : UserError(sanitizeClientFacingText(message)), message_(what()), code_(code) {}

TaskWaitTimeout::TaskWaitTimeout(std::string taskId)
    : ApiException("任务超时，请稍后查看：" + taskId), taskId_(std::move(taskId)) {}

}  // namespace tavrino
