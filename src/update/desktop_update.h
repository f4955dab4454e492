#pragma once
// The desktop update: the latest release as the service describes it, the comparison with the
// running build, and the download that is verified before the installer is started.
//
// Safe forms: the release record is trusted only as fetched from the service's own base URL; the
// installer is written under our own name into a fresh private folder and runs only after its
// SHA-256 matched the record's (a missing or malformed digest never matches); it is started with
// an argument list, never through a shell, and the program exits only after the start succeeded.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "update/local_version.h"

namespace tavrino {

class ApiClient;
class ProcessLauncher;

struct DesktopReleaseInfo {
    std::string version;
    int64_t build = 0;
    std::string downloadUrl;
    std::string sha256;  // lower case
    int64_t fileSize = 0;
    bool forceUpdate = false;
    std::string notes;

    static DesktopReleaseInfo fromJson(const nlohmann::ordered_json& data);
};

struct DesktopUpdateCheckResult {
    std::string currentVersion;
    DesktopReleaseInfo latest;
    bool hasUpdate = false;
};

class DesktopUpdateApi {
public:
    explicit DesktopUpdateApi(ApiClient& api) : api_(api) {}
    // Without the sign-in token; fails with "版本信息无效" when the reply has no "data" object.
    QCoro::Task<DesktopReleaseInfo> fetchLatest();

private:
    ApiClient& api_;
};

class DesktopUpdateService {
public:
    static constexpr const char* kInstallerName = "TavrinoClient-setup.exe";

    struct Options {
        LocalVersionReader localVersion;           // empty: this build's
        ProcessLauncher* launcher = nullptr;        // null: this machine's
        std::string tempRoot;                       // empty: the system's temporary folder
        std::chrono::milliseconds exitDelay{400};  // lets the detached installer start first
        // Whether this machine runs the release's installer; empty: only Windows does (the release
        // is asked for with platform "windows" and offers nothing else).
        std::optional<bool> runsInstaller;
    };

    // Why an update cannot be installed here, told before anything is downloaded.
    static constexpr const char* kNoInstallerHere = "本机无法自动更新：新版本只提供 Windows 安装程序，请安装新版本的程序";

    explicit DesktopUpdateService(ApiClient& api);
    DesktopUpdateService(ApiClient& api, Options options);

    // Fails with "无法读取当前版本" when the version cannot be read.
    QCoro::Task<LocalVersion> localVersion();
    // Positive when a is newer than b, negative when older, 0 when equal.
    static int compareSemver(std::string_view a, std::string_view b);
    static bool isUpdate(const LocalVersion& local, const DesktopReleaseInfo& release);
    QCoro::Task<DesktopUpdateCheckResult> check();
    // Whether the release's installer can run on this machine.
    bool canRunInstaller() const;
    // Downloads, verifies and starts the installer, then ends the program; returns only after the
    // exit was asked for. onProgress receives fractions from 0 to 1. Fails with kNoInstallerHere,
    // before any download, where the installer cannot run.
    QCoro::Task<void> downloadAndInstall(DesktopReleaseInfo release, std::function<void(double)> onProgress);

private:
    ApiClient& api_;
    DesktopUpdateApi releases_;
    Options options_;
};

}  // namespace tavrino
