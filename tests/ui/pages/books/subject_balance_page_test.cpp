// The subject balance page against a real ledger file: load, filters, totals, export bytes.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

#include "core/ledger_seed.h"
#include "../../../local/xlsx_readback.h"
#include "api/posting_api.h"
#include "api/subject_api.h"
#include "session/subject_sync_service.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/file_dialog_answerer.h"
#include "ui/shell_fixture.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/sticky_header_table.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using test::runTask;
using test::SeedLine;
using test::SeedVoucher;
// Drives a SubjectBalancePage over a real LocalLedger through the shell fixture and checks what
// its model and widgets show after loads, range edits, level chips, search text, company switches,
// imports and exports. Each test runs with BalanceSavingDialogs installed as the global
// FileDialogs, so a save request is recorded and answered with whatever savePath holds. The tests
// seed vouchers and a subject chart, open the page, and wait until the model's ended-load counter
// passes a value read earlier and it has stopped loading; only then do they read rows, totals,
// caption and cells. Export tests read the written workbook back and skip when the openpyxl-based
// reader is unavailable.
constexpr const char* kSubjectBalancePageTax = "91330100MA2BAL0001";

// Answers file dialogs with no window. openFiles and openFolder always return empty. saveFile logs
// one "confirm|label|extensions|suggested name" entry and returns savePath.
class BalanceSavingDialogs : public FileDialogs {
public:
    QString savePath;  // empty: the user cancels
    // One entry per saveFile call, so its size counts how many times an export asked for a path.
    QStringList asked;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return QStringList{}; }
    QCoro::Task<QString> openFolder(QString) override { co_return QString{}; }
    QCoro::Task<QString> saveFile(QString confirmText, TypeGroup types, QString suggestedName) override {
        // For example, the filtered export in the export test logs
        // "导出|Excel|xlsx|杭州岚舟科技有限公司_科目余额_2024-02至2024-03.xlsx".
        asked << confirmText + "|" + types.label + "|" + types.extensions.join(",") + "|" + suggestedName;
        QString out = savePath;
        co_return out;
    }
};

class SubjectBalanceTest : public test::ShellFixture {
protected:
    // dialogs is a fixture member. Installing it here sends every exportExcel path request to it
    // for the whole test.
    void SetUp() override { FileDialogs::install(&dialogs); }
    // Installing nullptr means no later code holds a pointer to the destroyed member. It also
    // selects Qt's own dialog, which the real-dialog test relies on by calling this itself.
    void TearDown() override { FileDialogs::install(nullptr); }

    // Jan: cash and capital; Feb: office costs paid in cash; Mar: VAT owed against the bank.
    void seedBooks() {
        addCompany("杭州岚舟科技有限公司", kSubjectBalancePageTax, "一般纳税人");
        // Each SeedLine's third argument picks the side: 0 is debit and 1 is credit, as the row
        // checks show. January's "1,000.00", written with a separator, still counts as 1000.00.
        runTask(ledger->run([](LocalLedger& l) {
            auto& db = l.db();
            test::seedVoucher(db, kSubjectBalancePageTax, SeedVoucher("2024-01", 1, "", "投资", {SeedLine("1001", "库存现金", 0, "1,000.00"), SeedLine("4001", "实收资本", 1, "1000")}));
            test::seedVoucher(db, kSubjectBalancePageTax, SeedVoucher("2024-02", 1, "", "办公", {SeedLine("6602001", "办公费", 0, "300"), SeedLine("1001", "库存现金", 1, "300")}));
            test::seedVoucher(db, kSubjectBalancePageTax, SeedVoucher("2024-03", 1, "", "税", {SeedLine("1002", "银行存款", 0, "500"), SeedLine("2221002", "应交增值税", 1, "500")}));
            // The chart adds the parents 2221 and 6602 for the voucher codes 2221002 and 6602001.
            // Together with the five voucher codes (1001, 1002, 2221002, 4001, 6602001), that
            // gives the seven rows the tests expect.
            std::vector<SubjectItem> items;
            for (auto [code, name, level] : std::vector<std::tuple<std::string, std::string, int>>{
                     {"2221", "应交税费", 1}, {"6602", "管理费用", 1}, {"6602001", "办公费", 0}}) {
                SubjectItem s;
                s.class_id = code;
                s.class_name_one = name;
                s.class_level = level;  // 0: unknown, inferred from the code
                items.push_back(s);
            }
            l.replaceCompanySubjects(kSubjectBalancePageTax, items);
        }));
        // The company is selected last, so a page opened afterwards loads these books.
        selectCompany("杭州岚舟科技有限公司", kSubjectBalancePageTax);
    }
    void selectCompany(const std::string& name, const std::string& taxId) {
        CompanyItem c;
        c.company_name = name;
        c.tax_id = taxId;
        session.selectCompany(c);
    }

    std::unique_ptr<SubjectBalancePage> openPage() {
        // The page is built from the fixture's ledger, session, sync service, auth and posting
        // API.
        auto page = std::make_unique<SubjectBalancePage>(SubjectBalanceDeps{*ledger, session, sync, auth, posting});
        // The slot is connected before the first wait, so any toast the model raises from the
        // first load on lands in toasts.
        QObject::connect(page->model(), &SubjectBalanceModel::toast, [this](const QString& t) { toasts << t; });
        // EXPECT rather than ASSERT because the helper returns a value. A timeout fails the test,
        // but the page is still handed back.
        EXPECT_TRUE(settled(*page));
        return page;
    }
    bool settled(SubjectBalancePage& page, int afterLoads = 0) {
        // A load counts only if it ended after afterLoads and no other load is running. For
        // example, with afterLoads 3 the wait needs loadsEnded at 4 or more.
        return waitFor([&] { return page.model()->loadsEnded() > afterLoads && !page.model()->loading(); });
    }
    void setRange(SubjectBalancePage& page, const QString& from, const QString& to) {
        // The count is read before the edits, so an earlier, already finished load cannot satisfy
        // the wait.
        const int ended = page.model()->loadsEnded();
        page.rangeBar()->startField()->setText(from);
        page.rangeBar()->endField()->setText(to);
        // changed is emitted only after both fields hold their new text, so the load that follows
        // reads both months together.
        emit page.rangeBar()->changed();
        // A failed ASSERT here returns only from this helper; the calling test keeps running.
        ASSERT_TRUE(settled(page, ended));
    }
    static std::vector<std::string> codes(const std::vector<SubjectBalanceRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.classId);
        return out;
    }
    // The table's cells of one row as shown.
    static QStringList rowTexts(SubjectBalancePage& page, int row) {
        QStringList out;
        const QAbstractItemModel* m = page.table()->view()->model();
        // Reads each column's display text from the view's model, which is exactly what the table
        // paints.
        for (int c = 0; c < m->columnCount(); ++c) out << m->index(row, c).data().toString();
        return out;
    }
    static QStringList totalsTexts(SubjectBalancePage& page) {
        // The totals row is the last row of the view's model, one past the shown subject rows.
        // With seven rows shown, it is row 7.
        return rowTexts(page, page.table()->view()->model()->rowCount() - 1);
    }

    SubjectApi subjectApi{api};
    PostingApi posting{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    BalanceSavingDialogs dialogs;
    test::TempDir exportDir;
    QStringList toasts;
};

TEST_F(SubjectBalanceTest, WithoutCompanyAsksForOneAndOffersNothing) {
    auto page = openPage();
    const auto* m = page->model();
    EXPECT_EQ(page->captionLabel()->text(), QStringLiteral("科目余额"));
    EXPECT_EQ(m->errorText(), std::optional<QString>(QString::fromUtf8(SubjectBalanceModel::kNoCompanyError)));
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_TRUE(page->showsEmptyHint());
    EXPECT_EQ(page->emptyLabel()->accessibleName(), QStringLiteral("请先到「企业管理」新增并选中企业，再返回本页导入期初余额。"));
    EXPECT_TRUE(page->importButton()->isHidden());
    EXPECT_FALSE(page->exportButton()->isEnabled());
    // With no company, the range still starts as a single month, with start and end equal.
    EXPECT_EQ(m->fromMonth(), QStringLiteral("2024-02"));
    EXPECT_EQ(page->rangeBar()->startText(), QStringLiteral("2024-02"));
    EXPECT_EQ(page->rangeBar()->endText(), QStringLiteral("2024-02"));
    // A month being typed survives rebuilds caused by other controls.
    page->rangeBar()->startField()->setText("2024-0");
    page->levelChips()[1]->click();
    EXPECT_EQ(page->rangeBar()->startText(), QStringLiteral("2024-0"));

    // Both actions are refused with the same toast, one per call.
    runTask(page->model()->exportExcel());
    runTask(page->model()->importOpeningBalance());
    EXPECT_EQ(toasts, (QStringList{"请先选择企业", "请先选择企业"}));
}

TEST_F(SubjectBalanceTest, ReversedRangeLoadsAscendingWithCaptionRowsAndTotals) {
    seedBooks();
    auto page = openPage();
    // The start month is later than the end month. The model swaps them, so the periods come out
    // ascending.
    setRange(*page, "2024-03", "2024-02");
    const auto* m = page->model();
    EXPECT_EQ(m->periods(), (std::vector<std::string>{"2024-02", "2024-03"}));
    EXPECT_EQ(page->captionLabel()->text(),
              QStringLiteral("杭州岚舟科技有限公司 · 2024-02 至 2024-03（覆盖 2024-02 ~ 2024-03）"));
    EXPECT_FALSE(m->errorText().has_value());
    EXPECT_TRUE(page->errorLabel()->isHidden());
    ASSERT_TRUE(page->showsTable());
    // Rows are in code order, and each parent comes directly before its children.
    EXPECT_EQ(codes(m->shownRows()), (std::vector<std::string>{"1001", "1002", "2221", "2221002", "4001", "6602", "6602001"}));
    EXPECT_TRUE(page->importButton()->isHidden());
    EXPECT_TRUE(page->exportButton()->isEnabled());

    // Cells: effective level, code, name, amounts with zero left empty; stored level 0 shows 2.
    EXPECT_EQ(rowTexts(*page, 0), (QStringList{"1", "1001", "库存现金", "1000.00", "", "", "300.00", "700.00", ""}));
    // 6602001 was stored with level 0. The page infers level 2 from its seven-digit code.
    EXPECT_EQ(rowTexts(*page, 6), (QStringList{"2", "6602001", "办公费", "", "", "300.00", "", "300.00", ""}));
    // Totals over the rows without shown children.
    EXPECT_EQ(totalsTexts(*page), (QStringList{"", "", "合  计", "1000.00", "1000.00", "800.00", "800.00", "1500.00", "1500.00"}));
    const QModelIndex amount = page->table()->view()->model()->index(0, 3);
    EXPECT_EQ(amount.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(amount.data(Qt::FontRole).value<QFont>().family(), QStringLiteral("Consolas"));

    // A company added elsewhere changes the books: the page reads them again.
    const int before = m->loadsEnded();
    // Adding a company elsewhere triggers a reload without any page action. The wait below only
    // passes if such a load ends.
    addCompany("宁波小河商贸有限公司", "92330200MA2BAL0002");
    ASSERT_TRUE(settled(*page, before));
    // The session's period moving elsewhere leaves the range alone; another company reloads.
    const int loads = m->loadsStarted();
    session.setPeriod("2024-06");
    EXPECT_EQ(page->rangeBar()->startText(), QStringLiteral("2024-03"));
    const int ended = m->loadsEnded();
    selectCompany("宁波小河商贸有限公司", "92330200MA2BAL0002");
    ASSERT_TRUE(settled(*page, ended));
    EXPECT_EQ(m->loadsStarted(), loads + 1);  // the company's load only: the period change loaded nothing
    EXPECT_TRUE(m->allRows().empty());
    // A new company without data offers the opening balance import.
    EXPECT_TRUE(m->canImportOpening());
    EXPECT_FALSE(page->importButton()->isHidden());
    EXPECT_EQ(page->emptyLabel()->accessibleName(), QStringLiteral("新账套暂无科目余额。请点击上方「初始化期初余额」导入余额表。"));
    EXPECT_FALSE(page->exportButton()->isEnabled());
}

TEST_F(SubjectBalanceTest, LevelAndSearchNarrowRowsAndTotals) {
    seedBooks();
    auto page = openPage();
    setRange(*page, "2024-02", "2024-03");
    auto* m = page->model();

    struct Case {
        std::optional<int> level;
        QString search;
        std::vector<std::string> shown;
        BalanceAmounts totals;
        QString captionTail;
    };
    // Totals are ordered opening debit/credit, period debit/credit, ending debit/credit. For level
    // 2 only 2221002 (500 credit) and 6602001 (300 debit) remain, which gives
    // {0,0,300,500,300,500}. At level 1 no shown row has a shown child, so all five are summed.
    const std::vector<Case> cases = {
        // Level 2 on a chart whose level-2 codes have parents: the level-2 rows alone.
        {2, "", {"2221002", "6602001"}, {0, 0, 300, 500, 300, 500}, " · 2级 · 筛选 2/7 项"},
        {1, "", {"1001", "1002", "2221", "4001", "6602"}, {1000, 1000, 800, 800, 1500, 1500}, " · 1级 · 筛选 5/7 项"},
        // A parent and its matching child: only the child counts.
        {std::nullopt, "2221", {"2221", "2221002"}, {0, 0, 0, 500, 0, 500}, " · 筛选 2/7 项"},
        // Names, case and blanks around the needle.
        {std::nullopt, "  办公 ", {"6602001"}, {0, 0, 300, 0, 300, 0}, " · 筛选 1/7 项"},
        // Amounts with two decimals; zero is "0.00" although the cell shows nothing.
        {std::nullopt, "700.00", {"1001"}, {1000, 0, 0, 300, 700, 0}, " · 筛选 1/7 项"},
        {std::nullopt, "0.00", {"1001", "1002", "2221", "2221002", "4001", "6602", "6602001"}, {1000, 1000, 800, 800, 1500, 1500}, " · 筛选 7/7 项"},
        {2, "2221", {"2221002"}, {0, 0, 0, 500, 0, 500}, " · 2级 · 筛选 1/7 项"},
        {std::nullopt, "无此科目", {}, {0, 0, 0, 0, 0, 0}, " · 筛选 0/7 项"},
    };
    const QString head = QStringLiteral("杭州岚舟科技有限公司 · 2024-02 至 2024-03（覆盖 2024-02 ~ 2024-03）");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " level " + std::to_string(c.level.value_or(0)));
        // The chip index is the level, and index 0 means all levels. Clicking a chip must leave it
        // checked.
        page->levelChips()[c.level.value_or(0)]->click();
        page->searchField()->lineEdit()->setText(c.search);  // filters while typing
        EXPECT_EQ(codes(m->shownRows()), c.shown);
        EXPECT_EQ(m->totals(), c.totals);
        EXPECT_EQ(page->captionLabel()->text(), head + c.captionTail);
        EXPECT_TRUE(page->levelChips()[c.level.value_or(0)]->isChecked());
        EXPECT_EQ(page->showsTable(), !c.shown.empty());
        EXPECT_EQ(page->exportButton()->isEnabled(), !c.shown.empty());
    }
    // After the last case nothing matches. The empty hint is the plain no-data text, not the
    // no-company or new-company texts.
    EXPECT_EQ(page->emptyLabel()->accessibleName(), QStringLiteral("暂无数据"));

    // Back to all levels and no text: every row, totals over the leaves.
    page->levelChips()[0]->click();
    page->searchField()->lineEdit()->clear();
    EXPECT_EQ(m->shownRows().size(), 7u);
    EXPECT_EQ(page->captionLabel()->text(), head);
    // Six chips: "all" plus one chip per level, labelled "N级" at index N.
    EXPECT_EQ(page->levelChips().size(), 6);
    EXPECT_EQ(page->levelChips()[3]->text(), QStringLiteral("3级"));
}

TEST_F(SubjectBalanceTest, InvalidMonthsAndLedgerFailureShowTheirTexts) {
    seedBooks();
    auto page = openPage();
    ASSERT_FALSE(page->model()->allRows().empty());

    // An impossible month number and a non-numeric month both fail the range check in the same
    // way.
    for (const QString& bad : {QStringLiteral("2024-13"), QStringLiteral("三月")}) {
        setRange(*page, bad, "2024-03");
        EXPECT_TRUE(page->model()->allRows().empty());
        EXPECT_EQ(page->model()->errorText(), std::optional<QString>(QString::fromUtf8(SubjectBalanceModel::kBadRangeError)));
        EXPECT_EQ(page->emptyLabel()->accessibleName(), QString::fromUtf8(SubjectBalanceModel::kBadRangeError));
        EXPECT_TRUE(page->showsEmptyHint());
        // The caption keeps the company but shows a dash in place of the range.
        EXPECT_EQ(page->captionLabel()->text(), QStringLiteral("杭州岚舟科技有限公司 · —"));
    }

    setRange(*page, "2024-01", "2024-03");
    ASSERT_TRUE(page->showsTable());
    // Closing the database makes the next load fail at the ledger level.
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    runTask(page->model()->load());
    EXPECT_EQ(page->model()->errorText(), std::optional<QString>(QStringLiteral("本地账本操作失败")));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("本地账本操作失败"));
    EXPECT_EQ(page->emptyLabel()->accessibleName(), QStringLiteral("本地账本操作失败"));
    EXPECT_TRUE(page->model()->shownRows().empty());
    // A failed load must not offer the import, even though it leaves no rows.
    EXPECT_FALSE(page->model()->canImportOpening());

    // Refresh while signed in: the subject check reads the closed ledger and its failure shows too.
    signIn();
    runTask(page->model()->ensureSubjectsThenLoad());
    EXPECT_FALSE(page->model()->loading());
    EXPECT_EQ(page->model()->errorText(), std::optional<QString>(QStringLiteral("本地账本操作失败")));
    runTask(ledger->run([](LocalLedger& l) { l.reopenDatabase(); }));
    // After the reopen, the same refresh clears the error and restores all seven rows.
    runTask(page->model()->ensureSubjectsThenLoad());
    EXPECT_FALSE(page->model()->errorText().has_value());
    EXPECT_EQ(page->model()->allRows().size(), 7u);
}

TEST_F(SubjectBalanceTest, ExportWritesTheShownRowsWithTheSuggestedName) {
    SKIP_WITHOUT_OPENPYXL();
    seedBooks();
    auto page = openPage();
    setRange(*page, "2024-02", "2024-03");
    // Searching "2221" narrows the rows to the parent and its child before any export.
    page->searchField()->lineEdit()->setText("2221");

    // Cancelling writes nothing and says nothing.
    runTask(page->model()->exportExcel());
    ASSERT_EQ(dialogs.asked.size(), 1);
    // The suggested file name joins the company, the page title and the range.
    EXPECT_EQ(dialogs.asked[0], QStringLiteral("导出|Excel|xlsx|杭州岚舟科技有限公司_科目余额_2024-02至2024-03.xlsx"));
    EXPECT_TRUE(toasts.isEmpty());

    // The chosen path has no extension and points into a "sub" folder the test never creates. The
    // export still succeeds, writing the name with ".xlsx" added.
    dialogs.savePath = QString::fromStdString((exportDir / "sub" / "余额").string());
    runTask(page->model()->exportExcel());
    const QString written = dialogs.savePath + ".xlsx";
    ASSERT_EQ(toasts, QStringList{QStringLiteral("已导出到 ") + written});
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The workbook is parsed from the bytes on disk, not from anything the model holds in memory.
    const auto book = test::readXlsx(XlsxBytes(raw.begin(), raw.end()));
    ASSERT_TRUE(book.has_value());
    EXPECT_EQ((*book)["sheets"], Json::array({"科目余额"}));
    // Title, company and period, header, the two shown rows, then the totals of the child alone.
    auto row = [&](int r) {
        std::vector<std::string> cells;
        for (char col = 'A'; col <= 'I'; ++col) cells.push_back(test::cellText(*book, std::string(1, col) + std::to_string(r)));
        return cells;
    };
    EXPECT_EQ(test::cellText(*book, "A2"), "编制单位：杭州岚舟科技有限公司");
    EXPECT_EQ(test::cellText(*book, "D2"), "2024-02 至 2024-03");
    EXPECT_EQ(row(3), (std::vector<std::string>{"级次", "科目编码", "科目名称", "期初借方", "期初贷方", "本期借方", "本期贷方", "期末借方", "期末贷方"}));
    // Amount cells read back as "500", where the table shows "500.00".
    EXPECT_EQ(row(4), (std::vector<std::string>{"1", "2221", "应交税费", "", "", "", "500", "", "500"}));
    EXPECT_EQ(row(5), (std::vector<std::string>{"2", "2221002", "应交增值税", "", "", "", "500", "", "500"}));
    // The totals row counts only the child's 500, not 1000, because the parent 2221's child is
    // shown.
    EXPECT_EQ(row(6), (std::vector<std::string>{"", "", "合  计", "", "", "", "500", "", "500"}));
    // The row after the totals is empty, so nothing else was written below them.
    EXPECT_EQ(row(7), std::vector<std::string>(9, ""));

    // Nothing shown: nothing to export.
    page->searchField()->lineEdit()->setText("无此科目");
    runTask(page->model()->exportExcel());
    EXPECT_EQ(toasts.last(), QStringLiteral("暂无数据可导出"));

    // A folder in the way of the file: the failure is reported.
    page->searchField()->lineEdit()->clear();
    // A folder named like the target file blocks the write. The export must report a failure toast
    // rather than a success.
    QDir().mkpath(QString::fromStdString((exportDir / "blocked.xlsx").string()));
    dialogs.savePath = QString::fromStdString((exportDir / "blocked.xlsx").string());
    runTask(page->model()->exportExcel());
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("导出失败："))) << toasts.last().toStdString();
}

// Qt's own save dialog, answered through its name field and button: the file is on disk when the
// export says so (the dialog must outlive the moment its answer is read).
TEST_F(SubjectBalanceTest, ExportThroughTheRealSaveDialogWritesTheFile) {
    SKIP_WITHOUT_OPENPYXL();
    // Removes the fixture's dialogs, so exportExcel opens Qt's own save dialog, which
    // FileDialogAnswerer fills in.
    FileDialogs::install(nullptr);
    seedBooks();
    auto page = openPage();
    const QString target = QString::fromStdString((exportDir / "余额表.xlsx").string());

    // An empty answer cancels the dialog: no toast and no file.
    test::FileDialogAnswerer cancel{QString()};
    runTask(page->model()->exportExcel());
    EXPECT_TRUE(cancel.answered());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(QFile::exists(target));

    test::FileDialogAnswerer answer{target};
    runTask(page->model()->exportExcel());
    ASSERT_TRUE(answer.answered());
    // The dialog's button text and filter must carry the same confirm text and file type that the
    // recorded entry held in the scripted test.
    EXPECT_EQ(answer.acceptText, QStringLiteral("导出"));
    EXPECT_EQ(answer.nameFilter, QStringLiteral("Excel (*.xlsx)"));
    ASSERT_EQ(toasts, QStringList{QStringLiteral("已导出到 ") + target});
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const auto book = test::readXlsx(XlsxBytes(raw.begin(), raw.end()));
    ASSERT_TRUE(book.has_value());
    EXPECT_EQ(test::cellText(*book, "A2"), "编制单位：杭州岚舟科技有限公司");
}

TEST_F(SubjectBalanceTest, ImportEntryChecksEligibilityAgain) {
    addCompany("新账套", "91NEW");
    selectCompany("新账套", "91NEW");
    auto page = openPage();
    // The new company's empty ledger makes the import eligible at load time.
    ASSERT_TRUE(page->model()->canImportOpening());
    ASSERT_TRUE(page->importButton()->isEnabled());

    // Books gained a voucher since the load: the button goes and the toast says why.
    runTask(ledger->run([](LocalLedger& l) {
        // The voucher is written directly to the ledger, so the model still holds its earlier,
        // empty load.
        test::seedVoucher(l.db(), "91NEW", SeedVoucher("2024-02", 1, "", "x", {SeedLine("1001", "库存现金", 0, "1")}));
    }));
    // The import checks eligibility again. Finding data, it refuses with a toast, hides the button
    // and must not leave navigation locked.
    runTask(page->model()->importOpeningBalance());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("该账套已有数据，不能再次初始化期初余额")});
    EXPECT_FALSE(page->model()->canImportOpening());
    EXPECT_TRUE(page->importButton()->isHidden());
    EXPECT_FALSE(session.navigationLocked());
}

// Light and dark pictures of a small real ledger, for looking at (scripts/screens); the table
// never scrolls sideways.
using SubjectBalanceLayout = SubjectBalanceTest;
TEST_F(SubjectBalanceLayout, SmallLedgerInBothThemes) {
    seedBooks();
    runTask(ledger->run([](LocalLedger& l) {
        // Long subject names and seven-digit amounts test column widths at the default page size.
        test::seedVoucher(l.db(), kSubjectBalancePageTax, SeedVoucher("2024-02", 2, "", "货款", {SeedLine("1122001", "应收账款-宁波小河商贸有限公司（长期合作客户）", 0, "1234567.89"), SeedLine("6001", "主营业务收入", 1, "1092538.84"), SeedLine("2221002", "应交增值税", 1, "142029.05")}));
        test::seedVoucher(l.db(), kSubjectBalancePageTax, SeedVoucher("2024-03", 2, "", "回款", {SeedLine("1002", "银行存款", 0, "1000000"), SeedLine("1122001", "应收账款-宁波小河商贸有限公司（长期合作客户）", 1, "1000000")}));
    }));
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        // Each theme gets its own root window. The page is parented to it, so it goes away when
        // the root does.
        auto root = window(b);
        root->resize(967, 728);  // the page area of the 1200 × 780 window
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new SubjectBalancePage(SubjectBalanceDeps{*ledger, session, sync, auth, posting}, root.get());
        layout->addWidget(page);
        root->show();
        ASSERT_TRUE(settled(*page));
        setRange(*page, "2024-01", "2024-03");
        // The short wait gives the event loop time to paint before the screen is saved.
        QTest::qWait(30);
        const QString name = b == Brightness::dark ? QStringLiteral("subject_balance_dark") : QStringLiteral("subject_balance_light");
        EXPECT_TRUE(test::saveScreen(root.get(), name));
        // At the default window size every column fits, 期末贷方 included: nothing scrolls sideways.
        EXPECT_EQ(page->table()->view()->horizontalScrollBar()->maximum(), 0);
        // Chip 2 (level 2) plus "22" gives the filtered picture.
        page->levelChips()[2]->click();
        page->searchField()->lineEdit()->setText("22");
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), name + "_filtered"));
        // A new company: the import entry and its hint.
        addCompany("新账套", "91NEW");
        // The count is read before switching companies, so the wait needs the new company's load
        // to end.
        const int ended = page->model()->loadsEnded();
        selectCompany("新账套", "91NEW");
        ASSERT_TRUE(settled(*page, ended));
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), name + "_new"));
        selectCompany("杭州岚舟科技有限公司", kSubjectBalancePageTax);
        // Switching back needs one more ended load after the new company's, hence ended + 1.
        ASSERT_TRUE(settled(*page, ended + 1));
    }
}

}  // namespace
}  // namespace tavrino
