// The per-month line sums: their objects in the file, the stamp, the rebuild and the reads.
#include "local/ledger_line_sums.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "local/ledger_statements_internal.h"
#include "local/sqlite.h"

namespace tavrino::line_sums {
namespace {

// Raised whenever what the triggers keep or how they read a line changes: a file stamped with
// another number is rebuilt at open.
constexpr int64_t kFormat = 4;

constexpr const char* kTable = "local_line_sums";
constexpr const char* kStamp = "local_line_sums_stamp";
constexpr const char* kFlows = "local_line_sums_cash_flows";
constexpr const char* kKey = "tax_id, period, class_id, class_name, carry, audited";
constexpr const char* kLineKeys = kLineKeysTable;

// Whole cents of an amount text the builders' fast reader takes ("[-]digits[.d[d]]", at most 13
// whole digits), the same number it reads; NULL for any other text, which the readers then sum
// from the lines themselves. Built-in SQL only (the triggers must run in any build and tool),
// and cheap: it runs for every line written.
std::string centsOf(const std::string& t) {
    const std::string plain = "(" + t + " GLOB '[0-9]*' OR " + t + " GLOB '-[0-9]*') AND " + t +
                              " NOT GLOB '*[^0-9.-]*' AND " + t + " NOT GLOB '?*-*' AND " + t +
                              " NOT GLOB '*.*.*' AND " + t + " NOT GLOB '*.' AND " + t +
                              " NOT GLOB '*.[0-9][0-9][0-9]*' AND " + t + " NOT GLOB '*" +
                              [] {
                                  std::string run;
                                  for (int i = 0; i < 14; ++i) run += "[0-9]";
                                  return run;
                              }() + "*'";
    return "CASE WHEN " + plain + " THEN CAST(REPLACE(" + t + ", '.', '') AS INTEGER) * CASE WHEN " + t +
           " GLOB '*.[0-9][0-9]' THEN 1 WHEN " + t + " GLOB '*.[0-9]' THEN 10 ELSE 100 END END";
}

// 1 when the summary marks a profit carry-over, as stmt::isPlCarryResume reads it.
std::string carryOf(const std::string& resume) {
    std::string any;
    for (auto w : stmt::plCarryWords()) any += (any.empty() ? "" : " OR ") + ("INSTR(" + resume + ", '" + std::string(w) + "') > 0");
    return "IFNULL(" + any + ", 0)";
}

std::string auditedOf(const std::string& status) { return "IFNULL(" + status + " = 1, 0)"; }

// What the sums take of one line `e` of voucher `v`: the key's columns, the side and the cents.
std::string lineColumns(const std::string& e, const std::string& v) {
    return v + ".tax_id AS tax_id, " + v + ".period AS period, " + e + ".class_id AS class_id, " + e +
           ".class_name AS class_name, " + carryOf(v + ".resume") + " AS carry, " + auditedOf(v + ".audit_status") +
           " AS audited, IFNULL(CAST(" + e + ".class_side AS INTEGER), 0) <> 0 AS credit, " + centsOf(e + ".amount") +
           " AS cents";
}

// The key and the counts and totals of rows with lineColumns, each multiplied by `sign`: summed
// and grouped by the key, or of each row on its own.
std::string sumsColumns(const std::string& sign, bool grouped) {
    auto total = [&](const std::string& x) { return sign + (grouped ? "SUM(" + x + ")" : "(" + x + ")"); };
    return std::string(kKey) + ", " + (grouped ? sign + "COUNT(*)" : sign + "1") + ", " +
           total("IFNULL(cents, 0) <> 0") + ", " + total("cents IS NULL") + ", " +
           total("CASE WHEN credit THEN 0 ELSE IFNULL(cents, 0) END") + ", " +
           total("CASE WHEN credit THEN IFNULL(cents, 0) ELSE 0 END");
}

// The line values are worked out in a subquery that SQLite must not merge into the outer one
// ("OFFSET 0"): merged, each use of the cents would repeat its whole expression, which every
// statement that writes lines compiles into its own program.
std::string unmerged(const std::string& select) { return "(" + select + " LIMIT -1 OFFSET 0)"; }

// The counts and totals of the live lines that `where` picks (every live line without one),
// grouped by the key.
std::string sumsSelect(const std::string& sign, const std::string& where = {}) {
    return "SELECT " + sumsColumns(sign, true) + " FROM " +
           unmerged("SELECT " + lineColumns("e", "v") +
                    " FROM local_voucher_entries e JOIN local_vouchers v ON v.id = e.voucher_id WHERE v.voided = 0" +
                    (where.empty() ? "" : " AND " + where)) +
           " GROUP BY " + kKey;
}

std::string columns() {
    return std::string(kTable) + " (" + kKey + ", lines, nonzero, odd, debit_cents, credit_cents)";
}

std::string upsert() {
    return std::string(" ON CONFLICT (") + kKey +
           ") DO UPDATE SET lines = lines + excluded.lines, nonzero = nonzero + excluded.nonzero, "
           "odd = odd + excluded.odd, debit_cents = debit_cents + excluded.debit_cents, "
           "credit_cents = credit_cents + excluded.credit_cents;";
}

// Adds (or takes away) the live lines that `where` picks.
std::string apply(const std::string& where, bool add) {
    return "INSERT INTO " + columns() + " " + sumsSelect(add ? "" : "-", where) + upsert();
}

// Adds (or takes away) one line, NEW or OLD: the row's own values, the voucher looked up by id.
// Every line written runs this, so it goes without a join and grouping.
std::string applyLine(const std::string& row, bool add) {
    return "INSERT INTO " + columns() + " SELECT " + sumsColumns(add ? "" : "-", false) + " FROM " +
           unmerged("SELECT " + lineColumns(row, "v") + " FROM local_vouchers v WHERE v.id = " + row +
                    ".voucher_id AND v.voided = 0") +
           " WHERE true" + upsert();
}

std::string dropEmpty(const std::string& where) {
    return std::string("DELETE FROM ") + kTable + " WHERE lines = 0 AND " + where + ";";
}

struct Object {
    const char* type;
    std::string name;
    std::string sql;
};

const std::vector<Object>& sumObjects() {
    static const std::vector<Object> kObjects = [] {
        const std::string lineCols = "voucher_id, class_id, class_name, class_side, amount";
        const std::string voucherCols = "tax_id, period, resume, audit_status, voided";
        const std::string voucherChanged = "OLD.tax_id IS NOT NEW.tax_id OR OLD.period IS NOT NEW.period OR "
                                           "OLD.voided IS NOT NEW.voided OR " +
                                           carryOf("OLD.resume") + " IS NOT " + carryOf("NEW.resume") + " OR " +
                                           auditedOf("OLD.audit_status") + " IS NOT " + auditedOf("NEW.audit_status");
        const std::string lineMonth =
            "(tax_id, period) IN (SELECT tax_id, period FROM local_vouchers WHERE id = OLD.voucher_id)";
        const std::string voucherMonth = "tax_id = OLD.tax_id AND period = OLD.period";
        auto trigger = [](const std::string& name, const std::string& when, const std::string& body) {
            return Object{"trigger", name, "CREATE TRIGGER " + name + " " + when + " BEGIN " + body + " END"};
        };
        // A month's kept cash flows go with any change of its vouchers or lines, of whatever
        // column: the flows depend on the lines' order, codes, names, sides and amounts and on
        // the voucher's summary.
        const std::string flowsTrigger = std::string(kFlows) + "_";
        auto dropFlowsOfLine = [](const std::string& row) {
            return std::string("DELETE FROM ") + kFlows +
                   " WHERE (tax_id, period) IN (SELECT tax_id, period FROM local_vouchers WHERE id = " + row +
                   ".voucher_id);";
        };
        auto dropFlowsOfVoucher = [](const std::string& row) {
            return std::string("DELETE FROM ") + kFlows + " WHERE tax_id = " + row + ".tax_id AND period = " + row +
                   ".period;";
        };
        // Every line of a voucher, live or trashed, has its key: (company, month, code as stored,
        // line id) of its voucher and itself; a line without a voucher has none, nor one where
        // any of the four is NULL (only tables made anew by some other tool have those).
        const std::string keysTrigger = std::string(kLineKeys) + "_";
        auto addLineKey = [](const std::string& row) {
            return std::string("INSERT OR IGNORE INTO ") + kLineKeys + " (tax_id, period, class_id, line_id) SELECT " +
                   "v.tax_id, v.period, " + row + ".class_id, " + row + ".id FROM local_vouchers v WHERE v.id = " + row +
                   ".voucher_id AND " + row + ".id IS NOT NULL AND " + row +
                   ".class_id IS NOT NULL AND v.tax_id IS NOT NULL AND v.period IS NOT NULL;";
        };
        auto dropLineKey = [](const std::string& row) {
            return std::string("DELETE FROM ") + kLineKeys + " WHERE tax_id = (SELECT tax_id FROM local_vouchers WHERE id = " +
                   row + ".voucher_id) AND period = (SELECT period FROM local_vouchers WHERE id = " + row +
                   ".voucher_id) AND class_id = " + row + ".class_id AND line_id = " + row + ".id;";
        };
        auto addVoucherKeys = [](const std::string& row) {
            return std::string("INSERT OR IGNORE INTO ") + kLineKeys + " (tax_id, period, class_id, line_id) SELECT " +
                   row + ".tax_id, " + row + ".period, e.class_id, e.id FROM local_voucher_entries e WHERE e.voucher_id = " +
                   row + ".id AND e.id IS NOT NULL AND e.class_id IS NOT NULL AND " + row + ".tax_id IS NOT NULL AND " + row +
                   ".period IS NOT NULL;";
        };
        auto dropVoucherKeys = [](const std::string& row) {
            return std::string("DELETE FROM ") + kLineKeys + " WHERE tax_id = " + row + ".tax_id AND period = " + row +
                   ".period AND (class_id, line_id) IN (SELECT class_id, id FROM local_voucher_entries WHERE voucher_id = " +
                   row + ".id);";
        };
        const std::string flowVoucherCols = "tax_id, period, resume, voided, voucher_no, id";
        std::string flowVoucherChanged;
        for (const char* c : {"tax_id", "period", "resume", "voided", "voucher_no", "id"})
            flowVoucherChanged += std::string(flowVoucherChanged.empty() ? "" : " OR ") + "OLD." + c + " IS NOT NEW." + c;
        return std::vector<Object>{
            {"table", kTable,
             std::string("CREATE TABLE ") + kTable +
                 " (tax_id TEXT NOT NULL, period TEXT NOT NULL, class_id TEXT NOT NULL, class_name TEXT NOT NULL, "
                 "carry INTEGER NOT NULL, audited INTEGER NOT NULL, lines INTEGER NOT NULL, nonzero INTEGER NOT "
                 "NULL, odd INTEGER NOT NULL, debit_cents INTEGER NOT NULL, credit_cents INTEGER NOT NULL, "
                 "PRIMARY KEY (" + kKey + ")) WITHOUT ROWID"},
            {"table", kStamp,
             std::string("CREATE TABLE ") + kStamp + " (id INTEGER PRIMARY KEY CHECK (id = 1), format INTEGER NOT NULL)"},
            trigger("local_line_sums_line_insert", "AFTER INSERT ON local_voucher_entries",
                    applyLine("NEW", true)),
            trigger("local_line_sums_line_delete", "BEFORE DELETE ON local_voucher_entries",
                    applyLine("OLD", false) + " " + dropEmpty(lineMonth)),
            trigger("local_line_sums_line_before_update",
                    "BEFORE UPDATE OF " + lineCols + " ON local_voucher_entries", applyLine("OLD", false)),
            trigger("local_line_sums_line_after_update", "AFTER UPDATE OF " + lineCols + " ON local_voucher_entries",
                    applyLine("NEW", true) + " " + dropEmpty(lineMonth)),
            trigger("local_line_sums_voucher_insert", "AFTER INSERT ON local_vouchers",
                    apply("e.voucher_id = NEW.id", true)),
            trigger("local_line_sums_voucher_delete", "BEFORE DELETE ON local_vouchers",
                    apply("e.voucher_id = OLD.id", false) + " " + dropEmpty(voucherMonth)),
            trigger("local_line_sums_voucher_before_update",
                    "BEFORE UPDATE OF " + voucherCols + " ON local_vouchers WHEN " + voucherChanged,
                    apply("e.voucher_id = OLD.id", false)),
            trigger("local_line_sums_voucher_after_update",
                    "AFTER UPDATE OF " + voucherCols + " ON local_vouchers WHEN " + voucherChanged,
                    apply("e.voucher_id = NEW.id", true) + " " + dropEmpty(voucherMonth)),
            {"table", kLineKeys,
             std::string("CREATE TABLE ") + kLineKeys +
                 " (tax_id TEXT NOT NULL, period TEXT NOT NULL, class_id TEXT NOT NULL, line_id INTEGER NOT NULL, "
                 "PRIMARY KEY (tax_id, period, class_id, line_id)) WITHOUT ROWID"},
            trigger(keysTrigger + "line_insert", "AFTER INSERT ON local_voucher_entries", addLineKey("NEW")),
            trigger(keysTrigger + "line_delete", "AFTER DELETE ON local_voucher_entries", dropLineKey("OLD")),
            trigger(keysTrigger + "line_update",
                    "AFTER UPDATE OF id, voucher_id, class_id ON local_voucher_entries WHEN OLD.id IS NOT NEW.id OR "
                    "OLD.voucher_id IS NOT NEW.voucher_id OR OLD.class_id IS NOT NEW.class_id",
                    dropLineKey("OLD") + " " + addLineKey("NEW")),
            trigger(keysTrigger + "voucher_insert", "AFTER INSERT ON local_vouchers", addVoucherKeys("NEW")),
            trigger(keysTrigger + "voucher_delete", "AFTER DELETE ON local_vouchers", dropVoucherKeys("OLD")),
            trigger(keysTrigger + "voucher_update",
                    "AFTER UPDATE OF id, tax_id, period ON local_vouchers WHEN OLD.id IS NOT NEW.id OR "
                    "OLD.tax_id IS NOT NEW.tax_id OR OLD.period IS NOT NEW.period",
                    dropVoucherKeys("OLD") + " " + addVoucherKeys("NEW")),
            {"table", kFlows,
             std::string("CREATE TABLE ") + kFlows +
                 " (tax_id TEXT NOT NULL, period TEXT NOT NULL, flows TEXT NOT NULL, PRIMARY KEY (tax_id, period)) "
                 "WITHOUT ROWID"},
            trigger(flowsTrigger + "line_insert", "AFTER INSERT ON local_voucher_entries", dropFlowsOfLine("NEW")),
            trigger(flowsTrigger + "line_delete", "AFTER DELETE ON local_voucher_entries", dropFlowsOfLine("OLD")),
            trigger(flowsTrigger + "line_update", "AFTER UPDATE ON local_voucher_entries",
                    dropFlowsOfLine("OLD") + " " + dropFlowsOfLine("NEW")),
            trigger(flowsTrigger + "voucher_insert", "AFTER INSERT ON local_vouchers", dropFlowsOfVoucher("NEW")),
            trigger(flowsTrigger + "voucher_delete", "AFTER DELETE ON local_vouchers", dropFlowsOfVoucher("OLD")),
            trigger(flowsTrigger + "voucher_update",
                    "AFTER UPDATE OF " + flowVoucherCols + " ON local_vouchers WHEN " + flowVoucherChanged,
                    dropFlowsOfVoucher("OLD") + " " + dropFlowsOfVoucher("NEW")),
        };
    }();
    return kObjects;
}

// About how many lines the file holds, without counting them: ids are handed out in order.
int64_t lineCountEstimate(sql::Database& db) {
    auto st = db.prepare("SELECT IFNULL(MAX(id) - MIN(id) + 1, 0) FROM local_voucher_entries");
    return st.step() ? st.int64(0) : 0;
}

// SQLite's progress hook on `db` while it lives: `tick` every kStepsPerHook virtual-machine steps.
constexpr int kStepsPerHook = 100000;
// What sorting and writing one line's key takes, measured on generated books (a guess is fine:
// it only paces the progress told).
constexpr int64_t kKeyStepsPerLine = 36;
class ProgressHook {
public:
    ProgressHook(sql::Database& db, std::function<int()>* tick) : db_(db) {
        if (tick) sqlite3_progress_handler(db_.handle(), kStepsPerHook, &ProgressHook::call, tick);
    }
    ~ProgressHook() { sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr); }
    ProgressHook(const ProgressHook&) = delete;
    ProgressHook& operator=(const ProgressHook&) = delete;

private:
    static int call(void* tick) { return (*static_cast<std::function<int()>*>(tick))(); }
    sql::Database& db_;
};

// The keys every line with a voucher has.
std::string lineKeysSelect() {
    return "SELECT v.tax_id, v.period, e.class_id, e.id FROM local_voucher_entries e JOIN local_vouchers v ON v.id = "
           "e.voucher_id WHERE e.id IS NOT NULL AND e.class_id IS NOT NULL AND v.tax_id IS NOT NULL AND v.period IS NOT "
           "NULL";
}

// `select` binds the tax id as its one parameter when one is given.
std::vector<Row> readRows(sql::Database& db, const std::string& select, const std::string& taxId) {
    auto st = db.prepare("SELECT * FROM (" + select + ") ORDER BY " + kKey);
    if (!taxId.empty()) st.bind(1, taxId);
    std::vector<Row> out;
    while (st.step())
        out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.int64(4), st.int64(5), st.int64(6),
                       st.int64(7), st.int64(8), st.int64(9), st.int64(10)});
    return out;
}

}  // namespace

bool isCurrent(sql::Database& db) {
    try {
        // One pass over the schema: a lookup per object costs more than reading them all.
        std::unordered_map<std::string, std::string> stored;
        auto st = db.prepare("SELECT type, name, sql FROM sqlite_master WHERE name LIKE 'local\\_line\\_sums%' ESCAPE '\\'");
        while (st.step()) stored.emplace(st.text(0) + '\0' + st.text(1), st.isNull(2) ? std::string() : st.text(2));
        for (const auto& o : sumObjects()) {
            const auto it = stored.find(std::string(o.type) + '\0' + o.name);
            if (it == stored.end() || it->second != o.sql) return false;
        }
        auto stamp = db.prepare(std::string("SELECT format FROM ") + kStamp + " WHERE id = 1");
        return stamp.step() && stamp.int64(0) == kFormat;
    } catch (const sql::SqliteError&) {
        return false;
    }
}

void strip(sql::Database& db) {
    const auto& all = sumObjects();
    // Triggers first: they name the table.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        db.exec(std::string("DROP ") + it->type + " IF EXISTS " + it->name);
    // The sums of format 1 read the lines through a view.
    db.exec("DROP VIEW IF EXISTS local_line_sum_rows");
}

namespace {

// Every company's months as kept cash flows, a year of a company at a time: the first cash-flow
// statement of a restored or older file then reads them as any other file's does.
void fillCashFlows(sql::Database& db, const Progress& progress) {
    std::vector<std::pair<std::string, std::string>> months;
    {
        auto st = db.prepare(std::string("SELECT DISTINCT tax_id, period FROM ") + kTable + " ORDER BY tax_id, period");
        while (st.step()) months.emplace_back(st.text(0), st.text(1));
    }
    for (size_t from = 0; from < months.size();) {
        const auto& [taxId, first] = months[from];
        std::vector<std::string> year;
        size_t to = from;
        for (; to < months.size() && months[to].first == taxId && months[to].second.substr(0, 4) == first.substr(0, 4);
             ++to)
            year.push_back(months[to].second);
        storeCashFlows(db, stmt::cashFlowsFromLines(db, taxId, year));
        if (progress) progress(static_cast<int>(90 + 10 * to / months.size()));
        from = to;
    }
}

}  // namespace

void rebuild(sql::Database& db, const Progress& progress) {
    std::optional<sql::Transaction> tx;
    if (!db.inTransaction()) tx.emplace(db);
    // The pass over the lines is about half the work, the sorted keys a little less, the
    // months' cash flows the rest.
    const Progress linesPass = progress ? Progress([&](int p) { progress(p * 45 / 100); }) : Progress();
    const std::vector<Row> rows = rowsFromLines(db, {}, linesPass);
    db.exec(std::string("DELETE FROM ") + kTable);
    dropCashFlows(db);
    auto st = db.prepare("INSERT INTO " + columns() + " VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (const auto& r : rows) {
        st.reset();
        st.bindAll(r.taxId, r.period, r.classId, r.className, r.carry, r.audited, r.lines, r.nonzero, r.odd,
                   r.debitCents, r.creditCents);
        st.exec();
    }
    db.exec(std::string("DELETE FROM ") + kLineKeys);
    // Sorted, the keys go in as a B-tree is best filled. One statement tells no progress of its
    // own: SQLite's progress hook counts its steps against what a line usually takes.
    {
        const int64_t lines = lineCountEstimate(db);
        int64_t calls = 0;
        int told = 45;
        std::function<int()> tick = [&] {
            const int64_t p = 45 + 45 * ++calls * kStepsPerHook / std::max<int64_t>(1, lines * kKeyStepsPerLine);
            if (p > told && p < 90) progress(told = static_cast<int>(p));
            return 0;
        };
        ProgressHook hook(db, progress ? &tick : nullptr);
        db.exec(std::string("INSERT INTO ") + kLineKeys + " (tax_id, period, class_id, line_id) " + lineKeysSelect() +
                " ORDER BY 1, 2, 3, 4");
    }
    fillCashFlows(db, progress);
    if (tx) tx->commit();
    if (progress) progress(100);
}

void ensure(sql::Database& db, const Progress& progress) {
    if (isCurrent(db)) return;
    std::optional<sql::Transaction> tx;
    if (!db.inTransaction()) tx.emplace(db, sql::Transaction::Mode::Exclusive);
    strip(db);
    for (const auto& o : sumObjects()) db.exec(o.sql);
    rebuild(db, progress);
    db.prepare(std::string("INSERT INTO ") + kStamp + " (id, format) VALUES (1, ?)").bind(1, kFormat).exec();
    if (tx) tx->commit();
}

bool lineKeysHold(sql::Database& db) {
    auto st = db.prepare(std::string("SELECT EXISTS (") + lineKeysSelect() + " EXCEPT SELECT tax_id, period, class_id, line_id FROM " +
                         kLineKeys + ") OR EXISTS (SELECT tax_id, period, class_id, line_id FROM " + kLineKeys +
                         " EXCEPT " + lineKeysSelect() + ")");
    return st.step() && st.int64(0) == 0;
}

std::vector<Row> storedRows(sql::Database& db, const std::string& taxId) {
    return readRows(db,
                    std::string("SELECT ") + kKey + ", lines, nonzero, odd, debit_cents, credit_cents FROM " + kTable +
                        (taxId.empty() ? "" : " WHERE tax_id = ?"),
                    taxId);
}

std::vector<Row> rowsFromLines(sql::Database& db, const std::string& taxId, const Progress& progress) {
    const int64_t estimate = progress ? lineCountEstimate(db) : 0;
    int64_t seen = 0;
    // One pass over the live lines, summed here: grouping them in SQL sorts every line, which on
    // big books takes several times as long. The flags come from the triggers' own expressions;
    // the cents from the builders' reader, which the triggers' expression follows.
    auto st = db.prepare("SELECT v.tax_id, v.period, e.class_id, e.class_name, " + carryOf("v.resume") + ", " +
                         auditedOf("v.audit_status") + ", IFNULL(CAST(e.class_side AS INTEGER), 0) <> 0, e.amount " +
                         "FROM local_voucher_entries e JOIN local_vouchers v ON v.id = e.voucher_id " +
                         "WHERE v.voided = 0" + (taxId.empty() ? "" : " AND v.tax_id = ?"));
    if (!taxId.empty()) st.bind(1, taxId);
    std::unordered_map<std::string, Row> groups;
    std::string key;
    while (st.step()) {
        if (progress && ++seen % 65536 == 0) progress(static_cast<int>(std::min<int64_t>(99, 100 * seen / std::max<int64_t>(1, estimate))));
        Row r{st.text(0), st.text(1), st.text(2), st.text(3), st.int64(4), st.int64(5)};
        key.clear();
        for (const std::string* part : {&r.taxId, &r.period, &r.classId, &r.className}) {
            key += *part;
            key += '\0';
        }
        key += static_cast<char>('0' + r.carry);
        key += static_cast<char>('0' + r.audited);
        auto [it, added] = groups.try_emplace(key, std::move(r));
        Row& g = it->second;
        ++g.lines;
        int64_t cents = 0;
        if (st.isNull(7) || !stmt::plainCents(st.text(7), cents)) {
            ++g.odd;
            continue;
        }
        if (cents != 0) ++g.nonzero;
        (st.int64(6) != 0 ? g.creditCents : g.debitCents) += cents;
    }
    std::vector<Row> out;
    out.reserve(groups.size());
    for (auto& [k, r] : groups) out.push_back(std::move(r));
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        return std::tie(a.taxId, a.period, a.classId, a.className, a.carry, a.audited) <
               std::tie(b.taxId, b.period, b.classId, b.className, b.carry, b.audited);
    });
    return out;
}

namespace {

// The flows as text, each value in its shortest round-trip form: read back bit for bit.
std::string flowsText(const MonthFlows& f) {
    std::string s;
    for (double v : f) {
        if (!s.empty()) s += ' ';
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        s.append(buf, ec == std::errc() ? end : buf);
    }
    return s;
}

std::optional<MonthFlows> parseFlows(const std::string& s) {
    MonthFlows f{};
    const char* p = s.data();
    const char* end = p + s.size();
    for (size_t i = 0; i < f.size(); ++i) {
        if (i > 0) {
            if (p == end || *p != ' ') return std::nullopt;
            ++p;
        }
        const auto [next, ec] = std::from_chars(p, end, f[i]);
        if (ec != std::errc()) return std::nullopt;
        p = next;
    }
    if (p != end) return std::nullopt;
    return f;
}

}  // namespace

std::optional<MonthFlows> storedCashFlows(sql::Database& db, const std::string& taxId, const std::string& period) {
    auto& st = db.cached(std::string("SELECT flows FROM ") + kFlows + " WHERE tax_id = ? AND period = ?");
    st.bindAll(taxId, period);
    std::optional<MonthFlows> out;
    if (st.step() && !st.isNull(0)) out = parseFlows(st.text(0));
    // Left reset: a kept statement still on its row holds its read open, and the connection
    // then refuses to (re)define a function, as a keyword search does.
    st.reset();
    return out;
}

std::vector<CashFlowMonth> storedCashFlows(sql::Database& db) {
    auto st = db.prepare(std::string("SELECT tax_id, period, flows FROM ") + kFlows + " ORDER BY tax_id, period");
    std::vector<CashFlowMonth> out;
    while (st.step()) {
        // An unreadable row reads as NaN, equal to no month's flows.
        MonthFlows bad{};
        bad.fill(std::numeric_limits<double>::quiet_NaN());
        out.push_back({st.text(0), st.text(1), parseFlows(st.text(2)).value_or(bad)});
    }
    return out;
}

void storeCashFlows(sql::Database& db, const std::vector<CashFlowMonth>& months) {
    auto& st = db.cached(std::string("INSERT OR REPLACE INTO ") + kFlows + " (tax_id, period, flows) VALUES (?, ?, ?)");
    for (const auto& m : months) {
        st.reset();
        st.bindAll(m.taxId, m.period, flowsText(m.flows));
        st.exec();
    }
}

void dropCashFlows(sql::Database& db, const std::vector<CashFlowMonth>& months) {
    auto& st = db.cached(std::string("DELETE FROM ") + kFlows + " WHERE tax_id = ? AND period = ?");
    for (const auto& m : months) {
        st.reset();
        st.bindAll(m.taxId, m.period);
        st.exec();
    }
}

void dropCashFlows(sql::Database& db) { db.exec(std::string("DELETE FROM ") + kFlows); }

}  // namespace tavrino::line_sums
