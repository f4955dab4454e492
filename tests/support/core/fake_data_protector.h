#pragma once
// A reversible stand-in for the platform's data protection: marks and hex-encodes values.
// Marked values whose body is not valid hex cannot be unprotected, like another key's output.
#include <string>

#include "util/data_protector.h"

namespace tavrino::test {

class FakeDataProtector : public DataProtector {
public:
    std::string protect(std::string_view clear) override {
        if (clear.empty()) return {};
        static const char* hex = "0123456789abcdef";
        std::string out(kMarker);
        for (unsigned char c : clear) {
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        return out;
    }
    std::optional<std::string> unprotect(std::string_view stored) override {
        if (!isProtected(stored)) return std::string(stored);
        const std::string_view body = stored.substr(kMarker.size());
        if (body.size() % 2) return std::nullopt;
        std::string out;
        for (size_t i = 0; i < body.size(); i += 2) {
            const int hi = nibble(body[i]), lo = nibble(body[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
        }
        return out;
    }

private:
    static int nibble(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }
};

}  // namespace tavrino::test
