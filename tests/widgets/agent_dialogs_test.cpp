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
#include "widgets/mac_combo_box.h"
#include "widgets/mac_text_field.h"
#include "widgets/ui_prompter.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

// Returns the first visible top-level QDialog, or nullptr when none is shown.
QDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Matches by the MacButton's shown label; callers click the result at once, so the label must be
// on the dialog.
MacButton* button(QWidget* dialog, const QString& label) {
    for (auto* b : dialog->findChildren<MacButton*>())
        if (b->label() == label) return b;
    return nullptr;
}

// Runs `script` on the dialog once it is open (after the awaiting code suspended).
void whenOpen(std::function<void(QDialog*)> script) {
    // A zero-delay timer fires only when control returns to the event loop, which happens while
    // runTask waits on the dialog, so the script finds it open; a failed ASSERT here only leaves
    // the lambda, not the test.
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
        // The facts must not widen the dialog past 468 pixels.
        EXPECT_LE(d->maximumWidth(), 420 + 48);
        // Escape would normally reject a QDialog; here the dialog has to stay open, so only a
        // button ends it.
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible()) << "Esc does not end it";
        EXPECT_TRUE(test::saveScreen(d, QStringLiteral("agent_confirm")));
        button(d, QStringLiteral("确认执行"))->click();
    });
    // The script was queued before runTask starts, so it runs while confirmFacts is waiting, and
    // clicking 确认执行 makes it resolve to true.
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
        // The typed answer has blanks around it; askText hands back the trimmed 3月.
        d->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("  3月 "));
        button(d, QStringLiteral("提交"))->click();
    });
    EXPECT_EQ(test::runTask(prompter.askText(&window, "哪个月？")), std::optional<std::string>("3月"));

    // The prefill has no total, so the form's first submit is refused.
    executor::InvoiceForm prefill = executor::invoiceFormFromArgs(Json{{"gmf_nsrmc", "乙公司"}, {"tax_rate", 5}});
    whenOpen([](QDialog* d) {
        button(d, QStringLiteral("确认填写"))->click();  // no total yet: refused, the dialog stays
        EXPECT_TRUE(d->isVisible());
        ASSERT_EQ(d->findChildren<MacTextField*>().size(), 4);  // buyer, tax id, total, goods
        MacTextField* total = nullptr;
        for (auto* f : d->findChildren<MacTextField*>())
            if (f->captionLabel()->text() == QStringLiteral("价税合计")) total = f;
        ASSERT_NE(total, nullptr);
        total->setText(QStringLiteral("52.5"));
        EXPECT_TRUE(test::saveScreen(d, QStringLiteral("agent_invoice")));
        // A total was typed but the dialog is cancelled, so invoiceForm gives nullopt instead of a
        // form.
        button(d, QStringLiteral("取消"))->click();
    });
    EXPECT_EQ(test::runTask(prompter.invoiceForm(&window, "甲公司", prefill)), std::nullopt);
}

// A rate the service sent that reads as none leaves the drop-down empty: the form refuses until
// the user picks one, and hands back the one picked. A zero rate shows as 0 %, chosen.
TEST(AgentDialogsLayout, TheInvoiceFormChoosesNoRateItCouldNotRead) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    DialogPrompter prompter;
    const Json args = {{"gmf_nsrmc", "乙公司"}, {"gmf_lx", "1"}, {"jshj", 113}};
    Json unreadable = args;
    // A rate written as text rather than a number reads as no rate.
    unreadable["tax_rate"] = "abc";
    whenOpen([](QDialog* d) {
        const auto boxes = d->findChildren<MacComboBox*>();  // buyer type, invoice type, rate
        ASSERT_EQ(boxes.size(), 3);
        // The rate box is picked by child order, as the third combo box.
        MacComboBox* rate = boxes[2];
        EXPECT_EQ(rate->currentIndex(), -1);
        EXPECT_EQ(rate->placeholderText(), QStringLiteral("请选择税率"));
        button(d, QStringLiteral("确认填写"))->click();
        EXPECT_TRUE(d->isVisible()) << "no rate, no form";
        EXPECT_TRUE(test::saveScreen(d, QStringLiteral("agent_invoice_no_rate")));
        // Choosing 13% by its shown text makes the returned form's taxRate 0.13.
        rate->setCurrentIndex(rate->findText(QStringLiteral("13%")));
        button(d, QStringLiteral("确认填写"))->click();
    });
    const auto picked = test::runTask(prompter.invoiceForm(&window, "甲公司", executor::invoiceFormFromArgs(unreadable)));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->taxRate, 0.13);

    Json zero = args;
    // Zero is a real rate: unlike abc, it preselects 0%, and the first submit goes through.
    zero["tax_rate"] = 0;
    whenOpen([](QDialog* d) {
        EXPECT_EQ(d->findChildren<MacComboBox*>()[2]->currentText(), QStringLiteral("0%"));
        button(d, QStringLiteral("确认填写"))->click();
    });
    const auto zeroRated = test::runTask(prompter.invoiceForm(&window, "甲公司", executor::invoiceFormFromArgs(zero)));
    ASSERT_TRUE(zeroRated.has_value());
    EXPECT_EQ(zeroRated->taxRate, 0.0);
}

}  // namespace
}  // namespace tavrino
