/*
 * Creates a uniquely named folder under the system temp directory on construction and deletes it
 * with all contents on destruction; copying is disabled so only one object owns the folder.
 */
#pragma once
// A private temporary folder for one test, removed afterwards.
#include <filesystem>
#include <random>
#include <string>

namespace tavrino::test {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // Two random draws in the name make a clash between concurrent tests unlikely.
        path_ = std::filesystem::temp_directory_path() /
                ("tavrino_test_" + std::to_string(rd()) + "_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace tavrino::test
