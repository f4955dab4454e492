/*
 * Computes SHA-256 incrementally through an OpenSSL digest context. Construction initialises the
 * context, update feeds bytes, and hexDigest finalises it and renders the result as lower-case
 * hex. The context lives in a State owned by unique_ptr whose destructor frees it, so it is
 * released even when the constructor throws after allocation.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "util/errors.h"

namespace tavrino {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
        throw UserError("无法计算 SHA-256");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
    if (size > 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) throw UserError("无法计算 SHA-256");
}

std::string Sha256::hexDigest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, md, &len) != 1) throw UserError("无法计算 SHA-256");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.hexDigest();
}

std::string sha256FileHex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UserError("无法读取文件：" + path);
    Sha256 h;
    // Reads in 64 KiB chunks. The final short read is hashed through gcount, and a read of zero
    // bytes is skipped by update's size check.
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        h.update(buf.data(), static_cast<size_t>(in.gcount()));
    }
    // End of file also stops the loop, so only bad() distinguishes a read error.
    if (in.bad()) throw UserError("无法读取文件：" + path);
    return h.hexDigest();
}

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace tavrino
