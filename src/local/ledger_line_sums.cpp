// The per-month line sums: their objects in the file, the stamp, the rebuild and the reads.
#include "local/ledger_line_sums.h"

#include <optional>

#include "local/ledger_statements_internal.h"
#include "local/sqlite.h"

namespace tavrino::line_sums {
namespace {

// Raised whenever what the triggers keep or how they read a line changes: a file stamped with
// another number is rebuilt at open.
constexpr int64_t kFormat = 1;

constexpr const char* kTable = "local_line_sums";
constexpr const char* kStamp = "local_line_sums_stamp";
constexpr const char* kView = "local_line_sum_rows";
constexpr const char* kKey = "tax_id, period, class_id, class_name, carry, audited";

// Whole cents of an amount text the builders' fast reader takes ("[-]digits[.d[d]]", at most 13
// whole digits), the same number it reads; NULL for any other text, which the readers then sum
// from the lines themselves. Built-in SQL only: the triggers must run in any build and tool.
std::string centsOf(const std::string& amount) {
    const std::string t = "CAST(" + amount + " AS TEXT)";
    const std::string neg = "(SUBSTR(" + t + ", 1, 1) = '-')";
    const std::string b = "SUBSTR(" + t + ", 1 + " + neg + ")";
    const std::string dot = "INSTR(" + b + ", '.')";
    const std::string plain = b + " GLOB '[0-9]*' AND " + b + " NOT GLOB '*[^0-9.]*' AND ((" + dot +
                              " = 0 AND LENGTH(" + b + ") <= 13) OR (" + dot + " BETWEEN 2 AND 14 AND LENGTH(" + b +
                              ") - " + dot + " BETWEEN 1 AND 2 AND SUBSTR(" + b + ", " + dot + " + 1) NOT GLOB '*.*'))";
    const std::string whole =
        "CAST(SUBSTR(" + b + ", 1, CASE WHEN " + dot + " = 0 THEN 13 ELSE " + dot + " - 1 END) AS INTEGER)";
    const std::string part = "CASE WHEN " + dot + " = 0 THEN 0 ELSE CAST(SUBSTR(SUBSTR(" + b + ", " + dot +
                             " + 1) || '0', 1, 2) AS INTEGER) END";
    return "CASE WHEN " + plain + " THEN (1 - 2 * " + neg + ") * (" + whole + " * 100 + " + part + ") END";
}

// 1 when the summary marks a profit carry-over, as stmt::isPlCarryResume reads it.
std::string carryOf(const std::string& resume) {
    std::string any;
    for (auto w : stmt::plCarryWords()) any += (any.empty() ? "" : " OR ") + ("INSTR(" + resume + ", '" + std::string(w) + "') > 0");
    return "IFNULL(" + any + ", 0)";
}

std::string auditedOf(const std::string& status) { return "IFNULL(" + status + " = 1, 0)"; }

std::string viewSql() {
    return std::string("CREATE VIEW ") + kView +
           " AS SELECT e.id AS line_id, e.voucher_id AS voucher_id, v.tax_id AS tax_id, v.period AS period, "
           "e.class_id AS class_id, e.class_name AS class_name, " +
           carryOf("v.resume") + " AS carry, " + auditedOf("v.audit_status") +
           " AS audited, IFNULL(CAST(e.class_side AS INTEGER), 0) <> 0 AS credit, " + centsOf("e.amount") +
           " AS cents FROM local_voucher_entries e JOIN local_vouchers v ON v.id = e.voucher_id WHERE v.voided = 0";
}

// The grouped columns of the view's rows, each count and total multiplied by `sign`.
std::string sumsSelect(const std::string& sign) {
    return std::string("SELECT ") + kKey + ", " + sign + "COUNT(*), " + sign + "SUM(IFNULL(cents, 0) <> 0), " + sign +
           "SUM(cents IS NULL), " + sign + "SUM(CASE WHEN credit THEN 0 ELSE IFNULL(cents, 0) END), " + sign +
           "SUM(CASE WHEN credit THEN IFNULL(cents, 0) ELSE 0 END) FROM " + kView;
}

std::string columns() {
    return std::string(kTable) + " (" + kKey + ", lines, nonzero, odd, debit_cents, credit_cents)";
}

// Adds (or takes away) the view's rows that `where` picks.
std::string apply(const std::string& where, bool add) {
    return "INSERT INTO " + columns() + " " + sumsSelect(add ? "" : "-") + " WHERE " + where + " GROUP BY " + kKey +
           " ON CONFLICT (" + kKey +
           ") DO UPDATE SET lines = lines + excluded.lines, nonzero = nonzero + excluded.nonzero, "
           "odd = odd + excluded.odd, debit_cents = debit_cents + excluded.debit_cents, "
           "credit_cents = credit_cents + excluded.credit_cents;";
}

std::string dropEmpty(const std::string& where) {
    return std::string("DELETE FROM ") + kTable + " WHERE lines = 0 AND " + where + ";";
}

struct Object {
    const char* type;
    std::string name;
    std::string sql;
};

const std::vector<Object>& objects() {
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
        return std::vector<Object>{
            {"table", kTable,
             std::string("CREATE TABLE ") + kTable +
                 " (tax_id TEXT NOT NULL, period TEXT NOT NULL, class_id TEXT NOT NULL, class_name TEXT NOT NULL, "
                 "carry INTEGER NOT NULL, audited INTEGER NOT NULL, lines INTEGER NOT NULL, nonzero INTEGER NOT "
                 "NULL, odd INTEGER NOT NULL, debit_cents INTEGER NOT NULL, credit_cents INTEGER NOT NULL, "
                 "PRIMARY KEY (" + kKey + ")) WITHOUT ROWID"},
            {"table", kStamp,
             std::string("CREATE TABLE ") + kStamp + " (id INTEGER PRIMARY KEY CHECK (id = 1), format INTEGER NOT NULL)"},
            {"view", kView, viewSql()},
            trigger("local_line_sums_line_insert", "AFTER INSERT ON local_voucher_entries",
                    apply("line_id = NEW.id", true)),
            trigger("local_line_sums_line_delete", "BEFORE DELETE ON local_voucher_entries",
                    apply("line_id = OLD.id", false) + " " + dropEmpty(lineMonth)),
            trigger("local_line_sums_line_before_update",
                    "BEFORE UPDATE OF " + lineCols + " ON local_voucher_entries", apply("line_id = OLD.id", false)),
            trigger("local_line_sums_line_after_update", "AFTER UPDATE OF " + lineCols + " ON local_voucher_entries",
                    apply("line_id = NEW.id", true) + " " + dropEmpty(lineMonth)),
            trigger("local_line_sums_voucher_insert", "AFTER INSERT ON local_vouchers",
                    apply("voucher_id = NEW.id", true)),
            trigger("local_line_sums_voucher_delete", "BEFORE DELETE ON local_vouchers",
                    apply("voucher_id = OLD.id", false) + " " + dropEmpty(voucherMonth)),
            trigger("local_line_sums_voucher_before_update",
                    "BEFORE UPDATE OF " + voucherCols + " ON local_vouchers WHEN " + voucherChanged,
                    apply("voucher_id = OLD.id", false)),
            trigger("local_line_sums_voucher_after_update",
                    "AFTER UPDATE OF " + voucherCols + " ON local_vouchers WHEN " + voucherChanged,
                    apply("voucher_id = NEW.id", true) + " " + dropEmpty(voucherMonth)),
        };
    }();
    return kObjects;
}

std::vector<Row> readRows(sql::Database& db, const std::string& select, const std::string& taxId) {
    auto st = db.prepare("SELECT * FROM (" + select + ")" + (taxId.empty() ? "" : " WHERE tax_id = ?") +
                         " ORDER BY " + kKey);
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
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
        for (const auto& o : objects()) {
            st.reset();
            st.bindAll(std::string(o.type), o.name);
            if (!st.step() || st.text(0) != o.sql) return false;
        }
        auto stamp = db.prepare(std::string("SELECT format FROM ") + kStamp + " WHERE id = 1");
        return stamp.step() && stamp.int64(0) == kFormat;
    } catch (const sql::SqliteError&) {
        return false;
    }
}

void strip(sql::Database& db) {
    const auto& all = objects();
    // Triggers first: they name the table and the view.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        db.exec(std::string("DROP ") + it->type + " IF EXISTS " + it->name);
}

void rebuild(sql::Database& db) {
    std::optional<sql::Transaction> tx;
    if (!db.inTransaction()) tx.emplace(db);
    db.exec(std::string("DELETE FROM ") + kTable);
    db.exec("INSERT INTO " + columns() + " " + sumsSelect("") + " GROUP BY " + kKey);
    if (tx) tx->commit();
}

void ensure(sql::Database& db) {
    if (isCurrent(db)) return;
    std::optional<sql::Transaction> tx;
    if (!db.inTransaction()) tx.emplace(db, sql::Transaction::Mode::Exclusive);
    strip(db);
    for (const auto& o : objects()) db.exec(o.sql);
    rebuild(db);
    db.prepare(std::string("INSERT INTO ") + kStamp + " (id, format) VALUES (1, ?)").bind(1, kFormat).exec();
    if (tx) tx->commit();
}

std::vector<Row> storedRows(sql::Database& db, const std::string& taxId) {
    return readRows(db, std::string("SELECT ") + kKey + ", lines, nonzero, odd, debit_cents, credit_cents FROM " + kTable,
                    taxId);
}

std::vector<Row> rowsFromLines(sql::Database& db, const std::string& taxId) {
    return readRows(db, sumsSelect("") + " GROUP BY " + kKey, taxId);
}

}  // namespace tavrino::line_sums
