/*
 * Reads posting tasks and their hints from JSON leniently. Helper readers turn whatever a field
 * holds into text, an integer, a decimal or a flag. They throw RecordFormatError only for a
 * non-object record, a list key that is not an array, or an integer field the readers reject.
 * PostingTaskDetail::fromJson is the entry point: it reads the entries and the three hint lists
 * through listField, which calls each element type's fromJson, and it takes summary, biz_type and
 * a fallback doc_type from the nested understand object. postingKey, isBankFlow and docTypeLabel
 * then classify the task from the fields read.
 */
#include "models/posting_task.h"

#include <cmath>
#include <string_view>

#include "util/errors.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

namespace {

// Text form of a task value: texts unchanged, integers as digits, other numbers as the
// shortest round-trip text with at least one decimal (1200.0 stays "1200.0"), booleans as
// true/false, null or missing as "".
std::string textOf(const Json& v) {
    if (v.is_number_float()) return formatShortest(v.get<double>());
    return jsonValueText(v);
}

std::string textField(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    // A missing key gives "", the same text as a null value.
    return it == obj.end() ? std::string() : textOf(*it);
}

// A number with its fraction dropped; any other kind of value fails the whole read.
int64_t intField(const Json& obj, std::string_view key, int64_t def) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_number_float()) {
        // Truncating a value outside the 64-bit range is undefined: treat it as malformed.
        const double d = it->get<double>();
        // The negated comparison also rejects NaN, since every comparison with NaN is false;
        // 9.2e18 stays below 2^63 (about 9.223e18), so truncating what passes cannot overflow.
        if (!(std::fabs(d) < 9.2e18)) throw RecordFormatError("字段 " + std::string(key) + " 不是有效数字");
    }
    // Integers and in-range floats are left to jsonInt, with def passed through.
    return jsonInt(obj, key, def);
}

// Hint amounts: a number, or a text holding a plain decimal number; anything else is 0.
double decimalField(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    if (it->is_number()) {
        const double d = it->get<double>();
        // Infinity and NaN collapse to 0, like any other unusable amount.
        return std::isfinite(d) ? d : 0;
    }
    // A text such as "12.50" gives 12.5; text that parseDouble rejects gives 0, so a bad amount
    // never fails the read.
    if (it->is_string()) return parseDouble(it->get_ref<const std::string&>()).value_or(0);
    return 0;
}

// skip_posting / need_accrue: the boolean true or a value whose text form is exactly "1".
bool flagField(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // Through textOf, the integer 1 and the text "1" both count, but the float 1.0 does not,
    // because its text is "1.0".
    return textOf(*it) == "1";
}

// balanced: true, the number 1 (1 or 1.0) or the text "1".
bool balancedField(const Json& obj) {
    auto it = obj.find("balanced");
    if (it == obj.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // Unlike flagField, the float 1.0 counts here because the number is compared as a double.
    if (it->is_number()) return it->get<double>() == 1.0;
    // The text must be exactly "1"; "1.0" or "true" gives false.
    if (it->is_string()) return it->get_ref<const std::string&>() == "1";
    return false;
}

// The object elements of an array key, in order; other elements are dropped.
template <class T>
std::vector<T> listField(const Json& obj, std::string_view key) {
    std::vector<T> out;
    auto it = obj.find(key);
    // Missing and null both give an empty list; any other non-array throws.
    if (it == obj.end() || it->is_null()) return out;
    if (!it->is_array()) throw RecordFormatError("字段 " + std::string(key) + " 不是数组");
    for (const auto& el : *it)
        if (el.is_object()) out.push_back(T::fromJson(el));
    return out;
}

// Every fromJson below calls this first, so no field lookup runs on a non-object.
void requireObject(const Json& map, std::string_view what) {
    if (!map.is_object()) throw RecordFormatError(std::string(what) + " 不是 JSON 对象");
}

}  // namespace

PostingEntry PostingEntry::fromJson(const Json& map) {
    requireObject(map, "分录");
    PostingEntry e;
    e.class_id = textField(map, "class_id");
    e.class_name = textField(map, "class_name");
    e.class_side = intField(map, "class_side", 0);
    // amount stays text: a float 1200.0 is kept as "1200.0", and toJson writes it back as a
    // string.
    e.amount = textField(map, "amount");
    e.resume = textField(map, "resume");
    e.date_record = textField(map, "date_record");
    e.voucher_group = textField(map, "voucher_group");
    return e;
}

Json PostingEntry::toJson() const {
    Json j = Json::object();
    j["class_id"] = class_id;
    j["class_name"] = class_name;
    j["class_side"] = class_side;
    j["amount"] = amount;
    j["resume"] = resume;
    j["date_record"] = date_record;
    j["voucher_group"] = voucher_group;
    return j;
}

PostingOpenItemHint PostingOpenItemHint::fromJson(const Json& map) {
    requireObject(map, "待核销提示");
    PostingOpenItemHint h;
    h.item_type = textField(map, "item_type");
    h.class_id = textField(map, "class_id");
    h.class_name = textField(map, "class_name");
    // Hint amounts go through decimalField, so a bad amount becomes 0 instead of failing the task.
    h.amount = decimalField(map, "amount");
    h.period = textField(map, "period");
    h.resume = textField(map, "resume");
    return h;
}

PostingFixedAssetHint PostingFixedAssetHint::fromJson(const Json& map) {
    requireObject(map, "固定资产提示");
    PostingFixedAssetHint h;
    // Name and category are trimmed before the empty check, so a category of spaces also falls
    // back to "other".
    h.name = trim(textField(map, "name"));
    h.category_id = trim(textField(map, "category_id"));
    if (h.category_id.empty()) h.category_id = "other";
    h.original_value = decimalField(map, "original_value");
    // 0 when the key is absent.
    h.useful_years = intField(map, "useful_years", 0);
    h.class_id = textField(map, "class_id");
    h.class_name = textField(map, "class_name");
    h.resume = textField(map, "resume");
    return h;
}

BankFlowTxHint BankFlowTxHint::fromJson(const Json& map) {
    requireObject(map, "银行流水提示");
    BankFlowTxHint h;
    h.group = textField(map, "group");
    h.trade_date = textField(map, "trade_date");
    // Defaults to 2, the money-out code that BankFlowItem also uses.
    h.direction = intField(map, "direction", 2);
    h.amount = decimalField(map, "amount");
    h.counterpart = textField(map, "counterpart");
    h.resume = textField(map, "resume");
    h.account_no = textField(map, "account_no");
    h.tx_type = textField(map, "tx_type");
    h.match_type = textField(map, "match_type");
    h.skip_posting = flagField(map, "skip_posting");
    h.need_accrue = flagField(map, "need_accrue");
    return h;
}

Json BankFlowTxHint::toJson() const {
    Json j = Json::object();
    j["group"] = group;
    j["trade_date"] = trade_date;
    j["direction"] = direction;
    // amount is written as a number, unlike PostingEntry's text amount.
    j["amount"] = amount;
    j["counterpart"] = counterpart;
    j["resume"] = resume;
    j["account_no"] = account_no;
    j["tx_type"] = tx_type;
    j["match_type"] = match_type;
    // Flags are written as booleans, which flagField reads back unchanged.
    j["skip_posting"] = skip_posting;
    j["need_accrue"] = need_accrue;
    return j;
}

PostingTaskDetail PostingTaskDetail::fromJson(const Json& map) {
    requireObject(map, "任务数据");
    PostingTaskDetail t;
    // id falls back to 0 and status to kPostingPending when the key is absent.
    t.id = intField(map, "id", 0);
    t.posting_id = textField(map, "posting_id");
    t.tax_id = textField(map, "tax_id");
    t.status = intField(map, "status", kPostingPending);
    t.balanced = balancedField(map);
    t.error_msg = textField(map, "error_msg");
    t.entries = listField<PostingEntry>(map, "entries");

    const auto u = map.find("understand");
    // An understand value that is not an object is ignored, just as an absent one is.
    const bool hasUnderstand = u != map.end() && u->is_object();
    if (hasUnderstand) {
        t.summary = textField(*u, "summary");
        t.biz_type = textField(*u, "biz_type");
    }
    t.doc_type = textField(map, "doc_type");
    // A top-level doc_type wins; the one under understand is used only when the top-level value is
    // empty.
    if (t.doc_type.empty() && hasUnderstand) t.doc_type = textField(*u, "doc_type");

    t.open_items = listField<PostingOpenItemHint>(map, "open_items");
    t.bank_flows = listField<BankFlowTxHint>(map, "bank_flows");
    t.fixed_assets = listField<PostingFixedAssetHint>(map, "fixed_assets");
    return t;
}

// Falls back to the numeric id as text when posting_id is empty, e.g. id 42 gives "42".
std::string PostingTaskDetail::postingKey() const { return posting_id.empty() ? std::to_string(id) : posting_id; }

// Any one of three signs marks a bank-flow task: the doc type, any bank-flow hint, or an entry
// whose voucher group starts with BF.
bool PostingTaskDetail::isBankFlow() const {
    if (doc_type == "bank_flow") return true;
    if (!bank_flows.empty()) return true;
    for (const auto& e : entries)
        if (startsWith(e.voucher_group, "BF")) return true;
    return false;
}

std::string PostingTaskDetail::docTypeLabel() const {
    if (doc_type == "salary") return "工资表";
    if (doc_type == "bank_flow") return "银行流水";
    if (doc_type == "social_security") return "社保";
    if (doc_type == "invoice") return "发票";
    if (doc_type == "opening_balance") return "科目余额表/期初";
    // Any other doc type shows the understood business type, or 其他 when that is empty too; the
    // doc-type comparisons above are exact.
    return biz_type.empty() ? "其他" : biz_type;
}

}  // namespace tavrino
