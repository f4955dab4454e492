// The kit's drop-down opens with every item whole, in the dialogs that use one, at the standard and
// the largest text size. Its users: grep -rn "new MacComboBox" src (the company editor's three,
// the asset dialog's category, the ledger books' subject box and the agent's invoice form); the
// height is set in MacComboBox::showPopup, which all of them pass.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

#include "theme/app_theme.h"
#include "theme/text_scale.h"
#include "ui/pages/company/company_editor_dialog.h"
#include "ui/pages/desk/assets_page.h"
#include "widgets/mac_combo_box.h"

namespace tavrino {
namespace {

TEST(DropDownTest, EveryItemShowsWholeWhenTheListOpens) {
    struct Form {
        const char* name;
        std::function<QDialog*(QWidget*)> open;
    };
    const std::vector<Form> forms = {
        {"company editor", [](QWidget* root) { return new CompanyEditorDialog(CompanyForm{}, false, root); }},
        {"asset dialog", [](QWidget* root) { return new AssetDialog(AssetForm{}, std::nullopt, root); }},
    };
    for (double scale : {1.0, 1.25}) {
        QWidget root;
        AppTheme::apply(&root, Brightness::light, scale);
        root.resize(1200, 780);
        root.show();
        for (const Form& form : forms) {
            std::unique_ptr<QDialog> dialog(form.open(&root));
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            const QList<MacComboBox*> boxes = dialog->findChildren<MacComboBox*>();
            ASSERT_FALSE(boxes.isEmpty()) << form.name;
            for (MacComboBox* box : boxes) {
                SCOPED_TRACE(std::string(form.name) + " \"" + box->currentText().toStdString() + "\" at " +
                             std::to_string(scale));
                box->showPopup();
                QAbstractItemView* list = box->view();
                ASSERT_TRUE(list->isVisible());
                const QRect inside = list->viewport()->rect();
                const int shown = std::min(box->count(), box->maxVisibleItems());
                for (int r = 0; r < shown; ++r) {
                    const QRect row = list->visualRect(list->model()->index(r, 0));
                    EXPECT_GE(row.height(), list->fontMetrics().height()) << "row " << r;
                    EXPECT_TRUE(row.top() >= inside.top() && row.bottom() <= inside.bottom()) << "row " << r << " at " << row.y() << "+" << row.height()
                                                      << " in " << inside.height();
                }
                const QWidget* popup = list->window();
                EXPECT_TRUE(popup->screen()->availableGeometry().contains(popup->geometry()));
                box->hidePopup();
            }
        }
    }
    setTextScale(1.0);  // the scale is process-wide
}

}  // namespace
}  // namespace tavrino
