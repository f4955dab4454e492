// What a newcomer does under scripts/run, through the real application root against the
// stand-in: a payroll sheet uploaded on the posting page comes back as entries, the refresh
// imports them into vouchers, and the financial reports show them.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <array>

#include "core/temp_dir.h"
#include "local/own_parts.h"
#include "page_screens_fixture.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/posting/posting_page.h"
#include "widgets/file_picking.h"

namespace tavrino {
namespace {

using test::runTask;
// Every ledger call in both tests takes this tax ID: seeding, listVouchers, the month close and
// the three reports. All of them therefore address the one seeded company.
constexpr const char* kStandinPostingAppTax = "91330100MA2DEMO001";

// A FileDialogs double. openFiles ignores its arguments and returns whatever the test stored in
// paths. The folder and save dialogs return an empty QString.
class PickedFiles : public FileDialogs {
public:
    // Set before each pickFiles call. An empty list is what the page receives if nothing was set.
    QStringList paths;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return paths; }
    QCoro::Task<QString> openFolder(QString) override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString) override { co_return QString(); }
};

class StandinPostingApp : public test::PageScreensFixture {
protected:
    // The constructor installs the double and the destructor installs nullptr, so the double is in
    // place only while this fixture lives. files is a member, so it outlives both calls.
    StandinPostingApp() { FileDialogs::install(&files); }
    ~StandinPostingApp() override { FileDialogs::install(nullptr); }

    PickedFiles files;
    // A scratch directory for the uploaded sheets. Each upload joins its file name onto path().
    test::TempDir uploads;
};

TEST_F(StandinPostingApp, AnUploadedPayrollSheetBecomesVouchersTheReportsShow) {
    service.autoAdvancePostingTasks();
    startSignedIn();
    selectSeededCompany("杭州演示科技有限公司", kStandinPostingAppTax, [](LocalLedger&) {});
    // The period is set before the posting page opens. The generate request is later checked to
    // carry 2024-04, and vouchers are listed for that same month.
    app->services().session.setPeriod("2024-04");

    // The file only has to exist. It begins with the zip local-header signature, as xlsx files do,
    // followed by plain text.
    const QString path = QString::fromStdString((uploads.path() / "4月工资表.xlsx").string());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04 April payroll of the demo company");
    f.close();
    files.paths = {path};

    auto* page = open<PostingPage>("posting");
    ASSERT_NE(page, nullptr);
    PostingPageModel& m = *page->model();
    // Waits for the model's first load to end so that picking and the batch do not start while the
    // page's own load is still running.
    ASSERT_TRUE(waitFor([&] { return m.loadsEnded() > 0; }));
    runTask(m.pickFiles());
    runTask(m.startBatch());
    const auto generated = service.requestsTo("/api/v1/posting/generate");
    ASSERT_EQ(generated.size(), 1u);
    // The multipart request carries the session period as its period part.
    EXPECT_EQ(generated[0].part("period")->content, "2024-04");

    // The stand-in finishes on the second read; each refresh reads once.
    auto vouchers = [&] {
        return runTask(app->services().ledger.run(
            [](LocalLedger& l) { return l.listVouchers(kStandinPostingAppTax, std::string("2024-04")); }));
    };
    // At most four refreshes, and the loop stops once the month has a voucher. For example, if the
    // second refresh imports them, the check at i = 2 sees vouchers and ends the loop.
    for (int i = 0; i < 4 && vouchers().empty(); ++i) runTask(m.refreshTaskStatuses());
    const auto made = vouchers();
    ASSERT_FALSE(made.empty());

    // What the service proposed: the gross wages are the month's administrative expense.
    std::string postingId;
    // The last voucher with a non-empty posting_id wins. If none has one, postingId stays empty
    // and the assertion below prints that empty id.
    for (const LocalVoucher& v : made)
        if (!v.posting_id.empty()) postingId = v.posting_id;
    const auto task = service.postingTask(postingId);
    ASSERT_TRUE(task.has_value()) << postingId;
    double gross = 0;
    // Only entries on class 5602001 count. Amounts arrive as strings, so each goes through stod;
    // for example "8000.00" and "1500.50" sum to 9500.5.
    for (const auto& e : (*task)["entries"])
        if (e["class_id"] == "5602001") gross += std::stod(e["amount"].get<std::string>());
    EXPECT_GT(gross, 0);

    auto* reports = open<ReportsPage>("reports");
    ASSERT_NE(reports, nullptr);
    ReportsPageModel& r = *reports->model();
    // The reports page loads on its own, so the wait requires both that loading has ended and that
    // an income statement exists.
    ASSERT_TRUE(waitFor([&] { return !r.loading() && r.incomeStatement().has_value(); }));
    bool shown = false;
    // Every line whose name contains the expense label must match gross within half a cent, and
    // shown requires at least one such line.
    for (const IncomeStatementLine& line : r.incomeStatement()->lines)
        if (line.name.find("管理费用") != std::string::npos) {
            EXPECT_NEAR(line.periodAmount, gross, 0.005) << line.name;
            shown = true;
        }
    EXPECT_TRUE(shown);
}

// The demo's own order: the payroll comes in before the bank statement, so the wage payment's
// write-off credits 1002 itself and the bank statement then brings 1002001. Every total still
// counts the amount on 1002 once (see own_parts_doors_test.cpp for every door).
TEST_F(StandinPostingApp, PayrollBeforeTheBankStatementKeepsTheBooksInAgreement) {
    // The same setup as the first test, but no file is written before the page opens, because the
    // loop below writes one file per upload.
    service.autoAdvancePostingTasks();
    startSignedIn();
    selectSeededCompany("杭州演示科技有限公司", kStandinPostingAppTax, [](LocalLedger&) {});
    app->services().session.setPeriod("2024-04");
    auto* page = open<PostingPage>("posting");
    ASSERT_NE(page, nullptr);
    PostingPageModel& m = *page->model();
    ASSERT_TRUE(waitFor([&] { return m.loadsEnded() > 0; }));
    // Collects one class_id per entry across the month's vouchers, so codes repeat. has only asks
    // whether a code appears at all.
    auto lines = [&] {
        return runTask(app->services().ledger.run([](LocalLedger& l) {
            std::vector<std::string> codes;
            for (const auto& v : l.listVouchers(kStandinPostingAppTax, std::string("2024-04")))
                for (const auto& e : v.entries) codes.push_back(e.class_id);
            return codes;
        }));
    };
    auto has = [](const std::vector<std::string>& codes, const std::string& code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    // The order is the point of this test: the payroll goes first, then the bank statement. Each
    // pair names the upload and the code whose appearance shows its vouchers were imported.
    for (const auto& [name, awaited] : std::vector<std::pair<std::string, std::string>>{
             {"4月工资表.xlsx", "5602001"}, {"银行流水.xlsx", "1002001"}}) {
        const QString path = QString::fromStdString((uploads.path() / name).string());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each upload's content is the signature followed by its own file name.
        f.write(QByteArray("PK\x03\x04 ") + QByteArray::fromStdString(name));
        f.close();
        files.paths = {path};
        runTask(m.pickFiles());
        runTask(m.startBatch());
        // Up to six refreshes per upload, stopping early once the awaited code shows among the
        // month's entries.
        for (int i = 0; i < 6 && !has(lines(), awaited); ++i) runTask(m.refreshTaskStatuses());
        ASSERT_TRUE(has(lines(), awaited)) << name;
    }
    // After both uploads, the wage payment's entry on 1002 itself must still be there.
    ASSERT_TRUE(has(lines(), "1002")) << "the wage payment was expected on 1002 itself";

    // When close is true, the month close runs inside the same ledger call before the three
    // reports are built, so all three read the closed books.
    const auto figures = [&](bool close) {
        return runTask(app->services().ledger.run([close](LocalLedger& l) {
            if (close) l.runMonthClose("2024-04", kStandinPostingAppTax, true);
            return std::make_tuple(l.subjectBalanceSheet({"2024-04"}, kStandinPostingAppTax),
                                   l.buildBalanceSheet("2024-04", ReportGranularity::month, kStandinPostingAppTax),
                                   l.buildIncomeStatement("2024-04", ReportGranularity::month, kStandinPostingAppTax));
        }));
    };
    // The open month is checked first and the closed month second, because the second call closes
    // the month and there is no going back.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "open");
        const auto [rows, bs, is] = figures(close);
        // Ending debit minus ending credit for one exact classId, and 0 if the code has no row.
        // For example, 5000 debit and 1200 credit give 3800.
        auto net = [&](std::string_view code) {
            for (const auto& r : rows)
                if (r.classId == code) return r.endingDebit - r.endingCredit;
            return 0.0;
        };
        // Finds a balance-sheet line number on either side of a row, checking the left side first.
        // A number that is not found gives 0.
        auto line = [&](int no) {
            for (const auto& r : bs.rows) {
                if (r.leftRowNo == no) return r.leftEnding;
                if (r.rightRowNo == no) return r.rightEnding;
            }
            return 0.0;
        };
        double profit = 0;
        // Keeps the year-to-date amount of the last line whose name contains the net-profit label.
        for (const auto& l : is.lines)
            if (l.name.find("净利润") != std::string::npos) profit = l.ytdAmount;
        EXPECT_NEAR(line(1), net("1001") + net("1002") + net("1012"), 0.005);
        EXPECT_NEAR(line(51), profit, 0.005);  // nothing else in the equity: no balancing figure
        EXPECT_NEAR(line(30), line(53), 0.005);
        std::array<double, 6> totals{};
        // Sums over the rows OwnParts yields. The six slots are opening, period and ending debits
        // and credits, in that order.
        for (const SubjectBalanceRow* r : OwnParts(rows)) {
            totals[0] += r->openingDebit, totals[1] += r->openingCredit, totals[2] += r->periodDebit;
            totals[3] += r->periodCredit, totals[4] += r->endingDebit, totals[5] += r->endingCredit;
        }
        // Across those rows, period debits must equal period credits, and ending debits must equal
        // ending credits.
        EXPECT_NEAR(totals[2], totals[3], 0.005);
        EXPECT_NEAR(totals[4], totals[5], 0.005);
        // Only after the close must every row whose code starts with 5 end with a zero net
        // balance.
        if (close) {
            for (const auto& r : rows)
                if (r.classId.starts_with("5")) {
                    EXPECT_NEAR(r.endingDebit - r.endingCredit, 0, 0.005) << r.classId;
                }
        }
    }
}

}  // namespace
}  // namespace tavrino
