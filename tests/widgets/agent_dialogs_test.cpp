// The agent's real dialogs on the offscreen platform: what they show, that only their buttons end
// them, and what they hand back.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "qt/run_task.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/ui_prompter.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

QDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

MacButton* button(QWidget* dialog, const QString& label) {
    for (auto* b : dialog->findChildren<MacButton*>())
        if (b->label() == label) return b;
    return nullptr;
}

// Runs `script` on the dialog once it is open (after the awaiting code suspended).
void whenOpen(std::function<void(QDialog*)> script) {
    QTimer::singleShot(0, [script] {
        QDialog* d = openDialog();
        ASSERT_NE(d, nullptr);
        script(d);
    });
}

TEST(AgentDialogsLayout, ConfirmationShowsTheFactsAndIgnoresEscape) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    DialogPrompter prompter;
    whenOpen([](QDialog* d) {
        QStringList texts;
        for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("确认要点")));
        EXPECT_TRUE(texts.contains(QStringLiteral("· 企业：甲公司")));
        EXPECT_LE(d->maximumWidth(), 420 + 48);
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible()) << "Esc does not end it";
        EXPECT_TRUE(test::saveScreen(d, QStringLiteral("agent_confirm")));
        button(d, QStringLiteral("确认执行"))->click();
    });
    const bool confirmed = test::runTask(prompter.confirmFacts(
        &window, executor::confirmCopy("agent", "甲公司", "2024-05"), {"企业：甲公司", "属期：2024-05"}));
    EXPECT_TRUE(confirmed);
}

TEST(AgentDialogsLayout, QuestionAndInvoiceFormHandBackWhatWasTyped) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    DialogPrompter prompter;
    whenOpen([](QDialog* d) {
        d->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("  3月 "));
        button(d, QStringLiteral("提交"))->click();
    });
    EXPECT_EQ(test::runTask(prompter.askText(&window, "哪个月？")), std::optional<std::string>("3月"));

    executor::InvoiceForm prefill = executor::invoiceFormFromArgs(Json{{"gmf_nsrmc", "乙公司"}, {"tax_rate", 5}});
    whenOpen([](QDialog* d) {
        button(d, QStringLiteral("确认填写"))->click();  // no total yet: refused, the dialog stays
        EXPECT_TRUE(d->isVisible());
        const auto fields = d->findChildren<MacTextField*>();  // buyer, tax id, total, goods
        ASSERT_EQ(fields.size(), 4);
        fields[2]->setText(QStringLiteral("52.5"));
        EXPECT_TRUE(test::saveScreen(d, QStringLiteral("agent_invoice")));
        button(d, QStringLiteral("取消"))->click();
    });
    EXPECT_EQ(test::runTask(prompter.invoiceForm(&window, "甲公司", prefill)), std::nullopt);
}

}  // namespace
}  // namespace tavrino
