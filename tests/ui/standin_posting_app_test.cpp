// What a newcomer does under scripts/run, through the real application root against the
// stand-in: a payroll sheet uploaded on the posting page comes back as entries, the refresh
// imports them into vouchers, and the financial reports show them.
#include <gtest/gtest.h>

#include <QFile>

#include "core/temp_dir.h"
#include "page_screens_fixture.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/posting/posting_page.h"
#include "widgets/file_picking.h"

namespace tavrino {
namespace {

using test::runTask;
constexpr const char* kStandinPostingAppTax = "91330100MA2DEMO001";

class PickedFiles : public FileDialogs {
public:
    QStringList paths;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return paths; }
    QCoro::Task<QString> openFolder(QString) override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString) override { co_return QString(); }
};

class StandinPostingApp : public test::PageScreensFixture {
protected:
    StandinPostingApp() { FileDialogs::install(&files); }
    ~StandinPostingApp() override { FileDialogs::install(nullptr); }

    PickedFiles files;
    test::TempDir uploads;
};

TEST_F(StandinPostingApp, AnUploadedPayrollSheetBecomesVouchersTheReportsShow) {
    service.autoAdvancePostingTasks();
    startSignedIn();
    selectSeededCompany("杭州演示科技有限公司", kStandinPostingAppTax, [](LocalLedger&) {});
    app->services().session.setPeriod("2024-04");

    const QString path = QString::fromStdString((uploads.path() / "4月工资表.xlsx").string());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04 April payroll of the demo company");
    f.close();
    files.paths = {path};

    auto* page = open<PostingPage>("posting");
    ASSERT_NE(page, nullptr);
    PostingPageModel& m = *page->model();
    ASSERT_TRUE(waitFor([&] { return m.loadsEnded() > 0; }));
    runTask(m.pickFiles());
    runTask(m.startBatch());
    const auto generated = service.requestsTo("/api/v1/posting/generate");
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(generated[0].part("period")->content, "2024-04");

    // The stand-in finishes on the second read; each refresh reads once.
    auto vouchers = [&] {
        return runTask(app->services().ledger.run(
            [](LocalLedger& l) { return l.listVouchers(kStandinPostingAppTax, std::string("2024-04")); }));
    };
    for (int i = 0; i < 4 && vouchers().empty(); ++i) runTask(m.refreshTaskStatuses());
    const auto made = vouchers();
    ASSERT_FALSE(made.empty());

    // What the service proposed: the gross wages are the month's administrative expense.
    std::string postingId;
    for (const LocalVoucher& v : made)
        if (!v.posting_id.empty()) postingId = v.posting_id;
    const auto task = service.postingTask(postingId);
    ASSERT_TRUE(task.has_value()) << postingId;
    double gross = 0;
    for (const auto& e : (*task)["entries"])
        if (e["class_id"] == "5602001") gross += std::stod(e["amount"].get<std::string>());
    EXPECT_GT(gross, 0);

    auto* reports = open<ReportsPage>("reports");
    ASSERT_NE(reports, nullptr);
    ReportsPageModel& r = *reports->model();
    ASSERT_TRUE(waitFor([&] { return !r.loading() && r.incomeStatement().has_value(); }));
    bool shown = false;
    for (const IncomeStatementLine& line : r.incomeStatement()->lines)
        if (line.name.find("管理费用") != std::string::npos) {
            EXPECT_NEAR(line.periodAmount, gross, 0.005) << line.name;
            shown = true;
        }
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace tavrino
