#include "ui/placeholder_pages.h"
#include "ui/shell_page.h"
#include "ui/pages/login_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/error_texts.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "config/app_config.h"
#include "theme/mac_palette.h"
#include "theme/theme_controller.h"
#include "util/text.h"
#include "widgets/centered_card.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

QFrame* centredCard(QWidget* page, int width) { return makeCenteredCard(page, width); }

QLabel* label(const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (role) l->setProperty("macRole", role);
    l->setWordWrap(true);
    return l;
}


}  // namespace

// ---- contacts ----

SimpleBindRequiredPage::SimpleBindRequiredPage(AppServices& s, QWidget* parent) : QWidget(parent) {
    QFrame* card = centredCard(this, 440);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(10);
    col->addWidget(label(QStringLiteral("请完成账号绑定"), "title", card));
    QString missing;
    if (const auto& u = s.auth.user()) {
        if (!u->hasPhoneBound()) missing += QStringLiteral("手机号");
        if (!u->hasEmailBound()) missing += (missing.isEmpty() ? QString() : QStringLiteral("和")) + QStringLiteral("邮箱");
    }
    if (missing.isEmpty()) missing = QStringLiteral("手机号和邮箱");
    col->addWidget(label(QStringLiteral("为保障账号安全，请先绑定%1后再使用。").arg(missing), "secondary", card));
    if (s.auth.offline()) {
        col->addWidget(label(QStringLiteral("当前离线，联网后才能完成绑定。"), "hint", card));
    }
    col->addSpacing(8);
    auto* row = new QHBoxLayout;
    auto* logout = new QPushButton(QStringLiteral("退出登录"), card);
    logout->setProperty("variant", "outlined");
    auto* refresh = new QPushButton(QStringLiteral("已完成绑定，刷新"), card);
    row->addStretch();
    row->addWidget(logout);
    row->addWidget(refresh);
    col->addLayout(row);
    AuthController& auth = s.auth;
    connect(logout, &QPushButton::clicked, this, [&auth] { auth.logout(); });
    connect(refresh, &QPushButton::clicked, this, [this, &auth] {
        [](QPointer<QWidget> self, AuthController& auth) -> QCoro::Task<void> {
            std::optional<std::string> failure;
            try {
                if (auth.offline()) co_await auth.tryGoOnline();
                else co_await auth.refreshUser();
            } catch (const std::exception& e) {
                failure = friendlyAuthMessage(e);
            }
            if (self && failure) showTopToast(self, QString::fromStdString(*failure));
        }(QPointer<QWidget>(this), auth);
    });
}

GatePages placeholderGatePages() {
    GatePages p;
    p.login = [](AppServices& s) -> QWidget* { return new LoginPage(LoginDeps::from(s)); };
    p.bindRequired = [](AppServices& s) -> QWidget* { return new SimpleBindRequiredPage(s); };
    p.workspace = [](AppServices& s) -> QWidget* { return new WorkspacePage(s); };
    // The release check comes with the update service.
    p.promptDesktopUpdate = [](QWidget*, AppServices&) -> QCoro::Task<void> { co_return; };
    return p;
}

}  // namespace tavrino
