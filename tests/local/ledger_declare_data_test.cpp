/*
 * Checks a company's declaration data kept in the ledger: the individual income tax roster for
 * each period, the partner list, and the report files registered for each period. The replace
 * calls swap a company's whole list for one period (partners for the whole company) in a single
 * step: a row refused half-way leaves the old list, and a later row with the same id number wins
 * over an earlier one. Keys and names are trimmed, while report file names are kept as given.
 * Reads fill in defaults for blank or null stored columns. A ledger over a path that doesn't exist
 * refuses every operation shown with StateError.
 */
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;
using tavrino::test::LedgerTest;

namespace {

// Builds a roster row with only a name, an id number and an amount; every other field keeps its
// IitEmployeeRow default.
IitEmployeeRow person(const std::string& xm, const std::string& zzhm, double sre = 0) {
    IitEmployeeRow r;
    r.xm = xm;
    r.zzhm = zzhm;
    r.sre = sre;
    return r;
}

// Gives the names in listed order so whole lists can be compared at once.
std::vector<std::string> names(const std::vector<IitEmployeeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.xm);
    return out;
}

}  // namespace

using DeclareData = LedgerTest;

TEST_F(DeclareData, ReplaceRosterKeepsLaterDuplicateAndOtherPeriods) {
    // A list for another period and an older 2024-03 list, to show that replacing 2024-03 drops
    // only that period's rows.
    ledger->replaceIitEmployees({person("别期", "9")}, "2024-02", "T1");
    ledger->replaceIitEmployees({person("旧", "1")}, "2024-03", "T1");

    IitEmployeeRow a = person(" 张三 ", "110", 5000);
    a.tax_id = "OTHER";  // the rows' own company and period are ignored
    a.period = "1999-01";
    a.zzlx = " ";
    a.role = "legal";
    a.rzsgrq = "2023-03-05";
    // a and 张三新 share id number 110, so only the later row (6000) survives; the two placeholder
    // ids differ and both stay. The padded period and tax id are trimmed before use.
    ledger->replaceIitEmployees({a, person("占位甲", "__pending__1"), person("占位乙", "__pending__2"),
                                 person("张三新", "110", 6000)},
                                " 2024-03 ", " T1 ");

    const auto rows = ledger->listIitEmployees("2024-03", "T1");
    // The surviving duplicate sits in the later row's place, after the placeholders, not in a's
    // first slot.
    EXPECT_EQ(names(rows), (std::vector<std::string>{"占位甲", "占位乙", "张三新"}));
    EXPECT_EQ(rows[2].tax_id, "T1");
    EXPECT_DOUBLE_EQ(rows[2].sre, 6000);
    // Listed rows come back with their stored ids set.
    EXPECT_TRUE(rows[0].id.has_value());
    EXPECT_EQ(names(ledger->listIitEmployees("2024-02", "T1")), std::vector<std::string>{"别期"});

    // Replacing with a alone stores the trimmed name 张三 and saves its blank document type as the
    // default.
    ledger->replaceIitEmployees({a}, "2024-03", "T1");
    const auto one = ledger->listIitEmployees("2024-03", "T1");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].xm, "张三");
    EXPECT_EQ(one[0].zzlx, "居民身份证");  // blank stored as the default
    EXPECT_EQ(one[0].role, "legal");
    EXPECT_EQ(one[0].rzsgrq, "2023-03-05");
    // The stored row carries an update time.
    auto st = ledger->db().prepare("SELECT updated_at FROM local_iit_employees");
    ASSERT_TRUE(st.step());
    EXPECT_FALSE(st.text(0).empty());
}

TEST_F(DeclareData, StoredBlankDocumentTypeReadsBlankAndHireDateNormalises) {
    // Written straight to the table with a blank document type, a slash-spelled hire date and null
    // sfgy, source and role, to test only the reading side.
    ledger->db().exec(
        "INSERT INTO local_iit_employees (tax_id, period, xm, zzhm, zzlx, rzsgrq, sfgy, source, role) "
        "VALUES ('T1', '2024-03', '赵六', '1', '', '2023/3/5', NULL, NULL, NULL)");
    const auto rows = ledger->listIitEmployees("2024-03", "T1");
    ASSERT_EQ(rows.size(), 1u);
    // A blank stored type reads as blank, yet the server JSON fills in 居民身份证; 2023/3/5 reads
    // zero-padded as 2023-03-05, and the nulls read as 雇员, manual and employee.
    EXPECT_EQ(rows[0].zzlx, "");
    EXPECT_EQ(rows[0].rzsgrq, "2023-03-05");
    EXPECT_EQ(rows[0].sfgy, "雇员");
    EXPECT_EQ(rows[0].source, "manual");
    EXPECT_EQ(rows[0].role, "employee");
    EXPECT_EQ(rows[0].toServerJson()["zzlx"], "居民身份证");
}

TEST_F(DeclareData, FailedReplaceLeavesTheOldListWhole) {
    // A row the database refuses half-way through must not leave the list partly written.
    ledger->db().exec(
        "CREATE TRIGGER refuse_iit BEFORE INSERT ON local_iit_employees WHEN NEW.xm = '坏' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ledger->db().exec(
        "CREATE TRIGGER refuse_partner BEFORE INSERT ON local_declare_partners WHEN NEW.name = '坏' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ledger->replaceIitEmployees({person("甲", "1"), person("乙", "2")}, "2024-03", "T1");
    // 丙 is inserted before 坏 is refused, yet the list still reads 甲, 乙: the delete and all inserts
    // are undone together.
    EXPECT_ANY_THROW(ledger->replaceIitEmployees({person("丙", "3"), person("坏", "4")}, "2024-03", "T1"));
    EXPECT_EQ(names(ledger->listIitEmployees("2024-03", "T1")), (std::vector<std::string>{"甲", "乙"}));

    DeclarePartnerItem p{"甲", "1", "", "", "", 0, "股东"};
    DeclarePartnerItem bad{"坏", "2", "", "", "", 0, ""};
    ledger->replaceDeclarePartners({p}, "T1");
    EXPECT_ANY_THROW(ledger->replaceDeclarePartners({bad}, "T1"));
    ASSERT_EQ(ledger->listDeclarePartners("T1").size(), 1u);
    // The failed replace leaves no transaction open on the connection.
    EXPECT_FALSE(ledger->db().inTransaction());
}

TEST_F(DeclareData, PartnersReplaceByIdNumberAndDefaultPosition) {
    // T2's partner shows that replacing T1's list doesn't touch other companies.
    ledger->replaceDeclarePartners({{"其他", "9", "", "", "", 0, ""}}, "T2");
    // The first and third rows share id number 1, so 甲二 (2000, 董事) replaces 甲, leaving 乙 then 甲二.
    ledger->replaceDeclarePartners({{" 甲 ", "1", "138", "a@b.c", "2020-01-01", 1000, " "},
                                    {"乙", "2", "", "", "", 0, "监事"},
                                    {"甲二", "1", "", "", "", 2000, "董事"}},
                                   " T1 ");
    const auto list = ledger->listDeclarePartners("T1");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "乙");
    EXPECT_EQ(list[0].position, "监事");
    EXPECT_EQ(list[1].name, "甲二");
    EXPECT_DOUBLE_EQ(list[1].salary, 2000);

    // Alone, 甲's padded name is trimmed and its blank position is saved as 合伙人.
    ledger->replaceDeclarePartners({{" 甲 ", "1", "138", "a@b.c", "2020-01-01", 1000, " "}}, "T1");
    const auto again = ledger->listDeclarePartners("T1");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, "甲");
    EXPECT_EQ(again[0].position, "合伙人");
    EXPECT_EQ(ledger->listDeclarePartners("T2").size(), 1u);
}

TEST_F(DeclareData, ReportFilesUpsertOnePerTypeAndClear) {
    // Both profit uploads land on the same key once the padded period, type and tax id are
    // trimmed, so the second replaces the first.
    ledger->upsertDeclareReport("a.xlsx", "/x/a.xlsx", "2024-03", "profit", "T1");
    ledger->upsertDeclareReport(" b.xlsx", "/x/b.xlsx", " 2024-03", "profit ", " T1");
    ledger->upsertDeclareReport("c.xlsx", "/x/c.xlsx", "2024-03", "balance", "T1");
    ledger->clearDeclareReport("2024-03", "cashflow", "T1");  // never registered: nothing changes

    auto list = ledger->listDeclareReports("2024-03", "T1");
    ASSERT_EQ(list.size(), 2u);
    // The list order isn't asserted, so the profit entry is picked by type.
    const auto& profit = list[0].report_type == "profit" ? list[0] : list[1];
    EXPECT_EQ(profit.file_name, " b.xlsx");  // names are stored as given
    EXPECT_EQ(profit.file_path, "/x/b.xlsx");
    EXPECT_EQ(profit.period, "2024-03");
    EXPECT_FALSE(profit.updated_at.empty());

    // The padded period is trimmed too, and only the profit entry is removed.
    ledger->clearDeclareReport(" 2024-03 ", "profit", "T1");
    list = ledger->listDeclareReports("2024-03", "T1");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].report_type, "balance");
}

TEST(DeclareDataClosed, EveryOperationNeedsAnOpenLedger) {
    // This ledger is not open over a real database, so each call below throws StateError.
    LocalLedger closed("/nonexistent");
    EXPECT_THROW(closed.listIitEmployees("2024-03", "T1"), StateError);
    EXPECT_THROW(closed.replaceDeclarePartners({}, "T1"), StateError);
    EXPECT_THROW(closed.upsertInvoice({}), StateError);
    EXPECT_THROW(closed.listBankReceipts("T1"), StateError);
    EXPECT_THROW(closed.deleteBankReceipt(1), StateError);
}
