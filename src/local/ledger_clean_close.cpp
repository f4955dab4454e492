/*
 * Writes a text fingerprint of the database file (its size, modification time and first 100 bytes
 * in hex) into a marker beside it. At the next open, takeUnchanged reads the marker, deletes it
 * and compares it with a fresh fingerprint.
 */
#include "local/ledger_clean_close.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "util/small_file.h"

namespace fs = std::filesystem;

namespace tavrino::clean_close {
namespace {

// Files shorter than this get no fingerprint, so they never match.
constexpr std::size_t kHeaderBytes = 100;

std::optional<std::string> fingerprint(const std::string& dbPath) {
    std::error_code ec;
    const auto size = fs::file_size(dbPath, ec);
    if (ec || size < kHeaderBytes) return std::nullopt;
    const auto mtime = fs::last_write_time(dbPath, ec);
    if (ec) return std::nullopt;
    // A journal left beside the file means a write that never finished: never trusted.
    if (fs::exists(dbPath + "-journal", ec) || fs::exists(dbPath + "-wal", ec)) return std::nullopt;
    std::ifstream in(dbPath, std::ios::binary);
    std::string header(kHeaderBytes, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(header.size()))) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "tavrino-clean-close 1\n" + std::to_string(size) + "\n" +
                      std::to_string(mtime.time_since_epoch().count()) + "\n";
    // Each header byte becomes two lowercase hex digits, high nibble first: byte 0x1F gives "1f",
    // so 100 bytes give 200 characters.
    for (unsigned char c : header) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out + "\n";
}

}  // namespace

std::string markerPath(const std::string& dbPath) { return dbPath + ".closed"; }

void record(const std::string& dbPath) {
    const auto print = fingerprint(dbPath);
    if (!print) return;
    try {
        writeSmallFile(markerPath(dbPath), *print);
    } catch (...) {
    }
}

bool takeUnchanged(const std::string& dbPath) {
    const fs::path marker = markerPath(dbPath);
    std::error_code ec;
    if (!fs::exists(marker, ec)) return false;
    std::string stored;
    try {
        stored = readSmallFile(marker);
    } catch (...) {
    }
    // The marker is deleted before comparing, so even a mismatched or unreadable marker serves one
    // open only.
    fs::remove(marker, ec);
    const auto now = fingerprint(dbPath);
    // A marker that could not be read leaves stored empty, which never matches.
    return now && !stored.empty() && *now == stored;
}

}  // namespace tavrino::clean_close
