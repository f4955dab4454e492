// The companies page against a real ledger file (with protected portal passwords) and the
// stand-in service: the list and its tiles, search, selecting the session's company, adding and
// editing through the editor, deleting with the confirmation, failures of either copy, and
// screenshots.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <mutex>

#include "api/company_api.h"
#include "api/subject_api.h"
#include "local/local_ledger.h"
#include "platform/data_protection.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "ui/pages/company/companies_page.h"
#include "ui/shell_fixture.h"
#include "util/json.h"
#include "util/period_util.h"
#include "widgets/mac_button.h"
#include "widgets/mac_combo_box.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using standin::Answer;
using test::runTask;

constexpr const char* kTaxA = "91330100MA2LAN001U";
constexpr const char* kTaxB = "91110000MA2BEH002P";
constexpr const char* kSecret = "Sw0rd!税局";

using test::toastText;

// Every Qt message of a test, to show that no password is logged.
std::mutex gLogMutex;
QStringList gLog;
// Installed as Qt's message handler for every test. It records only the text and never calls the
// previous handler, so messages during a test are collected rather than printed. The mutex guards
// gLog in case a message arrives from the ledger worker's thread.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog << text;
}

class CompaniesTest : public test::ShellFixture {
protected:
    // The data protector is set on the ledger before signIn and before any company row is written,
    // so every row a test adds has its passwords stored protected. The key lives under keyDir. The
    // message handler goes in last, and its previous value is kept for the destructor.
    CompaniesTest() {
        // makeDataProtector returns a raw pointer, which is wrapped in a shared_ptr so the lambda
        // can carry it to the ledger worker. runTask blocks until the worker has applied it.
        runTask(ledger->run([p = std::shared_ptr<DataProtector>(makeDataProtector(keyDir.path() / "ledger"))](
                                LocalLedger& l) { l.setDataProtector(p); }));
        signIn();
        previousHandler = qInstallMessageHandler(captureMessages);
    }
    // Teardown order: restore the handler, forget the page pointer (root owns the page as its Qt
    // parent), destroy root, and delete any toast still standing. Only then is every collected
    // line checked for the password.
    ~CompaniesTest() override {
        qInstallMessageHandler(previousHandler);
        page = nullptr;
        root.reset();
        delete currentTopToast();
        std::lock_guard<std::mutex> lock(gLogMutex);
        // Runs after every test in the fixture, so a test that logs kSecret anywhere fails here
        // even if its own expectations pass.
        for (const QString& line : gLog) EXPECT_FALSE(line.contains(QString::fromUtf8(kSecret))) << line.toStdString();
        gLog.clear();
    }

    // Writes straight into the ledger, bypassing the page and the service. The values are chosen
    // to exercise the tiles: a padded person name that tiles show trimmed, a blank and a
    // whitespace-only password that both count as not filled, and an enable month whose format
    // varies by caller.
    void addFull(const std::string& name, const std::string& tax, const std::string& enable = "2024-03") {
        runTask(ledger->run([=](LocalLedger& l) {
            CompanyFields f;
            f.taxType = "一般纳税人";
            f.companyPerson = " 林岚 ";
            f.accountingStandard = "企业会计准则";
            f.companyIndustry = "软件和信息技术服务业";
            f.enablePeriod = enable;
            // A value of 1 selects the zero-declaration package, which tiles show as 零申报套餐 and the
            // editor opens with isZero true.
            f.isZero = 1;
            f.taxLoginPassword = kSecret;
            f.personalTaxPassword = "";
            f.businessLoginPassword = "  ";
            f.legalIdNo = "330100199001011231";
            l.upsertCompany(name, tax, f);
        }));
    }
    // Scans listCompanies, which returns passwords unprotected, and copies out the first row with
    // this tax id. It returns nullopt when no row matches, which tests use to prove a delete or a
    // refused add.
    std::optional<CompanyItem> stored(const std::string& tax) {
        for (CompanyItem c : runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })))
            if (c.tax_id == tax) return c;
        return std::nullopt;
    }
    // getLocalCompany returns the row as held in the file, so password fields come back protected.
    // A missing row gives an empty Json, for which value(..., "") yields "".
    Json rawRow(const std::string& tax) {
        return runTask(ledger->run([tax](LocalLedger& l) { return l.getLocalCompany(tax); })).value_or(Json());
    }
    // Passes stored(tax) to selectCompany as it is, so an unknown tax id passes nullopt.
    void select(const std::string& tax) { session.selectCompany(stored(tax)); }

    // Each call replaces root, which destroys any earlier page. The new page fills a window of the
    // given brightness, and the call returns only after its first load has ended.
    CompaniesPage* open(Brightness b = Brightness::light) {
        root = window(b);
        root->resize(968, 730);  // the page area of the application's first window
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // CompaniesDeps holds references to fixture members (ledger, companyApi, sync, session),
        // so the page must be gone before they are. The destructor achieves this by resetting root
        // first.
        page = new CompaniesPage(CompaniesDeps{*ledger, companyApi, sync, session}, root.get());
        layout->addWidget(page);
        root->show();
        idle(1);
        return page;
    }
    // loadsEnded is cumulative from the page's creation, so callers pass an absolute count, or
    // before + 1 after a single action. processEvents afterwards lets the views take up the
    // model's new state before a test reads tiles.
    void idle(int loads) {
        EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() >= loads && !page->model()->loading(); }));
        QCoreApplication::processEvents();
    }
    // Relies on Return in the inner line edit starting exactly one load. For example, with 2 loads
    // ended this waits for 3.
    void reloadWith(const QString& keyword) {
        const int before = page->model()->loadsEnded();
        page->searchField()->setText(keyword);
        QTest::keyClick(page->searchField()->lineEdit(), Qt::Key_Return);
        idle(before + 1);
    }
    // Opens the editor, lets fill set its fields, answers it and waits for the save.
    QString throughEditor(std::optional<CompanyItem> existing, const std::function<void(CompanyEditorDialog*)>& fill,
                          bool save = true) {
        // Any earlier toast is deleted first, so toastText() afterwards reports only what this
        // edit raised, or an empty string if it raised nothing.
        delete currentTopToast();
        // edit() returns a task that stays pending while the dialog is open. It is started before
        // the dialog is looked up and awaited only after the save or cancel click.
        auto task = page->edit(std::move(existing));
        EXPECT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        CompanyEditorDialog* d = page->openDialog();
        // If the dialog never appeared, the task is left unawaited and the call returns an empty
        // string. The failed waitFor has already marked the test.
        if (!d) return {};
        fill(d);
        (save ? d->saveButton() : d->cancelButton())->click();
        // Waits for the whole save chain, including the cloud request and the ledger write, so
        // callers can check both copies immediately.
        runTask(std::move(task));
        return toastText();
    }
    // The same toast-clearing pattern as throughEditor, for model actions called directly without
    // a dialog.
    QString run(QCoro::Task<void>&& task) {
        delete currentTopToast();
        runTask(std::move(task));
        return toastText();
    }
    // Positions follow the page's tile order, which is sorted by name. Returns -1 if no tile has
    // the title, so callers ASSERT_GE before indexing.
    int indexOf(const QString& title) {
        const auto tiles = page->shownTiles();
        for (size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i].title == title) return static_cast<int>(i);
        return -1;
    }
    // Lists the tax ids the service holds under kFullUid, in the service's order. Tests use it to
    // see whether the cloud copy was written or removed.
    std::vector<std::string> cloudTaxIds() {
        std::vector<std::string> out;
        for (const Json& c : service.companies(standin::StandinService::kFullUid)) out.push_back(c.value("tax_id", ""));
        return out;
    }

    // Declaration order matters here: sync is built from subjectApi, so subjectApi must be
    // declared, and therefore constructed, before it.
    SubjectApi subjectApi{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    CompanyApi companyApi{api};
    std::unique_ptr<QWidget> root;
    CompaniesPage* page = nullptr;
    QtMessageHandler previousHandler = nullptr;
};

// Three rows cover a full company, one with an empty name and enable month, and one with a blank
// enable month. The test checks ordering, the fallback title, the credential summary, password
// protection, and search.
TEST_F(CompaniesTest, TilesShowTheCompanyWithoutItsPasswordsAndSearchFilters) {
    addFull("杭州岚舟科技有限公司", kTaxA, "2024/3");
    addCompany("", kTaxB, "");
    addCompany("阿尔法商贸", "91440300ALPHA003", "  ");
    open();
    EXPECT_TRUE(page->showsList());
    const auto tiles = page->shownTiles();
    ASSERT_EQ(tiles.size(), 3u);
    // Ordered by name: the unnamed one first.
    EXPECT_EQ(tiles[0].title, "未命名企业");
    // A row with no optional fields shows only its tax id and package. The unnamed row sorts first
    // under its fallback title.
    EXPECT_EQ(tiles[0].detail, QStringLiteral("税号 91110000MA2BEH002P  ·  正常申报套餐"));
    EXPECT_EQ(tiles[0].credentials, "税局未填  ·  个税未填  ·  工商未填");
    const int i = indexOf("杭州岚舟科技有限公司");
    ASSERT_GE(i, 0);
    // Non-empty parts are joined with "  ·  ". The person name appears trimmed, and the stored
    // "2024/3" is shown as 2024年3月.
    EXPECT_EQ(tiles[i].detail, QStringLiteral("税号 91330100MA2LAN001U  ·  零申报套餐  ·  法人 林岚  ·  一般纳税人  ·  "
                                              "企业会计准则  ·  软件和信息技术服务业  ·  启用 2024年3月"));
    EXPECT_EQ(tiles[i].credentials, "税局已填  ·  个税未填  ·  工商未填") << "blanks count as not filled";
    for (const auto& t : tiles) EXPECT_FALSE(t.detail.contains(QString::fromUtf8(kSecret)));
    // The password is protected in the file and clear in memory.
    EXPECT_NE(rawRow(kTaxA).value("tax_login_password", ""), kSecret);
    EXPECT_EQ(stored(kTaxA)->tax_login_password, kSecret);

    // Search matches part of a tax id, then part of a name. A keyword that matches nothing
    // switches to the empty state.
    reloadWith(QStringLiteral("LAN001"));
    ASSERT_EQ(page->shownTiles().size(), 1u);
    EXPECT_EQ(page->shownTiles()[0].title, "杭州岚舟科技有限公司");
    reloadWith(QStringLiteral("阿尔法"));
    ASSERT_EQ(page->shownTiles().size(), 1u);
    reloadWith(QStringLiteral("不存在"));
    EXPECT_TRUE(page->showsEmpty());
    EXPECT_EQ(page->emptyLabel()->text(), "暂无企业");
    page->searchField()->setText(QString());
    page->searchButton()->click();
    // Five loads in all: the first on open, three from reloadWith, and this one from the search
    // button with an empty keyword, which brings back all three tiles.
    idle(5);
    EXPECT_EQ(page->shownTiles().size(), 3u);
}

TEST_F(CompaniesTest, TappingATileSelectsTheCompany) {
    addFull("杭州岚舟科技有限公司", kTaxA);
    addCompany("北河贸易", kTaxB);
    open();
    for (const auto& t : page->shownTiles()) EXPECT_FALSE(t.current);
    const int i = indexOf("北河贸易");
    // The click lands at (40, 12) inside the tile, away from its delete button.
    QTest::mouseClick(page->tile(i), Qt::LeftButton, {}, QPoint(40, 12));
    ASSERT_TRUE(session.selectedCompany());
    EXPECT_EQ(session.selectedCompany()->tax_id, kTaxB);
    QCoreApplication::processEvents();
    // The current flag is read after processEvents, because the tile learns of the new selection
    // through the event loop.
    EXPECT_TRUE(page->shownTiles()[static_cast<size_t>(indexOf("北河贸易"))].current);
    EXPECT_FALSE(page->shownTiles()[static_cast<size_t>(indexOf("杭州岚舟科技有限公司"))].current);
    // The keyboard does the same.
    const int j = indexOf("杭州岚舟科技有限公司");
    page->tile(j)->setFocus();
    QTest::keyClick(page->tile(j), Qt::Key_Space);
    EXPECT_EQ(session.selectedCompany()->tax_id, kTaxA);
    EXPECT_EQ(root->focusWidget(), page->tile(indexOf("杭州岚舟科技有限公司"))) << "the focus stays on it";
    EXPECT_TRUE(page->shownTiles()[static_cast<size_t>(indexOf("杭州岚舟科技有限公司"))].current);
    // 2024-02 is the session's period from before the selection, so selecting a company leaves the
    // period untouched.
    EXPECT_EQ(session.period(), "2024-02") << "selecting changes nothing else";
}

TEST_F(CompaniesTest, AddingRegistersInTheCloudThenStoresLocally) {
    open();
    EXPECT_TRUE(page->showsEmpty());
    // Cancelling saves nothing.
    throughEditor(std::nullopt, [](CompanyEditorDialog* d) { d->nameField()->setText("不保存"); }, false);
    EXPECT_TRUE(service.requestsTo("/api/v1/company/upsert").empty());

    const QString toast = throughEditor(std::nullopt, [this](CompanyEditorDialog* d) {
        EXPECT_EQ(d->windowTitle(), "新增客户企业");
        // The editor for a new company has its tax id field enabled and opens with the defaults
        // checked below, including the current month as its start.
        EXPECT_EQ(d->width(), 420);
        EXPECT_TRUE(d->taxIdField()->lineEdit()->isEnabled());
        EXPECT_EQ(d->taxTypeBox()->currentText(), "小规模纳税人");
        EXPECT_EQ(d->standardBox()->currentText(), "小企业会计准则");
        EXPECT_EQ(d->packageBox()->currentText(), "正常申报套餐");
        EXPECT_EQ(d->enablePicker()->period().toStdString(), PeriodUtil::currentMonth());
        EXPECT_EQ(d->taxPasswordField()->lineEdit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d->taxPasswordField()->lineEdit()->placeholderText(), "可暂不填写");
        d->nameField()->setText(" 杭州岚舟科技有限公司 ");
        d->taxIdField()->setText(QStringLiteral(" %1 ").arg(kTaxA));
        d->personField()->setText(" 林岚 ");
        // Index 0 of the package box gives is_zero true in the body. Index 1 of the type and
        // standard boxes gives 一般纳税人 and standard 2.
        d->packageBox()->setCurrentIndex(0);
        d->taxTypeBox()->setCurrentIndex(1);
        d->standardBox()->setCurrentIndex(1);
        // The start month moves with its buttons and with the month picker's answer.
        d->enablePicker()->setPeriod("2024-03");
        d->enablePicker()->previousButton()->click();
        EXPECT_EQ(d->enablePicker()->period(), "2024-02");
        d->enablePicker()->nextButton()->click();
        EXPECT_EQ(d->enablePicker()->period(), "2024-03");
        prompter.pickAnswers = {std::string("2024-01")};
        runTask(d->enablePicker()->openPicker());
        EXPECT_EQ(d->enablePicker()->period(), "2024-01");
        d->taxPasswordField()->setText(QString::fromUtf8(kSecret));
        d->iitPasswordField()->setText(" 个税 ");
    });
    EXPECT_TRUE(toast.isEmpty()) << toast.toStdString();
    // The upload carries the name, tax id and person trimmed, but passwords exactly as typed,
    // spaces included.
    const Json body = service.requestsTo("/api/v1/company/upsert").at(0).json();
    EXPECT_EQ(body["tax_id"], kTaxA);
    EXPECT_EQ(body["company_name"], "杭州岚舟科技有限公司");
    EXPECT_EQ(body["company_person"], "林岚");
    EXPECT_EQ(body["tax_type"], "一般纳税人");
    EXPECT_EQ(body["standard"], 2);
    EXPECT_EQ(body["is_zero"], true);
    EXPECT_EQ(body["tax_login_password"], kSecret);
    EXPECT_EQ(body["personal_tax_password"], " 个税 ");

    const std::optional<CompanyItem> c = stored(kTaxA);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->company_name, "杭州岚舟科技有限公司");
    // Only the upload is trimmed: the local row keeps the person as typed, while the name is
    // stored trimmed.
    EXPECT_EQ(c->company_person, " 林岚 ") << "kept as typed";
    EXPECT_EQ(c->enable_period, "2024-01");
    EXPECT_EQ(c->is_zero, 1);
    EXPECT_EQ(c->personal_tax_password, " 个税 ");
    EXPECT_EQ(c->tax_login_password, kSecret);
    EXPECT_NE(rawRow(kTaxA).value("tax_login_password", ""), kSecret) << "stored protected";
    ASSERT_EQ(page->shownTiles().size(), 1u);
    EXPECT_EQ(page->shownTiles()[0].credentials, "税局已填  ·  个税已填  ·  工商未填");
    // Saving a new company also selects it in the session.
    ASSERT_TRUE(session.selectedCompany()) << "the new company becomes the current one";
    EXPECT_EQ(session.selectedCompany()->tax_id, kTaxA);
}

TEST_F(CompaniesTest, ANewCompanyTheServiceRefusesIsNotStored) {
    open();
    struct Case {
        const char* what;
        std::function<void()> script;
        QString tax;
        QString toast;
    };
    // Each case scripts one failing reply for the next upsert only, so it does not leak into the
    // following case.
    const std::vector<Case> cases{
        {"offline", [this] { service.script("POST", "/api/v1/company/upsert", Answer::dropped(), 1); },
         QString::fromUtf8(kTaxB), QStringLiteral("网络异常，请检查网络后重试")},
        {"bound elsewhere",
         [this] {
             // A reply with code 4003 and null data. The expected toast is the reply's message
             // shown as it is.
             service.script("POST", "/api/v1/company/upsert", Answer::envelope(nullptr, 4003, "该税号已被其他账号绑定"), 1);
         },
         QString::fromUtf8(kTaxB), QStringLiteral("该税号已被其他账号绑定")},
    };
    for (const Case& k : cases) {
        k.script();
        const QString toast = throughEditor(std::nullopt, [&](CompanyEditorDialog* d) {
            d->nameField()->setText("北河贸易");
            d->taxIdField()->setText(k.tax);
            d->taxPasswordField()->setText(QString::fromUtf8(kSecret));
        });
        EXPECT_EQ(toast, k.toast) << k.what;
        EXPECT_FALSE(toast.contains(QString::fromUtf8(kSecret)));
        // The cloud request comes first, so a refusal or a dropped connection stops the save
        // before any local write.
        EXPECT_TRUE(runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })).empty()) << k.what;
    }
    // One request per case, both refused, and no retry.
    EXPECT_EQ(service.requestsTo("/api/v1/company/upsert").size(), 2u);
}

// The tax id of a new company and the legal person's values are checked as the editor saves:
// a refusal shows under its field with every typed value kept, and nothing is sent or stored.
TEST_F(CompaniesTest, TheEditorRefusesATaxIdOrLegalPersonBesideTheField) {
    open();
    struct Case {
        const char* taxId;
        const char* legalId;
        const char* mobile;
        const char* hired;
        CompanyField field;
        const char* refusal;
    };
    // Each case names the field expected to carry the refusal. The tax id cases cover empty,
    // malformed, a changed last character, an embedded newline and lower case. The legal person
    // cases cover a bad id, an id that differs from the one addFull stores only in its last
    // character, an id without a person name, a hire date before the birth date the id carries, a
    // bad phone, an impossible date, and a future date.
    const Case cases[] = {
        {"", "", "", "", CompanyField::taxId, "请填写税号"},
        {"abc", "", "", "", CompanyField::taxId, "税号格式不正确"},
        {"91330100MA2LAN001X", "", "", "", CompanyField::taxId, "税号格式不正确"},  // check character
        {"91330100MA2\nLAN001U", "", "", "", CompanyField::taxId, "税号格式不正确"},
        {"91330100ma2lan001u", "", "", "", CompanyField::taxId, "税号格式不正确"},
        {kTaxA, "ABC", "", "", CompanyField::legalIdNo, "证件号码格式不正确"},
        {kTaxA, "330100199001011234", "", "", CompanyField::legalIdNo, "证件号码格式不正确"},
        {kTaxA, "330106198506120015", "", "", CompanyField::legalIdNo, "已填写证件号码，请同时填写法人"},
        {kTaxA, "110101200001010010", "", "1999-12-31", CompanyField::legalHireDate, "任职受雇日期不能早于出生日期"},
        {kTaxA, "", "x", "", CompanyField::legalMobile, "联系电话格式不正确"},
        {kTaxA, "", "", "2024-13-45", CompanyField::legalHireDate, "任职受雇日期须为有效日期（YYYY-MM-DD）"},
        {kTaxA, "", "", "9999-12-31", CompanyField::legalHireDate, "任职受雇日期不能晚于今天"},
    };
    // With the log cleared, the later checks on requestsTo count only what this test sends.
    service.clearLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal + std::string(" ") + c.taxId);
        auto task = page->edit(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        CompanyEditorDialog* d = page->openDialog();
        d->nameField()->setText("北河贸易");
        d->taxIdField()->setText(QString::fromUtf8(c.taxId));
        d->legalIdField()->setText(QString::fromUtf8(c.legalId));
        d->legalMobileField()->setText(QString::fromUtf8(c.mobile));
        d->hireDateField()->setText(QString::fromUtf8(c.hired));
        // Snapshot of the form before the click, used to show that the refusal kept every typed
        // value.
        const CompanyForm typed = d->form();
        d->saveButton()->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(page->openDialog(), d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->refusalOf(c.field), QString::fromUtf8(c.refusal));
        EXPECT_EQ(d->form().taxId, typed.taxId);
        EXPECT_EQ(d->form().legalHireDate, typed.legalHireDate);
        // The model refuses the same form, should it come another way.
        QSignalSpy told(page->model(), &CompaniesPageModel::toast);
        runTask(page->model()->save(typed, true));
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0][0].toString(), QString::fromUtf8(c.refusal));
        // Cancel ends the pending edit task before the next case opens a new dialog.
        d->cancelButton()->click();
        runTask(std::move(task));
    }
    EXPECT_TRUE(service.requestsTo("/api/v1/company/upsert").empty());
    EXPECT_TRUE(runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })).empty());

    // Sound values (a landline, a lower-case check "x") are stored as typed and go out with the
    // check letter upper-cased.
    EXPECT_EQ(throughEditor(std::nullopt, [](CompanyEditorDialog* d) {
                    d->nameField()->setText("北河贸易");
                    d->personField()->setText("林岚");
                    d->taxIdField()->setText(QString::fromUtf8(kTaxB));
                    d->legalIdField()->setText(" 33010019900101124x ");
                    d->legalMobileField()->setText("0571-87654321");
                    d->hireDateField()->setText("2020-01-01");
                    d->enablePicker()->setPeriod("2024-01");
                }),
              QString());
    // at(0) is the first upsert since clearLog, because none of the refused cases sent anything.
    const Json body = service.requestsTo("/api/v1/company/upsert").at(0).json();
    EXPECT_EQ(body["legal_id_no"], "33010019900101124X");
    EXPECT_EQ(body["legal_mobile"], "0571-87654321");
    EXPECT_EQ(body["legal_hire_date"], "2020-01-01");
    EXPECT_EQ(stored(kTaxB)->legal_id_no, " 33010019900101124x ");

    // An existing company keeps its tax id whatever its form: only the legal person is checked.
    EXPECT_EQ(throughEditor(stored(kTaxB), [](CompanyEditorDialog* d) {
        // The lambda clicks Save itself to see the refusal, then corrects the phone.
        // throughEditor's own save click afterwards then succeeds.
        d->legalMobileField()->setText("x");
        EXPECT_EQ(d->taxIdField()->text(), QString::fromUtf8(kTaxB));
        d->saveButton()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(d->refusalOf(CompanyField::legalMobile), "联系电话格式不正确");
        d->legalMobileField()->setText("13800138000");
    }),
              QString());
    EXPECT_EQ(stored(kTaxB)->legal_mobile, "13800138000");
    // Two upserts in all, from the add and the corrected edit. The refused click sent nothing.
    EXPECT_EQ(service.requestsTo("/api/v1/company/upsert").size(), 2u);
}

TEST_F(CompaniesTest, EditorOpensWithStoredValuesAndFallsBackForUnknownOnes) {
    addFull("杭州岚舟科技有限公司", kTaxA, "2024/3");
    // The second company gets a type and a standard that the editor's lists do not offer.
    runTask(ledger->run([](LocalLedger& l) {
        CompanyFields f;
        f.taxType = "个体工商户";
        f.accountingStandard = "民间非营利组织会计制度";
        l.upsertCompany("北河贸易", kTaxB, f);
        // A start month that is none, as an older version could store it.
        l.db()
            .prepare("UPDATE local_companies SET enable_period = '不是月份' WHERE tax_id = ?")
            .bindAll(std::string(kTaxB))
            .exec();
    }));
    open();
    // formFor normalises the stored "2024/3" to "2024-03" and maps is_zero 1 to true.
    const CompanyForm a = CompaniesPageModel::formFor(stored(kTaxA));
    EXPECT_EQ(a.enablePeriod, "2024-03");
    EXPECT_TRUE(a.isZero);
    EXPECT_EQ(a.taxType, "一般纳税人");
    EXPECT_EQ(a.accountingStandard, "企业会计准则");

    // For an existing company the tax id is locked. The unknown type, standard and enable month
    // fall back to the editor's defaults, and saving writes those defaults back.
    throughEditor(stored(kTaxB), [](CompanyEditorDialog* d) {
        EXPECT_EQ(d->windowTitle(), "编辑客户企业");
        EXPECT_FALSE(d->taxIdField()->lineEdit()->isEnabled());
        EXPECT_EQ(d->taxIdField()->text(), kTaxB);
        EXPECT_EQ(d->taxTypeBox()->currentText(), "小规模纳税人");
        EXPECT_EQ(d->standardBox()->currentText(), "小企业会计准则");
        EXPECT_EQ(d->packageBox()->currentText(), "正常申报套餐");
        EXPECT_EQ(d->enablePicker()->period().toStdString(), PeriodUtil::currentMonth());
        d->industryField()->setText("批发业");
    });
    const std::optional<CompanyItem> b = stored(kTaxB);
    EXPECT_EQ(b->tax_type, "小规模纳税人") << "saving stores the shown type";
    EXPECT_EQ(b->accounting_standard, "小企业会计准则");
    EXPECT_EQ(b->company_industry, "批发业");
    EXPECT_EQ(b->enable_period, PeriodUtil::currentMonth());
    // Edits are pushed too.
    EXPECT_EQ(service.requestsTo("/api/v1/company/upsert").back().json()["company_industry"], "批发业");
}

TEST_F(CompaniesTest, EditingTheCurrentCompanyRefreshesTheSessionAndWarnsOfALaterEnableMonth) {
    addFull("杭州岚舟科技有限公司", kTaxA, "2024-01");
    // Selecting before open means the first load already marks the tile as current.
    select(kTaxA);
    open();
    EXPECT_TRUE(page->shownTiles()[0].current);
    // Enable month after the session's period (2024-02): the period stays, the toast says so.
    QString toast = throughEditor(stored(kTaxA), [](CompanyEditorDialog* d) {
        d->nameField()->setText("杭州岚舟科技（集团）有限公司");
        d->enablePicker()->setPeriod("2024-05");
    });
    // The new enable month, 2024-05, is after the session period of 2024-02. The period is left
    // alone and the toast explains, while the session's company takes the new name and month.
    EXPECT_EQ(toast, "账套已启用于 2024年5月，当前会计期间更早，请到「设置」把会计期间调到启用月及以后");
    EXPECT_EQ(session.period(), "2024-02");
    EXPECT_EQ(session.selectedCompany()->company_name, "杭州岚舟科技（集团）有限公司");
    EXPECT_EQ(session.selectedCompany()->enable_period, "2024-05");
    EXPECT_EQ(page->shownTiles()[0].title, "杭州岚舟科技（集团）有限公司");

    // The cloud push fails: the local change stays and that toast is the one left standing.
    service.script("POST", "/api/v1/company/upsert", Answer::empty(500), 1);
    toast = throughEditor(stored(kTaxA), [](CompanyEditorDialog* d) {
        d->taxPasswordField()->setText(QStringLiteral("新密码"));
    });
    EXPECT_EQ(toast, "本地已保存，云端同步失败：服务器异常，请稍后重试");
    EXPECT_EQ(stored(kTaxA)->tax_login_password, "新密码");
    EXPECT_EQ(cloudTaxIds().size(), 1u);
    // The cloud copy is the one pushed by the first edit in this test, so it still has kSecret.
    EXPECT_EQ(service.companies(standin::StandinService::kFullUid)[0].value("tax_login_password", ""), kSecret)
        << "the cloud copy stays old";

    // Editing another company leaves the selection and gives no enable-month toast.
    addCompany("北河贸易", kTaxB);
    // 2025-01 is also later than the session period, but since this is not the selected company,
    // no toast appears.
    toast = throughEditor(stored(kTaxB), [](CompanyEditorDialog* d) { d->enablePicker()->setPeriod("2025-01"); });
    EXPECT_TRUE(toast.isEmpty()) << toast.toStdString();
    EXPECT_EQ(session.selectedCompany()->tax_id, kTaxA);
}

TEST_F(CompaniesTest, DeletingAsksThenRemovesTheCloudCopyAndTheLocalRow) {
    addFull("杭州岚舟科技有限公司", kTaxA);
    addCompany("北河贸易", kTaxB);
    // Both companies are pushed to the service directly, so the deletes below have cloud copies to
    // remove.
    runTask(companyApi.upsert(*stored(kTaxA)));
    runTask(companyApi.upsert(*stored(kTaxB)));
    select(kTaxA);
    open();

    // Declined: nothing happens.
    prompter.confirmAnswers = {false};
    page->deleteButton(indexOf("北河贸易"))->click();
    EXPECT_TRUE(waitFor([&] { return page->model()->actionsEnded() >= 1; }));
    ASSERT_EQ(prompter.confirms.size(), 1u);
    const ConfirmRequest& ask = prompter.confirms[0];
    EXPECT_EQ(ask.title, "删除账套");
    EXPECT_EQ(ask.message, "确认删除「北河贸易」？\n将同时解除云端绑定（其他账号可再绑定该税号），并清除本机该企业待办。");
    EXPECT_EQ(ask.confirmText, "删除");
    EXPECT_EQ(ask.cancelText, "取消");
    EXPECT_TRUE(service.requestsTo("/api/v1/company/delete").empty());

    // The cloud refuses: both copies stay.
    service.script("POST", "/api/v1/company/delete", Answer::dropped(), 1);
    prompter.confirmAnswers = {true};
    EXPECT_EQ(run(page->model()->deleteCompany(*stored(kTaxB))), "云端删除失败：网络异常，请检查网络后重试");
    EXPECT_TRUE(stored(kTaxB));
    EXPECT_EQ(cloudTaxIds().size(), 2u);

    // Another company: gone in both places, the selection stays.
    prompter.confirmAnswers = {true};
    EXPECT_TRUE(run(page->model()->deleteCompany(*stored(kTaxB))).isEmpty());
    EXPECT_FALSE(stored(kTaxB));
    EXPECT_EQ(cloudTaxIds(), std::vector<std::string>{kTaxA});
    EXPECT_EQ(session.selectedCompany()->tax_id, kTaxA);
    EXPECT_EQ(page->shownTiles().size(), 1u);

    // The selected company: the selection is cleared.
    prompter.confirmAnswers = {true};
    // Deleting the selected company clears the selection, and the list falls to its empty state.
    run(page->model()->deleteCompany(*stored(kTaxA)));
    EXPECT_FALSE(stored(kTaxA));
    EXPECT_TRUE(cloudTaxIds().empty());
    EXPECT_FALSE(session.selectedCompany());
    EXPECT_TRUE(page->showsEmpty());
}

TEST_F(CompaniesTest, FailuresOfTheLedgerAreShownAndKeepWhatWasThere) {
    addFull("杭州岚舟科技有限公司", kTaxA);
    open();
    // Closing the database on the ledger worker makes every later ledger call fail.
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    // Loading: the error above the list, the previous list stays.
    page->searchButton()->click();
    // The second load fails. The error label shows, and the tiles from the first load stay.
    idle(2);
    EXPECT_EQ(page->errorLabel()->text(), "本地账本操作失败");
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_EQ(page->shownTiles().size(), 1u);
    // Adding while no ledger is open: the cloud copy exists, the toast names the failure.
    const QString toast = throughEditor(std::nullopt, [](CompanyEditorDialog* d) {
        d->nameField()->setText("北河贸易");
        d->taxIdField()->setText(kTaxB);
    });
    EXPECT_EQ(toast, "本地账本操作失败");
    EXPECT_EQ(cloudTaxIds(), std::vector<std::string>{kTaxB});
    // Deleting after the cloud delete succeeded: the local row stays, and only the user can delete
    // it once more, so the message stays until read.
    prompter.confirmAnswers = {true};
    // The item is built by hand because stored() cannot read from the closed ledger.
    CompanyItem a;
    a.tax_id = kTaxB;
    a.company_name = "北河贸易";
    // The cloud delete succeeds but the local one fails. No toast is raised; the failure appears
    // as a lasting notice on the page instead.
    EXPECT_EQ(run(page->model()->deleteCompany(a)), "");
    EXPECT_EQ(test::lastingNotices(page), QStringList{"云端已删除，本地删除失败：本地账本操作失败"});
}

TEST_F(CompaniesTest, ActionsEndQuietlyWhenThePageIsGone) {
    addFull("杭州岚舟科技有限公司", kTaxA);
    open();
    // One successful empty reply, so the save can reach its later steps after the page is gone.
    service.script("POST", "/api/v1/company/upsert", Answer::envelope(nullptr), 1);
    CompanyForm form = CompaniesPageModel::formFor(stored(kTaxA));
    auto task = page->model()->save(form, false);
    // The save task outlives the page it was started from. It must finish without raising a toast.
    delete page;  // the save's first await is pending
    page = nullptr;
    runTask(std::move(task));
    EXPECT_EQ(toastText(), QString());
}

// The system may switch the theme while the form is open: the drop-downs' captions follow it.
TEST_F(CompaniesTest, FormCaptionsFollowAThemeChangeWhileOpen) {
    open(Brightness::light);
    auto task = page->edit(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
    CompanyEditorDialog* d = page->openDialog();
    // Finds the first label whose text matches exactly. It fails the test and returns an invalid
    // colour if none is found.
    auto colourOf = [&](const QString& text) {
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->text() == text) return l->palette().color(QPalette::WindowText);
        ADD_FAILURE() << text.toStdString();
        return QColor();
    };
    const QColor light = MacColors::of(d).secondaryLabel;
    AppTheme::apply(root.get(), Brightness::dark, 1.0);
    QCoreApplication::processEvents();
    const QColor dark = MacColors::of(d).secondaryLabel;
    // The two theme colours must differ, otherwise the caption checks below would pass whichever
    // theme was applied.
    ASSERT_NE(light, dark);
    for (const char* caption : {"申报套餐", "纳税人类型", "会计准则", "账套启用年月"})
        EXPECT_EQ(colourOf(QString::fromUtf8(caption)).rgb(), dark.rgb()) << caption;
    d->cancelButton()->click();
    runTask(std::move(task));
}

using CompaniesScreens = CompaniesTest;
TEST_F(CompaniesScreens, PageAndEditorInBothThemes) {
    addFull("杭州岚舟科技有限公司", kTaxA);
    // A very long name shows how tiles handle overflow. The third row has no name, so it shows the
    // fallback title.
    addFull("北河贸易有限公司（一个名字很长很长很长很长很长很长很长很长很长很长很长很长很长很长的企业）", kTaxB, "2023-11");
    addCompany("", "91440300ALPHA003");
    select(kTaxA);
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        // Each round builds a new window in that theme. The current company, kTaxA, is open in the
        // editor for the dialog shots.
        open(b);
        const QString tag = b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
        EXPECT_TRUE(test::saveScreen(root.get(), QStringLiteral("companies_page_%1").arg(tag)));
        auto task = page->edit(stored(kTaxA));
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::saveScreen(page->openDialog(), QStringLiteral("companies_editor_%1").arg(tag)));
        // The package drop-down open, both its items whole.
        if (auto* box = page->openDialog()->findChild<MacComboBox*>()) {
            box->showPopup();
            QCoreApplication::processEvents();
            EXPECT_TRUE(test::saveScreen(box->view()->window(), QStringLiteral("companies_editor_dropdown_%1").arg(tag)));
            box->hidePopup();
        }
        // And its lower half.
        if (auto* scroll = page->openDialog()->findChild<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(test::saveScreen(page->openDialog(), QStringLiteral("companies_editor_bottom_%1").arg(tag)));
        // A refused hire date, its reason under the field.
        page->openDialog()->hireDateField()->setText(QStringLiteral("2024-13-45"));
        page->openDialog()->saveButton()->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::saveScreen(page->openDialog(), QStringLiteral("companies_editor_refused_%1").arg(tag)));
        page->openDialog()->cancelButton()->click();
        runTask(std::move(task));
        // The page pointer is cleared before root is destroyed, so the destructor never sees a
        // dangling page.
        page = nullptr;
        root.reset();
    }
}

}  // namespace
}  // namespace tavrino
