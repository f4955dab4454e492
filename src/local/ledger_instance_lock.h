#pragma once
// InstanceLock: one window at a time per account's ledger. A lock file beside the ledger is held
// locked by the operating system for as long as the window keeps it; a window that dies (even
// killed) loses its lock with its process, so the next window takes it over without asking.
// The file itself is never removed: removing it would let two windows lock two different files.
#include <memory>
#include <string>

namespace tavrino {

class InstanceLock {
public:
    // Locks `path` (created when missing). nullptr when another holder has it; throws
    // std::system_error when the file cannot be opened at all.
    static std::unique_ptr<InstanceLock> tryAcquire(const std::string& path);
    ~InstanceLock();
    // False when the file at `path` is no longer the one locked (removed or replaced meanwhile):
    // another window may then hold a lock of its own on the new file.
    bool isStillAt(const std::string& path) const;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    InstanceLock() = default;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace tavrino
