// Declaration data kept locally first: the IIT roster, partners and registered report files.
#include "local/ledger_company_month.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/date_rule.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Trimmed text, or the default when trimming leaves nothing; e.g. a roster row with zzlx "  " is
// stored as "居民身份证".
std::string orDefaultText(std::string trimmed, const char* def) { return trimmed.empty() ? def : trimmed; }

// Every text field is trimmed, blank zzlx, sfgy, source and role get defaults, and updated_at
// takes the current time. INSERT OR REPLACE replaces a row that clashes with a unique constraint
// instead of failing.
void insertIitEmployee(sql::Database& db, const IitEmployeeRow& row) {
    db.prepare(R"(INSERT OR REPLACE INTO local_iit_employees
  (tax_id, period, xm, zzhm, lxdh, rzsgrq, zzlx, sfgy, source, role,
   sre, jbylaobxf, jbylbxf, sybxf, zfgjj, updated_at)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))")
        .bindAll(trim(row.tax_id), trim(row.period), trim(row.xm), trim(row.zzhm), trim(row.lxdh),
                 trim(row.rzsgrq), orDefaultText(trim(row.zzlx), "居民身份证"), orDefaultText(trim(row.sfgy), "雇员"),
                 orDefaultText(trim(row.source), "manual"), orDefaultText(trim(row.role), "employee"), row.sre,
                 row.jbylaobxf, row.jbylbxf, row.sybxf, row.zfgjj, nowIso())
        .exec();
}

}  // namespace

// Both keys are only trimmed here, while replaceIitEmployees stores the month returned by
// requireMonth, so a month spelled differently from that form finds no rows. Rows come in id
// order, i.e. the order they were inserted.
std::vector<IitEmployeeRow> LocalLedger::listIitEmployees(const std::string& period, const std::string& taxId) {
    auto st = db().prepare("SELECT * FROM local_iit_employees WHERE tax_id = ? AND period = ? ORDER BY id ASC");
    st.bindAll(trim(taxId), trim(period));
    std::vector<IitEmployeeRow> out;
    while (st.step()) out.push_back(IitEmployeeRow::fromLocalRow(st));
    return out;
}

void LocalLedger::replaceIitEmployees(const std::vector<IitEmployeeRow>& rows, const std::string& period,
                                      const std::string& taxId) {
    auto& d = db();
    // The month is checked before the transaction opens, so an invalid month throws with the
    // roster untouched.
    const std::string p = requireMonth(period, kInvalidMonth);
    const std::string t = trim(taxId);
    // One transaction: a failure half-way must not leave the period's roster partly written.
    sql::Transaction tx(d);
    // Replacing means deleting first: a stored row missing from `rows` is gone afterwards, and an
    // empty `rows` clears the period.
    d.prepare("DELETE FROM local_iit_employees WHERE tax_id = ? AND period = ?").bindAll(t, p).exec();
    for (const IitEmployeeRow& r : rows) {
        IitEmployeeRow copy = r;
        // The id is dropped so the database assigns a fresh one. tax_id and period are overwritten
        // with the call's values, so a row carrying other keys still lands in this company's
        // period.
        copy.id.reset();
        copy.tax_id = t;
        copy.period = p;
        insertIitEmployee(d, copy);
    }
    tx.commit();
}

std::vector<DeclarePartnerItem> LocalLedger::listDeclarePartners(const std::string& taxId) {
    auto st = db().prepare("SELECT * FROM local_declare_partners WHERE tax_id = ? ORDER BY id ASC");
    st.bindAll(trim(taxId));
    std::vector<DeclarePartnerItem> out;
    while (st.step()) out.push_back(DeclarePartnerItem::fromLocalRow(st));
    return out;
}

// Same replace-all pattern as the roster, but scoped to the company alone, with no month. Every
// row shares the one updated_at taken before the transaction.
void LocalLedger::replaceDeclarePartners(const std::vector<DeclarePartnerItem>& partners, const std::string& taxId) {
    auto& d = db();
    const std::string t = trim(taxId);
    const std::string now = nowIso();
    sql::Transaction tx(d);
    d.prepare("DELETE FROM local_declare_partners WHERE tax_id = ?").bindAll(t).exec();
    // Prepared once and reset before each partner instead of being prepared per row.
    auto ins = d.prepare(R"(INSERT OR REPLACE INTO local_declare_partners
  (tax_id, name, sfz, phone, email, join_date, salary, position, updated_at)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))");
    for (const DeclarePartnerItem& p : partners) {
        ins.reset();
        // A blank position defaults to "合伙人"; salary is stored as given.
        ins.bindAll(t, trim(p.name), trim(p.sfz), trim(p.phone), trim(p.email), trim(p.join_date), p.salary,
                    orDefaultText(trim(p.position), "合伙人"), now)
            .exec();
    }
    tx.commit();
}

std::vector<DeclareReportFile> LocalLedger::listDeclareReports(const std::string& period, const std::string& taxId) {
    // No ORDER BY, so the row order is whatever SQLite returns.
    auto st = db().prepare("SELECT * FROM local_declare_reports WHERE tax_id = ? AND period = ?");
    st.bindAll(trim(taxId), trim(period));
    std::vector<DeclareReportFile> out;
    while (st.step()) out.push_back(DeclareReportFile::fromLocalRow(st));
    return out;
}

void LocalLedger::upsertDeclareReport(const std::string& fileName, const std::string& filePath,
                                      const std::string& period, const std::string& reportType,
                                      const std::string& taxId) {
    // Only the month is validated. fileName and filePath are stored untrimmed, while the other
    // keys are trimmed. A second report with the same keys replaces the first if the table's
    // unique constraint covers them.
    const std::string month = requireMonth(period, kInvalidMonth);
    db().prepare(R"(INSERT OR REPLACE INTO local_declare_reports
  (tax_id, period, report_type, file_path, file_name, updated_at) VALUES (?, ?, ?, ?, ?, ?))")
        .bindAll(trim(taxId), month, trim(reportType), filePath, fileName, nowIso())
        .exec();
}

void LocalLedger::clearDeclareReport(const std::string& period, const std::string& reportType,
                                     const std::string& taxId) {
    // The month is only trimmed, not checked, so an invalid month simply deletes nothing.
    db().prepare("DELETE FROM local_declare_reports WHERE tax_id = ? AND period = ? AND report_type = ?")
        .bindAll(trim(taxId), trim(period), trim(reportType))
        .exec();
}

}  // namespace tavrino
