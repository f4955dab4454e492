#pragma once
// SHA-256 over a stream: files are hashed in chunks, never read whole into memory.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrino {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // 64 lower-case hexadecimal digits; the hash cannot be updated afterwards.
    std::string hexDigest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string sha256Hex(std::string_view bytes);
// Throws std::runtime_error when the file cannot be read.
std::string sha256FileHex(const std::string& path);
// True for exactly 64 hexadecimal digits (either case).
bool isSha256Hex(std::string_view text);

}  // namespace tavrino
