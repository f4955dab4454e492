// Client companies: list, read, upsert with protected portal passwords, delete.
#include "local/ledger_company_month.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/date_rule.h"
#include "util/data_protector.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {
namespace {

// rowJson reads these by position, so this order must match kNames and kIsZeroCol.
constexpr const char* kCompanyColumns =
    "tax_id, company_name, tax_type, company_person, company_industry, accounting_standard, enable_period, "
    "tax_login_password, personal_tax_password, business_login_password, legal_id_no, legal_mobile, legal_hire_date, "
    "is_zero, created_at";
constexpr const char* kNames[] = {"tax_id",          "company_name",        "tax_type",
                                  "company_person",  "company_industry",    "accounting_standard",
                                  "enable_period",   "tax_login_password",  "personal_tax_password",
                                  "business_login_password", "legal_id_no", "legal_mobile",
                                  "legal_hire_date", "is_zero",             "created_at"};
// Index of is_zero in both column lists above.
constexpr int kIsZeroCol = 13;

// The selected row as column -> value (NULL stays null; is_zero a number when it is one).
Json rowJson(const sql::Statement& st) {
    Json row = Json::object();
    for (int c = 0; c < static_cast<int>(std::size(kNames)); ++c) {
        if (st.isNull(c)) {
            row[kNames[c]] = nullptr;
        } else if (c == kIsZeroCol) {
            try {
                // is_zero is sent as a number when it reads as an integer; if that read throws
                // RecordFormatError, the stored text is kept instead.
                row[kNames[c]] = st.int64(c);
            } catch (const RecordFormatError&) {
                row[kNames[c]] = st.text(c);
            }
        } else {
            // Every other column is passed as stored text, password columns included; the
            // protector reaches CompanyItem::fromLocalRow together with the row.
            row[kNames[c]] = st.text(c);
        }
    }
    return row;
}

}  // namespace

std::vector<CompanyItem> LocalLedger::listCompanies(const std::string& keyword) {
    auto& d = db();
    // A blank keyword lists every company, with no WHERE clause and nothing to bind.
    const bool filtered = !isBlank(keyword);
    auto st = d.prepare(std::string("SELECT ") + kCompanyColumns + " FROM local_companies" +
                        (filtered ? " WHERE company_name LIKE ? ESCAPE '\\' OR tax_id LIKE ? ESCAPE '\\'" : "") +
                        " ORDER BY company_name COLLATE NOCASE");
    if (filtered) {
        // Matched literally: % and _ typed in the search box are not wildcards.
        const std::string pattern = "%" + escapeLike(keyword) + "%";
        st.bindAll(pattern, pattern);
    }
    std::vector<CompanyItem> out;
    while (st.step()) out.push_back(CompanyItem::fromLocalRow(rowJson(st), protector_.get()));
    return out;
}

std::optional<Json> LocalLedger::getLocalCompany(const std::string& taxId) {
    auto st = db().prepare(std::string("SELECT ") + kCompanyColumns + " FROM local_companies WHERE tax_id = ? LIMIT 1");
    st.bind(1, taxId);
    // An unknown tax id gives nullopt, which upsertCompany uses to tell a new company from one
    // already stored.
    if (!st.step()) return std::nullopt;
    return rowJson(st);
}

void LocalLedger::upsertCompany(const std::string& companyName, const std::string& taxId, const CompanyFields& f) {
    // The tax id is trimmed before both the lookup and the write, so " 123 " and "123" address the
    // same row.
    const std::string tax = trim(taxId);
    const std::optional<Json> stored = getLocalCompany(tax);
    auto& d = db();
    // For a new company, every kept value is empty text.
    auto keep = [&](const char* column) { return stored ? jsonText(*stored, column) : std::string(); };
    auto text = [&](const std::optional<std::string>& given, const char* column) {
        // A field that is set replaces the stored value even when it is empty text; only an unset
        // field keeps the stored one.
        return given ? *given : keep(column);
    };
    // Given passwords are protected; a kept one that an earlier version stored in the clear is
    // protected now, on this write of the company.
    auto secret = [&](const std::optional<std::string>& given, const char* column) {
        const std::string value = given ? *given : keep(column);
        // Empty values and values already protected are written as they are; with no protector,
        // passwords are written as given.
        if (!protector_ || value.empty() || DataProtector::isProtected(value)) return value;
        return protector_->protect(value);
    };
    // A start month is a real month, stored normalised; a blank one stays blank.
    const std::optional<std::string> enablePeriod =
        f.enablePeriod && !isBlank(*f.enablePeriod)
            ? std::optional<std::string>(requireMonth(*f.enablePeriod, kEnablePeriodRefusal))
            : f.enablePeriod;
    // The order is the given value, then the stored value, then 0 for a new company.
    const int64_t isZero = f.isZero ? *f.isZero : (stored ? jsonInt(*stored, "is_zero", 0) : 0);
    // created_at survives the row replacement below, so the first write time stays; a missing or
    // empty value becomes the current time.
    const std::string createdAt = stored && !keep("created_at").empty() ? keep("created_at") : nowIso();

    // INSERT OR REPLACE rewrites the whole row, so every column must be supplied; any column not
    // carried over from stored above would be written blank.
    d.prepare(
         "INSERT OR REPLACE INTO local_companies (tax_id, company_name, tax_type, company_person, company_industry, "
         "accounting_standard, enable_period, tax_login_password, personal_tax_password, business_login_password, "
         "legal_id_no, legal_mobile, legal_hire_date, is_zero, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bindAll(tax, trim(companyName), text(f.taxType, "tax_type"), text(f.companyPerson, "company_person"),
                 text(f.companyIndustry, "company_industry"), text(f.accountingStandard, "accounting_standard"),
                 text(enablePeriod, "enable_period"), secret(f.taxLoginPassword, "tax_login_password"),
                 secret(f.personalTaxPassword, "personal_tax_password"),
                 secret(f.businessLoginPassword, "business_login_password"), text(f.legalIdNo, "legal_id_no"),
                 text(f.legalMobile, "legal_mobile"), text(f.legalHireDate, "legal_hire_date"), isZero, createdAt)
        .exec();
}

void LocalLedger::deleteCompany(const std::string& taxId) {
    auto& d = db();
    // Both deletes run inside one transaction, committed only after the second delete. Vouchers
    // and periods of the tax id are not touched here.
    sql::Transaction tx(d);
    d.prepare("DELETE FROM local_companies WHERE tax_id = ?").bind(1, taxId).exec();
    d.prepare("DELETE FROM local_todos WHERE tax_id = ?").bind(1, taxId).exec();
    tx.commit();
}

// Returns the earliest normalised month among non-voided vouchers, or empty text when there are
// none; unlike listPeriodSummaries, deleted_at is not checked.
std::string firstVoucherMonth(LocalLedger& ledger, const std::string& taxId) {
    auto st = ledger.db().prepare("SELECT DISTINCT period FROM local_vouchers WHERE tax_id = ? AND voided = 0");
    st.bind(1, taxId);
    std::string first;
    while (st.step()) {
        // A stored text that names no month bounds nothing.
        const std::string month = PeriodUtil::normalize(st.text(0));
        if (!month.empty() && (first.empty() || month < first)) first = month;
    }
    return first;
}

std::string checkedMonthText(const std::string& period) {
    const std::string month = PeriodUtil::normalize(period);
    // Text that PeriodUtil::normalize cannot read as a month is refused with kInvalidMonth.
    if (month.empty()) throw LedgerError(kInvalidMonth);
    return month;
}

std::string checkedCompanyMonth(LocalLedger& ledger, const std::string& taxId, const std::string& period,
                                bool notAfterCurrent) {
    // A blank tax id counts as not in the books, and no query is made.
    const std::optional<Json> company = isBlank(taxId) ? std::nullopt : ledger.getLocalCompany(taxId);
    if (!company) throw LedgerError(kCompanyNotInBooks);
    const std::string month = checkedMonthText(period);
    // An enable_period that is blank or unreadable as a month counts as unset.
    const std::string start = PeriodUtil::normalize(jsonText(*company, "enable_period"));
    if (!start.empty()) {
        // When a start month is set, it alone bounds months from below, and the voucher-based
        // bound is skipped.
        if (PeriodUtil::isBeforeEnable(month, start))
            throw LedgerError("属期 " + month + " 早于企业启用期间 " + start);
    } else if (notAfterCurrent) {
        // Without a start month the service's books begin where their vouchers do: a month before
        // any of them ("0000-01") is no month of this company's books, and books with neither give
        // it no month at all. (A page's months come from its own picker.)
        const std::string first = firstVoucherMonth(ledger, taxId);
        if (first.empty()) throw LedgerError(kNoStartMonth);
        // For example, month "2023-10" against a first voucher month of "2023-11" is refused.
        if (PeriodUtil::compare(month, first) < 0)
            throw LedgerError("属期 " + month + " 早于企业最早记账月份 " + first + "（未设置启用期间）");
    }
    // When notAfterCurrent is false, only the start-month check and the month format apply, so
    // future months pass.
    if (notAfterCurrent) {
        const std::string current = PeriodUtil::currentMonth();
        if (PeriodUtil::compare(month, current) > 0) throw LedgerError("属期 " + month + " 晚于当前月份 " + current);
    }
    // Returns the normalised month, so callers work with one form of it.
    return month;
}

}  // namespace tavrino
