// The query tool's dispatcher and the builders every kind answers through.
#include <exception>

#include "local/agent/agent_common.h"
#include "local/agent/local_agent_ledger_query.h"
#include "util/error_text.h"
#include "util/text.h"

namespace tavrino {

// Keeps a reference to the ledger, not a copy, so the ledger must outlive this query object. The
// question is kept so that empty answers can be phrased against what the user asked (see
// _emptyForAsk).
LocalAgentLedgerQuery::LocalAgentLedgerQuery(LocalLedger& ledger, std::string question)
    : ledger_(ledger), question_(std::move(question)) {}

// The kind is echoed back exactly as it is passed; run hands it the text after capEcho, not the
// raw argument.
std::string LocalAgentLedgerQuery::unsupportedKindMessage(std::string_view kind) {
    return "暂不支持查询类型「" + std::string(kind) +
           "」。可查：凭证、分录、发票、流水、回单、开放项、科目余额、科目字典、固定资产、折旧、花名册、报表行、"
           "期初、月结/年结、属期列表、总账、明细账、当前企业、客户企业列表、多企业结账/待审状态、审计日志、待办、"
           "分录任务、申报三大表、合伙人。";
}

namespace {

// The member's value; null when absent.
const Json& argument(const Json& args, std::string_view key) {
    // A function-local static gives every absent member a null that outlives the call; returning a
    // reference to a local null would dangle.
    static const Json kNull;
    // Arguments that are not an object (an array, a string, null) read as if every member were
    // absent.
    if (!args.is_object()) return kNull;
    const auto it = args.find(key);
    return it == args.end() ? kNull : *it;
}

// Text form, trimmed and lower-cased; empty for null.
std::string normalisedText(const Json& v) { return asciiLower(trim(jsonValueText(v))); }

}  // namespace

// Resolves the kind first, so a blank kind refuses before any other argument is looked at. The
// period is checked only after a kind with a handler matched, so an unknown kind is refused even
// when the period is unreadable. A known kind with an unreadable period gets a no-data answer
// carrying the period hint, not a refusal.
AgentStepLocalResult LocalAgentLedgerQuery::run(const Json& args, const CompanyItem& company,
                                                const std::string& period) {
    try {
        const Json& entity = argument(args, "entity");
        // "entity" wins over "table" whenever it is present; for example {"table": " Voucher "}
        // alone yields "voucher".
        const std::string kind = normalisedText(entity.is_null() ? argument(args, "table") : entity);
        if (kind.empty()) return AgentStepLocalResult::refusal(std::string(kBlankKindMessage));

        const std::vector<std::string> fields = agent::_stringList(argument(args, "fields"));
        Json filters = agent::_asMap(argument(args, "filters"));
        const int64_t limit = agent::_clampLimit(argument(args, "limit"));
        const Json& aggValue = argument(args, "agg");
        // Only an absent "agg" defaults to "none"; any given value is normalised as it stands.
        const std::string agg = aggValue.is_null() ? std::string("none") : normalisedText(aggValue);
        const Json& shapeValue = argument(args, "answer_shape");
        // The top-level "answer_shape" takes precedence over one inside filters. The normalised
        // value is written back into filters so handlers that read the filter see the same text;
        // for example "Existence" is stored as "existence".
        const std::string shape = normalisedText(shapeValue.is_null() ? argument(filters, "answer_shape") : shapeValue);
        if (!shape.empty()) filters["answer_shape"] = shape;

        for (const Kind& k : kinds()) {
            bool named = false;
            // Matching is exact equality with the trimmed, lower-cased text, so a name only
            // matches in that form.
            for (std::string_view n : k.names) named = named || n == kind;
            if (!named) continue;
            // A named kind without a handler ends the search, so the user gets the unsupported
            // message even if a later kind lists the same name.
            if (!k.handler) break;
            // A text that names no month is not scanned for.
            const std::optional<std::string> month = agent::readablePeriod(period);
            if (!month) return noDataAnswer(k.entity, agent::kInvalidPeriodHint);
            const Input input{company, *month, fields, filters, limit, agg};
            return k.handler(*this, input);
        }
        return AgentStepLocalResult::refusal(unsupportedKindMessage(agent::capEcho(kind)));
    } catch (...) {
        // Our own errors keep their words; database and file texts (which name paths) do not leave.
        return AgentStepLocalResult::refusal(std::string(kFailurePrefix) + shortErrorText(std::current_exception()));
    }
}

// hit_count is the row count unless the caller passes hitCount, and no_data follows hit_count, not
// the rows. An answer with an explicit count of 5 and an empty row list is therefore not "no
// data". Optional members (sum, shape, period, keyword, raw_count) are left out when unset or
// blank.
AgentStepLocalResult LocalAgentLedgerQuery::_okList(std::string_view entity, std::string message, Json rows,
                                                    const OkListOptions& o) {
    if (!rows.is_array()) rows = Json::array();
    const int64_t hit = o.hitCount.value_or(static_cast<int64_t>(rows.size()));
    Json s = Json::object();
    s["entity"] = entity;
    s["hit_count"] = hit;
    s["agg"] = o.agg;
    if (o.sum) s["sum"] = agent::twoDecimalValue(*o.sum);
    if (const std::string shape = asciiLower(trim(o.answerShape)); !shape.empty()) s["answer_shape"] = shape;
    if (!isBlank(o.period)) s["period_zh"] = agent::_periodZh(o.period);
    if (const std::string kw = trim(o.keyword); !kw.empty()) s["keyword"] = kw;
    if (o.rawCount) s["raw_count"] = *o.rawCount;
    s["rows"] = std::move(rows);
    s["no_data"] = hit == 0;
    return AgentStepLocalResult::answer(std::move(message), std::move(s));
}

std::string LocalAgentLedgerQuery::_emptyForAsk(std::string_view hint) const {
    return agent::_emptyForAsk(question_, hint);
}

// Only the "existence" answer shape replaces the fallback text. For every other shape the caller's
// fallback comes back unchanged.
std::string LocalAgentLedgerQuery::_existenceEmptyMessage(const Json& filters, std::string_view noun,
                                                          std::string fallback, std::string_view period) {
    if (agent::_textFilter(filters, "answer_shape") != "existence") return fallback;
    return agent::_periodZh(period) + "还没有" + std::string(noun) + "（尚未导入/上传）。";
}

// Requested fields are copied in their order. Repeats are kept once, and names the row lacks are
// skipped. If none of the requested names exists, the defaults are used instead. For example,
// fields ["foo"] on an asset row give the kAssetDefaults projection.
Json LocalAgentLedgerQuery::_pick(const std::vector<std::string>& fields, const Json& row,
                                  const std::vector<std::string>& defaults) {
    const auto project = [&row](const std::vector<std::string>& keys) {
        Json out = Json::object();
        for (const auto& k : keys) {
            const auto it = row.find(k);
            if (it != row.end() && !out.contains(k)) out[k] = *it;
        }
        return out;
    };
    Json out = project(fields.empty() ? defaults : fields);
    return out.empty() ? project(defaults) : out;
}

// The empty row array makes hit_count 0 and no_data true. The message is shaped by the stored
// question and the hint.
AgentStepLocalResult LocalAgentLedgerQuery::noDataAnswer(std::string_view entity, std::string_view hint) const {
    return _okList(entity, _emptyForAsk(hint), Json::array());
}

// Without options, hit_count is simply the number of rows passed.
AgentStepLocalResult LocalAgentLedgerQuery::listAnswer(std::string_view entity, std::string_view headline,
                                                       const std::vector<std::string>& lines, const Json& rows) {
    return _okList(entity, agent::answerLines(headline, lines), rows);
}

}  // namespace tavrino
