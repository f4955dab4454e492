/*
 * Reads the latest release record from the service and compares it with the running version, first
 * by build number and then by version text. When asked, it downloads the installer into a new
 * temporary folder and checks the file's SHA-256 against the record. It then starts the installer
 * detached and, after a short wait, asks the program to exit. downloadAndInstall refuses an
 * unusable platform, URL or digest before any file exists. It keeps the folder only once the
 * installer has started; on every failure the folder is removed with the QTemporaryDir.
 */
#include "update/desktop_update.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "api/api_client.h"
#include "api/api_exception.h"
#include "platform/process_launcher.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/sha256.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Shared by a malformed digest and a mismatch, so the user sees one message for both.
constexpr const char* kVerifyFailed = "更新包校验失败，请稍后重试";

// An integer as is, another number cut to its integer part, anything else read from its text.
int64_t lenientInt(const Json& data, const char* key) {
    // A missing key gives 0. 42 gives 42. 3.9 gives 3 and -3.9 gives -3, since the cast truncates
    // toward zero. The text " 17 " gives 17 and "abc" gives 0. A NaN, or a float of magnitude 9e18
    // or more, gives 0, which keeps the cast inside int64 range.
    if (!data.contains(key)) return 0;
    const Json& v = data[key];
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<int64_t>(d) : 0;
    }
    return parseInt64(trim(jsonValueText(v))).value_or(0);
}

}  // namespace

DesktopReleaseInfo DesktopReleaseInfo::fromJson(const Json& data) {
    DesktopReleaseInfo r;
    r.version = jsonText(data, "version");
    r.build = lenientInt(data, "build");
    r.downloadUrl = jsonText(data, "download_url");
    // Lowercased so that it can be compared with the lowercase hex that sha256FileHex produces.
    r.sha256 = asciiLower(jsonText(data, "sha256"));
    r.fileSize = lenientInt(data, "file_size");
    if (data.contains("force_update")) {
        const Json& f = data["force_update"];
        // Only true, or a number equal to 1 (1 or 1.0), forces the update; "1" as text, 2 or false
        // do not.
        r.forceUpdate = (f.is_boolean() && f.get<bool>()) || (f.is_number() && f.get<double>() == 1.0);
    }
    r.notes = jsonText(data, "notes");
    return r;
}

QCoro::Task<DesktopReleaseInfo> DesktopUpdateApi::fetchLatest() {
    auto ask = api_.get("/api/v1/client/desktop_release", false, TextPairs{{"platform", "windows"}});
    const Json envelope = co_await std::move(ask);
    // Anything but an object with a "data" object throws here, before any field is read.
    if (!envelope.is_object() || !envelope.contains("data") || !envelope["data"].is_object())
        throw ApiException("版本信息无效");
    co_return DesktopReleaseInfo::fromJson(envelope["data"]);
}

DesktopUpdateService::DesktopUpdateService(ApiClient& api) : DesktopUpdateService(api, Options{}) {}

DesktopUpdateService::DesktopUpdateService(ApiClient& api, Options options)
    : api_(api), releases_(api), options_(std::move(options)) {}

QCoro::Task<LocalVersion> DesktopUpdateService::localVersion() {
    // A reader given in Options takes precedence over the build's own version, which keeps tests
    // off the real application version.
    const std::optional<LocalVersion> v = options_.localVersion ? options_.localVersion() : applicationVersion();
    if (!v) throw ApiException("无法读取当前版本");
    co_return *v;
}

// Worked examples: "1.2.10" against "1.2.9" splits to [1,2,10] and [1,2,9], giving 1. "1.2"
// against "1.2.0" pads the shorter with 0 and gives 0. "1.3.0-beta" is cut at '-' and so equals
// "1.3.0". A part that is not all digits, such as "v1", counts as 0.
int DesktopUpdateService::compareSemver(std::string_view a, std::string_view b) {
    const auto parts = [](std::string_view text) {
        std::string t = trim(text);
        t = t.substr(0, t.find_first_of("-+"));
        std::vector<int64_t> out;
        for (const auto& p : split(t, '.')) out.push_back(isAsciiDigits(p) ? parseInt64(p).value_or(0) : 0);
        return out;
    };
    const std::vector<int64_t> x = parts(a), y = parts(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const int64_t p = i < x.size() ? x[i] : 0;
        const int64_t q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q ? 1 : -1;
    }
    return 0;
}

bool DesktopUpdateService::isUpdate(const LocalVersion& local, const DesktopReleaseInfo& release) {
    // A higher build alone counts (a rebuilt or rolled-back version text), as does a higher version.
    const bool newerBuild = release.build >= 1 && local.build >= 1 && release.build > local.build;
    // Local 1.4.0 build 57 against release 1.3.9 build 58 is an update by build. With either build
    // at 0, only the version texts decide.
    return newerBuild || compareSemver(release.version, local.version) > 0;
}

QCoro::Task<DesktopUpdateCheckResult> DesktopUpdateService::check() {
    auto readLocal = localVersion();
    // The local version is read first, so a failure there throws before any request is sent.
    const LocalVersion local = co_await std::move(readLocal);
    auto fetch = releases_.fetchLatest();
    DesktopReleaseInfo latest = co_await std::move(fetch);
    DesktopUpdateCheckResult result;
    result.currentVersion = local.version;
    // hasUpdate is computed before latest is moved into the result.
    result.hasUpdate = isUpdate(local, latest);
    result.latest = std::move(latest);
    co_return result;
}

bool DesktopUpdateService::canRunInstaller() const {
#ifdef Q_OS_WIN
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    // An explicit runsInstaller wins; without one, only a Windows build answers true.
    return options_.runsInstaller.value_or(kWindows);
}

QCoro::Task<void> DesktopUpdateService::downloadAndInstall(DesktopReleaseInfo release,
                                                           std::function<void(double)> onProgress) {
    // All three refusals come before a folder or file is created.
    if (!canRunInstaller()) throw ApiException(kNoInstallerHere);
    const std::string url = trim(release.downloadUrl);
    if (url.empty()) throw ApiException("下载地址为空");
    // A record without a usable digest can never be verified: nothing is downloaded for it.
    const std::string expected = asciiLower(trim(release.sha256));
    if (!isSha256Hex(expected)) throw ApiException(kVerifyFailed);

    // A fresh folder readable only by us, and our own file name, whatever the URL says.
    const QString root = options_.tempRoot.empty() ? QDir::tempPath() : QString::fromStdString(options_.tempRoot);
    // QTemporaryDir replaces the trailing XXXXXX with a unique name under the chosen root.
    QTemporaryDir folder(QDir(root).filePath(QStringLiteral("tavrino_update_XXXXXX")));
    if (!folder.isValid()) throw ApiException("无法创建更新包临时文件夹");
    folder.setAutoRemove(true);  // kept only once the installer has started
    const QString path = folder.filePath(QString::fromUtf8(kInstallerName));
    auto file = std::make_shared<QFile>(path);
    // NewOnly makes open fail instead of writing over an existing file.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw ApiException("无法写入更新包");
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const int64_t fileSize = release.fileSize;
    auto report = [onProgress](double f) {
        if (onProgress) onProgress(std::clamp(f, 0.0, 1.0));
    };
    // The callback holds its own reference to the file, so the file stays open for as long as the
    // download keeps the callback.
    auto onChunk = [file](const QByteArray& chunk) {
        // A short write, such as on a full disk, throws inside the chunk callback.
        if (file->write(chunk) != chunk.size()) throw ApiException("更新包写入失败，请检查磁盘空间");
    };
    // Progress uses the server's total when it is positive and otherwise the record's file_size.
    // For example, 3 MB of 12 MB reports 0.25. With neither known, nothing is reported until the
    // final 1.0. The clamp in report keeps a stale file_size from giving more than 1.
    auto onBytes = [report, fileSize](int64_t received, int64_t total) {
        if (total > 0)
            report(static_cast<double>(received) / static_cast<double>(total));
        else if (fileSize > 0)
            report(static_cast<double>(received) / static_cast<double>(fileSize));
    };
    auto download = api_.downloadStreaming(url, onChunk, onBytes);
    try {
        co_await std::move(download);
        // The flush is checked so that bytes that never reached the disk fail here rather than
        // being hashed short.
        if (!file->flush()) throw ApiException("更新包写入失败，请检查磁盘空间");
        file->close();
    } catch (...) {
        file->close();
        throw;  // the folder goes with it
    }

    std::string actual;
    try {
        // A hashing failure leaves actual empty, which never equals a valid 64-digit expected
        // digest, so it ends as the verify failure.
        actual = sha256FileHex(path.toStdString());
    } catch (...) {
    }
    if (actual != expected) throw ApiException(kVerifyFailed);
    // 1.0 is reported only after the digest matched, never just when the bytes arrived.
    report(1.0);

    ProcessLauncher& launcher = options_.launcher ? *options_.launcher : ProcessLauncher::system();
    const bool started = launcher.startDetached(
        path.toStdString(), {"/SILENT", "/CLOSEAPPLICATIONS", "/NORESTART", "/SUPPRESSMSGBOXES"});
    // Auto-remove is still on at this point, so a failed start deletes the folder and the
    // installer.
    if (!started) throw ApiException("无法启动更新程序");
    folder.setAutoRemove(false);  // the installer runs from there
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(options_.exitDelay);
    auto waited = qCoro(pause).waitForTimeout();
    co_await std::move(waited);
    // The exit goes through the same launcher, so a test launcher records it instead of ending the
    // process.
    launcher.exitApplication(0);
}

}  // namespace tavrino
