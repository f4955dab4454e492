#pragma once
// User-facing texts for failures of service calls, and the cleaning of service messages.
#include <exception>
#include <string>
#include <string_view>

namespace tavrino {

inline constexpr const char* kTextServerError = "服务器异常，请稍后重试";
inline constexpr const char* kTextBadCredentials = "账号或密码错误";
inline constexpr const char* kTextOperationFailed = "操作失败，请稍后重试";
inline constexpr const char* kTextNetworkError = "网络异常，请检查网络后重试";
inline constexpr const char* kTextNetworkLater = "网络异常，请稍后重试";
inline constexpr const char* kTextDownloadFailed = "下载失败";
inline constexpr const char* kTextDownloadForbidden = "无权限下载更新包";

std::string sanitizeClientFacingText(std::string_view text);
bool isNetworkException(const std::exception& error);
std::string friendlyAuthMessage(const std::exception& error);
std::string friendlyNetworkRequired(const std::exception& error, std::string_view feature);

// The same for a caught exception of any type (a non-std exception counts as a transport failure).
bool isNetworkException(const std::exception_ptr& error);
std::string friendlyAuthMessage(const std::exception_ptr& error);
std::string friendlyNetworkRequired(const std::exception_ptr& error, std::string_view feature);
// For a call whose own failures are already the user's sentences (the update's download, whose 401
// and 403 mean "无权限下载更新包", not a rejected sign-in): a network failure says that `feature`
// needs the network; any other ApiException keeps its own text.
std::string friendlyOwnFailure(const std::exception_ptr& error, std::string_view feature);

}  // namespace tavrino
