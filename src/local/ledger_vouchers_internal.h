#pragma once
// Helpers shared by the voucher areas (writing, audit and trash) and the lean read path of the
// statement and book builders.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local/sqlite.h"
#include "models/voucher.h"

namespace tavrino::voucher_internal {

using tavrino::kVoucherDateLabel;

// The voucher row without its lines, or none.
std::optional<LocalVoucher> readVoucherRow(sql::Database& db, int64_t id);

// ---- lean read path of the builders ----
// The statements and books take their subject totals from the per-month line sums; what needs
// single lines (the detail ledger, the cash flows) reads the lines of the months it shows only.
// That read takes only the needed columns, parses each amount once and keeps each distinct
// text once. Vouchers and lines come in the order of listVouchers (period DESC, voucher_no DESC,
// id DESC; lines by line_no, id), so every sum adds the same numbers in the same order as a pass
// over listVouchers would.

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

    LiveBook() = default;
    LiveBook(LiveBook&&) noexcept = default;
    LiveBook& operator=(LiveBook&&) noexcept = default;

    std::vector<BookVoucher> vouchers;  // listing order
    // Each voucher's lines together and in line order; the vouchers' runs are not necessarily
    // in listing order (reach them through linesOf).
    std::vector<BookLine> lines;

    std::string_view text(TextId id) const {
        if (id < 0) return {};
        if (id >= kOwnBase) return own_[static_cast<size_t>(id - kOwnBase)];
        return views_[static_cast<size_t>(id)];
    }
    // Number of distinct texts handed out by intern; their ids are below it, so per-text tables
    // (periods, codes, names) can be flat. Ids from add are not counted.
    size_t textCount() const { return views_.size(); }
    // Each distinct text gets one id.
    TextId intern(std::string_view s);
    // A text of its own (summaries are rarely repeated, so they are not looked up).
    TextId add(std::string_view s) {
        own_.push_back(keep(s));
        return kOwnBase + static_cast<TextId>(own_.size() - 1);
    }
    // The lines of one voucher, in line order.
    std::span<const BookLine> linesOf(const BookVoucher& v) const { return {lines.data() + v.firstLine, v.lineCount}; }

private:
    static constexpr TextId kOwnBase = TextId(1) << 30;
    struct Slot {
        uint64_t hash = 0;
        TextId id = kNoText;
    };
    // Texts of up to eight bytes (codes, periods) are their own key: a direct-mapped cache
    // answers them without hashing or comparing bytes.
    struct ShortSlot {
        uint64_t word = 0;
        uint32_t size = 0;
        TextId id = kNoText;
    };
    static constexpr unsigned kShortBits = 10;
    // A copy of s in the text store; blocks never move, so views stay valid.
    std::string_view keep(std::string_view s);
    void grow();
    TextId lookUp(std::string_view s);

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
    std::vector<std::string_view> views_;  // interned texts
    std::vector<std::string_view> own_;    // texts from add
    std::vector<Slot> slots_;              // open addressing over views_, a power of two
    std::vector<ShortSlot> short_;
};

// The company's live vouchers of the given months and their lines (voided = 0, as listVouchers
// with those periods). `lineResumeOf`, when given, says per class_id whether its lines'
// resumes are wanted. A non-empty `codeBegins` keeps only the lines whose class_id may begin
// with that text once its leading white space is trimmed, and the vouchers with such lines,
// found through the lines' keys: a cheap first cut for a book of one code and those beginning
// with it, which still applies its own test.
LiveBook readLiveBook(sql::Database& db, const std::string& taxId, const std::vector<std::string>& months,
                      unsigned fields = 0, const std::function<bool(std::string_view)>& lineResumeOf = {},
                      const std::string& codeBegins = {});

// ---- the sums path ----
// What the books need of the lines of one code and name in one month of the company, of
// carry-over vouchers or of the others (ledger_line_sums.h keeps them).
struct SumGroup {
    TextId period = kNoText;
    TextId code = kNoText;  // class_id as stored
    TextId name = kNoText;  // class_name as stored
    bool carry = false;     // profit carry-over vouchers (stmt::isPlCarryResume)
    bool odd = false;       // some amount is not plain cents text
    int64_t nonzero = 0;  // lines whose amount is not zero
    double debit = 0;     // amounts of the lines on side 0
    double credit = 0;    // of the others
    // Place of the group's last line (and last non-zero line) in its month's listing; 0 when
    // the month was not read line by line, where no code has two names and order cannot matter.
    uint32_t lastLine = 0;
    uint32_t lastNonzeroLine = 0;
};
struct SumsBook {
    LiveBook texts;  // holds the texts only
    std::vector<SumGroup> groups;  // newest month first, each month's groups together
};
// The company's sums up to `through` (text order) when given. Plain amounts come as exact
// cents; a month with other amounts or with a code named two ways is summed from its lines.
SumsBook readSums(sql::Database& db, const std::string& taxId, const std::optional<std::string>& through);
// The groups in the order a pass over the listing meets their last line (or last non-zero
// line): a book that keeps "the last non-empty name" per code gets the same name from them.
std::vector<const SumGroup*> listedGroups(const SumsBook& sums, bool nonzeroLines);

}  // namespace tavrino::voucher_internal
