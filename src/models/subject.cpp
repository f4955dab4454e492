/*
 * Builds subject records from service JSON or a statement row, joins a subject's level names for
 * display, and classifies codes by trimmed UTF-16 length: inferSubjectLevel turns length into a
 * level, and rollsUpInto uses the same fixed cuts to decide whether a code rolls up into a shorter
 * prefix.
 */
#include "models/subject.h"

#include <algorithm>
#include <iterator>

#include "local/sqlite.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {

std::string SubjectItem::displayName() const {
    std::string out;
    for (const std::string* part :
         {&class_name_one, &class_name_two, &class_name_three, &class_name_four, &class_name_five}) {
        // Blank levels are skipped, so with only levels one and three filled as "A" and "C" the
        // result is "A-C" without a doubled dash.
        std::string t = trim(*part);
        if (t.empty()) continue;
        if (!out.empty()) out += "-";
        out += t;
    }
    return out;
}

SubjectItem SubjectItem::fromJson(const Json& map) {
    SubjectItem s;
    s.class_id = jsonText(map, "class_id");
    s.class_level = jsonInt(map, "class_level", 1);
    s.class_name_one = jsonText(map, "class_name_one");
    s.class_name_two = jsonText(map, "class_name_two");
    s.class_name_three = jsonText(map, "class_name_three");
    s.class_name_four = jsonText(map, "class_name_four");
    s.class_name_five = jsonText(map, "class_name_five");
    s.class_side = jsonInt(map, "class_side", 0);
    s.class_type = jsonInt(map, "class_type", 0);
    s.standard_type = jsonInt(map, "standard_type", 0);
    s.status = jsonInt(map, "status", 0);
    return s;
}

SubjectItem SubjectItem::fromLocalRow(const Json& row) { return fromJson(row); }

SubjectItem SubjectItem::fromLocalRow(const sql::Statement& row) {
    SubjectItem s;
    const int n = row.columnCount();
    // Columns are matched by name, so any selection order works; columns not selected keep the
    // struct defaults, and unknown columns are ignored.
    for (int i = 0; i < n; ++i) {
        const std::string name = row.columnName(i);
        if (name == "class_id") s.class_id = row.text(i);
        else if (name == "class_level") s.class_level = row.int64(i, 1);
        else if (name == "class_name_one") s.class_name_one = row.text(i);
        else if (name == "class_name_two") s.class_name_two = row.text(i);
        else if (name == "class_name_three") s.class_name_three = row.text(i);
        else if (name == "class_name_four") s.class_name_four = row.text(i);
        else if (name == "class_name_five") s.class_name_five = row.text(i);
        else if (name == "class_side") s.class_side = row.int64(i, 0);
        else if (name == "class_type") s.class_type = row.int64(i, 0);
        else if (name == "standard_type") s.standard_type = row.int64(i, 0);
        else if (name == "status") s.status = row.int64(i, 0);
    }
    return s;
}

int inferSubjectLevel(std::string_view code) {
    // For example "1001" has 4 units and is level 1, "100101" has 6 and is level 2, and a 14-unit
    // code is level 5.
    const size_t len = utf16Length(trim(code));
    if (len <= 4) return 1;
    if (len <= 7) return 2;
    if (len <= 10) return 3;
    if (len <= 13) return 4;
    return 5;
}

bool rollsUpInto(std::string_view rawCode, std::string_view rawAncestor, bool ancestorInCatalogue) {
    const std::string code = trim(rawCode), ancestor = trim(rawAncestor);
    // The ancestor must be a non-empty, strictly shorter prefix, so a code never rolls up into
    // itself; the length check here compares bytes.
    if (ancestor.empty() || ancestor.size() >= code.size() || !code.starts_with(ancestor)) return false;
    if (ancestorInCatalogue) return true;
    const size_t units = utf16Length(ancestor);
    // An ancestor outside the catalogue counts only at a cut length: "100201" rolls into "1002" (4
    // units) but not into "100" (3 units).
    return std::find(std::begin(kSubjectCodeCuts), std::end(kSubjectCodeCuts), units) != std::end(kSubjectCodeCuts);
}

}  // namespace tavrino
