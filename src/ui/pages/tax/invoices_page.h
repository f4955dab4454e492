#pragma once
// The invoice ledger page ("invoices"): search row with the issue button, the month / quarter /
// year range with its totals, and the invoice list (a tap edits, the cross deletes). Locked while
// no user is signed in or the account is offline.
//
// A thin widget over InvoicesPageModel, which holds the state and runs the actions; the page owns
// the edit and issue dialogs, reachable by tests while they are open.
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <optional>
#include <vector>

#include "ui/pages/tax/invoice_dialogs.h"
#include "ui/pages/tax/invoices_page_model.h"

class QLabel;
class QLineEdit;

namespace tavrino {

class ChipButton;
class MacButton;
class MacIconButton;

namespace page_kit {
class ListCard;
class PageCover;
}

class InvoicesPage : public QWidget {
    Q_OBJECT
public:
    explicit InvoicesPage(InvoicesDeps deps, QWidget* parent = nullptr);

    InvoicesPageModel* model() const { return model_; }
    QLineEdit* searchField() const { return search_; }
    MacButton* issueButton() const { return issue_; }
    ChipButton* modeChip(InvoicesPageModel::RangeMode mode) const { return chips_[static_cast<size_t>(mode)]; }
    MacIconButton* previousButton() const { return previous_; }
    MacIconButton* nextButton() const { return next_; }
    QLabel* rangeLabel() const { return range_; }
    QLabel* totalsLabel() const { return totals_; }
    QLabel* errorLabel() const { return error_; }
    page_kit::PageCover* signInLock() const { return lock_; }
    // The texts shown in the list area, and one invoice row (null past the end).
    QStringList listTexts() const;
    QWidget* invoiceRow(int index) const;
    bool showsSpinner() const { return spinner_ != nullptr; }

    InvoiceEditDialog* editDialog() const { return edit_; }
    IssueInvoiceDialog* issueDialog() const { return issueForm_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* buildRow(const LocalInvoice& invoice);
    QCoro::Task<std::optional<InvoiceEditFields>> askEdit(LocalInvoice invoice, QString pageMonth);
    QCoro::Task<std::optional<IssueFormFields>> askIssue(int buyerType, CompanyItem company);

    InvoicesPageModel* model_;
    QLineEdit* search_;
    MacButton* issue_;
    std::array<ChipButton*, 3> chips_{};
    MacIconButton* previous_;
    MacIconButton* next_;
    QLabel* range_;
    QLabel* totals_;
    QLabel* error_;
    page_kit::ListCard* list_;
    QWidget* spinner_ = nullptr;
    std::vector<QWidget*> rows_;
    page_kit::PageCover* lock_;
    QPointer<InvoiceEditDialog> edit_;
    QPointer<IssueInvoiceDialog> issueForm_;
};

}  // namespace tavrino
