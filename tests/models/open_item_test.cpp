// Open-item and bank-flow records: row readers and labels.
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "models/open_item.h"
#include "util/errors.h"
#include "util/json.h"

namespace tavrino::test {
namespace {

TEST(OpenItemRecord, ReadsAMapByTheRecordRules) {
    // Values are coerced rather than refused: id 7.9 truncates and a numeric tax_id and class_id
    // become text. The nulls give an empty voucher id, status 0 and empty text, and an absent
    // expect_pay_period reads like null.
    const Json row = Json::parse(R"({"id": 7.9, "tax_id": 123, "item_type": "vat", "class_id": 2221001,
        "amount": 80, "remaining": 30.5, "period": "2024-03", "source_voucher_id": null, "status": null,
        "counterpart": null})");
    const OpenItem o = OpenItem::fromRow(row);
    EXPECT_EQ(o.id, 7);
    EXPECT_EQ(o.tax_id, "123");
    EXPECT_EQ(o.class_id, "2221001");
    EXPECT_DOUBLE_EQ(o.amount, 80);
    EXPECT_DOUBLE_EQ(o.remaining, 30.5);
    EXPECT_FALSE(o.source_voucher_id);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.counterpart, "");
    EXPECT_EQ(o.expect_pay_period, "");

    // A map without an id, or with a non-numeric amount, is refused as a whole instead of read
    // partly.
    EXPECT_THROW(OpenItem::fromRow(Json::parse(R"({"tax_id": "T1"})")), RecordFormatError);
    EXPECT_THROW(OpenItem::fromRow(Json::parse(R"({"id": 1, "amount": "x"})")), RecordFormatError);
}

TEST(OpenItemRecord, TypeLabelsAreExactAndCaseSensitive) {
    // Only these twelve lower-case codes get a label. Any other code, including a differently
    // cased one or an empty one, is shown as itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"payroll_net", "实发工资"}, {"si_personal", "个人社保"}, {"iit", "个人所得税"}, {"si_company", "企业社保"},
        {"vat", "增值税"},           {"stamp", "印花税"},         {"urban", "城建税"},   {"surcharge", "附加税"},
        {"cit", "企业所得税"},       {"other_tax", "其他税款"},   {"tax_fine", "税务罚款"}, {"late_fee", "滞纳金"},
        {"Payroll_net", "Payroll_net"}, {"rent", "rent"},         {"", ""}};
    for (const auto& [code, label] : cases) {
        OpenItem o;
        o.item_type = code;
        EXPECT_EQ(o.typeLabel(), label) << code;
    }
}

TEST(BankFlowRecord, ReadsAMapWithItsDefaults) {
    // When absent, direction defaults to 2 and balance to 0. need_accrue is true only for the
    // number 1, so 2 reads false here, and the string "1" below reads false too.
    const BankFlowItem f = BankFlowItem::fromRow(Json::parse(R"({"id": 3, "amount": 12.5, "need_accrue": 2})"));
    EXPECT_EQ(f.direction, 2);
    EXPECT_DOUBLE_EQ(f.balance, 0);
    EXPECT_FALSE(f.voucher_id);
    EXPECT_FALSE(f.need_accrue);
    EXPECT_TRUE(BankFlowItem::fromRow(Json::parse(R"({"id": 3, "need_accrue": 1})")).need_accrue);
    EXPECT_FALSE(BankFlowItem::fromRow(Json::parse(R"({"id": 3, "need_accrue": "1"})")).need_accrue);
    // A voucher id of 0 counts as unlinked; only a nonzero id links the flow.
    EXPECT_FALSE(BankFlowItem::fromRow(Json::parse(R"({"id": 3, "voucher_id": 0})")).isLinked());
    EXPECT_TRUE(BankFlowItem::fromRow(Json::parse(R"({"id": 3, "voucher_id": 1})")).isLinked());
    // The id is required for bank flows as well.
    EXPECT_THROW(BankFlowItem::fromRow(Json::parse(R"({"amount": 1})")), RecordFormatError);
}

// Uses the ledger fixture so the rows come from the local tables that the ledger itself creates.
class RecordRowTest : public LedgerTest {};

TEST_F(RecordRowTest, ReadsStoredRows) {
    auto& d = ledger->db();
    // class_id is stored as the integer 2221 and must read back as the text "2221".
    d.exec("INSERT INTO local_open_items (tax_id, item_type, class_id, amount, remaining, period, status, "
           "created_at, updated_at) VALUES ('T1', 'iit', 2221, 5, 5, '2024-03', 1, 'c', 'u')");
    auto st = d.prepare("SELECT * FROM local_open_items");
    ASSERT_TRUE(st.step());
    const OpenItem o = OpenItem::fromRow(st);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.class_id, "2221");
    EXPECT_FALSE(o.source_voucher_id);
    EXPECT_EQ(o.created_at, "c");

    // A row without direction or need_accrue: only the columns selected are read.
    d.exec("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, need_accrue, created_at) "
           "VALUES ('T1', '2024-03-01', 1, 10, 2, 'c'), ('T1', '2024-03-02', 1, 10, 1, 'c')");
    // direction is not selected, so the reader gives its default 2 even though the stored rows
    // hold 1. The first row's stored need_accrue 2 reads false and the second row's 1 reads true.
    auto fs = d.prepare("SELECT id, amount, need_accrue FROM local_bank_flows ORDER BY id");
    ASSERT_TRUE(fs.step());
    const BankFlowItem f = BankFlowItem::fromRow(fs);
    EXPECT_EQ(f.direction, 2);
    EXPECT_FALSE(f.need_accrue);
    ASSERT_TRUE(fs.step());
    EXPECT_TRUE(BankFlowItem::fromRow(fs).need_accrue);
}

}  // namespace
}  // namespace tavrino::test
