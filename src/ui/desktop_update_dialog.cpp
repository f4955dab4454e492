/*
 * Builds and runs the update dialog. The constructor lays out the title, the version text, a note
 * when the installer cannot run here, the release notes and a hidden progress area, then the
 * buttons. refresh() is the one place that maps running_, progress_ and installable_ onto the
 * widgets, and it emits changed() each time. start() runs the service's download and install,
 * sends progress back through refresh(), and closes with code 1 on success or shows a lasting
 * notice on failure. showDesktopUpdateDialog opens the dialog window-modal, and
 * maybePromptDesktopUpdate checks for an update first and swallows every exception.
 */
#include "ui/desktop_update_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "api/error_texts.h"
#include "util/text.h"
#include "theme/app_theme.h"
#include "widgets/lasting_notice.h"
#include "widgets/mac_button.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

}  // namespace

DesktopUpdateDialog::DesktopUpdateDialog(QWidget* parent, DesktopUpdateCheckResult result, ApiClient& api,
                                         DesktopUpdateService::Options options)
    : QDialog(parent), result_(std::move(result)), api_(api), options_(std::move(options)) {
    // installable_ is decided once, from a temporary service on the same api and options. It must
    // be set before blocks() is read for the later button and before the first refresh().
    installable_ = DesktopUpdateService(api_, options_).canRunInstaller();
    const QString version = qs(result_.latest.version);
    // The title and window title share this text, and only the prefix depends on whether the
    // release is forced.
    const QString titleText = (forced() ? QStringLiteral("需要更新到 ") : QStringLiteral("发现新版本 ")) + version;
    setWindowTitle(titleText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* title = new QLabel(titleText, this);
    title->setProperty("macRole", QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    auto* text = new QLabel(QStringLiteral("当前版本 ") + qs(result_.currentVersion) + QStringLiteral("，可更新到 ") + version +
                                QStringLiteral("。更新期间请勿关闭电脑；Windows 将静默安装，macOS "
                                               "将自动覆盖「应用程序」中的岚舟。"),
                            this);
    text->setWordWrap(true);
    text->setProperty("macRole", QStringLiteral("secondary"));
    layout->addWidget(text);
    // The danger note replaces nothing: the update button stays, but refresh() keeps it disabled
    // while installable_ is false.
    if (!installable_) {
        auto* note = new QLabel(QString::fromUtf8(DesktopUpdateService::kNoInstallerHere), this);
        note->setObjectName(QStringLiteral("noInstallerNote"));
        note->setWordWrap(true);
        note->setProperty("macRole", QStringLiteral("danger"));
        layout->addWidget(note);
    }

    // Notes are trimmed first, so notes made only of whitespace add no heading either.
    const std::string notes = trim(result_.latest.notes);
    if (!notes.empty()) {
        auto* heading = new QLabel(QStringLiteral("更新说明"), this);
        heading->setProperty("macRole", QStringLiteral("strong"));
        auto* body = new QLabel(qs(notes), this);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->setProperty("macRole", QStringLiteral("secondary"));
        auto* notesCol = new QVBoxLayout;
        notesCol->setSpacing(4);
        notesCol->addWidget(heading);
        notesCol->addWidget(body);
        layout->addLayout(notesCol);
    }

    // The progress area is always built, and only refresh() shows it, for as long as running_
    // holds.
    progressBox_ = new QWidget(this);
    auto* progressCol = new QVBoxLayout(progressBox_);
    progressCol->setContentsMargins(0, 4, 0, 0);
    progressCol->setSpacing(6);
    bar_ = new QProgressBar(progressBox_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    status_ = new QLabel(progressBox_);
    status_->setProperty("macRole", QStringLiteral("note"));
    progressCol->addWidget(bar_);
    progressCol->addWidget(status_);
    // Its room is kept while hidden: the dialog never changes size, and the notes are never squeezed.
    QSizePolicy keep = progressBox_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBox_->setSizePolicy(keep);
    layout->addWidget(progressBox_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // A forced release that cannot be installed here does not block, so it still gets the later
    // button and can be closed.
    if (!blocks()) {
        later_ = new MacButton(QStringLiteral("稍后"), MacButtonStyle::secondary, this);
        later_->setButtonHeight(36);
        // Code 0 makes showDesktopUpdateDialog yield false.
        later_->setOnPressed([this] { done(0); });
        buttons->addWidget(later_);
    }
    update_ = new MacButton(QStringLiteral("立即更新"), MacButtonStyle::primary, this);
    update_->setButtonHeight(36);
    update_->setOnPressed([this] { start(); });
    buttons->addWidget(update_);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    update_->setFocus();
    // The first refresh hides the progress area and enables the update button only when
    // installable_.
    refresh();
}

QString DesktopUpdateDialog::statusText() const {
    if (!running_) return {};
    // progress_ stays 0 until the first report arrives. For example, 0.4567 becomes 45.67 and then
    // rounds to 46; values above 1 clamp to 100.
    if (progress_ <= 0) return QStringLiteral("正在下载…");
    const int percent = static_cast<int>(std::lround(std::clamp(progress_ * 100, 0.0, 100.0)));
    return QStringLiteral("下载 ") + QString::number(percent) + QStringLiteral("%");
}

void DesktopUpdateDialog::refresh() {
    progressBox_->setVisible(running_);
    if (progress_ > 0) {
        // A range of 1000 steps keeps tenths of a percent, so 0.4567 gives 457. A range of 0 to 0
        // turns the bar into a busy indicator.
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::lround(std::clamp(progress_, 0.0, 1.0) * 1000)));
    } else {
        bar_->setRange(0, 0);  // indeterminate
    }
    status_->setText(statusText());
    // later_ is null when the dialog blocks, so the check is needed.
    if (later_) later_->setVisible(!running_);
    update_->setLabel(running_ ? QStringLiteral("更新中…") : QStringLiteral("立即更新"));
    update_->setLoading(running_);
    // Disabling while running stops a second press; start() also returns early in that case.
    update_->setEnabled(!running_ && installable_);
    emit changed();
}

void DesktopUpdateDialog::reject() {
    // Esc and the window's close stand for a tap outside: only an optional, idle update closes.
    if (blocks() || running_) return;
    QDialog::reject();
}

void DesktopUpdateDialog::closeEvent(QCloseEvent* event) {
    // The window's close button follows the same rule as reject(), so Esc and closing behave
    // alike.
    if (blocks() || running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QCoro::Task<void> DesktopUpdateDialog::start() {
    if (running_ || !installable_) co_return;
    // The dialog is deleted on close, so self is checked after every await before any member is
    // touched.
    QPointer<DesktopUpdateDialog> self(this);
    running_ = true;
    progress_ = 0;
    refresh();
    DesktopUpdateService service(api_, options_);
    // The callback holds its own guard, so a report that arrives after the dialog is gone is
    // dropped.
    auto onProgress = [self](double f) {
        if (!self) return;
        self->progress_ = f;
        self->refresh();
    };
    // The exception is kept and handled after the try, so the self check runs first on both paths.
    std::exception_ptr failure;
    try {
        auto install = service.downloadAndInstall(result_.latest, onProgress);
        co_await std::move(install);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        // Code 1 is the only success code, and showDesktopUpdateDialog maps it to true.
        done(1);
        co_return;
    }
    // The button and the later control come back before the notice is shown.
    running_ = false;
    refresh();
    const QString text = qs(friendlyOwnFailure(failure, "自动更新"));
    // A download refused at its end is not to be missed at a glance: it stays until closed.
    if (forced()) {
        showLastingNotice(this, text);  // stays open for another try
    } else {
        // When the update is optional, this dialog closes right after, so the notice goes on the
        // parent, or on the dialog itself when there is none.
        showLastingNotice(parentWidget() ? parentWidget() : this, text);
        done(0);
    }
}

QCoro::Task<bool> showDesktopUpdateDialog(QWidget* context, DesktopUpdateCheckResult result, ApiClient& api,
                                          DesktopUpdateService::Options options) {
    // A null or hidden context yields false without building any dialog.
    if (!context || !context->isVisible()) co_return false;
    // The dialog is parented to the context's top-level window and deletes itself once closed.
    auto* dialog = new DesktopUpdateDialog(context->window(), std::move(result), api, std::move(options));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    const int code = co_await awaitDialog(dialog);
    co_return code == 1;
}

QCoro::Task<void> maybePromptDesktopUpdate(QWidget* context, ApiClient& api, DesktopUpdateService::Options options) {
    // The page may go away while the check is awaited, so it is re-checked after the await, and a
    // page that is gone or hidden ends the prompt quietly.
    QPointer<QWidget> page(context);
    try {
        if (!page || !page->isVisible()) co_return;
        DesktopUpdateService service(api, options);
        auto check = service.check();
        const DesktopUpdateCheckResult result = co_await std::move(check);
        if (!page || !page->isVisible() || !result.hasUpdate) co_return;
        auto shown = showDesktopUpdateDialog(page, result, api, options);
        co_await std::move(shown);
    } catch (...) {
        // The start-up prompt never reports anything.
    }
}

}  // namespace tavrino
