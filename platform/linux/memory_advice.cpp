#include "platform/memory_advice.h"

#include <QTimer>

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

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

namespace {

#ifndef DT_RELR
constexpr ElfW(Sxword) DT_RELR = 36;
constexpr ElfW(Sxword) DT_RELRSZ = 35;
#endif

struct Range {
    std::uintptr_t start = 0, end = 0;
};

// The tables of the program itself (the first object the loader lists) that only the loader
// reads: its relocations, and when the program is bound at load (nothing is looked up later
// through its own tables) its symbol tables and the relocations of its calls too, which lie
// before and after them. Found where the loader found them, in the read-only segment.
int findRelocations(dl_phdr_info* info, std::size_t, void* data)
{
    auto* found = static_cast<Range*>(data);
    const ElfW(Dyn)* dynamic = nullptr;
    Range segment;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        else if (header.p_type == PT_LOAD && header.p_flags == PF_R && !segment.end)
            segment = {info->dlpi_addr + header.p_vaddr, info->dlpi_addr + header.p_vaddr + header.p_filesz};
    }
    if (!dynamic || !segment.end)
        return 1;
    // The loader may have rewritten the table addresses to where they are mapped.
    const auto at = [info](ElfW(Addr) value) {
        return value >= info->dlpi_addr ? std::uintptr_t(value) : std::uintptr_t(info->dlpi_addr + value);
    };
    Range rela, relr, plt;
    std::uintptr_t symbols = 0;
    bool boundAtLoad = false;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_RELA: rela.start = at(entry->d_un.d_ptr); break;
        case DT_RELASZ: rela.end = entry->d_un.d_val; break;
        case DT_RELR: relr.start = at(entry->d_un.d_ptr); break;
        case DT_RELRSZ: relr.end = entry->d_un.d_val; break;
        case DT_JMPREL: plt.start = at(entry->d_un.d_ptr); break;
        case DT_PLTRELSZ: plt.end = entry->d_un.d_val; break;
        case DT_SYMTAB: symbols = at(entry->d_un.d_ptr); break;
        case DT_FLAGS: boundAtLoad = boundAtLoad || (entry->d_un.d_val & DF_BIND_NOW); break;
        case DT_FLAGS_1: boundAtLoad = boundAtLoad || (entry->d_un.d_val & DF_1_NOW); break;
        default: break;
        }
    }
    if (!rela.start || !rela.end)
        return 1;
    rela.end += rela.start;
    // The packed relative relocations and those of the calls follow directly: one range.
    if (relr.start == rela.end && relr.end)
        rela.end += relr.end;
    if (boundAtLoad && plt.start == rela.end && plt.end && symbols && symbols < rela.start) {
        rela.end += plt.end;
        rela.start = symbols;
    }
    if (rela.start < segment.start || rela.end > segment.end)
        return 1;
    *found = rela;
    return 1;
}

} // namespace

void releaseLoadTimeRelocations()
{
    Range tables;
    ::dl_iterate_phdr(findRelocations, &tables);
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // Only whole pages of the tables: their edges share pages with other sections.
    const std::uintptr_t first = (tables.start + page - 1) & ~(page - 1);
    const std::uintptr_t last = tables.end & ~(page - 1);
    if (!tables.end || last <= first)
        return;
    // Paging out frees the pages themselves, not only this process's hold on them; a kernel
    // without it at least lets go of them.
    if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_PAGEOUT) != 0)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void releaseFreedHeapPagesAfter(std::chrono::milliseconds delay)
{
    QTimer::singleShot(delay, [] { releaseFreedHeapPages(); });
}

} // namespace kv
