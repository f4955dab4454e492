#pragma once
// The settings desk: the look of the application (theme and text size), the accounting period of
// the session (never before the selected company's enable month) and the preparer printed on
// vouchers, clearing the signed-in account's local books and attachments, and the version line.
// Exporting the books into a backup package (all companies or the selected one), restoring or
// migrating from one, and checking for a desktop update.
//
// SettingsPageModel holds the state and the actions; SettingsPage draws it. The model checks that
// it still exists after every await, so an answer for a closed page is dropped.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "widgets/chip_button.h"

#include "update/desktop_update.h"

class QAbstractButton;
class QGridLayout;
class QLabel;
class QScrollArea;

namespace tavrino {

class ApiClient;
class AppSession;
class LedgerWorker;
class MacButton;
class MacTextField;
class MonthPeriodPicker;
class SubjectSyncService;
struct LocalBackupRestoreResult;
class ThemeController;
class VoucherPrintSettings;
enum class AppThemePreference;
enum class AppFontScale;

struct SettingsDeps {
    AppSession& session;
    ThemeController& theme;
    VoucherPrintSettings& printSettings;
    LedgerWorker& ledger;
    SubjectSyncService& subjectSync;
    ApiClient& api;
    // The one reader of the running version, for the version line and the update check; empty:
    // the application's own version and the build number it was built with.
    LocalVersionReader localVersion = {};
    // Where the update puts its download and what starts the installer; the reader above
    // replaces its localVersion.
    DesktopUpdateService::Options update = {};
};

class SettingsPageModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsPageModel(SettingsDeps deps, QObject* parent = nullptr);

    // The month the picker shows ("YYYY-MM"); moving the picker changes only this.
    const std::string& pickedPeriod() const { return picked_; }
    void setPickedPeriod(const std::string& period);
    // "当前版本：…", or "当前版本：读取中…" while the version is unknown.
    QString versionLine() const;

    bool clearing() const { return clearing_; }
    bool exporting() const { return exporting_; }
    bool restoring() const { return restoring_; }
    bool checking() const { return checking_; }
    bool anyBusy() const { return clearing_ || exporting_ || restoring_ || checking_; }
    // The four buttons of the data and update sections take presses now.
    bool actionsEnabled() const;
    int actionsEnded() const { return actionsEnded_; }

    QCoro::Task<void> choosePreference(AppThemePreference p);
    QCoro::Task<void> chooseFontScale(AppFontScale s);
    // "保存期间"
    void savePeriod();
    // "保存制单人" with the field's text.
    QCoro::Task<void> savePreparer(QString text);
    // "清空本地数据": two confirmations, then the ledger file, the attachments, the sync marks and
    // the selected company go.
    QCoro::Task<void> clearLocalData(QWidget* context);
    // "导出备份": the scope question, the save dialog, then the package is written.
    QCoro::Task<void> exportBackup(QWidget* context);
    // "从备份恢复 / 迁移": a warning, the package, a last confirmation, then the books are replaced;
    // the selected company stays selected when the restored books hold it, else none is.
    QCoro::Task<void> restoreBackup(QWidget* context);
    // The toast of a restore: its scope, and how many attachments now point into this computer's folder.
    static QString restoredText(const LocalBackupRestoreResult& result);
    // "检查更新": a toast when this is the latest version, else the update dialog.
    QCoro::Task<void> checkForUpdate(QWidget* context);

    // The session's period normalised, or the current month.
    std::string sessionPeriodOrNow() const;

signals:
    void changed();
    void toast(const QString& message);
    // A message that stays until the user closes it: something undone, a long run refused, or a
    // place on disk the user needs.
    void notice(const QString& message);
    // Once, when the stored preparer name becomes known after the page was made.
    void preparerLoaded(const QString& name);

private:
    void onSessionChanged();
    void onPrintSettingsChanged();

    SettingsDeps d_;
    std::string picked_;
    std::optional<LocalVersion> version_;
    bool clearing_ = false;
    bool exporting_ = false;
    bool restoring_ = false;
    bool checking_ = false;
    bool preparerCopied_ = false;
    bool periodCopied_ = false;
    int actionsEnded_ = 0;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(SettingsDeps deps, QWidget* parent = nullptr);

    SettingsPageModel* model() const { return model_; }

    // Controls a person presses, for tests.
    QList<ChipButton*> themeChips() const { return themeChips_; }
    QList<ChipButton*> fontChips() const { return fontChips_; }
    MonthPeriodPicker* periodPicker() const { return picker_; }
    MacButton* savePeriodButton() const { return savePeriod_; }
    MacTextField* preparerField() const { return preparer_; }
    MacButton* savePreparerButton() const { return savePreparer_; }
    MacButton* exportButton() const { return export_; }
    MacButton* restoreButton() const { return restore_; }
    MacButton* clearButton() const { return clear_; }
    MacButton* updateButton() const { return update_; }
    QLabel* versionLabel() const { return version_; }
    // Appearance and accounting stand side by side.
    bool sideBySide() const { return sideBySide_; }

    static constexpr int kSideBySideWidth = 860;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void arrange();

    SettingsDeps d_;
    SettingsPageModel* model_;
    QScrollArea* scroll_;
    QGridLayout* grid_;
    QWidget* appearance_;
    QWidget* accounting_;
    QWidget* localData_;
    QWidget* about_;
    QList<ChipButton*> themeChips_;
    QList<ChipButton*> fontChips_;
    MonthPeriodPicker* picker_;
    MacButton* savePeriod_;
    MacTextField* preparer_;
    MacButton* savePreparer_;
    MacButton* export_;
    MacButton* restore_;
    MacButton* clear_;
    MacButton* update_;
    QLabel* version_;
    bool sideBySide_ = false;
    bool arranged_ = false;
};

}  // namespace tavrino
