// The declaration page against a real ledger file and the stand-in service: what each section
// shows by company and period, the lock, the runs and their checks, the people kept locally
// first, statement files, the SMS number dialog, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "core/roster_faults.h"
#include "local/agent/agent_executor_steps.h"
#include "local/agent/local_agent_ledger_query.h"
#include "local/local_ledger.h"
#include "platform/attachment_store.h"
#include "theme/app_theme.h"
#include "ui/file_dialog_answerer.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/desk/workbench_page.h"
#include "ui/pages/tax/declare_page.h"
#include "ui/painted_text_recorder.h"
#include "ui/shell_fixture.h"
#include "util/json.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/sticky_header_table.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using namespace std::chrono_literals;
using standin::Answer;
using test::runTask;

// Every company, roster row, partner and report in these tests is stored under this one tax ID.
// stored(), storedRoster() and the ledger reads below filter by it, so a row stored under any
// other ID would not be seen.
constexpr const char* kDeclarePageTax = "91330100DECLARE1";
// Tests count requests to this path to prove that a refusal sent no declaration.
constexpr const char* kRun = "/api/v1/declare/run";

// The macro wraps the call in a lambda so that run() can delete the old toast before the task
// exists, since the task starts running as soon as it is made. The lambda captures by reference,
// which holds only because run() finishes the task before it returns.
#define RUN(expr) run([&] { return expr; })

using test::toastText;

// Each test gets a signed-in shell, a company stored under kDeclarePageTax, and the page placed in
// a root window that the fixture owns.
class DeclarePageTest : public test::ShellFixture {
protected:
    // Every test starts online. The offline cases call signInOffline() afterwards.
    DeclarePageTest() { signIn(); }
    ~DeclarePageTest() override {
        // The page is a child of root, so clearing the raw pointer before root.reset() leaves
        // nothing that points at a deleted widget. Any toast still up is deleted last.
        page = nullptr;
        root.reset();
        delete currentTopToast();
    }

    // Stores the company with the given tax type, zero flag and a portal password, then selects
    // the record as the ledger lists it back, which is what the page reads from the session.
    void addCompanyWith(const std::string& name, const std::string& type, int64_t zero = 0) {
        runTask(ledger->run([=](LocalLedger& l) {
            CompanyFields f;
            f.taxType = type;
            f.isZero = zero;
            // The password is set so that LegalPersonKeptLocallyFirst can prove that saving the
            // legal person leaves it unchanged.
            f.taxLoginPassword = "Sw0rd!";
            l.upsertCompany(name, kDeclarePageTax, f);
        }));
        session.selectCompany(stored());
    }
    // Returns the first listed company with the test tax ID, or a default CompanyItem when there
    // is none, so field checks then compare against empty values.
    CompanyItem stored() {
        for (CompanyItem c : runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })))
            if (c.tax_id == kDeclarePageTax) return c;
        return {};
    }
    // Reads the roster straight from the ledger rather than from the page model, so a test can
    // tell what was persisted apart from what is on screen.
    std::vector<IitEmployeeRow> storedRoster(const std::string& period) {
        return runTask(ledger->run([period](LocalLedger& l) { return l.listIitEmployees(period, kDeclarePageTax); }));
    }
    // Replaces the whole roster of the period. An empty vector clears it. The rows are captured by
    // copy into the ledger task.
    void seedRoster(const std::string& period, std::vector<IitEmployeeRow> rows) {
        runTask(ledger->run([=](LocalLedger& l) { l.replaceIitEmployees(rows, period, kDeclarePageTax); }));
    }
    // Builds a row with a name, an ID number, an income (5000 unless given) and the test tax ID.
    // Every other field keeps its default.
    static IitEmployeeRow person(std::string name, std::string id, double income = 5000) {
        IitEmployeeRow r;
        r.xm = std::move(name);
        r.zzhm = std::move(id);
        r.sre = income;
        r.tax_id = kDeclarePageTax;
        return r;
    }

    // Assigning root deletes any earlier window, and the earlier page with it, so a test may call
    // open() again, for instance once per brightness.
    DeclarePage* open(int width = 1240, Brightness b = Brightness::light) {
        root = window(b);
        root->resize(width, 860);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The page gets the fixture's ledger, session, auth and declare client. The two durations
        // are passed through as they stand.
        page = new DeclarePage(DeclareDeps{*ledger, session, auth, declare, 2ms, 5ms}, root.get());
        layout->addWidget(page);
        root->show();
        // Waits for the first load, so the initial status reads have answered before any check
        // runs.
        idle(1);
        return page;
    }
    // loadsEnded counts loads since the page was built, so callers pass the running total they
    // expect, for example 2 after one period change. A timeout fails the test but lets it
    // continue.
    void idle(int loads) {
        EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() >= loads && !page->model()->loading(); }));
        QCoreApplication::processEvents();
    }
    // The toast of an action, started after the last toast is gone (a task runs up to its first
    // wait as soon as it is made).
    QString run(const std::function<QCoro::Task<void>()>& start) {
        // Without this delete, toastText() could return the toast of an earlier step instead of
        // this action's toast.
        delete currentTopToast();
        runTask(start());
        // Lets the posted toast show before its text is read.
        QCoreApplication::processEvents();
        return toastText();
    }
    // value(i) gives null past the end, so asking for a chip that does not exist yields an empty
    // string rather than a crash.
    QString chipText(int section, int i) { return page->chips(section).value(i) ? page->chips(section)[i]->text() : QString(); }
    // Whether a cover over the body is up (the body may hold more than one cover).
    bool locked(int section) {
        // Only covers placed directly on the body count, and each counts only while covering(),
        // because a body may keep a cover that is hidden.
        for (auto* cover : page->body(section)->findChildren<page_kit::PageCover*>(QString(), Qt::FindDirectChildrenOnly))
            if (cover->covering()) return true;
        return false;
    }

    // Lets queued layout work (scroll bars) settle before the picture.
    bool shot(QWidget* w, const QString& name) {
        QTest::qWait(50);
        // Every picture's name is prefixed with "declare_".
        return test::saveScreen(w, QStringLiteral("declare_") + name);
    }
    bool shot(const QString& name) { return shot(root.get(), name); }

    // root owns the page. page is a non-owning pointer and is null before open() is called.
    std::unique_ptr<QWidget> root;
    DeclarePage* page = nullptr;
};

// A small-scale taxpayer in a month outside its filing months, and then in a filing month.
TEST_F(DeclarePageTest, SmallScaleCompanyByMonth) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    // May lies outside the months 1/4/7/10 named in the hint, so the corporate chip reads
    // "non-filing period" with a neutral tone and the declare button is disabled.
    session.setPeriod("2024-05");
    open();
    ASSERT_EQ(page->chips(0).size(), 3);
    EXPECT_EQ(chipText(0, 0), "正常申报套餐");
    EXPECT_EQ(chipText(0, 1), "小规模·季报");
    EXPECT_EQ(chipText(0, 2), "企税·非征期");
    EXPECT_EQ(page->chips(0)[2]->tone(), StatusChipTone::neutral);
    EXPECT_EQ(page->subtitle(0)->text(), "小规模纳税人仅在 1/4/7/10 月征期可申报企税（当前属期为 5月）");
    // The card says its period hint once.
    EXPECT_EQ(page_kit::shownTexts(page).count("小规模纳税人仅在 1/4/7/10 月征期可申报企税（当前属期为 5月）"), 1);
    ASSERT_TRUE(page->button("本属期不可申报企税"));
    EXPECT_FALSE(page->button("本属期不可申报企税")->isEnabled());
    // Deleting the toast first means the toast read next is the one from the upload click, which
    // repeats the subtitle's hint.
    delete currentTopToast();
    page->button("上传")->click();
    EXPECT_EQ(toastText(), "小规模纳税人仅在 1/4/7/10 月征期可申报企税（当前属期为 5月）");

    // A new period reloads once; the same company selected again does not.
    session.setPeriod("2024-04");
    // The total becomes 2: the period change caused exactly one reload.
    idle(2);
    // Selecting the same stored company again must not start a load; the count below stays at 2.
    session.selectCompany(stored());
    QCoreApplication::processEvents();
    EXPECT_EQ(page->model()->loadsEnded(), 2);
    // April is a filing month, so the subtitle offers declaring from the ledger and the button is
    // enabled.
    EXPECT_EQ(page->subtitle(0)->text(), "正常申报：从本地账本生成三大表并一键申报。小规模纳税人：本属期（4月）为征期月，可申报");
    ASSERT_TRUE(page->button("从账本一键申报"));
    EXPECT_TRUE(page->button("从账本一键申报")->isEnabled());
    // In a filing month with no declaration yet, the chip turns to "not declared" with a warning
    // tone.
    EXPECT_EQ(chipText(0, 2), "企税·未申报");
    EXPECT_EQ(page->chips(0)[2]->tone(), StatusChipTone::warning);
    EXPECT_EQ(chipText(1, 0), "未申报");
    // April files the first quarter: both periods are shown, each under its name.
    const QStringList shown = page_kit::shownTexts(page->body(0));
    // Labels and values alternate in the shown texts, so four items from the first label give both
    // pairs. A filing period of 2024-04 reports the statements of 2024 Q1.
    EXPECT_EQ(shown.mid(shown.indexOf("申报属期"), 4), (QStringList{"申报属期", "2024-04", "报表期间", "2024年第1季度"}));
}

// A read that did not answer says nothing about the declaration.
TEST_F(DeclarePageTest, FailedStatusReadsShowNotQueried) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    // The trailing 1 scripts a single answer, and later requests get the normal reply. That is why
    // the reload below scripts the period read again, and why the IIT read then answers "not
    // declared".
    service.script("GET", "/api/v1/declare/period_status", Answer::empty(502), 1);
    service.script("GET", "/api/v1/declare/iit_status", Answer::dropped(), 1);
    open();
    // A 502 and a dropped connection both give "not queried" rather than "not declared".
    EXPECT_EQ(chipText(0, 2), "企税·未查询");
    EXPECT_EQ(page->chips(0)[2]->tone(), StatusChipTone::warning);
    EXPECT_EQ(chipText(1, 0), "未查询");
    EXPECT_FALSE(page->subtitle(1)->text().contains("尚未申报"));
    // Failed reads leave the body usable; only going offline puts the covers up.
    EXPECT_FALSE(locked(0));

    // Only the period read fails: the IIT answer stands, the corporate side is not queried.
    service.script("GET", "/api/v1/declare/period_status", Answer::empty(502), 1);
    // Loads directly, without waiting through idle(), since runTask() already waits for the load
    // to finish.
    runTask(page->model()->load());
    EXPECT_EQ(chipText(0, 2), "企税·未查询");
    EXPECT_EQ(chipText(1, 0), "未申报");
}

// Offline, both bodies are covered, both chips read "not queried", the SMS-number buttons are
// disabled, and the page never asks the service for the number's status.
TEST_F(DeclarePageTest, OfflineLocksBothBodies) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    signInOffline();
    // Clearing the log before open() means requestsTo() below sees only the page's own requests.
    service.clearLog();
    open();
    EXPECT_TRUE(locked(0));
    EXPECT_TRUE(locked(1));
    EXPECT_EQ(chipText(0, 2), "企税·未查询");
    EXPECT_EQ(chipText(1, 0), "未查询");
    EXPECT_FALSE(page->button("绑定小号")->isEnabled());
    EXPECT_FALSE(page->button("初始化通道")->isEnabled());
    EXPECT_TRUE(service.requestsTo("/api/v1/declare/xphone").empty());
}

// A roster with people lacking a name or ID number is refused inside the model, before any request
// or progress dialog.
TEST_F(DeclarePageTest, PayrollSubmitChecksTheRosterBeforeAnyRequest) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    // "__pending__1" is a placeholder ID that the model shows as an empty ID, as the next checks
    // confirm.
    seedRoster("2024-04", {person("张三", "110101199001011237"), person("李四", "__pending__1"),
                           person("王五", "110101199001015676")});
    open();
    ASSERT_EQ(page->model()->roster().size(), 3u);
    EXPECT_EQ(page->model()->roster()[1].zzhm, "");
    // The refusal counts the people missing data and names each by row (counted from 1) and by
    // name. The service never sees a run, and the model is left not busy.
    EXPECT_EQ(RUN(page->model()->submitIit()), "有 1 人缺少姓名或证件号（第 2 行「李四」），请补全后再申报");
    EXPECT_TRUE(service.requestsTo(kRun).empty());
    EXPECT_FALSE(page->progressDialog());
    EXPECT_FALSE(page->model()->busy());

    // Each person to complete is named by the row the list shows, and by name when there is one.
    seedRoster("2024-04", {person("张三", "110101199001011237"), person("", "110101199001015676"),
                           person("李四", ""), person("王五", "__pending__2")});
    // The model keeps the roster it loaded, so it must reload to see the newly seeded rows.
    runTask(page->model()->load());
    EXPECT_EQ(RUN(page->model()->submitIit()), "有 3 人缺少姓名或证件号（第 2 行、第 3 行「李四」、第 4 行「王五」），请补全后再申报");
    EXPECT_TRUE(service.requestsTo(kRun).empty());
}

// Each person is checked before the declaration goes out or a synced roster is kept: a refusal
// names the person and the service hears nothing; a sound roster goes out as it always did.
TEST_F(DeclarePageTest, RosterPeopleAreCheckedBeforeTheyAreSentOrKept) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    open();
    // The sound person goes first in each roster, so every refusal is about the faulty person in
    // second place.
    const Json sound = Json::parse(test::kSoundPerson);
    IitEmployeeRow soundRow = IitEmployeeRow::fromServerJson(sound);
    soundRow.tax_id = kDeclarePageTax;
    service.clearLog();
    // Each fault from rosterFaults() carries a person as JSON and the exact refusal text expected
    // for it.
    for (const test::RosterFault& f : test::rosterFaults()) {
        SCOPED_TRACE(f.person);
        IitEmployeeRow bad = IitEmployeeRow::fromServerJson(Json::parse(f.person));
        bad.tax_id = kDeclarePageTax;
        seedRoster("2024-04", {soundRow, bad});
        runTask(page->model()->load());
        EXPECT_EQ(RUN(page->model()->submitIit()), QString::fromStdString(f.refusal));
        EXPECT_FALSE(page->progressDialog());

        // Synced from the payroll sheet, the same person keeps the whole batch out.
        seedRoster("2024-04", {});
        runTask(page->model()->load());
        // The payroll preview is keyed by the tax ID and the period written without its dash.
        service.setPayrollPreview(kDeclarePageTax, "202404", Json::array({sound, Json::parse(f.person)}));
        EXPECT_EQ(RUN(page->model()->syncEmployeesFromPayroll()), QString::fromStdString(f.refusal));
        EXPECT_TRUE(storedRoster("2024-04").empty());
        EXPECT_TRUE(page->model()->roster().empty());
    }
    // No fault in the loop let a declaration reach the service.
    EXPECT_TRUE(service.requestsTo(kRun).empty());

    seedRoster("2024-04", {soundRow});
    runTask(page->model()->load());
    EXPECT_EQ(RUN(page->model()->submitIit()), "个税全员申报 成功：申报成功");
    ASSERT_EQ(service.requestsTo(kRun).size(), 1u);
    // The expected compact JSON pins the keys, their order and the number formatting of the
    // employee as the service receives it.
    EXPECT_EQ(dumpCompact(service.requestsTo(kRun)[0].json()["employees"]),
              R"([{"role":"employee","xm":"张三","zzlx":"居民身份证","zzhm":"330106198506120015","lxdh":"0571-87654321",)"
              R"("rzsgrq":"2020-03-05","sfgy":"雇员","sre":5000.5,"jbylaobxf":400.0,"jbylbxf":100.25,"sybxf":0.0,)"
              R"("zfgjj":0.0,"source":"manual"}])");
}

// A zero-declaring company needs all four legal-person fields before an IIT submit. Each blank is
// refused without saving or sending anything.
TEST_F(DeclarePageTest, ZeroCompanySubmitNeedsTheWholeLegalPerson) {
    addCompanyWith("岚舟零申报有限公司", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    open();
    // A reference into the model's editable fields, so each assignment changes what submitIit()
    // reads.
    auto& legal = page->model()->editableLegal();
    const LegalPersonFields whole{"林岚", "330100199001011234", "13800000000", "2020-01-01"};
    // Each of the four left blank in turn (a full-width blank counts as blank).
    for (int blank = 0; blank < 4; ++blank) {
        legal = whole;
        // The array lets the loop index pick which field to blank.
        QString* fields[] = {&legal.name, &legal.idNo, &legal.mobile, &legal.hireDate};
        *fields[blank] = blank % 2 ? QStringLiteral(" \u3000") : QString();
        EXPECT_EQ(RUN(page->model()->submitIit()), "请完整填写法人姓名、证件号码、电话、任职受雇日期") << blank;
    }
    EXPECT_FALSE(page->progressDialog());
    EXPECT_TRUE(service.requestsTo(kRun).empty());
    EXPECT_TRUE(service.requestsTo("/api/v1/declare/legal_person").empty());
}

// The legal person's values are checked before anything is saved or sent: each refusal says what
// to correct, the books keep what they had and the service hears nothing.
TEST_F(DeclarePageTest, LegalPersonRefusedBeforeAnythingIsSavedOrSent) {
    addCompanyWith("岚舟零申报有限公司", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    open();
    // The ID 330100199001011232 differs from the sound 330100199001011231 only in its last digit,
    // which is how the check-digit case fails.
    const struct {
        LegalPersonFields fields;
        const char* refusal;
    } cases[] = {
        {{"林岚", "ABC", "13800000000", "2020-01-01"}, "证件号码格式不正确"},
        {{"林岚", "1", "13800000000", "2020-01-01"}, "证件号码格式不正确"},
        {{"林岚", "330100199001011232", "13800000000", "2020-01-01"}, "证件号码格式不正确"},  // check digit
        {{"林岚", "330100199001011231", "x", "2020-01-01"}, "联系电话格式不正确"},
        {{"林岚", "330100199001011231", "13800000000", "明天"}, "任职受雇日期须为有效日期（YYYY-MM-DD）"},
        {{"林岚", "330100199001011231", "13800000000", "2024-13-45"}, "任职受雇日期须为有效日期（YYYY-MM-DD）"},
        {{"林岚", "330100199001011231", "13800000000", "2099-01-01"}, "任职受雇日期不能晚于今天"},
    };
    service.clearLog();
    // saveLegalPerson, submitIit and savePerson("legal") each apply the same check and return the
    // same refusal for a given case.
    for (const auto& c : cases) {
        page->model()->editableLegal() = c.fields;
        EXPECT_EQ(RUN(page->model()->saveLegalPerson()), QString::fromUtf8(c.refusal));
        EXPECT_EQ(RUN(page->model()->submitIit()), QString::fromUtf8(c.refusal));
        EXPECT_EQ(RUN(page->model()->savePerson("legal", c.fields, std::nullopt)), QString::fromUtf8(c.refusal));
    }
    EXPECT_TRUE(service.requestsTo("/api/v1/declare/legal_person").empty());
    EXPECT_TRUE(service.requestsTo(kRun).empty());
    EXPECT_FALSE(page->progressDialog());
    // The stored company still has an empty legal person and legal ID, so no case wrote anything.
    EXPECT_EQ(stored().company_person, "");
    EXPECT_EQ(stored().legal_id_no, "");

    // Sound values (an "X" typed in lower case, a landline) go out as they always did.
    page->model()->editableLegal() = {" 林岚 ", " 33010019900101124x ", "0571-87654321", "2020-01-01"};
    EXPECT_EQ(RUN(page->model()->saveLegalPerson()), "法人信息已保存到本地并同步服务端");
    EXPECT_EQ(dumpCompact(service.requestsTo("/api/v1/declare/legal_person").at(0).json()),
              R"({"tax_id":"91330100DECLARE1","legal_name":"林岚","legal_id_no":"33010019900101124X",)"
              R"("legal_mobile":"0571-87654321","legal_hire_date":"2020-01-01"})");
    EXPECT_EQ(stored().legal_id_no, "33010019900101124X");
}

// The legal person's fields on the page refuse beside the field to correct, before the model
// sees them: what was typed stays, nothing is stored or sent, and no toast stands in for it.
TEST_F(DeclarePageTest, LegalPersonFieldsOnThePageRefuseBesideTheField) {
    addCompanyWith("岚舟零申报有限公司", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    open();
    // Each case gives the four typed values, the button to press, the field whose refusal should
    // appear, and that refusal.
    struct Case {
        const char* values[4];
        const char* button;
        PersonFormField field;
        const char* refusal;
    };
    using F = PersonFormField;
    const Case cases[] = {
        {{"林岚", "110105199002301231", "13800000000", "2020-01-01"}, "保存到本地", F::idNo, "证件号码格式不正确"},
        {{"林岚", "330100199001011231", "x", "2020-01-01"}, "保存到本地", F::mobile, "联系电话格式不正确"},
        {{"林岚", "330100199001011231", "13800000000", " "}, "保存到本地", F::hireDate,
         "请完整填写法人姓名、证件号码、电话、任职受雇日期"},
        {{"林岚", "330100199001011231", "13800000000", "2099-01-01"}, nullptr, F::hireDate, "任职受雇日期不能晚于今天"},
    };
    service.clearLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        for (int i = 0; i < 4; ++i) {
            // The cast treats PersonFormField values 0 to 3 as name, ID number, mobile and hire
            // date, the same order as the values array.
            QLineEdit* edit = page->legalField(static_cast<F>(i))->lineEdit();
            edit->clear();
            edit->insert(QString::fromUtf8(c.values[i]));  // as typed
        }
        delete currentTopToast();
        // A null button means the IIT submit button, whose label the model supplies. Only the
        // future-date case uses it.
        MacButton* b = c.button ? page->button(QString::fromUtf8(c.button)) : page->button(page->model()->iitSubmitLabel());
        ASSERT_NE(b, nullptr);
        b->click();
        // Runs the pending events and tasks, so any refusal, toast or request has happened before
        // the checks.
        drain();
        EXPECT_EQ(page->legalRefusalOf(c.field), QString::fromUtf8(c.refusal));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(page->legalField(static_cast<F>(i))->text(), QString::fromUtf8(c.values[i]));
        // A refusal beside the field replaces the toast; no toast is shown.
        EXPECT_EQ(currentTopToast(), nullptr);
        EXPECT_FALSE(page->progressDialog());
    }
    EXPECT_EQ(stored().legal_id_no, "");
    EXPECT_TRUE(service.requestsTo("/api/v1/declare/legal_person").empty());
    EXPECT_TRUE(service.requestsTo(kRun).empty());

    // Typing into the field takes its refusal away; sound values save.
    QTest::keyClicks(page->legalField(F::hireDate)->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(page->legalRefusalOf(F::hireDate), "");
    page->legalField(F::hireDate)->lineEdit()->clear();
    page->legalField(F::hireDate)->lineEdit()->insert(QStringLiteral("2020-01-01"));
    EXPECT_EQ(RUN(page->model()->saveLegalPerson()), "法人信息已保存到本地并同步服务端");
    // The stored ID is the one typed into the page's fields, so those fields feed the model's
    // saveLegalPerson().
    EXPECT_EQ(stored().legal_id_no, "330100199001011231");
}

// Clearing the legal person and deleting a partner say when the books refuse; the data stays.
TEST_F(DeclarePageTest, LocalClearAndPartnerDeleteTellTheirFailure) {
    addCompanyWith("岚舟咨询合伙企业", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    open();
    // Both saves go through with an empty phone and hire date, as the later check of the stored
    // legal ID shows.
    runTask(page->model()->savePerson("legal", {"林岚", "330100199001011231", "", ""}, std::nullopt));
    runTask(page->model()->savePerson("partner", {"股东一", "330106198002020029", "", ""}, std::nullopt));
    // The books turn read-only.
    runTask(ledger->run([](LocalLedger& l) { l.db().exec("PRAGMA query_only = 1"); }));
    // The books' failure in the pages' one failure text, not silence and not the success.
    const QString readOnly =
        QStringLiteral("没有权限写入本地文件（文件只读或权限不足），本次操作未能保存，已保存的账套数据没有丢失。");
    // Answers yes to the confirmation that clearing the legal person asks for.
    prompter.confirmAnswers = {true};
    // The failed clear shows the shared failure text, and the legal ID stays stored.
    EXPECT_EQ(RUN(page->model()->clearLegalLocal()), readOnly);
    EXPECT_EQ(stored().legal_id_no, "330100199001011231");
    EXPECT_EQ(RUN(page->model()->deletePartner(0)), readOnly);
    // The partner that could not be deleted is still in the books.
    EXPECT_EQ(runTask(ledger->run([](LocalLedger& l) { return l.listDeclarePartners(kDeclarePageTax); })).size(), 1u);
    // Writes are allowed again before the test ends.
    runTask(ledger->run([](LocalLedger& l) { l.db().exec("PRAGMA query_only = 0"); }));
}

// After a successful declaration the company's status is read once more, with the declare button
// disabled meanwhile; the page's chip and the workbench's show it declared at once.
TEST_F(DeclarePageTest, ADeclarationRereadsTheStatusForThePageAndTheWorkbench) {
    addCompanyWith("岚舟零申报有限公司", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    // The workbench shares the fixture's ledger, session, auth and declare client with the page
    // that open() creates below.
    WorkbenchModel workbench(WorkbenchDeps{*ledger, session, auth, declare}, {});
    runTask(workbench.load());
    ASSERT_EQ(workbench.rows().size(), 1u);
    // Before the declaration the workbench row reads "not declared", like the page chip.
    EXPECT_EQ(WorkbenchModel::chipsFor(workbench.rows()[0], "2024-04")[0].text, "企税·未申报");
    open();
    EXPECT_EQ(chipText(0, 2), "企税·未申报");
    service.clearLog();

    // The status read answers late: between the run's end and the answer nothing can declare again.
    Json declared = Json::object();
    declared["tax_declared"] = true;
    declared["tax_label"] = "已申报";
    Answer late = Answer::envelope(declared);
    // Delaying the status reply by 300 ms opens a window after the run ends in which the page must
    // not allow another declaration.
    late.delay = 300ms;
    service.script("GET", "/api/v1/declare/period_status", late, 1);
    // The task starts at once. The waits below watch it without finishing it.
    auto task = page->model()->runDeclare("tax_zero", "企税零申报");
    ASSERT_TRUE(waitFor([&] { return page->progressDialog() != nullptr; }));
    // The progress dialog has closed while the status read is still pending: the chip is unchanged
    // and the declare button stays disabled.
    ASSERT_TRUE(waitFor([&] { return page->progressDialog() == nullptr; }));
    EXPECT_EQ(chipText(0, 2), "企税·未申报");
    EXPECT_FALSE(page->button("一键申报")->isEnabled());
    runTask(std::move(task));
    QCoreApplication::processEvents();
    EXPECT_EQ(toastText(), "企税零申报 成功：申报成功");
    // Once the late read answers, the chip turns to "declared" with a positive tone and the button
    // is enabled again.
    EXPECT_EQ(chipText(0, 2), "企税·已申报");
    EXPECT_EQ(page->chips(0)[2]->tone(), StatusChipTone::positive);
    EXPECT_TRUE(page->button("一键申报")->isEnabled());
    // One read for both: the workbench asked nothing.
    EXPECT_EQ(service.requestsTo("/api/v1/declare/period_status").size(), 1u);
    // The workbench did not use its batch status read; its chip below comes from the page's single
    // read.
    EXPECT_EQ(service.requestsTo("/api/v1/declare/period_status/batch").size(), 0u);
    EXPECT_EQ(WorkbenchModel::chipsFor(workbench.rows()[0], "2024-04")[0].text, "企税·已申报");
}

// A status refresh arriving while the user types keeps the field, its focus and the scroll
// position: the page updates its widgets instead of building them again.
TEST_F(DeclarePageTest, AStatusRefreshKeepsTypingFocusAndScrollPosition) {
    addCompanyWith("岚舟咨询合伙企业", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    std::vector<DeclarePartnerItem> partners;
    for (const char* id : {"330106198001010013", "330106198002020029", "330106198511110030", "110105199003070041"}) {
        DeclarePartnerItem p;
        p.name = std::string("股东") + id;
        p.sfz = id;
        partners.push_back(p);
    }
    runTask(ledger->run([partners](LocalLedger& l) { l.replaceDeclarePartners(partners, kDeclarePageTax); }));
    open(900);
    root->resize(900, 520);
    root->activateWindow();
    // The window must be active before the field can hold keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // QPointer turns null if the field is deleted, which is how the check below detects a rebuilt
    // field.
    QPointer<QLineEdit> id;
    for (MacTextField* f : page->findChildren<MacTextField*>())
        if (f->captionLabel() && f->captionLabel()->text() == "证件号码" && f->isVisible()) id = f->lineEdit();
    ASSERT_TRUE(id);
    QScrollArea* scroll = nullptr;
    for (QScrollArea* a : page->findChildren<QScrollArea*>())
        if (a->isVisible() && a->isAncestorOf(id)) scroll = a;
    ASSERT_TRUE(scroll);
    // The body must be scrollable, otherwise an unchanged scroll position would prove nothing.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->ensureWidgetVisible(id);
    // A value just past the middle means a reset to the top or to the bottom would both show up as
    // a change.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2 + 1);
    const int at = scroll->verticalScrollBar()->value();
    id->setFocus();
    QTest::keyClicks(id, "3301");
    ASSERT_TRUE(id->hasFocus());

    const int loads = page->model()->loadsEnded();
    // Refreshes the SMS-number status and then sets an empty one. Both are status updates that
    // must not rebuild the body or count as a page load.
    runTask(page->model()->refreshXphone());
    page->model()->setXphone(DeclareXphoneStatus{});
    QCoreApplication::processEvents();
    ASSERT_TRUE(id) << "the field was built again";
    EXPECT_EQ(id->text(), "3301");
    EXPECT_TRUE(id->hasFocus());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), at);
    EXPECT_EQ(page->model()->loadsEnded(), loads);
}

// A declaration started from a button low on the page: the button goes disabled while it runs and
// the keyboard focus moves on, but the page stays where the user scrolled it.
TEST_F(DeclarePageTest, ADeclarationKeepsTheScrollPosition) {
    addCompanyWith("岚舟零申报有限公司", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    open(900);
    root->resize(900, 520);
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    MacButton* declareButton = page->button("一键申报");
    ASSERT_TRUE(declareButton);
    QScrollArea* scroll = nullptr;
    for (QScrollArea* a : page->findChildren<QScrollArea*>())
        if (a->isVisible() && a->isAncestorOf(declareButton)) scroll = a;
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(0);
    // With zero margins the button sits exactly at the bottom edge, so a focus move to a widget
    // further down would scroll.
    scroll->ensureWidgetVisible(declareButton, 0, 0);  // at the bottom edge, what follows out of view
    const int at = scroll->verticalScrollBar()->value();
    // The scroll bar must still have room below, otherwise a scroll toward the next widget could
    // not show up as a change.
    ASSERT_LT(at, scroll->verticalScrollBar()->maximum());
    declareButton->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(declareButton->hasFocus());

    // actionsEnded counts finished actions, so waiting for it to grow waits for this declaration
    // to end.
    const int ended = page->model()->actionsEnded();
    declareButton->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(toastText(), "企税零申报 成功：申报成功");
    EXPECT_EQ(scroll->verticalScrollBar()->value(), at);
}

// A failed run shows its status and task ID. A later success keeps the roster on screen and in the
// books, and marks the IIT side declared.
TEST_F(DeclarePageTest, RunOutcomesAndTheRosterKeptAfterSuccess) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    seedRoster("2024-04", {person("张三", "110101199001011237"), person("李四", "110101199001019992")});
    open();

    Json failed = Json::object();
    failed["status"] = "failed";
    failed["message"] = "";
    // Taking the next task ID in advance lets the test script that task's states and predict the
    // toast that names it.
    const std::string id = service.nextDeclareTaskId();
    service.setDeclareTaskScript(id, {failed});
    auto task = page->model()->submitIit();
    EXPECT_TRUE(waitFor([&] { return page->progressDialog() != nullptr; }));
    EXPECT_EQ(page->progressDialog()->text(), "个税全员申报 执行中…");
    runTask(std::move(task));
    // The message is empty, so the status word appears after the colon, followed by the task ID in
    // brackets.
    EXPECT_EQ(toastText(), QString::fromStdString("个税全员申报 failed：failed（任务 " + id + "）"));
    EXPECT_FALSE(page->progressDialog());

    // Success: the roster stays, on screen and in the books, and the chip shows it declared.
    EXPECT_EQ(RUN(page->model()->submitIit()), "个税全员申报 成功：申报成功");
    EXPECT_EQ(page->model()->roster().size(), 2u);
    EXPECT_EQ(storedRoster("2024-04").size(), 2u);
    EXPECT_EQ(chipText(1, 0), "已申报");
    EXPECT_EQ(page->chips(1)[0]->tone(), StatusChipTone::positive);
    // After a successful declaration the page offers correcting and declaring again.
    EXPECT_TRUE(page->button("更正并重新申报"));
    const Json body = service.requestsTo(kRun).back().json();
    // The body sent is the IIT payroll goal with both people of the roster.
    EXPECT_EQ(body["goal"], "iit_payroll");
    EXPECT_EQ(body["employees"].size(), 2u);
}

// A normal corporate declaration first registers the statement files, then runs on the quarter
// before the filing month.
TEST_F(DeclarePageTest, FlowDeclarationRegistersFilesThenSendsTheDeclaredQuarter) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    runTask(ledger->run([](LocalLedger& l) {
        l.upsertDeclareReport("利润表.xlsx", "/tmp/利润表.xlsx", "2024-04", "profit", kDeclarePageTax);
        // This registration's path is only spaces, so it counts as no file.
        l.upsertDeclareReport("空.xlsx", "  ", "2024-04", "cashflow", kDeclarePageTax);
        // The declared quarter has business: a quarter without vouchers has no statements to send.
        LocalVoucherEntry debit, credit;
        // A 500 receipt in March puts business into the first quarter that April declares.
        debit.class_id = "1002", debit.class_name = "银行存款", debit.class_side = 0, debit.amount = "500";
        credit.class_id = "5001", credit.class_name = "主营业务收入", credit.class_side = 1, credit.amount = "500";
        l.createManualVoucher(kDeclarePageTax, "2024-03", "2024-03-10", "收入", {debit, credit}, "会计");
    }));
    open();
    // A registration without a path counts as no file.
    EXPECT_EQ(page->reportLines(), (QStringList{"利润表.xlsx", "未上传", "未上传"}));
    service.clearLog();
    EXPECT_EQ(RUN(page->model()->runDeclare("tax_flow", "企税正常申报")), "企税正常申报 成功：申报成功");
    std::vector<std::string> paths;
    // Only POST requests are kept, so status reads do not disturb the order check.
    for (const auto& r : service.requests())
        if (r.method == "POST") paths.push_back(r.path);
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/api/v1/declare/reports");
    EXPECT_EQ(paths[1], kRun);
    // The reports are registered exactly once before the run.
    EXPECT_EQ(service.requestsTo("/api/v1/declare/reports").size(), 1u);
    const Json body = service.requestsTo(kRun).at(0).json();
    // The filing period 2024-04 is sent as "202404". The statements are anchored on 2024-03 with
    // quarter granularity, the last month of Q1.
    EXPECT_EQ(body["period"], "202404");
    EXPECT_EQ(body["reports"]["anchor"], "2024-03");
    EXPECT_EQ(body["reports"]["granularity"], "quarter");
}

// The legal person is saved to the books first and synced after. Offline it is only saved. A
// service refusal leaves the local save in place, and clearing removes only the legal fields.
TEST_F(DeclarePageTest, LegalPersonKeptLocallyFirst) {
    addCompanyWith("岚舟零申报有限公司", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    // getLocalCompany returns an optional JSON record, and value() requires the company to exist.
    const Json before = runTask(ledger->run([](LocalLedger& l) { return l.getLocalCompany(kDeclarePageTax); })).value();
    open();

    // Through the dialog: the ID is stored trimmed and upper-cased.
    auto task = page->addPerson();
    ASSERT_TRUE(waitFor([&] { return page->personDialog() && page->personDialog()->isVisible(); }));
    PersonDialog* d = page->personDialog();
    EXPECT_EQ(d->windowTitle(), "添加法人");
    // The dialog for adding a legal person shows no legal-person chip.
    EXPECT_FALSE(d->legalChip());
    d->nameField()->setText(" 林岚 ");
    d->idField()->setText(" 33010019900101124x ");
    d->phoneField()->setText("13800000000");
    d->dateField()->setText("2020-01-01");
    d->saveButton()->click();
    runTask(std::move(task));
    EXPECT_EQ(toastText(), "法人已保存到本地");
    const CompanyItem c = stored();
    EXPECT_EQ(c.company_person, "林岚");
    EXPECT_EQ(c.legal_id_no, "33010019900101124X");
    EXPECT_EQ(page->model()->legal().idNo, "33010019900101124X");
    // Only the four fields change: the stored portal password stays as it was.
    const Json after = runTask(ledger->run([](LocalLedger& l) { return l.getLocalCompany(kDeclarePageTax); })).value();
    // Saving the legal person leaves the portal password and the zero flag as they were.
    EXPECT_EQ(after["tax_login_password"], before["tax_login_password"]);
    EXPECT_EQ(after["is_zero"], before["is_zero"]);

    // Offline: saved locally, nothing sent.
    signInOffline();
    service.clearLog();
    EXPECT_EQ(RUN(page->model()->saveLegalPerson()), "法人信息已保存到本地");
    EXPECT_TRUE(service.requestsTo("/api/v1/declare/legal_person").empty());

    // Online again: a refusal keeps the local save.
    signIn();
    service.script("POST", "/api/v1/declare/legal_person", Answer::envelope(nullptr, 400, "证件号码格式不正确"), 1);
    // The toast reports both outcomes: saved locally, and the sync failing with the service's
    // message.
    EXPECT_EQ(RUN(page->model()->saveLegalPerson()), "已保存到本地；同步服务端失败：证件号码格式不正确");

    prompter.confirmAnswers = {true};
    EXPECT_EQ(RUN(page->model()->clearLegalLocal()), "法人信息已从本地清除");
    EXPECT_EQ(stored().legal_id_no, "");
    // Clearing empties the legal ID but keeps the company's tax type.
    EXPECT_EQ(stored().tax_type, "小规模纳税人");
}

// Partner IDs are upper-cased. Editing a partner moves it to the end with default fields. A zero
// IIT declaration needs at least one partner.
TEST_F(DeclarePageTest, PartnersOfAPartnership) {
    addCompanyWith("岚舟咨询合伙企业", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    open();
    for (const char* id : {"33010019900101108x", "330106198002020029"}) {
        // Each partner is named by the last two characters of its ID and has no phone.
        LegalPersonFields f{QStringLiteral("股东") + QString::fromUtf8(id).right(2), QString::fromUtf8(id), "", "2021-01-01"};
        runTask(page->model()->savePerson("partner", f, std::nullopt));
    }
    ASSERT_EQ(page->model()->partners().size(), 2u);
    EXPECT_EQ(page->model()->partners()[0].sfz, "33010019900101108X");

    // Editing moves the partner to the end, rebuilt with the plain defaults.
    DeclarePartnerItem first = page->model()->partners()[0];
    first.email = "a@b.c";
    first.salary = 9;
    EXPECT_EQ(RUN(page->model()->savePerson("partner", {"股东一", "33010019900101108X", "13900000000", "2021-01-01"}, first)),
              "股东已更新到本地");
    const auto partners = runTask(ledger->run([](LocalLedger& l) { return l.listDeclarePartners(kDeclarePageTax); }));
    ASSERT_EQ(partners.size(), 2u);
    EXPECT_EQ(partners[1].name, "股东一");
    EXPECT_EQ(partners[1].email, "");
    EXPECT_EQ(partners[1].salary, 0);
    EXPECT_EQ(partners[1].position, "合伙人");
    // Each line is "name · ID", with the phone appended only when there is one.
    EXPECT_EQ(page->partnerLines(),
              (QStringList{"股东29 · 330106198002020029", "股东一 · 33010019900101108X · 13900000000"}));

    // A partnership needs its partners before a zero IIT declaration.
    runTask(page->model()->deletePartner(0));
    // Deleting index 0 twice removes both partners, since the list shifts up after each delete.
    runTask(page->model()->deletePartner(0));
    page->model()->editableLegal() = {"林岚", "330100199001011231", "13800000000", "2020-01-01"};
    EXPECT_EQ(RUN(page->model()->submitIit()), "合伙企业请先添加全部股东后再申报");
    // Saving an empty partner list still syncs, and posts an empty list.
    EXPECT_EQ(RUN(page->model()->savePartners()), "股东信息已保存到本地并同步服务端");
    EXPECT_EQ(dumpCompact(service.requestsTo("/api/v1/declare/partners").back().json()),
              QStringLiteral(R"({"tax_id":"%1","list":[]})").arg(kDeclarePageTax).toStdString());
}

// The person dialog checks the partner list the save would make before it closes: an ID number
// another partner holds keeps it open with the refusal under the ID field and everything typed,
// nothing stored or sent; the partner edited is not compared with itself.
TEST_F(DeclarePageTest, APartnerWithAnotherPartnersIdIsRefusedInTheDialog) {
    addCompanyWith("岚舟咨询合伙企业", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    // Builds a stored partner with a name, an ID and a fixed join date.
    const auto partner = [](const char* name, const char* id) {
        DeclarePartnerItem p;
        p.name = name;
        p.sfz = id;
        p.join_date = "2021-01-01";
        return p;
    };
    const std::vector<DeclarePartnerItem> before = {partner("赵六", "330106198002020029"),
                                                    partner("钱七", "33010019900101108X")};
    runTask(ledger->run([before](LocalLedger& l) { l.replaceDeclarePartners(before, kDeclarePageTax); }));
    open();
    // Lists the stored partners as "name ID" strings, so each case can compare the books before
    // and after.
    const auto storedIds = [&] {
        std::vector<std::string> ids;
        for (const auto& p : runTask(ledger->run([](LocalLedger& l) { return l.listDeclarePartners(kDeclarePageTax); })))
            ids.push_back(p.name + " " + p.sfz);
        return ids;
    };
    struct Case {
        const char* what;
        std::optional<DeclarePartnerItem> editing;
        const char* name;
        const char* id;
        const char* refusal;  // under the ID field; "" when the dialog saves
    };
    // The cases cover an ID with spaces around it, an ID differing only in the case of x, an edit
    // onto another partner's ID, and an edit that keeps its own ID.
    const Case cases[] = {
        {"a new partner", std::nullopt, "王五", " 330106198002020029 ", "股东「赵六」与「王五」的证件号码相同"},
        {"an ID that differs only by the case of x", std::nullopt, "王五", "33010019900101108x",
         "股东「钱七」与「王五」的证件号码相同"},
        {"an edit onto another's ID", before[1], "钱七", "330106198002020029", "股东「赵六」与「钱七」的证件号码相同"},
        {"an edit keeping its own ID", before[1], "钱七", "33010019900101108X", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.clearLog();
        const std::vector<std::string> ids = storedIds();
        // With an item in editing, the dialog edits that partner instead of adding one.
        auto task = page->addPerson(QStringLiteral("partner"), c.editing);
        ASSERT_TRUE(waitFor([&] { return page->personDialog() && page->personDialog()->isVisible(); }));
        PersonDialog* d = page->personDialog();
        d->nameField()->setText(QString::fromUtf8(c.name));
        d->idField()->setText(QString::fromUtf8(c.id));
        d->phoneField()->setText("13800000000");
        d->dateField()->setText("2022-05-01");
        d->saveButton()->click();
        QCoreApplication::processEvents();
        // An empty refusal means the dialog saves, so the test finishes the task and goes on to
        // the next case.
        if (!*c.refusal) {
            runTask(std::move(task));
            EXPECT_EQ(toastText(), "股东已更新到本地");
            continue;
        }
        ASSERT_TRUE(d->isVisible()) << "the dialog closed";
        EXPECT_EQ(d->refusalOf(PersonFormField::idNo), QString::fromUtf8(c.refusal));
        for (const auto& [field, typed] : {std::pair{d->nameField(), c.name}, std::pair{d->idField(), c.id},
                                           std::pair{d->phoneField(), "13800000000"}, std::pair{d->dateField(), "2022-05-01"}})
            EXPECT_EQ(field->text(), QString::fromUtf8(typed));
        // The books are as before the dialog opened, and no partner list was posted.
        EXPECT_EQ(storedIds(), ids);
        EXPECT_TRUE(service.requestsTo("/api/v1/declare/partners").empty());
        // Corrected, it saves.
        d->idField()->setText("110101199001011237");
        d->saveButton()->click();
        runTask(std::move(task));
        // The corrected partner is stored last, in line with an edit moving a partner to the end.
        EXPECT_EQ(storedIds().back(), std::string(c.name) + " 110101199001011237");
        // Restoring the two partners and reloading the model gives every case the same starting
        // list.
        runTask(ledger->run([before](LocalLedger& l) { l.replaceDeclarePartners(before, kDeclarePageTax); }));
        runTask(page->model()->load());
    }
}

// A payroll sync stores nothing when no person is usable or any income is out of range. A sound
// sync gives people without IDs placeholder IDs in the books, but never on screen.
TEST_F(DeclarePageTest, RosterFromPayrollAndItsPendingIds) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    seedRoster("2024-04", {person("旧人", "OLD1")});
    open();
    // A header-like row and a totals row are ignored, leaving no valid person, so the old roster
    // stays.
    service.setPayrollPreview(kDeclarePageTax, "202404", Json::parse(R"([{"xm":"姓名","zzhm":""},{"xm":"合计","sre":9000}])"));
    EXPECT_EQ(RUN(page->model()->syncEmployeesFromPayroll()), "未解析到有效人员：工资表空行/表头标签已忽略，请核对后手动添加");
    ASSERT_EQ(storedRoster("2024-04").size(), 1u);
    EXPECT_EQ(page->model()->roster().size(), 1u);

    // One impossible income keeps the whole batch out, named by its person.
    for (const char* income : {"-5000", "1e15", "1e300", "18446744073709551615"}) {
        service.setPayrollPreview(kDeclarePageTax, "202404", Json::parse(std::string(R"([{"xm":"张三","zzhm":"","sre":5000},
            {"xm":"李四","zzhm":"110101199001019992","sre":)") + income + "}]"));
        EXPECT_EQ(RUN(page->model()->syncEmployeesFromPayroll()), "「李四」的收入额不在 0 至 1 万亿元之间，整批人员未写入")
            << income;
        ASSERT_EQ(storedRoster("2024-04").size(), 1u);
        EXPECT_EQ(page->model()->roster().size(), 1u);
    }

    service.setPayrollPreview(kDeclarePageTax, "202404", Json::parse(R"([{"xm":"张三","zzhm":"","sre":5000,"jbylaobxf":400},
        {"xm":"李四","zzhm":"","sre":6000},{"xm":"王五","zzhm":"110101199001015676","sre":7000,"lxdh":"13800138000"}])"));
    // Three people synced: two without an ID, and one with a pension contribution counted for
    // social insurance.
    EXPECT_EQ(RUN(page->model()->syncEmployeesFromPayroll()), "已同步 3 人（缺证 2；社保专项 1 人）");
    std::vector<std::string> ids;
    for (const auto& r : storedRoster("2024-04")) ids.push_back(r.zzhm);
    std::sort(ids.begin(), ids.end());
    // The two people without IDs get the placeholders __pending__0 and __pending__1 in the books.
    EXPECT_EQ(ids, (std::vector<std::string>{"110101199001015676", "__pending__0", "__pending__1"}));
    ASSERT_TRUE(page->rosterTable());
    EXPECT_EQ(page->rosterTable()->view()->model()->rowCount(), 3);
    // Column 5 of the first row shows the 400 pension contribution with two decimals.
    EXPECT_EQ(page->rosterTable()->view()->model()->index(0, 5).data().toString(), "400.00");
    // A whole mobile number fits its column.
    QTableView* view = page->rosterTable()->view();
    EXPECT_EQ(view->model()->index(2, 10).data().toString(), "13800138000");
    // The mobile column is at least as wide as the number's text plus 16 pixels.
    EXPECT_GE(view->columnWidth(10), view->fontMetrics().horizontalAdvance("13800138000") + 16);

    runTask(page->model()->load());
    // Even after a reload, the model turns stored placeholders back into empty IDs.
    for (const auto& r : page->model()->roster()) EXPECT_FALSE(r.zzhm.rfind("__pending__", 0) == 0) << r.zzhm;
    runTask(page->model()->deleteRosterRow(0));
    // Deleting row 0 removes it from the books, leaving the other two people.
    EXPECT_EQ(storedRoster("2024-04").size(), 2u);
}

// Every text of the roster table is painted whole at both text sizes, also after the setting
// changes under the open page: an ID number ending in X, a long name, a landline and an
// eight-figure income.
TEST_F(DeclarePageTest, RosterTextsArePaintedWholeAtBothTextSizes) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    // Eight integer digits of income with cents, and a seven-digit pension contribution, test the
    // widest number columns.
    IitEmployeeRow wide = person("欧阳明月清风", "11010119900101001X", 12345678.90);
    wide.lxdh = "0571-87654321";
    wide.jbylaobxf = 987654.32;
    seedRoster("2024-04", {person("张三", "110101199001011237"), wide});
    open();
    // Going to 1.25 and back to 1.0 checks the sizes after each change, not only at start.
    for (const double scale : {1.0, 1.25, 1.0}) {
        SCOPED_TRACE(scale);
        AppTheme::apply(root.get(), Brightness::light, scale);
        QApplication::processEvents();
        ASSERT_TRUE(page->rosterTable());
        QTableView* view = page->rosterTable()->view();
        ASSERT_EQ(view->model()->rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                const QModelIndex i = view->model()->index(r, c);
                // paintedCell's first value is the text actually painted. Equality with the
                // model's text means the cell was not cut short.
                EXPECT_EQ(test::paintedCell(view, i).first, i.data().toString()) << r << "," << c;
            }
    }
}

// The books' placeholder ID is one rule, isMissingIdNumber, at every reader of a stored roster
// (`grep -rn "isMissingIdNumber\|pendingIdNumber" src`; `grep -rn "__pending__" src` finds only
// declare_data.cpp): the page, the agent's roster step, its query and the payroll-person rule.
// A placeholder with spaces around it (a file of an older version, a restored backup) is one too.
TEST_F(DeclarePageTest, APlaceholderIdIsAMissingOneWhereverTheRosterIsRead) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    seedRoster("2024-04", {person("张三", "110101199001011237"), person("李四", "__pending__1"), person("王五", "__pending__2")});
    // Padding one placeholder with spaces means each reader has to trim before it recognises the
    // placeholder.
    runTask(ledger->run([](LocalLedger& l) {
        l.db().prepare("UPDATE local_iit_employees SET zzhm = ' __pending__2 ' WHERE xm = '王五'").exec();
    }));
    // The roster is read from the books before open(), for the two readers that work on stored
    // rows.
    const std::vector<IitEmployeeRow> roster = storedRoster("2024-04");
    ASSERT_EQ(roster.size(), 3u);
    open();

    const struct {
        const char* reader;
        std::function<int64_t()> missing;  // people it counts without an ID number
    } readers[] = {
        {"申报页",
         [&] {
             // The page counts people whose ID is empty, since it shows placeholders as empty IDs.
             return std::count_if(page->model()->roster().begin(), page->model()->roster().end(),
                                  [](const IitEmployeeRow& r) { return r.zzhm.empty(); });
         }},
        {"花名册步骤", [&] { return executor::rosterAnswer(roster).summary().value("missing_id_count", int64_t(-1)); }},
        {"账套查询",
         [&] {
             // The ledger query is run for the stored company with an empty question and a filter
             // for people without an ID.
             const CompanyItem company = stored();
             std::string question;
             return runTask(ledger->run([company, question](LocalLedger& l) mutable {
                        const Json args{{"entity", "roster"}, {"filters", {{"has_id", false}}}};
                        return LocalAgentLedgerQuery(l, question).run(args, company, "2024-04");
                    }))
                 .summary()
                 .value("rows", Json::array())
                 .size();
         }},
        {"工资表人员",
         [&] {
             // Each row is copied so that its income can be zeroed without touching the stored
             // list.
             return std::count_if(roster.begin(), roster.end(), [](IitEmployeeRow r) {
                 r.sre = 0;  // without income only an ID number makes a person
                 return !r.isUsablePayrollPerson();
             });
         }},
    };
    // Every reader counts the plain and the padded placeholder, and nothing else, as missing.
    for (const auto& r : readers) EXPECT_EQ(r.missing(), 2) << r.reader;
}

// A picked statement file is copied into a folder under the support directory, named by the tax
// ID, period and kind. Picking the same file again replaces the registration under a stamped name.
TEST_F(DeclarePageTest, StatementFileIsArchivedUnderTheCompany) {
    QTemporaryDir support;
    AttachmentStore::setSupportDirectory(support.path().toStdString());
    // The attachment owner is set here and reset to 0 at the end of the test.
    AttachmentStore::setOwnerUid(standin::StandinService::kFullUid);
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    open();
    QTemporaryDir pickDir;
    const QString file = pickDir.filePath(QStringLiteral("利润表.xlsx"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("xlsx");
    f.close();
    // Picking the same file twice gives an "uploaded" toast each time, but leaves a single
    // registration.
    for (int round = 0; round < 2; ++round) {
        test::FileDialogAnswerer answer(file);
        delete currentTopToast();
        runTask(page->pickReport(0));
        EXPECT_EQ(toastText(), "利润表已上传");
    }
    const auto reports = runTask(ledger->run([](LocalLedger& l) { return l.listDeclareReports("2024-04", kDeclarePageTax); }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].file_name, "利润表.xlsx");  // the second copy took a stamped name
    const QString path = QString::fromStdString(reports[0].file_path);
    EXPECT_TRUE(path.startsWith(support.path()));
    // The archive folder path holds the tax ID, then declare_<period>_<kind>.
    EXPECT_TRUE(path.contains(QStringLiteral("/%1/declare_2024-04_profit/").arg(kDeclarePageTax))) << path.toStdString();
    EXPECT_EQ(page->reportLines().value(0), QString::fromStdString(reports[0].file_name));
    // Each pick registered the file with the service, two in all.
    EXPECT_EQ(service.requestsTo("/api/v1/declare/reports").size(), 2u);
    // Clearing the report puts "not uploaded" back on its line.
    runTask(page->model()->clearReport(0));
    EXPECT_EQ(page->reportLines().value(0), "未上传");
    AttachmentStore::setOwnerUid(0);
}

// Keeps the dialog's task alive between opening and closing, since the task waits for the dialog
// to close.
class XphoneTest : public DeclarePageTest {
protected:
    // Starts the dialog and waits until it has finished loading its status.
    XphoneBindDialog* openDialog() {
        task.emplace(page->openBindXphoneDialog());
        EXPECT_TRUE(waitFor([&] { return page->xphoneDialog() && !page->xphoneDialog()->loading(); }));
        return page->xphoneDialog();
    }
    void closeDialog() {
        page->xphoneDialog()->closeButton()->click();
        // Finishing the task after the close click lets the dialog's work end before the next
        // check.
        runTask(std::move(*task));
        task.reset();
    }
    // Optional, because the task exists only while a dialog is open.
    std::optional<QCoro::Task<void>> task;
};

TEST_F(XphoneTest, SendCountsDownFromTheServiceOr120) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    // "bound" is the string "true", not a boolean, and there is no cool-down field.
    service.setXphone(kDeclarePageTax, Json::parse(R"({"bound":"true","xphone":"","cooldown_on_send":null})"));
    open();
    EXPECT_EQ(page->button("绑定小号") != nullptr, true);
    XphoneBindDialog* d = openDialog();
    // "true" as text is no binding: the dialog allocated a number.
    ASSERT_EQ(service.requestsTo("/api/v1/declare/xphone/allocate").size(), 1u);
    EXPECT_FALSE(d->status().xphone.empty());
    EXPECT_EQ(d->actionButton()->label(), "发送");
    // The page follows: the bar shows the bound text.
    EXPECT_TRUE(page->button("查看 / 发送"));

    // Two quick presses send once; no cool-down in the reply gives 120 s.
    d->actionButton()->click();
    // A click followed straight away by a direct send() results in one request.
    d->send();
    ASSERT_TRUE(waitFor([&] { return !d->sending(); }));
    EXPECT_EQ(service.requestsTo("/api/v1/declare/xphone/send").size(), 1u);
    // With no cool-down in the reply the countdown starts at 120, so the label begins with "send
    // (1".
    EXPECT_EQ(d->actionButton()->label().left(4), "发送（1");
    EXPECT_FALSE(d->actionButton()->isEnabled());
    // The button comes back enabled with its plain label when the countdown ends.
    ASSERT_TRUE(waitFor([&] { return d->actionButton()->label() == "发送"; }));
    EXPECT_EQ(d->remaining(), 0);
    EXPECT_TRUE(d->actionButton()->isEnabled());
    closeDialog();
    EXPECT_FALSE(d && page->xphoneDialog() && page->xphoneDialog()->polling());
}

TEST_F(XphoneTest, CooldownFractionsAndNoPollWithoutANumber) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    const DeclareXphoneStatus s = DeclareXphoneStatus::fromJson(Json::parse(R"({"bound":true,"xphone":" 170 ","send_cooldown_sec":59.9})"));
    // A fractional cool-down of 59.9 is cut to 59, and the number is trimmed of spaces.
    EXPECT_EQ(s.sendCooldownSec, 59);
    EXPECT_EQ(s.xphone, "170");
    // A bound status with an empty number does not show a bound number.
    EXPECT_FALSE(DeclareXphoneStatus::fromJson(Json::parse(R"({"bound":true,"xphone":""})")).showsBoundNumber());

    // The allocation gives no number: nothing to send to, and no poll.
    service.script("POST", "/api/v1/declare/xphone/allocate", Answer::envelope(Json::object()), 1);
    open();
    XphoneBindDialog* d = openDialog();
    EXPECT_EQ(d->numberText(), "—");
    EXPECT_FALSE(d->actionButton()->isEnabled());
    // Status reads are counted before three poll ticks and after them. Without a number the ticks
    // send no reads.
    const size_t reads = service.requestsTo("/api/v1/declare/xphone").size();
    const int ticks = d->pollTicks();
    ASSERT_TRUE(waitFor([&] { return d->pollTicks() >= ticks + 3; }));
    // Waiting for pending answers ensures that a read started by a tick is counted before the
    // comparison.
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(service.requestsTo("/api/v1/declare/xphone").size(), reads);
    closeDialog();
}

TEST_F(XphoneTest, FailedStartOffersRetry) {
    addCompanyWith("岚舟科技有限公司", "小规模纳税人");
    session.setPeriod("2024-04");
    open();
    // The status read is refused once with a message. The dialog shows the message, offers a retry
    // and does not poll.
    service.script("GET", "/api/v1/declare/xphone", Answer::envelope(nullptr, 400, "小号池已满"), 1);
    XphoneBindDialog* d = openDialog();
    EXPECT_EQ(d->errorText().value_or(QString()), "小号池已满");
    EXPECT_EQ(d->actionButton()->label(), "重试");
    EXPECT_FALSE(d->polling());
    d->actionButton()->click();
    // The retry reads the status again, which now succeeds, clears the error and starts polling.
    ASSERT_TRUE(waitFor([&] { return !d->loading() && !d->errorText(); }));
    EXPECT_TRUE(d->polling());
    closeDialog();
}

using DeclarePageScreens = DeclarePageTest;
TEST_F(DeclarePageScreens, ZeroRosterLockedAndTheSmsNumber) {
    addCompanyWith("岚舟咨询合伙企业", "小规模纳税人", 1);
    session.setPeriod("2024-04");
    // One partner fills the zero-declaration body of the partnership.
    runTask(ledger->run([](LocalLedger& l) {
        l.replaceDeclarePartners({DeclarePartnerItem{"周合", "330100198801011111", "13900000000", "", "2021-01-01", 0, "合伙人"}}, kDeclarePageTax);
    }));
    // Each brightness is shot wide at 1240 pixels and narrow at 720 by 900.
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const QString tag = b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
        open(1240, b);
        EXPECT_TRUE(shot(QStringLiteral("zero_wide_%1").arg(tag)));
        root->resize(720, 900);
        QCoreApplication::processEvents();
        EXPECT_TRUE(shot(QStringLiteral("zero_narrow_%1").arg(tag)));
        // Clearing page before root.reset() deletes the page with its window and leaves no
        // dangling pointer.
        page = nullptr;
        root.reset();
    }
    // Stores the company again as not zero-declaring, so the roster body is shown for the next
    // shots.
    runTask(ledger->run([](LocalLedger& l) {
        CompanyFields f;
        f.isZero = 0;
        l.upsertCompany("岚舟科技有限公司", kDeclarePageTax, f);
    }));
    session.selectCompany(stored());
    // One person with an ID and one without gives the roster both kinds of row.
    seedRoster("2024-04", {person("张三", "330100199001011234", 8000), person("李四", "", 6000)});
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const QString tag = b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
        open(1240, b);
        EXPECT_TRUE(shot(QStringLiteral("roster_wide_%1").arg(tag)));
        // Going offline puts up the covers for the locked picture. Signing in again brings the
        // body back before the dialog is opened.
        signInOffline();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shot(QStringLiteral("locked_%1").arg(tag)));
        signIn();
        QCoreApplication::processEvents();
        auto t = page->openBindXphoneDialog();
        ASSERT_TRUE(waitFor([&] { return page->xphoneDialog() && !page->xphoneDialog()->loading(); }));
        QCoreApplication::processEvents();
        // Only the dialog widget is shot, not the whole window.
        EXPECT_TRUE(shot(page->xphoneDialog(), QStringLiteral("xphone_%1").arg(tag)));
        page->xphoneDialog()->closeButton()->click();
        // The dialog's task finishes after the close click, before the window is deleted.
        runTask(std::move(t));
        page = nullptr;
        root.reset();
    }
}

}  // namespace
}  // namespace tavrino
