// The places where the window speaks of the books in its own words, in the real window at 标准 and
// 更大, light and dark, for a person to look at: a voucher's audit log and its missing source file,
// the corporate-tax card out of its period, and the close page after someone else closed the month.
#include <QApplication>

#include "page_screens_fixture.h"
#include "models/audit_log.h"
#include "ui/pages/desk/month_close_page.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/pages/tax/declare_page.h"

namespace tavrino {
namespace {

using test::runTask;
constexpr const char* kWordsScreensTax = "91330100MA2WORDSHT";

class ProgramWordsScreens : public test::PageScreensFixture {
protected:
    void SetUp() override {
        startSignedIn();
        app->services().session.setPeriod("2026-05");
        selectSeededCompany("杭州岚舟科技有限公司", kWordsScreensTax, [](LocalLedger& l) {
            LocalVoucherEntry d, c;
            d.class_id = "6602", d.class_name = "管理费用", d.amount = "250.00";
            c.class_id = "1602", c.class_name = "累计折旧", c.class_side = 1, c.amount = "250.00";
            const int64_t id = l.createManualVoucher(kWordsScreensTax, "2026-05", "2026-05-31", "计提折旧", {d, c}, "");
            l.db().prepare("UPDATE local_vouchers SET posting_id = 'P-2026-0501' WHERE id = ?").bind(1, id).exec();
            l.addAuditLog(kWordsScreensTax, audit_action::kAssetDepreciation, audit_target::kVoucher, std::to_string(id),
                          "计提 2026-05 折旧 1 项，合计 250.00", "");
        });
    }
    // Each brightness and text size in turn at the default window size.
    void everyLook(const std::function<void(const QString&)>& each) {
        app->window()->resize(1200, 780);
        for (AppThemePreference b : {AppThemePreference::light, AppThemePreference::dark}) {
            runTask(app->services().theme.setPreference(b));
            for (AppFontScale scale : {AppFontScale::medium, AppFontScale::xLarge}) {
                runTask(app->services().theme.setFontScale(scale));
                QTest::qWait(500);  // the theme's cross-fade
                each(QString(scale == AppFontScale::xLarge ? "larger" : "standard") +
                     (b == AppThemePreference::dark ? "_dark" : "_light"));
            }
        }
    }
};

TEST_F(ProgramWordsScreens, VoucherDetailTaxCardAndClosePage) {
    TAVRINO_SCREENS_DIR_OR_SKIP(dir);
    auto* vouchers = open<VouchersPage>("vouchers");
    ASSERT_NE(vouchers, nullptr);
    ASSERT_TRUE(waitFor([&] { return vouchers->model()->selected().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return vouchers->detailTexts().contains(QStringLiteral("计提折旧 · 本地用户")); }));
    everyLook([&](const QString& suffix) { shoot(app->window(), QStringLiteral("words_voucher_detail_") + suffix); });

    auto* declare = open<DeclarePage>("declare");
    ASSERT_NE(declare, nullptr);
    ASSERT_TRUE(waitFor([&] { return declare->model()->loadsEnded() > 0 && !declare->model()->loading(); }));
    everyLook([&](const QString& suffix) { shoot(app->window(), QStringLiteral("words_tax_card_out_of_period_") + suffix); });

    auto* close = open<MonthClosePage>("month_close");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(waitFor([&] { return close->model()->loadsEnded() > 0 && !close->model()->loading(); }));
    const int loads = close->model()->loadsEnded();
    // Someone else (the agent) closes the month: the page follows without 刷新.
    runTask(app->services().ledger.run([](LocalLedger& l) { l.runMonthClose("2026-05", kWordsScreensTax, true); }));
    ASSERT_TRUE(waitFor([&] { return close->model()->loadsEnded() > loads && !close->model()->loading(); }));
    EXPECT_EQ(close->shownChips().front(), QStringLiteral("已结账"));
    everyLook([&](const QString& suffix) { shoot(app->window(), QStringLiteral("words_close_after_agent_") + suffix); });
}

}  // namespace
}  // namespace tavrino
