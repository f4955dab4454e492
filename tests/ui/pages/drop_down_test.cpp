// The kit's drop-down opens below its box with every item whole, in every form that uses one, at
// the standard and the largest text size. Its users: grep -rn "new MacComboBox" src (the company
// editor's three, the asset dialog's category, the ledger books' subject box and the agent's
// invoice form's three); the height is set in MacComboBox::showPopup, which all of them pass.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "local/local_ledger.h"
#include "theme/app_theme.h"
#include "theme/text_scale.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/books/ledger_books_tables.h"
#include "ui/pages/company/company_editor_dialog.h"
#include "ui/pages/desk/assets_page.h"
#include "qt/run_task.h"
#include "ui/shell_fixture.h"
#include "widgets/mac_combo_box.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

// Opens the list of `box` and checks it: below the box, on the screen, each row whole.
void expectOpensBelowWhole(MacComboBox* box) {
    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    const QRect inside = list->viewport()->rect();
    const int shown = std::min(box->count(), box->maxVisibleItems());
    ASSERT_GT(shown, 0);
    for (int r = 0; r < shown; ++r) {
        const QRect row = list->visualRect(list->model()->index(r, 0));
        EXPECT_GE(row.height(), list->fontMetrics().height()) << "row " << r;
        EXPECT_TRUE(row.top() >= inside.top() && row.bottom() <= inside.bottom())
            << "row " << r << " at " << row.y() << "+" << row.height() << " in " << inside.height();
    }
    const QWidget* popup = list->window();
    EXPECT_TRUE(popup->screen()->availableGeometry().contains(popup->geometry()));
    // A list under the box, as the field look has it, never one laid over the box; above it only
    // where the screen has no room for the list below.
    const QRect at(box->mapToGlobal(QPoint(0, 0)), box->size());
    const QRect opened = popup->geometry();
    const bool roomBelow = at.bottom() + opened.height() <= popup->screen()->availableGeometry().bottom();
    const std::string where = "list at " + std::to_string(opened.top()) + "+" + std::to_string(opened.height()) + ", box " +
                              std::to_string(at.top()) + "+" + std::to_string(at.height());
    if (roomBelow) EXPECT_GE(opened.top(), at.bottom()) << where;
    else EXPECT_LT(opened.bottom(), at.top()) << where;
    box->hidePopup();
}

TEST(DropDownTest, EveryItemShowsWholeBelowTheBoxWhenTheListOpens) {
    struct Form {
        const char* name;
        std::function<QDialog*(QWidget*)> open;
    };
    DialogPrompter prompter;
    std::vector<QCoro::Task<std::optional<executor::InvoiceForm>>> steps;  // end once their dialog is gone
    const std::vector<Form> forms = {
        {"company editor", [](QWidget* root) { return new CompanyEditorDialog(CompanyForm{}, false, root); }},
        {"asset dialog", [](QWidget* root) { return new AssetDialog(AssetForm{}, std::nullopt, root); }},
        {"agent invoice form",
         [&](QWidget* root) -> QDialog* {
             executor::InvoiceForm prefill;
             prefill.taxRate = 0.03;
             steps.push_back(prompter.invoiceForm(root, "甲公司", prefill));
             QDialog* d = nullptr;
             for (auto* w : root->findChildren<QDialog*>())
                 if (w->windowTitle() == QStringLiteral("填写开票信息")) d = w;
             return d;
         }},
    };
    for (double scale : {1.0, 1.25}) {
        QWidget root;
        AppTheme::apply(&root, Brightness::light, scale);
        root.resize(1200, 780);
        root.show();
        for (const Form& form : forms) {
            std::unique_ptr<QDialog> dialog(form.open(&root));
            ASSERT_NE(dialog, nullptr) << form.name;
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            const QList<MacComboBox*> boxes = dialog->findChildren<MacComboBox*>();
            ASSERT_FALSE(boxes.isEmpty()) << form.name;
            for (MacComboBox* box : boxes) {
                SCOPED_TRACE(std::string(form.name) + " \"" + box->currentText().toStdString() + "\" at " +
                             std::to_string(scale));
                expectOpensBelowWhole(box);
            }
        }
    }
    setTextScale(1.0);  // the scale is process-wide
}

class DropDownBooksTest : public test::ShellFixture {};

TEST_F(DropDownBooksTest, TheBooksSubjectBoxOpensBelowWithEveryItemWhole) {
    const std::string tax = "91330100DROPDOWN1";
    selectNewCompany("甲公司", tax);
    const auto line = [](const std::string& code, const std::string& name, int side) {
        LocalVoucherEntry e;
        e.class_id = code;
        e.class_name = name;
        e.class_side = side;
        e.amount = "100";
        return e;
    };
    test::runTask(ledger->run([&](LocalLedger& l) {
        return l._insertManualVoucher(tax, "2024-01", "2024-01-05", "收到投资款",
                                      {line("1002", "银行存款", 0), line("3001", "实收资本", 1)}, 0);
    }));
    session.setPeriod("2024-01");
    for (double scale : {1.0, 1.25}) {
        auto root = window();
        AppTheme::apply(root.get(), Brightness::light, scale);
        root->resize(967, 728);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new LedgerBooksPage(LedgerBooksDeps{*ledger, session}, root.get());
        layout->addWidget(page);
        root->show();
        ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
        page->tabChip(LedgerTab::detail)->click();
        ASSERT_TRUE(waitFor([&] {
            return !page->model()->loading() && page->subjectBox()->isVisible() && page->subjectBox()->count() > 0;
        }));
        auto* box = qobject_cast<MacComboBox*>(page->subjectBox());
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE("subject box at " + std::to_string(scale));
        expectOpensBelowWhole(box);
    }
    setTextScale(1.0);
}

}  // namespace
}  // namespace tavrino
