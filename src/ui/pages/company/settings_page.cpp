/*
 * Holds the settings page's state and actions in SettingsPageModel, and draws them as four cards
 * in SettingsPage. The page connects its chips, picker, field and buttons to model calls and
 * redraws everything in refresh() whenever the model emits changed. The long actions (clear,
 * export, restore, update check) are coroutines, and each sets one busy flag. While any flag is
 * set, actionsEnabled() is false and refresh() leaves the four data and update buttons with empty
 * handlers. After every await, each action checks that the model and page still exist. It reports
 * through toast for short messages and notice for messages that must stay until closed.
 */
#include "ui/pages/company/settings_page.h"
#include "ui/pages/page_kit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <exception>

#include "api/error_texts.h"
#include "platform/attachment_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "session/voucher_print_settings.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"
#include "ui/desktop_update_dialog.h"
#include "ui/pages/company/local_backup_actions.h"
#include "ui/pages/page_load.h"
#include "util/period_util.h"
#include "widgets/chip_button.h"
#include "widgets/focus_ring.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::failureText;

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct SettingsActionEnd {
    // A QPointer, so it reads null once the model is destroyed, and the destructor then skips the
    // mark.
    QPointer<SettingsPageModel> model;
    // Captures the model's raw this, so it is only safe to call while the model pointer above is
    // non-null.
    std::function<void()> mark;
    // Runs when the coroutine's frame is destroyed, which follows every co_return, including the
    // early refusals. actionsEnded_ therefore counts presses that reached the action, not only the
    // ones that finished.
    ~SettingsActionEnd() {
        if (model && mark) mark();
    }
};

}  // namespace

// ---- SettingsPageModel ----

SettingsPageModel::SettingsPageModel(SettingsDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {
    // When the session's period normalises to an empty string (nothing valid stored), the picker
    // starts on the current month instead.
    picked_ = sessionPeriodOrNow();
    // What is known when the page is made needs no later copy.
    periodCopied_ = d_.session.periodLoaded();
    // When the settings are already loaded, preparerLoaded is never emitted, because the page
    // reads preparer() directly when it builds the field.
    preparerCopied_ = d_.printSettings.loaded();
    // Either the injected reader or applicationVersion() may throw, and both are handled the same
    // way.
    try {
        version_ = d_.localVersion ? d_.localVersion() : applicationVersion();
    } catch (...) {
        version_.reset();  // the line keeps saying it is reading
    }
    // The session and print settings go through handlers that may copy values once. A theme change
    // is passed straight on, so refresh() reselects the chips.
    connect(&d_.session, &AppSession::changed, this, &SettingsPageModel::onSessionChanged);
    connect(&d_.printSettings, &VoucherPrintSettings::changed, this, &SettingsPageModel::onPrintSettingsChanged);
    connect(&d_.theme, &ThemeController::changed, this, &SettingsPageModel::changed);
}

// normalize returns an empty string for a period it cannot read, and that case falls back to the
// current month.
std::string SettingsPageModel::sessionPeriodOrNow() const {
    const std::string p = PeriodUtil::normalize(d_.session.period());
    return p.empty() ? PeriodUtil::currentMonth() : p;
}

// The session period is copied into the picker only the first time the session reports it loaded.
// Any later session change keeps whatever month the user has picked.
void SettingsPageModel::onSessionChanged() {
    if (!periodCopied_ && d_.session.periodLoaded()) {
        periodCopied_ = true;
        picked_ = sessionPeriodOrNow();
    }
    emit changed();  // the navigation lock may have moved
}

// preparerLoaded is what the page uses to fill the field when the stored name arrives after the
// page was built.
void SettingsPageModel::onPrintSettingsChanged() {
    if (!preparerCopied_ && d_.printSettings.loaded()) {
        // Once only, so that later typing is never overwritten.
        preparerCopied_ = true;
        emit preparerLoaded(qs(d_.printSettings.preparer()));
    }
    emit changed();  // the field's placeholder follows the stored name
}

// Without this early return, refresh() setting the picker would emit changed again through the
// picker's changed signal. With it, a value equal to the current one stops here.
void SettingsPageModel::setPickedPeriod(const std::string& period) {
    if (picked_ == period) return;
    picked_ = period;
    emit changed();
}

// For example, version "1.2.3" with build 45 reads "当前版本：1.2.3 (45)". A present but empty version
// string still shows the reading text.
QString SettingsPageModel::versionLine() const {
    if (!version_ || version_->version.empty()) return QStringLiteral("当前版本：读取中…");
    return QStringLiteral("当前版本：") + qs(version_->version) + QStringLiteral(" (") +
           QString::number(version_->build) + QStringLiteral(")");
}

// False while the session locks navigation or while any of the four long actions is running.
bool SettingsPageModel::actionsEnabled() const { return !d_.session.navigationLocked() && !anyBusy(); }

QCoro::Task<void> SettingsPageModel::choosePreference(AppThemePreference p) {
    // The window follows at once; only remembering the choice can fail.
    QPointer<SettingsPageModel> self(this);
    try {
        auto set = d_.theme.setPreference(p);
        co_await std::move(set);
    } catch (...) {
        // The toast is only sent if the model still exists after the await.
        if (self) emit toast(QStringLiteral("保存失败：") + failureText(std::current_exception()));
    }
}

QCoro::Task<void> SettingsPageModel::chooseFontScale(AppFontScale s) {
    // The window follows at once; only remembering the choice can fail.
    QPointer<SettingsPageModel> self(this);
    try {
        auto set = d_.theme.setFontScale(s);
        co_await std::move(set);
    } catch (...) {
        if (self) emit toast(QStringLiteral("保存失败：") + failureText(std::current_exception()));
    }
}

// Steps in order: normalise the pick, refuse a month before the selected company's enable month,
// store it in the session, then read the session back into the picker.
void SettingsPageModel::savePeriod() {
    const std::string period = PeriodUtil::normalize(picked_);
    if (period.empty()) {
        emit toast(QStringLiteral("期间无效，请重新选择"));
        return;
    }
    if (const std::optional<CompanyItem>& company = d_.session.selectedCompany()) {
        // An empty enable month means there is nothing to compare against, so any valid period
        // passes on to setPeriod.
        const std::string enable = company->enablePeriodYm();
        if (!enable.empty() && PeriodUtil::isBeforeEnable(period, enable)) {
            // The picker jumps back to the session's stored period rather than keeping the refused
            // month.
            picked_ = sessionPeriodOrNow();
            emit changed();
            emit toast(QStringLiteral("「") + qs(company->company_name) + QStringLiteral("」账套启用于 ") +
                       qs(company->enablePeriodLabel()) +
                       QStringLiteral("，不能把当前会计期间改到更早。请先到「企业管理」修改账套启用年月。"));
            return;
        }
    }
    // A false return from the session is treated the same as an unreadable period.
    if (!d_.session.setPeriod(period)) {
        emit toast(QStringLiteral("期间无效，请重新选择"));
        return;
    }
    // The picker is re-read from the session so that it shows exactly what was stored.
    picked_ = sessionPeriodOrNow();
    emit changed();
    emit toast(QStringLiteral("已更新会计期间：") + qs(PeriodUtil::monthLabel(d_.session.period())));
}

QCoro::Task<void> SettingsPageModel::savePreparer(QString text) {
    QPointer<SettingsPageModel> self(this);
    // Declared before any await, so the press is counted however the coroutine leaves.
    SettingsActionEnd end{self, [this] { ++actionsEnded_; }};
    try {
        auto set = d_.printSettings.setPreparer(text.toStdString());
        co_await std::move(set);
    } catch (...) {
        if (!self) co_return;
        emit toast(QStringLiteral("保存失败：") + failureText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    // The message follows what the settings hold after the save, not the raw text that was typed.
    // An empty stored name means printing falls back to the signed-in account.
    const std::string& stored = d_.printSettings.preparer();
    emit toast(stored.empty() ? QStringLiteral("已清除制单人，打印时将使用登录账号")
                              : QStringLiteral("制单人已保存：") + qs(stored));
}

QCoro::Task<void> SettingsPageModel::clearLocalData(QWidget* context) {
    QPointer<SettingsPageModel> self(this);
    QPointer<QWidget> page(context);
    SettingsActionEnd end{self, [this] { ++actionsEnded_; }};
    // A press while actions are disabled, or without a widget for the dialogs, ends at once but is
    // still counted.
    if (!actionsEnabled() || !context) co_return;

    ConfirmRequest first;
    first.title = QStringLiteral("清空本地数据");
    first.message = QStringLiteral(
        "将删除当前登录账号在本机的账套数据，包括企业、凭证、科目余额期初、银行流水/回单、智能分录本地记录及附件。\n\n"
        "不会影响其他账号的本机数据，也不会退出登录或删除云端数据。此操作不可恢复。");
    first.confirmText = QStringLiteral("继续");
    first.cancelText = QStringLiteral("取消");
    first.destructive = true;
    // The first dialog uses the raw context, which is known valid here. The second uses the
    // guarded page pointer, because the widget may have gone while the first was open.
    auto askFirst = UiPrompter::of(context).confirm(context, first);
    const bool goOn = co_await std::move(askFirst);
    if (!self || !page || !goOn) co_return;

    ConfirmRequest second;
    second.title = QStringLiteral("再次确认");
    second.message = QStringLiteral("确定要清空当前账号的全部本地账套数据吗？清空后需重新维护企业并同步科目。");
    second.confirmText = QStringLiteral("确认清空");
    second.cancelText = QStringLiteral("取消");
    second.destructive = true;
    auto askSecond = UiPrompter::of(page).confirm(page, second);
    const bool sure = co_await std::move(askSecond);
    if (!self || !page || !sure) co_return;
    // Another action may have started while the questions were open.
    if (anyBusy()) co_return;

    // The busy flag is set only after both answers, so the open dialogs do not grey out the other
    // buttons. The anyBusy check just above covers that gap.
    clearing_ = true;
    emit changed();
    std::optional<QString> failure;
    try {
        // The wipe runs on the ledger worker, then the attachments, sync marks and selection are
        // cleared in that order. A throw at any step skips every later step.
        auto wipe = d_.ledger.run([](LocalLedger& l) { l.clearAllLocalData(); });
        co_await std::move(wipe);
        AttachmentStore store;
        auto attachments = store.clearAll();
        co_await std::move(attachments);
        // The sync marks and the selected company refer to books that are now gone, so both are
        // dropped.
        d_.subjectSync.clearSyncMarks();
        d_.session.selectCompany(std::nullopt);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // If the model is gone, no member is touched. The flags die with it.
    if (!self) co_return;
    clearing_ = false;
    emit changed();
    // The busy flag is cleared even when the page has closed, but the message is only shown on a
    // live page.
    if (!page) co_return;
    // A clear that failed may have removed part of the books already: that stays until read.
    if (failure) emit notice(QStringLiteral("清空失败：") + *failure);
    else emit toast(QStringLiteral("当前账号的本地数据已清空"));
}

QCoro::Task<void> SettingsPageModel::exportBackup(QWidget* context) {
    QPointer<SettingsPageModel> self(this);
    QPointer<QWidget> page(context);
    SettingsActionEnd end{self, [this] { ++actionsEnded_; }};
    if (!actionsEnabled() || !context) co_return;

    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    ChoiceRequest scope;
    scope.title = QStringLiteral("导出备份");
    // The "当前企业" choice is offered only when a company is selected.
    if (company) {
        scope.message = QStringLiteral("请选择备份范围。\n\n· 全部企业：本机所有账套与附件\n· 当前企业：仅「") +
                        qs(company->company_name) +
                        QStringLiteral("」\n\n备份包不含登录态，暂不设密码；含完整性校验。");
        scope.choices = {QStringLiteral("全部企业"), QStringLiteral("当前企业")};
    } else {
        scope.message = QStringLiteral("将打包本机全部企业的账套数据库与附件，保存为 .tbak 备份包（不含登录态，暂不设密码）。");
        scope.choices = {QStringLiteral("全部企业")};
    }
    auto ask = UiPrompter::of(context).choose(context, scope);
    const std::optional<QString> answer = co_await std::move(ask);
    // No answer means the question was dismissed. The busy check also refuses to start if another
    // action began meanwhile.
    if (!self || !page || !answer || anyBusy()) co_return;
    // Only true when a company exists and the second choice was picked. Otherwise blank name and
    // tax id are passed, which the backup actions treat as every company.
    const bool one = company && *answer == QStringLiteral("当前企业");

    exporting_ = true;
    emit changed();
    std::optional<std::string> written;
    std::optional<QString> failure;
    try {
        LocalBackupActions actions(d_.ledger);
        auto run = actions.exportBackup(one ? company->company_name : std::string(), one ? company->tax_id : std::string());
        // An empty result means the save dialog was cancelled, and that is reported as a cancelled
        // export, not a failure.
        written = co_await std::move(run);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    exporting_ = false;
    emit changed();
    if (!page) co_return;
    // Export failures use a short toast, unlike clear and restore, which use a lasting notice.
    if (failure)
        emit toast(QStringLiteral("导出失败：") + *failure);
    else
        emit toast(written ? QStringLiteral("备份已导出") : QStringLiteral("已取消导出"));
}

QCoro::Task<void> SettingsPageModel::restoreBackup(QWidget* context) {
    QPointer<SettingsPageModel> self(this);
    QPointer<QWidget> page(context);
    SettingsActionEnd end{self, [this] { ++actionsEnded_; }};
    if (!actionsEnabled() || !context) co_return;

    ConfirmRequest warn;
    warn.title = QStringLiteral("从备份恢复 / 迁移");
    warn.message = QStringLiteral(
        "将用备份包覆盖本机全部账套数据（企业、凭证、流水、附件等）。\n\n不会退出登录，也不会改动云端数据。\n"
        "若备份仅为某一企业，恢复后本机将只保留该企业。\n\n建议先导出一份当前备份再继续。此操作不可撤销。");
    warn.confirmText = QStringLiteral("选择备份包");
    warn.cancelText = QStringLiteral("取消");
    auto askWarn = UiPrompter::of(context).confirm(context, warn);
    const bool goOn = co_await std::move(askWarn);
    if (!self || !page || !goOn) co_return;

    std::optional<std::string> path;
    try {
        // A file of the wrong kind throws here. The exception's own text is shown with no prefix.
        auto pick = LocalBackupActions::pickBackupPackage();
        path = co_await std::move(pick);
    } catch (...) {
        if (self && page) emit toast(failureText(std::current_exception()));
        co_return;
    }
    if (!self || !page) co_return;
    // A cancelled open dialog ends the restore before the final confirmation is shown.
    if (!path) {
        emit toast(QStringLiteral("已取消恢复"));
        co_return;
    }

    ConfirmRequest sure;
    sure.title = QStringLiteral("确认覆盖本机数据");
    sure.message = QStringLiteral("确定用以下备份覆盖本机全部账套？\n\n") + qs(*path);
    sure.confirmText = QStringLiteral("确认恢复");
    sure.cancelText = QStringLiteral("取消");
    sure.destructive = true;
    auto askSure = UiPrompter::of(page).confirm(page, sure);
    const bool confirmed = co_await std::move(askSure);
    // restoring_ is set only after the last answer, with the same busy recheck as the other
    // actions.
    if (!self || !page || !confirmed || anyBusy()) co_return;

    restoring_ = true;
    emit changed();
    std::optional<LocalBackupRestoreResult> result;
    std::optional<QString> failure;
    // The window's parts outlive the page: the books replaced, the session follows them even when
    // the page went away meanwhile.
    LedgerWorker& ledger = d_.ledger;
    AppSession& session = d_.session;
    SubjectSyncService& sync = d_.subjectSync;
    // Taken before the books are replaced, because the session's selection is cleared below.
    const std::optional<std::string> wasSelected = page_kit::selectedTaxId(session);
    try {
        LocalBackupActions actions(ledger);
        auto run = actions.restoreBackup(*path);
        result = co_await std::move(run);
        // After a restore the sync marks and the selection no longer match the books, so both are
        // reset before any reselection.
        sync.clearSyncMarks();
        session.selectCompany(std::nullopt);
        // The company that was selected stays selected, as the restored books hold it, when they still do.
        if (wasSelected) {
            // The company list is read from the restored books on the worker. Each company whose
            // tax id matches is selected in turn, so if none matches, none stays selected.
            auto read = ledger.run([](LocalLedger& l) { return l.listCompanies(); });
            const std::vector<CompanyItem> companies = co_await std::move(read);
            for (const CompanyItem& c : companies)
                if (c.tax_id == *wasSelected) session.selectCompany(c);
        }
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    restoring_ = false;
    emit changed();
    if (!page) co_return;
    if (failure) {
        emit notice(QStringLiteral("恢复失败：") + *failure);  // after a long run: not to be missed
        co_return;
    }
    // result is set here, because failure is empty only when the restore call returned.
    emit toast(restoredText(*result));
}

// Any scope other than "company" reads as all companies. For example, scope "company", name "甲"
// and remappedCount 3 give "恢复成功（仅企业：甲），3 个附件已关联到本机". A count of 0 gives just "恢复成功（仅企业：甲）".
QString SettingsPageModel::restoredText(const LocalBackupRestoreResult& result) {
    QString scopeText = QStringLiteral("（全部企业）");
    if (result.scope == "company")
        scopeText = result.companyName.empty() ? QStringLiteral("（单企业备份）")
                                               : QStringLiteral("（仅企业：") + qs(result.companyName) + QStringLiteral("）");
    // Attachments recorded under another computer's folder now point into this one's.
    if (result.remappedCount < 1) return QStringLiteral("恢复成功") + scopeText;
    return QStringLiteral("恢复成功") + scopeText + QStringLiteral("，%1 个附件已关联到本机").arg(result.remappedCount);
}

QCoro::Task<void> SettingsPageModel::checkForUpdate(QWidget* context) {
    QPointer<SettingsPageModel> self(this);
    QPointer<QWidget> page(context);
    SettingsActionEnd end{self, [this] { ++actionsEnded_; }};
    if (!actionsEnabled() || !context) co_return;

    checking_ = true;
    emit changed();
    // The deps' update options are copied and given the same version reader as the version line,
    // so the check and the line agree.
    DesktopUpdateService::Options options = d_.update;
    options.localVersion = d_.localVersion;
    std::optional<QString> failure;
    try {
        DesktopUpdateService service(d_.api, options);
        auto check = service.check();
        const DesktopUpdateCheckResult result = co_await std::move(check);
        if (!self || !page) co_return;
        if (!result.hasUpdate) {
            emit toast(QStringLiteral("当前已是最新版本 ") + qs(result.currentVersion));
        } else {
            // checking_ stays set while the update dialog is open, because the flag is only
            // cleared after this await.
            auto shown = showDesktopUpdateDialog(page, result, d_.api, options);
            co_await std::move(shown);
        }
    } catch (...) {
        // A failure from either the check or the dialog becomes one network-aware message naming
        // the action.
        failure = qs(friendlyNetworkRequired(std::current_exception(), "检查更新"));
    }
    if (!self) co_return;
    checking_ = false;
    emit changed();
    if (page && failure) emit toast(*failure);
}

// ---- SettingsPage ----

namespace {

// A 12-point label in the given colour role that wraps, used for hints and notes under headings.
QLabel* wrappedNote(const QString& text, const QString& role, QWidget* parent) {
    auto* l = page_kit::textLabel(text, 12, QFont::Normal, role, parent);
    l->setWordWrap(true);
    return l;
}

// A framed card: bold title, one line of description, then the content layout it hands back.
QVBoxLayout* section(QFrame* card, const QString& title, const QString& description) {
    // Each card gets margins of 22/18/22/20 and 6 between lines. The returned column is where the
    // caller appends the card's controls.
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(22, 18, 22, 20);
    column->setSpacing(6);
    column->addWidget(page_kit::textLabel(title, 16, QFont::Bold, QString(), card));
    auto* desc = page_kit::textLabel(description, 12, QFont::Normal, QStringLiteral("secondary"), card);
    desc->setWordWrap(true);
    column->addWidget(desc);
    column->addSpacing(8);
    return column;
}

// Used above each group of controls inside a card.
QLabel* fieldHeading(const QString& text, QWidget* parent) {
    return page_kit::textLabel(text, 13, QFont::DemiBold, QString(), parent);
}

}  // namespace

SettingsPage::SettingsPage(SettingsDeps deps, QWidget* parent) : QWidget(parent), d_(deps) {
    setProperty("macRole", QStringLiteral("page"));
    // The model gets its own copy of the deps. It is parented to the page, so it is deleted with
    // it.
    model_ = new SettingsPageModel(deps, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    scroll_ = page_kit::transparentScroll(this);
    auto* area = new QWidget(scroll_);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(24, 20, 24, 24);
    areaLayout->setSpacing(0);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(16);
    areaLayout->addLayout(grid_);
    areaLayout->addStretch(1);
    scroll_->setWidget(area);
    root->addWidget(scroll_);

    // 1. Appearance.
    auto* appearance = new QFrame(area);
    appearance_ = appearance;
    {
        QVBoxLayout* col = section(appearance, QStringLiteral("外观"), QStringLiteral("主题与字体大小，立即生效并记住本次选择。"));
        // Appends the chips to out in the order of texts. The index-matched arrays below and in
        // refresh() depend on that order.
        auto chipRow = [&](const QString& heading, const std::vector<QString>& texts, QList<ChipButton*>& out) {
            col->addWidget(fieldHeading(heading, appearance));
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            for (const QString& t : texts) {
                auto* chip = new ChipButton(t, ChipLook::outlined, appearance);
                row->addWidget(chip);
                out << chip;
            }
            row->addStretch();
            col->addLayout(row);
            col->addSpacing(8);
        };
        chipRow(QStringLiteral("主题"), {QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")}, themeChips_);
        chipRow(QStringLiteral("字体大小"),
                {QStringLiteral("较小"), QStringLiteral("标准"), QStringLiteral("较大"), QStringLiteral("更大")}, fontChips_);
        // These arrays and the ones in refresh() must list values in the same order as the chip
        // texts.
        const AppThemePreference prefs[] = {AppThemePreference::system, AppThemePreference::light, AppThemePreference::dark};
        for (int i = 0; i < themeChips_.size(); ++i)
            connect(themeChips_[i], &QAbstractButton::clicked, model_,
                    [m = model_, p = prefs[i]] { m->choosePreference(p); });
        const AppFontScale scales[] = {AppFontScale::small, AppFontScale::medium, AppFontScale::large, AppFontScale::xLarge};
        for (int i = 0; i < fontChips_.size(); ++i)
            connect(fontChips_[i], &QAbstractButton::clicked, model_,
                    [m = model_, s = scales[i]] { m->chooseFontScale(s); });
        col->addWidget(page_kit::textLabel(QStringLiteral("预览：岚舟财务智能体 · 凭证 · 科目余额"), 13, QFont::Normal,
                                           QStringLiteral("secondary"), appearance));
        col->addStretch();
    }

    // 2. Accounting parameters.
    auto* accounting = new QFrame(area);
    accounting_ = accounting;
    {
        QVBoxLayout* col = section(accounting, QStringLiteral("账务参数"), QStringLiteral("当前会计期间与凭证打印制单人。"));
        col->addWidget(fieldHeading(QStringLiteral("当前会计期间"), accounting));
        col->addWidget(wrappedNote(QStringLiteral("点击年月打开选择器，或用左右箭头切换；保存后做账凭证将落入该期间。"),
                               QStringLiteral("hint"), accounting));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The picker starts from the model's month. Moving it only changes the model's pick, and
        // nothing is saved until the button is pressed.
        picker_ = new MonthPeriodPicker(qs(model_->pickedPeriod()), QStringLiteral("选择会计期间年月"), accounting);
        connect(picker_, &MonthPeriodPicker::changed, model_,
                [m = model_](const QString& p) { m->setPickedPeriod(p.toStdString()); });
        savePeriod_ = new MacButton(QStringLiteral("保存期间"), MacButtonStyle::primary, accounting);
        savePeriod_->setOnPressed([m = model_] { m->savePeriod(); });
        row->addWidget(picker_, 0);
        row->addWidget(savePeriod_, 0);
        row->addStretch(1);
        col->addLayout(row);

        col->addSpacing(10);
        auto* divider = new QFrame(accounting);
        divider->setProperty("macRole", QStringLiteral("divider"));
        col->addWidget(divider);
        col->addSpacing(10);

        col->addWidget(fieldHeading(QStringLiteral("凭证打印 · 制单人"), accounting));
        col->addWidget(wrappedNote(QStringLiteral("显示在打印 / 导出 PDF 底部「制单」栏；留空则使用当前登录账号。"),
                               QStringLiteral("hint"), accounting));
        auto* prow = new QHBoxLayout;
        prow->setSpacing(10);
        preparer_ = new MacTextField(QStringLiteral("制单人"), QString(), false, accounting);
        // The stored name, when already loaded, goes straight into the field. Otherwise
        // preparerLoaded fills it later.
        preparer_->setText(qs(d_.printSettings.preparer()));
        preparer_->setMaximumWidth(280);
        savePreparer_ = new MacButton(QStringLiteral("保存制单人"), MacButtonStyle::secondary, accounting);
        // The button and pressing Enter in the field share this one save.
        auto save = [this] { model_->savePreparer(preparer_->text()); };
        savePreparer_->setOnPressed(save);
        connect(preparer_, &MacTextField::submitted, this, save);
        // Overwrites the field once, then refresh() drops the placeholder now that a name is
        // stored.
        connect(model_, &SettingsPageModel::preparerLoaded, this, [this](const QString& name) {
            preparer_->setText(name);
            refresh();
        });
        prow->addWidget(preparer_, 1);
        prow->addWidget(savePreparer_, 0, Qt::AlignBottom);
        prow->addStretch(0);
        col->addLayout(prow);
        col->addStretch();
    }

    // 3. Local data.
    auto* localData = new QFrame(area);
    localData_ = localData;
    {
        QVBoxLayout* col = section(localData, QStringLiteral("本地数据"),
                                   QStringLiteral("仅作用于当前登录账号在本机的账套与附件；不含登录态，也不上传云端，不影响其他账号。"));
        col->addWidget(wrappedNote(QStringLiteral("导出 .tbak 备份包可做日常容灾或换机迁移；恢复会覆盖当前账号本机账套数据。"),
                               QStringLiteral("secondary"), localData));
        col->addSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        export_ = new MacButton(QStringLiteral("导出备份"), MacButtonStyle::secondary, localData);
        restore_ = new MacButton(QStringLiteral("从备份恢复 / 迁移"), MacButtonStyle::secondary, localData);
        clear_ = new MacButton(QStringLiteral("清空本地数据"), MacButtonStyle::secondary, localData);
        row->addWidget(export_);
        row->addWidget(restore_);
        row->addWidget(clear_);
        row->addStretch();
        col->addLayout(row);
    }

    // 4. About and update.
    auto* about = new QFrame(area);
    about_ = about;
    {
        QVBoxLayout* col = section(about, QStringLiteral("关于与更新"),
                                   QStringLiteral("当前版本可直接在应用内检查并安装更新，无需再去官网下载。"));
        version_ = page_kit::textLabel(QString(), 13, QFont::DemiBold, QString(), about);
        // Lets the version text be selected and copied.
        version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(version_);
        col->addWidget(wrappedNote(QStringLiteral("有新版本时会提示下载安装；Windows 静默覆盖安装，macOS 自动更新「应用程序」中的岚舟。"),
                               QStringLiteral("secondary"), about));
        col->addSpacing(6);
        update_ = new MacButton(QStringLiteral("检查更新"), MacButtonStyle::secondary, about);
        col->addWidget(update_, 0, Qt::AlignLeft);
    }

    // Tab order follows the reading order.
    QList<QWidget*> order{};
    for (auto* c : themeChips_) order << c;
    for (auto* c : fontChips_) order << c;
    order << picker_->previousButton() << picker_->box() << picker_->nextButton() << savePeriod_
          << preparer_->lineEdit() << savePreparer_ << export_ << restore_ << clear_ << update_;
    // Chains each control to the next, so Tab walks the chips, the picker's three parts and then
    // the buttons in page order.
    for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

    connect(model_, &SettingsPageModel::changed, this, &SettingsPage::refresh);
    connect(model_, &SettingsPageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    connect(model_, &SettingsPageModel::notice, this, [this](const QString& text) { showLastingNotice(this, text); });
    // Lays out the cards once before the first refresh, since arrange() waits for resizes
    // afterwards.
    arrange();
    refresh();
}

// Called on every model change. It reselects the chips, syncs the picker, placeholder and version
// line, then rebuilds the four action buttons' labels, spinners and handlers.
void SettingsPage::refresh() {
    const AppThemePreference pref = d_.theme.preference();
    const AppThemePreference prefs[] = {AppThemePreference::system, AppThemePreference::light, AppThemePreference::dark};
    for (int i = 0; i < themeChips_.size(); ++i) themeChips_[i]->setSelected(prefs[i] == pref);
    const AppFontScale scale = d_.theme.fontScale();
    const AppFontScale scales[] = {AppFontScale::small, AppFontScale::medium, AppFontScale::large, AppFontScale::xLarge};
    for (int i = 0; i < fontChips_.size(); ++i) fontChips_[i]->setSelected(scales[i] == scale);

    const QString picked = qs(model_->pickedPeriod());
    // The picker is only set when it differs, which avoids a round trip through its changed
    // signal.
    if (picker_->period() != picked) picker_->setPeriod(picked);
    // The example placeholder shows only while no preparer name is stored.
    preparer_->setHint(d_.printSettings.preparer().empty() ? QStringLiteral("例如：张三") : QString());
    version_->setText(model_->versionLine());

    const bool on = model_->actionsEnabled();
    auto arm = [&](MacButton* b, const QString& idle, const QString& busyText, bool busy, std::function<void()> action) {
        b->setLabel(busy ? busyText : idle);
        b->setLoading(busy);
        // While actions are disabled, the button gets an empty handler, so a press does nothing.
        b->setOnPressed(on ? std::move(action) : std::function<void()>());
    };
    SettingsPageModel* m = model_;
    arm(export_, QStringLiteral("导出备份"), QStringLiteral("导出中…"), m->exporting(),
        [this, m] { m->exportBackup(this); });
    arm(restore_, QStringLiteral("从备份恢复 / 迁移"), QStringLiteral("恢复中…"), m->restoring(),
        [this, m] { m->restoreBackup(this); });
    arm(clear_, QStringLiteral("清空本地数据"), QStringLiteral("清空中…"), m->clearing(),
        [this, m] { m->clearLocalData(this); });
    arm(update_, QStringLiteral("检查更新"), QStringLiteral("检查中…"), m->checking(),
        [this, m] { m->checkForUpdate(this); });
}

// The first call always lays out, because arranged_ starts false. Later calls only rearrange when
// the width crosses 860. At width 900, appearance and accounting share row 0 and the other two
// span both columns below. At 700, each card takes its own full-width row.
void SettingsPage::arrange() {
    const bool wide = width() >= kSideBySideWidth;
    if (arranged_ && wide == sideBySide_) return;
    arranged_ = true;
    sideBySide_ = wide;
    // All four cards are removed first, so none is left in an old cell when re-added.
    for (QWidget* w : {appearance_, accounting_, localData_, about_}) grid_->removeWidget(w);
    if (wide) {
        grid_->addWidget(appearance_, 0, 0);
        grid_->addWidget(accounting_, 0, 1);
        grid_->addWidget(localData_, 1, 0, 1, 2);
        grid_->addWidget(about_, 2, 0, 1, 2);
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 1);
    } else {
        grid_->addWidget(appearance_, 0, 0, 1, 2);
        grid_->addWidget(accounting_, 1, 0, 1, 2);
        grid_->addWidget(localData_, 2, 0, 1, 2);
        grid_->addWidget(about_, 3, 0, 1, 2);
    }
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The base handler runs first, then the cards are rearranged for the new width.
    arrange();
}

}  // namespace tavrino
