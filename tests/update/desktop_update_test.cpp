/*
 * Tests the desktop update service: semver comparison and the update rule, lenient reading of the
 * release record, the release check, and the download-then-install path. DesktopUpdateTest builds
 * a service whose options point at a RecordingLauncher and a temporary folder. Tests can then
 * check three things: what the fixture's server was asked for, which files remain on disk, and
 * which start and exit calls the service made. Download tests script the server's answers
 * (chunked, without a length, 403, 404). They assert the installer starts only after its digest
 * matched, from a folder only the owner can access, and that every refusal leaves no file behind.
 */
#include "update/desktop_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/api_exception.h"
#include "api/error_texts.h"
#include "platform/process_launcher.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "util/json.h"
#include "util/sha256.h"
#include "util/text.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using standin::Answer;
using test::runTask;

// Records each start instead of launching anything. The file's existence and bytes are read at the
// moment of the call, so a test sees exactly what would have run even if the service later deletes
// the file.
class RecordingLauncher : public ProcessLauncher {
public:
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
        bool existed = false;
        std::string bytes;
    };
    std::vector<Start> starts;
    std::vector<int> exits;
    // Set to false to make startDetached report failure while still recording the call.
    bool startWorks = true;

    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        Start s{program, arguments, fs::exists(program), {}};
        std::ifstream in(program, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), {});
        starts.push_back(std::move(s));
        return startWorks;
    }
    // Records the exit code instead of ending the test process.
    void exitApplication(int code) override { exits.push_back(code); }
};

// The download body; release() puts its SHA-256 in the record, so the default release verifies.
const std::string kInstaller = "MZ installer bytes";

class DesktopUpdateTest : public test::ServiceFixture {
protected:
    // The service lives in the fixture: a task awaited here never outlives it.
    DesktopUpdateService& service_(LocalVersion local = {"1.2.3", 10}, bool runsInstaller = true) {
        // Each call re-emplaces updater, which destroys the previous service, so a reference
        // returned by an earlier call must not be used after the next one.
        DesktopUpdateService::Options o;
        o.localVersion = [local] { return std::optional<LocalVersion>(local); };
        o.launcher = &launcher;
        // Downloads land under the fixture's temporary folder, which is the folder leftFiles
        // walks.
        o.tempRoot = temp.str();
        o.exitDelay = std::chrono::milliseconds(1);
        o.runsInstaller = runsInstaller;
        updater.emplace(api, o);
        return *updater;
    }
    DesktopReleaseInfo release(std::string path = "/downloads/TavrinoClient-setup.exe") {
        DesktopReleaseInfo r;
        r.version = "1.3.0";
        r.build = 20;
        // Built from the fixture server's base address; a test passes another path to fetch a
        // different file.
        r.downloadUrl = service.baseUrl() + path;
        r.sha256 = sha256Hex(kInstaller);
        return r;
    }
    // What the download left in the temporary folder: every file, relative.
    std::vector<std::string> leftFiles() const {
        // Walks all subfolders and keeps regular files only, as forward-slash paths relative to
        // the root; an empty result means the service removed everything it wrote.
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(temp.path()))
            if (e.is_regular_file()) out.push_back(e.path().lexically_relative(temp.path()).generic_string());
        return out;
    }
    // Any failure that is not an ApiException becomes "?", which fails every expected-message
    // comparison.
    std::string failureText(std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const ApiException& a) {
            return a.message();
        } catch (...) {
            return "?";
        }
    }

    test::TempDir temp;
    RecordingLauncher launcher;
    std::optional<DesktopUpdateService> updater;
};

// The cases show that a missing part counts as 0 ("1.2" equals "1.2.0"). Parts compare as numbers
// ("1.10.0" beats "1.9.9"). A "-beta" or "+7" suffix and surrounding blanks are ignored. A
// non-numeric part reads as 0, and "" equals "0".
TEST(DesktopUpdate, SemverAndTheUpdateRule) {
    struct Cmp {
        const char* a;
        const char* b;
        int sign;
    };
    for (const auto& c : std::vector<Cmp>{{"1.2", "1.2.0", 0},
                                          {"1.10.0", "1.9.9", 1},
                                          {"1.9.9", "1.10.0", -1},
                                          {"1.2.3-beta", "1.2.3", 0},
                                          {"1.2.3+7", "1.2.3", 0},
                                          {" 2.0 ", "1.99.99", 1},
                                          {"1.x.5", "1.0.5", 0},
                                          {"", "0", 0}}) {
        const int r = DesktopUpdateService::compareSemver(c.a, c.b);
        // Only the sign is compared, so any magnitude passes: r = 7 normalises to 1, r = -3 to -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    struct Rule {
        LocalVersion local;
        const char* version;
        int64_t build;
        bool update;
    };
    // A newer version counts even with a smaller build (1.3.0/5 over 1.2.9/9), and a larger build
    // counts even with an older version (1.2.0/12 over 1.3.0/9). An identical version and build
    // does not, and neither does build 11 of the same version over a local build of 0.
    for (const auto& c : std::vector<Rule>{{{"1.2.3", 10}, "1.2.3", 11, true},
                                           {{"1.2.3", 0}, "1.2.3", 11, false},
                                           {{"1.2.9", 9}, "1.3.0", 5, true},
                                           {{"1.3.0", 9}, "1.2.0", 12, true},  // a rollback build
                                           {{"1.2.3", 11}, "1.2.3", 11, false}}) {
        DesktopReleaseInfo r;
        r.version = c.version;
        r.build = c.build;
        EXPECT_EQ(DesktopUpdateService::isUpdate(c.local, r), c.update) << c.version << " " << c.build;
    }
}

// The build is taken from the string "42", the digest is lowercased, and file_size 12.9 truncates
// to 12. force_update is true only for JSON true or the number 1. A null version reads as "" and a
// non-numeric build as 0.
TEST(DesktopUpdate, ReleaseRecordIsReadLeniently) {
    const auto r = DesktopReleaseInfo::fromJson(*parseJson(
        R"({"version":"1.3.0","build":"42","download_url":"https://d/x.exe","sha256":"ABCD","file_size":12.9,)"
        R"("force_update":true,"notes":"修复","platform":"windows"})"));
    EXPECT_EQ(r.version, "1.3.0");
    EXPECT_EQ(r.build, 42);
    EXPECT_EQ(r.sha256, "abcd");
    EXPECT_EQ(r.fileSize, 12);
    EXPECT_TRUE(r.forceUpdate);
    EXPECT_EQ(r.notes, "修复");
    for (const char* force : {R"({"force_update":1})", R"({"force_update":true})"})
        EXPECT_TRUE(DesktopReleaseInfo::fromJson(*parseJson(force)).forceUpdate) << force;
    for (const char* force : {R"({"force_update":"1"})", R"({"force_update":0})", R"({"force_update":"true"})", "{}"})
        EXPECT_FALSE(DesktopReleaseInfo::fromJson(*parseJson(force)).forceUpdate) << force;
    const auto empty = DesktopReleaseInfo::fromJson(*parseJson(R"({"version":null,"build":"x"})"));
    EXPECT_EQ(empty.version, "");
    EXPECT_EQ(empty.build, 0);
}

TEST_F(DesktopUpdateTest, CheckAsksTheServiceWithoutTokenAndComparesWithTheBuild) {
    signInSeedUser();
    service.setDesktopRelease({{"version", "1.2.3"}, {"build", 11}, {"platform", "windows"}});
    auto& s = service_({"1.2.3", 10});
    const auto r = runTask(s.check());
    EXPECT_TRUE(r.hasUpdate);
    EXPECT_EQ(r.currentVersion, "1.2.3");
    EXPECT_EQ(r.latest.build, 11);
    const auto sent = service.requestsTo("/api/v1/client/desktop_release");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("platform"), "windows");
    // The release check carries no Authorization header even though a user is signed in.
    EXPECT_FALSE(sent[0].header("Authorization"));

    EXPECT_FALSE(runTask(service_({"1.2.3", 0}).check()).hasUpdate);
    service.script("GET", "/api/v1/client/desktop_release", Answer::envelope(nullptr), 1);
    // A success envelope with null data is refused as an invalid release record.
    EXPECT_EQ(failureText(test::failureOf(service_().check())), "版本信息无效");
}

TEST_F(DesktopUpdateTest, InstallerRunsOnlyAfterTheDigestMatched) {
    service.setDownload("/downloads/TavrinoClient-setup.exe", kInstaller);
    service.script("GET", "/downloads/TavrinoClient-setup.exe",
                   [] {
                       Answer a = Answer::text(kInstaller, "application/octet-stream");
                       // Four-byte chunks make the service report progress several times before
                       // the end.
                       a.chunkSize = 4;
                       return a;
                   }(),
                   1);
    DesktopReleaseInfo r = release();
    r.sha256 = "  " + asciiUpper(r.sha256) + " ";  // capitals and blanks still verify
    std::vector<double> progress;
    runTask(service_().downloadAndInstall(r, [&](double f) { progress.push_back(f); }));
    ASSERT_EQ(launcher.starts.size(), 1u);
    const auto& start = launcher.starts[0];
    EXPECT_EQ(fs::path(start.program).filename(), "TavrinoClient-setup.exe");
    // The installer sits one folder below the temporary root, in a folder of its own.
    EXPECT_EQ(fs::path(start.program).parent_path().parent_path(), temp.path());
    EXPECT_EQ(start.bytes, kInstaller);
    EXPECT_EQ(start.arguments,
              (std::vector<std::string>{"/SILENT", "/CLOSEAPPLICATIONS", "/NORESTART", "/SUPPRESSMSGBOXES"}));
    // That folder must grant the owner read, write and execute and nobody else anything.
    EXPECT_EQ(fs::status(fs::path(start.program).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(launcher.exits, std::vector<int>{0});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    // Progress never goes backwards and ends exactly at 1.0.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(DesktopUpdateTest, RefusalsLeaveNoFileAndStartNothing) {
    service.setDownload("/downloads/TavrinoClient-setup.exe", kInstaller);
    struct Case {
        std::string name;
        std::function<void(DesktopReleaseInfo&)> change;
        std::string message;
        bool requested;
    };
    const std::vector<Case> cases = {
        {"wrong digest", [](auto& r) { r.sha256 = sha256Hex("other"); }, "更新包校验失败，请稍后重试", true},
        {"no digest", [](auto& r) { r.sha256 = ""; }, "更新包校验失败，请稍后重试", false},
        {"short digest", [](auto& r) { r.sha256 = r.sha256.substr(1); }, "更新包校验失败，请稍后重试", false},
        {"no address", [](auto& r) { r.downloadUrl = "  "; }, "下载地址为空", false},
        {"plain http", [](auto& r) { r.downloadUrl = "http://downloads.example.com/setup.exe"; }, "下载失败", false},
        {"not found", [](auto& r) { r.downloadUrl += "-missing"; }, "下载失败", true},
    };
    service.script("GET", "/downloads/TavrinoClient-setup.exe-missing", Answer::empty(404));
    for (const auto& c : cases) {
        // Clearing the log makes requests() count only the current case.
        service.clearLog();
        DesktopReleaseInfo r = release();
        c.change(r);
        EXPECT_EQ(failureText(test::failureOf(service_().downloadAndInstall(r, {}))), c.message) << c.name;
        // Digests that are empty or the wrong length, blank addresses and plain http are refused
        // before any request. A wrong digest and a 404 are refused only after fetching.
        EXPECT_EQ(service.requests().size(), c.requested ? 1u : 0u) << c.name;
        EXPECT_TRUE(leftFiles().empty()) << c.name;
    }
    service.script("GET", "/downloads/TavrinoClient-setup.exe", Answer::empty(403), 1);
    EXPECT_EQ(failureText(test::failureOf(service_().downloadAndInstall(release(), {}))), "无权限下载更新包");
    EXPECT_TRUE(leftFiles().empty());
    EXPECT_TRUE(launcher.starts.empty());
    EXPECT_TRUE(launcher.exits.empty());

    // A start that fails is told, and the program stays.
    launcher.startWorks = false;
    // A failed start is reported; the launcher was called once, no exit follows, and the
    // downloaded file is gone.
    EXPECT_EQ(failureText(test::failureOf(service_().downloadAndInstall(release(), {}))), "无法启动更新程序");
    EXPECT_EQ(launcher.starts.size(), 1u);
    EXPECT_TRUE(launcher.exits.empty());
    EXPECT_TRUE(leftFiles().empty());
}

// Where the installer cannot run, that is said before anything is fetched or written.
TEST_F(DesktopUpdateTest, NoDownloadWhereTheInstallerCannotRun) {
    service.setDownload("/downloads/TavrinoClient-setup.exe", kInstaller);
    // Each service_ call builds a new service; both are built with runsInstaller false.
    EXPECT_FALSE(service_({"1.2.3", 10}, false).canRunInstaller());
    EXPECT_EQ(failureText(test::failureOf(service_({"1.2.3", 10}, false).downloadAndInstall(release(), {}))),
              DesktopUpdateService::kNoInstallerHere);
    // The refusal comes before any download request is made.
    EXPECT_TRUE(service.requestsTo("/downloads/TavrinoClient-setup.exe").empty());
    EXPECT_TRUE(leftFiles().empty());
    EXPECT_TRUE(launcher.starts.empty());
    // This build's own answer: only a Windows build runs the installer.
    DesktopUpdateService here(api);
#ifdef Q_OS_WIN
    EXPECT_TRUE(here.canRunInstaller());
#else
    EXPECT_FALSE(here.canRunInstaller());
#endif
}

TEST_F(DesktopUpdateTest, TheFileNameIsOursWhateverTheAddressSays) {
    service.setDownload("/downloads/..%5Cx.exe", kInstaller);
    // The decoded form is registered too, so the server answers however the escaped backslash is
    // sent.
    service.setDownload("/downloads/..\\x.exe", kInstaller);
    runTask(service_().downloadAndInstall(release("/downloads/..%5Cx.exe"), {}));
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(fs::path(launcher.starts[0].program).filename(), "TavrinoClient-setup.exe");
    EXPECT_EQ(launcher.starts[0].bytes, kInstaller);
    // No saved file takes its name from the address, so the ".." and backslash never reach the
    // file system.
    for (const auto& f : leftFiles()) EXPECT_TRUE(f.find("x.exe") == std::string::npos) << f;
}

// Without a Content-Length header and with a fileSize of 0, only the final 1.0 is reported. With
// fileSize set to twice the 18-byte body (36), five-byte chunks reach 5, 10, 15 and then 18 bytes,
// so the last value before 1.0 is 18/36 = 0.5.
TEST_F(DesktopUpdateTest, ProgressFollowsTheLengthOrTheRecordedSize) {
    service.setDownload("/downloads/TavrinoClient-setup.exe", kInstaller);
    Answer unsized = Answer::text(kInstaller, "application/octet-stream");
    unsized.withoutLength = true;
    unsized.chunkSize = 5;
    for (int64_t size : {int64_t(0), static_cast<int64_t>(kInstaller.size() * 2)}) {
        service.script("GET", "/downloads/TavrinoClient-setup.exe", unsized, 1);
        DesktopReleaseInfo r = release();
        r.fileSize = size;
        std::vector<double> progress;
        runTask(service_().downloadAndInstall(r, [&](double f) { progress.push_back(f); }));
        ASSERT_FALSE(progress.empty());
        if (size == 0) {
            EXPECT_EQ(progress, std::vector<double>{1.0});  // nothing until the end
        } else {
            EXPECT_DOUBLE_EQ(progress[progress.size() - 2], 0.5);
        }
    }
}

}  // namespace
}  // namespace tavrino
