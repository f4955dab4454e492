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

// The company's live vouchers and their lines (voided = 0, as listVouchers without filters).
// `lineResumeOf`, when given, says per class_id whether its lines' resumes are wanted.
// On big books the lines are read in slices side by side (from 10,000 lines each, at most
// four); tests make the slices small to read small books that way. Returns the former size.
size_t setLinesPerSliceForTesting(size_t lines);

LiveBook readLiveBook(sql::Database& db, const std::string& taxId, unsigned fields = 0,
                      const std::function<bool(std::string_view)>& lineResumeOf = {});

}  // namespace tavrino::voucher_internal
