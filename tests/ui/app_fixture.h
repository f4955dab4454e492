/*
 * Builds each UI test's application from parts that a test can reach both before and after
 * start-up. The constructor makes an in-memory preference store and a data protector keyed under
 * the temporary folder, so a test can seed a token through tokenStore() first. startApp() then
 * moves both into the AppPlatform that the app takes over, while prefs and protector keep naming
 * the same objects. Window-host calls are recorded as strings in hostCalls, and update prompts
 * only bump updatePrompts. waitFor(), waitForView() and settle() poll the Qt event loop for up to
 * kWaitMs.
 */
#pragma once
// The whole application root against the loopback stand-in: in-memory preferences, a private
// support folder, a recording window host, and the standard gate pages with a counted update
// prompt.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "api/api_activity.h"
#include "auth/token_store.h"
#include "core/temp_dir.h"
#include "platform/data_protection.h"
#include "platform/preference_store.h"
#include "qt/test_waits.h"
#include "standin/standin_service.h"
#include "theme/window_host.h"
#include "ui/bootstrap_gate.h"
#include "ui/gate_pages.h"
#include "ui/tavrino_app.h"

namespace tavrino::test {

// Records each invoked method's name, with ":" and the mode added when args hold a "mode" key; for
// example, a call with mode "dark" is pushed as "<method>:dark".
struct RecordingWindowHost : WindowHost {
    std::vector<std::string>* calls;
    explicit RecordingWindowHost(std::vector<std::string>* c) : calls(c) {}
    QCoro::Task<void> invoke(const QString& method, const QVariantMap& args) override {
        std::string c = method.toStdString();
        if (args.contains("mode")) c += ":" + args.value("mode").toString().toStdString();
        calls->push_back(c);
        co_return;
    }
};

class AppFixture : public ::testing::Test {
protected:
    // prefs binds to the store before ownership moves, so it still names the same store after
    // startApp() hands prefsOwned to the app; this works because prefsOwned is declared before
    // prefs, and dir before both.
    AppFixture() : prefsOwned(std::make_unique<MemoryPreferenceStore>()), prefs(*prefsOwned) {
        protectorOwned = makeDataProtector(dir.path() / "keys");
        protector = protectorOwned.get();
    }
    // Ends the app in the destructor body, before any member is destroyed, because its window host
    // writes into hostCalls and its update prompt captures this.
    ~AppFixture() override { app.reset(); }

    TokenStore tokenStore() { return TokenStore(prefs, *protector); }
    std::string supportDir() const { return (dir.path() / "support").string(); }

    // Meant to be called once per test, since it moves prefsOwned and protectorOwned out; `system`
    // fixes the brightness that the platform reports for the whole run.
    void startApp(Brightness system = Brightness::light) {
        AppPlatform p;
        p.prefs = std::move(prefsOwned);
        p.protector = std::move(protectorOwned);
        p.supportDir = supportDir();
        p.windowHost = std::make_unique<RecordingWindowHost>(&hostCalls);
        p.systemBrightness = [system] { return system; };
        p.systemLocaleName = systemLocale;
        p.pages = standardGatePages();
        p.pages.promptDesktopUpdate = [this](QWidget*, AppServices&) -> QCoro::Task<void> {
            ++updatePrompts;
            co_return;
        };
        AppConfig config;
        config.apiBaseUrl = service.baseUrl();
        app = std::make_unique<TavrinoApp>(config, std::move(p));
        app->window()->resize(1100, 720);
        app->window()->show();
    }

    BootstrapGate& gate() { return *app->gate(); }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }
    bool waitForView(GateView v) {
        const bool ok = waitFor([&] { return gate().view() == v; });
        if (!ok) {
            ADD_FAILURE() << "gate view " << static_cast<int>(gate().view()) << ", bind failure: "
                          << gate().bindFailure().value_or("none") << ", bound " << gate().boundUid();
        }
        return ok;
    }
    // Lets queued frame callbacks run and every request they sent be answered and read (requests
    // of earlier tests whose client was destroyed mid-way never end: they are the baseline).
    bool settle() {
        QCoreApplication::processEvents();
        // Waits for the count of running requests to fall back to the count taken when the fixture
        // was built, not to zero.
        const bool answered = QTest::qWaitFor([this] { return runningApiRequests() <= answersBaseline; }, kWaitMs);
        QCoreApplication::processEvents();
        return answered;
    }

    // This is the first member, so it is read before service or app exist, and it counts only
    // requests left over from earlier tests.
    const int answersBaseline = runningApiRequests();
    standin::StandinService service;
    TempDir dir;
    std::unique_ptr<PreferenceStore> prefsOwned;
    PreferenceStore& prefs;
    std::unique_ptr<DataProtector> protectorOwned;
    DataProtector* protector = nullptr;
    std::vector<std::string> hostCalls;
    int updatePrompts = 0;
    // Read only by startApp(), so a test can change it before starting.
    QString systemLocale = QStringLiteral("zh_CN");
    std::unique_ptr<TavrinoApp> app;
};

}  // namespace tavrino::test
