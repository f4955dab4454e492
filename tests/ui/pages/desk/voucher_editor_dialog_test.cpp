// The manual voucher editor: its starting values, lines, month picker and keyboard, the draft it
// hands on, and saving through the worker into a real ledger file, refusals included.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QVBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <functional>

#include "core/temp_dir.h"
#include "local/local_ledger.h"
#include "qt/run_task.h"
#include "qt/test_waits.h"
#include "session/ledger_worker.h"
#include "theme/app_theme.h"
#include "ui/fake_prompter.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "util/period_util.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"
#include "widgets/voucher_entries_table.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using test::FakePrompter;
using test::runTask;
using test::TempDir;

// Drives VoucherEditorDialog from a themed, shown parent window that has a FakePrompter attached,
// so month picks and discard questions are answered from scripted lists (pickAnswers,
// confirmAnswers) and recorded for checks. Dialogs opened through openVoucherEditor are modal, so
// those tests queue a zero-delay QTimer lambda that finds the active modal widget and works in it
// before runTask hands back the draft. The ledger fixture adds a LocalLedger file in a TempDir
// behind a LedgerWorker, and its save actions are coroutines calling createVoucherFromDraft or
// updateVoucherFromDraft, so the refusals checked are the ledger's own. kVoucherEditorDialogTax is
// the tax id that every draft conversion and ledger call here uses. The screens tests render the
// editor and grid as pictures for a person to view.
constexpr const char* kVoucherEditorDialogTax = "91330100MA2XXXXX01";

// Builds one stored-voucher line from its side (0 debit, 1 credit, as the tests use them), subject
// code, name, amount text and an optional line resume; the other fields stay as a
// default-constructed entry has them.
LocalVoucherEntry editorEntry(int side, const char* code, const char* name, const char* amount, const char* resume = "") {
    LocalVoucherEntry e;
    e.class_side = side;
    e.class_id = code;
    e.class_name = name;
    e.amount = amount;
    e.resume = resume;
    return e;
}

// Replaces the field's whole text at once rather than typing it key by key; tests that depend on
// per-key behaviour (the completer, a selection over prefilled text) use QTest::keyClicks instead.
void type(MacTextField* f, const QString& text) { f->setText(text); }

// Each test gets its own light-themed parent window at scale 1.0, sized and shown before any
// dialog is built, with the fake prompter answering its prompts.
class VoucherEditorTest : public ::testing::Test {
protected:
    VoucherEditorTest() {
        AppTheme::apply(&window, Brightness::light, 1.0);
        // Links the fake prompter to this window, so pick and confirm prompts raised by dialogs
        // parented here come from its scripted answers and land in its picks and confirms lists.
        UiPrompter::attach(&window, &prompter);
        window.resize(1180, 720);
        window.show();
    }

    // The default page period 2024-05 is why a new voucher's date reads 2024-05-31; passing a
    // voucher opens it for editing. The dialog is built but not shown, so tests that need focus or
    // visibility call show() themselves.
    std::unique_ptr<VoucherEditorDialog> editor(std::optional<LocalVoucher> v = std::nullopt,
                                                std::string period = "2024-05") {
        auto d = std::make_unique<VoucherEditorDialog>(&window, std::move(v), std::move(period));
        return d;
    }

    QWidget window;
    FakePrompter prompter;
};

TEST_F(VoucherEditorTest, NewVoucherStartsWithCashAndBankOnThePeriodsLastDay) {
    auto d = editor();
    EXPECT_EQ(d->titleLabel()->text(), QStringLiteral("手工录入凭证"));
    // The default date is the page period's last day: May has 31 days, so 2024-05 gives
    // 2024-05-31.
    EXPECT_EQ(d->dateField()->text(), QStringLiteral("2024-05-31"));
    EXPECT_EQ(d->dateField()->lineEdit()->placeholderText(), QStringLiteral("YYYY-MM（入库为属期末日）"));
    EXPECT_EQ(d->resumeField()->text(), QString());
    ASSERT_EQ(d->lineCount(), 2);
    // Opening lines: cash on side 0 and bank on side 1, both with empty amounts.
    EXPECT_EQ(d->line(0)->entry(), (EntryDraft{"1001", "库存现金", 0, ""}));
    EXPECT_EQ(d->line(1)->entry(), (EntryDraft{"1002", "银行存款", 1, ""}));
    EXPECT_EQ(d->line(1)->heading()->text(), QStringLiteral("分录 2"));
    EXPECT_EQ(d->line(0)->codeField()->captionLabel()->text(), QStringLiteral("科目编码"));

    // An unreadable page period starts on the last day of the current month.
    auto other = editor(std::nullopt, "not a month");
    // Compared against the month computed at run time, so the check holds whatever day the test
    // runs.
    EXPECT_EQ(other->dateField()->text().toStdString(), PeriodUtil::periodEndDate(PeriodUtil::currentMonth()));
}

TEST_F(VoucherEditorTest, ExistingVoucherStartsWithItsOwnValues) {
    LocalVoucher v;
    v.id = 7;
    v.voucher_no = 12;
    v.date_record = "2024-03-09";
    v.resume = "报销差旅费";
    // The third line's amount is "0"; it still loads as a line, so zero amounts are not dropped
    // when a voucher is opened.
    v.entries = {editorEntry(0, "6602", "管理费用", "300"), editorEntry(1, "1001", "库存现金", "300"), editorEntry(0, "2221", "应交税费", "0")};
    auto d = editor(v);
    // The title and the window title both carry the voucher number after 记-.
    EXPECT_EQ(d->titleLabel()->text(), QStringLiteral("修改凭证 记-12"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("修改凭证 记-12"));
    EXPECT_EQ(d->dateField()->text(), QStringLiteral("2024-03-09"));
    EXPECT_EQ(d->resumeField()->text(), QStringLiteral("报销差旅费"));
    ASSERT_EQ(d->lineCount(), 3);
    EXPECT_EQ(d->line(2)->entry(), (EntryDraft{"2221", "应交税费", 0, "0"}));

    // Without a date or lines the new-voucher defaults fill in.
    v.date_record.clear();
    v.entries.clear();
    // v still has id 7 and number 12; only the date and the lines fall back to the defaults.
    auto bare = editor(v);
    EXPECT_EQ(bare->dateField()->text(), QStringLiteral("2024-05-31"));
    EXPECT_EQ(bare->lineCount(), 2);
}

TEST_F(VoucherEditorTest, AddedLinesAlternateSidesAndOnlyMoreThanTwoCanBeRemoved) {
    auto d = editor();
    d->show();
    d->line(1)->sideSelector()->setSide(0);  // both debit now
    // With two lines no remove button shows: a voucher keeps at least two lines.
    EXPECT_FALSE(d->line(0)->removeButton()->isVisibleTo(d.get()));
    // Two debit lines: the third takes the credit side, which the voucher lacks; then by position.
    d->addLine();
    d->addLine();
    ASSERT_EQ(d->lineCount(), 4);
    EXPECT_EQ(d->line(2)->sideSelector()->side(), 1);
    EXPECT_EQ(d->line(3)->sideSelector()->side(), 1);
    EXPECT_EQ(d->line(3)->heading()->text(), QStringLiteral("分录 4"));
    // At four lines every remove button shows, the first two lines' included.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(d->line(i)->removeButton()->isVisibleTo(d.get())) << i;
    EXPECT_EQ(d->line(0)->removeButton()->toolTip(), QStringLiteral("删除行"));
    // The new line takes the keyboard.
    EXPECT_EQ(d->focusWidget(), d->line(3)->codeField()->lineEdit());

    type(d->line(2)->codeField(), QStringLiteral("6602"));
    d->line(0)->removeButton()->click();
    ASSERT_EQ(d->lineCount(), 3);
    EXPECT_EQ(d->line(0)->entry().classId, "1002");
    EXPECT_EQ(d->line(1)->entry().classId, "6602");
    EXPECT_EQ(d->line(1)->heading()->text(), QStringLiteral("分录 2"));
    // Back at two lines the remove buttons hide again.
    d->removeLine(2);
    ASSERT_EQ(d->lineCount(), 2);
    EXPECT_FALSE(d->line(0)->removeButton()->isVisibleTo(d.get()));
    // Calling removeLine directly at two lines is ignored too, not only hidden from the user: the
    // count stays 2.
    d->removeLine(0);
    EXPECT_EQ(d->lineCount(), 2);
}

TEST(VoucherDateTest, BusinessMonthBecomesTheVoucherDate) {
    struct Case {
        const char* typed;
        const char* date;
    };
    // A month alone, with -, /, ., no separator or 年月, becomes that month's last day, leap years
    // counted (2024-2 → 2024-02-29, 2023-2 → 2023-02-28). A full day is trimmed and kept, with
    // text after it dropped; anything else, a day in 年月日 form, month 13 or empty input included,
    // comes back unchanged.
    for (const Case& c : {Case{"2024-2", "2024-02-29"}, Case{"2023-2", "2023-02-28"}, Case{"2024/5", "2024-05-31"},
                          Case{"2024.11", "2024-11-30"}, Case{"202406", "2024-06-30"}, Case{"2024年5月", "2024-05-31"},
                          Case{" 2024-03-15 ", "2024-03-15"}, Case{"2024-03-15 下午", "2024-03-15"},
                          Case{"2024年3月15日", "2024年3月15日"}, Case{"abc", "abc"}, Case{"2024-13", "2024-13"},
                          Case{"", ""}}) {
        EXPECT_EQ(normalizeVoucherDate(c.typed), c.date) << c.typed;
    }
    // defaultDateForPeriod reads 年月 periods as well, and an empty period falls back to the current
    // month's last day.
    EXPECT_EQ(defaultDateForPeriod("2024-02"), "2024-02-29");
    EXPECT_EQ(defaultDateForPeriod("2024年12月"), "2024-12-31");
    EXPECT_EQ(defaultDateForPeriod(""), PeriodUtil::periodEndDate(PeriodUtil::currentMonth()));
}

TEST_F(VoucherEditorTest, PickerPutsTheChosenMonthsLastDayIntoTheField) {
    auto d = editor();
    // The field holds a full day; the picker is handed that text unchanged as its initial period.
    type(d->dateField(), QStringLiteral("2024-05-31"));
    // Two scripted answers: the button click takes 2024-02, and the direct pickMonth call below
    // takes nullopt, a cancelled pick.
    prompter.pickAnswers = {std::string("2024-02"), std::nullopt};
    d->calendarButton()->click();
    ASSERT_EQ(prompter.picks.size(), 1u);
    EXPECT_EQ(prompter.picks[0].title, QStringLiteral("选择业务年月"));
    EXPECT_EQ(prompter.picks[0].initialPeriod, "2024-05-31");
    // 2024-02 becomes 2024-02-29, the leap-year month end.
    EXPECT_EQ(d->dateField()->text(), QStringLiteral("2024-02-29"));
    runTask(d->pickMonth());  // cancelled: nothing changes
    EXPECT_EQ(d->dateField()->text(), QStringLiteral("2024-02-29"));
}

TEST_F(VoucherEditorTest, DraftDropsBlankLinesTrimsAndNumbersLinesAsShown) {
    auto d = editor();
    // A padded month alone: trimmed and expanded to 2024-04-30 in the draft.
    type(d->dateField(), QStringLiteral(" 2024-4 "));
    type(d->resumeField(), QStringLiteral("  收到货款 "));
    // The amount keeps its thousands separator in the draft; only the surrounding spaces go.
    type(d->line(0)->amountField(), QStringLiteral(" 1,000.00 "));
    d->line(0)->sideSelector()->setSide(1);  // the cash line credits
    d->line(1)->sideSelector()->setSide(0);
    type(d->line(1)->amountField(), QStringLiteral("1000"));
    d->addLine();  // left blank: dropped whatever its side
    d->addLine();
    // A line with only a name is not blank and is kept. Its side was never set, so it has the side
    // 1 that an added line at index 3 takes.
    type(d->line(3)->nameField(), QStringLiteral("  只有名称 "));
    const VoucherDraft draft = d->currentDraft();
    EXPECT_EQ(draft.date, "2024-04-30");
    EXPECT_EQ(draft.resume, "收到货款");
    // Three lines of four: index 2 has no code, name or amount, so it is dropped even though it
    // has a side.
    ASSERT_EQ(draft.lines.size(), 3u);
    EXPECT_EQ(draft.lines[0], (EntryDraft{"1001", "库存现金", 1, "1,000.00"}));
    EXPECT_EQ(draft.lines[2], (EntryDraft{"", "只有名称", 1, ""}));

    // In the editor's order, each line numbered as its heading reads (the blank 分录 3 counted);
    // the ledger puts the debits first when it stores them.
    const auto entries = draft.toEntries(kVoucherEditorDialogTax, 42);
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::pair<std::string, int64_t>> lines;
    for (const auto& e : entries) lines.emplace_back(e.class_id, e.line_no);
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, int64_t>>{{"1001", 1}, {"1002", 2}, {"", 4}}));
    // Each entry carries voucher id 42, the tax id and the trimmed voucher resume, with id 0.
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].voucher_id, 42);
        EXPECT_EQ(entries[i].tax_id, kVoucherEditorDialogTax);
        EXPECT_EQ(entries[i].resume, "收到货款");
        EXPECT_EQ(entries[i].id, 0);
    }
}

TEST_F(VoucherEditorTest, TabFollowsTheFormAndKeysWork) {
    auto d = editor();
    // A third line is added before showing, so the tab walk covers a line beyond the two defaults.
    d->addLine();
    d->show();
    // Focus can only be placed and moved once the dialog is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    // From the date field each Tab must land on the next widget in reading order: calendar button,
    // resume, then each line's side selector, code, name, amount and remove button, and last add,
    // cancel and save.
    d->dateField()->lineEdit()->setFocus();
    std::vector<QWidget*> expected{d->calendarButton(), d->resumeField()->lineEdit()};
    for (int i = 0; i < d->lineCount(); ++i) {
        auto* l = d->line(i);
        for (QWidget* w : {static_cast<QWidget*>(l->sideSelector()), static_cast<QWidget*>(l->codeField()->lineEdit()),
                           static_cast<QWidget*>(l->nameField()->lineEdit()),
                           static_cast<QWidget*>(l->amountField()->lineEdit()), static_cast<QWidget*>(l->removeButton())})
            expected.push_back(w);
    }
    expected.push_back(d->addLineButton());
    expected.push_back(d->cancelButton());
    expected.push_back(d->saveButton());
    for (QWidget* w : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w);
    }

    // The side selector answers to the arrows and Space.
    auto* side = d->line(0)->sideSelector();
    side->setFocus();
    // Right moves to side 1 and Left back to 0; Space switches to the other side.
    QTest::keyClick(side, Qt::Key_Right);
    EXPECT_EQ(side->side(), 1);
    QTest::keyClick(side, Qt::Key_Left);
    EXPECT_EQ(side->side(), 0);
    QTest::keyClick(side, Qt::Key_Space);
    EXPECT_EQ(side->side(), 1);

    // Ctrl+S saves from any field (without a save action the dialog closes with the draft).
    type(d->line(1)->amountField(), QStringLiteral("5"));
    QTest::keyClick(d->line(1)->amountField()->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(d->result().has_value(), true);
    EXPECT_EQ(d->result()->lines.size(), 2u);
    // d->result() is the dialog's own accessor for the draft; the qualified QDialog::result()
    // reaches the base class's accept code, which the derived name hides.
    EXPECT_EQ(d->QDialog::result(), QDialog::Accepted);
}

// Enter moves into the next field as Tab does: a prefilled field's text is selected, so what is
// typed replaces it (3001 over 1002 gives 3001, not 30011002).
TEST_F(VoucherEditorTest, EnterIntoAPrefilledFieldSelectsItsText) {
    LocalVoucher v;
    v.voucher_word = "记";
    v.voucher_no = 3;
    v.period = "2024-05";
    v.date_record = "2024-05-31";
    v.resume = "提取备用金";
    v.entries = {editorEntry(0, "1001", "库存现金", "100"), editorEntry(1, "1002", "银行存款", "100")};
    auto d = editor(v);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    const std::pair<MacTextField*, MacTextField*> steps[] = {
        {d->dateField(), d->resumeField()},
        {d->resumeField(), d->line(0)->codeField()},
        {d->line(0)->codeField(), d->line(0)->nameField()},
        {d->line(0)->nameField(), d->line(0)->amountField()},
        {d->line(0)->amountField(), d->line(1)->codeField()},
    };
    for (size_t step = 0; step < std::size(steps); ++step) {
        const auto& [from, to] = steps[step];
        from->lineEdit()->setFocus();
        QTest::keyClick(from->lineEdit(), Qt::Key_Return);
        ASSERT_EQ(QApplication::focusWidget(), to->lineEdit()) << "step " << step;
        // Every target is prefilled from the voucher, so a selection equal to its non-empty text
        // proves the whole text was selected.
        EXPECT_FALSE(to->text().isEmpty());
        EXPECT_EQ(to->lineEdit()->selectedText(), to->text()) << "step " << step;
    }
    QTest::keyClicks(d->line(1)->codeField()->lineEdit(), QStringLiteral("3001"));
    EXPECT_EQ(d->line(1)->codeField()->text(), QStringLiteral("3001"));
}

// The suggestion list shows code and name whole, however narrow the code field.
TEST_F(VoucherEditorTest, SuggestionListIsWideEnoughForCodeAndName) {
    const std::vector<LedgerSubject> catalogue{{"2221001", "应交税费-应交增值税"}, {"2221011", "应交税费-应交个人所得税"}};
    // This overload takes the subject catalogue that feeds the code field's completer.
    auto d = std::make_unique<VoucherEditorDialog>(&window, std::nullopt, "2024-05", catalogue);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QLineEdit* code = d->line(0)->codeField()->lineEdit();
    QAbstractItemView* popup = code->completer()->popup();
    code->setFocus();
    code->clear();
    QTest::keyClicks(code, QStringLiteral("2221"));
    // The popup appears after the keystrokes are handled, so the check waits up to test::kWaitMs
    // for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, test::kWaitMs));
    EXPECT_GT(popup->width(), code->width());
    for (int row = 0; row < popup->model()->rowCount(); ++row) {
        const QModelIndex index = popup->model()->index(row, 0);
        // Text width is measured with the popup's own font, so the check follows the theme's text
        // size.
        const int text = popup->fontMetrics().horizontalAdvance(index.data().toString());
        // The item's text area (its rect less the 10 px padding a side) holds the whole text.
        EXPECT_GE(popup->viewport()->width() - 20, text) << index.data().toString().toStdString();
    }
}

// Esc on an untouched voucher closes it; with anything typed it asks, and "继续编辑" keeps everything.
TEST_F(VoucherEditorTest, EscapeAsksBeforeThrowingTypedTextAway) {
    VoucherEditorDialog* opened = nullptr;
    // openVoucherEditor runs the dialog modally inside runTask, so this zero-delay timer fires
    // once the dialog is up and works on it as the active modal widget.
    QTimer::singleShot(0, [&] {
        opened = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(opened, nullptr);
        QTest::keyClick(opened->dateField()->lineEdit(), Qt::Key_Escape);
    });
    // An untouched voucher closes on Esc with no draft and no question asked.
    EXPECT_EQ(runTask(openVoucherEditor(&window, std::nullopt, "2024-05")), std::nullopt);
    EXPECT_TRUE(prompter.confirms.empty());

    // Two answers: false for the first Esc, which keeps editing, and true for the second, which
    // discards.
    prompter.confirmAnswers = {false, true};
    bool stayed = false;
    QTimer::singleShot(0, [&] {
        opened = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(opened, nullptr);
        opened->line(0)->amountField()->lineEdit()->insert(QStringLiteral("６０"));  // as an input method commits it
        QTest::keyClick(opened->line(0)->amountField()->lineEdit(), Qt::Key_Escape);
        // The question answered "继续编辑": the editor stays with what was typed (its digits
        // half-width as they came).
        ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.confirms.size() == 1; }, test::kWaitMs));
        // Lets the dialog finish handling the refused discard before its visibility and text are
        // read.
        QCoreApplication::processEvents();
        stayed = opened->isVisible() && opened->line(0)->amountField()->text() == QStringLiteral("60");
        QTest::keyClick(opened->line(0)->amountField()->lineEdit(), Qt::Key_Escape);
    });
    // The second Esc is confirmed, so the dialog closes and yields no draft.
    EXPECT_EQ(runTask(openVoucherEditor(&window, std::nullopt, "2024-05")), std::nullopt);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(prompter.confirms.size(), 2u);
    EXPECT_EQ(prompter.confirms[0].message, QStringLiteral("凭证尚未保存，确认放弃已录入的内容？"));
    EXPECT_EQ(prompter.confirms[0].cancelText, QStringLiteral("继续编辑"));
}

// ---- against a real ledger file ----

class VoucherEditorLedgerTest : public VoucherEditorTest {
protected:
    // Each test gets a fresh ledger file in its own temporary directory; the owner is bound before
    // the ledger moves into the worker, after which these tests reach it only through worker->run.
    VoucherEditorLedgerTest() {
        auto l = std::make_unique<LocalLedger>(dir.str());
        l->bindOwner(1);
        worker = std::make_unique<LedgerWorker>(std::move(l));
    }

    // Returns a save action that files the draft as a new voucher for the given page period and
    // writes the new id through the pointer. The id is set only after the ledger accepts, so a
    // refusal leaves it empty, which the tests check.
    VoucherEditorDialog::SaveAction createInto(std::string period, std::optional<int64_t>* id) {
        return [this, period, id](VoucherDraft draft) -> QCoro::Task<void> {
            auto task = createVoucherFromDraft(*worker, std::move(draft), kVoucherEditorDialogTax, period, "张三");
            // If filing throws, the assignment below never runs and the exception travels back
            // into the dialog's submit as the refusal.
            const FiledVoucher filed = co_await std::move(task);
            *id = filed.id;
        };
    }

    // Reads a voucher back through the worker; a missing id fails the test and yields an empty
    // voucher, so the caller carries on.
    LocalVoucher stored(int64_t id) {
        auto task = worker->run([id](LocalLedger& l) { return l.getVoucherById(id); });
        auto v = runTask(std::move(task));
        EXPECT_TRUE(v.has_value());
        return v.value_or(LocalVoucher{});
    }

    // Sets the resume and the two opening lines' amounts, leaving their codes 1001 and 1002 and
    // their debit and credit sides as the dialog opened them.
    void fillPair(VoucherEditorDialog* d, const char* debit, const char* credit) {
        type(d->resumeField(), QStringLiteral("提取备用金"));
        type(d->line(0)->amountField(), QString::fromUtf8(debit));
        type(d->line(1)->amountField(), QString::fromUtf8(credit));
    }

    // Declared before worker, so the worker is destroyed first and the directory outlives the
    // ledger it holds.
    TempDir dir;
    std::unique_ptr<LedgerWorker> worker;
};

TEST_F(VoucherEditorLedgerTest, SavedThroughTheDialogIntoTheMonthItShows) {
    std::optional<int64_t> id;
    VoucherEditorDialog* opened = nullptr;
    // The picker answers 2024-03, so the date becomes 2024-03-31 and the voucher is filed in
    // March, not in the 2024-05 the save action is given.
    prompter.pickAnswers = {std::string("2024-03")};
    QTimer::singleShot(0, [&] {
        opened = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(opened, nullptr);
        opened->calendarButton()->click();  // 2024-03-31: the month shown is the month filed
        // 2,000.00 and 2000 balance once the separator is read.
        fillPair(opened, "2,000.00", "2000");
        opened->addLine();
        // Ctrl+Enter saves from any field of the active dialog.
        ASSERT_TRUE(QTest::qWaitForWindowActive(opened));
        QTest::keyClick(opened->line(1)->amountField()->lineEdit(), Qt::Key_Return, Qt::ControlModifier);
    });
    auto task = openVoucherEditor(&window, std::nullopt, "2024-05", createInto("2024-05", &id));
    // runTask returns once the dialog closes after the save is accepted, yielding the draft it
    // handed on.
    const auto draft = runTask(std::move(task));
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->date, "2024-03-31");
    ASSERT_TRUE(id.has_value());
    const LocalVoucher v = stored(*id);
    EXPECT_EQ(v.period, "2024-03");
    EXPECT_EQ(v.date_record, "2024-03-31");
    // The first voucher in an empty ledger gets number 1.
    EXPECT_EQ(v.voucher_no, 1);
    EXPECT_EQ(v.resume, "提取备用金");
    ASSERT_EQ(v.entries.size(), 2u);  // the blank third line was dropped
    EXPECT_EQ(v.entries[0].class_id, "1001");
    EXPECT_EQ(v.entries[0].class_side, 0);
    EXPECT_EQ(v.entries[1].class_id, "1002");
    // The voucher's resume is copied onto each stored line.
    EXPECT_EQ(v.entries[1].resume, "提取备用金");
}

TEST_F(VoucherEditorLedgerTest, RefusalsKeepTheDialogOpenWithWhatWasTyped) {
    std::optional<int64_t> id;
    struct Case {
        const char* debit;
        const char* credit;
        bool blankSecondLine;
        bool closeMonth;
        const char* message;
    };
    const Case cases[] = {
        {"100", "90", false, false, "借贷不平衡：借 100.00 / 贷 90.00"},
        {"100", "", true, false, "至少需要两行分录"},
        {"100", "100", false, true, "期间 2024-05 已结账，不可增改凭证"},
    };
    for (const Case& c : cases) {
        if (c.closeMonth) {
            auto close = worker->run([](LocalLedger& l) {
                // Marks 2024-05 closed for this tax id by writing its period row directly; being
                // the last case, the closed month cannot affect the others.
                l.db().prepare("INSERT OR REPLACE INTO local_periods (tax_id, period, closed, closed_at) VALUES (?, '2024-05', 1, '2024-06-01T00:00:00.000')")
                    .bind(1, std::string(kVoucherEditorDialogTax))
                    .exec();
            });
            runTask(std::move(close));
        }
        auto d = editor();
        d->setSaveAction(createInto("2024-05", &id));
        d->show();
        fillPair(d.get(), c.debit, c.credit);
        if (c.blankSecondLine) {
            // A code of a single space still counts as blank, so with no name and no amount the
            // line is dropped.
            type(d->line(1)->codeField(), QStringLiteral(" "));
            type(d->line(1)->nameField(), QString());
        }
        // submit awaits the save action; on a refusal it returns with the dialog still shown and
        // saving() back to false.
        runTask(d->submit());
        EXPECT_TRUE(d->isVisible()) << c.message;
        EXPECT_FALSE(d->result().has_value());
        EXPECT_FALSE(d->saving());
        ASSERT_NE(currentTopToast(), nullptr);
        // The same message shows both as a top toast and in the dialog's error label.
        EXPECT_EQ(currentTopToast()->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(d->errorLabel()->text(), QString::fromUtf8(c.message));
        EXPECT_TRUE(d->errorLabel()->isVisible());
        EXPECT_EQ(d->line(0)->amountField()->text(), QString::fromUtf8(c.debit));
        EXPECT_EQ(d->resumeField()->text(), QStringLiteral("提取备用金"));
    }
    // No case got past the ledger: no id was written and nothing is stored.
    EXPECT_FALSE(id.has_value());
    auto count = worker->run([](LocalLedger& l) { return l.listVouchers(kVoucherEditorDialogTax).size(); });
    EXPECT_EQ(runTask(std::move(count)), 0u);
}

// A refusal names the line by the number the editor shows, however the ledger orders the lines
// (debits first) and whatever blank lines were left out.
TEST_F(VoucherEditorLedgerTest, ARefusalNamesTheLineAsTheEditorNumbersIt) {
    struct Case {
        int blankLines;  // blank lines added before the faulty one
        int64_t side;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, "分录 3 缺少科目"},  // a debit line after the credit one: stored second
        {0, 1, "分录 3 缺少科目"},
        {1, 0, "分录 4 缺少科目"},
    };
    for (const Case& c : cases) {
        std::optional<int64_t> id;
        auto d = editor();
        d->setSaveAction(createInto("2024-05", &id));
        d->show();
        fillPair(d.get(), "100", "100");
        for (int i = 0; i < c.blankLines; ++i) d->addLine();
        d->addLine();
        // The last line is the faulty one: a side and an amount of 5, but no code or name.
        VoucherLineEditor* faulty = d->line(d->lineCount() - 1);
        faulty->sideSelector()->setSide(c.side);
        type(faulty->amountField(), QStringLiteral("5"));
        runTask(d->submit());
        EXPECT_EQ(d->errorLabel()->text(), QString::fromUtf8(c.message));
        EXPECT_FALSE(id.has_value());
    }
}

// Both kinds of refusal that name a line (the editor's own for an amount that is no number, the
// ledger's for a line without a subject, or with an amount past the bound) call it "分录 N" as its
// heading does, mark that line and put the cursor in its field at fault.
TEST_F(VoucherEditorLedgerTest, ARefusalMarksAndFocusesTheLineItNames) {
    struct Case {
        const char* what;
        const char* code;
        const char* amount;
        const char* message;
        bool codeAtFault;
    };
    // The first case is refused by the editor before any save; the other two come from the ledger.
    // 1000000000000 is exactly 1 万亿, so it fails a bound the amount must stay below.
    const Case cases[] = {
        {"an amount that is no number", "1001", "abc", "分录 3 的金额不是数字，请填写数字金额", false},
        {"no subject", "", "5", "分录 3 缺少科目", true},
        {"an amount past the bound", "1001", "1000000000000", "分录 3 金额超出上限（须小于 1 万亿元）", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<int64_t> id;
        auto d = editor();
        d->setSaveAction(createInto("2024-05", &id));
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        fillPair(d.get(), "100", "100");
        d->addLine();
        VoucherLineEditor* named = d->line(2);
        type(named->codeField(), QString::fromUtf8(c.code));
        type(named->amountField(), QString::fromUtf8(c.amount));
        // Focus starts on another line, so moving the cursor to the named field is the dialog's
        // doing.
        d->line(0)->codeField()->lineEdit()->setFocus();
        runTask(d->submit());
        EXPECT_FALSE(id.has_value());
        EXPECT_EQ(d->errorLabel()->text(), QString::fromUtf8(c.message));
        for (int i = 0; i < d->lineCount(); ++i) {
            // Only line index 2 is marked, and only in its field at fault.
            EXPECT_EQ(d->line(i)->codeMarked(), i == 2 && c.codeAtFault) << i;
            EXPECT_EQ(d->line(i)->amountMarked(), i == 2 && !c.codeAtFault) << i;
        }
        QLineEdit* faulty = (c.codeAtFault ? named->codeField() : named->amountField())->lineEdit();
        EXPECT_EQ(QApplication::focusWidget(), faulty);
        // The pixel at the middle of the line's top edge is its border, drawn in the palette's
        // danger colour.
        EXPECT_EQ(named->grab().toImage().pixelColor(named->width() / 2, 0), MacPalette::light().danger);
        // Correcting the field takes its mark away.
        faulty->selectAll();
        QTest::keyClicks(faulty, QStringLiteral("1"));
        EXPECT_FALSE(named->codeMarked() || named->amountMarked());
    }
}

// A date that is no day is refused under the date field, which takes the focus, as a line's fault
// is shown on its line: for a new voucher and for an edit left without a date. Correcting the date
// takes the refusal away.
TEST_F(VoucherEditorLedgerTest, ADateThatIsNoDayIsRefusedUnderTheDateField) {
    auto create = worker->run([](LocalLedger& l) {
        return l.createManualVoucher(kVoucherEditorDialogTax, "2024-05", "2024-05-10", "备用金",
                                     {editorEntry(0, "1001", "库存现金", "80"), editorEntry(1, "1002", "银行存款", "80")},
                                     "张三");
    });
    const int64_t existing = runTask(std::move(create));
    const QString refusal = QStringLiteral("凭证日期须为有效日期（YYYY-MM-DD）");
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit" : "new");
        std::optional<int64_t> id;
        auto d = editing ? editor(stored(existing)) : editor();
        if (editing) {
            d->setSaveAction([this, existing](VoucherDraft draft) -> QCoro::Task<void> {
                auto task = updateVoucherFromDraft(*worker, std::move(draft), existing, kVoucherEditorDialogTax, "李四");
                co_await std::move(task);
            });
        } else {
            d->setSaveAction(createInto("2024-05", &id));
        }
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        fillPair(d.get(), "100", "100");
        // New: 2024-02-30 is no day, since February has at most 29. Edit: the date is emptied, and
        // an empty date is refused the same way.
        type(d->dateField(), editing ? QString() : QStringLiteral("2024-02-30"));
        d->line(0)->codeField()->lineEdit()->setFocus();
        runTask(d->submit());
        EXPECT_FALSE(d->result().has_value());
        EXPECT_EQ(currentTopToast()->message(), refusal);
        EXPECT_EQ(d->dateRefusal(), refusal);
        // The date refusal sits under the date field, not in the error label, which stays hidden.
        EXPECT_TRUE(d->errorLabel()->isHidden());
        EXPECT_EQ(QApplication::focusWidget(), d->dateField()->lineEdit());
        EXPECT_FALSE(d->line(0)->codeMarked() || d->line(0)->amountMarked());
        // Typing any character clears the refusal, even though the date it leaves is still no day.
        QTest::keyClicks(d->dateField()->lineEdit(), QStringLiteral("x"));
        EXPECT_EQ(d->dateRefusal(), QString());
    }
    // The refused edit left the stored date as it was.
    EXPECT_EQ(stored(existing).date_record, "2024-05-10");
}

// The sums beside the buttons grow as amounts are typed; the dialog keeps its width, so that "保存"
// stays under the pointer, and the sums show whole, at both text sizes.
TEST_F(VoucherEditorTest, GrowingSumsKeepTheWidthAndShowWhole) {
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        AppTheme::apply(&window, Brightness::light, scale);
        auto d = editor();
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        // Width and the save button's screen position are taken once, before any amount is typed.
        const int width = d->width();
        const QPoint save = d->saveButton()->mapToGlobal(QPoint(0, 0));
        // Amounts grow from one digit to 999999999999.99, just under the 1 万亿 bound, each against
        // a credit of 1.
        for (const char* amount : {"8", "12345.67", "99999999.99", "999999999999.99"}) {
            type(d->line(0)->amountField(), QString::fromUtf8(amount));
            type(d->line(1)->amountField(), QStringLiteral("1"));
            QApplication::processEvents();
            EXPECT_EQ(d->width(), width) << amount;
            EXPECT_EQ(d->saveButton()->mapToGlobal(QPoint(0, 0)), save) << amount;
            QLabel* totals = d->totalsLabel();
            // heightForWidth at the label's present width must fit in its height, so the wrapped
            // sums are not clipped.
            EXPECT_LE(totals->heightForWidth(totals->width()), totals->height()) << amount;
        }
    }
    AppTheme::apply(&window, Brightness::light, 1.0);
}

TEST_F(VoucherEditorLedgerTest, EditReplacesLinesAndKeepsPeriodAndNumber) {
    auto create = worker->run([](LocalLedger& l) {
        return l.createManualVoucher(kVoucherEditorDialogTax, "2024-05", "2024-05-10", "旧摘要",
                                     {editorEntry(0, "6602", "管理费用", "80", "自己的摘要"), editorEntry(1, "1001", "库存现金", "80", "另一条")},
                                     "张三");
    });
    const int64_t id = runTask(std::move(create));
    LocalVoucher v = stored(id);

    // The page period 2024-01 differs from the voucher's 2024-05; the stored period is kept, not
    // the page's.
    auto d = editor(v, "2024-01");
    EXPECT_EQ(d->line(0)->entry(), (EntryDraft{"6602", "管理费用", 0, "80"}));
    type(d->dateField(), QStringLiteral("2024-05-20"));
    type(d->resumeField(), QStringLiteral("  办公用品 "));
    d->addLine();
    type(d->line(2)->codeField(), QStringLiteral("2221"));
    type(d->line(2)->nameField(), QStringLiteral("应交税费"));
    type(d->line(2)->amountField(), QStringLiteral("10.40"));
    // The new 2221 line is set to debit, so debits come to 80 + 10.40 = 90.40, matching the credit
    // typed next.
    d->line(2)->sideSelector()->setSide(0);
    type(d->line(1)->amountField(), QStringLiteral("90.40"));
    d->setSaveAction([this, id](VoucherDraft draft) -> QCoro::Task<void> {
        auto task = updateVoucherFromDraft(*worker, std::move(draft), id, kVoucherEditorDialogTax, "李四");
        co_await std::move(task);
    });
    runTask(d->submit());
    EXPECT_TRUE(d->result().has_value());

    const LocalVoucher after = stored(id);
    EXPECT_EQ(after.period, "2024-05");
    EXPECT_EQ(after.voucher_no, v.voucher_no);
    EXPECT_EQ(after.date_record, "2024-05-20");
    // The resume is stored trimmed.
    EXPECT_EQ(after.resume, "办公用品");
    ASSERT_EQ(after.entries.size(), 3u);
    EXPECT_EQ(after.entries[0].class_id, "6602");
    EXPECT_EQ(after.entries[1].class_id, "2221");  // debit lines first
    EXPECT_EQ(after.entries[2].class_id, "1001");
    // The per-line resumes 自己的摘要 and 另一条 are replaced by the voucher resume.
    for (const auto& e : after.entries) EXPECT_EQ(e.resume, "办公用品");

    // An audited voucher is refused by the ledger; the dialog stays.
    auto audit = worker->run([id](LocalLedger& l) { l.setVoucherAudit(id, 1, "李四"); });
    runTask(std::move(audit));
    // A fresh editor loads the audited voucher; its save is refused with the ledger's message and
    // the dialog stays shown.
    auto again = editor(stored(id));
    again->show();
    again->setSaveAction([this, id](VoucherDraft draft) -> QCoro::Task<void> {
        auto task = updateVoucherFromDraft(*worker, std::move(draft), id, kVoucherEditorDialogTax, "李四");
        co_await std::move(task);
    });
    runTask(again->submit());
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(currentTopToast()->message(), QStringLiteral("已审核凭证请先反审核再修改"));
}

TEST_F(VoucherEditorTest, CatalogueCodesNameTheirLinesOthersKeepTheTypedName) {
    // SubjectChoices holds the catalogue and, apart from it, used codes outside it (9901 旧科目),
    // whose name is offered while the line stays marked off-catalogue.
    auto d = std::make_unique<VoucherEditorDialog>(
        &window, std::nullopt, "2024-05",
        SubjectChoices{{{"1001", "库存现金"}, {"1002", "银行存款"}, {"6602", "管理费用"}, {"660201", "管理费用-办公费"},
                        {"2221", "应交税费"}},
                       {{"9901", "旧科目"}}});
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    d->addLine();
    auto* line = d->line(2);
    ASSERT_NE(line->codeField()->lineEdit()->completer(), nullptr);
    // Typing 6602 into the new line's empty name fills 管理费用.
    QTest::keyClicks(line->codeField()->lineEdit(), QStringLiteral("6602"));
    EXPECT_EQ(line->nameField()->text(), QStringLiteral("管理费用"));
    EXPECT_FALSE(line->offCatalogueNote()->isVisibleTo(d.get()));
    QTest::keyClicks(line->codeField()->lineEdit(), QStringLiteral("01"));  // the name follows the code
    EXPECT_EQ(line->nameField()->text(), QStringLiteral("管理费用-办公费"));
    // Backspace leaves 66020, which matches nothing, so the name that was filled is emptied and
    // the off-catalogue note shows.
    QTest::keyClick(line->codeField()->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(line->nameField()->text(), QString());
    EXPECT_TRUE(line->offCatalogueNote()->isVisibleTo(d.get()));
    EXPECT_EQ(line->offCatalogueNote()->text(), QStringLiteral("不在科目表中"));

    // The opening 1002 银行存款 was not typed: a new catalogue code renames it, a code in no catalogue empties it.
    QLineEdit* code = d->line(1)->codeField()->lineEdit();
    // Selecting all first makes the typed code replace 1002 rather than extend it.
    code->selectAll();
    QTest::keyClicks(code, QStringLiteral("2221"));
    EXPECT_EQ(d->line(1)->nameField()->text(), QStringLiteral("应交税费"));
    code->selectAll();
    QTest::keyClicks(code, QStringLiteral("5001"));
    EXPECT_EQ(d->line(1)->nameField()->text(), QString());
    EXPECT_TRUE(d->line(1)->offCatalogueNote()->isVisibleTo(d.get()));
    // A used code outside the catalogue brings its name but stays marked.
    code->selectAll();
    QTest::keyClicks(code, QStringLiteral("9901"));
    EXPECT_EQ(d->line(1)->nameField()->text(), QStringLiteral("旧科目"));
    EXPECT_TRUE(d->line(1)->offCatalogueNote()->isVisibleTo(d.get()));
    // A typed name stays, whatever code follows.
    d->line(0)->nameField()->lineEdit()->end(false);
    d->line(0)->nameField()->lineEdit()->insert(QStringLiteral("备用"));
    QLineEdit* first = d->line(0)->codeField()->lineEdit();
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("1405"));
    EXPECT_EQ(d->line(0)->nameField()->text(), QStringLiteral("库存现金备用"));
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("6602"));
    EXPECT_EQ(d->line(0)->nameField()->text(), QStringLiteral("库存现金备用"));
    // 6602 is in the catalogue, so no note shows even though the name does not match it.
    EXPECT_FALSE(d->line(0)->offCatalogueNote()->isVisibleTo(d.get()));
}

// Enter on an open suggestion list takes the suggestion and does not save; a click elsewhere while
// the list is open still reaches its target.
TEST_F(VoucherEditorTest, SuggestionListTakesEnterAndLetsClicksThrough) {
    auto d = std::make_unique<VoucherEditorDialog>(&window, std::nullopt, "2024-05",
                                                   std::vector<LedgerSubject>{{"1001", "库存现金"}, {"1405", "库存商品"}});
    int saves = 0;
    // Counts save calls; the Enter taken by the popup must not reach the dialog's save.
    d->setSaveAction([&saves](VoucherDraft) -> QCoro::Task<void> {
        ++saves;
        co_return;
    });
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QLineEdit* code = d->line(1)->codeField()->lineEdit();
    QAbstractItemView* popup = code->completer()->popup();
    code->setFocus();
    code->clear();
    QTest::keyClicks(code, QStringLiteral("14"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, test::kWaitMs));
    // Only 1405 matches the prefix 14; Down selects it and Return accepts it, filling the name as
    // well.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(code->text(), QStringLiteral("1405"));
    EXPECT_EQ(d->line(1)->nameField()->text(), QStringLiteral("库存商品"));
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(d->isVisible());

    code->clear();
    // The prefix 1 matches both codes, bringing the popup back.
    QTest::keyClicks(code, QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, test::kWaitMs));
    // The list holds the mouse while it is open: the press reaches it first, then the field under it.
    QWidget* target = d->resumeField()->lineEdit();
    // The target's centre, mapped into popup coordinates, must fall outside the popup so the press
    // is truly elsewhere.
    const QPoint onTarget = popup->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    ASSERT_FALSE(popup->rect().contains(onTarget));
    // The position is converted to the popup window's coordinates because the press is delivered
    // to that window.
    QTest::mousePress(popup->window(), Qt::LeftButton, {}, popup->mapTo(popup->window(), onTarget));
    EXPECT_FALSE(popup->isVisible());
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), target);
}

// Amounts that are not numbers: the lines are marked (their border in the danger colour) and nothing
// is saved; the next edit takes the marks and the refusal line away.
TEST_F(VoucherEditorLedgerTest, AmountsThatAreNotNumbersMarkTheirLinesAndSaveNothing) {
    std::optional<int64_t> id;
    auto d = editor();
    d->setSaveAction(createInto("2024-05", &id));
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    fillPair(d.get(), "abc", "abc");
    runTask(d->submit());
    EXPECT_FALSE(id.has_value());
    EXPECT_TRUE(d->isVisible());
    // Both lines are named in one message, joined with 、.
    EXPECT_EQ(d->errorLabel()->text(), QStringLiteral("分录 1、分录 2 的金额不是数字，请填写数字金额"));
    EXPECT_TRUE(d->errorLabel()->isVisible());
    EXPECT_TRUE(d->line(0)->amountMarked());
    EXPECT_TRUE(d->line(1)->amountMarked());
    // Samples the pixel at the middle of the line's top edge, where its border is drawn.
    const auto border = [](QWidget* line) { return line->grab().toImage().pixelColor(line->width() / 2, 0); };
    const MacPalette& pal = MacPalette::light();
    EXPECT_EQ(border(d->line(0)), pal.danger);

    QLineEdit* first = d->line(0)->amountField()->lineEdit();
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("1,000"));
    EXPECT_FALSE(d->line(0)->amountMarked());
    EXPECT_TRUE(d->line(1)->amountMarked());
    // The unmarked line's border returns to the separator colour.
    EXPECT_EQ(border(d->line(0)), pal.separator);
    EXPECT_EQ(border(d->line(1)), pal.danger);
    EXPECT_FALSE(d->errorLabel()->isVisible());

    type(d->line(1)->amountField(), QStringLiteral("900"));
    runTask(d->submit());  // now the ledger's own refusal
    EXPECT_FALSE(d->line(1)->amountMarked());
    // 1,000 counts as 1000, so the ledger reports 1000.00 against 900.00.
    EXPECT_EQ(d->errorLabel()->text(), QStringLiteral("借贷不平衡：借 1000.00 / 贷 900.00"));
    // Any edit, even to the resume, hides the ledger's refusal.
    QTest::keyClicks(d->resumeField()->lineEdit(), QStringLiteral("x"));
    EXPECT_FALSE(d->errorLabel()->isVisible());

    type(d->line(1)->amountField(), QStringLiteral("1000"));
    runTask(d->submit());
    ASSERT_TRUE(id.has_value());
    // The amount is stored as typed, separator included.
    EXPECT_EQ(stored(*id).entries.at(0).amount, "1,000");
}

// A refusal speaks of the draft it refused, naming its lines by number. Every door that changes the
// draft or renumbers its lines (a field's text, a side, a removed line, the month picker) takes it
// away; an edit that leaves the draft as it was keeps it.
TEST_F(VoucherEditorLedgerTest, ARefusalGoesOnceTheDraftItNamedChanges) {
    struct Case {
        const char* what;
        std::function<void(VoucherEditorDialog*)> act;
        bool stays;
    };
    // Traced: removing index 3 drops the named line; removing index 2 renumbers it to 分录 3; a
    // typed code, a changed side or a picked month change the draft; retyping 50 in full-width
    // digits gives the same 50, so the refusal stays.
    const std::vector<Case> cases = {
        {"the named line removed", [](VoucherEditorDialog* d) { d->removeLine(3); }, false},
        {"a blank line above it removed", [](VoucherEditorDialog* d) { d->removeLine(2); }, false},
        {"its code typed",
         [](VoucherEditorDialog* d) { QTest::keyClicks(d->line(3)->codeField()->lineEdit(), QStringLiteral("1012")); },
         false},
        {"its side changed", [](VoucherEditorDialog* d) { d->line(3)->sideSelector()->setSide(0); }, false},
        {"a month picked",
         [this](VoucherEditorDialog* d) {
             // The picked month changes the draft's date, which is enough to take the refusal
             // away.
             prompter.pickAnswers = {std::string("2024-04")};
             d->calendarButton()->click();
         },
         false},
        {"its amount typed again in full-width digits and left",
         [](VoucherEditorDialog* d) {
             QLineEdit* amount = d->line(3)->amountField()->lineEdit();
             amount->setFocus(Qt::TabFocusReason);
             amount->selectAll();
             // An input method event with a commit string inserts text as an input method would,
             // replacing the selection.
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("５０"));
             QApplication::sendEvent(amount, &commit);
             d->resumeField()->lineEdit()->setFocus(Qt::TabFocusReason);
             EXPECT_EQ(amount->text(), QStringLiteral("50"));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<int64_t> id;
        auto d = editor();
        d->setSaveAction(createInto("2024-05", &id));
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        fillPair(d.get(), "100", "50");
        d->addLine();
        d->addLine();
        // Line 3 stays blank; line 4 credits 50 without a subject.
        d->line(3)->sideSelector()->setSide(1);
        type(d->line(3)->amountField(), QStringLiteral("50"));
        runTask(d->submit());
        ASSERT_EQ(d->errorLabel()->text(), QStringLiteral("分录 4 缺少科目"));
        ASSERT_TRUE(d->errorLabel()->isVisible());
        c.act(d.get());
        EXPECT_EQ(d->errorLabel()->isVisible(), c.stays);
        EXPECT_FALSE(id.has_value());
    }
}

// The ledger's own refusals in the editor, light and dark, at 标准 and 更大: a line without a
// subject (marked, the cursor in its code) and sums that differ, written with two decimals.
TEST(VoucherEditorScreens, LedgerRefusalsAtBothSizes) {
    TAVRINO_SCREENS_DIR_OR_SKIP(dir);
    // Runs only the ledger's line checks on the draft, with no ledger file, so each refusal
    // carries the ledger's own wording.
    const auto ledgerRule = [](VoucherDraft draft) -> QCoro::Task<void> {
        LocalLedger::_assertVoucherLines(draft.toEntries("T"));
        co_return;
    };
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        for (double scale : {1.0, 1.25}) {
            QWidget window;
            AppTheme::apply(&window, b, scale);
            window.resize(1180, 760);
            window.show();
            const QString suffix = QString(b == Brightness::dark ? "dark" : "light") +
                                   (scale > 1 ? QStringLiteral("_larger") : QStringLiteral("_standard"));
            LocalVoucher v;
            v.date_record = "2024-05-20";
            v.resume = "采购办公用品";
            // The third line credits 280.00 with no code: 1,280.00 against 1,000.00 + 280.00
            // balances, leaving the missing subject as the only fault.
            v.entries = {editorEntry(0, "660201", "管理费用-办公费", "1,280.00"), editorEntry(1, "1002", "银行存款", "1,000.00"),
                         editorEntry(1, "", "", "280.00")};
            VoucherEditorDialog noCode(&window, v, "2024-05");
            noCode.setSaveAction(ledgerRule);
            noCode.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&noCode));
            runTask(noCode.submit());
            QApplication::processEvents();
            EXPECT_TRUE(test::saveScreen(&noCode, "voucher_editor_line_refused_" + suffix));
            noCode.close();

            // 12345678.9 against 12345678 is unbalanced, shown as 12345678.90 and 12345678.00.
            v.entries = {editorEntry(0, "1002", "银行存款", "12345678.9"), editorEntry(1, "6001", "主营业务收入", "12345678")};
            VoucherEditorDialog unbalanced(&window, v, "2024-05");
            unbalanced.setSaveAction(ledgerRule);
            unbalanced.show();
            runTask(unbalanced.submit());
            QApplication::processEvents();
            EXPECT_EQ(unbalanced.errorLabel()->text(), QStringLiteral("借贷不平衡：借 12345678.90 / 贷 12345678.00"));
            EXPECT_TRUE(test::saveScreen(&unbalanced, "voucher_editor_unbalanced_" + suffix));
            unbalanced.close();
        }
    }
}

// Light and dark pictures of the editor with a few lines, and of the grid under it, for a person
// to look at (scripts/screens).
TEST(VoucherEditorScreens, LightAndDark) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        QWidget window;
        AppTheme::apply(&window, b, 1.0);
        window.resize(1180, 720);
        window.show();
        LocalVoucher v;
        v.voucher_no = 12;
        v.date_record = "2024-05-20";
        v.resume = "采购办公用品并支付运费";
        // 1,280.00 + 166.40 = 1446.40 debit against 1446.4 credit, so the first picture shows
        // balanced sums.
        v.entries = {editorEntry(0, "660201", "管理费用-办公费", "1,280.00"), editorEntry(0, "22210101", "应交税费-应交增值税-进项税额", "166.40"),
                     editorEntry(1, "1002", "银行存款", "1446.4")};
        VoucherEditorDialog d(&window, v, "2024-05");
        d.show();
        QApplication::processEvents();
        const QString suffix = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(test::saveScreen(&d, "voucher_editor_" + suffix));
        // Throws on every save so the refusal can be pictured; the co_return makes the lambda a
        // coroutine, so the throw surfaces when the task runs.
        d.setSaveAction([](VoucherDraft) -> QCoro::Task<void> {
            throw std::runtime_error("借贷不平衡：借 1446.40 / 贷 1446.00");
            co_return;
        });
        runTask(d.submit());
        QApplication::processEvents();
        EXPECT_TRUE(test::saveScreen(&d, "voucher_editor_refused_" + suffix));

        // The suggestion list over the code field, codes that share their head told apart by name.
        VoucherEditorDialog suggesting(&window, std::nullopt, "2024-05",
                                       std::vector<LedgerSubject>{{"2221001", "应交税费-应交增值税"},
                                                                  {"2221011", "应交税费-应交个人所得税"}});
        suggesting.show();
        QLineEdit* code = suggesting.line(0)->codeField()->lineEdit();
        code->setFocus();
        code->clear();
        QTest::keyClicks(code, QStringLiteral("2221"));
        QAbstractItemView* popup = code->completer()->popup();
        // If the popup does not appear in time, this picture is left out rather than failing the
        // test.
        if (QTest::qWaitFor([&] { return popup->isVisible(); }, test::kWaitMs)) {
            const QPoint at = suggesting.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
            // The canvas grows to fit a popup reaching past the dialog, which is then drawn at its
            // offset over the dialog.
            QPixmap shot(QSize(std::max(suggesting.width(), at.x() + popup->width()),
                               std::max(suggesting.height(), at.y() + popup->height())));
            shot.fill(Qt::transparent);
            suggesting.render(&shot);
            popup->render(&shot, at);
            const QString dir = test::screensDir();
            // Without a screens directory nothing is written.
            if (!dir.isEmpty()) {
                EXPECT_TRUE(shot.save(dir + "/voucher_editor_suggestions_" + suffix + ".png"));
            }
        }
        suggesting.close();

        QWidget sheet(&window);
        sheet.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&sheet);
        // The same entries are shown twice, the second table with resumes on two lines and its
        // flag set to true.
        auto* plain = new VoucherEntriesTable(v.entries, false, &sheet);
        auto withResume = v.entries;
        withResume[0].resume = "采购办公用品";
        withResume[2].resume = "支付货款及运费";
        auto* books = new VoucherEntriesTable(withResume, true, &sheet);
        layout->addWidget(plain);
        layout->addWidget(books);
        layout->addStretch();
        sheet.resize(900, 520);
        sheet.show();
        QApplication::processEvents();
        EXPECT_TRUE(test::saveScreen(&sheet, "voucher_grid_" + suffix));
    }
}

}  // namespace
}  // namespace tavrino
