// Companies: upsert of given and kept fields, protected passwords, derived labels, delete.
#include <gtest/gtest.h>

#include "core/fake_data_protector.h"
#include "core/ledger_fixture.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"

namespace tavrino::test {
namespace {

// Each test gets the inherited ledger with a FakeDataProtector installed, so the password columns
// go through a protector within the test.
class CompaniesTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        // Installed after the base SetUp, once the ledger it is set on exists.
        ledger->setDataProtector(std::make_shared<FakeDataProtector>());
    }
    // An empty clock function undoes the fixed times set by a test so they don't reach later
    // tests.
    void TearDown() override { Clock::setForTesting({}); }
    // Reads one column's text straight from the stored row, so protected passwords can be seen as
    // they are stored rather than decoded.
    std::string stored(const std::string& column, const std::string& tax = "T1") {
        return jsonText(*ledger->getLocalCompany(tax), column);
    }
    // Returns the listed company with that tax id; if it is absent it records a failure and
    // returns a default item, so the checks that follow fail instead of crashing.
    CompanyItem only(const std::string& tax = "T1") {
        for (auto& c : ledger->listCompanies())
            if (c.tax_id == tax) return c;
        ADD_FAILURE() << "no company " << tax;
        return {};
    }
};

TEST_F(CompaniesTest, NewCompanyWithOnlyNameAndTaxId) {
    // The fixed time has a sub-second part of 123000, stored as .123 in created_at.
    Clock::setForTesting([] { return fromLocal(LocalDateTime{2024, 3, 5, 14, 7, 9, 123000}); });
    // The padded name and tax id are trimmed: the row is found as T1 and its name has no spaces.
    ledger->upsertCompany("  甲公司 ", " T1 ");
    const auto row = *ledger->getLocalCompany("T1");
    EXPECT_EQ(jsonText(row, "company_name"), "甲公司");
    EXPECT_EQ(jsonText(row, "created_at"), "2024-03-05T14:07:09.123");
    // is_zero is 0 when not given, and every optional text column below reads as empty.
    EXPECT_EQ(row["is_zero"], 0);
    for (const char* col : {"tax_type", "company_person", "company_industry", "accounting_standard", "enable_period",
                            "tax_login_password", "personal_tax_password", "business_login_password", "legal_id_no",
                            "legal_mobile", "legal_hire_date"})
        EXPECT_EQ(row[col], "") << col;
}

TEST_F(CompaniesTest, OmittedFieldsKeepStoredValuesAndGivenEmptyClears) {
    Clock::setForTesting([] { return fromLocal(LocalDateTime{2024, 1, 1, 8, 0, 0, 0}); });
    // The first write sets nearly every field, with the business password given as empty.
    ledger->upsertCompany("甲", "T1",
                          {.taxType = "一般纳税人", .companyPerson = " 张三 ", .companyIndustry = "软件",
                           .accountingStandard = "小企业会计准则", .enablePeriod = "2024-01",
                           .taxLoginPassword = "pw1", .personalTaxPassword = "pw2", .businessLoginPassword = "",
                           .isZero = 1, .legalIdNo = "110", .legalHireDate = "2020-01-01"});
    Clock::setForTesting([] { return fromLocal(LocalDateTime{2024, 6, 1, 8, 0, 0, 0}); });
    // Five months later only the mobile number is given; every other field must keep its stored
    // value.
    ledger->upsertCompany("甲", "T1", {.legalMobile = "13800000000"});
    CompanyItem c = only();
    EXPECT_EQ(c.tax_type, "一般纳税人");
    EXPECT_EQ(c.company_person, " 张三 ");  // given texts are stored untrimmed
    EXPECT_EQ(c.company_industry, "软件");
    EXPECT_EQ(c.enable_period, "2024-01");
    EXPECT_EQ(c.tax_login_password, "pw1");
    EXPECT_EQ(c.personal_tax_password, "pw2");
    EXPECT_EQ(c.business_login_password, "");
    EXPECT_EQ(c.is_zero, 1);
    EXPECT_EQ(c.legal_id_no, "110");
    EXPECT_EQ(c.legal_mobile, "13800000000");
    EXPECT_EQ(c.legal_hire_date, "2020-01-01");
    // created_at still shows the first write's time: a later upsert doesn't change it.
    EXPECT_EQ(stored("created_at"), "2024-01-01T08:00:00.000");

    // A field given as empty clears the stored value, unlike one left out; the mobile number and
    // is_zero stay.
    ledger->upsertCompany("甲", "T1", {.taxType = ""});
    c = only();
    EXPECT_EQ(c.tax_type, "");
    EXPECT_EQ(c.legal_mobile, "13800000000");
    EXPECT_EQ(c.is_zero, 1);
}

TEST_F(CompaniesTest, PasswordsAreProtectedAtRestAndClearLegacyValuesMigrate) {
    ledger->upsertCompany("甲", "T1", {.taxLoginPassword = "秘密1"});
    // The stored text is marked protected and doesn't contain the password, yet the listed item
    // shows it decoded.
    EXPECT_TRUE(DataProtector::isProtected(stored("tax_login_password")));
    EXPECT_EQ(stored("tax_login_password").find("秘密1"), std::string::npos);
    EXPECT_EQ(only().tax_login_password, "秘密1");

    // An earlier version wrote these in the clear; a broken protected value reads as empty.
    ledger->db().exec("UPDATE local_companies SET personal_tax_password = 'legacy', business_login_password = 'tvp1:zz'");
    // A plain stored value reads back as is; the broken one reads as empty.
    CompanyItem c = only();
    EXPECT_EQ(c.personal_tax_password, "legacy");
    EXPECT_EQ(c.business_login_password, "");
    // An upsert that changes only the mobile number also saves the plain password in protected
    // form.
    ledger->upsertCompany("甲", "T1", {.legalMobile = "1"});
    EXPECT_TRUE(DataProtector::isProtected(stored("personal_tax_password")));
    EXPECT_EQ(only().personal_tax_password, "legacy");
    EXPECT_EQ(only().tax_login_password, "秘密1");
    EXPECT_EQ(stored("business_login_password"), "tvp1:zz");  // kept, never re-wrapped
}

TEST_F(CompaniesTest, ListingSearchAndDelete) {
    ledger->upsertCompany("beta 公司", "T2");
    ledger->upsertCompany("Alpha", "T1");
    ledger->upsertCompany("100%收款", "T3");
    // Joins the names a search returns, in listed order.
    auto names = [&](const std::string& kw) {
        std::string out;
        for (const auto& c : ledger->listCompanies(kw)) out += c.company_name + ";";
        return out;
    };
    // A blank keyword lists all three, in ascending name order rather than in insertion or tax id
    // order.
    EXPECT_EQ(names("   "), "100%收款;Alpha;beta 公司;");
    // The % is matched as a plain character, so only the name containing it is found.
    EXPECT_EQ(names("%"), "100%收款;");
    // Lower-case t2 finds the company with tax id T2, so the search reaches tax ids without regard
    // to case.
    EXPECT_EQ(names("t2"), "beta 公司;");

    // A voucher for T1 written directly, to show that deleting the company leaves its vouchers.
    ledger->db().exec("INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, created_at) VALUES ('T1','2024-01',1,'','')");
    ledger->setTodo("T1", "Alpha", "audit", 1);
    ledger->setTodo("T2", "beta 公司", "audit", 1);
    ledger->deleteCompany("T1");
    EXPECT_FALSE(ledger->getLocalCompany("T1"));
    ASSERT_EQ(ledger->listTodos().size(), 1u);
    EXPECT_EQ(ledger->listTodos()[0].tax_id, "T2");
    EXPECT_EQ(ledger->listVouchers("T1").size(), 1u);
}

TEST(CompanyItem, DerivedTexts) {
    CompanyItem c;
    // is_zero 2 gives the normal package and 1 the zero package.
    c.is_zero = 2;
    EXPECT_EQ(c.packageLabel(), "正常申报套餐");
    c.is_zero = 1;
    EXPECT_EQ(c.packageLabel(), "零申报套餐");
    // An empty tax type doesn't count as general taxpayer.
    EXPECT_FALSE(c.isGeneralTaxpayer());
    c.tax_type = "小规模纳税人";
    // A small-scale taxpayer may declare enterprise tax only in months 1, 4, 7 and 10: April yes,
    // May no.
    EXPECT_TRUE(c.canDeclareEnterpriseTaxInPeriod("2024-04"));
    EXPECT_FALSE(c.canDeclareEnterpriseTaxInPeriod("2024-05"));
    EXPECT_EQ(c.enterpriseTaxPeriodHint("2024-05"), "小规模纳税人仅在 1/4/7/10 月征期可申报企税（当前属期为 5月）");
    EXPECT_EQ(c.enterpriseTaxPeriodHint("2024-04"), "小规模纳税人：本属期（4月）为征期月，可申报");
    // This fuller tax type text counts as general as well, and a general taxpayer may declare in
    // any month.
    c.tax_type = "增值税一般纳税人";
    EXPECT_TRUE(c.isGeneralTaxpayer());
    EXPECT_TRUE(c.canDeclareEnterpriseTaxInPeriod("2024-05"));
    EXPECT_EQ(c.enterpriseTaxPeriodHint("2024-05"), "一般纳税人：每月可申报");
    // An ASCII space followed by an ideographic space still counts as not filled.
    EXPECT_EQ(CompanyItem::filledLabel(" \u3000"), "未填");
    EXPECT_EQ(CompanyItem::filledLabel("x"), "已填");
    // 2024/3 is read as year and month: the label becomes 2024年3月 and the period the zero-padded
    // 2024-03.
    c.enable_period = "2024/3";
    EXPECT_EQ(c.enablePeriodLabel(), "2024年3月");
    EXPECT_EQ(c.enablePeriodYm(), "2024-03");
    // A text that isn't a period is shown trimmed and gives no year-month.
    c.enable_period = " 上线前 ";
    EXPECT_EQ(c.enablePeriodLabel(), "上线前");
    EXPECT_EQ(c.enablePeriodYm(), "");
    // A name containing 合伙企业 makes the company a partnership.
    c.company_name = "某某合伙企业";
    EXPECT_TRUE(c.isPartnership());
}

TEST(CompanyItem, ReadsServiceObjects) {
    // 1.9 is cut to 1, a null turns into empty text, the unknown key is ignored, and the number
    // 138 is read as text.
    const auto c = CompanyItem::fromJson(*parseJson(R"({"company_name":"甲","tax_id":"T1","is_zero":1.9,"tax_type":null,"extra":1,"legal_mobile":138})"));
    EXPECT_EQ(c.is_zero, 1);
    EXPECT_EQ(c.tax_type, "");
    EXPECT_EQ(c.legal_mobile, "138");
    // A text where is_zero should be a number throws RecordFormatError.
    EXPECT_THROW(CompanyItem::fromJson(*parseJson(R"({"is_zero":"yes"})")), RecordFormatError);
}

}  // namespace
}  // namespace tavrino::test
