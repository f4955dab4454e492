/*
 * Supplies the gate's page factories: each one builds a fresh page from AppServices, and the
 * update prompt forwards to maybePromptDesktopUpdate.
 */
#include "ui/gate_pages.h"
#include "ui/pages/account/bind_contact_page.h"
#include "ui/pages/account/login_page.h"
#include "ui/desktop_update_dialog.h"
#include "ui/shell_page.h"

namespace tavrino {

GatePages standardGatePages() {
    GatePages p;
    p.login = [](AppServices& s) -> QWidget* { return new LoginPage(LoginDeps::from(s)); };
    p.bindRequired = [](AppServices& s) -> QWidget* { return new BindRequiredPage(BindRequiredDeps{s.api, s.auth, &s.windowHost}); };
    p.workspace = [](AppServices& s) -> QWidget* { return new WorkspacePage(s); };
    // Only the api is passed, so the prompt uses the default update options.
    p.promptDesktopUpdate = [](QWidget* context, AppServices& s) { return maybePromptDesktopUpdate(context, s.api); };
    return p;
}

}  // namespace tavrino
