#include "local/ledger_instance_lock.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrino {

#ifdef _WIN32

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::string& path) {
    const std::wstring wide = std::filesystem::u8path(path).wstring();
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), path);
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(h);
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock);
    lock->handle_ = h;
    return lock;
}

InstanceLock::~InstanceLock() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));  // closing the handle drops the lock
}

// An open file cannot be removed or replaced there.
bool InstanceLock::isStillAt(const std::string&) const { return true; }

#else

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
    // flock, not fcntl: fcntl locks belong to the process, so a second ledger opened by the same
    // process would not see the first one's lock, and closing any descriptor of the file drops it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return nullptr;
        throw std::system_error(err, std::generic_category(), path);
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock);
    lock->fd_ = fd;
    return lock;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
}

bool InstanceLock::isStillAt(const std::string& path) const {
    struct stat held {}, named {};
    return ::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

#endif

}  // namespace tavrino
