#include "files/core/crawl.h"
#include "files/core/file_index_snapshot.h"
#include "files/core/name_bytes.h"
#include "files/core/snapshot_layout.h"
#include "files/core/snapshot_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The calls that decide whether a written snapshot survives a power loss, recorded in order
// while a test asks for it: "fsync <path>" and "rename <from> <to>". A test may also make the
// fsync of one path fail.
namespace syscall_log {
std::mutex mutex;
bool recording = false;
std::vector<std::string> events;
std::string failFsyncOf;

std::string pathOf(int fd)
{
    char link[4096];
    const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return size > 0 ? std::string(link, static_cast<std::size_t>(size)) : std::string();
}
} // namespace syscall_log

extern "C" int fsync(int fd)
{
    {
        std::lock_guard lock(syscall_log::mutex);
        if (syscall_log::recording) {
            const std::string path = syscall_log::pathOf(fd);
            syscall_log::events.push_back("fsync " + path);
            if (!syscall_log::failFsyncOf.empty() && path.starts_with(syscall_log::failFsyncOf)) {
                errno = EIO;
                return -1;
            }
        }
    }
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    {
        std::lock_guard lock(syscall_log::mutex);
        if (syscall_log::recording)
            syscall_log::events.push_back(std::string("rename ") + from + " " + to);
    }
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

namespace kv::files {
namespace {

// Records the calls above for the life of the object.
class SyscallRecording {
public:
    explicit SyscallRecording(std::string failFsyncOf = {})
    {
        std::lock_guard lock(syscall_log::mutex);
        syscall_log::events.clear();
        syscall_log::failFsyncOf = std::move(failFsyncOf);
        syscall_log::recording = true;
    }
    ~SyscallRecording()
    {
        std::lock_guard lock(syscall_log::mutex);
        syscall_log::recording = false;
        syscall_log::failFsyncOf.clear();
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(syscall_log::mutex);
        return syscall_log::events;
    }
};

using FileIndexCrawler::Entry;
using FileIndexCrawler::Listing;
using FileIndexCrawler::ResolvedRoot;

struct Item {
    std::string name;
    bool folder = false;
    std::uint32_t mtime = 0;
    std::int8_t prior = 2;
    std::uint32_t child = FileIndexCrawler::kNotListed;
};

Listing listingOf(const std::vector<Item>& items)
{
    Listing listing;
    for (const Item& item : items) {
        Entry entry;
        entry.nameStart = static_cast<std::uint32_t>(listing.names.size());
        entry.nameLength = static_cast<std::uint16_t>(item.name.size());
        entry.isDirectory = item.folder;
        entry.prior = item.prior;
        entry.mtime = item.mtime;
        entry.child = item.child;
        listing.entries.push_back(entry);
        listing.names += item.name;
    }
    return listing;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SnapshotTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (m_dir.path() + "/" + name).toStdString(); }

    std::string writeLayout(std::vector<Listing> listings, const std::vector<ResolvedRoot>& roots, const char* name = "index.bin")
    {
        std::uint64_t capacity = roots.size();
        for (const Listing& listing : listings)
            capacity += listing.entries.size();
        SnapshotLayout layout(capacity);
        EXPECT_TRUE(layout.build(listings, roots));
        EXPECT_TRUE(writeSnapshot(7, 9, 1.5, path(name), layout));
        return path(name);
    }

    // The worked example: root /Users/a holding folder b (holding file c) and file d.txt.
    std::string writeExample()
    {
        std::vector<Listing> listings;
        listings.push_back(listingOf({{"d.txt", false, 200, 2}, {"b", true, 100, 2, 1}}));
        listings.push_back(listingOf({{"c", false, 300, 2}}));
        return writeLayout(std::move(listings), {{"/Users/a", 2}});
    }

    QTemporaryDir m_dir;
};

template <typename T>
void put(std::string& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Stores the block hashes and checksum of the bytes as they now are, as a writer of
// inconsistent fields would: what the field checks must refuse on their own.
void reseal(std::string& bytes)
{
    if (bytes.size() % 8 == 0)
        sealSnapshot(bytes.data(), bytes.size());
}

std::vector<std::uint64_t> aligned(const std::string& bytes)
{
    std::vector<std::uint64_t> words((bytes.size() + 7) / 8);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

TEST_F(SnapshotTest, WriterReproducesTheWorkedExampleByteForByte)
{
    std::string expected(320, '\0');
    std::memcpy(expected.data(), "KVFIDX01", 8);
    put<std::uint32_t>(expected, 8, 6);
    put<std::uint32_t>(expected, 12, 1);
    put<std::uint64_t>(expected, 16, 4);
    put<std::uint64_t>(expected, 24, 2);
    put<std::uint64_t>(expected, 32, 2);
    put<std::uint64_t>(expected, 40, 4);
    put<std::uint64_t>(expected, 48, 15);
    put<std::uint64_t>(expected, 56, 7);
    put<std::uint64_t>(expected, 64, 9);
    put<double>(expected, 72, 1.5);
    // Names are numbered by their first bytes as compared, lower-cased: /Users/a, b, c, d.txt.
    const std::uint32_t nameIDs[] = {0, 1, 3, 2}, mtimes[] = {0, 100, 200, 300};
    for (int i = 0; i < 4; ++i) {
        put(expected, 96 + 4 * i, nameIDs[i]);
        put(expected, 112 + 4 * i, mtimes[i]);
        expected[128 + i] = 2;
    }
    put<std::uint64_t>(expected, 136, 3);
    put<std::uint32_t>(expected, 144, 0);
    const std::pair<std::size_t, std::array<std::uint32_t, 2>> folderArrays[] = {
        {152, {1, 3}}, {160, {2, 1}}, {168, {4, 4}}, {176, {1, 3}}, {184, {0, 1}}};
    for (auto [offset, values] : folderArrays) {
        put(expected, offset, values[0]);
        put(expected, offset + 4, values[1]);
    }
    const std::uint32_t ends[] = {8, 9, 10, 15};
    const std::uint64_t users = (1ull << ('u' - 'a')) | (1ull << ('s' - 'a')) | (1ull << ('e' - 'a')) | (1ull << ('r' - 'a')) | 1ull;
    const std::uint64_t masks[] = {users, 1ull << 1, 1ull << 2, (1ull << 3) | (1ull << 19) | (1ull << 23) | (1ull << 36)};
    for (int i = 0; i < 4; ++i) {
        put(expected, 192 + 4 * i, ends[i]);
        put(expected, 208 + 8 * i, masks[i]);
    }
    std::memcpy(expected.data() + 240, "/Users/abcd.txt", 15);
    // Folded names at 256: four ends of zero (every name is ASCII) and no folded bytes; then the
    // names' pair masks, and the one run's summary of both.
    const char* const nameTexts[] = {"/Users/a", "b", "c", "d.txt"};
    std::uint64_t runMask = 0, runPairs = 0;
    for (int i = 0; i < 4; ++i) {
        put(expected, 272 + 8 * i, pairMask(nameTexts[i]));
        runMask |= masks[i];
        runPairs |= pairMask(nameTexts[i]);
    }
    put(expected, 304, runMask);
    put(expected, 312, runPairs);
    EXPECT_EQ(pairMask("b"), 0u);
    EXPECT_NE(pairMask("/Users/a"), 0u);

    // After the body, the hash of its one block; the checksum combines the block hashes.
    const std::vector<std::uint64_t> hashes = snapshotBlockHashes(expected.data(), expected.size());
    ASSERT_EQ(hashes.size(), 1u);
    const std::uint64_t checksum = snapshotChecksum(expected.data(), expected.size());
    EXPECT_EQ(checksum, combineBlockHashes(expected.size(), hashes));
    EXPECT_NE(checksum, snapshotChecksum(expected.data(), expected.size() - 8)); // the length counts
    put<std::uint64_t>(expected, 88, checksum);
    expected.resize(328);
    put<std::uint64_t>(expected, 320, hashes[0]);

    const std::string file = writeExample();
    EXPECT_EQ(readAll(file), expected);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList {"index.bin"}); // no partial file left

    auto snapshot = FileIndexSnapshot::open(file);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->eventID, 7u);
    EXPECT_EQ(snapshot->fingerprint, 9u);
    EXPECT_EQ(snapshot->builtAt, 1.5);
    EXPECT_EQ(snapshot->path(3), "/Users/a/b/c");
    EXPECT_EQ(snapshot->path(0), "/Users/a");
    EXPECT_EQ(snapshot->entry("/Users/a//b/c/"), 3u);
    EXPECT_EQ(snapshot->entry("/Users/a/d.txt"), 2u);
    EXPECT_EQ(snapshot->entry("/Users/a/D.txt"), std::nullopt);
    EXPECT_EQ(snapshot->entry("/Users/ab"), std::nullopt);
    EXPECT_EQ(snapshot->entry("/Users/a/d.txt/x"), std::nullopt);
    EXPECT_EQ(snapshot->entry("/Users/a"), 0u);
    EXPECT_EQ(snapshot->folderIndex(1), 1u);
    EXPECT_EQ(snapshot->folderIndex(4), 2u);
}

TEST_F(SnapshotTest, LayoutOrdersNamesByBytesAndSharesNames)
{
    std::vector<Listing> listings;
    listings.push_back(listingOf({{"b", true, 0, 2, 1}, {"B", false}, {"a", true, 0, 2, 2}, {"ab", false}, {"a b", false}}));
    listings.push_back(listingOf({{"ab", false}}));
    listings.push_back(listingOf({}));
    auto snapshot = FileIndexSnapshot::open(writeLayout(std::move(listings), {{"/", 1}}));
    ASSERT_TRUE(snapshot);
    std::vector<std::string> names;
    for (std::uint32_t e = 1; e < 6; ++e)
        names.emplace_back(snapshot->entryNameBytes(e));
    EXPECT_EQ(names, (std::vector<std::string> {"B", "a", "a b", "ab", "b"}));
    EXPECT_EQ(snapshot->entryCount, 7);
    EXPECT_EQ(snapshot->nameCount, 6); // "ab" stored once
    EXPECT_EQ(snapshot->nameID[6], snapshot->nameID[4]);
    EXPECT_EQ(snapshot->path(6), "/b/ab"); // no doubled slash below "/"
    EXPECT_EQ(snapshot->entry("/b/ab"), 6u);
    // The hits' paths are made the same way, the root alone included.
    const auto ranked = rankedPaths({{3, 6}, {2, 1}, {1, 0}, {0, 5}}, *snapshot);
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_EQ(ranked[0].path, "/b/ab");
    EXPECT_EQ(ranked[1].path, "/B");
    EXPECT_EQ(ranked[2].path, "/");
    EXPECT_EQ(ranked[3].path, "/b");
    EXPECT_TRUE(ranked[3].isDirectory);
    EXPECT_EQ(ranked[0].score, 3);
    // "a" was listed empty: an empty range at the current end; "b" holds entry 6.
    EXPECT_EQ(snapshot->children(2), std::make_pair(6u, 6u));
    EXPECT_EQ(snapshot->children(5), std::make_pair(6u, 7u));
}

// Names of one start (their first eight compared bytes) keep the order they were first met in,
// walking the tree as the layout does: enough names for the numbering to run in several slices,
// most of them sharing a first byte, many sharing all eight, some met again in a second folder.
TEST_F(SnapshotTest, NamesOfOneStartKeepTheOrderFirstMet)
{
    const char* starts[] = {"report_2024", "Report_2024", "rep", "r", "Übersicht", "übersicht", "résumé", "data", "a"};
    std::uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    std::vector<Item> top, inner;
    std::set<std::string> used;
    auto fresh = [&](std::vector<Item>& into) {
        for (;;) {
            std::string name = std::string(starts[next() % 9]) + "-" + std::to_string(next() % 100000);
            if (used.insert(name).second)
                return into.push_back({name}), name;
        }
    };
    for (int i = 0; i < 20000; ++i)
        fresh(top);
    top.push_back({"sub", true, 0, 2, 1});
    for (int i = 0; i < 20000; ++i) {
        if (i % 3 == 0)
            inner.push_back({top[next() % 20000].name}); // met before, in the first folder
        else
            fresh(inner);
    }
    auto byName = [](const Item& a, const Item& b) { return compareNameBytes(a.name, b.name) < 0; };
    std::sort(top.begin(), top.end(), byName);
    std::sort(inner.begin(), inner.end(), byName);
    inner.erase(std::unique(inner.begin(), inner.end(), [](const Item& a, const Item& b) { return a.name == b.name; }), inner.end());

    // The order first met: the root, the first folder's names, then the second's new ones.
    std::vector<std::string> met {"/data"};
    std::set<std::string> seen(met.begin(), met.end());
    for (const auto* items : {&top, &inner})
        for (const Item& item : *items)
            if (seen.insert(item.name).second)
                met.push_back(item.name);
    auto start = [](const std::string& name) {
        std::string folded;
        const bool useFolded = (nameMask(name, folded) & kNonAsciiBit) != 0;
        const std::string& bytes = useFolded ? folded : name;
        std::string key;
        for (std::size_t i = 0; i < std::min<std::size_t>(8, bytes.size()); ++i)
            key.push_back(static_cast<char>(asciiLower(static_cast<unsigned char>(bytes[i]))));
        return key;
    };
    std::vector<std::string> expected = met;
    std::stable_sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        return std::less<>()(start(a), start(b)); // a shorter start is a prefix padded with zeros: it sorts first
    });

    const auto snapshot = FileIndexSnapshot::open(writeLayout({listingOf(top), listingOf(inner)}, {{"/data", 1}}));
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->nameCount, expected.size());
    for (std::uint32_t n = 0; n < expected.size(); ++n)
        ASSERT_EQ(snapshot->nameBytes(n), expected[n]) << n;
}

// The name table grows past its first room, tells names apart by their bytes when their hashes
// agree, and gives a name met again the id it was first given.
TEST_F(SnapshotTest, NameTableSharesEqualNamesOnly)
{
    SnapshotLayout layout(1);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 5000; ++i)
        ids.push_back(layout.intern("name " + std::to_string(i)));
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(layout.intern("name " + std::to_string(i)), ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(layout.nameEnd.size(), 5000u);
    // One hash for every name: only the bytes can tell them apart.
    const std::uint32_t a = layout.intern("same hash a", 42, std::nullopt, {}, 0);
    const std::uint32_t b = layout.intern("same hash b", 42, std::nullopt, {}, 0);
    const std::uint32_t longer = layout.intern("same hash a ", 42, std::nullopt, {}, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(a, longer);
    EXPECT_EQ(layout.intern("same hash b", 42, std::nullopt, {}, 0), b);
    EXPECT_EQ(layout.intern("name 17"), ids[17]);
    EXPECT_EQ(layout.nameEnd.size(), 5003u);
    EXPECT_EQ(layout.names.substr(layout.nameEnd[b - 1], layout.nameEnd[b] - layout.nameEnd[b - 1]), "same hash b");
}

// Names are numbered by their first compared bytes, and a scan passing over runs by their
// summaries visits exactly the names a scan of every mask visits, for runs cut anywhere.
TEST_F(SnapshotTest, NamesNumberedByTheirStartAndRunSummariesSkipOnlyWhatCannotMatch)
{
    const char* words[] = {"Report", "notes", "Übersicht", "zebra", "café", "data", "plan", "IMG", "x", "résumé"};
    std::vector<Item> files;
    std::uint32_t seed = 7;
    for (int i = 0; i < 1500; ++i) {
        seed = seed * 1103515245u + 12345u;
        files.push_back({std::string(words[(seed >> 16) % 10]) + "_" + std::to_string(i) + (i % 3 ? ".txt" : ".JPG")});
    }
    std::sort(files.begin(), files.end(), [](const Item& a, const Item& b) { return compareNameBytes(a.name, b.name) < 0; });
    const std::string file = writeLayout({listingOf(files)}, {{"/data", 1}});
    const auto snapshot = FileIndexSnapshot::open(file);
    ASSERT_TRUE(snapshot);
    const std::uint32_t names = static_cast<std::uint32_t>(snapshot->nameCount);
    auto start = [&](std::uint32_t n) {
        const std::string_view bytes = (snapshot->nameMask[n] & kNonAsciiBit) ? snapshot->foldedBytes(n) : snapshot->nameBytes(n);
        std::string key;
        for (std::size_t i = 0; i < std::min<std::size_t>(8, bytes.size()); ++i)
            key.push_back(static_cast<char>(asciiLower(static_cast<unsigned char>(bytes[i]))));
        return key;
    };
    for (std::uint32_t n = 1; n < names; ++n)
        ASSERT_LE(start(n - 1), start(n)) << n;
    ASSERT_EQ(snapshot->runMasks.size(), 2 * ((names + FileIndexSnapshot::kNameRun - 1) / FileIndexSnapshot::kNameRun));
    for (std::uint32_t n = 0; n < names; ++n) {
        EXPECT_EQ(snapshot->nameMask[n] & ~snapshot->runMasks[n / FileIndexSnapshot::kNameRun * 2], 0u);
        EXPECT_EQ(snapshot->namePairs[n] & ~snapshot->runMasks[n / FileIndexSnapshot::kNameRun * 2 + 1], 0u);
    }
    // The summaries are Treescan's, stored in the file: a one-shot reader, which checks none
    // of them, skips exactly as the program does.
    const auto checked = FileIndexSnapshot::open(file, FileIndexSnapshot::Checks::offsetsOnly);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(std::equal(checked->runMasks.begin(), checked->runMasks.end(), snapshot->runMasks.begin(), snapshot->runMasks.end()));
    for (const char* term : {"report", "zebra_1", "ubersicht", "cafe", "jpg", "img_14", "e", "qq"}) {
        SCOPED_TRACE(term);
        const auto query = FileSearchQuery::MatchTerms::of({term});
        for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>(0, names), {1, names - 1}, {63, 65}, {100, 700}}) {
            std::vector<std::uint32_t> plain, skipping, unsummarised;
            for (std::uint32_t n = from; n < to; ++n) {
                if ((query.mask & ~snapshot->nameMask[n]) == 0 && (query.pairs & ~snapshot->namePairs[n]) == 0)
                    plain.push_back(n);
            }
            forEachCandidate(*snapshot, query.mask, query.pairs, from, to, [&](std::uint32_t n, std::string_view) { skipping.push_back(n); });
            forEachCandidate(*checked, query.mask, query.pairs, from, to, [&](std::uint32_t n, std::string_view) { unsummarised.push_back(n); });
            EXPECT_EQ(skipping, plain);
            EXPECT_EQ(unsummarised, plain);
        }
    }
}

TEST_F(SnapshotTest, SingleEmptyRootAndFolderBitWords)
{
    auto one = FileIndexSnapshot::open(writeLayout({listingOf({})}, {{"/data", 1}}));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->entryCount, 1);
    EXPECT_EQ(one->folderCount(), 1);
    EXPECT_EQ(one->blockCount(), 0);
    EXPECT_EQ(one->childStart[0], 1u);
    EXPECT_EQ(one->childCount[0], 0u);
    EXPECT_EQ(one->subtreeEnd[0], 1u);

    for (int files : {63, 64}) {
        std::vector<Item> items;
        for (int i = 0; i < files; ++i)
            items.push_back({"f" + std::to_string(1000 + i)});
        auto snapshot = FileIndexSnapshot::open(writeLayout({listingOf(items)}, {{"/data", 1}}, "n.bin"));
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->directoryBits.size(), files == 63 ? 1u : 2u);
    }

    // A folder that was never crawled keeps empty ranges.
    auto notCrawled = FileIndexSnapshot::open(writeLayout({listingOf({{"x", true}})}, {{"/data", 1}}, "c.bin"));
    ASSERT_TRUE(notCrawled);
    EXPECT_EQ(notCrawled->children(1), std::make_pair(0u, 0u));
    EXPECT_EQ(notCrawled->subtreeEnd[1], 0u);
}

TEST_F(SnapshotTest, AccentedNamesCarryTheirFoldedBits)
{
    EXPECT_EQ(nameMask("Caf\xC3\xA9"), (1ull << 2) | 1ull | (1ull << 5) | (1ull << 4) | kNonAsciiBit);
    EXPECT_EQ(foldBytes("Caf\xC3\xA9"), "cafe");
    EXPECT_EQ(foldBytes("README"), "readme");
    EXPECT_EQ(foldBytes("\xC3\x89t\xC3\xA9"), "ete");

    // The snapshot keeps the folded bytes of accented names, whether the crawl worker folded
    // them (masks given) or the layout did; ASCII names store none.
    for (bool workerFolded : {false, true}) {
        Listing listing = listingOf({{"Caf\xC3\xA9", false}, {"b", false}, {"\xC3\x89t\xC3\xA9", false}});
        if (workerFolded) {
            std::string folded;
            for (const auto& entry : listing.entries) {
                listing.masks.push_back(nameMask(listing.name(entry), folded));
                listing.folded += folded;
                listing.foldedEnd.push_back(static_cast<std::uint32_t>(listing.folded.size()));
            }
        }
        std::vector<Listing> listings;
        listings.push_back(std::move(listing));
        auto snapshot = FileIndexSnapshot::open(writeLayout(std::move(listings), {{"/data", 1}}, workerFolded ? "w.bin" : "l.bin"));
        ASSERT_TRUE(snapshot);
        std::map<std::string, std::string> folded;
        for (std::uint32_t e = 0; e < static_cast<std::uint32_t>(snapshot->entryCount); ++e)
            folded[std::string(snapshot->entryNameBytes(e))] = std::string(snapshot->foldedBytes(snapshot->nameID[e]));
        const std::map<std::string, std::string> expected {
            {"/data", ""}, {"b", ""}, {"Caf\xC3\xA9", "cafe"}, {"\xC3\x89t\xC3\xA9", "ete"}};
        EXPECT_EQ(folded, expected) << "worker folded: " << workerFolded;
    }
}

// A crawl thread folds names piece by piece and remembers the pieces; every name must come out
// exactly as folding it whole gives, in any company: marks that follow an ASCII letter or start a
// name, Hangul jamo that compose, a two-part Indic vowel, letters whose folding grows or turns
// into ASCII, and bytes that are not UTF-8.
TEST_F(SnapshotTest, CrawlFoldingOfNamesMatchesFoldingThemWhole)
{
    const char* pieces[] = {"a", "Z", "e", "7", "_", ".", " ", "\xCC\x81", "\xCC\x88", "\xCC\xA7", "\xC3\xA9", "\xC3\x89",
                            "\xED\x95\x9C", "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xCE\xA3", "\xCF\x82",
                            "\xC4\xB0", "\xC3\x9F", "\xEF\xAC\x81", "\xE2\x84\xAA", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1",
                            "\xE3\x82\xAB", "\xE3\x82\x99", "\xE2\x84\xAB", "\xE0\xA4\xBC", "\xE0\xAD\x87", "\xE0\xAC\xBE",
                            "\xE5\x86\x99", "\xFF", "\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80"};
    constexpr std::size_t count = sizeof pieces / sizeof pieces[0];
    std::mt19937 random(20270102);
    NameFolder folding;
    std::string whole, piecewise;
    for (int n = 0; n < 4000; ++n) {
        std::string name;
        for (std::size_t k = 1 + random() % 8; k-- > 0;)
            name += pieces[random() % count];
        const std::uint64_t expected = nameMask(name, whole);
        EXPECT_EQ(folding.nameMask(name, piecewise), expected) << name;
        EXPECT_EQ(piecewise, whole) << name;
    }
}

// The pair mask is a prefilter: a name holding a term must hold all of the term's pairs,
// whatever the case of its letters.
TEST_F(SnapshotTest, PairMaskOfANameCoversEveryTermItHolds)
{
    const std::pair<const char*, const char*> held[] = {
        {"report", "Quarterly_REPORT.pdf"}, {"t_2", "budget_2024"}, {"a b", "A B.txt"}, {"cafe", "cafe"}, {"xy", "..XY"}};
    for (const auto& [term, name] : held)
        EXPECT_EQ(pairMask(term) & ~pairMask(name), 0u) << term << " in " << name;
    EXPECT_NE(pairMask("ba") & ~pairMask("ab"), 0u); // order counts
}

// Each case corrupts the worked example; every one must be refused.
TEST_F(SnapshotTest, ReaderRefusesInconsistentFiles)
{
    const std::string good = readAll(writeExample());
    ASSERT_TRUE(FileIndexSnapshot::fromBytes(good.data(), good.size()));
    struct Case {
        const char* what;
        std::function<void(std::string&)> corrupt;
        bool searchSafe = false; // no offset or range a search follows is wrong: a reader checking what it reads may open it
    };
    const Case cases[] = {
        {"magic", [](std::string& b) { b[7] = '2'; }},
        {"version 1", [](std::string& b) { put<std::uint32_t>(b, 8, 1); }},
        {"version 2 (no folded names)", [](std::string& b) { put<std::uint32_t>(b, 8, 2); }},
        {"version 3 (no checksum)", [](std::string& b) { put<std::uint32_t>(b, 8, 3); }},
        {"version 4 (one checksum, no block hashes)", [](std::string& b) { put<std::uint32_t>(b, 8, 4); b.resize(b.size() - 8); }},
        {"version 5 (no run masks)", [](std::string& b) { put<std::uint32_t>(b, 8, 5); }},
        {"version 7", [](std::string& b) { put<std::uint32_t>(b, 8, 7); }},
        {"a run mask lacking a bit of its names", [](std::string& b) { put<std::uint64_t>(b, b.size() - 24, 0); }, true},
        {"no block hashes", [](std::string& b) { b.resize(b.size() - 8); }},
        {"no roots", [](std::string& b) { put<std::uint32_t>(b, 12, 0); }},
        {"one byte longer", [](std::string& b) { b.push_back('\0'); }},
        {"one byte shorter", [](std::string& b) { b.pop_back(); }},
        {"header only", [](std::string& b) { b.resize(96); }},
        {"entry count beyond 2^32", [](std::string& b) { put<std::uint64_t>(b, 16, 1ull << 32); }},
        {"more folders than entries", [](std::string& b) { put<std::uint64_t>(b, 24, 5); }},
        {"name bytes beyond the file", [](std::string& b) { put<std::uint64_t>(b, 48, 1ull << 40); }},
        {"name id out of range", [](std::string& b) { put<std::uint32_t>(b, 100, 4); }},
        {"name ends decreasing", [](std::string& b) { put<std::uint32_t>(b, 196, 7); }},
        {"name ends short of the bytes", [](std::string& b) { put<std::uint32_t>(b, 204, 14); }},
        {"folded bytes beyond the file", [](std::string& b) { put<std::uint64_t>(b, 80, 1ull << 40); }},
        {"folded ends decreasing", [](std::string& b) { put<std::uint32_t>(b, 260, 5); }},
        {"folded ends past the folded bytes", [](std::string& b) { put<std::uint32_t>(b, 268, 1); }},
        {"slash in a name", [](std::string& b) { b[248] = '/'; }, true},
        {"NUL in a name", [](std::string& b) { b[254] = '\0'; }, true},
        {"dot name", [](std::string& b) { b[248] = '.'; }, true},
        {"relative root", [](std::string& b) { b[240] = 'x'; }, true},
        {"child range outside", [](std::string& b) { put<std::uint32_t>(b, 160, 9); }},
        {"block owner loops", [](std::string& b) { put<std::uint32_t>(b, 188, 3); }},
        {"blocks out of order", [](std::string& b) { put<std::uint32_t>(b, 180, 1); }},
        {"subtree end wrong", [](std::string& b) { put<std::uint32_t>(b, 168, 3); }, true},
        {"folder bit past the end", [](std::string& b) { put<std::uint64_t>(b, 136, 3 | (1ull << 5)); }},
        {"root is a file", [](std::string& b) { put<std::uint64_t>(b, 136, 2); }},
        {"rank wrong", [](std::string& b) { put<std::uint32_t>(b, 144, 1); }},
        {"children not sorted", [](std::string& b) { put<std::uint32_t>(b, 100, 2); put<std::uint32_t>(b, 104, 1); }, true},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.corrupt(bytes);
        reseal(bytes);
        EXPECT_FALSE(FileIndexSnapshot::fromBytes(aligned(bytes).data(), bytes.size())) << c.what;
        if (c.searchSafe)
            continue;
        // The checksum matches, so only the field checks stand between the reader and a read
        // outside the mapping or a parent chain without end.
        const std::string file = path("resealed.bin");
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_FALSE(FileIndexSnapshot::open(file, FileIndexSnapshot::Checks::offsetsOnly)) << c.what;
        EXPECT_FALSE(FileIndexSnapshot::open(file, FileIndexSnapshot::Checks::checksumOnly)) << c.what;
    }
    EXPECT_FALSE(FileIndexSnapshot::open(path("missing.bin")));
}

// Damage on disk is refused by the checksum alone, so also by a reader that leaves out the
// field checks; a file made to pass the checksum with inconsistent fields is refused only by
// the full check.
TEST_F(SnapshotTest, ChecksumRefusesDamageWithAndWithoutTheFieldChecks)
{
    const std::string good = readAll(writeExample());
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"a bit of a modification time", [](std::string& b) { b[113] ^= 4; }},
        {"a bit of a name mask", [](std::string& b) { b[215] ^= 0x10; }},
        {"a byte of a name", [](std::string& b) { b[250] = 'q'; }},
        {"a bit of the last pair mask", [](std::string& b) { b[b.size() - 25] ^= 1; }},
        {"a bit of the last run mask", [](std::string& b) { b[b.size() - 9] ^= 1; }},
        {"a bit of the block hash", [](std::string& b) { b[b.size() - 1] ^= 1; }},
        {"the checksum", [](std::string& b) { b[90] ^= 1; }},
        {"the header's event", [](std::string& b) { b[56] ^= 1; }},
        {"cut short by a word", [](std::string& b) { b.resize(b.size() - 8); }},
        {"cut to the header", [](std::string& b) { b.resize(96); }},
    };
    const std::string file = path("damaged.bin");
    auto openAs = [&](const std::string& bytes, FileIndexSnapshot::Checks checks) {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return FileIndexSnapshot::open(file, checks);
    };
    using Checks = FileIndexSnapshot::Checks;
    ASSERT_TRUE(openAs(good, Checks::checksumOnly));
    EXPECT_EQ(openAs(good, Checks::checksumOnly)->path(3), "/Users/a/b/c");
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(openAs(bytes, Checks::checksumOnly)) << c.what;
        EXPECT_FALSE(openAs(bytes, Checks::everything)) << c.what;
        EXPECT_FALSE(openAs(bytes, Checks::offsetsOnly)) << c.what; // one block, the header's
    }
    std::string unsorted = good; // children out of name order, checksum made to match
    put<std::uint32_t>(unsorted, 100, 2);
    put<std::uint32_t>(unsorted, 104, 1);
    reseal(unsorted);
    EXPECT_TRUE(openAs(unsorted, Checks::checksumOnly));
    EXPECT_FALSE(openAs(unsorted, Checks::everything));
}

// A snapshot large enough to be checked in slices side by side: a fault in any slice, at a
// slice's edge as well as inside one, must still be refused by the field checks (the checksum
// is made to match).
TEST_F(SnapshotTest, ReaderRefusesFaultsAnywhereInALargeSnapshot)
{
    constexpr int kFolders = 400, kFiles = 250; // 100,400 entries
    std::vector<Item> top;
    for (int f = 0; f < kFolders; ++f)
        top.push_back({"d" + std::to_string(1000 + f), true, 0, 2, static_cast<std::uint32_t>(f + 1)});
    std::vector<Listing> listings {listingOf(top)};
    for (int f = 0; f < kFolders; ++f) {
        std::vector<Item> files;
        for (int i = 0; i < kFiles; ++i)
            files.push_back({"n" + std::to_string(f) + "_" + std::to_string(10000 + i) + ".txt"});
        listings.push_back(listingOf(files));
    }
    const std::string good = readAll(writeLayout(std::move(listings), {{"/data", 1}}, "large.bin"));
    const auto goodWords = aligned(good);
    const auto snapshot = FileIndexSnapshot::fromBytes(goodWords.data(), good.size());
    ASSERT_TRUE(snapshot);
    const std::uint64_t entries = static_cast<std::uint64_t>(snapshot->entryCount);
    const std::size_t nameIDs = 96;
    const std::size_t nameBytes = static_cast<std::size_t>(reinterpret_cast<const char*>(snapshot->names.data())
                                                           - reinterpret_cast<const char*>(goodWords.data()));
    // Entries near the start, at a quarter, a third, a half and the end of the table.
    for (const std::uint64_t e : {std::uint64_t(500), entries / 4, entries / 3, entries / 2, entries / 2 + 1, entries - 1}) {
        SCOPED_TRACE(e);
        std::string swapped = good; // two siblings out of name order
        const std::uint32_t a = snapshot->nameID[e - 1], b = snapshot->nameID[e];
        if (snapshot->isDirectory(e) || snapshot->isDirectory(e - 1) || snapshot->parent(static_cast<std::uint32_t>(e)) != snapshot->parent(static_cast<std::uint32_t>(e - 1)))
            continue;
        put<std::uint32_t>(swapped, nameIDs + 4 * (e - 1), b);
        put<std::uint32_t>(swapped, nameIDs + 4 * e, a);
        reseal(swapped);
        EXPECT_FALSE(FileIndexSnapshot::fromBytes(aligned(swapped).data(), swapped.size())) << "siblings out of order";
        std::string same = good; // two siblings of one name
        put<std::uint32_t>(same, nameIDs + 4 * e, a);
        reseal(same);
        EXPECT_FALSE(FileIndexSnapshot::fromBytes(aligned(same).data(), same.size())) << "siblings of one name";
        const std::uint32_t id = snapshot->nameID[e];
        const std::size_t at = nameBytes + snapshot->nameEnd[id] - 1;
        for (const char bad : {'/', '\0'}) {
            std::string named = good;
            named[at] = bad;
            reseal(named);
            EXPECT_FALSE(FileIndexSnapshot::fromBytes(aligned(named).data(), named.size())) << "byte " << int(bad);
        }
    }
}

// A one-shot reader hashes only the header: damage past it, in names as in the arrays a search
// walks, is left to the checksums the program checks, but no offset or range it follows may be
// wrong, whatever the checksums say.
TEST_F(SnapshotTest, OneShotReaderChecksWhatItFollowsAndLeavesDamageToTheChecksums)
{
    constexpr int kFolders = 200, kFiles = 250; // 50,200 entries, a few dozen blocks
    std::vector<Item> top;
    for (int f = 0; f < kFolders; ++f)
        top.push_back({"d" + std::to_string(1000 + f), true, 0, 2, static_cast<std::uint32_t>(f + 1)});
    std::vector<Listing> listings {listingOf(top)};
    for (int f = 0; f < kFolders; ++f) {
        std::vector<Item> files;
        for (int i = 0; i < kFiles; ++i)
            files.push_back({"n" + std::to_string(f) + "_" + std::to_string(10000 + i) + ".txt"});
        listings.push_back(listingOf(files));
    }
    const std::string good = readAll(writeLayout(std::move(listings), {{"/data", 1}}, "large.bin"));
    const auto goodWords = aligned(good);
    const auto full = FileIndexSnapshot::fromBytes(goodWords.data(), good.size());
    ASSERT_TRUE(full);
    auto offsetOf = [&](const void* p) {
        return static_cast<std::size_t>(static_cast<const char*>(p) - reinterpret_cast<const char*>(full->nameID.data())) + 96;
    };
    const std::size_t names = offsetOf(full->names.data());
    const std::size_t mtimes = offsetOf(full->mtime.data());
    const std::size_t nameEnds = offsetOf(full->nameEnd.data());
    const std::size_t masks = offsetOf(full->nameMask.data());
    const std::size_t pairs = offsetOf(full->namePairs.data());
    // A name in a block of names alone, halfway through them.
    const std::size_t lateByte = names + full->names.size() / 2;
    const auto late = static_cast<std::uint32_t>(std::upper_bound(full->nameEnd.begin(), full->nameEnd.end(), full->names.size() / 2) - full->nameEnd.begin());
    ASSERT_GT(lateByte / kSnapshotBlockSize, names / kSnapshotBlockSize + 1);

    const std::string file = path("damaged.bin");
    auto open = [&](const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return FileIndexSnapshot::open(file, FileIndexSnapshot::Checks::offsetsOnly);
    };
    {
        const auto snapshot = open(good);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->pathBytes(snapshot->entryCount - 1), full->pathBytes(full->entryCount - 1));
    }
    // Damage past the header's block that moves no offset: opened here, refused by the program.
    for (const std::size_t at : {lateByte, masks + 8 * static_cast<std::size_t>(late), pairs + 8 * static_cast<std::size_t>(late),
                                 mtimes + 4 * static_cast<std::size_t>(full->entryCount / 2)}) {
        ASSERT_GT(at, kSnapshotBlockSize);
        std::string bytes = good;
        bytes[at] ^= 1;
        EXPECT_TRUE(open(bytes)) << "byte " << at;
        EXPECT_FALSE(FileIndexSnapshot::open(file)) << "byte " << at;
        EXPECT_FALSE(FileIndexSnapshot::open(file, FileIndexSnapshot::Checks::checksumOnly)) << "byte " << at;
    }
    // The header is hashed: a file cut short or with a header from another file is refused.
    {
        std::string bytes = good;
        bytes[56] ^= 1; // the event it was built at
        EXPECT_FALSE(open(bytes));
        bytes = good;
        bytes.resize(bytes.size() - 8);
        EXPECT_FALSE(open(bytes));
    }
    // Written to pass the checksums, with a name id or a name end wrong far into its table: the
    // offsets are checked in wide steps, to the last one.
    for (const std::size_t at : {std::size_t(96 + 4 * (full->entryCount - 1)), std::size_t(96 + 4 * (full->entryCount / 2 + 1)),
                                 nameEnds + 4 * static_cast<std::size_t>(late), nameEnds + 4 * static_cast<std::size_t>(full->nameCount - 2)}) {
        std::string bytes = good;
        put<std::uint32_t>(bytes, at, at < nameEnds ? static_cast<std::uint32_t>(full->nameCount) : 3);
        reseal(bytes);
        EXPECT_FALSE(open(bytes)) << "word at " << at;
    }
    // The last folder's children starting far past the entries: a start and a count that only
    // overflow together.
    {
        std::string bytes = good;
        put<std::uint32_t>(bytes, offsetOf(full->childStart.data()) + 4 * static_cast<std::size_t>(full->folderCount() - 1), 0xfffffff0u);
        reseal(bytes);
        EXPECT_FALSE(open(bytes));
    }
}

TEST_F(SnapshotTest, FailedRenameKeepsTheOldSnapshot)
{
    const std::string file = writeExample();
    const std::string before = readAll(file);
    SnapshotLayout layout(1);
    std::vector<Listing> listings {listingOf({})};
    ASSERT_TRUE(layout.build(listings, {{"/x", 1}}));
    // A folder in the way of the rename.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("blocked/inside"));
    EXPECT_EQ(writeSnapshot(0, 0, 0, path("blocked"), layout).error(), SnapshotWriteError::RenameFailed);
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(writeSnapshot(0, 0, 0, path("no-such-folder/index.bin"), layout).error(), SnapshotWriteError::CreateFailed);
}

// A power loss right after the rename must find either the old snapshot or the whole new one:
// the new file's bytes reach the disk before it takes the name, and the folder's new entry
// right after.
TEST_F(SnapshotTest, SnapshotIsOnDiskBeforeItReplacesTheOldOneAndTheFolderAfter)
{
    const std::string folder = QDir(m_dir.path()).canonicalPath().toStdString();
    const std::string out = folder + "/index.bin";
    std::vector<std::string> events;
    {
        SyscallRecording recording;
        SnapshotLayout layout(1);
        std::vector<Listing> listings {listingOf({})};
        ASSERT_TRUE(layout.build(listings, {{"/x", 1}}));
        ASSERT_TRUE(writeSnapshot(0, 0, 0, out, layout));
        events = recording.events();
    }
    const auto renamed = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("rename "); });
    ASSERT_NE(renamed, events.end());
    const std::string temporary = renamed->substr(7, renamed->find(' ', 7) - 7);
    EXPECT_EQ(*renamed, "rename " + temporary + " " + out);
    EXPECT_TRUE(temporary.starts_with(out + ".") && temporary.ends_with(".partial")) << temporary;
    char writer[9];
    std::snprintf(writer, sizeof writer, "%08x", static_cast<unsigned>(::getpid()));
    EXPECT_EQ(temporary.substr(out.size() + 1, 8), writer) << "the name tells who writes it";
    EXPECT_NE(std::find(events.begin(), renamed, "fsync " + temporary), renamed) << "the file was not synced before the rename";
    EXPECT_NE(std::find(renamed, events.end(), "fsync " + folder), events.end()) << "the folder was not synced after the rename";

    // A sync that fails is a failed write: the old snapshot stays, and so does nothing else.
    const std::string before = readAll(out);
    {
        SyscallRecording failing(out + ".");
        SnapshotLayout layout(1);
        std::vector<Listing> listings {listingOf({{"a"}})};
        ASSERT_TRUE(layout.build(listings, {{"/y", 1}}));
        const auto written = writeSnapshot(0, 0, 0, out, layout);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), SnapshotWriteError::WriteFailed);
    }
    EXPECT_EQ(readAll(out), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList {"index.bin"});
}

// Opening runs off the main thread, but a build waits for it: something that is not a plain
// file in place of "index.bin" is refused at once, never waited on.
TEST_F(SnapshotTest, ReaderRefusesWhatIsNotAPlainFileWithoutWaiting)
{
    const std::string fifo = path("index.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = path("link.bin");
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    for (const std::string& file : {fifo, link, m_dir.path().toStdString()}) {
        auto opened = std::async(std::launch::async, [file] { return FileIndexSnapshot::open(file) != nullptr; });
        if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let the stuck open go, so that the test can end and report.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << file << ": open waited for a writer";
            opened.wait();
            ::close(writer);
            continue;
        }
        EXPECT_FALSE(opened.get()) << file;
    }
}

// A writer killed mid-write leaves its temporary file; the next run removes it, but only files
// of the writer's own naming whose writer is gone, and nothing else in the folder.
TEST_F(SnapshotTest, StalePartialSnapshotsOfDeadWritersGoAndNothingElse)
{
    const QString dir = m_dir.path();
    auto token = [](std::uint32_t pid, std::uint32_t random) {
        char text[17];
        std::snprintf(text, sizeof text, "%08x%08x", pid, random);
        return std::string(text);
    };
    // No process has a number this high (the kernel's limit is 2^22).
    const std::uint32_t dead = 0x7ffffff0u;
    // A live writer still holding its file, and a dead one's file that something holds locked.
    const std::string live = "index.bin." + token(static_cast<std::uint32_t>(::getpid()), 1) + ".partial";
    const std::string locked = "index.bin." + token(dead, 2) + ".partial";
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {"index.bin." + token(dead, 3) + ".partial", false},
        {"index.bin." + token(0, 4) + ".partial", false},            // pid 0 names no process
        {"index.bin." + token(0xfffffff0u, 5) + ".partial", false}, // nor does a negative one
        {"index.bin.9c1e27f04b6ad385.partial", false},               // an older build's name
        {live, true},
        {locked, true},
        {"index.bin", true},
        {"index.bin.partial", true},
        {"index.bin." + token(dead, 6).substr(1) + ".partial", true},
        {"index.bin." + token(dead, 7) + "0.partial", true},
        {"index.bin.9C1E27F04B6AD385.partial", true},
        {"index.bin." + token(dead, 8) + ".partial.keep", true},
        {"other.bin." + token(dead, 9) + ".partial", true},
        {"notes.txt", true},
    };
    for (const auto& c : cases) {
        QFile file(dir + "/" + QString::fromStdString(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Matching names that are not plain files are left alone, and a link is not followed.
    const std::string folderName = "index.bin." + token(dead, 10) + ".partial";
    ASSERT_TRUE(QDir(dir).mkdir(QString::fromStdString(folderName)));
    const std::string linkName = "index.bin." + token(dead, 11) + ".partial";
    ASSERT_EQ(::symlink((dir + "/notes.txt").toLocal8Bit().constData(), (dir + "/" + QString::fromStdString(linkName)).toLocal8Bit().constData()), 0);
    const int holder = ::open((dir + "/" + QString::fromStdString(locked)).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    removeStalePartialSnapshots((dir + "/index.bin").toStdString());
    ::close(holder);

    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(dir + "/" + QString::fromStdString(c.name)), c.stays) << c.name;
    EXPECT_TRUE(QFileInfo(dir + "/" + QString::fromStdString(folderName)).isDir());
    EXPECT_TRUE(QFileInfo(dir + "/" + QString::fromStdString(linkName)).isSymLink());
    EXPECT_TRUE(QFile::exists(dir + "/notes.txt"));
    // A folder that is not there is no failure.
    removeStalePartialSnapshots((dir + "/missing/index.bin").toStdString());
}

// A tree on disk crawled with one and with eight workers gives the same snapshot, and its
// entries are exactly what find lists.
TEST_F(SnapshotTest, CrawlsWithOneAndEightWorkersMatchFind)
{
    const QString root = m_dir.path() + "/tree";
    QDir dir;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 5; ++b) {
            const QString folder = QStringLiteral("%1/d%2/sub %3").arg(root).arg(a).arg(b);
            ASSERT_TRUE(dir.mkpath(folder));
            for (int f = 0; f < 7; ++f) {
                QFile file(QStringLiteral("%1/file-%2%3.txt").arg(folder).arg(f).arg(f % 2 ? "é" : "E"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
    }
    ASSERT_TRUE(dir.mkpath(root + "/.hidden/deeper"));
    ASSERT_TRUE(dir.mkpath(root + "/empty"));
    // A name that is not UTF-8 is kept byte for byte.
    const std::string odd = root.toStdString() + "/bad\xff" "name";
    std::ofstream(odd).put('x');
    ASSERT_EQ(::symlink((root + "/d0").toLocal8Bit().constData(), (root + "/link").toLocal8Bit().constData()), 0);

    const FileSearchPolicy policy(FileSearchPolicy::Request {{root}, {}, true, m_dir.path()});
    const auto roots = FileIndexCrawler::resolveRoots(policy);
    ASSERT_EQ(roots.size(), 1u);
    std::string files[2];
    int index = 0;
    for (int workers : {1, 8}) {
        FileIndexCrawler::Crawl crawl(roots, policy);
        std::vector<Listing> listings;
        ASSERT_TRUE(crawl.run(workers, listings));
        SnapshotLayout layout(roots.size() + static_cast<std::uint64_t>(crawl.listedCount()));
        ASSERT_TRUE(layout.build(listings, roots));
        const std::string out = path(workers == 1 ? "one.bin" : "eight.bin");
        ASSERT_TRUE(writeSnapshot(1, policy.fingerprint(), 2.0, out, layout));
        files[index++] = readAll(out);
    }
    EXPECT_EQ(files[0], files[1]);

    auto snapshot = FileIndexSnapshot::open(path("one.bin"));
    ASSERT_TRUE(snapshot);
    std::set<std::string> ours;
    for (std::uint32_t e = 1; e < snapshot->entryCount; ++e)
        ours.insert(snapshot->pathBytes(e));
    QProcess find;
    find.start("find", {root, "-xdev", "-mindepth", "1", "-print0"});
    ASSERT_TRUE(find.waitForFinished(10000));
    std::set<std::string> theirs;
    for (const QByteArray& line : find.readAllStandardOutput().split('\0')) {
        if (!line.isEmpty())
            theirs.insert(line.toStdString());
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_TRUE(ours.count(odd));
    // Hits in no particular order, sharing their folders, get the paths pathBytes makes.
    std::vector<TopHit> hits;
    for (std::uint32_t e = static_cast<std::uint32_t>(snapshot->entryCount); e-- > 0;)
        hits.push_back({e % 7, (e * 37) % static_cast<std::uint32_t>(snapshot->entryCount)});
    const auto ranked = rankedPaths(hits, *snapshot);
    ASSERT_EQ(ranked.size(), hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(ranked[i].path, snapshot->pathBytes(hits[i].index));
        EXPECT_EQ(ranked[i].isDirectory, snapshot->isDirectory(hits[i].index));
    }
    const auto link = snapshot->entry(root.toStdString() + "/link");
    ASSERT_TRUE(link);
    EXPECT_FALSE(snapshot->isDirectory(*link)); // links are never followed
    ::unlink(odd.c_str()); // QTemporaryDir cannot remove a name that is not UTF-8
}

// Folders wait for their subfolders' listings with their descriptors open; a crawl allowed only
// a few descriptors still lists a deep and bushy tree whole, and writes the same snapshot.
TEST_F(SnapshotTest, CrawlAllowedFewDescriptorsListsTheWholeTree)
{
    const QString root = m_dir.path() + "/bushy";
    QString folder = root;
    for (int depth = 0; depth < 100; ++depth) {
        for (int side = 0; side < 5; ++side) {
            ASSERT_TRUE(QDir().mkpath(QStringLiteral("%1/side%2").arg(folder).arg(side)));
            QFile file(QStringLiteral("%1/side%2/f%3").arg(folder).arg(side).arg(depth));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        folder += QStringLiteral("/next%1").arg(depth);
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    const FileSearchPolicy policy(FileSearchPolicy::Request {{root}, {}, true, m_dir.path()});
    const auto roots = FileIndexCrawler::resolveRoots(policy);
    ASSERT_EQ(roots.size(), 1u);
    auto crawlTo = [&](const std::string& out, int workers, std::int64_t& listed) {
        FileIndexCrawler::Crawl crawl(roots, policy);
        std::vector<Listing> listings;
        ASSERT_TRUE(crawl.run(workers, listings));
        EXPECT_EQ(crawl.unreadableCount(), 0);
        listed = crawl.listedCount();
        SnapshotLayout layout(roots.size() + static_cast<std::uint64_t>(listed));
        ASSERT_TRUE(layout.build(listings, roots));
        ASSERT_TRUE(writeSnapshot(1, policy.fingerprint(), 2.0, out, layout));
    };
    std::int64_t freely = 0;
    crawlTo(path("free.bin"), 2, freely);
    EXPECT_EQ(freely, 100 * 11);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for what the test program holds and a few more, far fewer than the tree's depth.
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd)
        open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int workers : {1, 4}) {
        std::int64_t listed = 0;
        crawlTo(path("tight.bin"), workers, listed);
        EXPECT_EQ(listed, freely) << workers << " workers";
        EXPECT_EQ(readAll(path("tight.bin")), readAll(path("free.bin"))) << workers << " workers";
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

} // namespace
} // namespace kv::files
