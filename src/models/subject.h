#pragma once
// Subject catalogue records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/ordered_map.h"

namespace tavrino {

namespace sql {
class Statement;
}

// One subject of the base or a company catalogue; fields carry the column and JSON key names.
struct SubjectItem {
    std::string class_id;
    int64_t class_level = 1;
    std::string class_name_one;
    std::string class_name_two;
    std::string class_name_three;
    std::string class_name_four;
    std::string class_name_five;
    int64_t class_side = 0;
    int64_t class_type = 0;
    int64_t standard_type = 0;  // base catalogue only
    int64_t status = 0;         // 0 active; anything else is never listed

    // Level names trimmed, empty ones dropped, joined with "-".
    std::string displayName() const;

    // Missing or null texts read as "", numbers truncate, missing numbers take the default
    // (class_level 1, others 0); a non-number in a numeric key throws RecordFormatError.
    static SubjectItem fromJson(const nlohmann::ordered_json& map);
    // The same mapping from a row map, or from the current row of a statement (by column name).
    static SubjectItem fromLocalRow(const nlohmann::ordered_json& row);
    static SubjectItem fromLocalRow(const sql::Statement& row);

    bool operator==(const SubjectItem&) const = default;
};

// Level, display name and class type of one code, as the catalogues know it.
struct SubjectMeta {
    int level = 1;
    std::string name;
    int64_t classType = 0;
};

// Code to metadata, in catalogue order (base first, company entries override in place).
using SubjectMetaMap = InsertionOrderedMap<std::string, SubjectMeta>;

// A subject offered to the account books.
struct LedgerSubject {
    std::string code;
    std::string name;
    std::string label() const { return name.empty() ? code : code + " " + name; }
    bool operator==(const LedgerSubject&) const = default;
};

// Level of a code by its trimmed length in UTF-16 units: <=4 -> 1, <=7 -> 2, <=10 -> 3, <=13 -> 4, else 5.
int inferSubjectLevel(std::string_view code);

// The lengths (UTF-16 units) at which a code always rolls up into its own beginning, whether the
// catalogue knows that beginning or not: four for the first level, three more per level.
inline constexpr size_t kSubjectCodeCuts[] = {4, 7, 10, 13};

// Whether the books roll `code` up into `ancestor`: a proper beginning of the trimmed code that
// is a catalogue code or one of the fixed cuts. One rule for the balance sheet's roll-up and for
// telling a subject's own part from its children's.
bool rollsUpInto(std::string_view code, std::string_view ancestor, bool ancestorInCatalogue);

}  // namespace tavrino
