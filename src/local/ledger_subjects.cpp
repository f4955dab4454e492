// Base and company subject catalogues, code levels and ancestors, and the subject list of the books.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "local/ledger_subjects_internal.h"
#include "local/local_ledger.h"
#include "util/text.h"

namespace tavrino {

namespace {

// This column list is shared by the selects and the inserts. bindSubjectFields binds in the same
// order, so the two must change together.
constexpr const char* kSubjectColumns =
    "class_id, class_level, class_name_one, class_name_two, class_name_three, class_name_four, "
    "class_name_five, class_side, class_type, status";

// Binds the ten shared columns starting at parameter first, so callers can put other parameters
// around them: the tax id at 1, or the standard type at 11.
void bindSubjectFields(sql::Statement& st, int first, const SubjectItem& s) {
    st.bind(first, s.class_id)
        .bind(first + 1, s.class_level)
        .bind(first + 2, s.class_name_one)
        .bind(first + 3, s.class_name_two)
        .bind(first + 4, s.class_name_three)
        .bind(first + 5, s.class_name_four)
        .bind(first + 6, s.class_name_five)
        .bind(first + 7, s.class_side)
        .bind(first + 8, s.class_type)
        .bind(first + 9, s.status);
}

// Blank codes are skipped, and a stored level outside 1..5 is replaced by one inferred from the
// code.
void putMeta(SubjectMetaMap& map, const SubjectItem& s) {
    if (s.class_id.empty()) return;
    SubjectMeta m;
    m.level = s.class_level >= 1 && s.class_level <= 5 ? static_cast<int>(s.class_level)
                                                        : inferSubjectLevel(s.class_id);
    m.name = s.displayName();
    m.classType = s.class_type;
    map[s.class_id] = std::move(m);  // a later (company) entry keeps the key's first position
}

}  // namespace

namespace detail {

// Registers codes in the map's iteration order, which becomes the order in which ancestors are
// returned.
AncestorFinder::AncestorFinder(const SubjectMetaMap& meta) {
    for (const auto& [code, m] : meta) add(code);
}

// next_ advances even for blank codes, and emplace keeps the first position of a repeated code, so
// positions follow the input order.
void AncestorFinder::add(std::string_view known) {
    std::string k = trim(known);
    if (!k.empty()) firstPos_.emplace(std::move(k), next_);
    ++next_;
}

// Returns the known proper prefixes, ordered by their position in the known collection. It then
// appends the code cut at each length in kSubjectCodeCuts shorter than the code, skipping any cut
// already listed. For example, with known {"1001"} and code "100101", "1001" comes first.
std::vector<std::string> AncestorFinder::ancestors(std::string_view rawCode) const {
    const std::string code = trim(rawCode);
    std::vector<std::string> out;
    if (code.empty()) return out;
    // Known codes that are proper prefixes, in the known collection's order.
    std::vector<std::pair<size_t, size_t>> hits;  // (position, prefix length)
    // len stays below the code's size, so a code is never its own ancestor.
    for (size_t len = 1; len < code.size(); ++len) {
        auto it = firstPos_.find(code.substr(0, len));
        if (it != firstPos_.end()) hits.emplace_back(it->second, len);
    }
    std::sort(hits.begin(), hits.end());
    for (const auto& [pos, len] : hits) out.push_back(code.substr(0, len));
    // Cuts are measured in UTF-16 units rather than bytes, and the loop stops at the first cut not
    // shorter than the code.
    const size_t units = utf16Length(code);
    for (size_t cut : kSubjectCodeCuts) {
        if (units <= cut) break;
        std::string part = utf16Left(code, cut);
        if (std::find(out.begin(), out.end(), part) == out.end()) out.push_back(std::move(part));
    }
    return out;
}

}  // namespace detail

// Only status 0 rows are read. With a standard given, rows of standard 0 are also kept, and the
// parameter is bound only when that clause was added.
std::vector<SubjectItem> LocalLedger::listLocalBaseSubjects(std::optional<int64_t> standard) {
    auto& d = db();
    std::string q = std::string("SELECT ") + kSubjectColumns +
                    ", standard_type FROM local_base_subjects WHERE status = 0";
    if (standard) q += " AND (standard_type = 0 OR standard_type = ?)";
    q += " ORDER BY class_id ASC";
    auto st = d.prepare(q);
    if (standard) st.bind(1, *standard);
    std::vector<SubjectItem> out;
    while (st.step()) out.push_back(SubjectItem::fromLocalRow(st));
    return out;
}

std::vector<SubjectItem> LocalLedger::listLocalCompanySubjects(const std::string& taxId) {
    auto& d = db();
    auto st = d.prepare(std::string("SELECT ") + kSubjectColumns +
                        " FROM local_company_subjects WHERE tax_id = ? AND status = 0 ORDER BY class_id ASC");
    st.bind(1, trim(taxId));
    std::vector<SubjectItem> out;
    while (st.step()) out.push_back(SubjectItem::fromLocalRow(st));
    return out;
}

// The delete and all inserts run in one transaction, committed after the last insert. Blank codes
// are skipped.
void LocalLedger::replaceBaseSubjects(const std::vector<SubjectItem>& subjects) {
    auto& d = db();
    sql::Transaction tx(d);
    d.exec("DELETE FROM local_base_subjects");
    auto ins = d.prepare(std::string("INSERT OR REPLACE INTO local_base_subjects (") + kSubjectColumns +
                         ", standard_type) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (const auto& s : subjects) {
        if (isBlank(s.class_id)) continue;
        // The statement is reset before each rebind so the same prepared insert can run again.
        ins.reset();
        bindSubjectFields(ins, 1, s);
        ins.bind(11, s.standard_type);
        ins.exec();
    }
    tx.commit();
}

void LocalLedger::replaceCompanySubjects(const std::string& taxId, const std::vector<SubjectItem>& subjects) {
    const std::string tax = trim(taxId);
    // A blank tax id leaves the table untouched.
    if (tax.empty()) return;
    auto& d = db();
    sql::Transaction tx(d);
    d.prepare("DELETE FROM local_company_subjects WHERE tax_id = ?").bind(1, tax).exec();
    auto ins = d.prepare(std::string("INSERT OR REPLACE INTO local_company_subjects (tax_id, ") + kSubjectColumns +
                         ") VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (const auto& s : subjects) {
        if (isBlank(s.class_id)) continue;
        ins.reset();
        ins.bind(1, tax);
        bindSubjectFields(ins, 2, s);
        ins.exec();
    }
    tx.commit();
}

// Base entries are read first and company entries second, so a company subject's level, name and
// type replace the base entry for the same code.
SubjectMetaMap LocalLedger::_subjectMetaMap(const std::string& taxId) {
    SubjectMetaMap map;
    // Callers treat missing metadata as "no catalogue": whatever was read so far is returned.
    try {
        for (const auto& s : listLocalBaseSubjects()) putMeta(map, s);
        for (const auto& s : listLocalCompanySubjects(taxId)) putMeta(map, s);
    } catch (...) {
    }
    return map;
}

std::vector<std::string> LocalLedger::_parentClassIds(std::string_view code, const std::vector<std::string>& knownCodes) {
    return detail::AncestorFinder(knownCodes).ancestors(code);
}

std::vector<std::string> LocalLedger::_parentClassIds(std::string_view code, const SubjectMetaMap& known) {
    return detail::AncestorFinder(known).ancestors(code);
}

// Lists catalogue-named codes, codes used by live lines, their ancestors, and company subjects
// that are listed or that prefix a used code. Each code gets a name, and the list is sorted with
// codeLess.
std::vector<LedgerSubject> LocalLedger::_buildListSubjects(const std::string& taxId) {
    auto& d = db();
    const SubjectMetaMap meta = _subjectMetaMap(taxId);
    // Seeded from catalogue names. Names from lines only fill codes the catalogue left unnamed,
    // while company display names override both later.
    InsertionOrderedMap<std::string, std::string> names;
    for (const auto& [code, m] : meta)
        if (!m.name.empty()) names[code] = m.name;

    std::vector<std::string> used;
    {
        // From the per-month line sums, which hold a row for every code and name the company's
        // live lines use in a month: a few thousand rows instead of every line of its history.
        // Each code with its greatest name, in code order; folded here, as SQL's GROUP BY would
        // sort every row first. A code or name stored as anything but text is left to SQL.
        std::map<std::string, std::string> greatest;
        // Turns false at the first non-text code or name; the whole fold is then discarded in
        // favour of the GROUP BY query.
        bool plain = true;
        {
            auto st = d.prepare("SELECT class_id, class_name FROM local_line_sums "
                                "WHERE tax_id = ? AND lines > 0 AND class_id != ''");
            st.bind(1, taxId);
            sqlite3_stmt* h = st.handle();
            while (plain && st.step()) {
                plain = sqlite3_column_type(h, 0) == SQLITE_TEXT && sqlite3_column_type(h, 1) == SQLITE_TEXT;
                if (!plain) break;
                std::string name = st.text(1);
                auto [it, added] = greatest.try_emplace(st.text(0), name);
                // Keeps the greatest name seen for each code, as MAX does in the SQL path.
                if (!added && it->second < name) it->second = std::move(name);
            }
        }
        // Trims both values. A blank code is dropped, but a code whose name trims to empty is
        // still recorded as used.
        auto take = [&](std::string code, std::string name) {
            code = trim(code);
            if (code.empty()) return;
            name = trim(name);
            if (!name.empty() && !names.contains(code)) names[code] = name;
            used.push_back(std::move(code));
        };
        if (plain) {
            // std::map iterates in key order, so used comes out code-sorted, just as the SQL
            // path's ORDER BY gives.
            for (auto& [code, name] : greatest) take(code, name);
        } else {
            auto st = d.prepare(
                "SELECT class_id, MAX(class_name) FROM local_line_sums "
                "WHERE tax_id = ? AND lines > 0 AND class_id != '' GROUP BY class_id ORDER BY class_id ASC");
            st.bind(1, taxId);
            while (st.step()) take(st.text(0), st.text(1));
        }
    }

    InsertionOrderedMap<std::string, bool> set;
    for (const auto& c : used) set.insert(c, true);
    const detail::AncestorFinder finder(meta);
    for (const auto& c : used)
        for (auto& a : finder.ancestors(c)) set.insert(a, true);

    // Every prefix of a used code: "some used code starts with it" becomes one lookup.
    std::unordered_set<std::string> usedPrefixes;
    // len reaches the full length, so a company subject equal to a used code passes the test as
    // well.
    for (const auto& c : used)
        for (size_t len = 1; len <= c.size(); ++len) usedPrefixes.insert(c.substr(0, len));
    for (const auto& s : listLocalCompanySubjects(taxId)) {
        const std::string code = trim(s.class_id);
        if (code.empty()) continue;
        // A company subject is kept when it is already in the set, for example as an ancestor, or
        // when some used code begins with it. For example, a used code "100101" keeps company
        // subject "1001".
        if (!set.contains(code) && !usedPrefixes.count(code)) continue;
        set.insert(code, true);
        std::string dn = s.displayName();
        // Company display names override names taken from the catalogue or from lines.
        if (!dn.empty()) names[code] = std::move(dn);
    }

    std::vector<LedgerSubject> out;
    out.reserve(set.size());
    // Codes without any name get an empty one.
    for (const auto& [code, unused] : set) {
        const std::string* n = names.find(code);
        out.push_back({code, n ? *n : std::string()});
    }
    // stable_sort keeps the set's insertion order among codes that codeLess treats as equal.
    std::stable_sort(out.begin(), out.end(),
                     [](const LedgerSubject& a, const LedgerSubject& b) { return detail::codeLess(a.code, b.code); });
    return out;
}

}  // namespace tavrino
