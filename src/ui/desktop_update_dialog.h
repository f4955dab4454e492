#pragma once
// The update dialog and the start-up prompt of the desktop update. The dialog offers the release,
// downloads and installs it on "立即更新" with its progress, and tells a failure in a toast; a
// forced update cannot be put off ("稍后" is missing, Esc and closing are ignored) and stays open
// after a failure so that the user can try again. Where the installer cannot run on this machine
// the dialog says so instead and can always be closed.
#include <QDialog>
#include <QPointer>

#include <QCoroTask>

#include "update/desktop_update.h"

class QLabel;
class QProgressBar;

namespace tavrino {

class ApiClient;
class MacButton;

class DesktopUpdateDialog : public QDialog {
    Q_OBJECT
public:
    DesktopUpdateDialog(QWidget* parent, DesktopUpdateCheckResult result, ApiClient& api,
                        DesktopUpdateService::Options options);

    bool forced() const { return result_.latest.forceUpdate; }
    // False where the release's installer cannot run: the dialog says so and offers no download.
    bool installable() const { return installable_; }
    bool running() const { return running_; }
    double progress() const { return progress_; }
    // "正在下载…" or "下载 N%" while running; empty otherwise.
    QString statusText() const;
    const DesktopReleaseInfo& remote() const { return result_.latest; }

    // Controls a person presses, for tests; later is null for a forced update.
    MacButton* laterButton() const { return later_; }
    MacButton* updateButton() const { return update_; }

    // "立即更新"; ignored while running.
    QCoro::Task<void> start();

    void reject() override;

signals:
    void changed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    // A forced update that can be installed here keeps the dialog open.
    bool blocks() const { return forced() && installable_; }

    DesktopUpdateCheckResult result_;
    ApiClient& api_;
    DesktopUpdateService::Options options_;
    bool installable_ = true;
    bool running_ = false;
    double progress_ = 0;
    QWidget* progressBox_;
    QProgressBar* bar_;
    QLabel* status_;
    MacButton* later_ = nullptr;
    MacButton* update_;
};

// True only when the dialog closed with success; false at once when context is no longer shown.
QCoro::Task<bool> showDesktopUpdateDialog(QWidget* context, DesktopUpdateCheckResult result, ApiClient& api,
                                          DesktopUpdateService::Options options = {});
// Checks once and shows the dialog only when there is an update; never fails and shows nothing else.
QCoro::Task<void> maybePromptDesktopUpdate(QWidget* context, ApiClient& api, DesktopUpdateService::Options options = {});

}  // namespace tavrino
