#include "standin/standin_balance_sheet.h"

#include <httplib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "standin/standin_posting.h"

namespace tavrino::standin {
namespace {

using Json = nlohmann::ordered_json;
using Rows = std::vector<std::vector<std::string>>;

// ---- the ZIP container of a workbook ----

uint32_t le(std::string_view b, size_t at, int width) {
    // Reads `width` bytes at `at` as a little-endian unsigned number: for the bytes 0x34 0x12 with
    // width 2, v becomes 0x12 and then 0x1234. It does no bounds check, so callers must first make
    // sure that at + width lies within b.
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// Raw deflate wrapped as a gzip member (the entry's CRC and size are its trailer), which the
// HTTP library's decompressor inflates and checks.
std::optional<std::string> inflateRaw(std::string_view raw, uint32_t crc, uint32_t size) {
    // A fixed ten-byte header goes before the raw deflate data, and the CRC and the size follow,
    // each as four little-endian bytes.
    std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    gz.append(raw);
    for (uint32_t v : {crc, size})
        for (int i = 0; i < 4; ++i) gz.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    std::string out;
    httplib::detail::gzip_decompressor inflater;
    const bool ok = inflater.decompress(gz.data(), gz.size(), [&out](const char* data, size_t n) {
        out.append(data, n);
        return true;
    });
    // Besides the decompressor's own check, a result longer or shorter than the entry's recorded
    // size is rejected.
    if (!ok || out.size() != size) return std::nullopt;
    return out;
}

// The named file of a ZIP archive, found through the central directory.
std::optional<std::string> zipEntry(std::string_view zip, std::string_view wanted) {
    // 22 bytes is the smallest possible end record, so anything shorter cannot be an archive.
    if (zip.size() < 22) return std::nullopt;
    size_t end = std::string_view::npos;
    // The end record closes the archive, after a comment of at most 65535 bytes.
    for (size_t back = 0; back <= 65535 && back + 22 <= zip.size(); ++back) {
        if (le(zip, zip.size() - 22 - back, 4) == 0x06054b50) {
            end = zip.size() - 22 - back;
            break;
        }
    }
    if (end == std::string_view::npos) return std::nullopt;
    // The end record gives the entry count at offset 10 and the central directory's offset at
    // offset 16.
    const uint32_t count = le(zip, end + 10, 2);
    size_t at = le(zip, end + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        // Each central header takes at least 46 bytes; a wrong signature or a header running past
        // the end gives up rather than guessing.
        if (at + 46 > zip.size() || le(zip, at, 4) != 0x02014b50) return std::nullopt;
        const uint32_t method = le(zip, at + 10, 2);
        const uint32_t crc = le(zip, at + 16, 4);
        const uint32_t packed = le(zip, at + 20, 4);
        const uint32_t size = le(zip, at + 24, 4);
        const uint32_t nameLength = le(zip, at + 28, 2);
        // The name, extra-field and comment lengths together lead from one central header to the
        // next.
        const uint32_t skip = nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
        const uint32_t local = le(zip, at + 42, 4);
        if (at + 46 + nameLength > zip.size()) return std::nullopt;
        // Names are compared exactly, so the case and the folder path must match.
        if (zip.substr(at + 46, nameLength) == wanted) {
            if (local + 30 > zip.size() || le(zip, local, 4) != 0x04034b50) return std::nullopt;
            // The data starts after the local header's own name and extra lengths, which may
            // differ from the central header's.
            const size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
            if (data + packed > zip.size()) return std::nullopt;
            const std::string_view raw = zip.substr(data, packed);
            // Method 0 is stored as is and method 8 is deflated; any other method answers none.
            if (method == 0) return std::string(raw);
            if (method == 8) return inflateRaw(raw, crc, size);
            return std::nullopt;
        }
        at += 46 + skip;
    }
    return std::nullopt;
}

// ---- the sheet's XML ----

std::string unescaped(std::string_view s) {
    // Decodes the five named XML entities and numeric references. A named entity it does not know
    // is kept verbatim, and an '&' with no later ';' is copied unchanged.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        const size_t semi = s.find(';', i);
        if (semi == std::string_view::npos) {
            out.push_back(s[i]);
            continue;
        }
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (!name.empty() && name[0] == '#') {
            uint32_t cp = 0;
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // Encodes the code point as UTF-8: "&#233;" gives cp 233, which is below 0x800, so the
            // bytes are 0xC0|3 = 0xC3 and 0x80|41 = 0xA9.
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xc0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3f));
            } else if (cp < 0x10000) {
                out += static_cast<char>(0xe0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
                out += static_cast<char>(0x80 | (cp & 0x3f));
            } else {
                out += static_cast<char>(0xf0 | (cp >> 18));
                out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
                out += static_cast<char>(0x80 | (cp & 0x3f));
            }
        } else {
            out.append(s.substr(i, semi - i + 1));
        }
        // Setting i to the ';' makes the loop's increment resume just after the reference.
        i = semi;
    }
    return out;
}

// The texts of every <t> element in `xml`, joined (a rich text's runs make one string).
std::string textRuns(std::string_view xml) {
    std::string out;
    for (size_t at = xml.find("<t"); at != std::string_view::npos; at = xml.find("<t", at + 2)) {
        // Only "<t>" and "<t " open a text element; other tags beginning with "<t" are skipped.
        const char next = at + 2 < xml.size() ? xml[at + 2] : '\0';
        if (next != '>' && next != ' ') continue;  // <tc…>, <text…>
        const size_t open = xml.find('>', at);
        // A self-closing <t/> adds nothing.
        if (open == std::string_view::npos || xml[open - 1] == '/') continue;
        const size_t close = xml.find("</t>", open);
        if (close == std::string_view::npos) break;
        out += unescaped(xml.substr(open + 1, close - open - 1));
        at = close;
    }
    return out;
}

// The key starts with a space so that a longer attribute name ending in `name` does not match: in
// <c r="B2" s="1" t="s">, the name "t" finds ' t="' and returns "s". A missing attribute, or one
// with no closing quote, gives an empty string.
std::string attribute(std::string_view tag, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const size_t at = tag.find(key);
    if (at == std::string_view::npos) return {};
    const size_t start = at + key.size();
    const size_t end = tag.find('"', start);
    return end == std::string_view::npos ? std::string() : std::string(tag.substr(start, end - start));
}

// Column A = 0 of a cell reference such as "C12".
int columnOf(const std::string& ref) {
    // Letters count in base 26 with A = 1: "AB12" gives 1, then 1*26+2 = 28, so the result is 27.
    // Only capital letters count, and a reference with no leading letter gives -1.
    int col = 0;
    size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) col = col * 26 + (ref[i] - 'A' + 1);
    return i == 0 ? -1 : col - 1;
}

// Each <row> becomes one vector of cells, and a self-closing row becomes an empty vector, so row
// positions stay in step with the sheet. A cell lands at its "r" column, gaps stay empty strings,
// and a cell without "r" is appended.
Rows sheetRows(std::string_view sheet, const std::vector<std::string>& shared) {
    Rows rows;
    for (size_t at = sheet.find("<row"); at != std::string_view::npos; at = sheet.find("<row", at + 4)) {
        const size_t headEnd = sheet.find('>', at);
        if (headEnd == std::string_view::npos) break;
        std::vector<std::string> cells;
        if (sheet[headEnd - 1] != '/') {
            const size_t end = sheet.find("</row>", headEnd);
            if (end == std::string_view::npos) break;
            const std::string_view row = sheet.substr(headEnd + 1, end - headEnd - 1);
            size_t next = 0;
            for (size_t c = row.find("<c"); c != std::string_view::npos; c = row.find("<c", next)) {
                next = c + 2;
                const size_t tagEnd = row.find('>', c);
                if (tagEnd == std::string_view::npos) break;
                const std::string_view tag = row.substr(c, tagEnd - c + 1);
                // Skips tags such as <col…> that only begin with "<c".
                if (tag.size() > 2 && tag[2] != ' ' && tag[2] != '>' && tag[2] != '/') continue;  // <col…>
                std::string value;
                next = tagEnd + 1;
                if (row[tagEnd - 1] != '/') {
                    const size_t close = row.find("</c>", tagEnd);
                    if (close == std::string_view::npos) break;
                    const std::string_view inner = row.substr(tagEnd + 1, close - tagEnd - 1);
                    const std::string type = attribute(tag, "t");
                    const size_t v = inner.find("<v>");
                    const std::string raw =
                        v == std::string_view::npos
                            ? std::string()
                            : unescaped(inner.substr(v + 3, inner.find("</v>", v) - v - 3));
                    if (type == "s") {
                        // The index starts past the end, so a value that does not parse, like one
                        // out of range, leaves the cell empty.
                        size_t index = shared.size();
                        std::from_chars(raw.data(), raw.data() + raw.size(), index);
                        if (index < shared.size()) value = shared[index];
                    } else if (type == "inlineStr") {
                        value = textRuns(inner);
                    } else {
                        value = raw;
                    }
                    next = close + 4;
                }
                const int col = columnOf(attribute(tag, "r"));
                const size_t place = col >= 0 ? static_cast<size_t>(col) : cells.size();
                if (place >= cells.size()) cells.resize(place + 1);
                cells[place] = value;
            }
            // The next <row> search resumes after this row's close.
            at = end;
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Shared strings are optional; each <si> becomes one string with its runs joined, indexed in
// document order. Only the first sheet's entry is read, and without it there are no rows.
Rows workbookRows(std::string_view zip) {
    std::vector<std::string> shared;
    if (const auto strings = zipEntry(zip, "xl/sharedStrings.xml")) {
        const std::string_view xml = *strings;
        for (size_t at = xml.find("<si>"); at != std::string_view::npos; at = xml.find("<si>", at + 4)) {
            const size_t end = xml.find("</si>", at);
            if (end == std::string_view::npos) break;
            shared.push_back(textRuns(xml.substr(at, end - at)));
            at = end;
        }
    }
    const auto sheet = zipEntry(zip, "xl/worksheets/sheet1.xml");
    return sheet ? sheetRows(*sheet, shared) : Rows{};
}

// ---- CSV text ----

Rows csvRows(std::string_view text) {
    // A leading three-byte mark is dropped before the separator is chosen.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const size_t firstLine = text.find('\n');
    const std::string_view head = text.substr(0, firstLine);
    // The separator is a tab only when the first line has a tab and no comma: "a\tb" splits on
    // tabs, and "a,b\tc" splits on commas.
    const char separator = head.find('\t') != std::string_view::npos && head.find(',') == std::string_view::npos ? '\t' : ',';
    Rows rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote gives one quote, and separators and line ends are kept
            // as text.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\n' || c == '\r') {
            // CRLF counts as a single line end, and a lone CR also ends a row; a blank line gives
            // a row of one empty cell.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            cell += c;
        }
    }
    // A last line with no line end is still kept; text that ends with a line end adds no extra
    // row.
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- reading the balances ----

std::string trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// Cents of an amount cell ("1,200.50", "1200.5", blank); none when the cell is no number.
std::optional<int64_t> centsOf(std::string text) {
    // Thousands commas are removed and a blank cell counts as zero cents. "1,200.50" becomes
    // 1200.5, which rounds to 120050 cents; trailing text such as a unit makes the cell no number.
    std::erase(text, ',');
    text = trimmed(text);
    if (text.empty()) return 0;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return std::llround(v * 100);
}

// Accepts digits and dots only, such as "1001" or "1002.01", so total and note rows fall out.
bool isCode(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if ((c < '0' || c > '9') && c != '.') return false;
    return true;
}

struct Columns {
    int code = -1, name = -1, debit = -1, credit = -1;
    // The name column is optional; without it, entries carry an empty name.
    bool complete() const { return code >= 0 && debit >= 0 && credit >= 0; }
};

// The balance columns of a header row: the opening ones when the table also has others.
Columns columnsOf(const std::vector<std::string>& header) {
    // The first pass takes the first code header and the first name header, and the else keeps a
    // code header from also counting as the name. The second pass tries opening-balance headers
    // first, then any debit or credit header, and skips direction headers. For the headers [编码,
    // 名称, 期初借方, 期初贷方, 本期借方, 本期贷方], debit is 2 and credit is 3.
    Columns c;
    for (int i = 0; i < static_cast<int>(header.size()); ++i) {
        const std::string& h = header[static_cast<size_t>(i)];
        if (c.code < 0 && (has(h, "编码") || has(h, "代码"))) c.code = i;
        else if (c.name < 0 && has(h, "名称")) c.name = i;
    }
    for (const bool openingOnly : {true, false})
        for (int i = 0; i < static_cast<int>(header.size()); ++i) {
            const std::string& h = header[static_cast<size_t>(i)];
            if (openingOnly && !has(h, "期初")) continue;
            if (c.debit < 0 && has(h, "借") && !has(h, "方向")) c.debit = i;
            if (c.credit < 0 && has(h, "贷") && !has(h, "方向")) c.credit = i;
        }
    return c;
}

}  // namespace

bool asksForOpeningBalances(const std::string& userAsk) { return has(userAsk, "期初余额"); }

Rows tableRows(const std::string& bytes) {
    // A prefix test: only bytes that start with the ZIP signature are read as a workbook.
    if (bytes.rfind("PK\x03\x04", 0) == 0) return workbookRows(bytes);
    return csvRows(bytes);
}

Json openingBalancesFor(const std::string& bytes) {
    const Rows rows = tableRows(bytes);
    Json entries = Json::array();
    int64_t debit = 0, credit = 0;
    std::optional<Columns> columns;
    for (const auto& row : rows) {
        if (!columns) {
            // Rows before the header are skipped, and the header row itself is not read as data.
            if (const Columns c = columnsOf(row); c.complete()) columns = c;
            continue;
        }
        // A cell beyond the row's end reads as empty, and an empty amount counts as zero.
        const auto cell = [&row](int i) { return i >= 0 && static_cast<size_t>(i) < row.size() ? trimmed(row[static_cast<size_t>(i)]) : std::string(); };
        const std::string code = cell(columns->code);
        if (!isCode(code)) continue;  // totals and notes
        const std::optional<int64_t> d = centsOf(cell(columns->debit));
        const std::optional<int64_t> c = centsOf(cell(columns->credit));
        // A non-number on either side skips the whole row.
        if (!d || !c) continue;
        // A subject keeps its net balance, on the side it lies.
        const int64_t net = *d - *c;
        if (net == 0) continue;
        Json e = Json::object();
        e["class_id"] = code;
        e["class_name"] = cell(columns->name);
        e["class_side"] = net > 0 ? 0 : 1;
        e["amount"] = moneyText(net > 0 ? net : -net);
        e["resume"] = "期初余额";
        entries.push_back(std::move(e));
        (net > 0 ? debit : credit) += net > 0 ? net : -net;
    }
    std::string summary;
    if (!columns) summary = "未识别到科目余额表的表头（需含科目编码与借、贷余额列）";
    else if (entries.empty()) summary = "科目余额表中没有余额不为 0 的科目";
    else summary = "科目余额表导入：识别 " + std::to_string(entries.size()) + " 个科目余额";
    Json r = Json::object();
    // The table is balanced when the debit and credit totals are equal, which also holds when
    // there are no entries.
    r["balanced"] = debit == credit;
    r["entries"] = std::move(entries);
    Json understand = Json::object();
    understand["summary"] = summary;
    understand["biz_type"] = "期初余额";
    understand["doc_type"] = "opening_balance";
    r["understand"] = understand;
    r["doc_type"] = "opening_balance";
    r["bank_flows"] = Json::array();
    return r;
}

}  // namespace tavrino::standin
