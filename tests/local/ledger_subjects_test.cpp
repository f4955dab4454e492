/*
 * Tests subject codes and catalogues. It covers level inference from the trimmed code and a row's
 * effective level, the parent codes of a code, and mapping catalogue records from JSON and company
 * rows. It also covers replacing and listing the base and per-company catalogues, the meta map in
 * which a company entry overrides a base one, and listSubjects. listSubjects names the codes on a
 * company's live voucher lines, preferring a company name, then a base name, then the largest line
 * name. subject builds an item whose level is inferred from the code when given as 0, and codesOf
 * reduces a listing to its codes in order.
 */
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "models/books.h"
#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;
using tavrino::test::LedgerTest;
using tavrino::test::seedVoucher;

namespace {

SubjectItem subject(std::string code, std::vector<std::string> names, int64_t level = 0, int64_t standard = 0,
                    int64_t status = 0) {
    SubjectItem s;
    s.class_id = std::move(code);
    s.class_level = level ? level : inferSubjectLevel(s.class_id);
    // Padding to five makes every name slot not given an empty string.
    names.resize(5);
    s.class_name_one = names[0];
    s.class_name_two = names[1];
    s.class_name_three = names[2];
    s.class_name_four = names[3];
    s.class_name_five = names[4];
    s.standard_type = standard;
    s.status = status;
    return s;
}

std::vector<std::string> codesOf(const std::vector<SubjectItem>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.class_id);
    return out;
}

}  // namespace

TEST(SubjectLevels, InferredByTrimmedLengthAndEffectiveLevel) {
    // Per this table a trimmed code of up to 4 characters is level 1, 5 and 7 give 2, 8 and 10
    // give 3, 11 and 13 give 4, and 14 gives 5. Surrounding ASCII and ideographic spaces are
    // trimmed first, and an empty code is level 1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 1},          {"1601", 1},          {"16010", 2},          {"1601001", 2},     {"16010010", 3},
        {"1601001001", 3}, {"16010010010", 4}, {"1601001001001", 4}, {"16010010010010", 5}, {"  1601001  ", 2},
        {"\u30001601\u3000", 1}};
    for (const auto& [code, level] : cases) EXPECT_EQ(SubjectBalanceRow::inferSubjectLevel(code), level) << code;

    SubjectBalanceRow r;
    r.classId = "1601001";
    // A stored level of 0, 6 or -1 is ignored and the level follows the code; an in-range stored 3
    // is kept even though a four-character code would infer 1.
    for (int stored : {0, 6, -1}) {
        r.level = stored;
        EXPECT_EQ(r.effectiveLevel(), 2);
    }
    r.classId = "1601";
    r.level = 3;
    EXPECT_EQ(r.effectiveLevel(), 3);
    GeneralLedgerRow g;
    g.classId = "16010010010010";
    g.level = 0;
    EXPECT_EQ(g.effectiveLevel(), 5);
}

TEST(SubjectLevels, ParentClassIds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(LocalLedger::_parentClassIds("1601001", V{"1601", "1601001", "1602"}), V{"1601"});
    // With no known codes the parents are the cuts at 4 and 7 characters shorter than the code.
    EXPECT_EQ(LocalLedger::_parentClassIds("1601001001", V{}), (V{"1601", "1601001"}));
    EXPECT_EQ(LocalLedger::_parentClassIds("  ", V{"1601"}), V{});
    // A known code equal to the code is not its own parent, but a two-character known prefix is;
    // in the last case the duplicate and the empty known code are dropped and the cut at 7 is not
    // repeated.
    EXPECT_EQ(LocalLedger::_parentClassIds("1601", V{"16", "1601"}), V{"16"});
    // Known prefixes come first, in the known codes' order, trimmed; then the cuts not yet taken.
    EXPECT_EQ(LocalLedger::_parentClassIds(" 16010010010010 ", V{"1601001", " 160 ", "", "1601001"}),
              (V{"1601001", "160", "1601", "1601001001", "1601001001001"}));
}

TEST(SubjectItems, RecordMappingAndDisplayName) {
    // displayName joins the non-blank name slots with a hyphen, so the blank second slot is
    // skipped; an item with no names gives empty text.
    EXPECT_EQ(subject("1601001", {"固定资产", " ", "电脑"}).displayName(), "固定资产-电脑");
    EXPECT_EQ(subject("1601", {}).displayName(), "");

    // fromJson takes a numeric class_id as its text, truncates level 2.9 to 2 and reads null as
    // empty text or 0; an empty object gets level 1, and a non-numeric class_type throws
    // RecordFormatError.
    auto j = parseJson(R"({"class_id":1601,"class_level":2.9,"class_name_one":"固定资产","class_name_two":null,
                            "class_side":1,"status":null})");
    ASSERT_TRUE(j);
    const SubjectItem s = SubjectItem::fromJson(*j);
    EXPECT_EQ(s.class_id, "1601");
    EXPECT_EQ(s.class_level, 2);
    EXPECT_EQ(s.class_name_one, "固定资产");
    EXPECT_EQ(s.class_name_two, "");
    EXPECT_EQ(s.class_side, 1);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(SubjectItem::fromJson(Json::object()).class_level, 1);
    EXPECT_THROW(SubjectItem::fromJson(*parseJson(R"({"class_id":"1001","class_type":"x"})")), RecordFormatError);

    // A company row has no standard_type and reads 0.
    EXPECT_EQ(SubjectItem::fromLocalRow(*parseJson(R"({"tax_id":"91310000","class_id":"1601","class_level":2,
        "class_name_one":"固定资产","class_side":1,"class_type":0,"status":0})")), s);

    // label is the code alone when the name is empty, else the code and the name separated by one
    // space.
    EXPECT_EQ((LedgerSubject{"1601", ""}).label(), "1601");
    EXPECT_EQ((LedgerSubject{"1601", "固定资产"}).label(), "1601 固定资产");
}

TEST_F(LedgerTest, CatalogueReplacementAndListing) {
    ledger->replaceBaseSubjects({subject("1001", {"库存现金"}, 1, 0), subject("5001", {"主营业务收入"}, 1, 1),
                                 subject("6001", {"主营业务收入"}, 1, 2), subject("  ", {"空"}),
                                 subject("1002", {"银行存款"}, 1, 0, 1)});
    // The blank code is dropped and 1002, with status 1, is not listed; passing 1 keeps the
    // standard types 0 and 1 and drops 6001 of type 2.
    EXPECT_EQ(codesOf(ledger->listLocalBaseSubjects()), (std::vector<std::string>{"1001", "5001", "6001"}));
    EXPECT_EQ(codesOf(ledger->listLocalBaseSubjects(1)), (std::vector<std::string>{"1001", "5001"}));
    // The next library replaces the whole table.
    ledger->replaceBaseSubjects({subject("1122", {"应收账款"})});
    EXPECT_EQ(codesOf(ledger->listLocalBaseSubjects()), std::vector<std::string>{"1122"});

    // The tax id is trimmed on write and on read and a blank code is dropped; each replacement
    // clears only that company's rows, so T1 ends with the two codes of its last call, sorted by
    // code, and T2 keeps its own.
    ledger->replaceCompanySubjects(" T1 ", {subject("1002001", {"银行存款", "工行"}), subject("", {"x"})});
    ledger->replaceCompanySubjects("T2", {subject("1001", {"现金"})});
    ledger->replaceCompanySubjects("T1", {subject("1002002", {"银行存款", "建行"}), subject("1002001", {"银行存款", "工行"})});
    const auto t1 = ledger->listLocalCompanySubjects(" T1");
    EXPECT_EQ(codesOf(t1), (std::vector<std::string>{"1002001", "1002002"}));
    EXPECT_EQ(t1[1].displayName(), "银行存款-建行");
    EXPECT_EQ(codesOf(ledger->listLocalCompanySubjects("T2")), std::vector<std::string>{"1001"});

    // A failing insert rolls the whole replacement back: the previous catalogue stays.
    ledger->db().exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON local_company_subjects WHEN NEW.class_id = '6666' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger aborts the insert of 6666 after 1001 was written, so the old catalogue surviving
    // shows the clear and the inserts are undone together.
    EXPECT_ANY_THROW(ledger->replaceCompanySubjects("T1", {subject("1001", {"a"}), subject("6666", {"b"})}));
    EXPECT_EQ(codesOf(ledger->listLocalCompanySubjects("T1")), (std::vector<std::string>{"1002001", "1002002"}));
    ledger->db().exec("DROP TRIGGER refuse");

    // A blank tax id changes nothing and needs no open store.
    ledger->replaceCompanySubjects("  ", {subject("9999", {})});
    auto n = ledger->db().prepare("SELECT COUNT(*) FROM local_company_subjects");
    n.step();
    // Two rows for T1 and one for T2: the blank-id call inserted nothing.
    EXPECT_EQ(n.int64(0), 3);
    // A ledger on the same directory that was never opened: a blank tax id returns early, other
    // calls throw StateError, and the meta map comes back empty instead of throwing.
    LocalLedger closed(dir.str());
    EXPECT_NO_THROW(closed.replaceCompanySubjects(" ", {}));
    EXPECT_THROW(closed.replaceCompanySubjects("T1", {}), StateError);
    EXPECT_THROW(closed.listLocalBaseSubjects(), StateError);
    EXPECT_THROW(closed.listSubjects("T1"), StateError);
    EXPECT_TRUE(closed._subjectMetaMap("T1").empty());
}

TEST_F(LedgerTest, SubjectMetaMapCompanyOverridesBaseInPlace) {
    ledger->replaceBaseSubjects({subject("1001", {"库存现金"}, 1), subject("1601", {"固定资产"}, 9),
                                 subject("6602", {"管理费用"}, 1)});
    auto company = subject("1601", {"固定资产", "自有"}, 1);
    company.class_type = 1;
    ledger->replaceCompanySubjects("T1", {company, subject("1601001", {"固定资产", "电脑"}, 2)});
    // Keys follow base order, then codes only the company has; the company 1601 replaces the base
    // entry's name, type and level in place.
    const SubjectMetaMap m = ledger->_subjectMetaMap("T1");
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"1001", "1601", "6602", "1601001"}));
    EXPECT_EQ(m.find("1601")->name, "固定资产-自有");
    EXPECT_EQ(m.find("1601")->classType, 1);
    EXPECT_EQ(m.find("1601")->level, 1);
    // Another company sees the base entry, whose out-of-range level follows the code.
    EXPECT_EQ(ledger->_subjectMetaMap("T2").find("1601")->level, 1);
    EXPECT_EQ(ledger->_subjectMetaMap("T2").find("1601")->name, "固定资产");
}

TEST_F(LedgerTest, ListSubjectsNamePrecedence) {
    auto& d = ledger->db();
    seedVoucher(d, "T1", {"2024-03", 1, "", "购入电脑", {{"1601001", "固定资产", 0, "5000"}, {"1002", "", 1, "5000"}}});
    seedVoucher(d, "T1", {"2024-03", 2, "", "", {{"1601001", "电脑", 0, "1"}, {"1002", "银行", 1, "1"}}});
    seedVoucher(d, "T1", {"2024-03", 3, "", "", {{"2202", "应付账款", 0, "1"}}, 1});           // voided
    seedVoucher(d, "T1", {"2024-03", 4, "", "", {{"2203", "预收账款", 0, "1"}}, 1, "2024-04-01T00:00:00.000"});  // trash
    seedVoucher(d, "T2", {"2024-03", 1, "", "", {{"5001", "收入", 1, "1"}}});

    using S = std::vector<LedgerSubject>;
    // No catalogue: the largest entry name names the code; the cut at 4 brings 1601 unnamed.
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行"}, {"1601", ""}, {"1601001", "电脑"}}));

    // Base names take precedence over line names, for the cut 1601 too, while base codes without a
    // line, like 9001, are not listed.
    ledger->replaceBaseSubjects({subject("1002", {"银行存款"}), subject("1601", {"固定资产"}), subject("9001", {"x"})});
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行存款"}, {"1601", "固定资产"}, {"1601001", "电脑"}}));

    // A company display name beats both the base name and the line name; 16 is listed as a known
    // prefix of a used code, while 1602 with no line is not.
    ledger->replaceCompanySubjects("T1", {subject("16", {"资产类"}), subject("1601001", {"固定资产", "", "电脑"}),
                                          subject("1602", {"累计折旧"})});
    EXPECT_EQ(ledger->listSubjects("T1"),
              (S{{"1002", "银行存款"}, {"16", "资产类"}, {"1601", "固定资产"}, {"1601001", "固定资产-电脑"}}));
    // A company without lines lists nothing, though the catalogues hold entries.
    EXPECT_EQ(ledger->listSubjects("T9"), S{});
}

// A code another program stored as bytes is listed as the text codes are, in code order and
// named by the largest name it has; a nameless line's code stays unnamed.
TEST_F(LedgerTest, ListSubjectsReadsCodesStoredAsBytesAndNamelessLines) {
    auto& d = ledger->db();
    const int64_t id = seedVoucher(d, "T1", {"2024-03", 1, "", "", {{"1002", "银行", 0, "5"}, {"6602", "管理费用", 1, "5"}}});
    d.exec("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, amount) "
           "VALUES (" + std::to_string(id) + ", 'T1', 3, X'32323431', '其他应付款', 0, '1'), (" + std::to_string(id) +
           ", 'T1', 4, '1122', '', 1, '1')");
    using S = std::vector<LedgerSubject>;
    // The line numbered 4 has an empty name, so 1122 is listed unnamed, and every code sorts
    // together in code order.
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行"}, {"1122", ""}, {"2241", "其他应付款"}, {"6602", "管理费用"}}));
}

// Each writer through the ledger, creation, update, trash, restore and permanent delete, must
// change what listSubjects returns, so no kept listing goes stale.
TEST_F(LedgerTest, ListSubjectsFollowsEveryWriteToTheLines) {
    auto line = [](std::string code, std::string name, int64_t side) {
        LocalVoucherEntry e;
        e.class_id = std::move(code);
        e.class_name = std::move(name);
        e.class_side = side;
        e.amount = "10.00";
        return e;
    };
    using S = std::vector<LedgerSubject>;
    const int64_t first = ledger->createManualVoucher("T1", "2024-03", "2024-03-05", "付费用",
                                                      {line("1002", "银行1", 1), line("6602", "管理费用", 0)}, "张三");
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行1"}, {"6602", "管理费用"}}));

    // The update replaces the lines: 6602 disappears and 1002 takes the new name.
    ledger->updateVoucher(first, "2024-03-06", "付利息", {line("1002", "银行3", 1), line("6603", "财务费用", 0)},
                          "张三");
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行3"}, {"6603", "财务费用"}}));

    // The largest name among the live lines names the code; another company's lines stay apart.
    ledger->createManualVoucher("T1", "2025-01", "2025-01-05", "收款", {line("1002", "银行2", 0), line("1122", "应收", 1)},
                                "张三");
    ledger->createManualVoucher("T2", "2024-03", "2024-03-05", "收款", {line("1002", "银行9", 0), line("5001", "收入", 1)},
                                "张三");
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行3"}, {"1122", "应收"}, {"6603", "财务费用"}}));

    // With the first voucher trashed only the 2025 voucher names 1002 and 6603 has no line;
    // restoring brings back the earlier listing.
    ledger->moveVoucherToTrash(first, "张三");
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行2"}, {"1122", "应收"}}));
    ledger->restoreVoucherFromTrash(first, "张三");
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行3"}, {"1122", "应收"}, {"6603", "财务费用"}}));
    ledger->moveVoucherToTrash(first, "张三");
    // Trashed and then deleted for good, the voucher leaves the same listing as when trashed, and
    // T2's listing never mixes with T1's.
    ledger->permanentlyDeleteVoucher(first, "张三");
    EXPECT_EQ(ledger->listSubjects("T1"), (S{{"1002", "银行2"}, {"1122", "应收"}}));
    EXPECT_EQ(ledger->listSubjects("T2"), (S{{"1002", "银行9"}, {"5001", "收入"}}));
}
