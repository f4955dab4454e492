// Folder and file names made from outside text: nothing that climbs, splits, hides or is refused
// by a desktop file system survives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "util/path_segment.h"
#include "util/text.h"

using namespace tavrino;
using namespace std::string_literals;

TEST(PathSegment, FolderNamesFromHostileText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  9131/0000X ", "9131_0000X"},
        {"", "unknown"},
        {"   ", "unknown"},
        {"发票a-b.c_d", "__a-b.c_d"},
        {"a😀b", "a_b"},
        {"bank_receipts/2024-03", "bank_receipts_2024-03"},
        {"..", "_"},
        {".", "_"},
        {"....", "_"},
        {"../x", ".._x"},
        {"..\\x", ".._x"},
        {"/etc/x", "_etc_x"},
        {"C:\\x", "C__x"},
        {"a/../../b", "a_.._.._b"},
        {"a\0b"s, "a_b"},
        {"P-1..", "P-1"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"LPT9", "_LPT9"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(safePathSegment(in), want) << in;
    EXPECT_EQ(safePathSegment(" ", "_"), "_");
    EXPECT_EQ(safePathSegment(std::string(300, 'a')), std::string(200, 'a'));
}

TEST(PathSegment, FileNamesEveryDesktopAccepts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Users\\张三\\Desktop\\a.pdf", "a.pdf"},
        {"/tmp/x/b.png", "b.png"},
        {"   ", "attachment.bin"},
        {"a:b?.pdf", "a_b_.pdf"},
        {" 发票 2024.pdf ", "发票 2024.pdf"},
        {"x*y\"z<w>|.txt", "x_y_z_w__.txt"},
        {"evil\0.pdf"s, "evil_.pdf"},
        {"tab\tline\n.pdf", "tab_line_.pdf"},
        {"..", "_"},
        {"x/..", "_"},
        {"a/../../b", "b"},
        {"C:\\x", "x"},
        {"C:x.pdf", "C_x.pdf"},
        {"报表. . ", "报表"},
        {". .", "_"},
        {"CON", "_CON"},
        {"nul.pdf", "_nul.pdf"},
        {"Com1.tar.gz", "_Com1.tar.gz"},
        {"LPT9 .txt", "_LPT9 .txt"},
        {"console.log", "console.log"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(safeFileName(in), want) << in;
}

TEST(PathSegment, LongFileNamesAreCutKeepingTheirExtension) {
    // 100 Chinese characters: 304 bytes, more than Linux takes in one name.
    std::string chinese;
    for (int i = 0; i < 100; ++i) chinese += "发";
    const std::string cut = safeFileName(chinese + ".pdf");
    EXPECT_TRUE(endsWith(cut, ".pdf"));
    EXPECT_LE(cut.size(), 220u);
    EXPECT_TRUE(startsWith(chinese, cut.substr(0, cut.size() - 4))) << "whole characters only";

    const std::string ascii = safeFileName(std::string(300, 'a') + ".xlsx");
    EXPECT_EQ(ascii, std::string(195, 'a') + ".xlsx");
    EXPECT_EQ(utf16Length(ascii), 200u);

    // A dot far back is not an extension: the name is simply cut.
    EXPECT_EQ(safeFileName("a." + std::string(300, 'b')), "a." + std::string(198, 'b'));
    // A cut that ends in dots or blanks sheds them.
    EXPECT_EQ(safeFileName(std::string(194, 'a') + ". . . . . .pdf"), std::string(194, 'a') + ".pdf");
}
