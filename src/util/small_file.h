#pragma once
// Whole-file reading and writing for small files of our own (markers, manifests); throws
// std::runtime_error naming the file when it cannot be read or written.
#include <filesystem>
#include <string>

namespace tavrino {

std::string readSmallFile(const std::filesystem::path& p);
void writeSmallFile(const std::filesystem::path& p, const std::string& content);

}  // namespace tavrino
