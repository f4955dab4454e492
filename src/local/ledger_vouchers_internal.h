#pragma once
// Helpers shared by the voucher areas (writing, audit and trash) and the lean read path of the
// statement and book builders.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "local/sqlite.h"
#include "models/voucher.h"

namespace tavrino::voucher_internal {

// The voucher row without its lines, or none.
std::optional<LocalVoucher> readVoucherRow(sql::Database& db, int64_t id);

// ---- lean read path of the builders ----
// The builders sum every live line of a company on each call. Building full LocalVoucher
// records for that costs far more than the sums; this path reads only the needed columns,
// parses each amount once and keeps each distinct text once. Vouchers and lines come in the
// order of listVouchers (period DESC, voucher_no DESC, id DESC; lines by line_no, id), so every
// sum adds the same numbers in the same order as a pass over listVouchers would.

using TextId = int32_t;
constexpr TextId kNoText = -1;

struct BookLine {
    TextId code = kNoText;    // class_id as stored
    TextId name = kNoText;    // class_name
    TextId resume = kNoText;  // the line's resume, for the codes asked for only
    int64_t side = 0;         // class_side: 0 debit, any other value credit
    double amount = 0;        // the amount text read as the builders read it
    int64_t lineNo = 0;
    int64_t id = 0;
};

struct BookVoucher {
    int64_t id = 0;
    int64_t voucherNo = 0;
    TextId period = kNoText;
    TextId resume = kNoText;       // kNoText unless asked for
    TextId dateRecord = kNoText;   // kNoText unless asked for
    TextId voucherWord = kNoText;  // kNoText unless asked for ("记" for NULL)
    uint32_t firstLine = 0;        // lines [firstLine, firstLine + lineCount) of LiveBook::lines
    uint32_t lineCount = 0;
};

class LiveBook {
public:
    enum Fields : unsigned {
        kVoucherResume = 1u,  // BookVoucher::resume
        kVoucherHead = 2u,    // BookVoucher::dateRecord and voucherWord
    };

    std::vector<BookVoucher> vouchers;  // listing order
    std::vector<BookLine> lines;

    std::string_view text(TextId id) const { return id < 0 ? std::string_view() : views_[static_cast<size_t>(id)]; }
    // Number of distinct ids handed out; ids are below it.
    size_t textCount() const { return views_.size(); }
    // Each distinct text gets one id.
    TextId intern(std::string_view s);
    // A text of its own (summaries are rarely repeated, so they are not looked up).
    TextId add(std::string_view s);
    // The lines of one voucher, in line order.
    std::span<const BookLine> linesOf(const BookVoucher& v) const { return {lines.data() + v.firstLine, v.lineCount}; }

private:
    std::deque<std::string> store_;
    std::vector<std::string_view> views_;
    std::unordered_map<std::string_view, TextId> index_;
};

// The company's live vouchers and their lines (voided = 0, as listVouchers without filters).
// `lineResumeOf`, when given, says per class_id whether its lines' resumes are wanted.
LiveBook readLiveBook(sql::Database& db, const std::string& taxId, unsigned fields = 0,
                      const std::function<bool(std::string_view)>& lineResumeOf = {});

}  // namespace tavrino::voucher_internal
