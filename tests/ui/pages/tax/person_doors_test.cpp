// Every door that sends a person to the service checks them by the same rule (checkPerson: the
// ID number by its type, the phone, the date) before anything leaves, whoever typed or stored
// them: a refusal names the person and no request goes out; a sound person goes out as always.
// The doors were found with
//   grep -rn "saveLegalPerson\|savePartners\|runAndWait\|companyApi.upsert\|rosterAnswer" src
// and are the rows below: the legal person (declaration page, zero IIT declaration, the service
// calls, the company upload of the company page and of sign-in), the roster (declaration page,
// the agent's roster step, the declaration call) and the partners (同步股东, the zero IIT
// declaration, the service call).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVBoxLayout>

#include "api/api_exception.h"
#include "api/company_api.h"
#include "api/posting_api.h"
#include "bridge/local_agent_executor.h"
#include "local/local_ledger.h"
#include "ui/pages/tax/declare_page.h"
#include "ui/shell_fixture.h"
#include "util/json.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

using test::runTask;

constexpr const char* kDoorsPartnership = "91330100PERSONS1";  // a zero-declaring partnership
constexpr const char* kDoorsEmployer = "91330100PERSONS2";     // declares its payroll

struct DoorPerson {
    std::string name = "张三";
    std::string id = "330106198506120015";
    std::string phone = "0571-87654321";
    std::string date = "2020-03-05";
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

    CompanyApi companyApi{api};
    PostingApi posting{api};
    std::unique_ptr<QWidget> root;
    DeclarePage* page = nullptr;
};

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
    const std::string partnerList =
        R"([{"name":"张三","sfz":"330106198506120015","phone":"0571-87654321","email":"","join_date":"2020-03-05",)"
        R"("salary":0.0,"position":"合伙人"}])";
    const std::string employees =
        R"([{"role":"employee","xm":"张三","zzlx":"居民身份证","zzhm":"330106198506120015","lxdh":"0571-87654321",)"
        R"("rzsgrq":"2020-03-05","sfgy":"雇员","sre":5000.0,"jbylaobxf":0.0,"jbylbxf":0.0,"sybxf":0.0,"zfgjj":0.0,)"
        R"("source":"manual"}])";

    struct Door {
        const char* name;
        std::string before, after;  // around the refusal of checkPerson
        const char* dateLabel;
        std::function<DoorOutcome(const DoorPerson&)> send;
        std::string soundSent;
    };
    const std::vector<Door> doors = {
        {"法人 · 申报页保存", "", "", "任职受雇日期",
         [&](const DoorPerson& p) {
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             setLegal(m, p);
             return DoorOutcome{toastOf([&] { return m.saveLegalPerson(); }), lastBody(kLegal, nullptr)};
         },
         legalBody},
        {"法人 · 个税零申报", "", "", "任职受雇日期",
         [&](const DoorPerson& p) {
             storePartners({partner(soundPartner)});
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             setLegal(m, p);
             return DoorOutcome{toastOf([&] { return m.submitIit(); }), lastBody(kLegal, nullptr)};
         },
         legalBody},
        {"法人 · 服务接口", "法人「张三」的", "", "任职受雇日期",
         [&](const DoorPerson& p) {
             const std::string told = refusalOf(
                 [&] { return declare.saveLegalPerson(kDoorsPartnership, p.name, p.id, p.phone, p.date); });
             return DoorOutcome{told, lastBody(kLegal, nullptr)};
         },
         legalBody},
        {"法人 · 企业上传（企业管理、登录后同步）", "法人「张三」的", "", "任职受雇日期",
         [&](const DoorPerson& p) {
             CompanyItem c = stored(kDoorsEmployer);
             c.company_person = p.name;
             c.legal_id_no = p.id;
             c.legal_mobile = p.phone;
             c.legal_hire_date = p.date;
             const std::string told = refusalOf([&] { return companyApi.upsert(c); });
             const auto logged = service.requestsTo(kUpsert);
             if (logged.empty()) return DoorOutcome{told, ""};
             const Json body = logged.back().json();
             return DoorOutcome{told, dumpCompact(Json{{"person", body["company_person"]},
                                                       {"id", body["legal_id_no"]},
                                                       {"phone", body["legal_mobile"]},
                                                       {"date", body["legal_hire_date"]}})};
         },
         R"({"person":"张三","id":"330106198506120015","phone":"0571-87654321","date":"2020-03-05"})"},
        {"花名册 · 申报页", "「张三」的", "，整批人员未写入", "任职受雇日期",
         [&](const DoorPerson& p) {
             runTask(ledger->run([r = employee(p)](LocalLedger& l) { l.replaceIitEmployees({r}, "2024-04", kDoorsEmployer); }));
             DeclarePageModel& m = pageOn(kDoorsEmployer);
             return DoorOutcome{toastOf([&] { return m.submitIit(); }), lastBody(kRun, "employees")};
         },
         employees},
        {"花名册 · 智能体", "「张三」的", "，整批人员未写入", "任职受雇日期",
         [&](const DoorPerson& p) {
             runTask(ledger->run([](LocalLedger& l) { l.replaceIitEmployees({}, "2024-05", kDoorsEmployer); }));
             service.setPayrollPreview(kDoorsEmployer, "202405", Json::array({employee(p).toServerJson()}));
             LocalAgentExecutor executor(*ledger, posting, declare, "申报个税");
             AgentJobStep step;
             step.tool = "ensure_iit_roster";
             step.step_type = "local.ensure_iit_roster";
             const AgentStepLocalResult r =
                 runTask(executor.run(stored(kDoorsEmployer), nullptr, "2024-05", "iit_payroll", {}, step));
             // The step's answer is what goes back to the service.
             return DoorOutcome{r.message(), r.ok() ? dumpCompact(r.summary()["employees"]) : ""};
         },
         employees},
        {"花名册 · 服务接口", "「张三」的", "，整批人员未写入", "任职受雇日期",
         [&](const DoorPerson& p) {
             const std::string told = refusalOf([&] {
                 return declare.run(kDoorsEmployer, "iit_payroll", "2024-04", std::nullopt,
                                    std::vector<IitEmployeeRow>{employee(p)});
             });
             return DoorOutcome{told, lastBody(kRun, "employees")};
         },
         employees},
        {"股东 · 同步股东", "股东「张三」的", "", "入伙/任职日期",
         [&](const DoorPerson& p) {
             storePartners({partner(p)});
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             return DoorOutcome{toastOf([&] { return m.savePartners(); }), lastBody(kPartners, "list")};
         },
         partnerList},
        {"股东 · 个税零申报", "股东「张三」的", "", "入伙/任职日期",
         [&](const DoorPerson& p) {
             storePartners({partner(p)});
             DeclarePageModel& m = pageOn(kDoorsPartnership);
             setLegal(m, soundLegal);
             return DoorOutcome{toastOf([&] { return m.submitIit(); }), lastBody(kPartners, "list")};
         },
         partnerList},
        {"股东 · 服务接口", "股东「张三」的", "", "入伙/任职日期",
         [&](const DoorPerson& p) {
             const std::string told = refusalOf([&] { return declare.savePartners(kDoorsPartnership, {partner(p)}); });
             return DoorOutcome{told, lastBody(kPartners, "list")};
         },
         partnerList},
    };
    struct Bad {
        DoorPerson person;
        std::string refusal;  // "%" stands for the door's date label
    };
    const auto with = [](auto change) {
        DoorPerson p;
        change(p);
        return p;
    };
    const std::vector<Bad> bads = {
        {with([](DoorPerson& p) { p.id = "ABC"; }), "证件号码格式不正确"},
        {with([](DoorPerson& p) { p.id = "330106198506120016"; }), "证件号码格式不正确"},  // check digit
        {with([](DoorPerson& p) { p.phone = "x"; }), "联系电话格式不正确"},
        {with([](DoorPerson& p) { p.date = "2024-13-45"; }), "%须为有效日期（YYYY-MM-DD）"},
        {with([](DoorPerson& p) { p.date = "9999-12-31"; }), "%不能晚于今天"},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        for (const Bad& bad : bads) {
            SCOPED_TRACE(bad.person.id + " / " + bad.person.phone + " / " + bad.person.date);
            service.clearLog();
            std::string refusal = bad.refusal;
            if (refusal.starts_with("%")) refusal = door.dateLabel + refusal.substr(1);
            const DoorOutcome out = door.send(bad.person);
            EXPECT_EQ(out.told, door.before + refusal + door.after);
            EXPECT_EQ(out.sent, "");
            for (const char* path : {kLegal, kPartners, kRun, kUpsert}) EXPECT_TRUE(service.requestsTo(path).empty()) << path;
        }
        service.clearLog();
        const DoorOutcome out = door.send(DoorPerson{});
        EXPECT_EQ(out.sent, door.soundSent) << out.told;
    }
}

}  // namespace
}  // namespace tavrino
