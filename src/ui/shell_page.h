#pragma once
// The main window of a signed-in user: the sidebar shell around the page of the current
// navigation key. Every change of page goes through selectNav, which refuses to leave the page
// while the session holds the navigation lock (the reason is shown in a toast).
//
// A page is made afresh each time its key is selected, by the page factory, and is discarded
// when another key is selected; notifications of the session, account and theme refresh the
// frame but keep the page and its state.
#include <QAbstractButton>
#include <QWidget>

#include <functional>

#include "ui/app_services.h"

class QLabel;

namespace tavrino {

class MacIconButton;
class MacShellScaffold;
class StatusChip;
class UiModeController;
class WindowHost;

using ShellNavigate = std::function<void(const QString& key)>;
// Makes the page of a key; the workbench alone is handed the navigate operation.
using ShellPageFactory = std::function<QWidget*(const QString& key, const ShellNavigate& navigate)>;

struct ShellContext {
    AppSession& session;
    AuthController& auth;
    ThemeController& theme;
    UiModeController* uiMode = nullptr;
    WindowHost* windowHost = nullptr;
    QString appTitle;
    ShellPageFactory pages;
};

// The pages of the navigation table, built with the services; an empty page for other keys.
QWidget* makeShellPage(AppServices& services, const QString& key, const ShellNavigate& navigate);

// The full-width strip shown while signed in but offline; a tap tries to go online.
class OfflineBanner : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr const char* kText = "当前离线：本地做账可用；智能分录、改密等需联网。点击可重试连接";
    explicit OfflineBanner(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class ShellPage : public QWidget {
    Q_OBJECT
public:
    explicit ShellPage(ShellContext context, QWidget* parent = nullptr);
    ~ShellPage() override;

    // The one navigation operation.
    void selectNav(const QString& key);
    const QString& currentKey() const { return currentKey_; }
    QWidget* currentPage() const;

    MacShellScaffold* scaffold() const { return scaffold_; }
    MacIconButton* themeToggle() const { return themeToggle_; }
    // The company chip of the title bar, when a company is selected.
    StatusChip* companyChip() const { return chip_; }
    OfflineBanner* offlineBanner() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshChrome();
    void refreshFooterAndBanner();
    void takePendingNavigation();
    QWidget* buildFooter(bool collapsed);

    ShellContext c_;
    QString currentKey_;
    MacShellScaffold* scaffold_;
    MacIconButton* themeToggle_;
    StatusChip* chip_ = nullptr;
    QString chipText_;
    bool firstFrameDone_ = false;
};

// What the start-up gate shows for a signed-in user: the shell with the services' pages.
class WorkspacePage : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePage(AppServices& services, QWidget* parent = nullptr);
    ShellPage* shell() const { return shell_; }

private:
    ShellPage* shell_;
};

}  // namespace tavrino
