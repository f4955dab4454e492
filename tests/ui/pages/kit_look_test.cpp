// What the kit's labels look like on screen: the refusal line of every form in the theme's error
// colour, and words a wrapped line must keep whole.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

#include "models/company.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "ui/pages/company/company_editor_dialog.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/tax/invoice_dialogs.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

// The label below `w` whose text reads `text`.
QLabel* labelReading(const QWidget* w, const QString& text) {
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->isHidden() && withoutJoiners(l->text()) == text) return l;
    return nullptr;
}

// Each form refuses an empty submit: its refusal line is drawn in the theme's error colour (the
// light theme's is a dark grey, the dark theme's a red), never in the plain text colour.
TEST(KitLookTest, EveryFormsRefusalIsInTheErrorColourInBothThemes) {
    struct Form {
        const char* name;
        std::function<std::pair<QDialog*, QString>(QWidget*)> refuse;  // the dialog and the refusal shown
    };
    const std::vector<Form> forms = {
        {"company editor",
         [](QWidget* root) {
             auto* d = new CompanyEditorDialog(CompanyForm{}, true, root);
             d->show();
             d->accept();
             return std::pair<QDialog*, QString>(d, d->refusalOf(CompanyField::taxId));
         }},
        {"invoice edit",
         [](QWidget* root) {
             auto* d = new InvoiceEditDialog(LocalInvoice{}, QStringLiteral("2026-11"), root);
             d->show();
             d->accept();
             QString shown;
             for (EditField f : {EditField::direction, EditField::invoiceNo, EditField::invoiceDate, EditField::period,
                                 EditField::amount, EditField::taxAmount})
                 if (shown.isEmpty()) shown = d->refusalOf(f);
             return std::pair<QDialog*, QString>(d, shown);
         }},
        {"blue invoice",
         [](QWidget* root) {
             auto* d = new IssueInvoiceDialog(0, CompanyItem{}, root);
             d->show();
             d->accept();
             return std::pair<QDialog*, QString>(d, d->refusalOf(IssueField::buyerName));
         }},
    };
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        QWidget root;
        AppTheme::apply(&root, b, 1.0);
        root.resize(900, 700);
        root.show();
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(form.name) + (b == Brightness::light ? " light" : " dark"));
            const auto [dialog, refusal] = form.refuse(&root);
            ASSERT_FALSE(refusal.isEmpty());
            QLabel* line = labelReading(dialog, refusal);
            ASSERT_NE(line, nullptr);
            line->ensurePolished();
            const QColor drawn = line->palette().color(line->foregroundRole());
            EXPECT_EQ(drawn, MacPalette::of(b).danger);
            EXPECT_NE(drawn, MacPalette::of(b).primaryLabel);
            delete dialog;
        }
    }
}

// The line breaks Qt chooses for `label`'s text at `width`: where each line starts.
std::vector<int> lineStarts(const QLabel* label, int width) {
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// True when some line of `label`, laid out at any width from narrow to wide, starts inside `word`.
bool splitsAnywhere(const QLabel* label, const QString& word) {
    const QString text = label->text();
    for (int width = 40; width <= 400; width += 3) {
        for (int start : lineStarts(label, width)) {
            // Where the word lies in the text as laid out (with its joiners).
            const QString before = withoutJoiners(text.left(start));
            const QString plain = withoutJoiners(text);
            for (qsizetype at = plain.indexOf(word); at >= 0; at = plain.indexOf(word, at + 1))
                if (before.size() > at && before.size() < at + word.size()) return true;
        }
    }
    return false;
}

// The month and "入库" stay whole on every wrapped line the kit fills, whatever the width, and read
// as they were given.
TEST(KitLookTest, WrappedLinesKeepMonthsAndTermsWhole) {
    QWidget root;
    AppTheme::apply(&root, Brightness::light, 1.0);
    root.resize(900, 700);
    auto* column = new QVBoxLayout(&root);
    const QString text = QStringLiteral("甲公司 · 入库属期 2026年11月（可在「设置」修改） · 上传后刷新状态入库；2026年第4季度、2026年度");

    QLabel* error = page_kit::errorLine(&root);
    page_kit::showError(error, text);
    column->addWidget(error);
    page_kit::ListCard card(0, &root);
    QLabel* hint = card.showHint(text);
    hint->setWordWrap(true);
    column->addWidget(&card);
    page_kit::FormRefusals refusals;
    QLabel* refusal = refusals.addLine(0, &root);
    refusals.show(0, text);
    column->addWidget(refusal);
    root.show();
    showTopToast(&root, text);
    TopSnackBanner* toast = currentTopToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), text);

    const std::vector<std::pair<const char*, QLabel*>> labels = {
        {"error line", error}, {"list hint", hint}, {"refusal", refusal}, {"toast", toast->findChild<QLabel*>()}};
    for (const auto& [name, label] : labels) {
        SCOPED_TRACE(name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(withoutJoiners(label->text()), text);
        for (const QString& word : {QStringLiteral("2026年11月"), QStringLiteral("入库"), QStringLiteral("2026年第4季度"),
                                    QStringLiteral("2026年度")})
            EXPECT_FALSE(splitsAnywhere(label, word)) << word.toStdString();
    }
    EXPECT_EQ(refusals.shown(0), text);
    EXPECT_TRUE(page_kit::shownTexts(&root).contains(text));
    // Joined once however often the text passes.
    EXPECT_EQ(keepWordsWhole(keepWordsWhole(text)), keepWordsWhole(text));
}

}  // namespace
}  // namespace tavrino
