#pragma once
#include <chrono>
// The application root: builds every service once, in a fixed order, keeps it for the life of
// the window and offers it to the pages (AppServices); sets the window's title, theme, text scale
// and locale; and shows the start-up gate. Closing the window stops the desktop bridge.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "theme/mac_palette.h"
#include "ui/app_services.h"

namespace tavrino {

class AgentJobApi;
class AgentPromptApi;
class ApiClient;
class AppSession;
class AuthApi;
class AuthController;
class BootstrapGate;
class CompanyApi;
class DataProtector;
class DeclareApi;
class DesktopBridgeService;
class WindowDialogHost;
class DesktopSyncApi;
class LedgerWorker;
class MobileRelayApi;
class PostingApi;
class PreferenceStore;
class SubjectApi;
class SubjectSyncService;
class ThemeController;
class TokenStore;
class UiModeController;
class VoucherPrintSettings;
class WindowHost;

// What the root takes from the machine. system() is the real one; tests give their own.
struct AppPlatform {
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<DataProtector> protector;
    std::string supportDir;  // the per-user application-support folder (ledger files, attachments)
    std::unique_ptr<WindowHost> windowHost;
    std::function<Brightness()> systemBrightness;  // empty: judged from the platform palette
    QString systemLocaleName;                      // empty: the machine's (QLocale::system())
    GatePages pages;
    std::chrono::milliseconds themeFade{200};  // how long a theme change takes to ease in

    static AppPlatform system();
    AppPlatform();
    AppPlatform(AppPlatform&&) noexcept;
    AppPlatform& operator=(AppPlatform&&) noexcept;
    ~AppPlatform();
};

// The top-level window; its close stops the bridge.
class TavrinoWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
};

class TavrinoApp : public QObject {
    Q_OBJECT
public:
    TavrinoApp(AppConfig config, AppPlatform platform);
    ~TavrinoApp() override;

    TavrinoWindow* window() const { return window_; }
    BootstrapGate* gate() const { return gate_; }
    AppServices& services() { return *services_; }
    const AppConfig& config() const { return config_; }

    // The locale of the built-in texts for a system locale name (zh_CN, zh_Hans or English).
    static QString chooseLocale(const QString& systemLocaleName);
    // The locale chosen at start ("zh_CN" or "en"); its catalogue of toolkit texts is installed.
    const QString& locale() const { return locale_; }

private:
    void applyTheme();

    // Built in this order and destroyed in reverse.
    AppConfig config_;
    AppPlatform platform_;
    std::unique_ptr<TokenStore> tokenStore_;
    std::unique_ptr<ApiClient> api_;
    std::unique_ptr<AuthApi> authApi_;
    std::unique_ptr<CompanyApi> companyApi_;
    std::unique_ptr<PostingApi> postingApi_;
    std::unique_ptr<SubjectApi> subjectApi_;
    std::unique_ptr<DeclareApi> declareApi_;
    std::unique_ptr<AgentJobApi> agentJobApi_;
    std::unique_ptr<AgentPromptApi> agentPromptApi_;
    std::unique_ptr<MobileRelayApi> relayApi_;
    std::unique_ptr<LedgerWorker> ledger_;
    std::unique_ptr<AuthController> auth_;
    std::unique_ptr<AppSession> session_;
    std::unique_ptr<SubjectSyncService> subjectSync_;
    std::unique_ptr<ThemeController> theme_;
    std::unique_ptr<VoucherPrintSettings> voucherPrintSettings_;
    std::unique_ptr<UiModeController> uiMode_;
    QPointer<TavrinoWindow> window_;
    std::unique_ptr<WindowDialogHost> dialogHost_;  // where background work opens dialogs
    std::unique_ptr<DesktopSyncApi> desktopSyncApi_;
    std::unique_ptr<DesktopBridgeService> desktopBridge_;
    std::unique_ptr<AppServices> services_;
    BootstrapGate* gate_ = nullptr;
    QString locale_;
};

}  // namespace tavrino
