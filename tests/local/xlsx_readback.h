#pragma once
// Reads workbook bytes back with Debian's openpyxl and returns what it sees as JSON:
// {"sheets": [...], "merged": [...], "formulas": n, "widths": {"A": w}, "heights": {"1": h},
//  "cells": {"A1": {"v": value, "t": "s"|"n", "font": name, "size": s, "bold": b,
//                   "h": horizontal, "va": vertical}}}
// Cells without a value and without a style are left out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/temp_dir.h"
#include "local/xlsx_workbook.h"
#include "util/json.h"

namespace tavrino::test {

inline bool openpyxlAvailable() {
    static const bool available =
        std::system("PYENV_VERSION=system python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
    return available;
}

#define SKIP_WITHOUT_OPENPYXL()                                                                  \
    do {                                                                                         \
        if (!::tavrino::test::openpyxlAvailable())                                               \
            GTEST_SKIP() << "Debian's python3-openpyxl is not available to read XLSX back";      \
    } while (0)

inline constexpr const char* kXlsxDumpScript = R"PY(
import json, sys, zipfile
import openpyxl
from openpyxl.utils import get_column_letter
path = sys.argv[1]
wb = openpyxl.load_workbook(path)
ws = wb.worksheets[0]
out = {"sheets": wb.sheetnames, "merged": sorted(str(r) for r in ws.merged_cells.ranges)}
with zipfile.ZipFile(path) as z:
    out["formulas"] = sum(z.read(n).decode("utf-8").count("<f>") + z.read(n).decode("utf-8").count("<f ")
                          for n in z.namelist() if n.startswith("xl/worksheets/"))
widths = {}
for key, dim in ws.column_dimensions.items():
    if dim.width and dim.customWidth:
        for c in range(dim.min or 1, (dim.max or dim.min or 1) + 1):
            widths[get_column_letter(c)] = dim.width
out["widths"] = widths
out["heights"] = {str(r): d.height for r, d in ws.row_dimensions.items() if d.height is not None}
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style:
            continue
        v = c.value
        if not isinstance(v, (str, int, float)) and v is not None:
            v = str(v)
        cells[c.coordinate] = {"v": v, "t": c.data_type, "font": c.font.name, "size": c.font.sz,
                               "bold": bool(c.font.b), "h": c.alignment.horizontal,
                               "va": c.alignment.vertical}
out["cells"] = cells
json.dump(out, sys.stdout, ensure_ascii=False)
)PY";

// nullopt when openpyxl cannot read the bytes.
inline std::optional<Json> readXlsx(const XlsxBytes& bytes) {
    TempDir dir;
    {
        std::ofstream book(dir / "book.xlsx", std::ios::binary);
        book.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::ofstream script(dir / "dump.py");
        script << kXlsxDumpScript;
    }
    const std::string cmd = "PYENV_VERSION=system python3 '" + (dir / "dump.py").string() + "' '" +
                            (dir / "book.xlsx").string() + "' > '" + (dir / "out.json").string() +
                            "'";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::ifstream in(dir / "out.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseJson(text);
}

// Cell value as text ("" when the cell is absent or blank).
inline std::string cellText(const Json& book, const std::string& ref) {
    const auto& cells = book.at("cells");
    if (!cells.contains(ref) || cells.at(ref).at("v").is_null()) return "";
    const auto& v = cells.at(ref).at("v");
    return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace tavrino::test
