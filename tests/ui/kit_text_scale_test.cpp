// The kit's widgets and dialogs take their text sizes from roles of the theme's one sheet: at every
// text size setting each of their texts is its designed size at the scale, a change reaches the
// dialogs already open, and no widget sizes a text in a style sheet of its own.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>
#include <map>

#include "ui/desktop_update_dialog.h"
#include "ui/pages/page_kit.h"
#include "ui/shell_fixture.h"
#include "widgets/mac_combo_box.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using test::runTask;

class KitTextScaleTest : public test::ShellFixture {
protected:
    ~KitTextScaleTest() override { AppTheme::apply(root.get(), Brightness::light, 1.0); }  // the scale is process-wide

    // Every shown widget with text under the root and in the dialogs over it, with their pixel
    // sizes: a dialog's plain texts (a question's message, a fact) follow the setting too.
    std::map<const QWidget*, int> sizes() const {
        std::map<const QWidget*, int> out;
        auto add = [&](const QWidget* top, bool byRoleOnly) {
            for (const QWidget* w : top->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(top) || w->window() != top) continue;
                if (byRoleOnly && !kSizedRoles.contains(w->property("macRole").toString())) continue;
                const auto* label = qobject_cast<const QLabel*>(w);
                if ((label && !label->text().isEmpty()) || qobject_cast<const QLineEdit*>(w) ||
                    qobject_cast<const QComboBox*>(w))
                    out[w] = QFontInfo(w->font()).pixelSize();
            }
        };
        add(root.get(), false);
        for (QDialog* d : root->findChildren<QDialog*>())
            if (d->isVisible()) add(d, false);
        return out;
    }
    inline static const QStringList kSizedRoles = {"dialogTitle", "caption", "note", "fieldHint", "periodField"};

    static std::string name(const QWidget* w) {
        const auto* label = qobject_cast<const QLabel*>(w);
        return (label ? label->text() : QString::fromLatin1(w->metaObject()->className()) + u'/' + QString::fromLatin1(w->parentWidget()->metaObject()->className())).toStdString();
    }

    std::unique_ptr<QWidget> root;
    DialogPrompter dialogs;
};

TEST_F(KitTextScaleTest, KitTextsFollowTheScaleFromTheThemeSheet) {
    root = window();
    root->resize(900, 700);
    auto* column = new QVBoxLayout(root.get());
    column->addWidget(new MacTextField(QStringLiteral("购方名称"), QStringLiteral("请输入"), false, root.get()));
    auto* box = new MacComboBox(root.get());
    box->addItem(QStringLiteral("1002 银行存款"));
    box->setCompact(true);
    column->addWidget(box);
    column->addWidget(new PeriodRangeBar(root.get()));
    root->show();

    // The kit's dialogs, open over the window.
    (new YearMonthPickerDialog(root.get(), QStringLiteral("选择年月"), "2026-11"))->show();
    auto asking = dialogs.confirm(root.get(), ConfirmRequest{QStringLiteral("删除资产"), QStringLiteral("确认删除？")});
    auto facts = dialogs.confirmFacts(root.get(), {"月末结账", {"将结转本月损益"}}, {"属期 2026-11"});
    QDialog* titled = page_kit::titledDialog(root.get(), QStringLiteral("编辑归档信息"), 400);
    titled->show();
    DesktopUpdateCheckResult update;
    update.currentVersion = "1.4.2";
    update.hasUpdate = true;
    update.latest.version = "1.5.0";
    update.latest.notes = "修复凭证打印的页边距";
    auto* updating = new DesktopUpdateDialog(root.get(), update, api, {});
    updating->show();
    ASSERT_TRUE(waitFor([&] { return root->findChildren<QDialog*>().size() >= 5; }));
    QApplication::processEvents();

    for (const QWidget* w : root->findChildren<QWidget*>())
        EXPECT_FALSE(w->styleSheet().contains(QStringLiteral("font-size"))) << name(w);

    const auto before = sizes();
    ASSERT_GT(before.size(), 10u);
    // The dialog title is the theme's title, wherever a dialog is made.
    for (const char* title : {"选择年月", "删除资产", "月末结账", "编辑归档信息", "发现新版本 1.5.0"}) {
        const auto it = std::find_if(before.begin(), before.end(),
                                     [&](const auto& e) { return name(e.first) == title; });
        ASSERT_NE(it, before.end()) << title;
        EXPECT_EQ(it->second, 17) << title;
    }
    for (const double scale : {1.25, 0.9}) {
        AppTheme::apply(root.get(), Brightness::light, scale);
        QApplication::processEvents();
        const auto scaled = sizes();
        for (const auto& [w, px] : before)
            EXPECT_EQ(scaled.at(w), static_cast<int>(std::lround(px * scale))) << name(w) << " at " << scale;
    }
    AppTheme::apply(root.get(), Brightness::light, 1.0);
    QApplication::processEvents();
    const auto back = sizes();
    for (const auto& [w, px] : before) EXPECT_EQ(back.at(w), px) << name(w);

    for (QDialog* d : root->findChildren<QDialog*>()) d->done(QDialog::Rejected);
    runTask(std::move(asking));
    runTask(std::move(facts));
}

}  // namespace
}  // namespace tavrino
