/*
 * Builds the invoice page's widgets and forwards every control to InvoicesPageModel, which holds
 * the state; the model's changed signal drives rebuild, which redraws the buttons, range, totals,
 * error and list from that state alone. The constructor hands the model two callbacks, askEdit and
 * askIssue, so the model can open the page's dialogs and await their fields through awaitForm.
 * Each rebuild recreates the list rows, and each row calls back into the model to edit or delete
 * the invoice it was built for. The first load is deferred until the event loop runs, after
 * followSession and an initial rebuild.
 */
#include "ui/pages/tax/invoices_page.h"
#include "ui/pages/page_load.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "session/app_session.h"
#include "widgets/sticky_header_table.h"
#include "ui/pages/page_kit.h"
#include "util/number_text.h"
#include "widgets/chip_button.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using RangeMode = InvoicesPageModel::RangeMode;

// Shows the form and hands back what it holds when it is accepted; the form goes either way.
template <class Dialog>
QCoro::Task<std::optional<decltype(std::declval<Dialog>().fields())>> awaitForm(Dialog* dialog) {
    // The dialog can be destroyed while it is awaited, for example together with its parent page;
    // the QPointer then reads null and fields() is never called on a dead object.
    QPointer<Dialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    if (!guard) co_return std::nullopt;
    // The fields are read before deleteLater and before the result is checked, so a cancelled
    // dialog is deleted just the same.
    auto fields = guard->fields();
    guard->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return fields;
}

}  // namespace

InvoicesPage::InvoicesPage(InvoicesDeps deps, QWidget* parent) : QWidget(parent) {
    // The page is both the prompt context and the QObject parent, so the model is destroyed with
    // the page.
    model_ = new InvoicesPageModel(deps, this, this);
    // The model never creates dialogs itself; it calls these callbacks and awaits their tasks.
    model_->setEditForm([this](LocalInvoice i, QString month) { return askEdit(std::move(i), std::move(month)); });
    model_->setIssueForm([this](int type, CompanyItem c) { return askIssue(type, std::move(c)); });

    QVBoxLayout* root = page_kit::pageColumn(this);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    search_ = page_kit::searchField(QStringLiteral("搜索发票号 / 对方单位 / 备注"), this);
    searchRow->addWidget(search_, 1);
    // The keyword is copied into the model before each load, so the load always uses the field's
    // current text. Both buttons, Enter and the first deferred load share this lambda.
    const auto loadNow = [this] {
        model_->setKeyword(search_->text());
        model_->load();
    };
    // Search and Refresh run the same loadNow.
    for (const QString& label : {QStringLiteral("搜索"), QStringLiteral("刷新")}) {
        auto* b = new MacButton(label, MacButtonStyle::secondary, this);
        b->setButtonHeight(36);
        b->setOnPressed(loadNow);
        searchRow->addWidget(b);
    }
    issue_ = new MacButton(QStringLiteral("开具发票"), MacButtonStyle::primary, this);
    issue_->setButtonHeight(36);
    searchRow->addWidget(issue_);
    root->addLayout(searchRow);

    auto* periodRow = new QHBoxLayout;
    periodRow->setSpacing(6);
    const std::pair<RangeMode, const char*> modes[] = {
        {RangeMode::month, "月"}, {RangeMode::quarter, "季"}, {RangeMode::year, "年"}};
    for (const auto& [mode, label] : modes) {
        auto* chip = new ChipButton(QString::fromUtf8(label), ChipLook::soft, this);
        chip->setMinimumWidth(36);
        // The model is the connection's context, so the connection ends if the model goes first.
        connect(chip, &QAbstractButton::clicked, model_, [m = model_, mode = mode] { m->modeChip(mode); });
        // chips_ is indexed by the enum's value: month 0, quarter 1, year 2, matching the array of
        // three.
        chips_[static_cast<size_t>(mode)] = chip;
        periodRow->addWidget(chip);
    }
    periodRow->addSpacing(10);
    previous_ = new MacIconButton(MacGlyph::chevronLeft, QStringLiteral("上一期"), 14, this);
    connect(previous_, &QAbstractButton::clicked, model_, [m = model_] { m->shiftRange(-1); });
    range_ = page_kit::textLabel(QString(), 14, QFont::DemiBold, QString(), this);
    range_->setAlignment(Qt::AlignCenter);
    range_->setMinimumWidth(84);
    next_ = new MacIconButton(MacGlyph::chevronRight, QStringLiteral("下一期"), 14, this);
    connect(next_, &QAbstractButton::clicked, model_, [m = model_] { m->shiftRange(1); });
    periodRow->addWidget(previous_);
    periodRow->addWidget(range_);
    periodRow->addWidget(next_);
    periodRow->addStretch(1);
    totals_ = page_kit::textLabel(QString(), 12, QFont::Normal, QStringLiteral("secondary"), this);
    periodRow->addWidget(totals_);
    root->addLayout(periodRow);

    error_ = page_kit::errorLine(this);
    root->addWidget(error_);

    list_ = new page_kit::ListCard(10, this);
    root->addWidget(list_, 1);

    lock_ = page_kit::installSignInLock(this, deps.auth);

    connect(search_, &QLineEdit::returnPressed, model_, loadNow);
    // The clear button empties the field without Enter: the list and its totals follow it.
    connect(search_, &QLineEdit::textChanged, model_, [this, loadNow](const QString& text) {
        // This reloads only when the field became empty while a keyword is still applied. Typing
        // "abc" and loading, then clearing, reloads; typing and erasing text that was never loaded
        // does not, because the model's keyword is still empty.
        if (text.isEmpty() && !model_->keyword().isEmpty()) loadNow();
    });
    // This handler is temporary: each rebuild removes it while issuing and installs an equivalent
    // one otherwise.
    issue_->setOnPressed([m = model_] { m->startIssue(); });
    connect(model_, &InvoicesPageModel::changed, this, &InvoicesPage::rebuild);
    connect(model_, &InvoicesPageModel::toast, this, [this](const QString& t) { showTopToast(this, t); });
    connect(&deps.session, &AppSession::changed, model_, &InvoicesPageModel::followSession);
    page_kit::followBooks(model_, deps.ledger, &deps.session);
    // Called once here so the model reflects the current session before the first rebuild draws
    // it.
    model_->followSession();
    rebuild();
    // Posting with a zero delay starts the first load only after the constructor returns and the
    // event loop runs.
    QTimer::singleShot(0, model_, loadNow);
}

void InvoicesPage::changeEvent(QEvent* event) {
    // The rows and labels are created with fonts and roles at build time, so a style or palette
    // change rebuilds them all.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) rebuild();
    QWidget::changeEvent(event);
}

void InvoicesPage::rebuild() {
    const InvoicesPageModel& m = *model_;
    issue_->setVisible(m.hasCompany());
    issue_->setLabel(m.issueButtonLabel());
    // While an issue runs the button has no handler, so repeated presses do nothing until issuing
    // ends.
    if (m.issuing()) issue_->setOnPressed(nullptr);
    else issue_->setOnPressed([mm = model_] { mm->startIssue(); });
    // A chip is selected when its index equals the current mode's enum value.
    for (size_t i = 0; i < chips_.size(); ++i) chips_[i]->setSelected(static_cast<size_t>(m.mode()) == i);
    range_->setText(m.rangeLabel());
    totals_->setText(m.totalsLine());
    page_kit::showError(error_, m.errorText());

    // rows_ and spinner_ are reset alongside the list, so invoiceRow and showsSpinner never report
    // widgets from an earlier build.
    list_->clear();
    rows_.clear();
    spinner_ = nullptr;
    // Loading takes precedence: the spinner replaces both the empty hint and any invoices still
    // held from the previous load.
    if (m.loading()) {
        spinner_ = list_->showSpinner();
        return;
    }
    if (m.invoices().empty()) {
        list_->showHint(m.emptyText());
        return;
    }
    for (const LocalInvoice& invoice : m.invoices()) {
        QWidget* row = buildRow(invoice);
        list_->addRow(row);
        rows_.push_back(row);
    }
}

QWidget* InvoicesPage::buildRow(const LocalInvoice& invoice) {
    // The invoice is captured by value, so a tap edits the invoice as it was listed even after the
    // model has reloaded.
    auto* row = new page_kit::ClickRow([m = model_, invoice] { m->edit(invoice); }, list_->host());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 10, 4, 10);
    h->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const bool output = invoice.direction == kInvoiceOutput;
    head->addWidget(new StatusChip(InvoicesPageModel::directionLabel(invoice.direction),
                                   output ? StatusChipTone::positive : StatusChipTone::neutral, output, row));
    head->addWidget(page_kit::textLabel(qs(invoice.invoice_no), 14, QFont::DemiBold, QString(), row));
    head->addStretch(1);
    texts->addLayout(head);
    texts->addWidget(page_kit::textLabel(InvoicesPageModel::detailLine(invoice), 12, QFont::Normal,
                                         QStringLiteral("secondary"), row));
    // An empty counterpart shows a dash placeholder instead of a blank line.
    const QString counterpart = invoice.counterpart.empty() ? QStringLiteral("对方单位 —") : qs(invoice.counterpart);
    auto* who = page_kit::textLabel(counterpart, 13, QFont::Normal, QString(), row);
    who->setWordWrap(true);
    texts->addWidget(who);
    if (!invoice.resume.empty()) {
        auto* remark = page_kit::textLabel(qs(invoice.resume), 12, QFont::Normal, QStringLiteral("hint"), row);
        remark->setWordWrap(true);
        texts->addWidget(remark);
    }
    h->addLayout(texts, 1);

    auto* money = new QVBoxLayout;
    money->setSpacing(3);
    // The large figure is amount plus tax; an invoice with amount 100 and tax 6 shows a total of
    // 106 here and 6 on the tax line.
    auto* total = new QLabel(qs(formatFixed2(invoice.amount + invoice.tax_amount)), row);
    total->setFont(amountFont(14, QFont::DemiBold));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    money->addWidget(total);
    auto* tax = page_kit::textLabel(QStringLiteral("税额 ") + qs(formatFixed2(invoice.tax_amount)), 12, QFont::Normal,
                                    QStringLiteral("secondary"), row);
    tax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    money->addWidget(tax);
    money->addStretch(1);
    h->addLayout(money);

    auto* remove = new MacIconButton(MacGlyph::close, QStringLiteral("删除"), 12, row);
    // Deletion captures a copy of the invoice as well; the model asks for confirmation before
    // anything is written.
    connect(remove, &QAbstractButton::clicked, model_, [m = model_, invoice] { m->deleteInvoice(invoice); });
    h->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

QStringList InvoicesPage::listTexts() const { return list_->texts(); }

QWidget* InvoicesPage::invoiceRow(int index) const {
    // Negative indexes and indexes past the last row both yield null.
    return index >= 0 && index < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(index)] : nullptr;
}

QCoro::Task<std::optional<InvoiceEditFields>> InvoicesPage::askEdit(LocalInvoice invoice, QString pageMonth) {
    auto* dialog = new InvoiceEditDialog(invoice, pageMonth, this);
    // edit_ keeps the dialog reachable while it is open; being a QPointer, it clears when
    // awaitForm deletes the dialog.
    edit_ = dialog;
    // The task is returned unawaited; the model awaits it.
    return awaitForm(dialog);
}

QCoro::Task<std::optional<IssueFormFields>> InvoicesPage::askIssue(int buyerType, CompanyItem company) {
    auto* dialog = new IssueInvoiceDialog(buyerType, company, this);
    issueForm_ = dialog;
    return awaitForm(dialog);
}

}  // namespace tavrino
