/*
 * Builds a one-sheet spreadsheet through libxlsxwriter, which can only write to a file. The
 * constructor makes a private temporary folder, opens a workbook there and adds the worksheet.
 * Each write method records a library error in the shared `failed` flag instead of throwing, and
 * does nothing once the sheet is unusable. `encode` must come last: it closes the workbook, reads
 * the file back as bytes, deletes the folder and throws when no bytes resulted. The destructor
 * frees a workbook that was never encoded and removes any files left behind.
 */
#include "local/xlsx_workbook.h"

#include <xlsxwriter.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "util/errors.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEncodeFailed = "生成 Excel 失败";
// Counted in UTF-16 code units, since cellText measures and cuts with the utf16 helpers.
constexpr size_t kMaxCellChars = 32767;  // the spreadsheet's limit per cell
// Also counted in UTF-16 code units, and applied by sheetName before any character is replaced.
constexpr size_t kMaxSheetNameChars = 31;

// Invalid UTF-8 would make the whole file unreadable; it becomes U+FFFD. Over-long text is cut
// to what a cell can hold instead of failing the whole export.
std::string cellText(std::string_view value) {
    std::string clean = fromUtf16(toUtf16(value));
    // For example, a text of 40000 UTF-16 units keeps only its first 32767.
    if (utf16Length(clean) > kMaxCellChars) clean = utf16Left(clean, kMaxCellChars);
    return clean;
}

// A folder of our own (owner-only) for the one file libxlsxwriter insists on writing, and for
// its scratch files.
fs::path makePrivateDir() {
    // Random names keep two exports from sharing a folder; create_directory returns false for a
    // name that already exists, so another name is tried, up to 16 times.
    std::random_device rd;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path dir = base / ("tavrino_xlsx_" + std::to_string(rd()) + std::to_string(rd()));
        if (fs::create_directory(dir, ec) && !ec) {
            // Replaces the default permissions, so only the owner can read, write or enter the
            // folder.
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
            return dir;
        }
    }
    // An empty path means failure: no temporary directory, or 16 names that were all taken; the
    // constructor then marks the sheet failed.
    return {};
}

// Left, and any other value, falls through to LXW_ALIGN_LEFT.
lxw_format_alignments horizontal(XlsxAlign a) {
    switch (a) {
        case XlsxAlign::center: return LXW_ALIGN_CENTER;
        case XlsxAlign::right: return LXW_ALIGN_RIGHT;
        case XlsxAlign::left: break;
    }
    return LXW_ALIGN_LEFT;
}

}  // namespace

struct XlsxSheet::Impl {
    fs::path dir;
    fs::path file;
    std::string tmpdir;  // kept alive for the workbook options
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    // Set by any failing library call or by a failed setup step; once it is set, writes are
    // skipped and encode throws.
    bool failed = false;
    struct CachedFormat {
        XlsxStyle style;
        lxw_format* format;
    };
    std::vector<CachedFormat> formats;

    // A style is compared on all three of its fields, so each distinct style becomes one library
    // format, created on first use. The workbook keeps its formats and frees them with itself, so
    // the cache stores only their pointers. A failed add marks the sheet failed and returns null.
    lxw_format* format(const XlsxStyle& s) {
        for (const auto& f : formats) {
            if (f.style.size == s.size && f.style.bold == s.bold && f.style.align == s.align)
                return f.format;
        }
        lxw_format* f = workbook_add_format(workbook);
        if (!f) {
            failed = true;
            return nullptr;
        }
        format_set_font_name(f, "Arial");
        format_set_font_size(f, s.size);
        if (s.bold) format_set_bold(f);
        format_set_align(f, horizontal(s.align));
        // Horizontal and vertical alignment are separate properties, so this second call keeps the
        // horizontal setting made just above.
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        formats.push_back({s, f});
        return f;
    }

    bool usable() const { return sheet != nullptr && !failed; }
    void check(lxw_error err) {
        if (err != LXW_NO_ERROR) failed = true;
    }

    // A null format means an unstyled cell; an empty value with no format writes nothing, so the
    // cell stays absent.
    void writeText(int row, int col, std::string_view value, lxw_format* f) {
        if (!usable()) return;
        const std::string clean = cellText(value);
        if (clean.empty()) {
            // A text cell cannot be empty in the file; a styled blank keeps the look.
            if (f) check(worksheet_write_blank(sheet, row, col, f));
            return;
        }
        check(worksheet_write_string(sheet, row, col, clean.c_str(), f));
    }

    // Clearing `dir` makes a second call do nothing, so encode and then the destructor can both
    // call it.
    void removeFiles() {
        if (dir.empty()) return;
        std::error_code ec;
        fs::remove_all(dir, ec);
        dir.clear();
    }
};

// Each setup failure sets `failed` and returns early, leaving a valid object whose writes are
// skipped and whose encode throws.
XlsxSheet::XlsxSheet(std::string_view wantedName) : d_(std::make_unique<Impl>()) {
    d_->dir = makePrivateDir();
    if (d_->dir.empty()) {
        d_->failed = true;
        return;
    }
    d_->file = d_->dir / "book.xlsx";
    d_->tmpdir = d_->dir.string();
    lxw_workbook_options options{};
    // Constant-memory mode would force cells to be written in row order; with it off, callers may
    // write cells in any order.
    options.constant_memory = LXW_FALSE;
    // The options keep a pointer into `tmpdir`, which is why that string lives in Impl for as long
    // as the workbook does.
    options.tmpdir = d_->tmpdir.data();
    options.use_zip64 = LXW_FALSE;
    d_->workbook = workbook_new_opt(d_->file.string().c_str(), &options);
    if (!d_->workbook) {
        d_->failed = true;
        return;
    }
    const std::string name = sheetName(wantedName);
    d_->sheet = workbook_add_worksheet(d_->workbook, name.c_str());
    if (!d_->sheet) d_->failed = true;
}

XlsxSheet::~XlsxSheet() {
    // `workbook` is non-null here only when encode never ran; lxw_workbook_free releases it
    // without writing the file.
    if (d_->workbook) lxw_workbook_free(d_->workbook);
    d_->removeFiles();
}

std::string XlsxSheet::sheetName(std::string_view wanted) {
    // Cuts the name first and then replaces characters one for one, so the 31-unit limit still
    // holds. For example, "Q1: Sales/Cost" becomes "Q1_ Sales_Cost".
    std::u16string name = toUtf16(utf16Left(wanted, kMaxSheetNameChars));
    for (char16_t& c : name) {
        if (c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' ||
            c == u'\\' || c < 0x20)
            c = u'_';
    }
    // A sheet name may not begin or end with an apostrophe; apostrophes inside the name stay.
    if (!name.empty() && name.front() == u'\'') name.front() = u'_';
    if (!name.empty() && name.back() == u'\'') name.back() = u'_';
    if (name.empty()) return "Sheet1";
    return fromUtf16(name);
}

void XlsxSheet::text(int row, int col, std::string_view value) {
    d_->writeText(row, col, value, nullptr);
}

void XlsxSheet::text(int row, int col, std::string_view value, const XlsxStyle& style) {
    // Checked before format() so that no format is added to a missing or failed workbook.
    if (!d_->usable()) return;
    d_->writeText(row, col, value, d_->format(style));
}

void XlsxSheet::integer(int row, int col, int64_t value, const XlsxStyle& style) {
    if (!d_->usable()) return;
    d_->check(worksheet_write_number(d_->sheet, row, col, static_cast<double>(value),
                                     d_->format(style)));
}

void XlsxSheet::amount(int row, int col, double value, const XlsxStyle& style) {
    if (!d_->usable()) return;
    lxw_format* f = d_->format(style);
    // Rounds to cents by way of text: 1234.5678 is formatted as "1234.57" and read back as
    // 1234.57. NaN and infinities skip formatting and give no value.
    const auto cents = std::isfinite(value) ? parseDouble(formatFixed2(value)) : std::nullopt;
    if (!cents) {
        // Not a number: the file cannot hold it, so the cell stays blank.
        d_->check(worksheet_write_blank(d_->sheet, row, col, f));
        return;
    }
    d_->check(worksheet_write_number(d_->sheet, row, col, *cents, f));
}

void XlsxSheet::merge(int firstRow, int firstCol, int lastRow, int lastCol, std::string_view value,
                      const XlsxStyle& style) {
    if (!d_->usable()) return;
    lxw_format* f = d_->format(style);
    const std::string clean = cellText(value);
    // libxlsxwriter writes the text with its string call and blanks the rest of the range.
    d_->check(worksheet_merge_range(d_->sheet, firstRow, firstCol, lastRow, lastCol, clean.c_str(),
                                    f));
}

void XlsxSheet::columnWidth(int firstCol, int lastCol, double width) {
    if (!d_->usable()) return;
    // The width applies to every column from firstCol through lastCol, both included.
    d_->check(worksheet_set_column(d_->sheet, firstCol, lastCol, width, nullptr));
}

void XlsxSheet::rowHeight(int row, double height) {
    if (!d_->usable()) return;
    d_->check(worksheet_set_row(d_->sheet, row, height, nullptr));
}

void XlsxSheet::textRow(int row, const std::vector<std::string>& values) {
    // Values go to columns 0 to n-1; an empty value leaves its cell absent, because these cells
    // have no style.
    for (size_t i = 0; i < values.size(); ++i) text(row, static_cast<int>(i), values[i]);
}

XlsxBytes XlsxSheet::encode() {
    if (!d_->workbook) throw LedgerError(kEncodeFailed);
    lxw_workbook* wb = d_->workbook;
    // The pointers are cleared before closing, so the destructor cannot free the workbook a second
    // time and later writes stop at usable().
    d_->workbook = nullptr;
    d_->sheet = nullptr;
    const lxw_error closed = workbook_close(wb);  // writes the file and frees the workbook
    XlsxBytes bytes;
    // The file is read only when closing succeeded and no earlier write failed. The folder is
    // removed on either path before the check below.
    if (closed == LXW_NO_ERROR && !d_->failed) {
        std::ifstream in(d_->file, std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    d_->removeFiles();
    // An empty file also counts as failure.
    if (bytes.empty()) throw LedgerError(kEncodeFailed);
    return bytes;
}

}  // namespace tavrino
