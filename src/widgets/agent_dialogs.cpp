// The agent's three dialogs: the write confirmation with its facts panel, the short question and
// the invoice form. Window-modal, awaited, and ended only through their buttons: Esc and a click
// outside do nothing, so a job never reads an answer the user did not give.
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "util/number_text.h"
#include "util/text.h"
#include "theme/app_theme.h"
#include "widgets/dialog_fit.h"
#include "widgets/form_dialog.h"
#include "widgets/mac_button.h"
#include "widgets/mac_combo_box.h"
#include "widgets/mac_text_field.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// A rate fraction as the form shows it: 0.13 -> "13%", 0.015 -> "1.5%".
QString ratePercent(double fraction) {
    const double pct = std::round(fraction * 10000) / 100;
    const std::string text = pct == std::floor(pct) ? formatFixed(pct, 0) : formatShortest(pct);
    return qs(text) + QLatin1Char('%');
}

// A dialog that only its buttons end; its primary button accepts through the form's check.
class ButtonsOnlyDialog : public FormDialog {
public:
    ButtonsOnlyDialog(QWidget* parent, const QString& title, int maxWidth) : FormDialog(parent) {
        setWindowTitle(title);
        setWindowModality(Qt::WindowModal);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(24, 20, 24, 20);
        layout_->setSpacing(12);
        auto* heading = new QLabel(title, this);
        heading->setProperty("macRole", QStringLiteral("dialogTitle"));
        layout_->addWidget(heading);
        // Everything between the title and the buttons: as tall as it needs, scrolled only when
        // the screen is too small for it.
        body_ = new DialogBody(this);
        body_->column()->setSpacing(12);
        layout_->addWidget(body_, 1);
        setFixedWidth(maxWidth + 48);
        fitToText(this);
    }
    QVBoxLayout* body() { return body_->column(); }
    QWidget* bodyContent() { return body_->content(); }
    // `role`: the theme's look of the text (secondary, or the plain body text when empty).
    QLabel* text(const QString& t, const QString& role = QStringLiteral("secondary")) {
        auto* label = new QLabel(t, this);
        label->setWordWrap(true);
        if (!role.isEmpty()) label->setProperty("macRole", role);
        return label;
    }
    // "取消" (plain) first, then the primary button.
    MacButton* addButtons(const QString& primary, std::function<void()> onPrimary) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* cancel = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, this);
        cancel->setButtonHeight(36);
        cancel->setOnPressed([this] { done(QDialog::Rejected); });
        auto* ok = new MacButton(primary, MacButtonStyle::primary, this);
        ok->setButtonHeight(36);
        ok->setOnPressed(std::move(onPrimary));
        row->addWidget(cancel);
        row->addWidget(ok);
        layout_->addLayout(row);
        return ok;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) return;  // only the buttons end the dialog
        QDialog::keyPressEvent(e);
    }
    void reject() override {}  // Esc, the window's close button: ignored

private:
    QVBoxLayout* layout_;
    DialogBody* body_;
};

}  // namespace

QCoro::Task<bool> DialogPrompter::confirmFacts(QWidget* context, executor::ConfirmCopy copy,
                                               std::vector<std::string> facts) {
    auto* dialog = new ButtonsOnlyDialog(context ? context->window() : nullptr, qs(copy.title), 420);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QStringList lines;
    for (const auto& l : copy.body) lines << qs(l);
    dialog->body()->addWidget(dialog->text(lines.join(QLatin1Char('\n')), QString()));
    auto* panel = new QFrame(dialog);
    panel->setObjectName(QStringLiteral("factsPanel"));
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(12, 10, 12, 10);
    pl->addWidget(dialog->text(QStringLiteral("确认要点"), QStringLiteral("strong")));
    for (const auto& f : facts) pl->addWidget(dialog->text(QStringLiteral("· ") + qs(f)));
    dialog->body()->addWidget(panel);
    auto* ok = dialog->addButtons(QStringLiteral("确认执行"), [dialog] { dialog->accept(); });
    ok->setFocus();
    auto waiting = awaitDialog(dialog);
    const int result = co_await std::move(waiting);
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<std::string>> DialogPrompter::askText(QWidget* context, std::string question) {
    auto* dialog = new ButtonsOnlyDialog(context ? context->window() : nullptr, QStringLiteral("需要补充信息"), 420);
    dialog->body()->addWidget(dialog->text(qs(question), QString()));
    auto* field = new QPlainTextEdit(dialog);
    field->setPlaceholderText(QStringLiteral("请输入简短回答"));
    field->setTabChangesFocus(true);
    // Its own padding, so that the height below holds the lines whatever the theme pads fields with.
    constexpr int kPadding = 8, kBorder = 2;
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { padding: %1px 12px; }").arg(kPadding));
    field->ensurePolished();
    const int line = field->fontMetrics().lineSpacing();
    const int chrome = 2 * (kPadding + kBorder + field->frameWidth()) +
                       2 * static_cast<int>(std::ceil(field->document()->documentMargin()));
    // Grows from one to three lines (wrapped lines count), then scrolls.
    const auto fit = [field, line, chrome] {
        const int lines = std::clamp(static_cast<int>(std::ceil(field->document()->size().height())), 1, 3);
        field->setFixedHeight(lines * line + chrome);
    };
    fit();
    QObject::connect(field, &QPlainTextEdit::textChanged, field, fit);
    dialog->body()->addWidget(field);
    dialog->addButtons(QStringLiteral("提交"), [dialog] { dialog->accept(); });
    field->setFocus();
    QPointer<QPlainTextEdit> guard(field);
    QPointer<QDialog> alive(dialog);
    auto waiting = awaitDialog(dialog);
    const int result = co_await std::move(waiting);
    std::optional<std::string> answer;
    if (result == QDialog::Accepted && guard) answer = trim(guard->toPlainText().toStdString());
    if (alive) alive->deleteLater();  // read first, then released
    co_return answer;
}

QCoro::Task<std::optional<executor::InvoiceForm>> DialogPrompter::invoiceForm(QWidget* context, std::string sellerName,
                                                                              executor::InvoiceForm prefill) {
    auto* dialog = new ButtonsOnlyDialog(context ? context->window() : nullptr, QStringLiteral("填写开票信息"), 460);
    QWidget* content = dialog->bodyContent();
    QVBoxLayout* form = dialog->body();
    form->setSpacing(10);
    form->addWidget(dialog->text(QStringLiteral("销方：") + qs(sellerName), QString()));
    auto* buyer = new MacTextField(QStringLiteral("购方名称"), {}, false, content);
    buyer->setText(qs(prefill.buyerName));
    auto* taxId = new MacTextField(QStringLiteral("购方税号（企业必填）"), {}, false, content);
    taxId->setText(qs(prefill.buyerTaxId));
    auto* buyerType = new MacComboBox(content);
    buyerType->addItem(QStringLiteral("企业"), QStringLiteral("0"));
    buyerType->addItem(QStringLiteral("个人"), QStringLiteral("1"));
    buyerType->setCurrentIndex(prefill.buyerType == "1" ? 1 : 0);
    auto* kind = new MacComboBox(content);
    kind->addItem(QStringLiteral("数电普票"), QStringLiteral("030"));
    kind->addItem(QStringLiteral("数电专票"), QStringLiteral("032"));
    kind->setCurrentIndex(prefill.invoiceType == "032" ? 1 : 0);
    auto* total = new MacTextField(QStringLiteral("价税合计"), {}, false, content);
    total->setText(qs(prefill.total));
    total->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    total->setContent(MacTextField::Content::money);
    auto* rate = new MacComboBox(content);
    int rateIndex = -1;
    for (double r : executor::invoiceTaxRates()) {
        rate->addItem(ratePercent(r), r);
        if (prefill.taxRate && std::fabs(r - *prefill.taxRate) < 1e-9) rateIndex = rate->count() - 1;
    }
    if (prefill.taxRate && rateIndex < 0) {
        // A prefilled rate outside the list (0 % included) is shown as its own entry, so the form
        // never returns a value it does not show.
        rate->addItem(ratePercent(*prefill.taxRate), *prefill.taxRate);
        rateIndex = rate->count() - 1;
    }
    // No readable rate: nothing is chosen, and the form refuses until the user picks one.
    rate->setPlaceholderText(QStringLiteral("请选择税率"));
    rate->setCurrentIndex(rateIndex);
    auto* goods = new MacTextField(QStringLiteral("货物/劳务名称"), {}, false, content);
    goods->setText(qs(prefill.goodsName));
    const auto labelled = [&](const QString& label, QWidget* w) {
        form->addWidget(dialog->text(label, QStringLiteral("caption")));
        form->addWidget(w);
    };
    // The drop-downs stand as tall as the text fields beside them.
    const int fieldHeight = buyer->lineEdit()->sizeHint().height();
    for (MacComboBox* box : {buyerType, kind, rate}) box->setFixedHeight(fieldHeight);
    // A refusal shows under the value to correct; the dialog stays open with everything typed.
    using Field = executor::InvoiceFormField;
    FormRefusals& refusals = dialog->refusals();
    const auto checked = [&](MacTextField* f, Field which) { return refusals.add(static_cast<size_t>(which), f, content); };
    form->addWidget(checked(buyer, Field::buyerName));
    form->addWidget(checked(taxId, Field::buyerTaxId));
    labelled(QStringLiteral("购方类型"), buyerType);
    labelled(QStringLiteral("票种"), kind);
    form->addWidget(checked(total, Field::total));
    labelled(QStringLiteral("税率"), rate);
    form->addWidget(refusals.addLine(static_cast<size_t>(Field::taxRate), content));
    QObject::connect(rate, &QComboBox::currentIndexChanged, refusals.place(static_cast<size_t>(Field::taxRate)),
                     &QWidget::hide);
    form->addWidget(goods);

    auto read = [=]() {
        executor::InvoiceForm f;
        f.buyerName = buyer->text().toStdString();
        f.buyerTaxId = taxId->text().toStdString();
        f.total = total->text().toStdString();
        f.goodsName = goods->text().toStdString();
        f.buyerType = buyerType->currentData().toString().toStdString();
        f.invoiceType = kind->currentData().toString().toStdString();
        if (rate->currentIndex() >= 0) f.taxRate = rate->currentData().toDouble();
        return f;
    };
    dialog->setCheck([read] { return executor::checkInvoiceForm(read()); });
    dialog->addButtons(QStringLiteral("确认填写"), [dialog] { dialog->accept(); });
    buyer->lineEdit()->setFocus();
    QPointer<QDialog> alive(dialog);
    auto waiting = awaitDialog(dialog);
    const int result = co_await std::move(waiting);
    // What passed the check: the fields as the dialog closed (read first, then released).
    std::optional<executor::InvoiceForm> chosen;
    if (result == QDialog::Accepted && alive) chosen = read();
    if (alive) alive->deleteLater();
    co_return chosen;
}

}  // namespace tavrino
