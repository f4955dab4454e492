/*
 * Checks what AppSession, VoucherPrintSettings and UiModeController normalise, store and announce,
 * each over an in-memory preference store. Every test builds its controller on a fresh store,
 * connects a counter to `changed`, then drives `load` or the setters and compares the resulting
 * value, the stored preference and the number of notifications. CountingPrefs wraps
 * MemoryPreferenceStore so a test can also check how many writes a step cost.
 */
#include <gtest/gtest.h>

#include <QCoroTask>

#include <string>
#include <vector>

#include "platform/preference_store.h"
#include "session/app_session.h"
#include "session/ui_mode_controller.h"
#include "session/voucher_print_settings.h"
#include "util/period_util.h"

namespace tavrino {
namespace {

// Counts notifications and preference writes of one key.
struct CountingPrefs : PreferenceStore {
    // Holds the actual values; every override forwards to it, so reads and writes behave exactly
    // as the plain memory store.
    MemoryPreferenceStore inner;
    // Counts every set and remove call whatever the key, but no reads.
    int writes = 0;
    std::optional<std::string> getString(std::string_view k) const override { return inner.getString(k); }
    std::optional<bool> getBool(std::string_view k) const override { return inner.getBool(k); }
    std::optional<int64_t> getInt(std::string_view k) const override { return inner.getInt(k); }
    void setString(std::string_view k, std::string_view v) override { ++writes; inner.setString(k, v); }
    void setBool(std::string_view k, bool v) override { ++writes; inner.setBool(k, v); }
    void setInt(std::string_view k, int64_t v) override { ++writes; inner.setInt(k, v); }
    bool contains(std::string_view k) const override { return inner.contains(k); }
    void remove(std::string_view k) override { ++writes; inner.remove(k); }
    std::vector<std::string> keysWithPrefix(std::string_view p) const override { return inner.keysWithPrefix(p); }
};

// Stored text with slashes, dots, surrounding spaces or the year/month characters becomes
// "YYYY-MM", e.g. " 2024.11 " gives "2024-11". Text that is not a period, month 13, or no stored
// value falls back to the current month.
TEST(AppSessionTest, LoadNormalisesTheStoredPeriodOrFallsBackToThisMonth) {
    struct Case { std::optional<std::string> stored; std::string want; };
    const std::vector<Case> cases{
        {"2024/3", "2024-03"}, {" 2024.11 ", "2024-11"}, {"2024年3月", "2024-03"},
        {"三月", PeriodUtil::currentMonth()}, {"2024-13", PeriodUtil::currentMonth()},
        {std::nullopt, PeriodUtil::currentMonth()},
    };
    for (const auto& c : cases) {
        MemoryPreferenceStore prefs;
        // The `nullopt` case leaves the key absent, which exercises the fallback.
        if (c.stored) prefs.setString(AppSession::kPeriodKey, *c.stored);
        AppSession session(prefs);
        int notified = 0;
        QObject::connect(&session, &AppSession::changed, [&] { ++notified; });
        EXPECT_FALSE(session.periodLoaded());
        QCoro::waitFor(session.load());
        EXPECT_EQ(session.period(), c.want) << c.stored.value_or("<none>");
        EXPECT_TRUE(session.periodLoaded());
        // Load announces exactly once, even when it falls back.
        EXPECT_EQ(notified, 1);
        // The stored value stays raw, or absent, after load.
        EXPECT_EQ(prefs.getString(AppSession::kPeriodKey), c.stored);  // nothing written back
    }
}

// Once loaded, a new period is normalised, stored and announced. Setting the same period again, or
// any text that is not a period, leaves the count of writes and of notifications where it was.
TEST(AppSessionTest, SetPeriodStoresOnceAndRefusesNonPeriods) {
    CountingPrefs prefs;
    AppSession session(prefs);
    QCoro::waitFor(session.load());
    int notified = 0;
    QObject::connect(&session, &AppSession::changed, [&] { ++notified; });

    EXPECT_TRUE(session.setPeriod("2024年3月"));
    EXPECT_EQ(session.period(), "2024-03");
    EXPECT_EQ(prefs.getString(AppSession::kPeriodKey), "2024-03");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs.writes, 1);

    EXPECT_TRUE(session.setPeriod("2024-03"));  // the same period: no notification, no write
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs.writes, 1);

    // Empty, blank, out-of-range and non-numeric text are all refused, and the earlier period
    // stays.
    for (const char* bad : {"", "   ", "2024-13", "abc"}) {
        EXPECT_FALSE(session.setPeriod(bad)) << bad;
    }
    EXPECT_EQ(session.period(), "2024-03");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs.writes, 1);
}

// Before load there is no period yet, so even the month the fallback would give is a change: it is
// written once and marks the period loaded.
TEST(AppSessionTest, SetPeriodBeforeLoadCountsAsAChangeEvenForTheCurrentMonth) {
    CountingPrefs prefs;
    AppSession session(prefs);
    EXPECT_TRUE(session.setPeriod(PeriodUtil::currentMonth()));
    EXPECT_TRUE(session.periodLoaded());
    EXPECT_EQ(prefs.writes, 1);
}

// A default reason is shown before any lock. A given reason is trimmed. Unlocking keeps the last
// reason, and relocking with a blank reason keeps it too.
TEST(AppSessionTest, TheLockReasonOutlivesTheLock) {
    MemoryPreferenceStore prefs;
    AppSession session(prefs);
    EXPECT_EQ(session.navigationLockReason(), "请等待当前操作完成后再离开本页");
    session.setNavigationLocked(true, "  正在初始化期初余额，请勿切换页面 ");
    EXPECT_TRUE(session.navigationLocked());
    EXPECT_EQ(session.navigationLockReason(), "正在初始化期初余额，请勿切换页面");
    session.setNavigationLocked(false);
    EXPECT_FALSE(session.navigationLocked());
    session.setNavigationLocked(true, "   ");
    EXPECT_EQ(session.navigationLockReason(), "正在初始化期初余额，请勿切换页面");
}

// Both a blank tax id and no company emit `changed`, and neither leaves a company selected.
TEST(AppSessionTest, SelectingNoneOrABlankTaxIdStillNotifies) {
    MemoryPreferenceStore prefs;
    AppSession session(prefs);
    int notified = 0;
    QObject::connect(&session, &AppSession::changed, [&] { ++notified; });
    CompanyItem blank;
    blank.tax_id = "  ";
    session.selectCompany(blank);
    session.selectCompany(std::nullopt);
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(session.selectedCompany().has_value());
}

// The preparer is trimmed on load and on set, and an unchanged value is not announced. A blank
// preparer is stored as "", and `resolvePreparer` then returns its trimmed argument.
TEST(VoucherPrintSettingsTest, PreparerIsTrimmedPersistedAndFallsBack) {
    MemoryPreferenceStore prefs;
    prefs.setString(VoucherPrintSettings::kPreparerKey, "  王会计 ");
    VoucherPrintSettings settings(prefs);
    QCoro::waitFor(settings.load());
    EXPECT_TRUE(settings.loaded());
    EXPECT_EQ(settings.preparer(), "王会计");

    int notified = 0;
    QObject::connect(&settings, &VoucherPrintSettings::changed, [&] { ++notified; });
    QCoro::waitFor(settings.setPreparer(" 李四  "));
    EXPECT_EQ(settings.preparer(), "李四");
    EXPECT_EQ(prefs.getString(VoucherPrintSettings::kPreparerKey), "李四");
    // A stored preparer wins over the argument.
    EXPECT_EQ(settings.resolvePreparer("张三"), "李四");
    QCoro::waitFor(settings.setPreparer("李四"));
    EXPECT_EQ(notified, 1);

    QCoro::waitFor(settings.setPreparer("   "));
    EXPECT_EQ(prefs.getString(VoucherPrintSettings::kPreparerKey), "");
    EXPECT_EQ(settings.resolvePreparer("  张三 "), "张三");
    EXPECT_EQ(settings.resolvePreparer(""), "");
}

// Loading leaves no pending navigation. A request is announced once, and clearing it is silent, so
// the count stays at one.
TEST(UiModeControllerTest, LoadsEmptyAndClearsWithoutNotifying) {
    UiModeController ui;
    int notified = 0;
    QObject::connect(&ui, &UiModeController::changed, [&] { ++notified; });
    QCoro::waitFor(ui.load());
    EXPECT_FALSE(ui.pendingNavigation().has_value());
    ui.requestNavigation("vouchers");
    EXPECT_EQ(ui.pendingNavigation(), QString("vouchers"));
    ui.clearPendingNavigation();
    EXPECT_FALSE(ui.pendingNavigation().has_value());
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace tavrino
