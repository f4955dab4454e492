#pragma once
// A one-sheet XLSX workbook built in memory and encoded to bytes. Rows and columns are
// zero-based. Text always goes in as a text cell (never a formula), so a value such as
// "=HYPERLINK(...)" stays the literal text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {

using XlsxBytes = std::vector<uint8_t>;

enum class XlsxAlign { left, center, right };

// Font Arial at `size`, vertically centred; bold and horizontal alignment as given.
struct XlsxStyle {
    double size = 10;
    bool bold = false;
    XlsxAlign align = XlsxAlign::left;
};

class XlsxSheet {
public:
    // The sheet name is cut to 31 characters; characters a sheet name cannot hold become "_".
    explicit XlsxSheet(std::string_view sheetName);
    ~XlsxSheet();
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    // An empty text leaves the cell blank (keeping the style, when one is given).
    void text(int row, int col, std::string_view value);
    void text(int row, int col, std::string_view value, const XlsxStyle& style);
    void integer(int row, int col, int64_t value, const XlsxStyle& style);
    // The amount rounded to cents (formatted with two decimals and read back) as a number.
    void amount(int row, int col, double value, const XlsxStyle& style);
    // Merges the range and writes the text into its first cell.
    void merge(int firstRow, int firstCol, int lastRow, int lastCol, std::string_view value,
               const XlsxStyle& style);
    void columnWidth(int firstCol, int lastCol, double width);
    void rowHeight(int row, double height);
    // Unstyled text cells from column A.
    void textRow(int row, const std::vector<std::string>& values);

    // Encodes the workbook; throws LedgerError "生成 Excel 失败" when that yields no bytes.
    // The sheet cannot be written to afterwards.
    XlsxBytes encode();

    // The name a sheet gets for `wanted`.
    static std::string sheetName(std::string_view wanted);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace tavrino
