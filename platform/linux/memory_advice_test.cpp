#include "platform/memory_advice.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <memory>
#include <typeinfo>
#include <vector>

namespace kv {
namespace {
thread_local bool adviceTestCountsAllocations = false;
thread_local int adviceTestAllocations = 0;
} // namespace
} // namespace kv

// Counts this thread's allocations while a test asks.
void* operator new(std::size_t size)
{
    if (kv::adviceTestCountsAllocations)
        ++kv::adviceTestAllocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace kv {
namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const = 0;
};
struct Square final : Shape {
    int corners() const override { return 4; }
};

// Everything the loader's relocations filled in (vtables, type information, the addresses of
// other libraries' functions and objects) still works once the tables are let go, as do calls into
// libraries first made after it and a library loaded after it; letting them go twice is harmless.
TEST(MemoryAdvice, RelocatedDataWorksAfterTheTableIsReleased)
{
    releaseLoadTimeRelocations();
    releaseLoadTimeRelocations();
    const std::unique_ptr<Shape> shape = std::make_unique<Square>();
    EXPECT_EQ(shape->corners(), 4);
    EXPECT_NE(dynamic_cast<Square*>(shape.get()), nullptr);
    EXPECT_EQ(typeid(*shape), typeid(Square));
    const std::function<int(int)> twice = [](int n) { return 2 * n; };
    EXPECT_EQ(twice(21), 42);
    QTimer timer;
    EXPECT_STREQ(timer.metaObject()->className(), "QTimer");
    EXPECT_EQ(QString::number(12).append(u'!'), QStringLiteral("12!"));
    EXPECT_EQ(QString::fromUcs4(U"\U0001F600", 1).size(), 2);
    // The XML library is fontconfig's, always installed, and not linked into these tests.
    void* library = ::dlopen("libexpat.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto version = reinterpret_cast<const char* (*)()>(::dlsym(library, "XML_ExpatVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STRNE(version(), "");
    ::dlclose(library);
}

// The tables are found while the loader holds its lock, where an allocation can deadlock with an
// allocator that records its callers (heaptrack hung the program's first frame there).
TEST(MemoryAdvice, FindingTheTablesAllocatesNothing)
{
    adviceTestCountsAllocations = true;
    adviceTestAllocations = 0;
    releaseLoadTimeRelocations();
    adviceTestCountsAllocations = false;
    EXPECT_EQ(adviceTestAllocations, 0);
}

// Resident kB of this process's mappings of its own executable that are not writable.
qint64 residentReadOnlyProgramKb()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toUtf8();
    qint64 total = 0;
    bool counting = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[0].contains('-') && !fields[0].endsWith(':'))
            counting = fields[5] == self && !fields[1].contains('w');
        else if (counting && line.startsWith("Rss:"))
            total += fields.value(1).toLongLong();
    }
    return total;
}

int thrown(int n)
{
    try {
        throw std::runtime_error("thrown " + std::to_string(n));
    } catch (const std::runtime_error& e) {
        return int(std::string_view(e.what()).size());
    }
}

// The code and read-only data of every loaded object go, and everything that reads them again
// (calls, constants, virtual calls, unwinding tables, relocated data beside them) finds them.
TEST(MemoryAdvice, CodeRunsAgainAfterItsPagesAreLetGo)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n"))
        GTEST_SKIP() << "under a debugger the code pages hold its breakpoints and stay";
    // Code and tables this test then uses, resident beforehand.
    EXPECT_EQ(thrown(7), 8);
    const qint64 before = residentReadOnlyProgramKb();
    ASSERT_GT(before, 0);
    releaseStartOnlyPages();
    const qint64 after = residentReadOnlyProgramKb();
    EXPECT_LT(after, before / 2) << before << " kB before, " << after << " kB after";
    EXPECT_EQ(thrown(12), 9);
    const std::unique_ptr<Shape> shape = std::make_unique<Square>();
    EXPECT_EQ(shape->corners(), 4);
    EXPECT_EQ(typeid(*shape), typeid(Square));
    EXPECT_EQ(QStringLiteral("constant text").size(), 13);
    QTimer timer;
    EXPECT_STREQ(timer.metaObject()->className(), "QTimer");
    releaseStartOnlyPages();
    EXPECT_EQ(QString::number(12).append(u'!'), QStringLiteral("12!"));
}

// The pages of this program's file that hold its relocation table, as the page cache has them:
// how many of the table's whole pages are cached, and how many there are.
std::pair<int, int> cachedRelocationPages()
{
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {-1, -1};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void* file = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (file == MAP_FAILED)
        return {-1, -1};
    const auto* bytes = static_cast<const unsigned char*>(file);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
    const char* names = reinterpret_cast<const char*>(bytes + sections[header->e_shstrndx].sh_offset);
    std::pair<int, int> pages {0, 0};
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < header->e_shnum; ++i) {
        if (std::string_view(names + sections[i].sh_name) != ".rela.dyn")
            continue;
        const std::size_t first = (sections[i].sh_offset + page - 1) / page * page;
        const std::size_t last = (sections[i].sh_offset + sections[i].sh_size) / page * page;
        if (last <= first)
            break;
        std::vector<unsigned char> resident((last - first) / page);
        if (::mincore(const_cast<unsigned char*>(bytes) + first, last - first, resident.data()) == 0) {
            pages.second = int(resident.size());
            for (unsigned char r : resident)
                pages.first += r & 1;
        }
    }
    ::munmap(file, std::size_t(size));
    return pages;
}

// Letting go of the tables leaves them in the page cache: taken from it, the next start of the
// program read them from the disk again while it loaded.
TEST(MemoryAdvice, ReleasedRelocationsStayInThePageCacheForTheNextStart)
{
    // A program just linked has its pages still waiting to be written, which no paging out takes.
    if (const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    releaseLoadTimeRelocations();
    const auto before = cachedRelocationPages();
    if (before.second <= 0)
        GTEST_SKIP() << "this test program has no whole page of relocations to look at";
    EXPECT_EQ(before.first, before.second);
    releaseLoadTimeRelocations();
    EXPECT_EQ(cachedRelocationPages().first, before.second);
}

} // namespace
} // namespace kv
