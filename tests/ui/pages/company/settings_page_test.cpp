// The settings page against real controllers and a real ledger file: theme and text size reach
// the theme controller and the preferences, the accounting period is guarded by the company's
// enable month, the preparer is stored, clearing the local data asks twice and then removes the
// ledger's rows and the attachment folder; backup export and restore through the real package on
// the ledger thread, the update check against the stand-in, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <zip.h>

#include "api/subject_api.h"
#include "local/local_data_backup.h"
#include "platform/process_launcher.h"
#include "ui/answering_dialogs.h"
#include "ui/desktop_update_dialog.h"
#include "util/json.h"
#include "local/local_ledger.h"
#include "config/build_info.h"
#include "platform/attachment_store.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "session/voucher_print_settings.h"
#include "theme/theme_controller.h"
#include "ui/pages/company/settings_page.h"
#include "ui/shell_fixture.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using test::runTask;
namespace fs = std::filesystem;
// Tax id of the company the tests register and select; it also names the company's attachment
// subfolder and one of the sync timestamp keys that clearing must remove.
constexpr const char* kSettingsPageTax = "91330100SET0001";
// Company name that the refusal message, the export scope question and the backup manifest are
// expected to carry word for word.
constexpr const char* kName = "杭州岚舟科技有限公司";

using test::toastText;

// Process launcher for the update service: it records each program it is asked to start, reports
// success, and ignores exitApplication, so no path through the update code can quit the test run.
class RecordingLauncher : public ProcessLauncher {
public:
    // Program names in call order; the arguments passed with them are not kept.
    std::vector<std::string> started;
    bool startDetached(const std::string& program, const std::vector<std::string>&) override {
        started.push_back(program);
        return true;
    }
    void exitApplication(int) override {}
};

// The manifest of a package, read back from its ZIP bytes.
Json manifestOf(const std::string& path) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) return nullptr;
    zip_stat_t st;
    // The entry's stat gives its uncompressed size, which sizes the buffer so that a single
    // zip_fread reads the whole manifest.
    zip_stat(za, "manifest.json", 0, &st);
    std::string text(st.size, '\0');
    zip_file_t* f = zip_fopen(za, "manifest.json", 0);
    zip_fread(f, text.data(), text.size());
    zip_fclose(f);
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(za);
    // Text that is not JSON yields null as well, so callers check is_object before reading fields.
    return parseJson(text).value_or(nullptr);
}

class SettingsTest : public test::ShellFixture {
protected:
    // Sets the attachment store to the fixture's ledger directory with owner uid 1. This matches
    // the per-account names "attachments_u1" and "tavrino_ledger_u1.db" that the clear test looks
    // for. It also installs the answering dialogs, so every file save or open request receives a
    // scripted answer.
    SettingsTest() {
        AttachmentStore::setSupportDirectory(ledgerDir.str());
        AttachmentStore::setOwnerUid(1);
        FileDialogs::install(&dialogs);
    }
    // Undoes the constructor's global settings so later tests start clean. The page is a child of
    // root, so resetting root deletes the page; the raw pointer is nulled first so it never
    // dangles.
    ~SettingsTest() override {
        FileDialogs::install(nullptr);
        page = nullptr;
        root.reset();
        delete currentTopToast();
        AttachmentStore::setOwnerUid(0);
        AttachmentStore::setSupportDirectory("");
    }

    // Update options use the recording launcher, the temporary directory and a 1 ms exit delay.
    // The local version is fixed at 1.4.2 build 37, which the version label test expects to see as
    // "1.4.2 (37)".
    SettingsDeps deps() {
        DesktopUpdateService::Options update;
        update.launcher = &launcher;
        update.tempRoot = updateDir.str();
        update.exitDelay = std::chrono::milliseconds(1);
        return SettingsDeps{session, theme, printSettings, *ledger, sync, api,
                            [] { return std::optional<LocalVersion>(LocalVersion{"1.4.2", 37}); }, update};
    }

    // Builds a themed window of the given width, 948 wide by default, which is wide enough for the
    // side-by-side layout. The page fills the window; `with` replaces the default deps. Waiting
    // until the window is exposed gives the page real geometry before any assertion runs.
    SettingsPage* open(Brightness b = Brightness::light, int width = 948, std::optional<SettingsDeps> with = {}) {
        root = window(b);
        root->resize(width, 668);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new SettingsPage(with ? *with : deps(), root.get());
        layout->addWidget(page);
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        return page;
    }

    // The enable month is passed through exactly as given, so the period test can supply
    // unnormalised or unreadable values.
    void selectCompany(const std::string& enable) {
        CompanyItem c;
        c.company_name = kName;
        c.tax_id = kSettingsPageTax;
        c.enable_period = enable;
        session.selectCompany(c);
    }

    // Deleting the previous toast first means toastText reports only what this click produced; an
    // empty string means the click showed no toast.
    QString press(MacButton* button) {
        delete currentTopToast();
        EXPECT_TRUE(button->isEnabled()) << button->label().toStdString();
        button->click();
        return toastText();
    }
    // Presses a button whose action awaits, and waits for the action to end.
    QString pressAndWait(MacButton* button) {
        // The counter is read before the click, so the wait ends with this action and cannot be
        // satisfied by an earlier one.
        const int ended = page->model()->actionsEnded();
        const QString t = press(button);
        EXPECT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
        // Prefers the toast present when the action ends; if that is empty, it falls back to the
        // toast seen right after the click.
        return toastText().isEmpty() ? t : toastText();
    }

    test::TempDir updateDir;
    RecordingLauncher launcher;
    test::AnsweringDialogs dialogs;
    // These members are built after the base fixture, so they can share its prefs, api, auth and
    // ledger. The page's sync dependency and print settings therefore read and write the same
    // preference store the tests inspect.
    VoucherPrintSettings printSettings{prefs};
    SubjectApi subjectApi{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    std::unique_ptr<QWidget> root;
    SettingsPage* page = nullptr;
};

TEST_F(SettingsTest, ThemeAndFontChipsReachTheControllerAndArePersisted) {
    open();
    auto chips = page->themeChips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0]->text(), "跟随系统");
    EXPECT_EQ(chips[2]->text(), "深色");
    EXPECT_EQ(chips[1]->accessibleDescription(), "已选择");  // the fixture starts light

    chips[2]->click();
    // The preference may be written after the click returns, so the test polls for the key rather
    // than reading it at once.
    ASSERT_TRUE(waitFor([&] { return prefs.getString(ThemeController::kPreferenceKey).has_value(); }));
    EXPECT_EQ(theme.preference(), AppThemePreference::dark);
    EXPECT_EQ(prefs.getString(ThemeController::kPreferenceKey), "dark");
    EXPECT_EQ(chips[2]->accessibleDescription(), "已选择");
    EXPECT_EQ(chips[1]->accessibleDescription(), "");

    chips[0]->click();
    ASSERT_TRUE(waitFor([&] { return prefs.getString(ThemeController::kPreferenceKey) == "system"; }));
    EXPECT_EQ(theme.preference(), AppThemePreference::system);

    // Font chip indices 0 to 3 are small, medium, large and xLarge. They are visited out of order
    // so that every click changes the stored value, and a wait cannot pass on a value left from
    // the previous step.
    const std::vector<std::pair<int, std::string>> scales{{3, "xLarge"}, {0, "small"}, {2, "large"}, {1, "medium"}};
    auto fonts = page->fontChips();
    ASSERT_EQ(fonts.size(), 4);
    for (const auto& [index, stored] : scales) {
        fonts[index]->click();
        ASSERT_TRUE(waitFor([&] { return prefs.getString(ThemeController::kFontScaleKey) == stored; })) << stored;
        EXPECT_EQ(ThemeController::name(theme.fontScale()), stored);
        EXPECT_EQ(fonts[index]->accessibleDescription(), "已选择") << stored;
    }
}

TEST_F(SettingsTest, PeriodGuardAgainstTheEnableMonth) {
    struct Case {
        std::string enable;  // empty: no company selected
        std::string picked;
        QString toast;
        std::string sessionAfter;
    };
    // The month shown in the refusal comes from the normalised enable month; an input of "202403"
    // produces the same text.
    const QString refused = QStringLiteral("「杭州岚舟科技有限公司」账套启用于 2024年3月，不能把当前会计期间改到更早。"
                                           "请先到「企业管理」修改账套启用年月。");
    const std::vector<Case> cases{
        {"2024-03", "2024-01", refused, "2024-02"},
        {"202403", "2023-12", refused, "2024-02"},  // the enable month is normalised first
        {"2024-03", "2024-03", QStringLiteral("已更新会计期间：2024年3月"), "2024-03"},
        {"2024-03", "2024-11", QStringLiteral("已更新会计期间：2024年11月"), "2024-11"},
        {"", "2019-07", QStringLiteral("已更新会计期间：2019年7月"), "2019-07"},
        {"不详", "2019-07", QStringLiteral("已更新会计期间：2019年7月"), "2019-07"},  // no valid enable month
        {"2024-03", "not a month", QStringLiteral("期间无效，请重新选择"), "2024-02"},
    };
    // Every case starts with no company and session period 2024-02, then reopens the page, so the
    // picker always starts from 2024-02.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enable + " / " + c.picked);
        session.selectCompany(std::nullopt);
        session.setPeriod("2024-02");
        // An empty enable month means no company is selected at all. This differs from the
        // unreadable-text case, where a company is selected but its enable month cannot be read.
        if (!c.enable.empty()) selectCompany(c.enable);
        open();
        EXPECT_EQ(page->periodPicker()->period(), "2024-02");
        // Setting the picked period on the model skips the picker widget, which lets a case supply
        // text that is not a month.
        page->model()->setPickedPeriod(c.picked);
        // Traced for enable month 2024-03: picking 2024-01 or 2023-12 is earlier and refused,
        // while picking 2024-03 itself or a later month is accepted.
        EXPECT_EQ(press(page->savePeriodButton()), c.toast);
        EXPECT_EQ(session.period(), c.sessionAfter);
        // A refusal returns the picker to the session period and leaves the stored preference
        // unchanged.
        if (c.toast == refused) {
            EXPECT_EQ(page->periodPicker()->period(), "2024-02");  // snapped back
            EXPECT_EQ(prefs.getString(AppSession::kPeriodKey), "2024-02");
        } else if (c.sessionAfter != "2024-02") {
            EXPECT_EQ(page->periodPicker()->period(), QString::fromStdString(c.sessionAfter));
            EXPECT_EQ(prefs.getString(AppSession::kPeriodKey), c.sessionAfter);
        }
    }
}

TEST_F(SettingsTest, PickerStepsOnlyChangeThePickedMonthUntilSaved) {
    open();
    // Two steps forward from 2024-02 reach 2024-04, but only in the model's picked month; the
    // session period changes only on save.
    page->periodPicker()->nextButton()->click();
    page->periodPicker()->nextButton()->click();
    EXPECT_EQ(page->model()->pickedPeriod(), "2024-04");
    EXPECT_EQ(session.period(), "2024-02");
    EXPECT_EQ(press(page->savePeriodButton()), "已更新会计期间：2024年4月");
    EXPECT_EQ(session.period(), "2024-04");
}

TEST_F(SettingsTest, PreparerIsSavedTrimmedAndClearedByBlanks) {
    open();
    EXPECT_EQ(page->preparerField()->lineEdit()->placeholderText(), "例如：张三");
    // The surrounding spaces are trimmed before saving and before the name appears in the toast.
    page->preparerField()->setText(QStringLiteral("  张三 "));
    EXPECT_EQ(pressAndWait(page->savePreparerButton()), "制单人已保存：张三");
    EXPECT_EQ(printSettings.preparer(), "张三");
    EXPECT_EQ(prefs.getString(VoucherPrintSettings::kPreparerKey), "张三");
    // The placeholder shows only while no preparer is stored.
    EXPECT_EQ(page->preparerField()->lineEdit()->placeholderText(), "");

    // Input made only of spaces counts as blank and clears the preparer.
    page->preparerField()->setText(QStringLiteral("   "));
    EXPECT_EQ(pressAndWait(page->savePreparerButton()), "已清除制单人，打印时将使用登录账号");
    EXPECT_EQ(printSettings.preparer(), "");
    // value_or lets this pass whether clearing removed the key or stored an empty string.
    EXPECT_EQ(prefs.getString(VoucherPrintSettings::kPreparerKey).value_or(""), "");
}

TEST_F(SettingsTest, StoredPreparerAndPeriodAreCopiedOnceWhenTheyLoadLater) {
    // A separate store whose loads have not yet run, so the page opens before the stored preparer
    // and period are available.
    MemoryPreferenceStore late;
    late.setString(VoucherPrintSettings::kPreparerKey, "李四");
    late.setString(AppSession::kPeriodKey, "2023-09");
    VoucherPrintSettings lateSettings{late};
    AppSession lateSession{late};
    // No version function and default update options: only the preparer and period wiring matter
    // here.
    SettingsDeps d{lateSession, theme, lateSettings, *ledger, sync, api, {}};
    open(Brightness::light, 948, d);
    // Before loading, the field is empty because the settings have no value yet.
    EXPECT_EQ(page->preparerField()->text(), "");
    runTask(lateSettings.load());
    runTask(lateSession.load());
    // Each load pushes its value into the page: the preparer into the field and the period into
    // the picked month.
    EXPECT_EQ(page->preparerField()->text(), "李四");
    EXPECT_EQ(page->model()->pickedPeriod(), "2023-09");
    // Typing after the load is kept when the settings change again.
    page->preparerField()->setText(QStringLiteral("王五"));
    // A later change to the settings does not overwrite typing, because the stored value is copied
    // into the field only once.
    runTask(lateSettings.setPreparer("赵六"));
    EXPECT_EQ(page->preparerField()->text(), "王五");
}

TEST_F(SettingsTest, ClearingLocalDataAsksTwiceThenEmptiesTheLedgerAndAttachments) {
    addCompany(kName, kSettingsPageTax);
    selectCompany("2024-01");
    // The attachment folder is per account and derived from owner uid 1; a file is placed under
    // the company's posting folder so that its removal can be checked.
    const fs::path attachments = fs::path(ledgerDir.str()) / "attachments_u1";
    fs::create_directories(attachments / kSettingsPageTax / "posting");
    {
        QFile f(QString::fromStdString((attachments / kSettingsPageTax / "posting" / "invoice.pdf").string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
    }
    // Two sync timestamps, one keyed by company and one base key, both of which must be gone after
    // the clear.
    prefs.setString("subject_sync_company_at_" + std::string(kSettingsPageTax), "1700000000");
    prefs.setString("subject_sync_base_at_1", "1700000000");
    const fs::path dbFile = fs::path(ledgerDir.str()) / "tavrino_ledger_u1.db";
    ASSERT_TRUE(fs::exists(dbFile));
    open();

    // Counts companies on the ledger thread, where every ledger call in these tests runs.
    auto companies = [&] { return runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })).size(); };

    // Declined at the first and then at the second question: nothing happens, no toast.
    for (const std::deque<bool>& answers : {std::deque<bool>{false}, std::deque<bool>{true, false}}) {
        prompter.confirms.clear();
        prompter.confirmAnswers = answers;
        EXPECT_EQ(pressAndWait(page->clearButton()), "");
        // The number of questions asked equals the number of scripted answers, so no extra
        // confirmation was shown.
        EXPECT_EQ(prompter.confirms.size(), answers.size());
        EXPECT_EQ(companies(), 1u);
        EXPECT_TRUE(fs::exists(attachments / kSettingsPageTax / "posting" / "invoice.pdf"));
        EXPECT_TRUE(session.selectedCompany().has_value());
    }

    prompter.confirms.clear();
    prompter.confirmAnswers = {true, true};
    EXPECT_EQ(pressAndWait(page->clearButton()), "当前账号的本地数据已清空");
    ASSERT_EQ(prompter.confirms.size(), 2u);
    EXPECT_EQ(prompter.confirms[0].title, "清空本地数据");
    EXPECT_EQ(prompter.confirms[0].message,
              "将删除当前登录账号在本机的账套数据，包括企业、凭证、科目余额期初、银行流水/回单、智能分录本地记录及附件。\n\n"
              "不会影响其他账号的本机数据，也不会退出登录或删除云端数据。此操作不可恢复。");
    EXPECT_EQ(prompter.confirms[0].confirmText, "继续");
    EXPECT_EQ(prompter.confirms[0].cancelText, "取消");
    EXPECT_EQ(prompter.confirms[1].title, "再次确认");
    EXPECT_EQ(prompter.confirms[1].message, "确定要清空当前账号的全部本地账套数据吗？清空后需重新维护企业并同步科目。");
    EXPECT_EQ(prompter.confirms[1].confirmText, "确认清空");

    // A fresh, empty ledger is open on the same file; the attachment folder is gone.
    EXPECT_TRUE(ledger->isOpen());
    EXPECT_TRUE(fs::exists(dbFile));
    EXPECT_EQ(companies(), 0u);
    EXPECT_FALSE(fs::exists(attachments));
    EXPECT_FALSE(session.selectedCompany().has_value());
    EXPECT_TRUE(prefs.keysWithPrefix("subject_sync_").empty());
    // Once the clear finishes, the busy flag is off and the button has its normal label and state
    // again.
    EXPECT_FALSE(page->model()->clearing());
    EXPECT_EQ(page->clearButton()->label(), "清空本地数据");
    EXPECT_TRUE(page->clearButton()->isEnabled());
}

TEST_F(SettingsTest, WhileClearingTheFourButtonsAreDisabledAndPressesDoNothing) {
    open();
    // Holds the ledger thread so that the clear waits in its queue.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // This job occupies the ledger thread and polls every 2 ms until released, so the clear's
    // ledger work stays queued behind it.
    auto hold = ledger->run([release](LocalLedger&) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    prompter.confirmAnswers = {true, true};
    delete currentTopToast();
    page->clearButton()->click();
    // The clearing flag turns on before the ledger work starts, while the job is still waiting in
    // the queue.
    ASSERT_TRUE(waitFor([&] { return page->model()->clearing(); }));
    EXPECT_EQ(page->clearButton()->label(), "清空中…");
    EXPECT_TRUE(page->clearButton()->showsSpinner());
    for (MacButton* b : {page->exportButton(), page->restoreButton(), page->clearButton(), page->updateButton()})
        EXPECT_FALSE(b->isEnabled()) << b->label().toStdString();
    const size_t asked = prompter.confirms.size();
    // Calling the model directly during the clear returns at once: no confirmation for the clear
    // and no scope choice for the export.
    runTask(page->model()->clearLocalData(page));  // refused at once, no question
    runTask(page->model()->exportBackup(page));
    EXPECT_EQ(prompter.confirms.size(), asked);
    EXPECT_TRUE(prompter.choices.empty());
    // Releasing the flag and awaiting the holding job lets the queued clear run to completion.
    release->store(true);
    runTask(std::move(hold));
    ASSERT_TRUE(waitFor([&] { return !page->model()->clearing(); }));
    EXPECT_EQ(toastText(), "当前账号的本地数据已清空");
    EXPECT_TRUE(page->exportButton()->isEnabled());
}

TEST_F(SettingsTest, ClearingWithoutABoundAccountReportsTheFailure) {
    // Owner 0 on both the ledger and the attachment store leaves no account bound, so the clear
    // fails after both questions are accepted.
    runTask(ledger->bindOwner(0));
    AttachmentStore::setOwnerUid(0);
    open();
    prompter.confirmAnswers = {true, true};
    // A clear that failed may have removed part of the books: it stays until read.
    EXPECT_EQ(pressAndWait(page->clearButton()), "");
    // The failure appears as a lasting notice rather than a toast, which is why pressAndWait
    // returns an empty string.
    EXPECT_EQ(test::lastingNotices(page), QStringList{"清空失败：未绑定登录账号，无法清空本地数据"});
    EXPECT_FALSE(page->model()->clearing());
}

TEST_F(SettingsTest, ClosingThePageDuringTheQuestionsClearsNothing) {
    addCompany(kName, kSettingsPageTax);
    open();
    // The prompter answers at once; the page is gone before the answer is read.
    struct ClosingPrompter : test::FakePrompter {
        std::function<void()> onAsk;
        // Runs the hook once before delegating; std::exchange empties it so the second question
        // does not run it again.
        QCoro::Task<bool> confirm(QWidget* w, ConfirmRequest r) override {
            if (onAsk) std::exchange(onAsk, nullptr)();
            auto base = FakePrompter::confirm(w, std::move(r));
            co_return co_await std::move(base);
        }
    } closing;
    closing.confirmAnswers = {true, true};
    // Attached to the window that holds the page, so the page's questions go to this prompter
    // instead of the fixture's.
    UiPrompter::attach(root.get(), &closing);
    // The model can be destroyed along with the page, so it is held through a QPointer rather than
    // a raw pointer.
    QPointer<SettingsPageModel> model = page->model();
    closing.onAsk = [&] {
        delete page;
        page = nullptr;
    };
    // The context pointer is taken before the hook deletes the page.
    QWidget* context = page;
    auto task = model->clearLocalData(context);
    runTask(std::move(task));
    // The single company remains, so the clear stopped once the page was gone.
    EXPECT_EQ(runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })).size(), 1u);
}

TEST_F(SettingsTest, NavigationLockDisablesTheFourButtons) {
    open();
    // The label shows the version and build number from the deps' version function.
    EXPECT_EQ(page->versionLabel()->text(), "当前版本：1.4.2 (37)");
    session.setNavigationLocked(true);
    // The lock disables export, restore, clear and update. Saving the period and saving the
    // preparer stay available.
    for (MacButton* b : {page->exportButton(), page->restoreButton(), page->clearButton(), page->updateButton()})
        EXPECT_FALSE(b->isEnabled()) << b->label().toStdString();
    EXPECT_TRUE(page->savePeriodButton()->isEnabled());
    EXPECT_TRUE(page->savePreparerButton()->isEnabled());
    session.setNavigationLocked(false);
    EXPECT_TRUE(page->clearButton()->isEnabled());
}

TEST_F(SettingsTest, ExportAsksForTheScopeThenWhereToSave) {
    addCompany(kName, kSettingsPageTax);
    addCompany("另一家", "91330100OTHER01");
    open();
    // Without a selected company only "全部企业" is offered; declining ends quietly.
    prompter.choiceAnswers = {std::nullopt};
    // Declining the scope choice ends the export with no toast and no file dialog.
    EXPECT_EQ(pressAndWait(page->exportButton()), "");
    ASSERT_EQ(prompter.choices.size(), 1u);
    EXPECT_EQ(prompter.choices[0].title, "导出备份");
    EXPECT_EQ(prompter.choices[0].message,
              "将打包本机全部企业的账套数据库与附件，保存为 .tbak 备份包（不含登录态，暂不设密码）。");
    EXPECT_EQ(prompter.choices[0].choices, QStringList{"全部企业"});
    EXPECT_EQ(prompter.choices[0].cancelText, "取消");

    prompter.choiceAnswers = {QStringLiteral("全部企业")};
    // An empty save path stands for a save dialog that was dismissed, which the page reports as a
    // cancelled export.
    dialogs.savePath.clear();
    EXPECT_EQ(pressAndWait(page->exportButton()), "已取消导出");
    ASSERT_FALSE(dialogs.asked.empty());
    // The recorded save request carries a suggested file name that includes the chosen scope.
    EXPECT_TRUE(dialogs.asked.back().startsWith("导出备份 岚舟备份包 tbak 岚舟账套备份_全部_")) << dialogs.asked.back().toStdString();

    selectCompany("2024-01");
    prompter.choiceAnswers = {QStringLiteral("当前企业")};
    // The target has no extension; the export adds ".tbak", which is why the manifest is read from
    // target + ".tbak".
    const std::string target = (fs::path(updateDir.str()) / "backup").string();
    dialogs.savePath = QString::fromStdString(target);
    EXPECT_EQ(pressAndWait(page->exportButton()), "备份已导出");
    // With a company selected, the current-company scope is offered after the all-companies scope.
    EXPECT_EQ(prompter.choices.back().choices, (QStringList{"全部企业", "当前企业"}));
    EXPECT_EQ(prompter.choices.back().message,
              QStringLiteral("请选择备份范围。\n\n· 全部企业：本机所有账套与附件\n· 当前企业：仅「") + kName +
                  QStringLiteral("」\n\n备份包不含登录态，暂不设密码；含完整性校验。"));
    EXPECT_TRUE(dialogs.asked.back().startsWith(QStringLiteral("导出备份 岚舟备份包 tbak 岚舟账套备份_") + kName + "_"));
    const Json m = manifestOf(target + ".tbak");
    ASSERT_TRUE(m.is_object());
    // A current-company export records its scope as "company", along with the company's tax id and
    // name.
    EXPECT_EQ(m["scope"], "company");
    EXPECT_EQ(m["taxId"], kSettingsPageTax);
    EXPECT_EQ(m["companyName"], kName);
    EXPECT_FALSE(page->model()->exporting());
}

// The restore's toast in the user's words: the scope, and the attachments pointed into this
// computer's folder only when there were any.
TEST(SettingsRestoreText, ScopeAndMovedAttachments) {
    struct Case {
        std::string scope, name;
        int remapped;
        const char* text;
    } cases[] = {
        {"all", "", 0, "恢复成功（全部企业）"},
        {"all", "", 3, "恢复成功（全部企业），3 个附件已关联到本机"},
        {"company", "甲公司", 1, "恢复成功（仅企业：甲公司），1 个附件已关联到本机"},
        {"company", "", 0, "恢复成功（单企业备份）"},
    };
    // A remapped count of 0 leaves out the attachment clause. A company scope with an empty name
    // falls back to a generic single-company wording.
    for (const Case& c : cases) {
        LocalBackupRestoreResult r;
        r.scope = c.scope;
        r.companyName = c.name;
        r.remappedCount = c.remapped;
        EXPECT_EQ(SettingsPageModel::restoredText(r), QString::fromUtf8(c.text));
    }
}

TEST_F(SettingsTest, RestoreAsksTwiceAndKeepsTheSelectedCompanyWhileTheBooksHoldIt) {
    addCompany(kName, kSettingsPageTax);
    addCompany("另一家", "91330100OTHER01");
    const std::string package = (fs::path(updateDir.str()) / "one.tbak").string();
    // Builds a single-company package on the ledger thread before the page opens; at this point
    // the books hold two companies.
    runTask(ledger->run([package](LocalLedger& l) { LocalDataBackup(l).exportBackup(kName, kSettingsPageTax, package); }));
    open();
    selectCompany("2024-01");
    // A sync timestamp that a successful restore is expected to remove.
    prefs.setString("subject_sync_base_at_1", "1700000000");

    // Declining the warning asks for no package.
    prompter.confirmAnswers = {false};
    EXPECT_EQ(pressAndWait(page->restoreButton()), "");
    EXPECT_TRUE(dialogs.asked.empty());
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, "从备份恢复 / 迁移");
    EXPECT_EQ(prompter.confirms[0].confirmText, "选择备份包");

    prompter.confirmAnswers = {true};
    // An empty file list stands for a dismissed open dialog.
    dialogs.files = {};
    EXPECT_EQ(pressAndWait(page->restoreButton()), "已取消恢复");
    EXPECT_EQ(dialogs.asked.back(), "选择备份 one 岚舟备份包");
    // Both .tbak and .zip packages are accepted by the open dialog.
    EXPECT_EQ(dialogs.openedTypes.back(), (QStringList{"tbak", "zip"}));
    prompter.confirmAnswers = {true};
    // A file with another extension is refused before the second question is asked.
    dialogs.files = {QStringLiteral("/tmp/notes.txt")};
    EXPECT_EQ(pressAndWait(page->restoreButton()), "请选择 .tbak 或 .zip 备份包");

    // Declining the last question shows nothing and changes nothing.
    prompter.confirms.clear();
    prompter.confirmAnswers = {true, false};
    dialogs.files = {QString::fromStdString(package)};
    EXPECT_EQ(pressAndWait(page->restoreButton()), "");
    ASSERT_EQ(prompter.confirms.size(), 2u);
    EXPECT_EQ(prompter.confirms[1].title, "确认覆盖本机数据");
    // The final question ends with the chosen package path.
    EXPECT_EQ(prompter.confirms[1].message, QStringLiteral("确定用以下备份覆盖本机全部账套？\n\n") + QString::fromStdString(package));
    EXPECT_EQ(prompter.confirms[1].confirmText, "确认恢复");
    EXPECT_TRUE(session.selectedCompany().has_value());

    // The selected company is in the restored books: it stays selected, as they hold it. No
    // attachment was moved: the toast says nothing of attachments.
    runTask(ledger->run([](LocalLedger& l) { l.upsertCompany("改过的名字", kSettingsPageTax); }));
    prompter.confirmAnswers = {true, true};
    EXPECT_EQ(pressAndWait(page->restoreButton()), QStringLiteral("恢复成功（仅企业：") + kName + "）");
    ASSERT_TRUE(session.selectedCompany().has_value());
    EXPECT_EQ(session.selectedCompany()->tax_id, kSettingsPageTax);
    EXPECT_EQ(session.selectedCompany()->company_name, kName);
    EXPECT_TRUE(prefs.keysWithPrefix("subject_sync_").empty());
    // The restore replaces all local books, so only the package's one company remains.
    EXPECT_EQ(runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })).size(), 1u);
    EXPECT_FALSE(page->model()->restoring());

    // A selected company the restored books no longer hold: none stays selected.
    CompanyItem other;
    other.company_name = "另一家";
    other.tax_id = "91330100OTHER01";
    session.selectCompany(other);
    prompter.confirmAnswers = {true, true};
    EXPECT_EQ(pressAndWait(page->restoreButton()), QStringLiteral("恢复成功（仅企业：") + kName + "）");
    EXPECT_FALSE(session.selectedCompany().has_value());

    prompter.confirmAnswers = {true, true};
    // A missing file with a .zip extension passes the extension check and fails only when the
    // restore runs.
    dialogs.files = {QString::fromStdString(package + ".gone.zip")};
    // Refused after the run: told until the user closes it.
    pressAndWait(page->restoreButton());
    EXPECT_EQ(test::lastingNotices(page), QStringList{"恢复失败：备份文件不存在"});
}

TEST_F(SettingsTest, DuringAnExportTheOtherActionsAreRefused) {
    open();
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Same hold on the ledger thread as in the clear test, this time keeping the export's ledger
    // work queued.
    auto hold = ledger->run([release](LocalLedger&) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    prompter.choiceAnswers = {QStringLiteral("全部企业")};
    dialogs.savePath = QString::fromStdString((fs::path(updateDir.str()) / "all").string());
    delete currentTopToast();
    page->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->exporting(); }));
    EXPECT_EQ(page->exportButton()->label(), "导出中…");
    for (MacButton* b : {page->exportButton(), page->restoreButton(), page->clearButton(), page->updateButton()})
        EXPECT_FALSE(b->isEnabled()) << b->label().toStdString();
    // Clicking the disabled buttons and calling the model directly both do nothing while the
    // export is running.
    for (MacButton* b : {page->restoreButton(), page->clearButton(), page->updateButton()}) b->click();
    runTask(page->model()->restoreBackup(page));
    runTask(page->model()->checkForUpdate(page));
    EXPECT_TRUE(prompter.confirms.empty());
    // No confirmation was shown and no release request reached the service.
    EXPECT_TRUE(service.requestsTo("/api/v1/client/desktop_release").empty());
    release->store(true);
    runTask(std::move(hold));
    ASSERT_TRUE(waitFor([&] { return !page->model()->exporting(); }));
    EXPECT_EQ(toastText(), "备份已导出");
    // The package is written only after the hold is released.
    EXPECT_TRUE(fs::exists(fs::path(updateDir.str()) / "all.tbak"));
}

TEST_F(SettingsTest, UpdateCheckTellsTheLatestVersionOrOpensTheDialog) {
    open();
    // A release with the same version and build as the local one is reported as already up to
    // date.
    service.setDesktopRelease({{"version", "1.4.2"}, {"build", 37}});
    EXPECT_EQ(pressAndWait(page->updateButton()), "当前已是最新版本 1.4.2");

    // A single dropped answer yields the offline message; only one request is scripted, so the
    // next check gets the release again.
    service.script("GET", "/api/v1/client/desktop_release", standin::Answer::dropped(), 1);
    EXPECT_EQ(pressAndWait(page->updateButton()), "需要联网才能使用检查更新");

    service.setDesktopRelease({{"version", "1.5.0"}, {"build", 40}, {"notes", "修复若干问题"}});
    delete currentTopToast();
    const int ended = page->model()->actionsEnded();
    page->updateButton()->click();
    DesktopUpdateDialog* dialog = nullptr;
    // The update dialog opens as a child of the window while the check is still running.
    ASSERT_TRUE(waitFor([&] { return (dialog = root->findChild<DesktopUpdateDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), "发现新版本 1.5.0");
    // The check stays active while the dialog is open and ends only when "later" is chosen, with
    // no toast afterwards.
    EXPECT_TRUE(page->model()->checking());
    EXPECT_EQ(page->updateButton()->label(), "检查中…");
    dialog->laterButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
    EXPECT_FALSE(page->model()->checking());
    EXPECT_EQ(toastText(), "");
}

TEST_F(SettingsTest, VersionLineWaitsWhenTheVersionCannotBeRead) {
    SettingsDeps d = deps();
    // A version function that returns nothing leaves the label in its reading state.
    d.localVersion = [] { return std::optional<LocalVersion>(); };
    open(Brightness::light, 948, d);
    EXPECT_EQ(page->versionLabel()->text(), "当前版本：读取中…");
}

TEST_F(SettingsTest, VersionLineCarriesTheBuildNumberOfThisBuild) {
    SettingsDeps d = deps();
    // With no version function at all, the label uses the application version if one is set,
    // otherwise the build version, followed by the build number.
    d.localVersion = {};
    open(Brightness::light, 948, d);
    const QString version = QCoreApplication::applicationVersion().isEmpty()
                                ? QString::fromUtf8(buildVersion())
                                : QCoreApplication::applicationVersion();
    EXPECT_EQ(page->versionLabel()->text(),
              QStringLiteral("当前版本：") + version + QStringLiteral(" (") + QString::number(buildNumber()) + u')');
}

TEST_F(SettingsTest, AppearanceAndAccountingStandSideBySideOnlyWhenWide) {
    open(Brightness::light, 948);
    EXPECT_TRUE(page->sideBySide());
    // At 948 wide the two sections sit side by side; at 760 they stack. The change follows the
    // resize event, so the test polls for it.
    root->resize(760, 668);
    EXPECT_TRUE(waitFor([&] { return !page->sideBySide(); }));
}

// Screens for a person to look at, in both themes; only checks that they were written.
using SettingsScreens = SettingsTest;
TEST_F(SettingsScreens, BothThemesAndNarrow) {
    // A preparer and a selected company give the screenshots filled-in content.
    runTask(printSettings.setPreparer("张三"));
    selectCompany("2024-01");
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        open(b);
        // The short wait lets painting settle before the capture.
        QTest::qWait(30);
        const QString name = b == Brightness::light ? "settings_light" : "settings_dark";
        EXPECT_TRUE(test::saveScreen(root.get(), name));
        // The narrow capture is taller so the stacked sections fit.
        root->resize(760, 1100);
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), name + "_narrow"));
    }
}

}  // namespace
}  // namespace tavrino
