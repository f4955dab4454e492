// The fixed-assets page against a real ledger file: the listing and its summary over a range of
// months, registering and editing assets through the dialog with the ledger's field checks, the
// month's depreciation run, disposing and deleting with their confirmations, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "local/local_ledger.h"
#include "session/ledger_worker.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/shell_fixture.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using test::runTask;
// Tax id of the only company the assets tests register and select.
constexpr const char* kAssetsPageTax = "91330100ASSET01";

using test::toastText;

class AssetsTest : public test::ShellFixture {
protected:
    AssetsTest() {
        // The company is registered with its taxpayer kind, and base subjects are loaded: bank
        // deposits, fixed assets, accumulated depreciation, current-year profit and administrative
        // expenses.
        addCompany("杭州岚舟科技有限公司", kAssetsPageTax, "一般纳税人");
        runTask(ledger->run([](LocalLedger& l) {
            std::vector<SubjectItem> items;
            for (auto [code, name] : std::vector<std::pair<std::string, std::string>>{
                     {"1002", "银行存款"}, {"1601", "固定资产"}, {"1602", "累计折旧"}, {"4103", "本年利润"},
                     {"5602", "管理费用"}}) {
                SubjectItem s;
                s.class_id = code;
                s.class_name_one = name;
                items.push_back(s);
            }
            l.replaceBaseSubjects(items);
        }));
    }
    // Nulling the raw pointer before resetting root keeps it from dangling, since root owns the
    // page.
    ~AssetsTest() override {
        page = nullptr;
        root.reset();
        delete currentTopToast();
    }

    void selectCompany() {
        CompanyItem c;
        c.company_name = "杭州岚舟科技有限公司";
        c.tax_id = kAssetsPageTax;
        session.selectCompany(c);
    }
    // Writes straight to the ledger, skipping the dialog. When years are unset, the ledger uses
    // the category's default. The ledger assigns the asset number by category: electronics gives
    // DZ, furniture BG, vehicle YS and other QT. Returns the new id.
    int64_t addAsset(const std::string& category, const std::string& name, const std::string& start, double value,
                     std::optional<int> years = std::nullopt) {
        return runTask(ledger->run([=](LocalLedger& l) {
            FixedAssetUpsert in;
            in.taxId = kAssetsPageTax;
            in.categoryId = category;
            in.name = name;
            in.startUseDate = start;
            in.originalValue = value;
            in.usefulYears = years;
            return l.upsertFixedAsset(in);
        }));
    }
    std::vector<LocalFixedAsset> stored() {
        return runTask(ledger->run([](LocalLedger& l) { return l.listFixedAssets(kAssetsPageTax); }));
    }

    AssetsPage* open(Brightness b = Brightness::light) {
        root = window(b);
        root->resize(968, 730);  // the page area of the application's first window
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new AssetsPage(AssetsDeps{*ledger, session}, root.get());
        layout->addWidget(page);
        root->show();
        idle();
        return page;
    }
    // Every load started so far has ended.
    void idle() {
        // The first frame starts a load, and so does the first company.
        const int loads = page->model()->hasCompany() ? 2 : 1;
        // Waits both for the expected number of finished loads and for no load still running, so a
        // load started afterwards cannot be mistaken for idle.
        EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() >= loads && !page->model()->loading(); }));
        // Applies queued widget updates from the last load before any assertion reads them.
        QCoreApplication::processEvents();
    }
    // Runs a model task directly, without the buttons, and returns the toast it produced, if any.
    QString run(QCoro::Task<void>&& task) {
        delete currentTopToast();
        runTask(std::move(task));
        return toastText();
    }
    // Opens the add (or edit) dialog, lets fill set its fields, answers it and waits for the save.
    QString throughDialog(std::optional<LocalFixedAsset> existing, const std::function<void(AssetDialog*)>& fill,
                          bool save = true) {
        delete currentTopToast();
        // The edit task stays suspended until the dialog closes, so the test waits for the dialog,
        // fills it, answers it and only then awaits the task.
        auto task = page->edit(std::move(existing));
        EXPECT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        AssetDialog* d = page->openDialog();
        // If no dialog appeared, the failed wait has already been reported, and an empty string is
        // returned.
        if (!d) return {};
        fill(d);
        (save ? d->saveButton() : d->cancelButton())->click();
        runTask(std::move(task));
        return toastText();
    }
    // Finds the row by its asset number in the shown order and returns that row's menu, or null
    // when the number is not shown.
    QMenu* menuOf(const QString& number) {
        const auto rows = page->shownRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].number == number) return page->rowMenu(static_cast<int>(i));
        return nullptr;
    }
    // Triggers the row's menu entry and waits for the action to end; gives the toast.
    QString choose(const QString& number, const QString& entry) {
        delete currentTopToast();
        QMenu* menu = menuOf(number);
        EXPECT_TRUE(menu) << number.toStdString();
        if (!menu) return {};
        const int ended = page->model()->actionsEnded();
        // Triggers every menu action whose text matches the entry.
        for (QAction* a : menu->actions())
            if (a->text() == entry) a->trigger();
        EXPECT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
        return toastText();
    }
    QStringList numbers() {
        QStringList out;
        for (const auto& r : page->shownRows()) out << r.number;
        return out;
    }
    // Only submitting the end field starts a reload; the test waits for a load newer than the one
    // counted before the submit.
    void setRangeFields(const QString& from, const QString& to) {
        page->rangeBar()->startField()->setText(from);
        page->rangeBar()->endField()->setText(to);
        const int ended = page->model()->loadsEnded();
        page->rangeBar()->endField()->submit();
        ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > ended && !page->model()->loading(); }));
    }

    std::unique_ptr<QWidget> root;
    AssetsPage* page = nullptr;
};

TEST_F(AssetsTest, WithoutCompanyAsksForOneAndOffersNoActions) {
    open();
    // With no company selected, both range fields still start at the session month, 2024-02.
    EXPECT_EQ(page->rangeBar()->startText(), "2024-02");
    EXPECT_EQ(page->rangeBar()->endText(), "2024-02");
    EXPECT_EQ(page->model()->errorText(), std::optional<QString>(QStringLiteral("请先选择企业")));
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_EQ(page->emptyLabel()->text(), "请先选择企业");
    EXPECT_FALSE(page->showsList());
    EXPECT_FALSE(page->addButton()->isEnabled());
    EXPECT_FALSE(page->depreciationButton()->isEnabled());
    // Without a company, the run and the editor both return with no toast and no dialog.
    EXPECT_EQ(run(page->model()->runDepreciation()), QString());
    EXPECT_EQ(run(page->edit()), QString());
    EXPECT_EQ(page->openDialog(), nullptr);
}

TEST_F(AssetsTest, FollowsTheCompanyButKeepsItsMonths) {
    addCompany("宁波澄川贸易有限公司", "91330200OTHER02");
    addAsset("electronics", "笔记本电脑", "2024-02-20", 8999);
    open();
    EXPECT_EQ(page->emptyLabel()->text(), "请先选择企业");

    selectCompany();
    // Selecting a company starts a load that lists the laptop registered before the page opened.
    ASSERT_TRUE(waitFor([&] { return !page->model()->loading() && numbers() == QStringList{"DZ-0001"}; }));
    EXPECT_TRUE(page->errorLabel()->isHidden());

    // Another accounting period leaves the fields; another company reloads.
    session.setPeriod("2024-05");
    // The range keeps its months after the session period changes; only a company change reloads
    // the list.
    EXPECT_EQ(page->rangeBar()->startText(), "2024-02");
    EXPECT_EQ(page->model()->toMonth(), "2024-02");
    CompanyItem other;
    other.company_name = "宁波澄川贸易有限公司";
    other.tax_id = "91330200OTHER02";
    session.selectCompany(other);
    ASSERT_TRUE(waitFor([&] { return !page->model()->loading() && numbers().isEmpty() && !page->showsList(); }));
    EXPECT_EQ(page->emptyLabel()->text(), "暂无固定资产。添加后自动编号，次月起可计提折旧。");
    EXPECT_EQ(page->rangeBar()->endText(), "2024-02");
}

TEST_F(AssetsTest, APageClosedDuringARunDropsTheAnswer) {
    selectCompany();
    addAsset("electronics", "笔记本电脑", "2023-11-20", 8999);
    open();
    delete currentTopToast();
    auto task = page->model()->runDepreciation();
    root.reset();  // the page goes while the ledger works
    page = nullptr;
    runTask(std::move(task));
    EXPECT_EQ(toastText(), QString());
    // The ledger still did the work it was asked for.
    EXPECT_GT(stored()[0].accumulatedDepreciation, 0);
}

TEST_F(AssetsTest, ListsTheRangeWithTotalsAndFollowsSearchAndBounds) {
    selectCompany();
    addAsset("electronics", "笔记本电脑", "2023-11-20", 8999);
    addAsset("furniture", "会议桌", "2024-02-29", 3200);
    addAsset("vehicle", "商务车", "2024-02-10", 186000);
    open();

    // The session's month lists every asset held in it: the laptop bought before it is the one
    // depreciation is due for.
    EXPECT_EQ(numbers(), (QStringList{"BG-0001", "DZ-0001", "YS-0001"}));
    // Traced: 8999 + 3200 + 186000 = 198199.00. Only the laptop, started in November, is due for
    // February: 8999 × (1 − 5 %) / 36 months = 237.47. The other two start in February, so their
    // first month is March.
    EXPECT_EQ(page->summaryLabel()->text(),
              "查询区间 2024-02 · 资产 3 项 · 原值合计 198199.00 · 累计折旧 0.00 · 应提折旧（2024-02） 1 项 / 237.47"
              "（直线法，次月起提）");
    EXPECT_FALSE(page->summaryChip()->isHidden());
    // While depreciation is still due, the chip reads as pending and is not strong.
    EXPECT_EQ(page->summaryChip()->text(), "待计提");
    EXPECT_FALSE(page->summaryChip()->strong());
    EXPECT_TRUE(page->errorLabel()->isHidden());
    const auto rows = page->shownRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].name, "商务车");
    EXPECT_EQ(rows[2].chip, (AssetChip{"在用", true}));
    // Traced for the vehicle: 186000 × 0.95 / 48 months = 3681.25 a month, first depreciated in
    // the month after its February start.
    EXPECT_EQ(rows[2].subtitle,
              "运输工具 · 4 年 · 原值 186000.00 · 月折旧 3681.25 · 累计 0.00 · 净值 186000.00 · 起提 2024-03");
    EXPECT_EQ(rows[2].menu, (QStringList{"编辑", "标记处置", "删除"}));

    // The months held: a later month lists every asset bought by then, one before them none;
    // reversed bounds are read in ascending order.
    struct Held {
        const char* from;
        const char* to;
        QStringList numbers;
    };
    const Held held[] = {
        {"2027-01", "2027-01", {"BG-0001", "DZ-0001", "YS-0001"}},
        {"2023-12", "2024-01", {"DZ-0001"}},
        {"2024-01", "2023-12", {"DZ-0001"}},
        {"2023-10", "2023-10", {}},
    };
    // 2027 lists all three assets; 2023-12 to 2024-01 lists only the November laptop, in either
    // order; 2023-10 comes before every start and lists none.
    for (const Held& h : held) {
        setRangeFields(h.from, h.to);
        EXPECT_EQ(numbers(), h.numbers) << h.from << ".." << h.to;
    }
    setRangeFields("2027-01", "2027-01");
    EXPECT_TRUE(page->summaryLabel()->text().startsWith("查询区间 2027-01 · 资产 3 项 · 原值合计 198199.00"));
    setRangeFields("2023-10", "2023-10");
    EXPECT_EQ(page->emptyLabel()->text(), "暂无固定资产。添加后自动编号，次月起可计提折旧。");

    // Both fields empty: every asset, the range reads "—", depreciation month the session's.
    setRangeFields("", "");
    EXPECT_EQ(numbers(), (QStringList{"BG-0001", "DZ-0001", "YS-0001"}));
    EXPECT_TRUE(page->summaryLabel()->text().startsWith("查询区间 — · 资产 3 项 · 原值合计 198199.00"));
    EXPECT_TRUE(page->summaryLabel()->text().contains("应提折旧（2024-02） 1 项 / 237.47"));

    // A to-month that is no month: no upper bound, every asset.
    setRangeFields("2024-01", "2024-13");
    EXPECT_EQ(numbers(), (QStringList{"BG-0001", "DZ-0001", "YS-0001"}));
    // When the to-month cannot be read, the depreciation month falls back to the session period.
    EXPECT_EQ(page->model()->deprPeriod(), "2024-02");

    // The search narrows by number, name or category label on "查询" and on Enter.
    page->searchField()->setText(QStringLiteral("运输"));
    page->queryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !page->model()->loading() && numbers().size() == 1; }));
    EXPECT_EQ(numbers(), (QStringList{"YS-0001"}));
    setRangeFields("", "");
    page->searchField()->setText(QStringLiteral("DZ-"));
    // Emitting submitted acts as pressing Enter in the search field.
    emit page->searchField()->submitted();
    ASSERT_TRUE(waitFor([&] { return !page->model()->loading() && numbers() == QStringList{"DZ-0001"}; }));

    page->searchField()->setText(QStringLiteral("无此资产"));
    page->queryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !page->model()->loading() && !page->showsList(); }));
    EXPECT_EQ(page->emptyLabel()->text(), "暂无固定资产。添加后自动编号，次月起可计提折旧。");
}

TEST_F(AssetsTest, RegistersThroughTheDialogWithItsPreview) {
    selectCompany();
    open();
    EXPECT_TRUE(page->addButton()->isEnabled());
    delete currentTopToast();
    page->addButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
    AssetDialog* d = page->openDialog();
    EXPECT_EQ(d->windowTitle(), "新增资产");
    EXPECT_TRUE(d->categoryBox()->isEnabled());
    // Six categories. A new asset starts as electronics with 3 years, a 5 % residual rate and the
    // session month as its start.
    EXPECT_EQ(d->categoryBox()->count(), 6);
    EXPECT_EQ(d->categoryBox()->itemText(0), "房屋建筑物（默认 20 年）");
    EXPECT_EQ(d->categoryBox()->currentText(), "电子设备（默认 3 年）");
    EXPECT_EQ(d->yearsField()->text(), "3");
    EXPECT_EQ(d->residualField()->text(), "5");
    EXPECT_EQ(d->startField()->text(), "2024-02");
    EXPECT_EQ(d->infoLabel()->text(), "保存后自动编号：DZ-xxxx · 科目 固定资产-电脑");
    // With no value typed yet, the estimate is 0.00. The first month is March, the month after the
    // February start.
    EXPECT_EQ(d->estimateLabel()->text(), "预计月折旧 0.00 · 首次计提期间 2024-03（次月起提）");

    // A category sets its default years; the estimate follows every figure as it is typed
    // (full-width digits read as digits).
    d->categoryBox()->setCurrentIndex(2);
    EXPECT_EQ(d->yearsField()->text(), "4");
    EXPECT_EQ(d->infoLabel()->text(), "保存后自动编号：YS-xxxx · 科目 固定资产-汽车");
    d->nameField()->setText(QStringLiteral("商务车"));
    d->valueField()->lineEdit()->insert(QStringLiteral("１８６０００"));  // as an input method commits it
    // 186000 × 0.95 / 48 = 3681.25.
    EXPECT_EQ(d->estimateLabel()->text(), "预计月折旧 3681.25 · 首次计提期间 2024-03（次月起提）");
    d->residualField()->setText(QStringLiteral("0"));
    // With no residual value: 186000 / 48 = 3875.00.
    EXPECT_EQ(d->estimateLabel()->text(), "预计月折旧 3875.00 · 首次计提期间 2024-03（次月起提）");
    d->residualField()->setText(QStringLiteral("5"));

    // The calendar asks the prompter and takes the chosen month.
    prompter.pickAnswers.push_back(std::string("2023-12"));
    ASSERT_TRUE(d->calendarButton());
    d->calendarButton()->click();
    ASSERT_TRUE(waitFor([&] { return d->startField()->text() == "2023-12"; }));
    ASSERT_EQ(prompter.picks.size(), 1u);
    EXPECT_EQ(prompter.picks[0].title, "选择开始使用年月");
    // The calendar opens at the month currently in the start field.
    EXPECT_EQ(prompter.picks[0].initialPeriod, "2024-02");
    // A December 2023 start moves the first depreciation month to January 2024.
    EXPECT_EQ(d->estimateLabel()->text(), "预计月折旧 3681.25 · 首次计提期间 2024-01（次月起提）");

    const int ended = page->model()->actionsEnded();
    d->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
    EXPECT_EQ(toastText(), "资产已添加并自动编号");
    const auto all = stored();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].assetNo, "YS-0001");
    // A start given only as a month is stored as that month's last day.
    EXPECT_EQ(all[0].startUseDate, "2023-12-31");
    EXPECT_EQ(all[0].usefulYears, 4);
    EXPECT_DOUBLE_EQ(all[0].residualRate, 0.05);
    EXPECT_DOUBLE_EQ(all[0].originalValue, 186000);
    // Started in December, before the February range: the range widens to show it.
    EXPECT_EQ(page->rangeBar()->startText(), "2023-12");
    EXPECT_EQ(page->rangeBar()->endText(), "2024-02");
    EXPECT_EQ(numbers(), QStringList{"YS-0001"});

    // Cancelling saves nothing and says nothing.
    EXPECT_EQ(throughDialog(std::nullopt, [](AssetDialog* dd) { dd->nameField()->setText("打印机"); }, false), QString());
    EXPECT_EQ(stored().size(), 1u);
}

// Each field is checked as the dialog is saved: the refusal stands under its field, the dialog
// stays open with everything typed, and the books stay as they were. The model refuses the same
// form should it come another way.
TEST_F(AssetsTest, TheFieldChecksRefuseInTheDialogAndKeepNothing) {
    selectCompany();
    open();
    struct Case {
        const char* name;
        const char* value;
        const char* years;
        const char* residual;
        const char* start;
        AssetField field;
        const char* message;
    };
    using F = AssetField;
    const Case cases[] = {
        {"", "5000", "3", "5", "2024-02", F::name, "请填写资产名称"},
        {"   ", "5000", "3", "5", "2024-02", F::name, "请填写资产名称"},
        {"打印机", "", "3", "5", "2024-02", F::originalValue, "原值必须大于 0"},
        {"打印机", "-1", "3", "5", "2024-02", F::originalValue, "原值必须大于 0"},
        // The value is money as typed, never read another way; the rate a percent, or refused.
        {"打印机", "abc", "3", "5", "2024-02", F::originalValue, "原值不是有效金额"},
        {"打印机", "1e3", "3", "5", "2024-02", F::originalValue, "原值不是有效金额"},
        {"打印机", "1e15", "3", "5", "2024-02", F::originalValue, "原值不是有效金额"},
        {"打印机", "1,00", "3", "5", "2024-02", F::originalValue, "原值不是有效金额"},
        {"打印机", "12.305", "3", "5", "2024-02", F::originalValue, "原值最多两位小数"},
        {"打印机", "1000000000000", "3", "5", "2024-02", F::originalValue, "原值须小于 1 万亿元"},
        {"打印机", "5000", "3", "abc", "2024-02", F::residualPercent, "请填写正确的残值率"},
        {"打印机", "5000", "3", "1e1", "2024-02", F::residualPercent, "请填写正确的残值率"},
        {"打印机", "5000", "0", "5", "2024-02", F::usefulYears, "折旧年限必须大于 0"},
        // The refusal asks for what the field asks for: the month.
        {"打印机", "5000", "3", "5", "", F::startMonth, "请填写开始使用年月（YYYY-MM）"},
        {"打印机", "5000", "3", "5", "2024", F::startMonth, "开始使用年月须为有效年月（YYYY-MM）"},
        {"打印机", "5000", "3", "5", "2024-13", F::startMonth, "开始使用年月须为有效年月（YYYY-MM）"},
        // A date typed in place of the month must be a real day.
        {"打印机", "5000", "3", "5", "2024-13-01", F::startMonth, "开始使用年月须为有效年月（YYYY-MM）"},
        {"打印机", "5000", "3", "5", "2024-02-30", F::startMonth, "开始使用年月须为有效年月（YYYY-MM）"},
        {"打印机", "5000", "3", "5", "2024-00-10", F::startMonth, "开始使用年月须为有效年月（YYYY-MM）"},
        {"打印机", "5000", "3", "5", "2023-02-29", F::startMonth, "开始使用年月须为有效年月（YYYY-MM）"},
        {"打印机", "5000", "3", "100", "2024-02", F::residualPercent, "残值率应在 0～1 之间"},
        {"打印机", "5000", "3", "-5", "2024-02", F::residualPercent, "残值率应在 0～1 之间"},
    };
    // Each case opens a fresh dialog, fills every field and saves. The refusal stays inside the
    // dialog, and no model action runs, so the actions-ended count does not change.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.value + "/" + c.start);
        auto task = page->edit();
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        AssetDialog* d = page->openDialog();
        d->nameField()->setText(QString::fromUtf8(c.name));
        d->valueField()->setText(QString::fromUtf8(c.value));
        d->yearsField()->setText(QString::fromUtf8(c.years));
        d->residualField()->setText(QString::fromUtf8(c.residual));
        d->startField()->setText(QString::fromUtf8(c.start));
        d->remarkField()->setText(QStringLiteral("前台"));
        const AssetForm typed = d->form();
        const int actions = page->model()->actionsEnded();
        d->saveButton()->click();
        // Processes pending events so the dialog can show its refusal before the checks.
        drain();
        ASSERT_EQ(page->openDialog(), d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->refusalOf(c.field), QString::fromUtf8(c.message));
        const AssetForm kept = d->form();
        // Every typed field, including the remark, is still present after the refusal.
        EXPECT_EQ(std::tie(kept.name, kept.originalValue, kept.usefulYears, kept.residualPercent, kept.startMonth, kept.remark),
                  std::tie(typed.name, typed.originalValue, typed.usefulYears, typed.residualPercent, typed.startMonth,
                           typed.remark));
        EXPECT_EQ(page->model()->actionsEnded(), actions);
        d->cancelButton()->click();
        runTask(std::move(task));
        delete currentTopToast();  // before the save starts: it refuses at once
        // Saving the same form through the model directly gives the same message as a toast, and
        // stores nothing.
        runTask(page->model()->save(typed, std::nullopt));
        EXPECT_EQ(toastText(), QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(stored().empty());

    // Letters in the years field: the category's default years; a full day, in any plain
    // spelling, is kept as that day;
    // an empty residual rate means 5 %; full-width digits read as the digits they are.
    EXPECT_EQ(throughDialog(std::nullopt,
                            [](AssetDialog* d) {
                                d->categoryBox()->setCurrentIndex(4);
                                d->nameField()->setText("文件柜");
                                d->valueField()->setText(" １，２００.5 ");
                                d->yearsField()->setText("abc");
                                d->residualField()->setText("");
                                d->startField()->setText("20240215");
                            }),
              "资产已添加并自动编号");
    const auto all = stored();
    ASSERT_EQ(all.size(), 1u);
    // Category index 4 gives the BG prefix. The letters in the years field give that category's
    // default of 5 years. The full-width value with a comma reads as 1200.5, and the full date
    // "20240215" is kept as that day.
    EXPECT_EQ(all[0].assetNo, "BG-0001");
    EXPECT_EQ(all[0].usefulYears, 5);
    EXPECT_EQ(all[0].startUseDate, "2024-02-15");
    EXPECT_DOUBLE_EQ(all[0].originalValue, 1200.5);
    EXPECT_DOUBLE_EQ(all[0].residualRate, 0.05);
    EXPECT_EQ(numbers(), (QStringList{"BG-0001"}));
}

TEST_F(AssetsTest, DepreciationRunConfirmsByToastAndLocksTheMonthAndTheAsset) {
    selectCompany();
    const int64_t laptop = addAsset("electronics", "笔记本电脑", "2023-11-20", 8999);
    open();
    MacButton* run = page->depreciationButton();
    EXPECT_EQ(run->label(), "计提本月折旧");
    ASSERT_TRUE(run->isEnabled());

    delete currentTopToast();
    const int ended = page->model()->actionsEnded();
    run->click();
    // The running flag and the button's loading state are set as soon as the button is clicked,
    // before the ledger answers.
    EXPECT_TRUE(page->model()->running());
    EXPECT_TRUE(run->loading());
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
    EXPECT_EQ(toastText(), "已生成折旧凭证：1 项资产，合计 237.47");
    EXPECT_FALSE(page->model()->running());
    // After the run, the button says the period is done and stays disabled for this depreciation
    // month.
    EXPECT_EQ(run->label(), "本期已计提");
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(page->summaryChip()->text(), "已计提");
    EXPECT_TRUE(page->summaryChip()->strong());
    EXPECT_TRUE(page->summaryLabel()->text().endsWith("折旧已计提（2024-02） 237.47（直线法，次月起提）"));

    // Asked again anyway, the ledger refuses to post twice.
    EXPECT_EQ(this->run(page->model()->runDepreciation()), "本期折旧已计提，无需重复生成");

    // The depreciated asset: locked fields in the dialog, name and remark still editable.
    setRangeFields("", "2024-02");
    ASSERT_EQ(numbers(), (QStringList{"DZ-0001"}));
    // Net value 8999 − 237.47 = 8761.53; depreciation starts in December, the month after the
    // November start.
    EXPECT_TRUE(page->shownRows()[0].subtitle.contains("累计 237.47 · 净值 8761.53 · 起提 2023-12"));
    const LocalFixedAsset asset = stored()[0];
    EXPECT_EQ(asset.id, laptop);
    EXPECT_EQ(throughDialog(asset,
                            [](AssetDialog* d) {
                                EXPECT_EQ(d->windowTitle(), "编辑资产");
                                const QStringList texts = [&] {
                                    QStringList out;
                                    for (auto* l : d->findChildren<QLabel*>()) out << l->text();
                                    return out;
                                }();
                                EXPECT_TRUE(texts.contains("资产编号 DZ-0001（已计提折旧，类目/原值/年限等不可改）"));
                                EXPECT_EQ(d->infoLabel()->text(), "编号前缀 DZ · 科目 固定资产-电脑");
                                // The value is shown with two decimals, and the start field shows
                                // only the month part of the stored day.
                                EXPECT_EQ(d->valueField()->text(), "8999.00");
                                EXPECT_EQ(d->startField()->text(), "2023-11");
                                EXPECT_FALSE(d->categoryBox()->isEnabled());
                                EXPECT_FALSE(d->valueField()->lineEdit()->isEnabled());
                                EXPECT_FALSE(d->startField()->lineEdit()->isEnabled());
                                // A locked asset's dialog has no calendar button, so its start
                                // month cannot be picked.
                                EXPECT_EQ(d->calendarButton(), nullptr);
                                EXPECT_TRUE(d->nameField()->lineEdit()->isEnabled());
                                d->nameField()->setText("研发笔记本");
                            }),
              "资产已更新");
    EXPECT_EQ(page->shownRows()[0].name, "研发笔记本");

    // Another to-month starts afresh; a month with nothing due says so.
    setRangeFields("", "2024-03");
    // Changing the to-month changes the depreciation month; March has not been run yet, so the
    // button is available again.
    EXPECT_EQ(run->label(), "计提本月折旧");
    setRangeFields("", "2023-11");
    // November 2023 is the laptop's start month, and depreciation begins the month after, so
    // nothing is due.
    EXPECT_EQ(this->run(page->model()->runDepreciation()), "本期无应计提折旧的资产（次月起提，或已提足）");
}

TEST_F(AssetsTest, RenamingADepreciatedAssetKeepsItsExactDateAndRate) {
    selectCompany();
    runTask(ledger->run([](LocalLedger& l) {
        FixedAssetUpsert in;
        in.taxId = kAssetsPageTax;
        in.categoryId = "machine";
        in.name = "数控机床";
        in.startUseDate = "2023-11-20";
        in.originalValue = 96000;
        in.residualRate = 0.035;
        l.upsertFixedAsset(in);
        // The January run depreciates the machine and locks its category, value, years, start and
        // rate.
        l.runMonthlyDepreciation("2024-01", kAssetsPageTax);
    }));
    open();
    const LocalFixedAsset before = stored()[0];
    ASSERT_GT(before.accumulatedDepreciation, 0);
    EXPECT_EQ(throughDialog(before,
                            [](AssetDialog* d) {
                                // The 3.5 % rate is shown rounded as "4". Saving a name or remark
                                // must still keep the exact 0.035 and the day 20.
                                EXPECT_EQ(d->residualField()->text(), "4");
                                d->nameField()->setText("数控机床 A");
                                d->remarkField()->setText("一车间");
                            }),
              "资产已更新");
    const LocalFixedAsset after = stored()[0];
    EXPECT_EQ(after.name, "数控机床 A");
    EXPECT_EQ(after.remark, "一车间");
    EXPECT_EQ(after.startUseDate, "2023-11-20");
    EXPECT_DOUBLE_EQ(after.residualRate, 0.035);

    // A changed start month is a change the ledger refuses for a depreciated asset.
    LocalFixedAsset unlocked = after;
    unlocked.accumulatedDepreciation = 0;  // as the dialog would show an undepreciated asset
    // The dialog lets the change through because the copy looks undepreciated; the ledger refuses
    // it and the stored day stays as it was.
    EXPECT_EQ(throughDialog(unlocked, [](AssetDialog* d) { d->startField()->setText("2023-10"); }),
              "该资产已计提折旧，不可修改类目/原值/年限/开始使用日期/残值率；可修改名称与备注");
    EXPECT_EQ(stored()[0].startUseDate, "2023-11-20");
}

// A start stored as no day (before the date rule, or from an old backup): the row and the
// summary name the asset, the run leaves it out, and its start stays open to correction even
// though it was depreciated under the old reading.
TEST_F(AssetsTest, AStoredStartThatIsNoDayIsNamedAndCanBeCorrected) {
    selectCompany();
    const int64_t id = addAsset("electronics", "笔记本电脑", "2023-11-20", 8999);
    runTask(ledger->run([id](LocalLedger& l) {
        l.runMonthlyDepreciation("2023-12", kAssetsPageTax);
        // Writes a month 13 into the stored start directly, bypassing the ledger's date checks,
        // after a December run has already depreciated the asset.
        l.db().prepare("UPDATE local_fixed_assets SET start_use_date = '2023-13-20' WHERE id = ?").bindAll(id).exec();
    }));
    open();
    setRangeFields("", "2024-02");
    ASSERT_EQ(numbers(), (QStringList{"DZ-0001"}));
    EXPECT_TRUE(page->shownRows()[0].subtitle.endsWith("开始使用日期无效（2023-13-20），不计提折旧，请编辑更正"))
        << page->shownRows()[0].subtitle.toStdString();
    EXPECT_TRUE(page->summaryLabel()->text().endsWith(
        "应提折旧（2024-02） 0 项 / 0.00（直线法，次月起提）；开始使用日期无效、未计提折旧：DZ-0001 "
        "笔记本电脑（2023-13-20）（请在资产中更正）"))
        << page->summaryLabel()->text().toStdString();
    EXPECT_EQ(run(page->model()->runDepreciation()),
              "本期无应计提折旧的资产（次月起提，或已提足）；开始使用日期无效、未计提折旧：DZ-0001 笔记本电脑（2023-13-20）"
              "（请在资产中更正）");

    EXPECT_EQ(throughDialog(stored()[0],
                            [](AssetDialog* d) {
                                EXPECT_FALSE(d->valueField()->lineEdit()->isEnabled());
                                // The field shows the stored month part as stored. It stays
                                // editable for correction, even though the value field is locked.
                                EXPECT_EQ(d->startField()->text(), "2023-13");
                                EXPECT_TRUE(d->startField()->lineEdit()->isEnabled());
                                // A date written with slashes is accepted and stored as the same
                                // day in dashed form.
                                d->startField()->setText("2023/11/20");
                            }),
              "资产已更新");
    EXPECT_EQ(stored()[0].startUseDate, "2023-11-20");
    EXPECT_TRUE(page->shownRows()[0].subtitle.endsWith("起提 2023-12"));
    // Once corrected, the asset is included again, and February depreciates it for 237.47.
    EXPECT_EQ(run(page->model()->runDepreciation()), "已生成折旧凭证：1 项资产，合计 237.47");
}

TEST_F(AssetsTest, ClosedMonthRefusesTheRun) {
    selectCompany();
    addAsset("electronics", "笔记本电脑", "2024-01-05", 8999);
    // January is closed for the company before the page opens.
    runTask(ledger->run([](LocalLedger& l) { l.runMonthClose("2024-01", kAssetsPageTax, true); }));
    open();
    setRangeFields("", "2024-01");
    // The page still offers the run; the ledger refuses it for the closed month, and the button
    // stays enabled afterwards.
    ASSERT_TRUE(page->depreciationButton()->isEnabled());
    delete currentTopToast();
    const int ended = page->model()->actionsEnded();
    page->depreciationButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
    EXPECT_EQ(toastText(), "期间 2024-01 已结账，不可增改凭证");
    EXPECT_TRUE(page->depreciationButton()->isEnabled());
}

TEST_F(AssetsTest, DisposeAndDeleteAskFirstAndDepreciatedAssetsStay) {
    selectCompany();
    addAsset("electronics", "笔记本电脑", "2023-11-20", 8999);
    addAsset("furniture", "会议桌", "2024-01-10", 3200);
    addAsset("other", "空气净化器", "2024-02-01", 2600);
    // The January run depreciates only the laptop. The desk, started January 10, is first due in
    // February, and the purifier starts in February.
    runTask(ledger->run([](LocalLedger& l) { l.runMonthlyDepreciation("2024-01", kAssetsPageTax); }));
    open();
    setRangeFields("", "");
    ASSERT_EQ(numbers(), (QStringList{"BG-0001", "DZ-0001", "QT-0001"}));

    // "取消" leaves the asset alone.
    prompter.confirmAnswers = {false};
    EXPECT_EQ(choose("BG-0001", "标记处置"), QString());
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, "处置资产");
    EXPECT_EQ(prompter.confirms[0].message, "将「BG-0001 会议桌」标记为已处置，不再计提折旧？");
    EXPECT_EQ(prompter.confirms[0].confirmText, "确认");
    EXPECT_EQ(prompter.confirms[0].cancelText, "取消");
    // Rows are shown in asset-number order, so index 0 is BG-0001.
    EXPECT_EQ(page->shownRows()[0].chip, (AssetChip{"在用", true}));

    prompter.confirmAnswers = {true};
    EXPECT_EQ(choose("BG-0001", "标记处置"), "已标记处置");
    EXPECT_EQ(page->shownRows()[0].chip, (AssetChip{"已处置", false}));
    // A disposed asset no longer offers disposal in its menu.
    EXPECT_EQ(page->shownRows()[0].menu, (QStringList{"编辑", "删除"}));
    EXPECT_EQ(stored()[0].status, "disposed");

    // Deleting a depreciated asset is refused and the asset stays.
    prompter.confirmAnswers = {true};
    // The confirmation is asked first; the ledger's refusal comes afterwards and is shown as the
    // toast.
    EXPECT_EQ(choose("DZ-0001", "删除"), "已计提过折旧的资产不可删除，请改为停用/处置");
    EXPECT_EQ(prompter.confirms.back().title, "删除资产");
    EXPECT_EQ(prompter.confirms.back().message, "确认删除「DZ-0001 笔记本电脑」？仅未计提折旧的资产可删。");
    EXPECT_EQ(prompter.confirms.back().confirmText, "删除");
    EXPECT_EQ(numbers(), (QStringList{"BG-0001", "DZ-0001", "QT-0001"}));

    prompter.confirmAnswers = {false};
    EXPECT_EQ(choose("QT-0001", "删除"), QString());
    EXPECT_EQ(stored().size(), 3u);
    prompter.confirmAnswers = {true};
    EXPECT_EQ(choose("QT-0001", "删除"), "已删除");
    EXPECT_EQ(numbers(), (QStringList{"BG-0001", "DZ-0001"}));

    // An asset gone meanwhile: the ledger's message rather than a false success.
    const LocalFixedAsset ghost = stored()[0];
    // The row is deleted behind the page's back, leaving the in-memory record describing an asset
    // the books no longer hold.
    runTask(ledger->run([id = ghost.id](LocalLedger& l) { l.db().exec("DELETE FROM local_fixed_assets WHERE id = " + std::to_string(id)); }));
    prompter.confirmAnswers = {true};
    EXPECT_EQ(run(page->model()->disposeAsset(ghost)), "资产不存在");
}

TEST_F(AssetsTest, LockAndDialogFiguresFollowTheTypedTexts) {
    LocalFixedAsset a;
    a.accumulatedDepreciation = 0.004;
    // An accumulated amount of 0.004 does not lock the asset while 0.006 does, so amounts that
    // round to no cent leave it editable.
    EXPECT_FALSE(AssetsPageModel::locked(a));
    a.accumulatedDepreciation = 0.006;
    EXPECT_TRUE(AssetsPageModel::locked(a));

    // 12000 × 0.95 / 60 months = 190.00. An unreadable residual rate is read as 5 %, giving the
    // same figure. Zero years or an unreadable value give 0.00.
    EXPECT_EQ(AssetsPageModel::money(AssetsPageModel::estimateMonthly("12000", "5", "5")), "190.00");
    EXPECT_EQ(AssetsPageModel::money(AssetsPageModel::estimateMonthly("12000", "5", "x")), "190.00");
    EXPECT_EQ(AssetsPageModel::money(AssetsPageModel::estimateMonthly("12000", "0", "5")), "0.00");
    EXPECT_EQ(AssetsPageModel::money(AssetsPageModel::estimateMonthly("abc", "5", "5")), "0.00");
    EXPECT_EQ(AssetsPageModel::firstMonthOf("2024-12"), std::optional<std::string>("2025-01"));
    // The first month of what the save would store: a month or a day in any plain spelling.
    EXPECT_EQ(AssetsPageModel::firstMonthOf("2024-1"), std::optional<std::string>("2024-02"));
    EXPECT_EQ(AssetsPageModel::firstMonthOf("20240315"), std::optional<std::string>("2024-04"));
    EXPECT_EQ(AssetsPageModel::firstMonthOf("2024-13"), std::nullopt);
    EXPECT_EQ(AssetsPageModel::firstMonthOf("2024-02-30"), std::nullopt);

    a.residualRate = 0.05;
    a.startUseDate = "2023-06-30";
    a.categoryId = "nonsense";
    a.status = "fully_depreciated";
    // The page is opened only to reach a model; formFor shows the rate as a percent and the start
    // as its month.
    const AssetForm f = open()->model()->formFor(a);
    EXPECT_EQ(f.residualPercent, "5");
    EXPECT_EQ(f.startMonth, "2023-06");
    // An unknown category falls back to "other", and a fully depreciated asset's chip is not
    // strong.
    EXPECT_EQ(f.categoryId, "other");
    EXPECT_EQ(AssetsPageModel::statusChip(a), (AssetChip{"已提足", false}));
    a.startUseDate.clear();
    // An empty start falls back to the session month.
    EXPECT_EQ(page->model()->formFor(a).startMonth, "2024-02");
}

// Screens for a person to look at, in both themes; only checks that they were written.
class AssetsScreens : public AssetsTest {
protected:
    void save(QWidget* w, const QString& name) {
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(w, name)) << name.toStdString();
    }
    // Seeds four assets and runs January depreciation. It then marks one asset disposed and
    // overwrites another's start with a day that does not exist, so the screenshots show every
    // status and the invalid-start notice.
    void shoot(Brightness b, const QString& name) {
        selectCompany();
        addAsset("electronics", "笔记本电脑 ThinkPad X1 Carbon", "2023-11-20", 8999);
        addAsset("furniture", "会议桌椅一套", "2024-01-10", 3200);
        addAsset("vehicle", "商务车", "2024-01-05", 186000);
        addAsset("building", "办公楼层装修", "2023-06-30", 520000);
        runTask(ledger->run([](LocalLedger& l) {
            l.runMonthlyDepreciation("2024-01", kAssetsPageTax);
            const auto list = l.listFixedAssets(kAssetsPageTax);
            l.setFixedAssetStatus(list[3].id, "disposed");
            // A start stored as no day (an old row): named in its row and in the summary.
            l.db().prepare("UPDATE local_fixed_assets SET start_use_date = '2024-13-10' WHERE id = ?").bindAll(list[0].id).exec();
        }));
        open(b);
        setRangeFields("", "2024-02");
        save(root.get(), name);
        auto task = page->edit(stored()[1]);
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        save(page->openDialog(), name + "_edit_dialog");
        // Rejecting closes the dialog, which lets the edit task finish before the add dialog
        // opens.
        page->openDialog()->reject();
        runTask(std::move(task));
        auto add = page->edit();
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        save(page->openDialog(), name + "_add_dialog");
        // A date that is no day, refused beside its field.
        AssetDialog* d = page->openDialog();
        d->nameField()->setText(QStringLiteral("打印机"));
        d->valueField()->setText(QStringLiteral("5000"));
        // February 30 does not exist, so saving keeps the dialog open with the refusal beside the
        // start field for the capture.
        d->startField()->setText(QStringLiteral("2024-02-30"));
        d->saveButton()->click();
        drain();
        save(d, name + "_add_refused_date");
        page->openDialog()->reject();
        runTask(std::move(add));
    }
};

TEST_F(AssetsScreens, Light) { shoot(Brightness::light, QStringLiteral("assets_light")); }
TEST_F(AssetsScreens, Dark) { shoot(Brightness::dark, QStringLiteral("assets_dark")); }

}  // namespace
}  // namespace tavrino
