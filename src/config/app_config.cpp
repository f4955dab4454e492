/*
 * Lays a run-time service address over the build's configuration. fromRunTime takes the
 * environment's value, lets a command-line option replace it, and keeps it only when
 * isLoopbackServiceUrl accepts it; any error leaves the build's address in place.
 */
#include "config/app_config.h"

#include <QString>
#include <QUrl>

namespace tavrino {

bool AppConfig::isLoopbackServiceUrl(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.isRelative()) return false;
    if (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")) return false;
    // The host is compared as written: no name resolution, no other address of the machine.
    const QString host = u.host(QUrl::FullyEncoded);
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") && host != QLatin1String("::1"))
        return false;
    if (!u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment()) return false;
    return u.path().isEmpty() || u.path() == QLatin1String("/");
}

AppConfig AppConfig::fromRunTime(const std::vector<std::string>& args, const char* envUrl, std::string& error) {
    AppConfig c = fromBuild();
    error.clear();
    std::string url = envUrl ? envUrl : "";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A final "--service-url" with nothing after it skips this branch and the next, and is
        // reported as an unknown argument.
        if (a == "--service-url" && i + 1 < args.size()) {
            url = args[++i];
        } else if (a.rfind("--service-url=", 0) == 0) {
            url = a.substr(std::string("--service-url=").size());
        } else if (a.rfind("-", 0) == 0 && a != "-") {
            // Qt's own options (-platform, -style, …) were taken out by QApplication already.
            error = "未知的参数：" + a + "\n用法：tavrino [--service-url http://127.0.0.1:端口]";
            return c;
        }
    }
    if (url.empty()) return c;
    if (!isLoopbackServiceUrl(url)) {
        error = "服务地址只能是本机回环地址（127.0.0.1、localhost 或 [::1]）：" + url;
        return c;
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    c.apiBaseUrl = url;
    return c;
}

}  // namespace tavrino
