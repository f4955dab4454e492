#include "util/small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/errors.h"

namespace tavrino {

std::string readSmallFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw UserError("无法读取文件: " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool syncPath(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A crash half-way leaves the old content, never an empty marker (which would read as "no owner"
// and hand the legacy books to the next account). The temporary name is the writer's own, so two
// writers of the same file never write into one temporary file.
void writeSmallFile(const std::filesystem::path& p, const std::string& content) {
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path temp = p.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(stamp) + "-" + std::to_string(++serial);
    const auto fail = [&] {
        ::unlink(temp.c_str());
        return UserError("无法写入文件: " + p.string());
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw UserError("无法写入文件: " + p.string());
    bool ok = true;
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) throw fail();
    std::error_code ec;
    std::filesystem::rename(temp, p, ec);
    if (ec) throw fail();
    syncPath(p.has_parent_path() ? p.parent_path() : std::filesystem::path("."));
}

}  // namespace tavrino
