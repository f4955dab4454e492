/*
 * Generates reproducible benchmark books and their derived files around a LocalLedger. For each
 * company it writes a two-level catalogue from the fixed chart and balanced opening balances. For
 * each year it plans balanced four-line vouchers from that company's seeded generator, sorts the
 * plan by date and writes it month by month, one transaction per month; vouchers planned for the
 * trash are voided afterwards in one batch. The books are cached in a directory named after the
 * spec and reused only once a "ready" file, written after generation finishes, exists there. A
 * company's live vouchers and openings can be exported as a plain-text journal for ledger and
 * hledger, and its year-end leaf balances read back.
 */
#include "bench_books.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/number_text.h"
#include "util/period_util.h"

namespace fs = std::filesystem;

namespace tavrino::bench {
namespace {

// splitmix64: small, fast and the same on every platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        // The state advances by a fixed odd step on every call. The two multiply-xorshift rounds
        // then mix it, so a given seed always yields the same sequence.
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int64_t range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1)); }

private:
    // The only state: the stream is fully determined by the constructor seed and the number of
    // next() calls made so far.
    uint64_t s_;
};

struct FirstLevel {
    const char* code;
    const char* name;
    // Only types 1 to 3 get opening balances.
    int64_t type;  // catalogue class type: 1 asset, 2 liability, 3 equity, 4 cost, 5 profit and loss
    // The side also sets the side of every opening entry under this code.
    int64_t side;  // normal balance side: 0 debit, 1 credit
    // Points to one of the five-name arrays below; leafSubjects and writeCatalogue read exactly
    // kChildren names from it.
    const char* const* children;
};

const char* const kBanks[] = {"工商银行", "建设银行", "农业银行", "招商银行", "中国银行"};
const char* const kCustomers[] = {"客户甲", "客户乙", "客户丙", "客户丁", "客户戊"};
const char* const kSuppliers[] = {"供应商甲", "供应商乙", "供应商丙", "供应商丁", "供应商戊"};
const char* const kTaxes[] = {"应交增值税", "未交增值税", "应交企业所得税", "应交个人所得税", "应交城市维护建设税"};
const char* const kPayroll[] = {"工资", "奖金", "社会保险费", "住房公积金", "职工福利"};
const char* const kExpenses[] = {"办公费", "差旅费", "业务招待费", "折旧费", "水电费"};
const char* const kGoods[] = {"商品甲", "商品乙", "商品丙", "商品丁", "商品戊"};
const char* const kPlain[] = {"明细一", "明细二", "明细三", "明细四", "明细五"};

// The order of the rows fixes the leaf indices: leaf i belongs to row i / kChildren. Reordering
// the rows renumbers every leaf.
const FirstLevel kChart[] = {
    {"1001", "库存现金", 1, 0, kPlain},       {"1002", "银行存款", 1, 0, kBanks},
    {"1012", "其他货币资金", 1, 0, kPlain},   {"1101", "短期投资", 1, 0, kPlain},
    {"1121", "应收票据", 1, 0, kCustomers},   {"1122", "应收账款", 1, 0, kCustomers},
    {"1123", "预付账款", 1, 0, kSuppliers},   {"1221", "其他应收款", 1, 0, kPlain},
    {"1403", "原材料", 1, 0, kGoods},         {"1405", "库存商品", 1, 0, kGoods},
    {"1601", "固定资产", 1, 0, kPlain},       {"1602", "累计折旧", 1, 1, kPlain},
    {"1701", "无形资产", 1, 0, kPlain},       {"1801", "长期待摊费用", 1, 0, kPlain},
    {"2001", "短期借款", 2, 1, kBanks},       {"2202", "应付账款", 2, 1, kSuppliers},
    {"2203", "预收账款", 2, 1, kCustomers},   {"2211", "应付职工薪酬", 2, 1, kPayroll},
    {"2221", "应交税费", 2, 1, kTaxes},       {"2241", "其他应付款", 2, 1, kPlain},
    {"2501", "长期借款", 2, 1, kBanks},       {"3001", "实收资本", 3, 1, kPlain},
    {"3002", "资本公积", 3, 1, kPlain},       {"3101", "盈余公积", 3, 1, kPlain},
    {"3103", "本年利润", 3, 1, kPlain},       {"3104", "利润分配", 3, 1, kPlain},
    {"4001", "生产成本", 4, 0, kGoods},       {"4101", "制造费用", 4, 0, kExpenses},
    {"5001", "主营业务收入", 5, 1, kGoods},   {"5051", "其他业务收入", 5, 1, kPlain},
    {"5111", "投资收益", 5, 1, kPlain},       {"5301", "营业外收入", 5, 1, kPlain},
    {"5401", "主营业务成本", 5, 0, kGoods},   {"5402", "其他业务成本", 5, 0, kPlain},
    {"5403", "税金及附加", 5, 0, kTaxes},     {"5601", "销售费用", 5, 0, kExpenses},
    {"5602", "管理费用", 5, 0, kExpenses},    {"5603", "财务费用", 5, 0, kPlain},
    {"5711", "营业外支出", 5, 0, kPlain},     {"5801", "所得税费用", 5, 0, kPlain},
};
// Must equal the length of each children array. The leaf-index arithmetic (row * kChildren +
// child) relies on it.
constexpr int kChildren = 5;

// Linear scan over the 40 rows. An unknown code is a programming error, so it throws instead of
// returning -1.
int chartIndex(const char* code) {
    for (size_t i = 0; i < std::size(kChart); ++i)
        if (std::string_view(kChart[i].code) == code) return static_cast<int>(i);
    throw std::logic_error(std::string("no such first-level code ") + code);
}

// A voucher shape: two debit and two credit first-level codes and its summary.
struct Template {
    // A code may appear twice, as 2211 does. Each of the two lines then draws its own child, so
    // both can land on the same leaf.
    const char* debit[2];
    const char* credit[2];
    const char* resume;
};

const Template kTemplates[] = {
    {{"1122", "1002"}, {"5001", "2221"}, "销售商品"},
    {{"1405", "2221"}, {"2202", "1002"}, "采购商品"},
    {{"5602", "5601"}, {"1002", "2241"}, "报销费用"},
    {{"5602", "4001"}, {"2211", "2211"}, "计提工资"},
    {{"1002", "1001"}, {"1122", "2203"}, "收到货款"},
    {{"5401", "5402"}, {"1405", "1403"}, "结转成本"},
    {{"5403", "5603"}, {"2221", "1002"}, "缴纳税费"},
};

std::string centsText(int64_t cents) {
    char buf[32];
    // Splits non-negative cents into whole and two-digit fraction; for example, 123456 becomes
    // "1234.56".
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return buf;
}

struct PlannedLine {
    // Through the chart order, leaf / kChildren is the chart row and leaf % kChildren is the
    // child.
    int leaf;  // index into leafSubjects()
    bool credit;
    int64_t cents;
};

struct PlannedVoucher {
    int month;
    int day;
    // Otherwise an index into kTemplates.
    int templ;  // -1: random leaves
    // 0 marks the voucher as unaudited; the trash roll always sets it to 0.
    int audit;
    bool trash;
    PlannedLine lines[4];
};

LocalVoucherEntry entryOf(const PlannedLine& l, const std::string& resume) {
    const auto& leaf = leafSubjects()[static_cast<size_t>(l.leaf)];
    LocalVoucherEntry e;
    e.class_id = leaf.code;
    e.class_name = leaf.name;
    // Debit lines carry side 0 and credit lines side 1, the same encoding FirstLevel::side uses.
    e.class_side = l.credit ? 1 : 0;
    e.amount = centsText(l.cents);
    e.resume = resume;
    return e;
}

void writeCatalogue(LocalLedger& ledger, const std::string& taxId) {
    std::vector<SubjectItem> items;
    for (const auto& f : kChart) {
        SubjectItem top;
        top.class_id = f.code;
        top.class_level = 1;
        top.class_name_one = f.name;
        top.class_side = f.side;
        top.class_type = f.type;
        items.push_back(top);
        for (int c = 0; c < kChildren; ++c) {
            // Starts as a copy of the parent, so the child inherits its code's side, type and
            // level-one name; only id, level and second name change.
            SubjectItem child = top;
            char code[16];
            // The child number is zero-padded to three digits; for example, "1002" and child 0
            // give "1002001".
            std::snprintf(code, sizeof code, "%s%03d", f.code, c + 1);
            child.class_id = code;
            child.class_level = 2;
            child.class_name_two = f.children[c];
            items.push_back(child);
        }
    }
    ledger.replaceCompanySubjects(taxId, items);
}

// Balance-sheet leaves get a random balance on their normal side; paid-in capital takes what
// makes the two sides agree.
void writeOpeningBalances(LocalLedger& ledger, const std::string& taxId, int year, Rng& rng) {
    // The fixed id per tax id lets a rerun for the same company produce the same posting task.
    PostingTaskDetail task;
    task.posting_id = "bench-opening-" + taxId;
    task.tax_id = taxId;
    task.status = kPostingSucceeded;
    int64_t debit = 0, credit = 0;
    const auto& leaves = leafSubjects();
    for (size_t i = 0; i < leaves.size(); ++i) {
        // Valid because leafSubjects emits kChildren leaves per chart row, in chart order.
        const FirstLevel& f = kChart[i / kChildren];
        // Skipped: cost and profit-and-loss codes, the capital leaf (set last as the balancing
        // figure) and every leaf under 3103.
        if (f.type > 3 || leaves[i].code == "3001001" || std::string_view(f.code) == "3103") continue;
        // Between 1,000.00 and 1,000,000.00 yuan.
        const int64_t cents = rng.range(100000, 100000000);
        PostingEntry e;
        e.class_id = leaves[i].code;
        e.class_name = leaves[i].name;
        e.class_side = f.side;
        e.amount = centsText(cents);
        (f.side ? credit : debit) += cents;
        task.entries.push_back(e);
    }
    PostingEntry capital;
    capital.class_id = "3001001";
    // Index row * kChildren is the row's first child, here 3001001, whose name is taken from the
    // leaf table.
    capital.class_name = leaves[static_cast<size_t>(chartIndex("3001") * kChildren)].name;
    // The capital must land on the credit side with a non-negative amount. When the credits
    // already exceed the debits, the first bank leaf absorbs the gap plus 100,000.00. For example,
    // debit 500 and credit 700 give a bank entry of 100,200.00, and capital becomes 100,000.00.
    if (debit < credit) {  // a bank balance then closes the gap instead
        PostingEntry bank;
        bank.class_id = leaves[static_cast<size_t>(chartIndex("1002") * kChildren)].code;
        bank.class_name = leaves[static_cast<size_t>(chartIndex("1002") * kChildren)].name;
        bank.amount = centsText(credit - debit + 10000000);
        debit += credit - debit + 10000000;
        task.entries.push_back(bank);
    }
    capital.class_side = 1;
    // Equals debit minus credit, which is never negative here. The credit capital therefore makes
    // both sides equal.
    capital.amount = centsText(debit - credit);
    task.entries.push_back(capital);
    // Stored as of January of the first year.
    ledger.replaceOpeningBalancesFromPosting(PeriodUtil::makePeriod(year, 1), task, taxId, true);
}

std::vector<PlannedVoucher> planVouchers(const BookSpec& spec, int year, Rng& rng) {
    const int leafCount = static_cast<int>(leafSubjects().size());
    std::vector<PlannedVoucher> out;
    out.reserve(static_cast<size_t>(spec.vouchers));
    for (int64_t i = 0; i < spec.vouchers; ++i) {
        PlannedVoucher v{};
        // Draws happen in a fixed order per voucher. Changing their number or order changes every
        // later voucher and the cached books.
        v.month = static_cast<int>(rng.range(1, 12));
        // The day range follows the month, so a February in a leap year can reach day 29.
        v.day = static_cast<int>(rng.range(1, PeriodUtil::daysInMonth(year, v.month)));
        const int64_t roll = rng.range(0, 99);
        // One roll serves both flags: 0 means trash and unaudited, 1 to 5 means unaudited only, 6
        // to 99 means audited.
        v.trash = roll < 1;
        v.audit = (roll < 6) ? 0 : 1;  // 1 % in the trash (unaudited), 5 % more unaudited
        // A one-in-four chance of four random leaves; the template index is drawn only in the
        // other case.
        v.templ = rng.range(0, 3) == 0 ? -1 : static_cast<int>(rng.range(0, std::size(kTemplates) - 1));
        // Each voucher totals between 10.00 and 500,000.00 yuan.
        const int64_t total = rng.range(1000, 50000000);
        // Drawn from [1, total-1], so both debit lines stay positive and sum to the total; the
        // credit pair is split the same way. For example, total 1000 and d0 300 give debits 300
        // and 700.
        const int64_t d0 = rng.range(1, total - 1);
        const int64_t c0 = rng.range(1, total - 1);
        const int64_t cents[4] = {d0, total - d0, c0, total - c0};
        for (int k = 0; k < 4; ++k) {
            int leaf;
            if (v.templ < 0) {
                leaf = static_cast<int>(rng.range(0, leafCount - 1));
            } else {
                const Template& t = kTemplates[v.templ];
                const char* code = k < 2 ? t.debit[k] : t.credit[k - 2];
                // Template lines keep their first-level code and pick one of its five children at
                // random.
                leaf = chartIndex(code) * kChildren + static_cast<int>(rng.range(0, kChildren - 1));
            }
            v.lines[k] = PlannedLine{leaf, k >= 2, cents[k]};
        }
        out.push_back(v);
    }
    // Numbers follow the dates within a month, as a bookkeeper enters them.
    std::stable_sort(out.begin(), out.end(), [](const PlannedVoucher& a, const PlannedVoucher& b) {
        // Compares only month and day. Stable sorting keeps vouchers of the same day in draw
        // order, so the order is reproducible.
        return a.month != b.month ? a.month < b.month : a.day < b.day;
    });
    return out;
}

// One company's year of planned vouchers, written a month at a time.
struct CompanyYear {
    std::string taxId;
    int year = 0;
    std::vector<PlannedVoucher> plan;
    // Persists across writeThrough calls. Each call resumes where the previous month stopped.
    size_t next = 0;  // first voucher not yet written
};

// Writes the company's planned vouchers up to and including `month` in one transaction.
void writeThrough(LocalLedger& ledger, CompanyYear& cy, int month, std::vector<int64_t>& toTrash,
                  GenerateStats& stats) {
    auto& d = ledger.db();
    sql::Transaction tx(d);
    // The plan is sorted by month, so the loop can stop at the first voucher after `month`.
    // Calling with months 1 to 12 in turn writes every voucher exactly once.
    for (; cy.next < cy.plan.size() && cy.plan[cy.next].month <= month; ++cy.next) {
        const PlannedVoucher& p = cy.plan[cy.next];
        LocalVoucher v;
        v.tax_id = cy.taxId;
        v.period = PeriodUtil::makePeriod(cy.year, p.month);
        char date[16];
        std::snprintf(date, sizeof date, "%s-%02d", v.period.c_str(), p.day);
        v.date_record = date;
        // The first debit line's child number picks the name in the summary. For example, leaf 27
        // gives 27 % 5 = 2, which is 客户丙.
        const int customer = p.lines[0].leaf % kChildren;
        // The number is the voucher's 1-based position in the company's sorted plan for the year.
        v.resume = std::string(p.templ < 0 ? "往来调整" : kTemplates[p.templ].resume) + " " + kCustomers[customer] +
                   " 第" + std::to_string(cy.next + 1) + "笔";
        v.audit_status = p.audit;
        for (const auto& l : p.lines) v.entries.push_back(entryOf(l, v.resume));
        LocalLedger::_writeVoucherInTransaction(d, v);
        // The id is read back after the write. Voiding waits for the batch trash step so that each
        // month stays a single transaction.
        if (p.trash) toTrash.push_back(v.id);
        // Trashed vouchers are counted here too, since they are written as unaudited before being
        // voided.
        stats.unaudited += p.audit == 0 ? 1 : 0;
        stats.lines += 4;
        ++stats.vouchers;
    }
    // Without this commit, the month's vouchers are not kept.
    tx.commit();
}

}  // namespace

std::string companyTaxId(int index) {
    char buf[32];
    // The index is printed 1-based in five digits; for example, 0 gives "91310000BENCH00001".
    std::snprintf(buf, sizeof buf, "91310000BENCH%05d", index + 1);
    return buf;
}

const std::vector<LeafSubject>& leafSubjects() {
    // Built once on first call and shared afterwards: 40 rows times 5 children give 200 leaves, in
    // chart order.
    static const std::vector<LeafSubject> kLeaves = [] {
        std::vector<LeafSubject> out;
        for (const auto& f : kChart) {
            for (int c = 0; c < kChildren; ++c) {
                char code[16];
                std::snprintf(code, sizeof code, "%s%03d", f.code, c + 1);
                out.push_back({code, std::string(f.name) + "-" + f.children[c]});
            }
        }
        return out;
    }();
    return kLeaves;
}

std::vector<std::string> yearMonths(int year) {
    std::vector<std::string> out;
    for (int m = 1; m <= 12; ++m) out.push_back(PeriodUtil::makePeriod(year, m));
    return out;
}

GenerateStats generateBooks(LocalLedger& ledger, const BookSpec& spec) {
    // Zero vouchers is allowed and yields books with only catalogues and opening balances.
    if (spec.companies < 1 || spec.vouchers < 0 || spec.lastYear < spec.firstYear)
        throw std::invalid_argument("empty book spec");
    GenerateStats stats;
    // Generated books are thrown away on a crash, so the writes need not wait for the disk.
    ledger.db().exec("PRAGMA synchronous = OFF");
    // Each company draws from its own generator in the same order in both layouts (catalogue,
    // opening balances, then its years in turn), so the layouts hold the same books.
    std::vector<Rng> rngs;
    auto start = [&](int c) {
        const std::string taxId = companyTaxId(c);
        // Each company's seed mixes the spec seed with the company index, so companies differ but
        // are reproducible per spec.
        rngs.emplace_back(spec.seed * 1000003ULL + static_cast<uint64_t>(c));
        CompanyFields fields;
        ledger.upsertCompany("基准测试公司" + std::to_string(c + 1), taxId, fields);
        writeCatalogue(ledger, taxId);
        // Only used during this call; later code takes the company's generator from rngs again.
        writeOpeningBalances(ledger, taxId, spec.firstYear, rngs.back());
    };
    std::vector<int64_t> toTrash;
    // Into the trash as moveVoucherToTrash leaves a voucher, but in one transaction: each of its
    // calls also recounts every company's to-dos, which on books of many years takes seconds.
    auto trash = [&] {
        auto& d = ledger.db();
        sql::Transaction tx(d);
        // Sets the same two columns the header comment above attributes to moveVoucherToTrash,
        // timestamped with the current time.
        auto st = d.prepare("UPDATE local_vouchers SET voided = 1, deleted_at = ? WHERE id = ?");
        for (int64_t id : toTrash) {
            st.reset();
            st.bindAll(nowIso(), id).exec();
        }
        tx.commit();
        stats.trashed += static_cast<int64_t>(toTrash.size());
        toTrash.clear();
    };
    // Sequential: each company's years follow one another, with trashing after every company.
    // Interleaved: all companies advance month by month within a year, with trashing after every
    // year.
    if (spec.layout == Layout::sequential) {
        for (int c = 0; c < spec.companies; ++c) {
            start(c);
            for (int y = spec.firstYear; y <= spec.lastYear; ++y) {
                // The sequential branch runs in company order, so rngs.back() is company c's
                // generator.
                CompanyYear cy{companyTaxId(c), y, planVouchers(spec, y, rngs.back())};
                for (int m = 1; m <= 12; ++m) writeThrough(ledger, cy, m, toTrash, stats);
            }
            trash();
        }
    } else {
        for (int c = 0; c < spec.companies; ++c) start(c);
        for (int y = spec.firstYear; y <= spec.lastYear; ++y) {
            std::vector<CompanyYear> year;
            for (int c = 0; c < spec.companies; ++c)
                year.push_back({companyTaxId(c), y, planVouchers(spec, y, rngs[static_cast<size_t>(c)])});
            for (int m = 1; m <= 12; ++m)
                for (auto& cy : year) writeThrough(ledger, cy, m, toTrash, stats);
            trash();
        }
    }
    // Folds the write-ahead log into the database file before the books are reused or copied.
    ledger.checkpointWal();
    return stats;
}

void writeJournal(LocalLedger& ledger, const std::string& taxId, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    auto& d = ledger.db();
    // Names an account parent-then-leaf, for example "1002:1002001". The tools can then total the
    // first-level codes.
    auto account = [](const std::string& code) { return code.substr(0, 4) + ":" + code; };
    {
        // The applicable opening balances: per code the row with the latest as-of month.
        auto st = d.prepare(
            "SELECT class_id, debit, credit, as_of_period FROM local_opening_balances WHERE tax_id = ? "
            "ORDER BY class_id, as_of_period DESC");
        st.bind(1, taxId);
        std::string last;
        bool headed = false;
        while (st.step()) {
            const std::string code = st.text(0);
            // Rows arrive newest as-of first, so only each code's first row is kept.
            if (code == last) continue;
            last = code;
            if (!headed) {
                // The header date takes its year from the first kept row's as-of month.
                out << st.text(3).substr(0, 4) << "/01/01 opening\n";
                headed = true;
            }
            // Debit minus credit, so credit balances print negative.
            out << "    " << account(code) << "    " << formatFixed2(st.real(1) - st.real(2)) << "\n";
        }
        if (headed) out << "\n";
    }
    auto st = d.prepare(
        "SELECT v.id, v.date_record, v.voucher_no, e.class_id, e.class_side, e.amount "
        "FROM local_vouchers v JOIN local_voucher_entries e ON e.voucher_id = v.id "
        "WHERE v.tax_id = ? AND v.voided = 0 ORDER BY v.date_record, v.id, e.line_no");
    st.bind(1, taxId);
    int64_t current = -1;
    while (st.step()) {
        const int64_t id = st.int64(0);
        if (id != current) {
            // A blank line separates transactions; the query's order keeps each voucher's lines
            // together.
            if (current >= 0) out << "\n";
            current = id;
            std::string date = st.text(1);
            std::replace(date.begin(), date.end(), '-', '/');
            out << date << " V" << st.int64(2) << "\n";
        }
        // Credit lines are negated, so each voucher sums to zero in the journal as it does in
        // cents here.
        out << "    " << account(st.text(3)) << "    " << (st.int64(4) != 0 ? "-" : "") << st.text(5) << "\n";
    }
    out << "\n";
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::map<std::string, double> ourYearBalances(LocalLedger& ledger, const std::string& taxId, int year) {
    std::map<std::string, double> out;
    for (const auto& r : ledger.subjectBalanceSheet(yearMonths(year), taxId)) {
        // Only seven-character codes pass, which in these books are the leaves.
        if (r.classId.size() != 7) continue;  // leaves only; parents are roll-ups
        out[r.classId] = r.endingDebit - r.endingCredit;
    }
    return out;
}

std::unique_ptr<LocalLedger> openLedger(const std::string& dir) {
    auto ledger = std::make_unique<LocalLedger>(dir);
    // Binds the ledger to owner 1.
    ledger->bindOwner(1);
    return ledger;
}

std::string booksDir(const std::string& root, const BookSpec& spec) {
    // With the default spec this is "n1000_c20_y2020-2024_mix_s20240101". Any change to the spec
    // selects another cache directory.
    return (fs::path(root) /
            ("n" + std::to_string(spec.vouchers) + "_c" + std::to_string(spec.companies) + "_y" +
             std::to_string(spec.firstYear) + "-" + std::to_string(spec.lastYear) +
             (spec.layout == Layout::sequential ? "_seq" : "_mix") + "_s" + std::to_string(spec.seed)))
        .string();
}

std::string journalPath(LocalLedger& ledger, const std::string& root, const BookSpec& spec, int company) {
    const fs::path path = fs::path(booksDir(root, spec)) / ("company" + std::to_string(company + 1) + ".journal");
    // An existing journal is reused as is, since the books it came from are fixed per spec.
    if (!fs::exists(path)) {
        const fs::path part = path.string() + ".part";
        writeJournal(ledger, companyTaxId(company), part.string());
        // Writing to ".part" first means an interrupted write never leaves a file under the final
        // name that later runs would trust.
        fs::rename(part, path);
    }
    return path.string();
}

std::unique_ptr<LocalLedger> openOrGenerate(const std::string& root, const BookSpec& spec) {
    const fs::path dir = booksDir(root, spec);
    const fs::path ready = dir / "ready";
    // The marker is written only after generateBooks returns. A directory without it is a partial
    // run and is rebuilt from scratch.
    if (!fs::exists(ready)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto ledger = openLedger(dir.string());
        generateBooks(*ledger, spec);
        std::ofstream(ready) << "ok\n";
        return ledger;
    }
    return openLedger(dir.string());
}

const char* const kSpecUsage =
    "[--vouchers N per company-year] [--companies C] [--years FIRST-LAST] [--layout interleaved|sequential] "
    "[--seed S]";

bool parseSpecOption(const std::string& key, const std::string& value, BookSpec& spec) {
    if (key == "--vouchers") spec.vouchers = std::stoll(value);
    else if (key == "--companies") spec.companies = std::stoi(value);
    else if (key == "--seed") spec.seed = std::stoull(value);
    else if (key == "--years") {
        const auto dash = value.find('-');
        spec.firstYear = std::stoi(value.substr(0, dash));
        // "2022" sets both years; "2020-2024" sets the range.
        spec.lastYear = dash == std::string::npos ? spec.firstYear : std::stoi(value.substr(dash + 1));
    } else if (key == "--layout") {
        if (value == "interleaved") spec.layout = Layout::interleaved;
        else if (value == "sequential") spec.layout = Layout::sequential;
        else throw std::invalid_argument("layout " + value);
    } else return false;
    // Validates the whole spec after every accepted key. A bad value therefore throws naming the
    // key that was just read.
    if (spec.vouchers < 0 || spec.companies < 1 || spec.lastYear < spec.firstYear)
        throw std::invalid_argument(key + " " + value);
    // False is returned only for keys this function does not know, so callers can try their own
    // options next.
    return true;
}

}  // namespace tavrino::bench
