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

void writeSmallFile(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("无法写入文件: " + p.string());
    out << content;
    out.flush();
    if (!out) throw std::runtime_error("无法写入文件: " + p.string());
}

}  // namespace tavrino
