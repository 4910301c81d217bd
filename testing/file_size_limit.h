#pragma once
// For tests of writes that fail: lowers this process's file-size limit while it lives, so that a
// write past it fails with EFBIG as a write to a full disk fails with ENOSPC. It needs no
// privilege and no file system of its own, so it runs anywhere the tests run.

#include <csignal>
#include <sys/resource.h>

namespace kv::testing {

struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    rlimit saved{};
    void (*previous)(int) = SIG_DFL;
};

} // namespace kv::testing
