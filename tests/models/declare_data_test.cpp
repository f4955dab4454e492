/*
 * Tests the payroll declaration records. The checks cover turning the hire dates found in
 * spreadsheets into ISO form, deciding which roster rows count as payable people, and reading and
 * writing an employee row's server JSON. Rows are built either from server JSON or by setting
 * fields directly, then handed whole to rosterRefusal. That function returns nullopt, or the one
 * sentence that refuses the batch, given a fixed reference date and an optional stricter
 * declaration check. The partner item's JSON output is checked at the end.
 */
#include <gtest/gtest.h>

#include "models/declare_data.h"
#include "core/roster_faults.h"
#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;

TEST(NormalizeHireDate, ReadsTheSheetForms) {
    // Each pair is an input and its expected output. Slash, dot, eight-digit and year-month-day
    // forms with Chinese unit characters all become YYYY-MM-DD. A two-digit year goes first when
    // it exceeds 12. A trailing two-digit year pivots, so 69 gives 2069 and 70 gives 1970.
    // Impossible days and 1899 come back as given, but the eight-digit form is split unchecked.
    const std::pair<const char*, const char*> cases[] = {
        {"2023/3/5", "2023-03-05"},
        {"2023.03.05", "2023-03-05"},
        {"2023年3月5日", "2023-03-05"},
        {" 2023 年 3 月 5 日 ", "2023-03-05"},
        {"20230305", "2023-03-05"},
        {"03/15/2023", "2023-03-15"},  // month first
        {"15/03/2023", "2023-03-15"},  // day first
        {"23-3-5", "2023-03-05"},      // two-digit year first because 23 > 12
        {"3-5-23", "2023-03-05"},
        {"3-5-85", "1985-03-05"},
        {"3-5-69", "2069-03-05"},
        {"3-5-70", "1970-03-05"},
        {"2024-02-29", "2024-02-29"},
        {"2023-02-30", "2023-02-30"},  // no such day: unchanged
        {"2023-04-31", "2023-04-31"},
        {"1899-12-31", "1899-12-31"},  // out of range: unchanged
        {"20231399", "2023-13-99"},    // the eight-digit form is not checked
        {"2023-03", "2023-03"},
        {"  入职  ", "入职"},
        {"123-5-7", "123-5-7"},
        {"2023-3-x", "2023-3-x"},
        {"", ""},
        {"   ", ""},
    };
    // The input is streamed into the failure message so a failing row names itself.
    for (const auto& [in, want] : cases) EXPECT_EQ(normalizeHireDate(in), want) << in;
}

TEST(IitEmployeeRow, UsablePayrollPerson) {
    struct Case {
        const char* xm;
        const char* zzhm;
        double sre;
        double zfgjj;
        bool want;
    };
    // In these cases, totals and subtotal labels (even padded), names holding wage, insurance or
    // deduction words, and a blank name are never usable, whatever the income. Anyone else needs a
    // positive sre, some zfgjj, or an ID number. A __pending__ number does not count as an ID
    // number.
    const Case cases[] = {
        {"合计", "110101199001011234", 5000, 0, false},
        {" 小计 ", "", 100, 0, false},
        {"张三工资", "", 100, 0, false},
        {"补充医疗保险", "", 100, 0, false},
        {"代扣款", "", 100, 0, false},
        {"", "110101199001011234", 100, 0, false},
        {"张三", "", 0, 0, false},
        {"张三", "", 0.01, 0, true},
        {"张三", "", 0, 12, true},
        {"张三", "__pending__0", 0, 0, false},
        {"张三", "110101199001011234", 0, 0, true},
    };
    for (const auto& c : cases) {
        IitEmployeeRow r;
        r.xm = c.xm;
        r.zzhm = c.zzhm;
        r.sre = c.sre;
        r.zfgjj = c.zfgjj;
        EXPECT_EQ(r.isUsablePayrollPerson(), c.want) << c.xm << " " << c.zzhm;
    }
}

TEST(IitEmployeeRow, ServerJsonReadsDefaultsAndWritesTrimmedKeysInOrder) {
    const Json in = Json::parse(R"({"id": 7.9, "xm": " 李四 ", "zzlx": "", "zzhm": 110, "sfgy": null,
        "rzsgrq": "2023年3月5日", "sre": 8000, "jbylbxf": 12.5, "role": null})");
    // In this read, id 7.9 truncates to 7 and the numeric zzhm becomes the text "110". Null sfgy
    // and null role take their defaults, and the absent source reads as manual. The hire date is
    // normalised, and the absent jbylaobxf reads as 0.
    const IitEmployeeRow r = IitEmployeeRow::fromServerJson(in);
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.zzlx, "");  // present but blank stays blank
    EXPECT_EQ(r.sfgy, "雇员");
    EXPECT_EQ(r.role, "employee");
    EXPECT_EQ(r.source, "manual");
    EXPECT_EQ(r.zzhm, "110");
    EXPECT_EQ(r.rzsgrq, "2023-03-05");
    EXPECT_DOUBLE_EQ(r.sre, 8000);
    EXPECT_DOUBLE_EQ(r.jbylaobxf, 0);

    // Every key is written in a fixed order and the name is trimmed. The blank zzlx is written as
    // the default document type. Money is written as doubles, so 8000 appears as 8000.0.
    EXPECT_EQ(dumpCompact(r.toServerJson()),
              R"({"role":"employee","xm":"李四","zzlx":"居民身份证","zzhm":"110","lxdh":"","rzsgrq":"2023-03-05",)"
              R"("sfgy":"雇员","sre":8000.0,"jbylaobxf":0.0,"jbylbxf":12.5,"sybxf":0.0,"zfgjj":0.0,"source":"manual"})");

    // Money given as a string is a format error, not a silent zero.
    EXPECT_THROW(IitEmployeeRow::fromServerJson(Json::parse(R"({"xm":"王五","sre":"8000"})")), RecordFormatError);
}

// A roster is refused whole at its first person the declaration cannot carry; a missing or
// pending ID number is no fault here (the callers count those as missing).
TEST(IitEmployeeRow, RosterRefusalNamesThePersonTheDeclarationCannotCarry) {
    // The reference date is fixed so the refusals do not depend on the day the test runs.
    const CivilDate today{2026, 12, 15};
    const IitEmployeeRow sound = IitEmployeeRow::fromServerJson(Json::parse(test::kSoundPerson));
    IitEmployeeRow pending = sound, missing = sound;
    pending.zzhm = "__pending__3";
    missing.zzhm = " ";
    EXPECT_EQ(rosterRefusal({sound, pending, missing}, today), std::nullopt);
    // Each fixture fault sits between two sound people. The expected refusal must therefore come
    // from that middle row, not from the rows around it.
    for (const test::RosterFault& f : test::rosterFaults()) {
        const IitEmployeeRow bad = IitEmployeeRow::fromServerJson(Json::parse(f.person));
        EXPECT_EQ(rosterRefusal({sound, bad, sound}, today), f.refusal) << f.person;
    }
}

// The roster keeps one person per ID number: two people with one number (a check "x" read as
// "X") are refused naming both; people waiting for their number never clash. A declaration
// carries no one without a name or ID number.
TEST(IitEmployeeRow, RosterRefusalNamesTwoPeopleWithOneIdNumber) {
    const CivilDate today{2026, 12, 15};
    IitEmployeeRow zhao = IitEmployeeRow::fromServerJson(Json::parse(R"({"xm":"赵六","zzhm":"11010119850101005X"})"));
    IitEmployeeRow qian = zhao, pending = zhao, blank = zhao;
    qian.xm = "钱七";
    qian.zzhm = " 11010119850101005x ";
    pending.zzhm = "__pending__3";
    blank.zzhm = "";
    // The trailing lowercase x is trimmed and uppercased before the comparison, so the two numbers
    // clash. The pending person between them never joins the clash.
    EXPECT_EQ(rosterRefusal({zhao, pending, qian}, today), "「赵六」与「钱七」的证件号码相同，整批人员未写入");
    EXPECT_EQ(rosterRefusal({zhao, pending, blank}, today), std::nullopt);
    // The declaration check is stricter: a pending number that passed the default check now counts
    // as missing and is named.
    EXPECT_EQ(rosterRefusal({zhao, pending}, today, RosterCheck::declaration), "「赵六」未填写证件号码，整批人员未写入");
    qian.xm = " ";
    // A person with a blank name is reported by 1-based row position, because there is no name to
    // quote.
    EXPECT_EQ(rosterRefusal({zhao, qian}, today, RosterCheck::declaration), "第 2 行人员未填写姓名，整批人员未写入");
    // On write, the number is trimmed and its check letter uppercased.
    EXPECT_EQ(IitEmployeeRow::fromServerJson(Json::parse(R"({"zzhm":" 11010119850101005x "})")).toServerJson()["zzhm"],
              "11010119850101005X");
}

TEST(DeclarePartnerItem, JsonTrimsAndDefaultsPosition) {
    DeclarePartnerItem p;
    p.name = " 王五 ";
    p.sfz = "110";
    p.salary = 3000;
    p.position = "  ";
    // Name is trimmed, blank contact fields stay empty, and salary keeps its .0. A blank position
    // is written as the partner default.
    EXPECT_EQ(dumpCompact(p.toJson()),
              R"({"name":"王五","sfz":"110","phone":"","email":"","join_date":"","salary":3000.0,"position":"合伙人"})");
}
