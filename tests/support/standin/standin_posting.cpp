/*
 * Turns an uploaded document into the posting answer a finished task carries. kindOf picks a kind
 * from words in the file name, and digest hashes the bytes into a base amount. postingResultFor
 * books that amount as one voucher of that kind through Task. Task collects entry lines and
 * bank-flow hints, all stamped with one date, and result wraps them with a summary, business type
 * and document type. Lines of zero or negative amount are dropped, so a derived tax of zero leaves
 * no line at all.
 */
#include "standin/standin_posting.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrino::standin {
namespace {

using Json = nlohmann::ordered_json;
using Cents = int64_t;

// expense has no word in kKindWords; kindOf returns it only when no word matches, including for an
// empty name.
enum class Kind { payroll, bank, utilities, salesInvoice, purchaseInvoice, expenseInvoice, expense };

// First word of the file name that matches decides; the order puts the narrower words first.
struct KindWord {
    const char* word;
    Kind kind;
};
// Scanned front to back: a name such as 销售发票.xlsx holds both 销售 and 发票, and 销售 comes first, so it
// yields salesInvoice rather than expenseInvoice.
constexpr KindWord kKindWords[] = {
    {"工资", Kind::payroll},           {"银行", Kind::bank},           {"水电", Kind::utilities},
    {"销项", Kind::salesInvoice},      {"销售", Kind::salesInvoice},   {"进项", Kind::purchaseInvoice},
    {"采购", Kind::purchaseInvoice},   {"发票", Kind::expenseInvoice},
};

// A plain byte substring search, so the UTF-8 words match anywhere in the string, with no regard
// to extension or position.
Kind kindOf(const std::string& fileName) {
    for (const auto& k : kKindWords)
        if (fileName.find(k.word) != std::string::npos) return k.kind;
    return Kind::expense;
}

// FNV-1a: the same bytes always give the same amounts, other bytes almost always others.
uint64_t digest(std::string_view bytes) {
    // Offset basis and prime of 64-bit FNV-1a; changing either changes every amount derived below.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        // XOR before multiply is the 1a order; swapping the two steps gives other hashes and so
        // other amounts.
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Cents as a floating-point number for the flows' numeric amount field, e.g. 123450 becomes
// 1234.5; entry lines use moneyText strings instead.
double number(Cents c) { return static_cast<double>(c) / 100.0; }

// One voucher line as postingResultFor spells it; group ties lines to the bank flow of the same
// group (BF1, BF2) and is blank otherwise.
struct Line {
    const char* classId;
    const char* className;
    int side;  // 0 debit, 1 credit
    Cents amount;
    std::string resume;
    std::string group;
};

// Collects one voucher's entries and bank flows under a single date; call line and flow as often
// as needed, then result once.
class Task {
public:
    explicit Task(std::string date) : date_(std::move(date)) {}

    void line(const Line& l) {
        // Drops zero and negative amounts: a payroll at or below the threshold has iit 0, and its
        // tax line is left out rather than booked as 0.00.
        if (l.amount <= 0) return;
        Json e = Json::object();
        e["class_id"] = l.classId;
        e["class_name"] = l.className;
        e["class_side"] = l.side;
        // Entry amounts are two-decimal text, unlike the numeric amount of a flow.
        e["amount"] = moneyText(l.amount);
        e["resume"] = l.resume;
        e["date_record"] = date_;
        e["voucher_group"] = l.group;
        entries_.push_back(std::move(e));
    }

    // In postingResultFor direction 1 goes with the customer receipt and 2 with the fee, the
    // supplier payment and the wages; an empty group means no line of this voucher books the flow.
    void flow(const std::string& group, int direction, Cents amount, const char* counterpart, const char* resume,
              const char* txType, const char* matchType, bool skipPosting) {
        Json f = Json::object();
        f["group"] = group;
        f["trade_date"] = date_;
        f["direction"] = direction;
        f["amount"] = number(amount);
        f["counterpart"] = counterpart;
        f["resume"] = resume;
        // Every flow carries this same account number, whatever the document.
        f["account_no"] = "31050161360000000123";
        f["tx_type"] = txType;
        f["match_type"] = matchType;
        // Only the payroll net-wage flow passes true here.
        f["skip_posting"] = skipPosting;
        f["need_accrue"] = false;
        flows_.push_back(std::move(f));
    }

    // balanced is set to true without summing the lines, so each case in postingResultFor must
    // book equal debits and credits itself.
    Json result(const std::string& docType, const std::string& bizType, const std::string& summary) const {
        Json r = Json::object();
        r["balanced"] = true;
        r["entries"] = entries_;
        Json understand = Json::object();
        understand["summary"] = summary;
        understand["biz_type"] = bizType;
        understand["doc_type"] = docType;
        r["understand"] = understand;
        // doc_type is written twice, at the top level and inside understand, with the same value.
        r["doc_type"] = docType;
        r["bank_flows"] = flows_;
        return r;
    }

private:
    std::string date_;
    Json entries_ = Json::array();
    Json flows_ = Json::array();
};

// Accepts exactly YYYY-MM with month 01 to 12: "2024-04" passes, "2024-4" fails on length and
// "2024-13" on the month; the year is not range-checked.
bool isPeriod(const std::string& p) {
    if (p.size() != 7 || p[4] != '-') return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (i != 4 && (p[i] < '0' || p[i] > '9')) return false;
    // stoi cannot throw here because both month characters were checked as digits.
    const int month = std::stoi(p.substr(5));
    return month >= 1 && month <= 12;
}

// "2024-04" -> "2024年4月".
std::string monthWords(const std::string& period) {
    // Expects a period isPeriod accepts; stoi drops the month's leading zero.
    return period.substr(0, 4) + "年" + std::to_string(std::stoi(period.substr(5))) + "月";
}

// The bank subject booked by the bank case on both sides and credited by utilities.
constexpr const char* kBank = "1002001";
constexpr const char* kBankName = "银行存款-工商银行基本户";

}  // namespace

// Splits by integer division: 123450 gives "1234." and 50, so "1234.50"; 1205 gives "12." and 5,
// padded to "12.05".
std::string moneyText(int64_t cents) {
    std::string s = std::to_string(cents / 100) + ".";
    const int64_t frac = cents % 100;
    if (frac < 10) s += "0";
    return s + std::to_string(frac);
}

Json postingResultFor(const std::string& fileName, const std::string& bytes, const std::string& period,
                      const std::string& fallbackPeriod) {
    // A blank or malformed period is replaced whole by fallbackPeriod, which is used unchecked;
    // the service passes the current month there.
    const std::string month = isPeriod(period) ? period : fallbackPeriod;
    // Every line and flow is dated the 25th of the chosen month, e.g. "2024-04" becomes
    // "2024-04-25".
    Task t(month + "-25");
    const uint64_t h = digest(bytes);
    // 1,000.00 to 20,999.99: a plausible single document.
    const Cents base = 100000 + static_cast<Cents>(h % 2000000);
    const std::string when = monthWords(month);

    switch (kindOf(fileName)) {
    case Kind::payroll: {
        // Personal social insurance withheld at 10.5 %, income tax at 3 % above 5,000 a month.
        const Cents gross = base;
        // Integer cents, truncating: gross 800000 gives social 84000, taxable 216000, iit 6480 and
        // net 709520.
        const Cents social = gross * 105 / 1000;
        // 500000 cents is the 5,000 monthly threshold; gross 500000 leaves taxable -52500, so iit
        // is 0 and its line is dropped.
        const Cents taxable = gross - social - 500000;
        const Cents iit = taxable > 0 ? taxable * 3 / 100 : 0;
        // net + social + iit equals gross by construction, which keeps the payroll voucher
        // balanced: 709520 + 84000 + 6480 = 800000.
        const Cents net = gross - social - iit;
        const std::string resume = "计提" + when + "工资";
        t.line({"5602001", "管理费用-工资", 0, gross, resume, ""});
        t.line({"2211001", "应付职工薪酬-工资", 1, net, resume, ""});
        t.line({"1221002", "其他应收款-社保", 1, social, resume + "（代扣个人社保）", ""});
        t.line({"2221011", "应交税费-应交个人所得税", 1, iit, resume + "（代扣个税）", ""});
        // The bank pays the net wages; the write-off settles them against the accrued item.
        t.flow("", 2, net, "员工工资代发", "代发工资", "代发工资", "payroll_net", true);
        return t.result("salary", "工资", when + "工资");
    }
    case Kind::bank: {
        const Cents receipt = base;
        // The fee ranges over 500 to 1999 cents (5.00 to 19.99), taken from other bits of h than
        // base.
        const Cents fee = 500 + static_cast<Cents>((h >> 24) % 1500);
        // 20000 to 819999 cents (200.00 to 8,199.99), from higher bits again, so its amount varies
        // apart from receipt and fee.
        const Cents payment = 20000 + static_cast<Cents>((h >> 40) % 800000);
        // BF1 debits the bank and credits receivables by the same receipt; BF2 debits the fee and
        // credits the bank; each pair balances alone.
        t.line({kBank, kBankName, 0, receipt, "收到货款", "BF1"});
        t.line({"1122", "应收账款", 1, receipt, "收到货款", "BF1"});
        t.line({"5603001", "财务费用-手续费", 0, fee, "银行手续费", "BF2"});
        t.line({kBank, kBankName, 1, fee, "银行手续费", "BF2"});
        t.flow("BF1", 1, receipt, "上海示例贸易有限公司", "货款", "转账收入", "", false);
        t.flow("BF2", 2, fee, "中国工商银行", "手续费", "手续费", "", false);
        // Booked by no line: left for the write-off page.
        t.flow("", 2, payment, "杭州示例材料有限公司", "支付货款", "转账支出", "", false);
        return t.result("bank_flow", "银行流水", when + "银行流水（3 笔）");
    }
    case Kind::utilities:
        t.line({"5602003", "管理费用-水电费", 0, base, when + "水电费", ""});
        t.line({kBank, kBankName, 1, base, when + "水电费", ""});
        return t.result("utilities", "水电费", when + "水电费");
    case Kind::salesInvoice: {
        // Small-scale taxpayer: 1 % on the amount without tax.
        const Cents net = base * 100 / 101;
        // Tax is the remainder, so net + tax is exactly base and the three lines balance.
        const Cents tax = base - net;
        t.line({"1122", "应收账款", 0, base, "销售商品", ""});
        t.line({"5001", "主营业务收入", 1, net, "销售商品", ""});
        t.line({"2221001", "应交税费-应交增值税", 1, tax, "销售商品（增值税）", ""});
        return t.result("invoice", "销售发票", when + "销项发票");
    }
    // No tax split for purchase and expense invoices: one debit and one credit of the whole base.
    case Kind::purchaseInvoice:
        t.line({"1405", "库存商品", 0, base, "采购商品", ""});
        t.line({"2202", "应付账款", 1, base, "采购商品", ""});
        return t.result("invoice", "采购发票", when + "进项发票");
    case Kind::expenseInvoice:
        t.line({"5602002", "管理费用-办公费", 0, base, "办公用品", ""});
        t.line({"2202", "应付账款", 1, base, "办公用品", ""});
        return t.result("invoice", "费用发票", when + "办公用品发票");
    // Falls out of the switch into the shared cash reimbursement below.
    case Kind::expense:
        break;
    }
    // Any kind not returned above, here only expense, is booked as office expense paid in cash.
    t.line({"5602002", "管理费用-办公费", 0, base, "费用报销", ""});
    t.line({"1001", "库存现金", 1, base, "费用报销", ""});
    return t.result("expense", "费用报销", when + "费用报销");
}

}  // namespace tavrino::standin
