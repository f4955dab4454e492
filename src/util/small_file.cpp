#include "util/small_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrino {

std::string readSmallFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("无法读取文件: " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Written beside the target and renamed over it: a crash half-way leaves the old content, never
// an empty marker (which would read as "no owner" and hand the legacy books to the next account).
void writeSmallFile(const std::filesystem::path& p, const std::string& content) {
    const std::filesystem::path temp = p.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("无法写入文件: " + temp.string());
        out << content;
        out.flush();
        if (!out) throw std::runtime_error("无法写入文件: " + temp.string());
    }
    std::filesystem::rename(temp, p);
}

}  // namespace tavrino
