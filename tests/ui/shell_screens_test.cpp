// Renders the shell with the workbench, and a sheet of the widget kit, in both brightnesses to
// PNG files for a person to look at (scripts/screens); checks only that they were written.
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "ui/fake_prompter.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/screens.h"
#include "ui/shell_fixture.h"
#include "util/json.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/status_chip.h"
#include "widgets/sticky_header_table.h"

namespace tavrino {
namespace {

using standin::Answer;

// A failed save is recorded with the file name but does not stop the test, so the other screens
// are still written.
void save(QWidget* w, const QString& name) { EXPECT_TRUE(test::saveScreen(w, name)) << name.toStdString(); }

// Seeds three companies and one scripted batch reply for declaration status. The workbench in each
// shot then shows mixed declared states.
class ShellScreens : public test::ShellFixture {
protected:
    void SetUp() override {
        signIn();
        addCompany("杭州岚舟科技有限公司", "91330100MA2XXXXX01", "一般纳税人");
        addCompany("宁波小河商贸有限公司", "92330200MA2XXXXX02");
        addCompany("苏州青禾咨询服务合伙企业（有限合伙）", "91320500MA2XXXXX03");
        // The first company is marked as declared for both taxes and the second for iit only. The
        // third has no entry in the reply at all.
        Json s = Json::array();
        s.push_back(Json::parse(R"({"tax_id":"91330100MA2XXXXX01","tax_declared":true,"iit_declared":true})"));
        s.push_back(Json::parse(R"({"tax_id":"92330200MA2XXXXX02","iit_declared":true})"));
        service.script("POST", "/api/v1/declare/period_status/batch", Answer::envelope(s));
    }

    // Builds a fresh root and shell for one shot and waits until the workbench has ended at least
    // one load. It then waits briefly more for painting before saving.
    void shoot(Brightness b, bool collapsed, bool offline, const QString& name) {
        // Switching to offline sign-in is not undone here. That is why the offline shot comes last
        // in ShellWithWorkbench.
        if (offline) signInOffline();
        auto root = window(b);
        root->resize(1180, 720);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto s = shell(root.get());
        layout->addWidget(s.get());
        // Animation is turned off before collapsing, so the saved image shows the final sidebar
        // width and not a frame mid-transition.
        s->scaffold()->setAnimated(false);
        s->scaffold()->setCollapsed(collapsed);
        root->show();
        auto* page = qobject_cast<WorkbenchPage*>(s->currentPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0; }));
        QTest::qWait(30);
        save(root.get(), name);
        // The shell is dropped here while the root returned by window() still exists.
        s.reset();
    }
};

TEST_F(ShellScreens, ShellWithWorkbench) {
    shoot(Brightness::light, false, false, QStringLiteral("shell_light_expanded"));
    shoot(Brightness::dark, false, false, QStringLiteral("shell_dark_expanded"));
    shoot(Brightness::light, true, false, QStringLiteral("shell_light_collapsed"));
    shoot(Brightness::dark, true, true, QStringLiteral("shell_dark_collapsed_offline"));
}

// Needs no fixture. For each brightness it lays out one sheet of buttons, fields, chips, period
// pickers and a table, then saves it and a year-month dialog as images.
TEST(WidgetKitScreens, Sheet) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        QWidget root;
        AppTheme::apply(&root, b, 1.0);
        root.setProperty("macRole", QStringLiteral("page"));
        root.setObjectName(QStringLiteral("TavrinoWindow"));
        root.resize(900, 620);
        auto* col = new QVBoxLayout(&root);
        col->setContentsMargins(24, 20, 24, 20);
        col->setSpacing(14);
        auto* buttons = new QHBoxLayout;
        for (MacButtonStyle st : {MacButtonStyle::primary, MacButtonStyle::secondary, MacButtonStyle::surface,
                                  MacButtonStyle::plain}) {
            auto* btn = new MacButton(QStringLiteral("保存凭证"), st);
            btn->setOnPressed([] {});
            buttons->addWidget(btn);
        }
        // One primary button is shown in its loading state, and the 不可用 button is given no press
        // handler.
        auto* busy = new MacButton(QStringLiteral("保存"), MacButtonStyle::primary);
        busy->setOnPressed([] {});
        busy->setLoading(true);
        buttons->addWidget(busy);
        auto* off = new MacButton(QStringLiteral("不可用"), MacButtonStyle::secondary);
        buttons->addWidget(off);
        auto* compact = new MacButton(QStringLiteral("刷新"), MacButtonStyle::secondary);
        compact->setButtonHeight(32);
        compact->setOnPressed([] {});
        buttons->addWidget(compact);
        buttons->addStretch();
        col->addLayout(buttons);
        auto* fields = new QHBoxLayout;
        auto* email = new MacTextField(QStringLiteral("邮箱"), QStringLiteral("请输入邮箱"));
        auto* password = new MacTextField(QStringLiteral("密码"), QStringLiteral("请输入密码"), true);
        password->setText(QStringLiteral("secret12"));
        fields->addWidget(email);
        fields->addWidget(password);
        col->addLayout(fields);
        auto* chips = new QHBoxLayout;
        chips->addWidget(new StatusChip(QStringLiteral("企税·已申报"), StatusChipTone::positive));
        chips->addWidget(new StatusChip(QStringLiteral("个税·未申报"), StatusChipTone::warning));
        chips->addWidget(new StatusChip(QStringLiteral("小规模·季报"), StatusChipTone::neutral));
        chips->addWidget(new StatusChip(QStringLiteral("已结账"), StatusChipTone::neutral, true));
        chips->addStretch();
        col->addLayout(chips);
        auto* pickers = new QHBoxLayout;
        pickers->addWidget(new MonthPeriodPicker(QStringLiteral("2024-03"), QStringLiteral("选择会计期间年月")));
        auto* range = new PeriodRangeBar;
        range->setRange(QStringLiteral("2024-01"), QStringLiteral("2024-12"));
        pickers->addWidget(range);
        pickers->addStretch();
        col->addLayout(pickers);
        QStandardItemModel model(0, 4);
        model.setHorizontalHeaderLabels({QStringLiteral("科目编码"), QStringLiteral("科目名称"), QStringLiteral("借方金额"),
                                         QStringLiteral("贷方金额")});
        for (int i = 0; i < 12; ++i)
            model.appendRow({new QStandardItem(QString::number(1001 + i)), new QStandardItem(QStringLiteral("库存现金")),
                             new QStandardItem(QStringLiteral("12345.60")), new QStandardItem(QStringLiteral("0.00"))});
        auto* table = new StickyHeaderTable;
        table->setColumnWidths({{0, ColumnWidth::fixed(100)}, {1, ColumnWidth::flex()},
                                {2, amountColumnWidthFor({"12345.60"}, 120)}, {3, amountColumnWidthFor({"0.00"}, 120)}});
        // The 980 minimum width is larger than the 852 pixels left inside the 900-wide root after
        // the 24+24 side margins.
        table->setMinWidth(980);
        table->setModel(&model);
        col->addWidget(table, 1);
        root.show();
        QTest::qWait(20);
        save(&root, b == Brightness::dark ? QStringLiteral("kit_dark") : QStringLiteral("kit_light"));

        // The dialog is parented to the themed root and saved as its own image for the same
        // brightness.
        YearMonthPickerDialog dialog(&root, QStringLiteral("选择会计期间年月"), "2024-03");
        dialog.show();
        QTest::qWait(20);
        save(&dialog, b == Brightness::dark ? QStringLiteral("wheel_dark") : QStringLiteral("wheel_light"));
    }
}

}  // namespace
}  // namespace tavrino
