#pragma once
// Declaration data: IIT roster, partners, report files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/period_util.h"

namespace tavrino {

namespace sql {
class Statement;
}

// Hire date "YYYY-MM-DD" from the forms payroll sheets use (2023/3/5, 2023年3月5日,
// 20230305, 03/15/2023, 15/03/2023, 3-5-85 …); anything it cannot read comes back trimmed.
std::string normalizeHireDate(std::string_view text);

// One person of the IIT roster; the pinyin-initial names are the table columns and the
// service's JSON keys.
struct IitEmployeeRow {
    std::optional<int64_t> id;
    std::string tax_id;
    std::string period;
    std::string xm;                  // 姓名
    std::string zzlx = "居民身份证";  // ID document type
    std::string zzhm;                // ID document number
    std::string lxdh;                // telephone
    std::string rzsgrq;              // hire date
    std::string sfgy = "雇员";       // employment type
    double sre = 0;                  // income of the period
    double jbylaobxf = 0;            // pension insurance
    double jbylbxf = 0;              // medical insurance
    double sybxf = 0;                // unemployment insurance
    double zfgjj = 0;                // housing fund
    std::string source = "manual";   // "manual" or "payroll"
    std::string role = "employee";   // "employee", "legal" or "partner"

    static IitEmployeeRow fromLocalRow(const sql::Statement& row);
    // Throws RecordFormatError when an amount is not a number.
    static IitEmployeeRow fromServerJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toServerJson() const;
    // False for header and total lines of a payroll sheet and for empty people.
    bool isUsablePayrollPerson() const;
};

// A blank ID number or the placeholder a stored person without one is kept under: a missing one.
// Every reader of a roster ID asks here, never the prefix.
bool isMissingIdNumber(std::string_view id);
// The placeholder "__pending__" + `position` (from 0) a person without an ID number is stored
// under, because the roster keeps one row per company, period and ID number.
std::string pendingIdNumber(size_t position);

// What a roster is checked for: a draft kept in the books leaves people without a name or ID
// number to the callers, who count them; a declaration carries no such person.
enum class RosterCheck { draft, declaration };

// A roster is taken whole or not at all: the refusal naming the first person whose values the
// declaration cannot carry (an ID type it does not know or a number wrong for its type, a phone,
// a hire date that is no real day, lies after `today` or before the birth the ID states, an
// income or deduction below 0, beyond the bound or with part cents; for a declaration a missing
// name or ID number), or the two people who share one ID number (the roster keeps one person per
// number), or none.
std::optional<std::string> rosterRefusal(const std::vector<IitEmployeeRow>& rows, const CivilDate& today,
                                         RosterCheck check = RosterCheck::draft);

struct DeclarePartnerItem {
    std::string name;
    std::string sfz;  // ID card number
    std::string phone;
    std::string email;
    std::string join_date;
    double salary = 0;
    std::string position = "合伙人";

    static DeclarePartnerItem fromLocalRow(const sql::Statement& row);
    nlohmann::ordered_json toJson() const;
};

// What a partner's date is called where it is typed and refused.
inline constexpr const char* kPartnerDateLabel = "入伙/任职日期";

// The partners go out all or none: the refusal naming the first partner the declaration cannot
// carry ("股东「甲」的证件号码格式不正确": no name, a missing or wrong resident ID number, a phone,
// a joining date that is no real day, lies after `today` or before the birth the ID states), or
// the two partners who share one ID number, or none. Partners stored by older versions or
// restored from a backup were never checked, so every sending of them asks here.
std::optional<std::string> partnersRefusal(const std::vector<DeclarePartnerItem>& partners, const CivilDate& today);
// The legal person as the service is sent them: the refusal naming them ("法人「林岚」的联系电话格式不正确")
// when a given ID number, phone or hire date fails checkPerson, when an ID number comes without a
// name, or, where the ID is required (the declaration's legal person), when the name or ID number
// is missing; none otherwise. A company may go out without its legal person's ID.
std::optional<std::string> legalPersonRefusal(std::string_view name, std::string_view idNo, std::string_view mobile,
                                              std::string_view hireDate, const CivilDate& today, bool idRequired);

// A statement file registered for a declaration period.
struct DeclareReportFile {
    std::string period;
    std::string report_type;  // "profit", "balance" or "cashflow"
    std::string file_path;
    std::string file_name;
    std::string updated_at;

    static DeclareReportFile fromLocalRow(const sql::Statement& row);
};

}  // namespace tavrino
