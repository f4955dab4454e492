#pragma once
// While alive, the process may open no new file (every open fails with EMFILE); descriptors
// already open keep working. Restores the limit it found when it ends.
//
// Not in a sanitizer build: UBSan's type check opens a pipe to probe an object's memory, and
// without a descriptor it reports every exception object as "invalid vptr". Tests skip there.
#include <gtest/gtest.h>

#include <sys/resource.h>

namespace tavrino::test {

class NoFreeDescriptors {
public:
#ifdef TAVRINO_SANITIZED
    static constexpr bool kUsable = false;
#else
    static constexpr bool kUsable = true;
#endif
    static constexpr const char* kSkipReason = "the sanitizers need free descriptors of their own";

    NoFreeDescriptors() {
        lowered_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        rlimit none = saved_;
        none.rlim_cur = 0;
        lowered_ = lowered_ && ::setrlimit(RLIMIT_NOFILE, &none) == 0;
        EXPECT_TRUE(lowered_) << "the descriptor limit could not be lowered";
    }
    ~NoFreeDescriptors() {
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
    bool lowered_ = false;
};

}  // namespace tavrino::test
