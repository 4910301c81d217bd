#include "platform/memory_advice.h"

#include <QTimer>

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace kv {

void adviseLargeSequentialBuffer(void* data, std::size_t size)
{
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    if (size < 2 * kLargePage)
        return;
    // Only whole large pages inside the buffer can be advised; the edges stay as they are.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (start + size) & ~(kLargePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void limitThreadHeaps()
{
    // Eight heaps take the start's workers without their waiting on each other's locks (each
    // thread also keeps a small cache of its own). Four saved a little more, but the workers
    // then shared the main thread's heap and its start took a few percent longer.
    constexpr int kThreadHeaps = 8;
    ::mallopt(M_ARENA_MAX, kThreadHeaps);
}

void releaseFreedHeapPages()
{
    ::malloc_trim(0);
}

void releaseFreedHeapPagesAfter(std::chrono::milliseconds delay)
{
    QTimer::singleShot(delay, [] { releaseFreedHeapPages(); });
}

} // namespace kv
