// Every door that stores a person or sends one to the service checks them by the same rule
// before anything is kept or leaves, whoever typed or stored them: an ID type the declaration
// knows with its number in that type's form, a name and an ID number where the door needs them
// (the books' placeholder "__pending__N" is a missing ID), a hire or joining date that is a real
// day, not after today and not before the birth the ID states, and no two people of one roster or
// one company's partners with one ID number. A refusal names the person (both, for a shared
// number); nothing is stored and no request goes out. A sound person goes out byte for byte as
// always, a check "x" upper-cased. The doors were found with
//   grep -rn "saveLegalPerson\|savePartners\|savePerson\|runAndWait\|companyApi.upsert\|rosterAnswer\|replaceIitEmployees\|replaceDeclarePartners\|syncEmployeesFromPayroll" src
// and are the rows below: the legal person (declaration page, zero IIT declaration, the service
// call, the company upload of the company page and of sign-in, the company form, the person
// dialog), the roster (declaration page, 同步工资表, the agent's roster step, the declaration
// call) and the partners (同步股东, the zero IIT declaration, the service call, the person
// dialog).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVBoxLayout>

#include "api/api_exception.h"
#include "api/company_api.h"
#include "api/posting_api.h"
#include "api/subject_api.h"
#include "bridge/local_agent_executor.h"
#include "local/local_ledger.h"
#include "session/subject_sync_service.h"
#include "ui/pages/company/companies_page_model.h"
#include "ui/pages/tax/declare_page.h"
#include "ui/shell_fixture.h"
#include "util/json.h"
#include "util/text.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

using test::runTask;

constexpr const char* kDoorsPartnership = "91330100PERSONS1";  // a zero-declaring partnership
constexpr const char* kDoorsEmployer = "91330100PERSONS2";     // declares its payroll

struct DoorPerson {
    DoorPerson() = default;
    DoorPerson(std::string n, std::string i, std::string ph = "0571-87654321", std::string d = "2020-03-05")
        : name(std::move(n)), id(std::move(i)), phone(std::move(ph)), date(std::move(d)) {}
    std::string name = "张三";
    std::string id = "330106198506120015";
    std::string phone = "0571-87654321";
    std::string date = "2020-03-05";
    std::string type;  // the roster's ID type; blank keeps its default (a resident ID)
};

// What a door answered and the people it sent (compact JSON; empty when nothing left).
struct DoorOutcome {
    std::string told;
    std::string sent;
};

class PersonDoorsTest : public test::ShellFixture {
protected:
    PersonDoorsTest() {
        signIn();
        runTask(ledger->run([](LocalLedger& l) {
            CompanyFields f;
            f.taxType = "小规模纳税人";
            f.enablePeriod = "2024-01";
            f.taxLoginPassword = "Sw0rd!";
            f.isZero = 1;
            l.upsertCompany("岚舟咨询合伙企业", kDoorsPartnership, f);
            f.isZero = 0;
            l.upsertCompany("岚舟科技有限公司", kDoorsEmployer, f);
        }));
        session.setPeriod("2024-04");
    }
    ~PersonDoorsTest() override {
        page = nullptr;
        root.reset();
        delete currentTopToast();
    }

    CompanyItem stored(const std::string& taxId) {
        for (CompanyItem c : runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })))
            if (c.tax_id == taxId) return c;
        return {};
    }
    // The declaration page on `taxId`, its people read afresh from the books.
    DeclarePageModel& pageOn(const std::string& taxId) {
        session.selectCompany(stored(taxId));
        if (!page) {
            root = window();
            auto* layout = new QVBoxLayout(root.get());
            page = new DeclarePage(DeclareDeps{*ledger, session, auth, declare, std::chrono::milliseconds(2),
                                               std::chrono::milliseconds(5)},
                                   root.get());
            layout->addWidget(page);
            root->show();
        }
        QCoreApplication::processEvents();  // the page's own reload starts first; this later one wins
        runTask(page->model()->load());
        return *page->model();
    }
    // The last toast of an action; the spy listens before the task starts (it runs up to its
    // first wait as soon as it is made).
    std::string toastOf(const std::function<QCoro::Task<void>()>& start) {
        QSignalSpy told(page->model(), &DeclarePageModel::toast);
        runTask(start());
        return told.isEmpty() ? std::string() : told.last().at(0).toString().toStdString();
    }
    template <typename Call>
    static std::string refusalOf(Call&& call) {
        try {
            runTask(call());
        } catch (const ApiException& e) {
            return e.message();
        }
        return {};
    }
    std::string lastBody(const char* path, const char* key) {
        const auto logged = service.requestsTo(path);
        if (logged.empty()) return {};
        const Json body = logged.back().json();
        return key ? dumpCompact(body[key]) : dumpCompact(body);
    }
    void storeLegal(const std::string& taxId, const DoorPerson& p) {
        runTask(ledger->run([taxId, p](LocalLedger& l) {
            CompanyFields f;
            f.companyPerson = p.name;
            f.legalIdNo = p.id;
            f.legalMobile = p.phone;
            f.legalHireDate = p.date;
            l.upsertCompany(taxId == kDoorsPartnership ? "岚舟咨询合伙企业" : "岚舟科技有限公司", taxId, f);
        }));
    }
    void storePartners(const std::vector<DeclarePartnerItem>& partners) {
        runTask(ledger->run([partners](LocalLedger& l) { l.replaceDeclarePartners(partners, kDoorsPartnership); }));
    }
    static DeclarePartnerItem partner(const DoorPerson& p) {
        DeclarePartnerItem item;
        item.name = p.name;
        item.sfz = p.id;
        item.phone = p.phone;
        item.join_date = p.date;
        return item;
    }
    static IitEmployeeRow employee(const DoorPerson& p) {
        IitEmployeeRow r;
        if (!p.type.empty()) r.zzlx = p.type;
        r.xm = p.name;
        r.zzhm = p.id;
        r.lxdh = p.phone;
        r.rzsgrq = p.date;
        r.sre = 5000;
        r.tax_id = kDoorsEmployer;
        return r;
    }
    void setLegal(DeclarePageModel& m, const DoorPerson& p) {
        m.editableLegal() = {QString::fromStdString(p.name), QString::fromStdString(p.id),
                             QString::fromStdString(p.phone), QString::fromStdString(p.date)};
    }

    static std::vector<IitEmployeeRow> employees(const std::vector<DoorPerson>& people) {
        std::vector<IitEmployeeRow> rows;
        for (const DoorPerson& p : people) rows.push_back(employee(p));
        return rows;
    }
    static std::vector<DeclarePartnerItem> partners(const std::vector<DoorPerson>& people) {
        std::vector<DeclarePartnerItem> list;
        for (const DoorPerson& p : people) list.push_back(partner(p));
        return list;
    }
    static Json payrollReply(const std::vector<DoorPerson>& people) {
        Json rows = Json::array();
        for (const DoorPerson& p : people) {
            Json row = employee(p).toServerJson();
            row["zzhm"] = p.id;  // as the service wrote it
            rows.push_back(std::move(row));
        }
        return rows;
    }
    static LegalPersonFields fieldsOf(const DoorPerson& p) {
        return {QString::fromStdString(p.name), QString::fromStdString(p.id), QString::fromStdString(p.phone),
                QString::fromStdString(p.date)};
    }
    // The legal person as a company holds or uploads them.
    static std::string legalOf(const Json& person, const Json& id, const Json& phone, const Json& date) {
        return dumpCompact(Json{{"person", person}, {"id", id}, {"phone", phone}, {"date", date}});
    }
    std::string storedLegal(const std::string& taxId) {
        const CompanyItem c = stored(taxId);
        return legalOf(c.company_person, c.legal_id_no, c.legal_mobile, c.legal_hire_date);
    }
    // Every person the books hold for the two companies, as stored.
    std::string books() {
        Json j = Json::array({storedLegal(kDoorsPartnership), storedLegal(kDoorsEmployer)});
        for (const DeclarePartnerItem& p :
             runTask(ledger->run([](LocalLedger& l) { return l.listDeclarePartners(kDoorsPartnership); })))
            j.push_back(Json::array({p.name, p.sfz, p.phone, p.join_date}));
        for (const char* period : {"2024-04", "2024-05"})
            for (const IitEmployeeRow& r :
                 runTask(ledger->run([period](LocalLedger& l) { return l.listIitEmployees(period, kDoorsEmployer); })))
                j.push_back(Json::array({period, r.xm, r.zzlx, r.zzhm, r.lxdh, r.rzsgrq}));
        return dumpCompact(j);
    }
    // A door calls this once its stage is set (people of older versions stored): what the books
    // hold then is what a refusal must leave, and the log starts empty.
    void ready() {
        booksBefore = books();
        service.clearLog();
    }

    CompanyApi companyApi{api};
    PostingApi posting{api};
    SubjectApi subjectApi{api};
    SubjectSyncService subjectSync{subjectApi, auth, *ledger, prefs};
    CompaniesPageModel companies{CompaniesDeps{*ledger, companyApi, subjectSync, session}};
    std::string booksBefore;
    std::unique_ptr<QWidget> root;
    DeclarePage* page = nullptr;
};

// Marks a door that lets the value go out: a company may be uploaded before its legal person's ID.
constexpr const char* kGoesOut = "(goes out)";

TEST_F(PersonDoorsTest, EveryDoorChecksThePersonBeforeTheyLeave) {
    const DoorPerson soundLegal{"林岚", "11010519900307005X", "13800000000", "2019-01-01"};
    const DoorPerson soundPartner{"李四", "11010519900307005X", "", "2021-01-01"};
    const char* kLegal = "/api/v1/declare/legal_person";
    const char* kPartners = "/api/v1/declare/partners";
    const char* kRun = "/api/v1/declare/run";
    const char* kUpsert = "/api/v1/company/upsert";
    const std::string legalBody =
        R"({"tax_id":"91330100PERSONS1","legal_name":"张三","legal_id_no":"330106198506120015",)"
        R"("legal_mobile":"0571-87654321","legal_hire_date":"2020-03-05"})";
    const std::string legalKept = R"({"person":"张三","id":"330106198506120015","phone":"0571-87654321","date":"2020-03-05"})";
    const std::string partnerList =
        R"([{"name":"张三","sfz":"330106198506120015","phone":"0571-87654321","email":"","join_date":"2020-03-05",)"
        R"("salary":0.0,"position":"合伙人"}])";
    const std::string employeeList =
        R"([{"role":"employee","xm":"张三","zzlx":"居民身份证","zzhm":"330106198506120015","lxdh":"0571-87654321",)"
        R"("rzsgrq":"2020-03-05","sfgy":"雇员","sre":5000.0,"jbylaobxf":0.0,"jbylbxf":0.0,"sybxf":0.0,"zfgjj":0.0,)"
        R"("source":"manual"}])";
    const std::string formLegal = "请完整填写法人姓名、证件号码、电话、任职受雇日期";
    const std::string rosterName = "有 1 人缺少姓名或证件号（第 1 行），请补全后再申报";
    const std::string rosterId = "有 1 人缺少姓名或证件号（第 1 行「张三」），请补全后再申报";
    const std::string rosterPair = "「赵六」与「钱七」的证件号码相同，整批人员未写入";
    const std::string partnerPair = "股东「赵六」与「钱七」的证件号码相同";
    const auto upsertSent = [&] {
        const auto logged = service.requestsTo(kUpsert);
        if (logged.empty()) return std::string();
        const Json body = logged.back().json();
        return legalOf(body["company_person"], body["legal_id_no"], body["legal_mobile"], body["legal_hire_date"]);
    };

    struct Door {
        const char* name;
        bool typed;                  // carries the roster's ID type; the others take a resident ID
        std::string before, after;   // around a person's refusal (checkPerson's text)
        const char* dateLabel;
        std::string noName, noId, placeholderId;  // the door's refusals (kGoesOut: it lets it go)
        std::string pair;            // empty: the door takes one person, or its store one per ID number
        bool keepsDraft;             // keeps a person without an ID as a draft, refused when declared
        std::function<DoorOutcome(const std::vector<DoorPerson>&)> send;  // calls ready() once staged
        std::string soundSent;
    };
    const std::vector<Door> doors = {
        {"法人 · 申报页保存", false, "", "", "任职受雇日期", formLegal, formLegal, "证件号码格式不正确", "", false,
         [&](const std::vector<DoorPerson>& people) {
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             setLegal(m, people[0]);
             ready();
             return DoorOutcome{toastOf([&] { return m.saveLegalPerson(); }), lastBody(kLegal, nullptr)};
         },
         legalBody},
        {"法人 · 个税零申报", false, "", "", "任职受雇日期", formLegal, formLegal, "证件号码格式不正确", "", false,
         [&](const std::vector<DoorPerson>& people) {
             storePartners({partner(soundPartner)});
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             setLegal(m, people[0]);
             ready();
             return DoorOutcome{toastOf([&] { return m.submitIit(); }), lastBody(kLegal, nullptr)};
         },
         legalBody},
        {"法人 · 服务接口", false, "法人「张三」的", "", "任职受雇日期", "法人未填写姓名", "法人「张三」未填写证件号码",
         "法人「张三」未填写证件号码", "", false,
         [&](const std::vector<DoorPerson>& people) {
             const DoorPerson& p = people[0];
             ready();
             const std::string told = refusalOf(
                 [&] { return declare.saveLegalPerson(kDoorsPartnership, p.name, p.id, p.phone, p.date); });
             return DoorOutcome{told, lastBody(kLegal, nullptr)};
         },
         legalBody},
        {"法人 · 企业上传（企业管理、登录后同步）", false, "法人「张三」的", "", "任职受雇日期", "法人未填写姓名", kGoesOut,
         "法人「张三」的证件号码格式不正确", "", false,
         [&](const std::vector<DoorPerson>& people) {
             CompanyItem c = stored(kDoorsEmployer);
             c.company_person = people[0].name;
             c.legal_id_no = people[0].id;
             c.legal_mobile = people[0].phone;
             c.legal_hire_date = people[0].date;
             ready();
             const std::string told = refusalOf([&] { return companyApi.upsert(c); });
             return DoorOutcome{told, upsertSent()};
         },
         legalKept},
        {"法人 · 企业表单", false, "", "", "任职受雇日期", "已填写证件号码，请同时填写法人", kGoesOut, "证件号码格式不正确", "",
         false,
         [&](const std::vector<DoorPerson>& people) {
             CompanyForm form = CompaniesPageModel::formFor(stored(kDoorsEmployer));
             form.companyPerson = QString::fromStdString(people[0].name);
             form.legalIdNo = QString::fromStdString(people[0].id);
             form.legalMobile = QString::fromStdString(people[0].phone);
             form.legalHireDate = QString::fromStdString(people[0].date);
             ready();
             QSignalSpy told(&companies, &CompaniesPageModel::toast);
             runTask(companies.save(form, false));
             return DoorOutcome{told.isEmpty() ? std::string() : told.last().at(0).toString().toStdString(), upsertSent()};
         },
         legalKept},
        {"法人 · 人员对话框", false, "", "", "任职受雇日期", "姓名与证件号码必填", "姓名与证件号码必填", "证件号码格式不正确",
         "", false,
         [&](const std::vector<DoorPerson>& people) {
             storeLegal(kDoorsPartnership, soundLegal);
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             ready();
             const std::string told = toastOf([&] { return m.savePerson("legal", fieldsOf(people[0]), std::nullopt); });
             // Kept in the books only: what they hold is what goes out later.
             const std::string kept = storedLegal(kDoorsPartnership);
             return DoorOutcome{told, books() == booksBefore ? std::string() : kept};
         },
         legalKept},
        {"花名册 · 申报页", true, "「张三」的", "，整批人员未写入", "任职受雇日期", rosterName, rosterId, rosterId, "", false,
         [&](const std::vector<DoorPerson>& people) {
             runTask(ledger->run([rows = employees(people)](LocalLedger& l) {
                 l.replaceIitEmployees(rows, "2024-04", kDoorsEmployer);
             }));
             DeclarePageModel& m = pageOn(kDoorsEmployer);
             ready();
             return DoorOutcome{toastOf([&] { return m.submitIit(); }), lastBody(kRun, "employees")};
         },
         employeeList},
        {"花名册 · 同步工资表", true, "「张三」的", "，整批人员未写入", "任职受雇日期",
         "未解析到有效人员：工资表空行/表头标签已忽略，请核对后手动添加", rosterId, rosterId, rosterPair, true,
         [&](const std::vector<DoorPerson>& people) {
             // The roster the books held before: a refused reply leaves it as it was.
             DoorPerson before{"王五", "11010519900307005X"};
             runTask(ledger->run([rows = employees({before})](LocalLedger& l) {
                 l.replaceIitEmployees(rows, "2024-04", kDoorsEmployer);
             }));
             service.setPayrollPreview(kDoorsEmployer, "202404", payrollReply(people));
             DeclarePageModel& m = pageOn(kDoorsEmployer);
             ready();
             // 同步工资表, and when the reply was taken, 个税全员申报 with what it kept.
             std::string told = toastOf([&] { return m.syncEmployeesFromPayroll(); });
             if (told.starts_with("已同步")) told = toastOf([&] { return m.submitIit(); });
             return DoorOutcome{told, lastBody(kRun, "employees")};
         },
         employeeList},
        {"花名册 · 智能体", true, "「张三」的", "，整批人员未写入", "任职受雇日期",
         "本属期花名册为空：请先智能分录上传工资表，或到经典做账 · 智能申报手动添加",
         "花名册有 1 人缺证件号，请到智能申报补全后再继续", "花名册有 1 人缺证件号，请到智能申报补全后再继续", rosterPair,
         true,
         [&](const std::vector<DoorPerson>& people) {
             runTask(ledger->run([](LocalLedger& l) { l.replaceIitEmployees({}, "2024-05", kDoorsEmployer); }));
             service.setPayrollPreview(kDoorsEmployer, "202405", payrollReply(people));
             ready();
             LocalAgentExecutor executor(*ledger, posting, declare, "申报个税");
             AgentJobStep step;
             step.tool = "ensure_iit_roster";
             step.step_type = "local.ensure_iit_roster";
             const AgentStepLocalResult r =
                 runTask(executor.run(stored(kDoorsEmployer), nullptr, "2024-05", "iit_payroll", {}, step));
             // The step's answer is what goes back to the service.
             return DoorOutcome{r.message(), r.ok() ? dumpCompact(r.summary()["employees"]) : ""};
         },
         employeeList},
        {"花名册 · 服务接口", true, "「张三」的", "，整批人员未写入", "任职受雇日期", "第 1 行人员未填写姓名，整批人员未写入",
         "「张三」未填写证件号码，整批人员未写入", "「张三」未填写证件号码，整批人员未写入", rosterPair, false,
         [&](const std::vector<DoorPerson>& people) {
             ready();
             const std::string told = refusalOf([&] {
                 return declare.run(kDoorsEmployer, "iit_payroll", "2024-04", std::nullopt, employees(people));
             });
             return DoorOutcome{told, lastBody(kRun, "employees")};
         },
         employeeList},
        {"股东 · 同步股东", false, "股东「张三」的", "", "入伙/任职日期", "第 1 位股东未填写姓名", "股东「张三」未填写证件号码",
         "股东「张三」未填写证件号码", "", false,
         [&](const std::vector<DoorPerson>& people) {
             storePartners(partners(people));
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             ready();
             return DoorOutcome{toastOf([&] { return m.savePartners(); }), lastBody(kPartners, "list")};
         },
         partnerList},
        {"股东 · 个税零申报", false, "股东「张三」的", "", "入伙/任职日期", "第 1 位股东未填写姓名", "股东「张三」未填写证件号码",
         "股东「张三」未填写证件号码", "", false,
         [&](const std::vector<DoorPerson>& people) {
             storePartners(partners(people));
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             setLegal(m, soundLegal);
             ready();
             return DoorOutcome{toastOf([&] { return m.submitIit(); }), lastBody(kPartners, "list")};
         },
         partnerList},
        {"股东 · 服务接口", false, "股东「张三」的", "", "入伙/任职日期", "第 1 位股东未填写姓名", "股东「张三」未填写证件号码",
         "股东「张三」未填写证件号码", partnerPair, false,
         [&](const std::vector<DoorPerson>& people) {
             ready();
             const std::string told = refusalOf([&] { return declare.savePartners(kDoorsPartnership, partners(people)); });
             return DoorOutcome{told, lastBody(kPartners, "list")};
         },
         partnerList},
        {"股东 · 人员对话框", false, "", "", "入伙/任职日期", "姓名与证件号码必填", "姓名与证件号码必填", "证件号码格式不正确",
         partnerPair, false,
         [&](const std::vector<DoorPerson>& people) {
             // The partners stored before; the last person is the one the dialog adds.
             storePartners(partners(std::vector<DoorPerson>(people.begin(), people.end() - 1)));
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             ready();
             const std::string told =
                 toastOf([&] { return m.savePerson("partner", fieldsOf(people.back()), std::nullopt); });
             Json kept = Json::array();
             for (const DeclarePartnerItem& p :
                  runTask(ledger->run([](LocalLedger& l) { return l.listDeclarePartners(kDoorsPartnership); })))
                 kept.push_back(p.toJson());
             return DoorOutcome{told, books() == booksBefore ? std::string() : dumpCompact(kept)};
         },
         partnerList},
    };

    enum class Fault { value, noName, noId, placeholderId, pair };
    struct Bad {
        std::vector<DoorPerson> people;
        Fault fault;
        std::string refusal;  // of a value: "%" stands for the door's date label
        std::string asResident = {};  // where the door takes a resident ID, when that differs
    };
    const auto with = [](auto change) {
        DoorPerson p;
        change(p);
        return std::vector<DoorPerson>{p};
    };
    const DoorPerson zhao{"赵六", "11010519900307005X"}, qian{"钱七", "11010519900307005X"};
    const std::vector<Bad> bads = {
        {with([](DoorPerson& p) { p.type = "护照", p.id = "-----"; }), Fault::value, "证件号码格式不正确"},
        {with([](DoorPerson& p) { p.type = "港澳居民来往内地通行证", p.id = "12345"; }), Fault::value, "证件号码格式不正确"},
        {with([](DoorPerson& p) { p.type = "乱写", p.id = "abcde"; }), Fault::value, "证件类型「乱写」不受支持",
         "证件号码格式不正确"},
        {with([](DoorPerson& p) { p.type = "身份证", p.id = "ABCDE"; }), Fault::value, "证件类型「身份证」不受支持",
         "证件号码格式不正确"},
        {with([](DoorPerson& p) { p.id = "ABC"; }), Fault::value, "证件号码格式不正确"},
        {with([](DoorPerson& p) { p.id = "330106198506120016"; }), Fault::value, "证件号码格式不正确"},  // check digit
        {with([](DoorPerson& p) { p.phone = "x"; }), Fault::value, "联系电话格式不正确"},
        {with([](DoorPerson& p) { p.date = "2024-13-45"; }), Fault::value, "%须为有效日期（YYYY-MM-DD）"},
        {with([](DoorPerson& p) { p.date = "9999-12-31"; }), Fault::value, "%不能晚于今天"},
        // Born 2000-01-01, hired ten years before.
        {with([](DoorPerson& p) { p.id = "110101200001010010", p.date = "1990-01-01"; }), Fault::value, "%不能早于出生日期"},
        {with([](DoorPerson& p) { p.name = ""; }), Fault::noName, ""},
        {with([](DoorPerson& p) { p.id = ""; }), Fault::noId, ""},
        {with([](DoorPerson& p) { p.id = "__pending__3"; }), Fault::placeholderId, ""},
        {{zhao, qian}, Fault::pair, ""},
    };
    const std::vector<DoorPerson> sounds = {DoorPerson{}, DoorPerson{"张三", "11010119850101005x"}};
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        for (const Bad& bad : bads) {
            const DoorPerson& p = bad.people.back();
            SCOPED_TRACE(p.name + " / " + p.type + " / " + p.id + " / " + p.phone + " / " + p.date);
            std::string refusal;
            switch (bad.fault) {
                case Fault::value:
                    refusal = door.typed || bad.asResident.empty() ? bad.refusal : bad.asResident;
                    if (refusal.starts_with("%")) refusal = door.dateLabel + refusal.substr(1);
                    refusal = door.before + refusal + door.after;
                    break;
                case Fault::noName:
                    refusal = door.noName;
                    break;
                case Fault::noId:
                    refusal = door.noId;
                    break;
                case Fault::placeholderId:
                    refusal = door.placeholderId;
                    break;
                case Fault::pair:
                    refusal = door.pair;
                    break;
            }
            if (refusal.empty()) continue;  // a pair where the door takes one person
            const DoorOutcome out = door.send(bad.people);
            if (refusal == kGoesOut) {
                EXPECT_NE(out.sent, "") << out.told;
                continue;
            }
            EXPECT_EQ(out.told, refusal);
            EXPECT_EQ(out.sent, "");
            for (const char* path : {kLegal, kPartners, kRun, kUpsert}) EXPECT_TRUE(service.requestsTo(path).empty()) << path;
            // A person without an ID number may wait in the roster's draft, counted when declared.
            const bool draft = door.keepsDraft && (bad.fault == Fault::noId || bad.fault == Fault::placeholderId);
            if (!draft) {
                EXPECT_EQ(books(), booksBefore);
            }
        }
        for (const DoorPerson& sound : sounds) {
            SCOPED_TRACE(sound.id);
            const DoorOutcome out = door.send({sound});
            std::string expected = door.soundSent;
            // The check letter goes out upper-cased.
            if (sound.id != DoorPerson{}.id) expected = replaceAll(expected, DoorPerson{}.id, "11010119850101005X");
            EXPECT_EQ(out.sent, expected) << out.told;
        }
    }
}

}  // namespace
}  // namespace tavrino
