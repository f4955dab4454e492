// The voucher page against a real ledger file: listing and search over a month range, audit,
// trash, restore and purge, entry and editing through the editor's save action, and batch
// printing and export handed to the print functions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QAbstractItemView>
#include <QCompleter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>

#include "../../../print/pdf_readback.h"
#include "core/ledger_seed.h"
#include "platform/attachment_store.h"
#include "print/voucher_print.h"
#include "qt/stub_opener.h"
#include "ui/toast_text.h"
#include "session/voucher_print_settings.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/screens.h"
#include "ui/shell_fixture.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/voucher_entries_table.h"

namespace tavrino {
namespace {

using test::runTask;
using test::SeedLine;
using test::SeedVoucher;
// Tax id of the one company these tests use; every seed, direct SQL write and ledger query below
// passes it, so the rows they touch belong to the company the session selects.
constexpr const char* kVouchersPageTax = "91330100MA2VOU0001";
// The company's display name; the tests expect it at the start of the page header and on each
// printed form's company field.
constexpr const char* kCompany = "杭州岚舟科技有限公司";

// File dialogs for the page under test: saving answers with savePath and records the name the page
// suggested, and both open calls answer with nothing picked. SetUp installs it for each test.
class SavingDialogs : public FileDialogs {
public:
    QString savePath;  // empty: the user cancels
    // Each suggested file name in call order; tests read the last one to check the name the page
    // proposes, such as a batch of three named after its count.
    QStringList asked;
    // Any open request gets an empty answer, the same as a user who picks nothing.
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return QStringList{}; }
    QCoro::Task<QString> openFolder(QString) override { co_return QString{}; }
    // The title and file type are ignored; savePath comes back unchanged, with no extension added.
    // The batch export test expects the page to append ".pdf" to a bare path, and the auditor test
    // passes a path that already ends in ".pdf" and reads the file back at exactly that path.
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString suggestedName) override {
        asked << suggestedName;
        QString out = savePath;
        co_return out;
    }
};

// Print dialog that records every job before it decides the outcome, so a cancelled or failed
// print still adds to jobs; tests count jobs to see whether the page reached the dialog at all.
class RecordingPrintDialog : public VoucherPrintDialog {
public:
    // Copies of each job in call order; tests read the job's name, its document's forms and its
    // PDF bytes.
    std::vector<VoucherPrintJob> jobs;
    bool cancel = false;  // the user closes the dialog without printing
    bool fail = false;    // no print service: the PDF goes to the viewer
    // Returns true for printed and false for cancelled; the page's toast on success, and its
    // silence on cancel, are checked against these two results. With fail set, the exception
    // leaves the coroutine after the job is recorded, and the failing-opener test expects the page
    // to turn it into a confirm offering the PDF's folder.
    QCoro::Task<bool> print(VoucherPrintJob job) override {
        jobs.push_back(job);
        if (fail) throw std::runtime_error("no print service");
        const bool printed = !cancel;
        co_return printed;
    }
};

// Builds a two-line editor draft: cash on side 0 with the debit amount, bank on side 1 with the
// credit amount. Unequal amounts make the ledger refuse the save; for example "100" against "90"
// yields the unbalanced sentence with both totals at two decimals.
VoucherDraft draft(std::string date, std::string resume, const std::string& debit, const std::string& credit) {
    VoucherDraft d;
    d.date = std::move(date);
    d.resume = std::move(resume);
    d.lines = {EntryDraft{"1001", "库存现金", 0, debit}, EntryDraft{"1002", "银行存款", 1, credit}};
    return d;
}

// Fixture for every page test. The ledger, session, auth, prefs, prompter, window() and waitFor
// used here come from the ShellFixture base; this class adds the seeded books, the scripted editor
// and the records that tests compare.
class VouchersPageTest : public test::ShellFixture {
protected:
    // The page reaches file saving and printing only through these installed objects, so both must
    // be installed before any page is built.
    void SetUp() override {
        FileDialogs::install(&dialogs);
        VoucherPrintDialog::install(&printDialog);
    }
    // Uninstalls before the fixture's members are destroyed, so no installed pointer outlives the
    // dialogs it points to.
    void TearDown() override {
        FileDialogs::install(nullptr);
        VoucherPrintDialog::install(nullptr);
    }

    // Jan: 记-1; Feb: 记-1 office, 记-2 travel, 记-3 rent; Mar: 记-1; one Feb voucher in the trash.
    void seedBooks() {
        // The company row must exist before vouchers are seeded under its tax id.
        addCompany(kCompany, kVouchersPageTax);
        // ids keeps seeding order, and tests index it by that order: 0 January 记-1, 1 to 3
        // February 记-1 to 记-3, 4 March 记-1, 5 the trashed February 记-4.
        ids = runTask(ledger->run([](LocalLedger& l) {
            auto& db = l.db();
            std::vector<int64_t> out;
            // Each seeded voucher is balanced with one debit and one credit line of the same
            // amount, so its debit total equals that amount; March's "120" prints as a debit total
            // of 120.
            auto lines = [](const char* amount) {
                return std::vector<SeedLine>{SeedLine("6602", "管理费用", 0, amount), SeedLine("1002", "银行存款", 1, amount)};
            };
            // Only February 记-2 gets an explicit date. The tests later expect each voucher seeded
            // with an empty date to show the 15th of its month, as in the print and trash details.
            out.push_back(test::seedVoucher(db, kVouchersPageTax, SeedVoucher("2024-01", 1, "", "一月开户", lines("10"))));
            out.push_back(test::seedVoucher(db, kVouchersPageTax, SeedVoucher("2024-02", 1, "", "购买办公用品", lines("300"))));
            out.push_back(test::seedVoucher(db, kVouchersPageTax, SeedVoucher("2024-02", 2, "2024-02-20", "差旅报销", lines("800"))));
            out.push_back(test::seedVoucher(db, kVouchersPageTax, SeedVoucher("2024-02", 3, "", "支付房租", lines("5000"))));
            out.push_back(test::seedVoucher(db, kVouchersPageTax, SeedVoucher("2024-03", 1, "", "三月水电", lines("120"))));
            // The trailing 1 and timestamp put this voucher in the trash with that deletion time;
            // the trash detail shows the time cut to whole seconds, with a space in place of the
            // T.
            out.push_back(test::seedVoucher(db, kVouchersPageTax, SeedVoucher("2024-02", 4, "", "作废的餐费", lines("66"), 1,
                                                                  "2024-02-21T10:11:12.345")));
            return out;
        }));
        // Selecting the company comes last, after the rows exist, so a page built afterwards finds
        // the books in its first load.
        CompanyItem c;
        c.company_name = kCompany;
        c.tax_id = kVouchersPageTax;
        session.selectCompany(c);
    }

    // Builds the page under root and hooks up everything before the first load settles, so no
    // toast or notice from that load is lost. The editor opener it installs records each call;
    // with no nextDraft it returns nothing, like a cancelled editor, and otherwise runs the page's
    // save action on the draft, turning a thrown refusal into an entry in refusals and an empty
    // result.
    std::unique_ptr<VouchersPage> openPage() {
        auto page = std::make_unique<VouchersPage>(VouchersDeps{*ledger, session, auth, printSettings}, root.get());
        page->resize(1280, 760);
        QObject::connect(page->model(), &VouchersPageModel::toast, [this](const QString& t) { toasts << t; });
        QObject::connect(page->model(), &VouchersPageModel::notice, [this](const QString& t) { notices << t; });
        page->model()->setEditorOpener([this](std::optional<LocalVoucher> v, std::string period,
                                              VoucherEditorDialog::SaveAction save)
                                           -> QCoro::Task<std::optional<VoucherDraft>> {
            // The voucher is empty for a new entry and holds the stored voucher for an edit; the
            // period is the month the page asks the editor to start in.
            editorCalls.push_back({std::move(v), period});
            if (!nextDraft) co_return std::nullopt;
            // A copy of nextDraft, which is never cleared, so each later call reuses the same
            // draft until a test assigns another.
            VoucherDraft d = *nextDraft;
            try {
                // The save action's task is awaited here, so the ledger write has finished before
                // the draft goes back to the page; a throw either when the task is created or
                // while it runs ends in the same catch.
                auto run = save(d);
                co_await std::move(run);
            } catch (const std::exception& e) {
                refusals.push_back(e.what());  // the editor would stay open
                co_return std::nullopt;
            }
            co_return d;
        });
        // EXPECT rather than ASSERT because a fatal assertion cannot return from a function that
        // returns a value; the page is returned either way.
        EXPECT_TRUE(settled(*page));
        return page;
    }
    // True once more than afterLoads loads have ended and none is running. Callers read loadsEnded
    // before they trigger a load, so a load that finished earlier cannot satisfy the wait; the
    // default of zero waits for the page's first load.
    bool settled(VouchersPage& page, int afterLoads = 0) {
        return waitFor([&] { return page.model()->loadsEnded() > afterLoads && !page.model()->loading(); });
    }
    // Sets both month fields and then emits changed once, so the change yields one reload and
    // settling waits for it. The fields are free text, and tests also pass months in reverse order
    // or unreadable ones.
    void setRange(VouchersPage& page, const QString& from, const QString& to) {
        const int ended = page.model()->loadsEnded();
        page.rangeBar()->startField()->setText(from);
        page.rangeBar()->endField()->setText(to);
        emit page.rangeBar()->changed();
        ASSERT_TRUE(settled(page, ended));
    }
    // Goes through the search button, the same route as a user, and waits for the load that it
    // starts.
    void search(VouchersPage& page, const QString& text) {
        const int ended = page.model()->loadsEnded();
        page.searchField()->setText(text);
        page.searchButton()->click();
        ASSERT_TRUE(settled(page, ended));
    }
    // The list in the model's order as "period number", for example "2024-02 记-3", so each test
    // compares order and membership at once.
    static QStringList listed(VouchersPage& page) {
        QStringList out;
        for (const LocalVoucher& v : page.model()->vouchers())
            out << QString::fromStdString(v.period) + " " + VouchersPageModel::displayNo(v);
        return out;
    }
    // Looks up the voucher by month and number, because numbers restart in each month; selecting
    // runs through the model so the detail loads that voucher's lines. FAIL only returns from this
    // helper, so the calling test carries on with the failure recorded.
    void select(VouchersPage& page, const std::string& period, int64_t no) {
        for (const LocalVoucher& v : page.model()->vouchers())
            if (v.period == period && v.voucher_no == no) {
                runTask(page.model()->selectVoucher(v.id));
                return;
            }
        FAIL() << "not listed: " << period << " " << no;
    }
    // Marks the company's month closed, as the close page leaves it.
    void closeMonth(const std::string& period) {
        runTask(ledger->run([period](LocalLedger& l) {
            l.db()
                .prepare("INSERT OR REPLACE INTO local_periods (tax_id, period, closed, closed_at) "
                         "VALUES (?, ?, 1, '2024-12-01T00:00:00.000')")
                .bindAll(std::string(kVouchersPageTax), period)
                .exec();
        }));
    }
    // The lines the detail's table shows, as "code amount".
    static std::vector<std::string> shownLines(VouchersPage& page) {
        // Lines are read from the widgets the detail shows, not from the model, so the tests check
        // what is on screen.
        std::vector<std::string> out;
        for (auto* table : page.findChildren<VoucherEntriesTable*>()) {
            if (!table->isVisibleTo(&page)) continue;  // a detail being replaced
            for (const LocalVoucherEntry& e : table->entries()) out.push_back(e.class_id + " " + e.amount);
        }
        return out;
    }
    // Reads straight from the ledger, bypassing the page; it comes back empty once a voucher has
    // been purged.
    std::optional<LocalVoucher> stored(int64_t id) {
        return runTask(ledger->run([id](LocalLedger& l) { return l.getVoucherById(id); }));
    }

    // One record per call of the scripted editor opener.
    struct EditorCall {
        std::optional<LocalVoucher> voucher;
        std::string period;
    };
    // Parent window of every page built in these tests; some tests show it so that the list view
    // gets real geometry.
    std::unique_ptr<QWidget> root = window();
    // Built on the fixture's prefs; the batch test sets a preparer through it and expects that
    // name on each printed form.
    VoucherPrintSettings printSettings{prefs};
    SavingDialogs dialogs;
    RecordingPrintDialog printDialog;
    std::vector<int64_t> ids;
    QStringList toasts;
    QStringList notices;  // what stays until closed
    // Empty means the scripted editor closes without saving.
    std::optional<VoucherDraft> nextDraft;
    std::vector<EditorCall> editorCalls;
    // What the save action threw, in call order; each one stands for an editor that stayed open.
    std::vector<std::string> refusals;
    // Folder for exported PDFs and attachment files, so each test writes only below its own
    // directory.
    test::TempDir outDir;
};

// With no company selected both tabs show the same request and list nothing; the header and search
// placeholder change with the tab.
TEST_F(VouchersPageTest, WithoutCompanyBothTabsAskForOneAndOfferNoActions) {
    auto page = openPage();
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("请先选择企业"));
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_EQ(page->headerLabel()->accessibleName(), QStringLiteral("本地凭证（请先选择企业）"));
    EXPECT_TRUE(page->model()->vouchers().empty());
    // All four actions are hidden rather than disabled; each button's label is streamed into the
    // failure so the one that fails is named.
    for (MacButton* b : {page->checkAllButton(), page->batchPrintButton(), page->batchExportButton(), page->manualButton()})
        EXPECT_TRUE(b->isHidden()) << b->label().toStdString();

    // Read before the click, so the wait below covers the load that the trash tab starts.
    const int ended = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->trashTabChip())->click();
    ASSERT_TRUE(settled(*page, ended));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("请先选择企业"));
    EXPECT_EQ(page->headerLabel()->accessibleName(), QStringLiteral("凭证回收站"));
    EXPECT_EQ(page->searchField()->lineEdit()->placeholderText(), QStringLiteral("搜索回收站凭证号 / 摘要 / 期间"));
    EXPECT_EQ(page->emptyText(), QStringLiteral("回收站为空"));
}

// The first load takes the session's month for both ends of the range.
TEST_F(VouchersPageTest, ListsTheSessionMonthThenAnyRangeAndSearches) {
    seedBooks();
    auto page = openPage();
    EXPECT_EQ(page->rangeBar()->startText(), QStringLiteral("2024-02"));
    EXPECT_EQ(page->rangeBar()->endText(), QStringLiteral("2024-02"));
    // Within a month the highest number comes first.
    EXPECT_EQ(listed(*page), (QStringList{"2024-02 记-3", "2024-02 记-2", "2024-02 记-1"}));
    ASSERT_TRUE(page->model()->selected());
    EXPECT_EQ(page->model()->selected()->voucher_no, 3);  // the first listed
    EXPECT_EQ(page->headerLabel()->accessibleName(), QStringLiteral("杭州岚舟科技有限公司 · 2024-02 · 共 3 张"));

    // The months in either order; the selection stays on the same voucher.
    select(*page, "2024-02", 2);
    // The months are given newest first; the page still lists newest month first and names the
    // range oldest to newest in the header.
    setRange(*page, QStringLiteral("2024-03"), QStringLiteral("2024-01"));
    // Five rows: March, then February from 记-3 down, then January.
    EXPECT_EQ(listed(*page), (QStringList{"2024-03 记-1", "2024-02 记-3", "2024-02 记-2", "2024-02 记-1", "2024-01 记-1"}));
    EXPECT_EQ(page->model()->selected()->voucher_no, 2);
    EXPECT_EQ(page->headerLabel()->accessibleName(), QStringLiteral("杭州岚舟科技有限公司 · 2024-01 至 2024-03 · 共 5 张"));

    struct Case {
        QString keyword;
        QStringList want;
    };
    // Each case searches the same five-month range by a different field: the voucher's word and
    // number, words from its summary, its exact date, and its month. A summary found only in the
    // trash matches nothing on this tab.
    const Case cases[] = {
        {QStringLiteral("记-2"), {"2024-02 记-2"}},
        {QStringLiteral("房租"), {"2024-02 记-3"}},
        {QStringLiteral("2024-02-20"), {"2024-02 记-2"}},
        {QStringLiteral("2024-03"), {"2024-03 记-1"}},
        {QStringLiteral("餐费"), {}},  // in the trash only
    };
    // Each search replaces the previous keyword rather than narrowing it further.
    for (const Case& c : cases) {
        search(*page, c.keyword);
        EXPECT_EQ(listed(*page), c.want) << c.keyword.toStdString();
    }
    // After the last case nothing matches, so the empty text shows and the selection is cleared.
    EXPECT_EQ(page->emptyText(), QStringLiteral("暂无凭证\n可调整期间或搜索条件，或在「智能分录」入库"));
    EXPECT_FALSE(page->model()->selected());

    // Enter in the search field loads too.
    const int ended = page->model()->loadsEnded();
    // An empty keyword submitted with Return lists the whole range again, all five vouchers.
    page->searchField()->setText(QString());
    QTest::keyClick(page->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(settled(*page, ended));
    EXPECT_EQ(page->model()->vouchers().size(), 5u);

    // An unreadable month keeps the list and says how to write it.
    setRange(*page, QStringLiteral("2024-13"), QStringLiteral("2024-02"));
    // Month 13 cannot be read, so the range is refused, the error line asks for the YYYY-MM form,
    // and the previous five vouchers stay listed.
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("请填写正确的起止年月（YYYY-MM）"));
    EXPECT_EQ(page->model()->vouchers().size(), 5u);
}

// A range of months lists its newest month at once and adds the other months below it when they
// are read; until then it offers no total, no check-all and no batch, and keeps the checks on
// vouchers of the months still to come.
TEST_F(VouchersPageTest, ARangeListsItsNewestMonthFirstThenTheRestBelowIt) {
    // A load over several months ends in two steps; this test watches the step between them.
    seedBooks();
    auto page = openPage();
    VouchersPageModel* m = page->model();
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    ASSERT_EQ(m->vouchers().size(), 5u);
    // The list is newest first, so its last row is the January voucher.
    const int64_t january = m->vouchers().back().id;
    // Ticked before the refresh, so the partial list can show that it keeps a check on a voucher
    // it has not listed yet.
    m->toggleCheck(january);

    struct Partial {
        QStringList listed;
        QString header;
        bool checkAllOffered, printOffered, januaryChecked;
    };
    std::vector<Partial> partial;  // what the page showed while the rest was read
    // Records the page only while the rest is pending, and asks for a batch print at that moment;
    // the expected result is a single toast and no print job.
    QObject::connect(m, &VouchersPageModel::changed, page.get(), [&] {
        if (!m->restPending()) return;
        partial.push_back({listed(*page), page->headerLabel()->accessibleName(), page->checkAllButton()->hasAction(),
                           page->batchPrintButton()->hasAction(), m->isChecked(january)});
        // A batch asked for meanwhile waits for the whole list.
        runTask(m->printBatch());
    });
    // The view's item model, watched for one reset (the newest month) followed by one insertion
    // (the other months).
    QAbstractItemModel* rows = page->listView()->model();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    const int ended = m->loadsEnded();
    page->refreshButton()->click();
    ASSERT_TRUE(settled(*page, ended));

    // Exactly one change arrived while the rest was pending: the listing of March alone.
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].listed, (QStringList{"2024-03 记-1"}));
    EXPECT_EQ(partial[0].header, QStringLiteral("杭州岚舟科技有限公司 · 2024-01 至 2024-03 · 已列出 1 张，其余月份读取中… · 已选 1"));
    EXPECT_FALSE(partial[0].checkAllOffered);
    EXPECT_FALSE(partial[0].printOffered);
    EXPECT_TRUE(partial[0].januaryChecked);
    EXPECT_TRUE(printDialog.jobs.empty());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("凭证列表仍在读取，请稍候")});

    EXPECT_EQ(listed(*page), (QStringList{"2024-03 记-1", "2024-02 记-3", "2024-02 记-2", "2024-02 记-1", "2024-01 记-1"}));
    EXPECT_EQ(page->headerLabel()->accessibleName(), QStringLiteral("杭州岚舟科技有限公司 · 2024-01 至 2024-03 · 共 5 张 · 已选 1"));
    EXPECT_TRUE(m->isChecked(january));
    EXPECT_TRUE(page->checkAllButton()->hasAction());
    // The newest month once, then the others added below it.
    EXPECT_EQ(resets.count(), 1);
    // One insertion brings the four older vouchers in below March, giving five rows.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rows->rowCount(), 5);
    // The last row is January's voucher; a row's display text is only its number, without its
    // month.
    EXPECT_EQ(rows->index(4, 0).data().toString(), QStringLiteral("记-1"));

    // A newest month without a match is no answer yet: the spinner stays until the rest is read.
    partial.clear();
    // The flag is ANDed over every pending change, so a single change without the spinner makes it
    // false. March holds no voucher with this summary, so the partial list is empty and must still
    // show the spinner.
    bool spinnerWhilePending = true;
    // Added beside the first handler, which stays connected; the flag itself is only checked in
    // this handler.
    QObject::connect(m, &VouchersPageModel::changed, page.get(), [&] {
        if (m->restPending()) spinnerWhilePending = spinnerWhilePending && page->showsSpinner();
    });
    search(*page, QStringLiteral("房租"));
    EXPECT_EQ(listed(*page), (QStringList{"2024-02 记-3"}));
    EXPECT_TRUE(spinnerWhilePending);
    ASSERT_TRUE(m->selected());
    EXPECT_EQ(m->selected()->resume, "支付房租");  // the first of the whole list
}

// The list holds the vouchers without their lines; the detail shows the lines of the voucher it
// shows, read when it is listed first, selected, or listed again after a write.
TEST_F(VouchersPageTest, TheDetailShowsTheLinesOfTheSelectedVoucherAsStored) {
    // The first listed voucher, February 记-3, is selected on load, so its rent lines show at once.
    seedBooks();
    auto page = openPage();
    using Lines = std::vector<std::string>;
    EXPECT_EQ(shownLines(*page), (Lines{"6602 5000", "1002 5000"}));
    select(*page, "2024-02", 2);
    // February 记-2 shows its travel lines, 800 on each side.
    EXPECT_EQ(shownLines(*page), (Lines{"6602 800", "1002 800"}));

    // Written behind the page's back: the next load shows the voucher's new lines and summary.
    runTask(ledger->run([this](LocalLedger& l) {
        LocalVoucherEntry debit, credit;
        debit.class_id = "6601", debit.class_name = "销售费用", debit.class_side = 0, debit.amount = "880";
        credit.class_id = "1001", credit.class_name = "库存现金", credit.class_side = 1, credit.amount = "880";
        // ids[2] is February 记-2; its code, side and amount change, and so does its summary.
        l.updateVoucher(ids[2], "2024-02-20", "差旅报销（改）", {debit, credit}, "tester");
    }));
    const int ended = page->model()->loadsEnded();
    page->refreshButton()->click();
    ASSERT_TRUE(settled(*page, ended));
    // The reload keeps the selection by id.
    ASSERT_EQ(page->model()->selected()->id, ids[2]);
    EXPECT_EQ(shownLines(*page), (Lines{"6601 880", "1001 880"}));
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("差旅报销（改）")));
    // Index 1 is February 记-2, because the list runs 记-3, 记-2, 记-1.
    EXPECT_EQ(page->model()->vouchers()[1].resume, "差旅报销（改）");

    // Another voucher, and back.
    select(*page, "2024-02", 1);
    EXPECT_EQ(shownLines(*page), (Lines{"6602 300", "1002 300"}));
    select(*page, "2024-02", 2);
    EXPECT_EQ(shownLines(*page), (Lines{"6601 880", "1001 880"}));

    // A selection and a reload under way together, either first: the selection wins.
    for (const bool selectFirst : {true, false}) {
        SCOPED_TRACE(selectFirst);
        // The target differs between the two passes, so each pass moves the selection: ids[1] is
        // February 记-1 with 300, and ids[3] is February 记-3 with 5000.
        const int64_t target = selectFirst ? ids[1] : ids[3];
        // Held in optionals so the order of the two calls can differ between passes while both are
        // awaited in the same order below.
        std::optional<QCoro::Task<void>> pick, reload;
        if (selectFirst) pick.emplace(page->model()->selectVoucher(target));
        reload.emplace(page->model()->load());
        if (!selectFirst) pick.emplace(page->model()->selectVoucher(target));
        runTask(std::move(*pick));
        runTask(std::move(*reload));
        EXPECT_EQ(page->model()->selected()->id, target);
        // The lines shown are those of the selected target, whichever call started first.
        EXPECT_EQ(shownLines(*page), selectFirst ? (Lines{"6602 300", "1002 300"}) : (Lines{"6602 5000", "1002 5000"}));
    }
}

TEST_F(VouchersPageTest, ClicksOnARowSelectItOrTickItsBox) {
    seedBooks();
    auto page = openPage();
    // Shown on screen so the list view lays out real rows; visualRect is empty until that happens.
    root->resize(1280, 760);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    QListView* list = page->listView();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    ASSERT_FALSE(second.isEmpty());
    // A click in the middle of row 1 selects February 记-2 and leaves every check as it was.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(waitFor([&] { return page->model()->selected()->voucher_no == 2; }));
    EXPECT_TRUE(page->model()->checkedIds().empty());

    // The box at the row's left edge ticks without moving the selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(22, 18));
    EXPECT_EQ(page->model()->checkedIds(), std::vector<int64_t>{ids[2]});
    EXPECT_EQ(page->model()->selected()->voucher_no, 2);
    // Keys: Down selects the next row, Space ticks it.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return page->model()->selected()->voucher_no == 1; }));
    QTest::keyClick(list, Qt::Key_Space);
    // The checked ids come back in the order they were ticked.
    EXPECT_EQ(page->model()->checkedIds(), (std::vector<int64_t>{ids[2], ids[1]}));
}

TEST_F(VouchersPageTest, FollowsTheSessionPeriodAndCompany) {
    seedBooks();
    auto page = openPage();
    int ended = page->model()->loadsEnded();
    // A new session month reloads the page with both ends of the range on it.
    session.setPeriod("2024-03");
    ASSERT_TRUE(settled(*page, ended));
    EXPECT_EQ(page->rangeBar()->startText(), QStringLiteral("2024-03"));
    EXPECT_EQ(listed(*page), (QStringList{"2024-03 记-1"}));

    ended = page->model()->loadsEnded();
    // Clearing the company empties the list and brings back the request to select one.
    session.selectCompany(std::nullopt);
    ASSERT_TRUE(settled(*page, ended));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("请先选择企业"));
    EXPECT_TRUE(page->model()->vouchers().empty());
}

TEST_F(VouchersPageTest, AuditAndUnauditSwitchWhatTheDetailOffers) {
    seedBooks();
    auto page = openPage();
    select(*page, "2024-02", 2);
    // An unaudited voucher offers audit, edit and delete, and its log is still empty.
    ASSERT_NE(page->detailButton("审核"), nullptr);
    EXPECT_TRUE(page->detailButton("修改")->isEnabled());
    EXPECT_TRUE(page->detailButton("删除")->isEnabled());
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("暂无操作记录")));

    // The click starts the audit without waiting for it; actionsEnded counts the finished actions
    // of the page.
    page->detailButton("审核")->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() == 1; }));
    EXPECT_EQ(stored(ids[2])->audit_status, 1);
    EXPECT_EQ(page->model()->selected()->id, ids[2]);
    ASSERT_NE(page->detailButton("反审核"), nullptr);
    // Once audited, edit and delete stay visible but disabled.
    EXPECT_FALSE(page->detailButton("修改")->isEnabled());
    EXPECT_FALSE(page->detailButton("删除")->isEnabled());
    const QStringList texts = page->detailTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("已审核凭证不可直接修改，请先反审核")));
    EXPECT_TRUE(texts.contains(QStringLiteral("日期 2024-02-20 · 期间 2024-02 · 已审核")));
    // The log names the local operator, since no user is signed in; the signed-in test expects the
    // user's name here instead.
    EXPECT_TRUE(texts.contains(QStringLiteral("审核凭证 · 本地用户")));
    EXPECT_TRUE(toasts.isEmpty());
    // The workbench's count of unaudited vouchers follows: two left in February.
    const auto todos = runTask(ledger->run([](LocalLedger& l) { return l.listTodos(); }));
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(todos[0].count, 2);

    // An audited voucher is refused by the ledger when asked to go to the trash anyway.
    prompter.confirmAnswers = {true};
    runTask(page->model()->moveToTrash());
    EXPECT_EQ(toasts.back(), QStringLiteral("已审核凭证请先反审核，再移入回收站"));

    // Called directly on the model, the same action as the detail's button; it flips the status
    // back.
    runTask(page->model()->toggleAudit());
    EXPECT_EQ(stored(ids[2])->audit_status, 0);
    EXPECT_TRUE(page->detailButton("修改")->isEnabled());
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("反审核凭证 · 本地用户")));
}

TEST_F(VouchersPageTest, TrashAsksFirstThenRestoreAndPurgeFromTheTrashTab) {
    seedBooks();
    auto page = openPage();
    select(*page, "2024-02", 1);

    // A declined confirm stores nothing and leaves no toast.
    prompter.confirmAnswers = {false};
    runTask(page->model()->moveToTrash());
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, QStringLiteral("删除凭证"));
    // The message names the voucher by its display number.
    EXPECT_EQ(prompter.confirms[0].message, QStringLiteral("确认将「记-1」移入回收站？可在本页「回收站」中恢复或彻底删除。"));
    EXPECT_EQ(prompter.confirms[0].confirmText, QStringLiteral("移入回收站"));
    EXPECT_EQ(prompter.confirms[0].cancelText, QStringLiteral("取消"));
    EXPECT_FALSE(stored(ids[1])->voided);

    prompter.confirmAnswers = {true};
    // This time through the button with a yes; the count reaches two because the declined request
    // above also ended as an action.
    page->detailButton("删除")->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() == 2; }));
    // Only one toast, since the declined request said nothing.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("已移入回收站")});
    EXPECT_EQ(listed(*page), (QStringList{"2024-02 记-3", "2024-02 记-2"}));

    int ended = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->trashTabChip())->click();
    ASSERT_TRUE(settled(*page, ended));
    // The trash tab hides the month range and manual entry, because a trash listing is not limited
    // to a range.
    EXPECT_TRUE(page->rangeBar()->isHidden());
    EXPECT_TRUE(page->manualButton()->isHidden());
    EXPECT_EQ(listed(*page), (QStringList{"2024-02 记-1", "2024-02 记-4"}));  // most recently trashed first
    EXPECT_EQ(page->headerLabel()->accessibleName(), QStringLiteral("杭州岚舟科技有限公司 · 回收站 2 张（彻底删除不可恢复）"));
    select(*page, "2024-02", 4);
    // The trash detail shows the voucher's date, its month and its deletion time cut to whole
    // seconds.
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("日期 2024-02-15 · 期间 2024-02 · 删除于 2024-02-21 10:11:12")));
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("回收站凭证：可恢复，或彻底删除（不可恢复）")));

    prompter.confirmAnswers = {true};
    // Purges February 记-4, which is ids[5]; the confirm is marked destructive, and afterwards the
    // ledger no longer has the row.
    runTask(page->model()->purgeSelected());
    const ConfirmRequest& purge = prompter.confirms.back();
    EXPECT_EQ(purge.title, QStringLiteral("彻底删除"));
    EXPECT_EQ(purge.message, QStringLiteral("确认彻底删除「记-4」？此操作不可恢复，分录与关联原始文件将一并删除。"));
    EXPECT_EQ(purge.confirmText, QStringLiteral("彻底删除"));
    EXPECT_TRUE(purge.destructive);
    EXPECT_EQ(toasts.back(), QStringLiteral("已彻底删除 记-4"));
    EXPECT_FALSE(stored(ids[5]).has_value());
    EXPECT_EQ(listed(*page), (QStringList{"2024-02 记-1"}));

    prompter.confirmAnswers = {true};
    // After the purge the selection rests on the remaining February 记-1, so that is what gets
    // restored.
    runTask(page->model()->restoreFromTrash());
    EXPECT_EQ(prompter.confirms.back().title, QStringLiteral("恢复凭证"));
    EXPECT_EQ(prompter.confirms.back().message, QStringLiteral("确认将「记-1」恢复到凭证列表？"));
    EXPECT_EQ(prompter.confirms.back().confirmText, QStringLiteral("恢复"));
    EXPECT_EQ(toasts.back(), QStringLiteral("已恢复 记-1"));
    EXPECT_TRUE(page->model()->vouchers().empty());
    // Restored means no longer voided in the ledger, and the trash tab is now empty.
    EXPECT_FALSE(stored(ids[1])->voided);

    ended = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->activeTabChip())->click();
    ASSERT_TRUE(settled(*page, ended));
    // Back on the active tab February 记-1 returns to its place between the other two.
    EXPECT_EQ(listed(*page), (QStringList{"2024-02 记-3", "2024-02 记-2", "2024-02 记-1"}));
}

// The trash after a longer list, on screen: the view lays out and paints exactly the trashed
// vouchers, never rows of the list it showed before.
TEST_F(VouchersPageTest, TheTrashShownAfterALongerListHoldsExactlyTheTrashedVouchers) {
    seedBooks();
    auto page = openPage();
    root->resize(1280, 760);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // Five months' worth are listed, then March 记-1 is trashed, which leaves four rows.
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    select(*page, "2024-03", 1);
    prompter.confirmAnswers = {true};
    runTask(page->model()->moveToTrash());
    ASSERT_EQ(page->listView()->model()->rowCount(), 4);

    const int ended = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->trashTabChip())->click();
    ASSERT_TRUE(settled(*page, ended));
    QListView* view = page->listView();
    ASSERT_TRUE(view->isVisible());
    view->grab();  // every row measured and painted
    QStringList shown;
    // Read through the view's model, so this is the text the view painted.
    for (int row = 0; row < view->model()->rowCount(); ++row) shown << view->model()->index(row, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("记-1"), QStringLiteral("记-4")}));
    // The trash holds the March voucher trashed just now and the seeded February 记-4.
    EXPECT_EQ(listed(*page), (QStringList{"2024-03 记-1", "2024-02 记-4"}));

    // And back: the longer list again, whole.
    const int again = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->activeTabChip())->click();
    ASSERT_TRUE(settled(*page, again));
    view->grab();
    // Back on the active tab all four rows return.
    EXPECT_EQ(view->model()->rowCount(), 4);
}

// The view's row count against the state's list each time the view is shown (showing lays out
// every row the view was told of).
class ListShowWatcher : public QObject {
public:
    // The watcher must not outlive the view it filters; here it is created after the page and
    // destroyed before it.
    ListShowWatcher(QListView* view, VouchersPageModel* state) : view_(view), state_(state) {
        view->installEventFilter(this);
    }
    QStringList shows;  // "view rows/state rows"

protected:
    // Records the view's row count and the state's count on each Show; returning false leaves the
    // event to the view.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == view_ && e->type() == QEvent::Show)
            shows << QStringLiteral("%1/%2").arg(view_->model()->rowCount()).arg(state_->vouchers().size());
        return false;
    }

private:
    QListView* view_;
    VouchersPageModel* state_;
};

// A tab switch drops the other tab's list at once: nothing of it is listed while the new tab is read.
TEST_F(VouchersPageTest, ATabSwitchListsNothingOfTheOtherTabWhileTheNewOneIsRead) {
    seedBooks();
    auto page = openPage();
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    ASSERT_EQ(page->model()->vouchers().size(), 5u);
    const int ended = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->trashTabChip())->click();
    // Directly after the click, before any event runs, the load is under way and the old list is
    // already gone.
    ASSERT_TRUE(page->model()->loading());  // the trash is being read
    EXPECT_TRUE(page->model()->vouchers().empty());
    // The view has been told too, so it holds no row of the active list.
    EXPECT_EQ(page->listView()->model()->rowCount(), 0);
    ASSERT_TRUE(settled(*page, ended));
    // Only February 记-4 is in the trash in this test.
    EXPECT_EQ(listed(*page), (QStringList{"2024-02 记-4"}));
}

// The view is told of a new list before it is shown, whatever shortened the list: a shorter
// range, the other tab.
TEST_F(VouchersPageTest, TheListViewIsShownOnlyWithTheRowsTheStateLists) {
    seedBooks();
    auto page = openPage();
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    ASSERT_EQ(page->listView()->model()->rowCount(), 5);
    // Installed only after the five-row list, so only shows from later changes are recorded.
    ListShowWatcher watcher(page->listView(), page->model());
    // January alone lists one voucher, four fewer than before.
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-01"));
    ASSERT_EQ(page->listView()->model()->rowCount(), 1);
    const int ended = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->trashTabChip())->click();
    ASSERT_TRUE(settled(*page, ended));
    // The trash also holds one voucher, so every show should read "1/1".
    ASSERT_EQ(page->listView()->model()->rowCount(), 1);
    EXPECT_GE(watcher.shows.size(), 2) << "hidden while each list was read, shown with it";
    for (const QString& shown : watcher.shows) EXPECT_EQ(shown, QStringLiteral("1/1"));
}

// Between the state's change and the page's redraw the view still asks for the rows it was told
// of: those the state no longer lists read as nothing and paint nothing.
TEST_F(VouchersPageTest, RowsTheStateNoLongerListsReadAsNothing) {
    seedBooks();
    auto page = openPage();
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    QListView* view = page->listView();
    ASSERT_EQ(view->model()->rowCount(), 5);
    const int ended = page->model()->loadsEnded();
    {
        // The blocker silences the state's signals inside this scope, so the view keeps its five
        // rows while the state lists none.
        const QSignalBlocker unheard(page->model());  // the page is not told yet
        page->model()->switchTab(VoucherTab::trash);
        ASSERT_TRUE(page->model()->vouchers().empty());
        ASSERT_EQ(view->model()->rowCount(), 5);
        // Each of those rows reads as an invalid value rather than data left from the old list.
        for (int row = 0; row < 5; ++row) EXPECT_FALSE(view->model()->index(row, 0).data().isValid()) << row;
        view->grab();  // the old rows measured and painted
    }
    // The blocker is gone after the scope; the trash load still ends and the page then hears of
    // it.
    ASSERT_TRUE(settled(*page, ended));
    view->grab();
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("记-4"));
}

// A new voucher starts in an open month: the newest the range shows, else the first after it.
TEST_F(VouchersPageTest, ManualEntryStartsInAnOpenMonth) {
    seedBooks();
    auto page = openPage();
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> closed;
        std::string start;
    };
    // Traced: nothing closed starts in March, the newest month of the range; March closed falls
    // back to February; a February-only range with January and February closed moves on to March;
    // all three closed starts in April, the first open month after the range.
    const Case cases[] = {
        {"2024-01", "2024-03", {}, "2024-03"},
        {"2024-01", "2024-03", {"2024-03"}, "2024-02"},
        {"2024-02", "2024-02", {"2024-01", "2024-02"}, "2024-03"},
        {"2024-01", "2024-02", {"2024-01", "2024-02", "2024-03"}, "2024-04"},
    };
    for (const Case& c : cases) {
        // Every closed month is cleared first, so no case inherits another's closures.
        runTask(ledger->run([](LocalLedger& l) { l.db().prepare("DELETE FROM local_periods").exec(); }));
        for (const std::string& m : c.closed) closeMonth(m);
        setRange(*page, QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        // nextDraft is empty, so the editor returns nothing and only the month it was asked to
        // start in is checked.
        editorCalls.clear();
        runTask(page->model()->createManual());
        ASSERT_EQ(editorCalls.size(), 1u);
        EXPECT_EQ(editorCalls[0].period, c.start) << c.from << ".." << c.to;
    }
}

TEST_F(VouchersPageTest, TrashingAWriteOffVoucherSaysItsPurgeUndoesTheWriteOff) {
    seedBooks();
    runTask(ledger->run([](LocalLedger& l) {
        // An open item and a bank flow of 500 each; writing the flow off against the item stores a
        // new February voucher.
        const int64_t item = test::seedOpenItem(l.db(), kVouchersPageTax, {.remaining = 500, .period = "2024-01", .expect = "2024-02"});
        const int64_t flow = test::seedBankFlow(l.db(), kVouchersPageTax, {.amount = 500, .date = "2024-02-25"});
        // Each row is read back and built into an item with fromRow; step moves onto the single
        // row that the id selects.
        auto f = l.db().prepare("SELECT * FROM local_bank_flows WHERE id = ?");
        f.bind(1, flow);
        f.step();
        auto o = l.db().prepare("SELECT * FROM local_open_items WHERE id = ?");
        o.bind(1, item);
        o.step();
        l.writeOffBankFlow(BankFlowItem::fromRow(f), OpenItem::fromRow(o));
    }));
    auto page = openPage();
    // The write-off voucher is February 记-5: numbering continues past 记-4, which is still in the
    // trash.
    select(*page, "2024-02", 5);
    // Declined, so only the wording of the confirm is checked, including its extra sentence about
    // undoing the write-off.
    prompter.confirmAnswers = {false};
    runTask(page->model()->moveToTrash());
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].message,
              QStringLiteral("确认将「记-5」移入回收站？可在本页「回收站」中恢复或彻底删除。\n该凭证是银行流水的核销凭证：彻底删除时"
                             "核销一并撤销，流水与待核销项恢复到核销前，可重新核销。"));
}

TEST_F(VouchersPageTest, ManualEntryGoesIntoTheEditorsMonthOrSaysWhereItWent) {
    seedBooks();
    auto page = openPage();
    // January to May, so the editor starts in May, the newest month of the range.
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-05"));

    // Refused: the save action throws, nothing is stored, no toast from the page.
    nextDraft = draft("2024-05-31", "提现", "100", "90");
    runTask(page->model()->createManual());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "借贷不平衡：借 100.00 / 贷 90.00");
    EXPECT_EQ(editorCalls.back().period, "2024-05");
    EXPECT_FALSE(editorCalls.back().voucher.has_value());
    EXPECT_TRUE(toasts.isEmpty());

    // The month the editor shows is open: the voucher goes there, and the page follows it.
    nextDraft = draft("2024-04-10", "提现", "100", "100");
    runTask(page->model()->createManual());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("凭证已保存")});
    EXPECT_EQ(page->rangeBar()->startText(), QStringLiteral("2024-04"));
    EXPECT_EQ(page->rangeBar()->endText(), QStringLiteral("2024-04"));
    ASSERT_EQ(listed(*page), (QStringList{"2024-04 记-1"}));
    EXPECT_EQ(page->model()->vouchers()[0].date_record, "2024-04-10");

    // A closed month: filed in the page's month, and the toast says where.
    closeMonth("2024-03");
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-05"));
    // The range is January to May again, so the editor starts in May once more.
    nextDraft = draft("2024-03-15", "提现", "100", "100");
    runTask(page->model()->createManual());
    EXPECT_EQ(toasts.back(), QStringLiteral("已保存到 2024-05"));
    ASSERT_EQ(listed(*page), (QStringList{"2024-05 记-1"}));
    const LocalVoucher& made = page->model()->vouchers()[0];
    EXPECT_EQ(made.date_record, "2024-05-15");  // the day is kept
    EXPECT_EQ(made.resume, "提现");

    // Editing: the editor gets the voucher; the ledger keeps period and number.
    nextDraft = draft("2024-05-12", "提现备用金", "250", "250");
    page->detailButton("修改")->click();
    ASSERT_TRUE(waitFor([&] { return toasts.size() == 3; }));
    EXPECT_EQ(toasts.back(), QStringLiteral("凭证已修改"));
    ASSERT_TRUE(editorCalls.back().voucher.has_value());
    EXPECT_EQ(editorCalls.back().voucher->id, made.id);
    EXPECT_EQ(editorCalls.back().voucher->entries.size(), 2u);  // the editor gets the lines
    const auto after = stored(made.id);
    EXPECT_EQ(after->resume, "提现备用金");
    EXPECT_EQ(after->entries[0].amount, "250");
    // The number is still 1, as the ledger keeps period and number on edit.
    EXPECT_EQ(after->voucher_no, 1);

    // A closed month refuses the edit with its own sentence.
    closeMonth("2024-05");
    // No reload follows the closing, so the editor still opens, and the ledger's refusal arrives
    // through the save action; no new toast.
    runTask(page->model()->editSelected());
    EXPECT_EQ(refusals.back(), "期间 2024-05 已结账，不可增改凭证");
    EXPECT_EQ(toasts.size(), 3);
}

TEST_F(VouchersPageTest, ManualEntryThroughTheRealEditor) {
    seedBooks();
    // No scripted editor: the page opens the real dialog.
    auto fresh = std::make_unique<VouchersPage>(VouchersDeps{*ledger, session, auth, printSettings}, root.get());
    QObject::connect(fresh->model(), &VouchersPageModel::toast, [this](const QString& t) { toasts << t; });
    ASSERT_TRUE(settled(*fresh));
    // Held in a local so the test can type into the dialog before awaiting the task.
    auto task = fresh->model()->createManual();  // runs until the editor is open
    VoucherEditorDialog* opened = nullptr;
    // Polls until the editor becomes the active modal widget.
    ASSERT_TRUE(waitFor([&] {
        opened = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
        return opened != nullptr;
    }));
    // 100 against 90 is unbalanced, so the first save is refused.
    opened->resumeField()->setText(QStringLiteral("备用金"));
    opened->line(0)->amountField()->setText(QStringLiteral("100"));
    opened->line(1)->amountField()->setText(QStringLiteral("90"));
    opened->saveButton()->click();
    // Refused: still open, the sentence above the buttons; mend the amount and save again.
    ASSERT_TRUE(waitFor([&] { return !opened->saving(); }));
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->errorLabel()->text(), QStringLiteral("借贷不平衡：借 100.00 / 贷 90.00"));
    // Both sides 100 now; the second save goes through and the dialog closes.
    opened->line(1)->amountField()->setText(QStringLiteral("100"));
    opened->saveButton()->click();
    runTask(std::move(task));
    EXPECT_EQ(toasts.back(), QStringLiteral("凭证已保存"));
    // The new voucher is February 记-5, one past the trashed 记-4, listed first.
    EXPECT_EQ(listed(*fresh), (QStringList{"2024-02 记-5", "2024-02 记-3", "2024-02 记-2", "2024-02 记-1"}));
}

// A new company with only the synced base catalogue: a whole voucher typed with the keyboard, the
// names following the codes, the third line taking the balancing side, saved with Ctrl+S.
TEST_F(VouchersPageTest, AVoucherTypedWithTheKeyboardNamesItsLinesFromTheCatalogue) {
    addCompany(kCompany, kVouchersPageTax);
    // Only the base catalogue of five codes is stored; the editor takes line names from it as
    // codes are typed.
    runTask(ledger->run([](LocalLedger& l) {
        std::vector<SubjectItem> items;
        for (auto [code, name] : std::vector<std::pair<std::string, std::string>>{
                 {"1001", "库存现金"}, {"1002", "银行存款"}, {"2221", "应交税费"}, {"5001", "生产成本"}, {"6001", "主营业务收入"}}) {
            SubjectItem s;
            s.class_id = code;
            s.class_name_one = name;
            items.push_back(s);
        }
        l.replaceBaseSubjects(items);
    }));
    CompanyItem c;
    c.company_name = kCompany;
    c.tax_id = kVouchersPageTax;
    session.selectCompany(c);
    // Built after the company is selected, so the first load already belongs to that company.
    auto fresh = std::make_unique<VouchersPage>(VouchersDeps{*ledger, session, auth, printSettings}, root.get());
    QObject::connect(fresh->model(), &VouchersPageModel::toast, [this](const QString& t) { toasts << t; });
    ASSERT_TRUE(settled(*fresh));
    auto task = fresh->model()->createManual();
    VoucherEditorDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] {
        d = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
        return d != nullptr && d->isVisible();
    }));
    // The window must be active for key clicks to reach the focused field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    // Enter moves on; an open suggestion list takes the first Enter (it holds the keyboard while open).
    auto enter = [&] {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(edit, nullptr);
        // With the completer's popup open, Return goes to the popup first, and focus must stay on
        // the field before Return moves on.
        if (edit->completer() && edit->completer()->popup()->isVisible()) {
            QTest::keyClick(edit->completer()->popup(), Qt::Key_Return);
            ASSERT_EQ(QApplication::focusWidget(), edit);
        }
        QTest::keyClick(edit, Qt::Key_Return);
    };
    // Typed straight over a prefilled field: Enter selected its text.
    auto typeOver = [&](const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, text);
        EXPECT_EQ(edit->text(), text);
    };
    // The editor opens with focus on the date field.
    EXPECT_EQ(QApplication::focusWidget(), d->dateField()->lineEdit());
    enter();
    EXPECT_EQ(QApplication::focusWidget(), d->resumeField()->lineEdit());
    qobject_cast<QLineEdit*>(QApplication::focusWidget())->insert(QStringLiteral("销售商品"));
    enter();
    EXPECT_EQ(QApplication::focusWidget(), d->line(0)->codeField()->lineEdit());
    typeOver(QStringLiteral("1002"));
    EXPECT_EQ(d->line(0)->nameField()->text(), QStringLiteral("银行存款"));
    enter();
    EXPECT_EQ(QApplication::focusWidget(), d->line(0)->nameField()->lineEdit());
    enter();
    EXPECT_EQ(QApplication::focusWidget(), d->line(0)->amountField()->lineEdit());
    // Full-width digits are accepted: the totals below read 11300.00, and the stored amount is
    // "11300".
    qobject_cast<QLineEdit*>(QApplication::focusWidget())->insert(QStringLiteral("１１３００"));  // as an input method commits it
    enter();
    EXPECT_EQ(QApplication::focusWidget(), d->line(1)->codeField()->lineEdit());
    // Line 2 was 1002 银行存款 on the credit side: 6001 renames it.
    typeOver(QStringLiteral("6001"));
    EXPECT_EQ(d->line(1)->nameField()->text(), QStringLiteral("主营业务收入"));
    // Two Returns move from the code past the name to the amount field.
    enter();
    enter();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10000"));
    // The difference is 11300 minus 10000, that is 1300.00.
    EXPECT_EQ(d->totalsLabel()->text(), QStringLiteral("借方合计 11300.00　贷方合计 10000.00　差额 1300.00"));
    // Not balanced yet: Enter on the last amount adds a line on the credit side.
    enter();
    ASSERT_EQ(d->lineCount(), 3);
    // Side 1 is credit, the short side, since debit exceeds credit by 1300.
    EXPECT_EQ(d->line(2)->sideSelector()->side(), 1);
    EXPECT_EQ(QApplication::focusWidget(), d->line(2)->codeField()->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2221"));
    EXPECT_EQ(d->line(2)->nameField()->text(), QStringLiteral("应交税费"));
    enter();
    enter();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1300"));
    // 10000 plus 1300 balances the 11300 debit, so the difference shows 0.00.
    EXPECT_EQ(d->totalsLabel()->text(), QStringLiteral("借方合计 11300.00　贷方合计 11300.00　差额 0.00"));
    // Balanced: Enter moves to 保存 and adds nothing; Ctrl+S saves.
    enter();
    EXPECT_EQ(d->lineCount(), 3);
    EXPECT_EQ(QApplication::focusWidget(), d->saveButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    runTask(std::move(task));
    EXPECT_EQ(toasts.back(), QStringLiteral("凭证已保存"));
    // Reads February's voucher heads straight from the ledger; exactly one is expected, the
    // voucher just typed.
    const auto heads = runTask(ledger->run([](LocalLedger& l) { return l.listVoucherHeads(kVouchersPageTax, std::nullopt, std::vector<std::string>{"2024-02"}, std::string()); }));
    ASSERT_EQ(heads->size(), 1u);
    const auto v = stored(heads->front().id);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->entries.size(), 3u);
    EXPECT_EQ(v->resume, "销售商品");
    std::vector<std::tuple<std::string, std::string, int64_t, std::string>> lines;
    for (const auto& e : v->entries) lines.emplace_back(e.class_id, e.class_name, e.class_side, e.amount);
    // Lines in typed order with their sides: debit 1002, then credits 6001 and 2221, with ASCII
    // amounts.
    EXPECT_EQ(lines, (std::vector<std::tuple<std::string, std::string, int64_t, std::string>>{
                         {"1002", "银行存款", 0, "11300"}, {"6001", "主营业务收入", 1, "10000"}, {"2221", "应交税费", 1, "1300"}}));
}

// In a closed month an audited voucher may be un-audited, and nothing more: no 修改, no 删除.
TEST_F(VouchersPageTest, AClosedMonthOffersOnlyUnauditing) {
    seedBooks();
    // February 记-2 is audited before its month is closed.
    runTask(ledger->run([this](LocalLedger& l) { l.setVoucherAudit(ids[2], 1, "会计"); }));
    closeMonth("2024-02");
    auto page = openPage();
    select(*page, "2024-02", 2);
    ASSERT_NE(page->detailButton("反审核"), nullptr);
    page->detailButton("反审核")->click();
    // Unauditing still works in the closed month.
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() == 1; }));
    EXPECT_EQ(stored(ids[2])->audit_status, 0);
    ASSERT_NE(page->detailButton("审核"), nullptr);
    EXPECT_FALSE(page->detailButton("修改")->isEnabled());
    EXPECT_FALSE(page->detailButton("删除")->isEnabled());
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("期间 2024-02 已结账：凭证不可修改或删除，如需调整请先反结账")));
    // Asked anyway, the actions do nothing.
    runTask(page->model()->editSelected());
    EXPECT_TRUE(editorCalls.empty());
    // Reopened, the month offers both again.
    runTask(ledger->run([](LocalLedger& l) { l.reopenPeriods(kVouchersPageTax, {"2024-02"}); }));
    runTask(page->model()->load());
    EXPECT_TRUE(page->detailButton("修改")->isEnabled());
    EXPECT_TRUE(page->detailButton("删除")->isEnabled());
}

TEST_F(VouchersPageTest, BatchActionsTakeTheCheckedVouchersOrAskForAll) {
    seedBooks();
    auto page = openPage();
    setRange(*page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    // A reference into the model's list; it is used only before the reload below replaces that
    // list.
    const auto& vs = page->model()->vouchers();
    ASSERT_EQ(vs.size(), 5u);
    // Ticking and selecting keep the list as it is (no reset, so no jump back to the top).
    int resets = 0;
    QObject::connect(page->listView()->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Checked out of list order; the batch goes in list order.
    page->model()->toggleCheck(vs[3].id);
    page->model()->toggleCheck(vs[0].id);
    page->model()->toggleCheck(vs[2].id);
    EXPECT_EQ(page->batchPrintButton()->label(), QStringLiteral("打印已选(3)"));
    EXPECT_EQ(page->batchExportButton()->label(), QStringLiteral("导出已选(3)"));
    EXPECT_EQ(page->checkAllButton()->label(), QStringLiteral("全选"));
    EXPECT_TRUE(page->headerLabel()->accessibleName().endsWith(QStringLiteral(" · 已选 3")));
    // January, which is not checked, becomes the selection; the checks stay as they were.
    runTask(page->model()->selectVoucher(vs[4].id));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("一月开户")));

    // The preparer from the print settings goes onto every form.
    runTask(printSettings.setPreparer("王出纳"));
    runTask(page->model()->printBatch());
    // Checked vouchers are printed without a confirm.
    EXPECT_TRUE(prompter.confirms.empty());
    ASSERT_EQ(printDialog.jobs.size(), 1u);
    // The job name counts the forms, three here.
    EXPECT_EQ(printDialog.jobs[0].jobName, QStringLiteral("凭证批量_3张"));
    const auto& forms = printDialog.jobs[0].document->forms();
    ASSERT_EQ(forms.size(), 3u);
    EXPECT_EQ(forms[0].voucherNo, "记-1");
    // The dates and totals follow list order: March 15th and 120, February 20th and 800, February
    // 15th and 300.
    EXPECT_EQ(forms[0].voucherDate, "2024-03-15");
    EXPECT_EQ(forms[1].voucherDate, "2024-02-20");
    EXPECT_EQ(forms[2].voucherDate, "2024-02-15");
    // Each form carries its voucher's lines.
    EXPECT_EQ(forms[0].rows.size(), 2u);
    EXPECT_DOUBLE_EQ(forms[0].debitTotal, 120);
    EXPECT_DOUBLE_EQ(forms[1].debitTotal, 800);
    EXPECT_DOUBLE_EQ(forms[2].debitTotal, 300);
    EXPECT_EQ(forms[0].companyName, kCompany);
    EXPECT_EQ(forms[0].preparer, "王出纳");
    EXPECT_EQ(toasts.back(), QStringLiteral("已提交打印 3 张"));
    const auto toastsBefore = toasts.size();
    // A cancelled dialog still records the job but adds no toast.
    printDialog.cancel = true;
    runTask(page->model()->printBatch());
    EXPECT_EQ(printDialog.jobs.size(), 2u);
    EXPECT_EQ(toasts.size(), toastsBefore) << "a cancelled print dialog says nothing";
    printDialog.cancel = false;

    // A reload drops the checked ids that left the list.
    setRange(*page, QStringLiteral("2024-02"), QStringLiteral("2024-02"));
    // Of the three checked, the March voucher left with the February-only range; February 记-1 and
    // 记-2 stay checked.
    EXPECT_EQ(page->model()->checkedIds().size(), 2u);

    // Check-all takes all three February vouchers and relabels itself; a second click clears every
    // check.
    page->checkAllButton()->click();
    EXPECT_EQ(page->model()->checkedIds().size(), 3u);
    EXPECT_EQ(page->checkAllButton()->label(), QStringLiteral("取消全选"));
    page->checkAllButton()->click();
    EXPECT_TRUE(page->model()->checkedIds().empty());
    EXPECT_EQ(page->batchPrintButton()->label(), QStringLiteral("批量打印"));

    // Nothing checked: ask about the whole list first.
    prompter.confirmAnswers = {false};
    // With nothing checked the page asks about the whole list; declined, no job is added.
    runTask(page->model()->printBatch());
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, QStringLiteral("批量打印"));
    EXPECT_EQ(prompter.confirms[0].message, QStringLiteral("未勾选凭证，是否对当前列表全部 3 张执行？"));
    EXPECT_EQ(prompter.confirms[0].confirmText, QStringLiteral("打印全部"));
    EXPECT_EQ(printDialog.jobs.size(), 2u);

    // A path without an extension; the page saves to it with ".pdf" appended and names that file
    // in its toast.
    dialogs.savePath = QString::fromStdString((outDir / "二月凭证").string());
    prompter.confirmAnswers = {true};
    runTask(page->model()->exportBatchPdf());
    EXPECT_EQ(prompter.confirms.back().title, QStringLiteral("导出 PDF"));
    EXPECT_EQ(prompter.confirms.back().confirmText, QStringLiteral("导出全部"));
    // The suggested name counts all three, since the whole list was confirmed.
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("凭证批量_3张.pdf"));
    EXPECT_EQ(toasts.back(), QStringLiteral("已导出 3 张到 ") + dialogs.savePath + QStringLiteral(".pdf"));
    QFile file(dialogs.savePath + QStringLiteral(".pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    const QString text = test::PdfReadback(pdf).text();
    // The PDF text holds each February debit total with two decimals.
    for (const char* amount : {"300.00", "800.00", "5000.00"}) EXPECT_TRUE(text.contains(amount)) << amount;

    // Cancelling the save dialog says nothing.
    const auto before = toasts.size();
    dialogs.savePath.clear();
    prompter.confirmAnswers = {true};
    runTask(page->model()->exportBatchPdf());
    EXPECT_EQ(toasts.size(), before);
}

TEST_F(VouchersPageTest, SingleVoucherPrintExportAndSourceDocument) {
    seedBooks();
    // A path under outDir that is never created, so opening the voucher's source file must report
    // it missing.
    const std::string missing = (outDir / "票据" / "发票.pdf").string();
    runTask(ledger->run([this, missing](LocalLedger& l) {
        l.db().prepare("UPDATE local_vouchers SET attachment_path = ?, attachment_name = '发票.pdf' WHERE id = ?")
            .bindAll(missing, ids[3])
            .exec();
    }));
    auto page = openPage();
    // February 记-3, ids[3], is first in the list and selected on load.
    ASSERT_EQ(page->model()->selected()->id, ids[3]);
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("原始凭证：发票.pdf")));

    page->detailButton("打开对照")->click();
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.back(), QStringLiteral("原始文件不存在：") + QString::fromStdString(missing));

    runTask(page->model()->printVoucher());
    ASSERT_EQ(printDialog.jobs.size(), 1u);
    // A single job is named after the display number; with no user signed in and no preparer set,
    // the preparer is the local operator.
    EXPECT_EQ(printDialog.jobs[0].jobName, QStringLiteral("凭证_记-3"));
    EXPECT_EQ(printDialog.jobs[0].document->forms()[0].preparer, "本地用户");
    EXPECT_EQ(toasts.size(), 1);  // printing one says nothing

    dialogs.savePath = QString::fromStdString((outDir / "房租").string());
    // The suggested name uses the display number, and the toast gives the path with ".pdf"
    // appended.
    runTask(page->model()->exportVoucherPdf());
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("凭证_记-3.pdf"));
    EXPECT_EQ(toasts.back(), QStringLiteral("已导出到 ") + dialogs.savePath + QStringLiteral(".pdf"));

    // Without an attachment the detail says what is true of the voucher: one of 智能分录 whose
    // source file was not uploaded here, or any other.
    select(*page, "2024-02", 2);
    // February 记-2 has no attachment, so no open button is offered.
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("无原始附件")));
    EXPECT_EQ(page->detailButton("打开对照"), nullptr);
    // Giving February 记-3 a posting id and an empty attachment path makes it a voucher from 智能分录
    // without an archived source file; the audit entry added here uses the depreciation action.
    runTask(ledger->run([this](LocalLedger& l) {
        l.db().prepare("UPDATE local_vouchers SET posting_id = 'P-77' WHERE id = ?").bind(1, ids[3]).exec();
        l.db().prepare("UPDATE local_vouchers SET attachment_path = '' WHERE id = ?").bind(1, ids[3]).exec();
        l.addAuditLog(kVouchersPageTax, audit_action::kAssetDepreciation, audit_target::kVoucher, std::to_string(ids[3]),
                      "计提 2024-02 折旧 1 项，合计 250.00", "");
    }));
    // The explicit load rereads the changed rows; settled then waits only until no load is
    // running.
    runTask(page->model()->load());
    QCoreApplication::processEvents();
    ASSERT_TRUE(settled(*page));
    select(*page, "2024-02", 3);
    EXPECT_TRUE(page->detailTexts().contains(
        QStringLiteral("无原始附件：来源文件未在本机归档（在本机上传到智能分录的文件会随凭证归档）")));
    EXPECT_EQ(page->detailButton("打开对照"), nullptr);
    // Every action of the audit log in the program's words.
    ASSERT_TRUE(waitFor([&] { return page->detailTexts().contains(QStringLiteral("计提折旧 · 本地用户")); }));
    EXPECT_TRUE(test::saveScreen(page.get(), QStringLiteral("vouchers_detail_posting_without_file")));
}

// This machine's opener failing with its English words at the page's two doors to it: the source
// document, and a print that fell back to the PDF viewer. Each is told in one sentence with the
// folder offered, and the folder opens.
TEST_F(VouchersPageTest, AFailingOpenerIsToldInOneSentenceWithTheFolderOffered) {
    seedBooks();
    // A real file under outDir, admitted to AttachmentStore, so the page can get as far as trying
    // to open it.
    std::filesystem::create_directories(outDir / "票据");
    const std::string doc = (outDir / "票据" / "发票.pdf").string();
    std::ofstream(doc) << "%PDF";
    AttachmentStore::admitPickedFile(QString::fromStdString(doc));
    runTask(ledger->run([this, doc](LocalLedger& l) {
        l.db().prepare("UPDATE local_vouchers SET attachment_path = ?, attachment_name = '发票.pdf' WHERE id = ?")
            .bindAll(doc, ids[3])
            .exec();
    }));
    // While opener lives, opening files fails, and the folders the page asks to show are recorded
    // for foldersShown.
    test::StubOpener opener;
    auto page = openPage();
    // Yes accepts the offer to show the folder.
    prompter.confirmAnswers = {true};
    runTask(page->model()->openAttachment());
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, QStringLiteral("无法打开原始文件"));
    EXPECT_EQ(prompter.confirms[0].message, QStringLiteral("无法打开「发票.pdf」，可以在文件夹中找到它，用其他程序打开"));
    EXPECT_EQ(prompter.confirms[0].confirmText, QStringLiteral("在文件夹中显示"));
    // The folder is expected in canonical form, one path per line.
    const std::string folder = std::filesystem::canonical(outDir / "票据").string();
    EXPECT_EQ(opener.foldersShown(), folder + "\n");

    // The print dialog throws, so the page saves the PDF in the private temp directory and offers
    // that folder; its path is the second line recorded.
    printDialog.fail = true;
    prompter.confirmAnswers = {true};
    runTask(page->model()->printVoucher());
    ASSERT_EQ(prompter.confirms.size(), 2u);
    EXPECT_EQ(prompter.confirms[1].title, QStringLiteral("未能打开 PDF 查看器"));
    EXPECT_TRUE(prompter.confirms[1].message.startsWith(QStringLiteral("未能打开 PDF 查看器，凭证 PDF 已保存在：")));
    EXPECT_EQ(prompter.confirms[1].confirmText, QStringLiteral("在文件夹中显示"));
    EXPECT_EQ(opener.foldersShown(), folder + "\n" + AttachmentStore::privateTempDirectory().toStdString() + "\n");
    // Both folders opened, so neither a toast nor a lasting notice appears.
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();

    // The folder cannot be shown either: where the file lies stays on the window until closed.
    test::StubOpener nothingOpens(true);
    prompter.confirmAnswers = {true};
    runTask(page->model()->openAttachment());
    printDialog.fail = true;
    prompter.confirmAnswers = {true};
    runTask(page->model()->printVoucher());
    // One lasting notice for each of the two doors: the source document, then the print.
    ASSERT_EQ(notices.size(), 2) << notices.join(u'|').toStdString();
    EXPECT_EQ(notices[0], QStringLiteral("无法在文件夹中显示「发票.pdf」，文件位于：") + QString::fromStdString(folder));
    EXPECT_TRUE(notices[1].endsWith(QStringLiteral("，文件位于：") + AttachmentStore::privateTempDirectory()))
        << notices[1].toStdString();
    // The notices stay on the page itself, in the same order.
    EXPECT_EQ(test::lastingNotices(page.get()), notices);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();
}

TEST_F(VouchersPageTest, ASignedInUserIsNamedInTheLogAndOnThePrint) {
    signIn();
    ASSERT_TRUE(auth.user().has_value());
    const UserInfo user = *auth.user();
    // The expected operator is the user's email, else the phone, else "UID" and the numeric id.
    const std::string expected =
        !user.email.empty() ? user.email : !user.phone.empty() ? user.phone : "UID " + std::to_string(user.uid);
    seedBooks();
    auto page = openPage();
    EXPECT_EQ(page->model()->operatorName(), expected);
    // Audits the selected February 记-3; the log then names the signed-in user.
    runTask(page->model()->toggleAudit());
    EXPECT_TRUE(page->detailTexts().contains(QStringLiteral("审核凭证 · ") + QString::fromStdString(expected)));
    runTask(page->model()->printVoucher());
    ASSERT_EQ(printDialog.jobs.size(), 1u);
    EXPECT_EQ(printDialog.jobs[0].document->forms()[0].preparer, expected);
}

// The form's 审核 slot names the voucher's latest auditor; a voucher audited once and then
// unaudited prints it blank, as does a never-audited one.
TEST_F(VouchersPageTest, ThePrintedFormNamesTheLatestAuditorOfAnAuditedVoucher) {
    seedBooks();
    // February 记-1 ends audited by a second auditor after an earlier audit was undone; February
    // 记-2 was audited and then unaudited; February 记-3 was never audited.
    runTask(ledger->run([this](LocalLedger& l) {
        l.setVoucherAudit(ids[1], 1, "王审核");
        l.setVoucherAudit(ids[1], 0, "王审核");
        l.setVoucherAudit(ids[1], 1, "李主管");
        l.setVoucherAudit(ids[2], 1, "王审核");
        l.setVoucherAudit(ids[2], 0, "王审核");
    }));
    auto page = openPage();
    for (int64_t id : {ids[1], ids[2], ids[3]}) page->model()->toggleCheck(id);
    runTask(page->model()->printBatch());
    ASSERT_EQ(printDialog.jobs.size(), 1u);
    // Words read from the batch PDF; each count below matches whole words only.
    const auto words = test::PdfReadback(printDialog.jobs[0].pdf).words();
    auto count = [&](const QString& text) {
        return std::count_if(words.begin(), words.end(), [&](const test::PdfWord& w) { return w.text == text; });
    };
    EXPECT_EQ(count(QStringLiteral("审核：李主管")), 1);
    // The two bare auditor slots are February 记-2 and 记-3; the auditor whose audit was undone
    // appears nowhere.
    EXPECT_EQ(count(QStringLiteral("审核：")), 2);
    EXPECT_EQ(count(QStringLiteral("审核：王审核")), 0);

    // The single print and export read the auditor too.
    runTask(page->model()->selectVoucher(ids[1]));
    runTask(page->model()->printVoucher());
    ASSERT_EQ(printDialog.jobs.size(), 2u);
    EXPECT_EQ(printDialog.jobs[1].document->forms()[0].auditor, "李主管");
    // Already ending in ".pdf", so the file is read back at exactly this path.
    dialogs.savePath = QString::fromStdString((outDir / "单张.pdf").string());
    runTask(page->model()->exportVoucherPdf());
    QFile saved(dialogs.savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(test::PdfReadback(saved.readAll()).text().contains(QStringLiteral("审核：李主管")));
}

TEST_F(VouchersPageTest, AClosedLedgerIsShownOnTheErrorLine) {
    seedBooks();
    auto closed = std::make_unique<LocalLedger>(ledgerDir.str());  // never bound: no file open
    // The worker owns the unopened ledger; the page is declared after it, so the page is destroyed
    // first.
    LedgerWorker worker(std::move(closed));
    VouchersPage page(VouchersDeps{worker, session, auth, printSettings}, root.get());
    ASSERT_TRUE(settled(page));
    // The failed read shows a general ledger error and lists nothing.
    EXPECT_EQ(page.errorLabel()->text(), QStringLiteral("本地账本操作失败"));
    EXPECT_TRUE(page.model()->vouchers().empty());
}

TEST_F(VouchersPageTest, APageClosedWhileTheEditorIsOpenIgnoresTheOutcome) {
    seedBooks();
    auto page = openPage();
    // QPointer turns null when the model is destroyed with its page, and the test checks that
    // below.
    QPointer<VouchersPageModel> model = page->model();
    VouchersPage* raw = page.get();
    // Points at the test's own unique_ptr so the opener can destroy the page; comparing with raw
    // makes the reset happen only while that page is still held.
    std::unique_ptr<VouchersPage>* holder = &page;
    model->setEditorOpener([holder, raw](std::optional<LocalVoucher>, std::string period,
                                         VoucherEditorDialog::SaveAction save) -> QCoro::Task<std::optional<VoucherDraft>> {
        // Balanced at 10 and dated on the first of the editor's month, so the save succeeds.
        VoucherDraft d = draft(period + "-01", "关页前保存", "10", "10");
        auto run = save(d);
        co_await std::move(run);
        if (holder->get() == raw) holder->reset();  // the user leaves the page meanwhile
        co_return d;
    });
    // The task is held in a local, so it runs to its end after the page and its model are gone.
    auto task = model->createManual();
    runTask(std::move(task));
    EXPECT_FALSE(model);
    EXPECT_TRUE(toasts.isEmpty());
    const auto listed = runTask(ledger->run([](LocalLedger& l) {
        return l.listVouchers(kVouchersPageTax, std::string("2024-02"), std::nullopt, std::string("关页前保存"));
    }));
    // Read straight from the ledger by month and summary, since the page no longer exists to list
    // it.
    EXPECT_EQ(listed.size(), 1u);  // stored; only the page's follow-up is dropped
}

TEST(VouchersPageTexts, TrashTimeAndLogStamps) {
    LocalVoucher v;
    // With no deletion time the label is a dash.
    EXPECT_EQ(VouchersPageModel::deletedAtLabel(v), QStringLiteral("—"));
    v.deleted_at = "2024-02-21T10:11:12.345";
    // The T becomes a space and the milliseconds are dropped.
    EXPECT_EQ(VouchersPageModel::deletedAtLabel(v), QStringLiteral("2024-02-21 10:11:12"));
    EXPECT_EQ(VouchersPageModel::stampText("2024-02-21T10:11:12"), QStringLiteral("2024-02-21 10:11:12"));
    v.voucher_word = "";
    v.voucher_no = 12;
    // An empty voucher word shows as 记 followed by the number.
    EXPECT_EQ(VouchersPageModel::displayNo(v), QStringLiteral("记-12"));
}

}  // namespace
}  // namespace tavrino
