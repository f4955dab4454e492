#pragma once
// The services the shell and the workbench read, wired to the loopback stand-in and a real
// ledger file: account, session, theme, ledger worker and declaration facade, a scripted
// prompter, and a window root themed like the application's.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>

#include "api/declare_api.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "core/temp_dir.h"
#include "local/local_ledger.h"
#include "models/company.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/ui_mode_controller.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"
#include "theme/window_host.h"
#include "ui/fake_prompter.h"
#include "ui/pages/desk/workbench_page.h"
#include "ui/shell_nav.h"
#include "ui/shell_page.h"

namespace tavrino::test {

class ShellFixture : public ServiceFixture {
protected:
    ShellFixture() {
        auto l = std::make_unique<LocalLedger>(ledgerDir.str());
        l->bindOwner(1);
        ledger = std::make_unique<LedgerWorker>(std::move(l));
        runTask(session.load());
        session.setPeriod("2024-02");
    }

    // The seed user, online.
    void signIn() {
        signInSeedUser();
        runTask(auth.bootstrap());
    }
    // The seed user with the service unreachable at start-up: offline with the cached user.
    void signInOffline() {
        signIn();
        service.script("GET", "/api/v1/user/info", standin::Answer::empty(503), 1);
        runTask(auth.bootstrap());
    }

    void addCompany(const std::string& name, const std::string& taxId, const std::string& taxType = "小规模纳税人") {
        runTask(ledger->run([=](LocalLedger& l) {
            CompanyFields f;
            f.taxType = taxType;
            l.upsertCompany(name, taxId, f);
        }));
    }

    // Adds the company to the ledger and selects it.
    void selectNewCompany(const std::string& name, const std::string& taxId,
                          const std::string& taxType = "小规模纳税人") {
        addCompany(name, taxId, taxType);
        CompanyItem c;
        c.company_name = name;
        c.tax_id = taxId;
        c.tax_type = taxType;
        session.selectCompany(c);
    }

    WorkbenchDeps workbenchDeps() { return WorkbenchDeps{*ledger, session, auth, declare}; }

    // A themed window root carrying the scripted prompter.
    std::unique_ptr<QWidget> window(Brightness b = Brightness::light) {
        auto w = std::make_unique<QWidget>();
        AppTheme::apply(w.get(), b, 1.0);
        UiPrompter::attach(w.get(), &prompter);
        return w;
    }

    std::unique_ptr<ShellPage> shell(QWidget* parent = nullptr) {
        ShellContext c{session, auth, theme, &uiMode, &host, QStringLiteral("岚舟财务智能体"),
                       [this](const QString& key, const ShellNavigate& nav) -> QWidget* {
                           if (key == QStringLiteral("workbench")) return new WorkbenchPage(workbenchDeps(), nav);
                           // Other entries: an empty page named after the entry, enough to follow navigation.
                           auto* page = new QWidget;
                           page->setObjectName(shellTitleFor(key));
                           return page;
                       }};
        return std::make_unique<ShellPage>(std::move(c), parent);
    }

    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }
    // Everything queued before this call has run: posted events, due timers and the ledger calls
    // queued ahead of this one. Checks that something did not happen follow it, never a fixed wait.
    void drain() {
        QCoreApplication::processEvents();
        runTask(ledger->run([](LocalLedger&) {}));
        QCoreApplication::processEvents();
    }

    TempDir ledgerDir;
    std::unique_ptr<LedgerWorker> ledger;
    AuthApi authApi{api};
    AuthController auth{authApi, tokens};
    AppSession session{prefs};
    SystemWindowHost host;  // the real one: double-clicks maximise the attached window
    ThemeController theme{prefs, &host, AppThemePreference::light};
    UiModeController uiMode;
    DeclareApi declare{api};
    FakePrompter prompter;
};

}  // namespace tavrino::test
