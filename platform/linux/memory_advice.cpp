#include "platform/memory_advice.h"

#include <QFile>
#include <QTimer>

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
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
    // Fixed, where the C library would raise both thresholds after each large block it frees
    // (up to 32 and 64 MB): then every worker's heap kept a megabyte or more free at its top for
    // good (malloc_trim trims only the main heap's top), 7 MB after an hour of use. Blocks above
    // a megabyte are mapped each on their own and go back whole when freed.
    constexpr int kOwnMappingBytes = 1024 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    keepFreedHeapTops(true);
}

void keepFreedHeapTops(bool keep)
{
    // Busy, the heaps keep what is freed at their top for the next allocations: handed back at
    // each free, the pages a show uses would be faulted in again at the next one. At rest each
    // heap gives back its top beyond 128 kB as soon as a block next to it is freed, the worker
    // threads' heaps too.
    constexpr int kBusy = 64 * 1024 * 1024, kResting = 128 * 1024;
    ::mallopt(M_TRIM_THRESHOLD, keep ? kBusy : kResting);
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

// Filled while the loader holds its lock, where nothing may be allocated: an allocator that
// records where each allocation comes from unwinds the stack under a lock of its own, which
// another thread can hold while it waits for the loader's. Objects beyond the last slot keep
// their tables.
struct LoaderTables {
    Range program;
    std::array<Range, 512> libraries;
    std::size_t libraryCount = 0;
    bool first = true;
};

// The tables of each loaded object that only the loader reads, found where the loader found them,
// in the object's read-only segment: its relocations, and when the object is bound at load
// (nothing is looked up later through them) the relocations of its calls, which follow. For the
// program itself (the first object the loader lists), bound at load, also its symbol tables, which
// lie before them. A library's symbol tables stay: other objects' calls and later loads look
// symbols up there.
int findRelocations(dl_phdr_info* info, std::size_t, void* data)
{
    auto* found = static_cast<LoaderTables*>(data);
    const bool program = found->first;
    found->first = false;
    // The kernel's own object is no file's pages.
    if (info->dlpi_addr == ::getauxval(AT_SYSINFO_EHDR))
        return 0;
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
        return 0;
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
        return 0;
    rela.end += rela.start;
    // The packed relative relocations and those of the calls follow directly: one range.
    if (relr.start == rela.end && relr.end)
        rela.end += relr.end;
    if (boundAtLoad && plt.start == rela.end && plt.end) {
        rela.end += plt.end;
        if (program && symbols && symbols < rela.start)
            rela.start = symbols;
    }
    if (rela.start < segment.start || rela.end > segment.end)
        return 0;
    if (program)
        found->program = rela;
    else if (found->libraryCount < found->libraries.size())
        found->libraries[found->libraryCount++] = rela;
    return 0;
}

// Only whole pages of a table: its edges share pages with other sections.
Range wholePages(Range table)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (table.start + page - 1) & ~(page - 1);
    const std::uintptr_t last = table.end & ~(page - 1);
    return last > first ? Range{first, last} : Range{};
}

} // namespace

void releaseLoadTimeRelocations()
{
    LoaderTables tables;
    ::dl_iterate_phdr(findRelocations, &tables);
    // This process only lets go of the pages; they stay in the page cache, where the next start
    // finds them. Paged out, they went from the cache too, and every start read its program's
    // relocations and symbol tables (about a megabyte) from the disk again while it loaded.
    // Libraries' pages are often other programs' too.
    if (const Range pages = wholePages(tables.program); pages.end)
        ::madvise(reinterpret_cast<void*>(pages.start), pages.end - pages.start, MADV_DONTNEED);
    for (std::size_t i = 0; i < tables.libraryCount; ++i) {
        if (const Range pages = wholePages(tables.libraries[i]); pages.end)
            ::madvise(reinterpret_cast<void*>(pages.start), pages.end - pages.start, MADV_DONTNEED);
    }
}

void releaseFreedHeapPagesAfter(std::chrono::milliseconds delay)
{
    QTimer::singleShot(delay, [] { releaseFreedHeapPages(); });
}

namespace {

// Every page of a loaded object that is never written: its code and its read-only data, not the
// segment whose relocated part the loader made read-only after writing it (those pages are this
// process's own copies, and would be lost).
int releaseReadOnlySegments(dl_phdr_info* info, std::size_t, void*)
{
    if (info->dlpi_addr == ::getauxval(AT_SYSINFO_EHDR))
        return 0;
    // An object whose code the loader relocated in place holds copies of its own there too.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr); entry->d_tag != DT_NULL;
             ++entry)
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return 0;
    }
    Range relocated;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO)
            relocated = {info->dlpi_addr + info->dlpi_phdr[i].p_vaddr,
                         info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz};
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W))
            continue;
        const Range segment{info->dlpi_addr + header.p_vaddr, info->dlpi_addr + header.p_vaddr + header.p_filesz};
        if (segment.start < relocated.end && relocated.start < segment.end)
            continue;
        if (const Range pages = wholePages(segment); pages.end)
            ::madvise(reinterpret_cast<void*>(pages.start), pages.end - pages.start, MADV_DONTNEED);
    }
    return 0;
}

} // namespace

void releaseStartOnlyPages()
{
    // A debugger's breakpoints are written into the code pages: this process's copies, which
    // letting go would silently take out.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("TracerPid:") && line.mid(10).trimmed() != "0")
                return;
    }
    ::dl_iterate_phdr(releaseReadOnlySegments, nullptr);
}

} // namespace kv
