/*
 * Reads the service's JSON for one period's declaration state and for the IIT status into plain
 * structs, then folds the IIT answer into the period. Both fromJson readers share three helpers:
 * textOr for texts with a default, flag for booleans, and a type check for numeric fields. Display
 * texts pass through sanitizeClientFacingText. mergeWithIit works on a copy, so the period status
 * it is called on stays unchanged.
 */
#include "api/declare_status.h"

#include "api/error_texts.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Absent or null keeps the default; any other value gives its text form.
std::string textOr(const Json& obj, std::string_view key, const std::string& def) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    return jsonValueText(*it);
}

// Only the JSON literal true counts; the text "true", the number 1 or null all give false.
bool flag(const Json& obj, std::string_view key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

void requireNumberOrAbsent(const Json& obj, std::string_view key) {
    const auto it = obj.find(key);
    if (it != obj.end() && !it->is_null() && !it->is_number())
        throw RecordFormatError("字段 " + std::string(key) + " 不是数字");
}

}  // namespace

IitDeclarationStatus IitDeclarationStatus::fromJson(const Json& obj) {
    // Checked first, so a non-numeric "srze" or "ybtse" throws before anything is built; their
    // values are not kept.
    requireNumberOrAbsent(obj, "srze");
    requireNumberOrAbsent(obj, "ybtse");
    IitDeclarationStatus s;
    s.label = sanitizeClientFacingText(textOr(obj, "label", "未申报"));
    s.message = sanitizeClientFacingText(textOr(obj, "message", ""));
    s.declared = flag(obj, "declared");
    s.source = textOr(obj, "source", "none");
    s.localOk = flag(obj, "local_ok");
    s.upstreamOk = flag(obj, "upstream_ok");
    return s;
}

// Only the message differs from a default-built status.
IitDeclarationStatus IitDeclarationStatus::undeclared() {
    IitDeclarationStatus s;
    s.message = "本属期综合所得尚未申报";
    return s;
}

DeclarePeriodStatus DeclarePeriodStatus::fromJson(const Json& obj) {
    DeclarePeriodStatus s;
    s.taxId = textOr(obj, "tax_id", "");
    s.period = textOr(obj, "period", "");
    s.taxDeclared = flag(obj, "tax_declared");
    s.taxGoal = textOr(obj, "tax_goal", "");
    s.taxLabel = sanitizeClientFacingText(textOr(obj, "tax_label", "未申报"));
    s.taxSource = textOr(obj, "tax_source", "none");
    s.iitDeclared = flag(obj, "iit_declared");
    s.iitGoal = textOr(obj, "iit_goal", "");
    s.iitLabel = sanitizeClientFacingText(textOr(obj, "iit_label", "未申报"));
    s.iitSource = textOr(obj, "iit_source", "none");
    s.message = sanitizeClientFacingText(textOr(obj, "message", ""));
    s.localOk = flag(obj, "local_ok");
    s.upstreamOk = flag(obj, "upstream_ok");
    return s;
}

DeclarePeriodStatus DeclarePeriodStatus::empty(const std::string& taxId, const std::string& period) {
    DeclarePeriodStatus s;
    s.taxId = taxId;
    s.period = period;
    return s;
}

DeclarePeriodStatus DeclarePeriodStatus::mergeWithIit(const IitDeclarationStatus& iit) const {
    DeclarePeriodStatus r = *this;
    r.iitDeclared = iitDeclared || iit.declared;
    // Both declared gives "both"; only the IIT side gives "local" when its source is "local", else
    // "upstream"; only this side gives "local".
    if (iitDeclared && iit.declared) r.iitSource = "both";
    else if (iit.declared) r.iitSource = iit.source == "local" ? "local" : "upstream";
    else if (iitDeclared) r.iitSource = "local";
    else r.iitSource = "none";
    r.iitLabel = !r.iitDeclared ? "未申报" : (iit.declared ? iit.label : iitLabel);
    const std::string mine = trim(message);
    const std::string theirs = trim(iit.message);
    std::string joined = mine;
    // Trimmed texts are joined with "；" and an empty or equal IIT text is dropped: "A"+"B" gives
    // "A；B", ""+"B" gives "B", "A"+"A" gives "A".
    if (!theirs.empty() && theirs != mine) joined = joined.empty() ? theirs : joined + "；" + theirs;
    r.message = sanitizeClientFacingText(joined);
    // An IIT declaration already on this side counts as a local success even with both ok flags
    // false.
    r.localOk = localOk || iit.localOk || iitDeclared;
    r.upstreamOk = upstreamOk || iit.upstreamOk;
    return r;
}

}  // namespace tavrino
