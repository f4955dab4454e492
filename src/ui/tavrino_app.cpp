/*
 * Assembles the application. AppPlatform supplies the parts that depend on the platform:
 * preferences, data protector, support directory, window host and gate pages. TavrinoApp builds
 * the API clients, ledger, controllers and desktop bridge on top of these in dependency order,
 * bundles them into AppServices and places a BootstrapGate in the main window. The order matters:
 * the token store comes before the API client, the support folder before the ledger, and the
 * services before the gate that uses them. Theme changes are cross-faded onto the window, and
 * closing the window or destroying the app stops the desktop bridge.
 */
#include "ui/tavrino_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include "api/api_client.h"
#include "api/company_api.h"
#include "api/declare_api.h"
#include "api/posting_api.h"
#include "api/subject_api.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "auth/token_store.h"
#include "bridge/agent_apis.h"
#include "bridge/desktop_bridge_service.h"
#include "ui/window_dialog_host.h"
#include "platform/data_protection.h"
#include "platform/preference_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "session/ui_mode_controller.h"
#include "session/voucher_print_settings.h"
#include "platform/attachment_store.h"
#include "theme/app_theme.h"
#include "theme/theme_transition.h"
#include "theme/theme_controller.h"
#include "theme/window_host.h"
#include "ui/bootstrap_gate.h"
#include "ui/gate_pages.h"

namespace tavrino {

// Defined here rather than in the header, where the types held by pointer are complete.
AppPlatform::AppPlatform() = default;
AppPlatform::AppPlatform(AppPlatform&&) noexcept = default;
AppPlatform& AppPlatform::operator=(AppPlatform&&) noexcept = default;
AppPlatform::~AppPlatform() = default;

// The production setup: QSettings-style preferences, the default protector, the per-app data
// folder and the system window host.
AppPlatform AppPlatform::system() {
    AppPlatform p;
    p.prefs = std::make_unique<SettingsPreferenceStore>();
    p.protector = makeDefaultDataProtector();
    p.supportDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
    p.windowHost = std::make_unique<SystemWindowHost>();
    p.pages = standardGatePages();
    return p;
}

void TavrinoWindow::closeEvent(QCloseEvent* event) {
    // Emitted before the base handling, so listeners run while the window is still intact.
    emit closing();
    QWidget::closeEvent(event);
}

QString TavrinoApp::chooseLocale(const QString& systemLocaleName) {
    // Takes the language part before any '_' or '-' and lowercases it: "en_US", "en-GB" and "EN"
    // all become "en". "fr_FR" and an empty name fall back to zh_CN.
    const QString lang = systemLocaleName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (lang == QLatin1String("en")) return QStringLiteral("en");
    return QStringLiteral("zh_CN");  // Chinese, no locale and every unsupported language
}

TavrinoApp::TavrinoApp(AppConfig config, AppPlatform platform)
    : config_(std::move(config)), platform_(std::move(platform)) {
    // A window host is supplied when the platform left none. prefs and protector are dereferenced
    // without a check, so the platform must provide them.
    if (!platform_.windowHost) platform_.windowHost = std::make_unique<SystemWindowHost>();
    PreferenceStore& prefs = *platform_.prefs;

    // The API client receives the token store's pointer, so the store is built first.
    tokenStore_ = std::make_unique<TokenStore>(prefs, *platform_.protector);
    api_ = std::make_unique<ApiClient>(config_.apiBaseUrl, tokenStore_.get());
    authApi_ = std::make_unique<AuthApi>(*api_);
    companyApi_ = std::make_unique<CompanyApi>(*api_);
    postingApi_ = std::make_unique<PostingApi>(*api_);
    subjectApi_ = std::make_unique<SubjectApi>(*api_);
    declareApi_ = std::make_unique<DeclareApi>(*api_);
    agentJobApi_ = std::make_unique<AgentJobApi>(*api_);
    agentPromptApi_ = std::make_unique<AgentPromptApi>();
    relayApi_ = std::make_unique<MobileRelayApi>(*api_);

    // The ledger's first bind writes beside the database file, so the folder must exist first.
    QDir().mkpath(QString::fromStdString(platform_.supportDir));
    AttachmentStore::setSupportDirectory(platform_.supportDir);
    auto ledger = std::make_unique<LocalLedger>(platform_.supportDir);
    // The no-op deleter lets the ledger share the protector without owning it; platform_ keeps
    // ownership.
    ledger->setDataProtector(std::shared_ptr<DataProtector>(platform_.protector.get(), [](DataProtector*) {}));
    ledger_ = std::make_unique<LedgerWorker>(std::move(ledger));

    auth_ = std::make_unique<AuthController>(*authApi_, *tokenStore_);
    session_ = std::make_unique<AppSession>(prefs);
    // Saved session state is loaded before the subject sync service is attached to it.
    session_->load();
    subjectSync_ = std::make_unique<SubjectSyncService>(*subjectApi_, *auth_, *ledger_, prefs);
    session_->setSubjectSync(subjectSync_.get());
    theme_ = std::make_unique<ThemeController>(prefs, platform_.windowHost.get(), AppThemePreference::system,
                                               AppFontScale::medium, platform_.systemBrightness);
    theme_->load();
    voucherPrintSettings_ = std::make_unique<VoucherPrintSettings>(prefs);
    voucherPrintSettings_->load();
    uiMode_ = std::make_unique<UiModeController>();
    uiMode_->load();

    window_ = new TavrinoWindow;
    platform_.windowHost->attach(window_);
    window_->setObjectName(QStringLiteral("TavrinoWindow"));
    // Closing hides the window rather than deleting it; the destructor deletes it explicitly.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);

    desktopSyncApi_ = std::make_unique<DesktopSyncApi>(*api_);
    dialogHost_ = std::make_unique<WindowDialogHost>(window_.data());
    desktopBridge_ = std::make_unique<DesktopBridgeService>(DesktopBridgeDeps{
        *agentJobApi_, *companyApi_, *declareApi_, *desktopSyncApi_, *ledger_, dialogHost_.get(), *postingApi_,
        *relayApi_, *session_});
    // The version is known at once here; it is still set after start-up like a looked-up one.
    QTimer::singleShot(0, this, [this] {
        // The application version wins; the build-time macro is used only when it is empty.
        QString v = QCoreApplication::applicationVersion();
#ifdef TAVRINO_VERSION
        if (v.isEmpty()) v = QStringLiteral(TAVRINO_VERSION);
#endif
        desktopBridge_->appVersion = v.toStdString();
    });

    services_ = std::make_unique<AppServices>(AppServices{
        config_, *api_, *authApi_, *companyApi_, *postingApi_, *subjectApi_, *declareApi_, *agentJobApi_,
        *agentPromptApi_, *relayApi_, *ledger_, *subjectSync_, *desktopBridge_, *auth_, *session_, *theme_,
        *voucherPrintSettings_, *uiMode_, prefs, *platform_.windowHost});

    // Built-in toolkit texts in the chosen language: the one catalogue of the program.
    locale_ = chooseLocale(platform_.systemLocaleName.isEmpty() ? QLocale::system().name() : platform_.systemLocaleName);
    // "en" is widened to en_US for the default locale; zh_CN is used as it is.
    QLocale::setDefault(QLocale(locale_ == QLatin1String("en") ? QStringLiteral("en_US") : locale_));
    auto* translator = new QTranslator(this);
    // The translator is parented to the app and installed only if the qtbase catalogue loads;
    // otherwise the toolkit keeps its built-in texts.
    if (translator->load(QStringLiteral("qtbase_") + locale_, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    window_->setWindowTitle(QString::fromStdString(config_.appTitle));
    window_->resize(1200, 780);
    window_->setMinimumSize(960, 640);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The platform's pages are used only if they include a login factory; otherwise the standard
    // set is used.
    GatePages pages = platform_.pages.login ? platform_.pages : standardGatePages();
    gate_ = new BootstrapGate(*services_, std::move(pages), window_);
    layout->addWidget(gate_);

    connect(theme_.get(), &ThemeController::changed, this, &TavrinoApp::applyTheme);
    // Applied once now, because the signal only covers later changes.
    applyTheme();
    // The bridge stops as soon as the window closes, before the app itself is destroyed.
    connect(window_, &TavrinoWindow::closing, this, [this] { desktopBridge_->stop(); });
}

TavrinoApp::~TavrinoApp() {
    // Runs again here for the case where the window never closed; the bridge pointer is checked
    // before use.
    if (desktopBridge_) desktopBridge_->stop();
    delete window_.data();  // pages go before the services they use
}

void TavrinoApp::applyTheme() {
    // window_ is a QPointer, so it is null once the window has been deleted.
    if (!window_) return;
    crossFadeTheme(window_, platform_.themeFade,
                   [this] { AppTheme::apply(window_, theme_->brightness(), theme_->textScaleFactor()); });
}

}  // namespace tavrino
