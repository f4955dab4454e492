/*
 * Converts IIT roster people, partners and report files between local rows, the service's JSON and
 * outgoing JSON. It checks rosters, partners and the legal person, returning the first refusal as
 * text. Hire dates are normalized both when read and when sent. A person without an ID number is
 * stored under a pending placeholder, which isMissingIdNumber treats like a blank number. Readers
 * fill defaults only for absent or null values, while the senders also restore defaults for blank
 * text.
 */
#include "models/declare_data.h"

#include <array>

#include "local/sqlite.h"
#include "models/record_row.h"
#include "util/form_values.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {
namespace {

// pendingIdNumber(3) gives "__pending__3"; any trimmed ID number starting with this text counts as
// missing.
constexpr std::string_view kPendingIdPrefix = "__pending__";
// These defaults serve twice: for values absent when reading, and for blank values when sending.
constexpr const char* kDefaultZzlx = "居民身份证";
constexpr const char* kDefaultSfgy = "雇员";
constexpr const char* kDefaultSource = "manual";
constexpr const char* kDefaultRole = "employee";
constexpr const char* kDefaultPosition = "合伙人";

// The argument must already be trimmed, because only an empty string falls back to the default.
std::string orDefault(const std::string& trimmed, const char* def) { return trimmed.empty() ? def : trimmed; }

// Header and total words that payroll sheets put where a name would be.
constexpr std::array<std::string_view, 35> kNotPersonNames = {
    "姓名",     "员工姓名", "职工姓名", "员工",       "职工",     "序号",     "工号",
    "部门",     "备注",     "合计",     "小计",       "总计",     "应发",     "实发",
    "计税",     "应发工资", "实发工资", "计税工资",   "养老",     "养老保险", "基本养老保险",
    "医疗",     "医疗保险", "医保",     "失业",       "失业保险", "工伤",     "生育",
    "公积金",   "住房公积金", "社保",   "个人社保",   "个税",     "代扣个税", "个人所得税"};

// Matched as substrings, unlike the exact names above, so a name such as "养老保险合计" is refused
// through "保险".
constexpr std::array<std::string_view, 4> kNotPersonParts = {"保险", "公积金", "工资", "代扣"};

// 3 gives "03", while 12 stays "12".
std::string pad2(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// A null value gives the default; a present value, even a blank one, is kept.
std::string textOr(const Json& obj, std::string_view key, const char* def) {
    // "zzlx": "" stays an empty string here, whereas a missing or null key gives the default.
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    return jsonValueText(*it);
}

}  // namespace

std::string normalizeHireDate(std::string_view text) {
    const std::string input = trim(text);
    if (input.empty()) return {};

    std::string s = input;
    // Date separators become '-' and the day mark and spaces are removed, so "2023年3月5日" becomes
    // "2023-3-5".
    for (std::string_view sep : {"/", ".", "年", "月"}) s = replaceAll(std::move(s), sep, "-");
    for (std::string_view gone : {"日", " ", "\xE3\x80\x80"}) s = replaceAll(std::move(s), gone, "");
    // Strips dashes left at either end: "2023.3.5." becomes "2023-3-5-" and then "2023-3-5".
    const size_t first = s.find_first_not_of('-');
    if (first == std::string::npos) {
        s.clear();
    } else {
        s = s.substr(first, s.find_last_not_of('-') - first + 1);
    }

    // An eight-digit run is read as YYYYMMDD: "20230305" gives "2023-03-05".
    if (s.size() == 8 && isAsciiDigits(s)) return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);

    const std::vector<std::string> parts = split(s, '-');
    // Any other shape, or a part that is not an integer, returns the trimmed input unchanged.
    if (parts.size() != 3) return input;
    int64_t n[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = parseInt64(parts[static_cast<size_t>(i)]);
        if (!v) return input;
        n[i] = *v;
    }
    const size_t len0 = utf16Length(parts[0]);
    const size_t len2 = utf16Length(parts[2]);
    int64_t year = 0, month = 0, day = 0;
    if (len0 == 4) {
        year = n[0], month = n[1], day = n[2];
    } else if (len2 == 4) {
        year = n[2];
        if (n[0] <= 12) {
            month = n[0], day = n[1];
        } else {
            day = n[0], month = n[1];
        }
    } else if (len0 > 2 || len2 > 2) {
        return input;
    } else {
        // A first part above 12 can only be the year: "85-3-5" gives year 85, month 3, day 5.
        if (n[0] > 12) {
            year = n[0], month = n[1], day = n[2];
        } else {
            month = n[0], day = n[1], year = n[2];
        }
        // Two-digit years pivot at 70: 05 becomes 2005 and 85 becomes 1985.
        if (year >= 0 && year <= 69) {
            year += 2000;
        } else if (year >= 70 && year <= 99) {
            year += 1900;
        }
    }
    if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31) return input;
    // Catches days the month lacks: "2023-02-30" passes the 1–31 check and is refused here.
    if (day > PeriodUtil::daysInMonth(static_cast<int>(year), static_cast<int>(month))) return input;
    return std::to_string(year) + "-" + pad2(static_cast<int>(month)) + "-" + pad2(static_cast<int>(day));
}

IitEmployeeRow IitEmployeeRow::fromLocalRow(const sql::Statement& st) {
    const RecordRow row(st);
    IitEmployeeRow r;
    r.id = row.optInt64("id");
    r.tax_id = row.text("tax_id");
    r.period = row.text("period");
    r.xm = row.text("xm");
    r.zzlx = row.optText("zzlx").value_or(kDefaultZzlx);
    r.zzhm = row.text("zzhm");
    r.lxdh = row.text("lxdh");
    // The hire date is normalized as it is read, so later code sees "YYYY-MM-DD" wherever the
    // stored text can be read.
    r.rzsgrq = normalizeHireDate(row.text("rzsgrq"));
    r.sfgy = row.optText("sfgy").value_or(kDefaultSfgy);
    r.sre = row.real("sre");
    r.jbylaobxf = row.real("jbylaobxf");
    r.jbylbxf = row.real("jbylbxf");
    r.sybxf = row.real("sybxf");
    r.zfgjj = row.real("zfgjj");
    r.source = row.optText("source").value_or(kDefaultSource);
    r.role = row.optText("role").value_or(kDefaultRole);
    return r;
}

IitEmployeeRow IitEmployeeRow::fromServerJson(const Json& map) {
    IitEmployeeRow r;
    r.id = jsonOptInt(map, "id");
    r.tax_id = jsonText(map, "tax_id");
    r.period = jsonText(map, "period");
    r.xm = jsonText(map, "xm");
    r.zzlx = textOr(map, "zzlx", kDefaultZzlx);
    r.zzhm = jsonText(map, "zzhm");
    r.lxdh = jsonText(map, "lxdh");
    r.rzsgrq = normalizeHireDate(jsonText(map, "rzsgrq"));
    r.sfgy = textOr(map, "sfgy", kDefaultSfgy);
    r.sre = jsonDouble(map, "sre");
    r.jbylaobxf = jsonDouble(map, "jbylaobxf");
    r.jbylbxf = jsonDouble(map, "jbylbxf");
    r.sybxf = jsonDouble(map, "sybxf");
    r.zfgjj = jsonDouble(map, "zfgjj");
    r.source = textOr(map, "source", kDefaultSource);
    r.role = textOr(map, "role", kDefaultRole);
    return r;
}

Json IitEmployeeRow::toServerJson() const {
    Json j = Json::object();
    // Only the person's own fields go out; id, tax_id and period are not part of this object.
    // Blank text fields are replaced by their defaults.
    j["role"] = orDefault(trim(role), kDefaultRole);
    j["xm"] = trim(xm);
    j["zzlx"] = orDefault(trim(zzlx), kDefaultZzlx);
    j["zzhm"] = idNumberText(zzhm);
    j["lxdh"] = trim(lxdh);
    j["rzsgrq"] = normalizeHireDate(rzsgrq);
    j["sfgy"] = orDefault(trim(sfgy), kDefaultSfgy);
    j["sre"] = sre;
    j["jbylaobxf"] = jbylaobxf;
    j["jbylbxf"] = jbylbxf;
    j["sybxf"] = sybxf;
    j["zfgjj"] = zfgjj;
    j["source"] = orDefault(trim(source), kDefaultSource);
    return j;
}

bool IitEmployeeRow::isUsablePayrollPerson() const {
    const std::string name = trim(xm);
    if (name.empty()) return false;
    for (std::string_view w : kNotPersonNames)
        if (name == w) return false;
    for (std::string_view part : kNotPersonParts)
        if (contains(name, part)) return false;
    // A person with a real ID number is kept. One without an ID number is kept only if some amount
    // is above zero, so a nameable line with no number and all-zero amounts is dropped.
    if (!isMissingIdNumber(zzhm)) return true;
    return sre > 0 || jbylaobxf > 0 || jbylbxf > 0 || sybxf > 0 || zfgjj > 0;
}

bool isMissingIdNumber(std::string_view id) {
    const std::string t = trim(id);
    return t.empty() || startsWith(t, kPendingIdPrefix);
}

std::string pendingIdNumber(size_t position) { return std::string(kPendingIdPrefix) + std::to_string(position); }

std::optional<std::string> rosterRefusal(const std::vector<IitEmployeeRow>& rows, const CivilDate& today,
                                         RosterCheck check) {
    std::vector<std::pair<std::string, std::string>> seen;  // ID number as sent, name
    for (size_t i = 0; i < rows.size(); ++i) {
        const IitEmployeeRow& r = rows[i];
        const std::string name = trim(r.xm);
        const auto refuse = [&name](const std::string& what) { return "「" + name + "」的" + what + "，整批人员未写入"; };
        // In draft mode, people without a name or ID number pass to the value checks; in
        // declaration mode the first such person refuses the batch, numbered from 1.
        const bool missing = isMissingIdNumber(r.zzhm);
        if (check == RosterCheck::declaration) {
            if (name.empty()) return "第 " + std::to_string(i + 1) + " 行人员未填写姓名，整批人员未写入";
            if (missing) return "「" + name + "」未填写证件号码，整批人员未写入";
        }
        // The hire date as the declaration carries it.
        const std::string hired = normalizeHireDate(r.rzsgrq);
        const std::string id = trim(r.zzhm);
        // A missing ID number goes to checkPerson as empty, so the pending placeholder is never
        // checked as an ID number.
        const PersonValues person{r.zzlx, missing ? std::string_view() : std::string_view(id), r.lxdh, hired,
                                  "任职受雇日期"};
        if (const auto refusal = checkPerson(person, today)) return refuse(refusal->text);
        const std::pair<double, const char*> amounts[] = {
            {r.sre, "收入额"}, {r.jbylaobxf, "养老"}, {r.jbylbxf, "医疗"}, {r.sybxf, "失业"}, {r.zfgjj, "公积金"}};
        for (const auto& [value, label] : amounts) {
            if (!isNonNegativeBookAmount(value)) return refuse(std::string(label) + "不在 0 至 1 万亿元之间");
            // Money has whole cents: the amount is the double nearest to its two-decimal text.
            if (parseDouble(formatFixed2(value)) != value) return refuse(std::string(label) + "最多两位小数");
        }
        // People without an ID number are left out of the duplicate check, so several pending
        // people never clash.
        if (missing) continue;
        const std::string sent = idNumberText(id);
        // Numbers are compared in their sent form, so two spellings of one number are found as
        // duplicates. The earlier person is named first.
        for (const auto& [other, otherName] : seen)
            if (other == sent) return "「" + otherName + "」与「" + name + "」的证件号码相同，整批人员未写入";
        seen.emplace_back(sent, name);
    }
    return std::nullopt;
}

DeclarePartnerItem DeclarePartnerItem::fromLocalRow(const sql::Statement& st) {
    const RecordRow row(st);
    DeclarePartnerItem p;
    p.name = row.text("name");
    p.sfz = row.text("sfz");
    p.phone = row.text("phone");
    p.email = row.text("email");
    p.join_date = row.text("join_date");
    p.salary = row.real("salary");
    p.position = row.optText("position").value_or(kDefaultPosition);
    return p;
}

std::optional<std::string> partnersRefusal(const std::vector<DeclarePartnerItem>& partners, const CivilDate& today) {
    std::vector<std::pair<std::string, std::string>> seen;  // ID number as sent, name
    for (size_t i = 0; i < partners.size(); ++i) {
        const DeclarePartnerItem& p = partners[i];
        const std::string name = trim(p.name);
        if (name.empty()) return "第 " + std::to_string(i + 1) + " 位股东未填写姓名";
        const std::string who = "股东「" + name + "」";
        // Unlike a draft roster, every partner needs a name and an ID number, and the type is
        // always the resident ID. The joining date is passed to checkPerson unnormalized.
        if (isMissingIdNumber(p.sfz)) return who + "未填写证件号码";
        if (const auto refusal = checkPerson({kResidentIdType, p.sfz, p.phone, p.join_date, kPartnerDateLabel}, today))
            return who + "的" + refusal->text;
        const std::string sent = idNumberText(p.sfz);
        for (const auto& [other, otherName] : seen)
            if (other == sent) return "股东「" + otherName + "」与「" + name + "」的证件号码相同";
        seen.emplace_back(sent, name);
    }
    return std::nullopt;
}

std::optional<std::string> legalPersonRefusal(std::string_view name, std::string_view idNo, std::string_view mobile,
                                              std::string_view hireDate, const CivilDate& today, bool idRequired) {
    const std::string n = trim(name);
    // A name is required whenever the ID is required, and also whenever an ID number is given.
    if (n.empty() && (idRequired || !isBlank(idNo))) return std::string("法人未填写姓名");
    if (idRequired && isMissingIdNumber(idNo)) return "法人「" + n + "」未填写证件号码";
    // checkPerson still runs with a blank ID number when none is required, so the phone and hire
    // date are checked either way.
    const auto refusal = checkPerson({kResidentIdType, idNo, mobile, hireDate, "任职受雇日期"}, today);
    if (!refusal) return std::nullopt;
    return (n.empty() ? std::string("法人的") : "法人「" + n + "」的") + refusal->text;
}

Json DeclarePartnerItem::toJson() const {
    Json j = Json::object();
    j["name"] = trim(name);
    // sfz goes out through idNumberText, which is the same form the duplicate check in
    // partnersRefusal compares.
    j["sfz"] = idNumberText(sfz);
    j["phone"] = trim(phone);
    j["email"] = trim(email);
    j["join_date"] = trim(join_date);
    j["salary"] = salary;
    j["position"] = orDefault(trim(position), kDefaultPosition);
    return j;
}

DeclareReportFile DeclareReportFile::fromLocalRow(const sql::Statement& st) {
    const RecordRow row(st);
    DeclareReportFile f;
    f.period = row.text("period");
    f.report_type = row.text("report_type");
    f.file_path = row.text("file_path");
    f.file_name = row.text("file_name");
    f.updated_at = row.text("updated_at");
    return f;
}

}  // namespace tavrino
