#include "platform/data_protection.h"

#include <QByteArray>
#include <QDateTime>
#include <QStandardPaths>
#include <stdexcept>

#include "util/errors.h"
#include "util/small_file.h"

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#else
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#endif

namespace tavrino {
namespace {

std::string encodeStored(const QByteArray& raw) {
    return std::string(DataProtector::kMarker) + raw.toBase64().toStdString();
}

std::optional<QByteArray> decodeStored(std::string_view stored) {
    const std::string_view b64 = stored.substr(DataProtector::kMarker.size());
    auto result = QByteArray::fromBase64Encoding(QByteArray(b64.data(), static_cast<qsizetype>(b64.size())),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

#ifdef _WIN32

class DpapiProtector final : public DataProtector {
public:
    std::string protect(std::string_view clear) override {
        if (clear.empty()) return {};
        DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
        DATA_BLOB out{};
        if (!CryptProtectData(&in, L"tavrino", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            throw UserError("无法加密本地数据");
        QByteArray raw(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
        LocalFree(out.pbData);
        return encodeStored(raw);
    }

    std::optional<std::string> unprotect(std::string_view stored) override {
        if (!isProtected(stored)) return std::string(stored);
        auto raw = decodeStored(stored);
        if (!raw || raw->isEmpty()) return std::nullopt;
        DATA_BLOB in{static_cast<DWORD>(raw->size()), reinterpret_cast<BYTE*>(raw->data())};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::nullopt;
        std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return clear;
    }
};

#else

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

enum class KeyRead { Read, Absent, Unusable, Failed };

// Reads a key file: a regular file of the right size owned by this user. A file that others may
// read is narrowed to 0600. Only a file read and found wrong is Unusable; a failure to open or
// read it (too many open files, a disk error, no permission) is Failed, with the error in `error`:
// the key may well be sound, so nothing may be done to it. `out` may be null.
KeyRead readKey(const std::filesystem::path& path, unsigned char* out, int* error = nullptr) {
    const auto failed = [&](int e) {
        if (error) *error = e;
        return KeyRead::Failed;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return KeyRead::Absent;
        if (errno == ELOOP) return KeyRead::Unusable;  // a link in the key's place
        return failed(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(e);
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size != static_cast<off_t>(kKeySize)) {
        ::close(fd);
        return KeyRead::Unusable;
    }
    if ((st.st_mode & 077) != 0) ::fchmod(fd, S_IRUSR | S_IWUSR);
    unsigned char scratch[kKeySize];
    unsigned char* into = out ? out : scratch;
    size_t done = 0;
    int readError = 0;
    while (done < kKeySize) {
        const ssize_t n = ::read(fd, into + done, kKeySize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            readError = n < 0 ? errno : EIO;  // shorter than its size said: changing under us
            break;
        }
        done += static_cast<size_t>(n);
    }
    OPENSSL_cleanse(scratch, sizeof scratch);
    ::close(fd);
    if (readError) {
        if (out) OPENSSL_cleanse(out, kKeySize);
        return failed(readError);
    }
    return KeyRead::Read;
}

// What protect (and the set-aside) says when the key is there but could not be read just now.
[[noreturn]] void throwKeyUnreadable(int error) {
    throw KeyUnavailableError("暂时无法读取本地密钥（系统错误 " + std::to_string(error) +
                              "），本次未保存，已保存的数据没有改动，请稍后重试");
}

// What a read of a protected value says then: the value is still there, only not readable now.
[[noreturn]] void throwKeyUnreadableForReading(int error) {
    throw KeyUnavailableError("暂时无法读取本地密钥（系统错误 " + std::to_string(error) +
                              "），已保存的数据没有改动，请稍后重试");
}

class FileKeyProtector final : public DataProtector {
public:
    explicit FileKeyProtector(std::filesystem::path keyDir) : keyDir_(std::move(keyDir)) {}
    ~FileKeyProtector() override { OPENSSL_cleanse(key_.data(), key_.size()); }

    std::string protect(std::string_view clear) override {
        if (clear.empty()) return {};
        const Key& key = keyForWriting();
        QByteArray raw(static_cast<qsizetype>(kNonceSize + clear.size() + kTagSize), '\0');
        auto* nonce = reinterpret_cast<unsigned char*>(raw.data());
        auto* cipher = nonce + kNonceSize;
        auto* tag = cipher + clear.size();
        if (RAND_bytes(nonce, kNonceSize) != 1) throw UserError("无法加密本地数据");

        EvpCtx ctx;
        int len = 0;
        const bool ok =
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad(), aadSize()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(clear.data()),
                              static_cast<int>(clear.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
        if (!ok) throw UserError("无法加密本地数据");
        return encodeStored(raw);
    }

    std::optional<std::string> unprotect(std::string_view stored) override {
        if (!isProtected(stored)) return std::string(stored);
        auto raw = decodeStored(stored);
        if (!raw || static_cast<size_t>(raw->size()) < kNonceSize + kTagSize) return std::nullopt;
        const Key* key = keyForReading();
        if (!key) return std::nullopt;

        const auto* nonce = reinterpret_cast<const unsigned char*>(raw->constData());
        const size_t cipherLen = static_cast<size_t>(raw->size()) - kNonceSize - kTagSize;
        const auto* cipher = nonce + kNonceSize;
        const auto* tag = cipher + cipherLen;
        std::string clear(cipherLen, '\0');
        auto* out = reinterpret_cast<unsigned char*>(clear.data());

        EvpCtx ctx;
        int len = 0;
        const bool ok =
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad(), aadSize()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipherLen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char*>(tag)) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
        if (!ok) {
            OPENSSL_cleanse(clear.data(), clear.size());
            return std::nullopt;
        }
        return clear;
    }

private:
    struct EvpCtx {
        EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
        ~EvpCtx() { EVP_CIPHER_CTX_free(p); }
        EVP_CIPHER_CTX* get() {
            if (!p) throw UserError("无法加密本地数据");
            return p;
        }
    };

    // The marker is authenticated with the value, so a value cannot be moved to another format.
    static const unsigned char* aad() { return reinterpret_cast<const unsigned char*>(kMarker.data()); }
    static int aadSize() { return static_cast<int>(kMarker.size()); }

    std::filesystem::path keyPath() const { return keyDir_ / kDataKeyFileName; }

    KeyRead readKeyFile(int* error = nullptr) {
        const KeyRead r = readKey(keyPath(), key_.data(), error);
        haveKey_ = r == KeyRead::Read;
        return r;
    }

    // None when there is no usable key. A key that cannot be read for a moment throws: taking
    // its values as absent would let a caller store them emptied. The next call reads it again.
    const Key* keyForReading() {
        if (haveKey_) return &key_;
        int error = 0;
        const KeyRead r = readKeyFile(&error);
        if (r == KeyRead::Read) return &key_;
        if (r == KeyRead::Failed) throwKeyUnreadableForReading(error);
        return nullptr;
    }

    const Key& keyForWriting() {
        if (haveKey_) return key_;
        int error = 0;
        const KeyRead r = readKeyFile(&error);
        if (r == KeyRead::Read) return key_;
        if (r == KeyRead::Failed) throwKeyUnreadable(error);
        // An unusable key still holds the stored secrets: moved aside, never overwritten.
        if (r == KeyRead::Unusable) setAsideUnusableDataKey(keyDir_);
        std::error_code ec;
        std::filesystem::create_directories(keyDir_, ec);
        Key fresh{};
        if (RAND_bytes(fresh.data(), kKeySize) != 1) throw UserError("无法生成本地密钥");
        // A new file is created with 0600 from the start and linked into place (which never
        // replaces a file already there), so that no reader ever sees a partial key.
        const std::filesystem::path tmp =
            keyDir_ / (std::string(kDataKeyFileName) + ".tmp-" + std::to_string(::getpid()));
        ::unlink(tmp.c_str());
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) throw UserError("无法保存本地密钥");
        const bool written = ::write(fd, fresh.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
        ::close(fd);
        const bool linked = written && ::link(tmp.c_str(), keyPath().c_str()) == 0;
        ::unlink(tmp.c_str());
        if (!linked) {
            OPENSSL_cleanse(fresh.data(), fresh.size());
            // Another window may have made the key a moment ago: use it when it is sound.
            if (readKeyFile() == KeyRead::Read) return key_;
            throw UserError("无法保存本地密钥");
        }
        syncPath(keyDir_);
        key_ = fresh;
        OPENSSL_cleanse(fresh.data(), fresh.size());
        haveKey_ = true;
        return key_;
    }

    std::filesystem::path keyDir_;
    Key key_{};
    bool haveKey_ = false;
};

#endif

}  // namespace

std::optional<std::filesystem::path> setAsideUnusableDataKey([[maybe_unused]] const std::filesystem::path& keyDir) {
#ifdef _WIN32
    return std::nullopt;
#else
    const std::filesystem::path key = keyDir / kDataKeyFileName;
    struct stat st {};
    if (::lstat(key.c_str(), &st) != 0) return std::nullopt;
    int error = 0;
    const KeyRead r = readKey(key, nullptr, &error);
    if (r == KeyRead::Failed) throwKeyUnreadable(error);
    if (r != KeyRead::Unusable) return std::nullopt;
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString();
    std::filesystem::path aside = keyDir / (std::string(kDataKeyFileName) + ".unusable-" + stamp);
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n)
        aside = keyDir / (std::string(kDataKeyFileName) + ".unusable-" + stamp + "_" + std::to_string(n));
    if (::rename(key.c_str(), aside.c_str()) != 0) throw UserError("无法保存本地密钥");
    syncPath(keyDir);
    return aside;
#endif
}

std::unique_ptr<DataProtector> makeDataProtector([[maybe_unused]] const std::filesystem::path& keyDir) {
#ifdef _WIN32
    return std::make_unique<DpapiProtector>();
#else
    return std::make_unique<FileKeyProtector>(keyDir);
#endif
}

std::unique_ptr<DataProtector> makeDefaultDataProtector() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return makeDataProtector(std::filesystem::path(dir.toStdString()));
}

}  // namespace tavrino
