// The agent's question and invoice form over the real window at its default and minimum size, in
// both brightnesses, with typed text. Checks what a clipped dialog would get wrong (the answer's
// lines, the drop-downs' height, every form field shown) and shoots each state for scripts/screens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "page_screens_fixture.h"
#include "qt/test_waits.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using test::runTask;

QDialog* openAgentDialogLayoutDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

void press(QDialog* d, const QString& label) {
    for (auto* b : d->findChildren<MacButton*>())
        if (b->label() == label) return b->click();
    ADD_FAILURE() << label.toStdString();
}

class AgentDialogLayout : public test::PageScreensFixture {
protected:
    // Runs `script` once on the dialog as soon as it is on screen and laid out (the awaiting code
    // has suspended by then).
    void whenOpen(std::function<void(QDialog*)> script) {
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, script = std::move(script)] {
            QDialog* d = openAgentDialogLayoutDialog();
            if (!d) return;
            poll->stop();
            poll->deleteLater();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            script(d);
        });
        poll->start();
    }
};

TEST_F(AgentDialogLayout, TheAnswerAndTheInvoiceFormShowWhatIsTyped) {
    startSignedIn();
    DialogPrompter prompter;
    everySize([&](const QString& suffix) {
        whenOpen([&](QDialog* d) {
            auto* field = d->findChild<QPlainTextEdit*>();
            const int line = field->fontMetrics().lineSpacing();
            EXPECT_GE(field->viewport()->height(), line) << "the placeholder's line shows whole";
            // As an input method commits it: Chinese text has no key clicks.
            field->insertPlainText(QStringLiteral("三月的工资表已经上传，请按实发金额申报，两人的专项附加扣除另附"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return field->viewport()->height() >= 2 * line; }, test::kWaitMs))
                << "a wrapped answer grows: " << field->viewport()->height() << " < " << 2 * line;
            shoot(d, "agent_ask_" + suffix);
            press(d, QStringLiteral("提交"));
        });
        EXPECT_TRUE(runTask(prompter.askText(app->window(), "三月的工资按哪一份表申报？")).has_value());

        whenOpen([&](QDialog* d) {
            const auto fields = d->findChildren<MacTextField*>();
            ASSERT_EQ(fields.size(), 4);
            fields[2]->lineEdit()->setFocus();
            QTest::keyClicks(fields[2]->lineEdit(), QStringLiteral("52.5"));
            for (auto* box : d->findChildren<QComboBox*>())
                EXPECT_EQ(box->height(), fields[0]->lineEdit()->height()) << "drop-downs as tall as the fields";
            auto* scroll = d->findChild<QScrollArea*>();
            if (scroll->verticalScrollBar()->maximum() == 0) {
                const QWidget* last = fields[3];
                EXPECT_LE(last->mapTo(scroll->viewport(), QPoint(0, last->height())).y(), scroll->viewport()->height())
                    << "the last field shows whole";
            }
            shoot(d, "agent_invoice_" + suffix);
            press(d, QStringLiteral("取消"));
        });
        executor::InvoiceForm prefill = executor::invoiceFormFromArgs(
            Json{{"gmf_nsrmc", "杭州岚舟科技有限公司"}, {"gmf_nsrsbh", "91330100MA2BANKSH1"}, {"tax_rate", 6}});
        EXPECT_EQ(runTask(prompter.invoiceForm(app->window(), "上海甲乙丙信息技术有限公司", prefill)), std::nullopt);
    });
}

}  // namespace
}  // namespace tavrino
