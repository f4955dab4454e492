// Profit-and-loss classification, leaf subjects, and the account books: subject balance sheet,
// general ledger and detail ledger. Each book is one pass over the live vouchers, in listing order.
#include <algorithm>
#include <initializer_list>
#include <unordered_set>

#include "local/ledger_subjects_internal.h"
#include "local/local_ledger.h"
#include "util/text.h"

namespace tavrino {

namespace {

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes)
        if (startsWith(s, p)) return true;
    return false;
}

bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (contains(s, w)) return true;
    return false;
}

}  // namespace

// ---- profit-and-loss classification ----

bool LocalLedger::_isNonProfitLossAccount(std::string_view code, std::string_view name) {
    return startsWithAny(code, {"1", "2", "3", "4"}) ||
           containsAny(name, {"应交税费", "个人所得税", "应付", "应收", "预付", "预收", "银行存款", "库存现金",
                              "本年利润", "利润分配", "实收资本", "资本公积", "生产成本", "制造费用", "劳务成本"});
}

bool LocalLedger::_isIncomeAccount(std::string_view code, std::string_view name) {
    return startsWithAny(code, {"5001", "5051", "5111", "5301", "6001", "6051", "6111", "6301"}) ||
           containsAny(name, {"主营业务收入", "其他业务收入", "营业外收入", "投资收益", "利息收入"}) ||
           (contains(name, "收入") && !contains(name, "成本") && !contains(name, "费用"));
}

bool LocalLedger::_isExpenseAccount(std::string_view code, std::string_view name) {
    return startsWithAny(code, {"540", "560", "5711", "5801", "640", "660", "6711", "6801"}) ||
           containsAny(name, {"主营业务成本", "其他业务成本", "税金及附加", "销售费用", "管理费用", "财务费用",
                              "营业外支出", "所得税费用"}) ||
           (contains(name, "所得税") && !containsAny(name, {"个人", "应交", "应付"})) ||
           containsAny(name, {"费用", "成本", "支出"});
}

PlKind LocalLedger::_plKind(std::string_view rawCode, std::string_view rawName, int64_t classType) {
    const std::string code = trim(rawCode);
    const std::string name = trim(rawName);
    if (code.empty() && name.empty()) return PlKind::other;
    if (classType >= 1 && classType <= 4) return PlKind::other;
    // The non-profit-and-loss words win over an income code: 5001 生产成本 is not revenue.
    if (_isNonProfitLossAccount(code, name)) return PlKind::other;
    if (_isIncomeAccount(code, name)) return PlKind::income;
    if (_isExpenseAccount(code, name) || classType == 5) return PlKind::expense;
    if (startsWithAny(code, {"5", "6"})) return PlKind::expense;
    return PlKind::other;
}

std::vector<std::string> LocalLedger::_leafBalanceClassIds(const std::vector<SubjectBalanceRow>& rows) {
    std::vector<std::string> codes;
    {
        std::unordered_set<std::string_view> seen;
        for (const auto& r : rows)
            if (!r.classId.empty() && seen.insert(r.classId).second) codes.push_back(r.classId);
    }
    // In byte order every code beginning with c follows c directly, so c is a leaf exactly when
    // the next distinct code does not begin with it.
    std::vector<std::string_view> sorted(codes.begin(), codes.end());
    std::sort(sorted.begin(), sorted.end());
    std::unordered_set<std::string_view> parents;
    for (size_t i = 0; i + 1 < sorted.size(); ++i)
        if (startsWith(sorted[i + 1], sorted[i])) parents.insert(sorted[i]);
    std::vector<std::string> out;
    for (auto& c : codes)
        if (!parents.count(c)) out.push_back(c);
    return out;
}

}  // namespace tavrino
