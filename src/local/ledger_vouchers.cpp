// Vouchers: reading, numbering, manual vouchers, edits and the system-voucher writer.
#include <algorithm>
#include <unordered_map>

#include "local/local_ledger.h"
#include "util/text.h"

namespace tavrino {
namespace {

// WHERE clause of a voucher query with its bound values, in order.
struct VoucherFilter {
    std::string where;
    std::vector<std::string> args;

    void add(std::string cond) {
        where += where.empty() ? " WHERE " : " AND ";
        where += cond;
    }
    void addKeyword(const std::optional<std::string>& keyword) {
        const std::string kw = trim(keyword.value_or(""));
        if (kw.empty()) return;
        // The keyword is matched literally: %, _ and \ typed by the user are not wildcards.
        add("(resume LIKE ? ESCAPE '\\' OR date_record LIKE ? ESCAPE '\\' OR posting_id LIKE ? ESCAPE '\\' "
            "OR period LIKE ? ESCAPE '\\' OR CAST(voucher_no AS TEXT) LIKE ? ESCAPE '\\' "
            "OR (voucher_word || '-' || voucher_no) LIKE ? ESCAPE '\\')");
        const std::string pattern = "%" + escapeLike(kw) + "%";
        for (int i = 0; i < 6; ++i) args.push_back(pattern);
    }
    void bind(sql::Statement& st) const {
        int i = 0;
        for (const auto& a : args) st.bind(++i, a);
    }
};

// Reads the vouchers matching `filter` in `order`, then all their lines with one more query.
std::vector<LocalVoucher> loadVouchers(sql::Database& db, const VoucherFilter& filter, const char* order) {
    std::vector<LocalVoucher> out;
    {
        auto st = db.prepare(std::string("SELECT ") + LocalVoucher::kColumns + " FROM local_vouchers" +
                             filter.where + " ORDER BY " + order);
        filter.bind(st);
        while (st.step()) out.push_back(LocalVoucher::fromRow(st));
    }
    if (out.empty()) return out;
    std::unordered_map<int64_t, size_t> byId;
    byId.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) byId.emplace(out[i].id, i);

    auto st = db.prepare(std::string("SELECT voucher_id, ") + LocalVoucherEntry::kColumns +
                         " FROM local_voucher_entries WHERE voucher_id IN (SELECT id FROM local_vouchers" +
                         filter.where + ") ORDER BY voucher_id, line_no, id");
    filter.bind(st);
    while (st.step()) {
        const int64_t vid = st.int64(0);
        const auto it = byId.find(vid);
        if (it == byId.end()) continue;
        out[it->second].entries.push_back(LocalVoucherEntry::fromRow(st, vid, 1));
    }
    return out;
}

}  // namespace

std::vector<LocalVoucher> LocalLedger::listVouchers(const std::string& taxId, const std::optional<std::string>& period,
                                                    const std::optional<std::vector<std::string>>& periods,
                                                    const std::optional<std::string>& keyword) {
    auto& d = db();
    VoucherFilter f;
    f.add("tax_id = ?");
    f.args.push_back(taxId);
    f.add("voided = 0");
    const std::string p = trim(period.value_or(""));
    if (!p.empty()) {
        f.add("period = ?");
        f.args.push_back(p);
    } else if (periods && !periods->empty()) {
        std::string in = "period IN (";
        for (size_t i = 0; i < periods->size(); ++i) {
            in += i ? ",?" : "?";
            f.args.push_back(trim((*periods)[i]));
        }
        f.add(in + ")");
    }
    f.addKeyword(keyword);
    return loadVouchers(d, f, "period DESC, voucher_no DESC, id DESC");
}

std::vector<LocalVoucher> LocalLedger::listTrashedVouchers(const std::string& taxId,
                                                           const std::optional<std::string>& keyword) {
    auto& d = db();
    VoucherFilter f;
    f.add("tax_id = ?");
    f.args.push_back(taxId);
    f.add("voided = 1");
    f.add("deleted_at != ''");
    f.addKeyword(keyword);
    return loadVouchers(d, f, "deleted_at DESC, id DESC");
}

std::optional<LocalVoucher> LocalLedger::getVoucherById(int64_t id) {
    auto& d = db();
    auto st = d.prepare(std::string("SELECT ") + LocalVoucher::kColumns + " FROM local_vouchers WHERE id = ? LIMIT 1");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    LocalVoucher v = LocalVoucher::fromRow(st);
    v.entries = listVoucherEntries(v.id);
    return v;
}

std::vector<LocalVoucherEntry> LocalLedger::listVoucherEntries(int64_t voucherId) {
    auto& d = db();
    auto st = d.prepare(std::string("SELECT ") + LocalVoucherEntry::kColumns +
                        " FROM local_voucher_entries WHERE voucher_id = ? ORDER BY line_no ASC, id ASC");
    st.bind(1, voucherId);
    std::vector<LocalVoucherEntry> out;
    while (st.step()) out.push_back(LocalVoucherEntry::fromRow(st, voucherId));
    return out;
}

}  // namespace tavrino
