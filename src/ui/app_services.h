#pragma once
// Everything the application root builds once and offers to the pages: plain services by
// reference, and the observable controllers (QObjects with a changed() signal) that a page may
// read once or watch. TokenStore and DesktopSyncApi are not offered.
#include <QCoroTask>

#include <functional>

class QWidget;

namespace tavrino {

struct AppConfig;
class AgentJobApi;
class AgentPromptApi;
class ApiClient;
class AppSession;
class AuthApi;
class AuthController;
class CompanyApi;
class DeclareApi;
class DesktopBridgeService;
class LedgerWorker;
class MobileRelayApi;
class PostingApi;
class PreferenceStore;
class SubjectApi;
class SubjectSyncService;
class ThemeController;
class UiModeController;
class VoucherPrintSettings;
class WindowHost;

struct AppServices {
    const AppConfig& config;
    ApiClient& api;
    AuthApi& authApi;
    CompanyApi& companyApi;
    PostingApi& postingApi;
    SubjectApi& subjectApi;
    DeclareApi& declareApi;
    AgentJobApi& agentJobApi;
    AgentPromptApi& agentPromptApi;
    MobileRelayApi& relayApi;
    LedgerWorker& ledger;
    SubjectSyncService& subjectSync;
    DesktopBridgeService& desktopBridge;
    // Observable controllers.
    AuthController& auth;
    AppSession& session;
    ThemeController& theme;
    VoucherPrintSettings& voucherPrintSettings;
    UiModeController& uiMode;
    // Platform.
    PreferenceStore& prefs;
    WindowHost& windowHost;
};

// The pages the start-up gate shows; each is built with the services and owned by the gate.
struct GatePages {
    std::function<QWidget*(AppServices&)> login;
    std::function<QWidget*(AppServices&)> bindRequired;
    std::function<QWidget*(AppServices&)> workspace;
    // Checks for a newer desktop release and may prompt; must swallow its own failures.
    std::function<QCoro::Task<void>(QWidget* context, AppServices&)> promptDesktopUpdate;
};

}  // namespace tavrino
