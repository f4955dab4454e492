/*
 * Tests how a posting task read from service JSON fills PostingTaskDetail. It shows which JSON
 * kinds each field accepts, which ones are coerced or defaulted, and which ones fail the whole
 * read. doc_type falls back to the understand object. Lists drop their non-object elements. The
 * doc-type label, the posting key and the bank-flow test are all derived from the read result.
 * Bank-flow hints and entries are also written to JSON and parsed back, and must compare equal to
 * where they started.
 */
#include "models/posting_task.h"

#include <gtest/gtest.h>

#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;

namespace {
// Dereferences without a check, so every literal given here must be valid JSON; any
// RecordFormatError then comes from fromJson alone.
Json parseTask(const char* text) { return *parseJson(text); }
PostingTaskDetail task(const char* text) { return PostingTaskDetail::fromJson(parseTask(text)); }
}  // namespace

TEST(PostingTaskDetail, ReadsAFullTask) {
    const auto t = task(R"({
        "id": 15.9, "posting_id": "P-1", "tax_id": "91110000X", "status": 2, "balanced": 1.0,
        "error_msg": null, "understand": {"summary": "工资", "biz_type": "计提工资", "doc_type": "invoice"},
        "entries": [1, {"class_id": "6602", "class_name": "管理费用-工资", "class_side": 0,
                        "amount": 1200, "resume": "计提", "date_record": "2024-03-18", "voucher_group": "A"},
                    "x", {"class_id": 2211, "class_side": 1.7, "amount": "1,200.00"}],
        "open_items": [{"item_type": "payroll_net", "amount": "88.50", "expect_pay_period": "2024-04"}],
        "bank_flows": [{"amount": "abc", "skip_posting": 1}],
        "fixed_assets": [{"name": "  电脑 ", "category_id": "  ", "original_value": 5000.5, "useful_years": 3.9}]
    })");
    // id 15.9 truncates to 15, balanced 1.0 counts as true, and a null error_msg reads as empty
    // text.
    EXPECT_EQ(t.id, 15);
    EXPECT_EQ(t.posting_id, "P-1");
    EXPECT_EQ(t.status, 2);
    EXPECT_TRUE(t.balanced);
    EXPECT_EQ(t.error_msg, "");
    EXPECT_EQ(t.summary, "工资");
    EXPECT_EQ(t.biz_type, "计提工资");
    EXPECT_EQ(t.doc_type, "invoice");  // top level empty: understand is the fallback
    ASSERT_EQ(t.entries.size(), 2u);   // non-object elements are dropped, order kept
    // A numeric amount becomes its shortest text, so 1200 is read as "1200".
    EXPECT_EQ(t.entries[0].amount, "1200");
    EXPECT_EQ(t.entries[0].class_name, "管理费用-工资");
    EXPECT_EQ(t.entries[0].voucher_group, "A");
    EXPECT_EQ(t.entries[1].class_id, "2211");
    // class_side 1.7 truncates to 1.
    EXPECT_EQ(t.entries[1].class_side, 1);
    EXPECT_EQ(t.entries[1].amount, "1,200.00");  // kept verbatim
    ASSERT_EQ(t.open_items.size(), 1u);
    // Hint amounts are parsed from strings: "88.50" gives 88.5.
    EXPECT_DOUBLE_EQ(t.open_items[0].amount, 88.5);
    ASSERT_EQ(t.bank_flows.size(), 1u);
    // The unparseable "abc" gives 0 instead of failing the task.
    EXPECT_EQ(t.bank_flows[0].amount, 0);
    // An absent direction defaults to 2, and skip_posting 1 reads true.
    EXPECT_EQ(t.bank_flows[0].direction, 2);
    EXPECT_TRUE(t.bank_flows[0].skip_posting);
    ASSERT_EQ(t.fixed_assets.size(), 1u);
    // The name is trimmed, a blank category becomes "other", and useful_years 3.9 truncates to 3.
    EXPECT_EQ(t.fixed_assets[0].name, "电脑");
    EXPECT_EQ(t.fixed_assets[0].category_id, "other");
    EXPECT_DOUBLE_EQ(t.fixed_assets[0].original_value, 5000.5);
    EXPECT_EQ(t.fixed_assets[0].useful_years, 3);
}

TEST(PostingTaskDetail, EmptyObjectGivesDefaults) {
    const auto t = task("{}");
    // An empty object must equal a default-constructed task in every field.
    EXPECT_EQ(t, PostingTaskDetail{});
    // postingKey is the posting_id when that is non-empty, otherwise the id as text, so a default
    // task gives "0".
    EXPECT_EQ(t.postingKey(), "0");
    EXPECT_EQ(task(R"({"id": 42})").postingKey(), "42");
    EXPECT_EQ(task(R"({"id": 42, "posting_id": "abc"})").postingKey(), "abc");
    // null arrays and a non-object understand are no error
    const auto n = task(R"({"entries": null, "bank_flows": null, "understand": "发票", "doc_type": null})");
    EXPECT_TRUE(n.entries.empty());
    EXPECT_EQ(n.summary, "");
    EXPECT_EQ(n.biz_type, "");
    EXPECT_EQ(n.doc_type, "");
}

TEST(PostingTaskDetail, TextForms) {
    struct Case {
        const char* value;
        const char* text;
    };
    // tax_id accepts any scalar. Integers print plainly, whole doubles keep .0 (1e2 gives
    // "100.0"), booleans become words and null becomes empty. Strings are kept untrimmed.
    for (const Case& c : std::initializer_list<Case>{{"100", "100"},
                                                     {"-7", "-7"},
                                                     {"2.5", "2.5"},
                                                     {"1200.0", "1200.0"},
                                                     {"1e2", "100.0"},
                                                     {"0.1", "0.1"},
                                                     {"true", "true"},
                                                     {"false", "false"},
                                                     {"null", ""},
                                                     {"\" 7 \"", " 7 "}}) {
        const auto t = task((std::string(R"({"tax_id": )") + c.value + "}").c_str());
        EXPECT_EQ(t.tax_id, c.text) << c.value;
    }
}

TEST(PostingTaskDetail, BalancedAndFlags) {
    struct Case {
        const char* value;
        bool balanced;
        bool flag;
    };
    // balanced takes true, 1, 1.0 and "1". The two bank-flow flags take only true, 1 and "1", so
    // 1.0 separates the two readers. The values 2, "true" and null are false everywhere.
    for (const Case& c : std::initializer_list<Case>{{"true", true, true},
                                                     {"1", true, true},
                                                     {"1.0", true, false},
                                                     {"\"1\"", true, true},
                                                     {"\"true\"", false, false},
                                                     {"false", false, false},
                                                     {"0", false, false},
                                                     {"2", false, false},
                                                     {"null", false, false}}) {
        const std::string v = c.value;
        // One value feeds all three fields so each case compares both readers on the same input.
        const auto t = task(("{\"balanced\": " + v + R"(, "bank_flows": [{"skip_posting": )" + v +
                             ", \"need_accrue\": " + v + "}]}")
                                .c_str());
        EXPECT_EQ(t.balanced, c.balanced) << v;
        EXPECT_EQ(t.bank_flows.at(0).skip_posting, c.flag) << v;
        EXPECT_EQ(t.bank_flows.at(0).need_accrue, c.flag) << v;
    }
}

TEST(PostingTaskDetail, HintAmounts) {
    struct Case {
        const char* value;
        double amount;
    };
    // Hint amounts take numbers, and strings that parse fully after trimming, exponents included.
    // A thousands separator, an empty string, a boolean, an object or null gives 0 rather than an
    // error.
    for (const Case& c : std::initializer_list<Case>{{"\"88.50\"", 88.5},
                                                     {"\" -1.5e2 \"", -150},
                                                     {"\"abc\"", 0},
                                                     {"\"1,200.00\"", 0},
                                                     {"\"\"", 0},
                                                     {"true", 0},
                                                     {"{}", 0},
                                                     {"null", 0},
                                                     {"12", 12},
                                                     {"12.25", 12.25}}) {
        const std::string v = c.value;
        // The same text feeds the open-item, bank-flow and fixed-asset amounts, so all three must
        // agree on each case.
        const auto t = task((R"({"open_items": [{"amount": )" + v + R"(}], "bank_flows": [{"amount": )" + v +
                             R"(}], "fixed_assets": [{"original_value": )" + v + "}]}")
                                .c_str());
        EXPECT_DOUBLE_EQ(t.open_items.at(0).amount, c.amount) << v;
        EXPECT_DOUBLE_EQ(t.bank_flows.at(0).amount, c.amount) << v;
        EXPECT_DOUBLE_EQ(t.fixed_assets.at(0).original_value, c.amount) << v;
    }
}

TEST(PostingTaskDetail, WrongKindsFailTheWholeRead) {
    // Unlike the lenient fields, these kinds throw. The failing inputs are a string id, a boolean
    // or object status, lists that are not arrays, and string class_side, direction or
    // useful_years. So are an id too large for an integer and a top level that is not an object.
    for (const char* bad : {R"({"id": "15"})", R"({"status": true})", R"({"status": {}})",
                            R"({"entries": {"class_id": "1001"}})", R"({"open_items": "x"})",
                            R"({"bank_flows": 3})", R"({"fixed_assets": {}})",
                            R"({"entries": [{"class_side": "1"}]})", R"({"bank_flows": [{"direction": "1"}]})",
                            R"({"fixed_assets": [{"useful_years": "5"}]})", R"({"id": 1e300})", "[]", "null"}) {
        EXPECT_THROW(task(bad), RecordFormatError) << bad;
    }
}

TEST(PostingTaskDetail, DocTypePrecedenceAndLabels) {
    // A non-empty top-level doc_type wins; an empty one falls back to the understand object.
    EXPECT_EQ(task(R"({"doc_type": "salary", "understand": {"doc_type": "invoice"}})").doc_type, "salary");
    EXPECT_EQ(task(R"({"doc_type": "", "understand": {"doc_type": "invoice"}})").doc_type, "invoice");

    struct Case {
        const char* docType;
        const char* bizType;
        const char* label;
    };
    // The five known codes map to fixed labels regardless of biz_type. An unknown code, including
    // a differently cased one, shows biz_type when it is set and the generic "other" label
    // otherwise.
    for (const Case& c : std::initializer_list<Case>{{"salary", "x", "工资表"},
                                                     {"bank_flow", "", "银行流水"},
                                                     {"social_security", "", "社保"},
                                                     {"invoice", "", "发票"},
                                                     {"opening_balance", "", "科目余额表/期初"},
                                                     {"Invoice", "采购", "采购"},
                                                     {"other_code", "", "其他"},
                                                     {"", "", "其他"}}) {
        PostingTaskDetail t;
        t.doc_type = c.docType;
        t.biz_type = c.bizType;
        EXPECT_EQ(t.docTypeLabel(), c.label) << c.docType;
    }
}

TEST(PostingTaskDetail, IsBankFlow) {
    // A task counts as a bank flow by its doc_type, by any bank-flow hint, or by an entry group
    // such as BF1, even when other entries have none.
    EXPECT_TRUE(task(R"({"doc_type": "bank_flow"})").isBankFlow());
    EXPECT_TRUE(task(R"({"doc_type": "invoice", "bank_flows": [{}]})").isBankFlow());
    EXPECT_TRUE(task(R"({"entries": [{"voucher_group": ""}, {"voucher_group": "BF1"}]})").isBankFlow());
    // The group match is case-sensitive and untrimmed, so bf1 and " BF1" do not count.
    EXPECT_FALSE(task(R"({"entries": [{"voucher_group": "bf1"}]})").isBankFlow());
    EXPECT_FALSE(task(R"({"entries": [{"voucher_group": " BF1"}]})").isBankFlow());
    // The non-object hint is dropped on read and doc_type is case-sensitive, so nothing marks this
    // task as a bank flow.
    EXPECT_FALSE(task(R"({"doc_type": "Bank_flow", "bank_flows": [1]})").isBankFlow());
}

TEST(PostingTaskDetail, HintAndEntryJsonRoundTrip) {
    BankFlowTxHint h;
    h.group = "BF2";
    h.trade_date = "2024-03-05";
    h.direction = 1;
    h.amount = 1234.56;
    h.counterpart = "某某科技有限公司";
    h.resume = "货款";
    h.account_no = "6222 0000";
    h.tx_type = "转账";
    h.match_type = "tax_fee";
    h.skip_posting = true;
    h.need_accrue = true;
    const Json j = h.toJson();
    // All eleven fields come out in a fixed key order, which lets the dump be compared as text.
    EXPECT_EQ(dumpCompact(j),
              R"({"group":"BF2","trade_date":"2024-03-05","direction":1,"amount":1234.56,"counterpart":"某某科技有限公司",)"
              R"("resume":"货款","account_no":"6222 0000","tx_type":"转账","match_type":"tax_fee","skip_posting":true,)"
              R"("need_accrue":true})");
    // Reading the dump back gives an equal hint, and a default hint survives the round trip too.
    EXPECT_EQ(BankFlowTxHint::fromJson(*parseJson(dumpCompact(j))), h);
    EXPECT_EQ(BankFlowTxHint::fromJson(BankFlowTxHint{}.toJson()), BankFlowTxHint{});

    // The fields are given in order: class_id, class_name, class_side, amount, resume,
    // date_record, voucher_group. The amount stays text.
    PostingEntry e{"2211", "应付职工薪酬", 1, "1,200.00", "工资", "2024-03", "A"};
    EXPECT_EQ(dumpCompact(e.toJson()),
              R"({"class_id":"2211","class_name":"应付职工薪酬","class_side":1,"amount":"1,200.00","resume":"工资",)"
              R"("date_record":"2024-03","voucher_group":"A"})");
    EXPECT_EQ(PostingEntry::fromJson(*parseJson(dumpCompact(e.toJson()))), e);
}
