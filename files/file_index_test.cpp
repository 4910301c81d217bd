#include "files/file_index.h"

#include "files/core/crawl.h"
#include "files/core/path_order.h"
#include "files/core/quick_query.h"
#include "files/core/snapshot_layout.h"
#include "files/core/top_hits.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <tuple>
#include <set>
#include <atomic>
#include <chrono>
#include <thread>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kv::files {
namespace {

class FileIndexTest : public ::testing::Test {
protected:
    void SetUp() override { m_home = QDir(m_dir.path()).canonicalPath() + "/home"; QDir().mkpath(m_home); }

    std::string at(const QString& relative) const { return (m_home + "/" + relative).toStdString(); }
    void mkdir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(m_home + "/" + relative)); }
    void touch(const QString& relative, std::int64_t mtime = 1'000'000)
    {
        QFile file(m_home + "/" + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at(relative).c_str(), times, 0), 0);
    }

    std::shared_ptr<const FileSearchPolicy> policy(QStringList scopes = {"~"}) const
    {
        return std::make_shared<FileSearchPolicy>(FileSearchPolicy::Request {scopes, {"node_modules"}, false, m_home});
    }

    std::shared_ptr<const FileIndexSnapshot> crawl(const FileSearchPolicy& p)
    {
        const auto roots = FileIndexCrawler::resolveRoots(p);
        FileIndexCrawler::Crawl crawl(roots, p);
        std::vector<FileIndexCrawler::Listing> listings;
        EXPECT_TRUE(crawl.run(2, listings));
        SnapshotLayout layout(roots.size() + static_cast<std::uint64_t>(crawl.listedCount()));
        EXPECT_TRUE(layout.build(listings, roots));
        const std::string out = (m_dir.path() + QStringLiteral("/index-%1.bin").arg(m_builds++)).toStdString();
        EXPECT_TRUE(writeSnapshot(0, p.fingerprint(), 0, out, layout));
        return FileIndexSnapshot::open(out);
    }

    void install(QStringList scopes = {"~"})
    {
        auto p = policy(scopes);
        auto snapshot = crawl(*p);
        ASSERT_TRUE(snapshot);
        m_index.withState([&](FileIndex::State& s) { s.install(snapshot, p); });
    }

    bool diffAndApply(const std::string& folder, bool deep = false)
    {
        auto changes = m_index.diff(folder, deep);
        if (!changes)
            return false;
        return m_index.withState([&](FileIndex::State& s) { return s.applyChanges(*changes); });
    }

    // Every live path the index holds, roots left out.
    std::set<std::string> visible()
    {
        const auto state = m_index.state();
        std::set<std::string> out;
        for (std::uint32_t e = static_cast<std::uint32_t>(state.snapshot->rootCount); e < state.snapshot->entryCount; ++e) {
            if (!state.isDead(e))
                out.insert(state.snapshot->pathBytes(e));
        }
        for (const auto& [path, item] : state.added())
            out.insert(path);
        return out;
    }

    QStringList ids(const std::vector<FileSearchResult>& results)
    {
        QStringList out;
        for (const auto& r : results)
            out.append(homeRelativePath(r.id, m_home));
        return out;
    }

    std::vector<FileSearchResult> search(const char* text, FileSearchFilter filter = FileSearchFilter::all)
    {
        return m_index.search(*FileSearchQuery::parse(text), filter);
    }

    QTemporaryDir m_dir;
    QString m_home;
    FileIndex m_index;
    int m_builds = 0;
};

TEST_F(FileIndexTest, ShallowComparisons)
{
    mkdir("docs/sub");
    touch("docs/keep.txt");
    touch("docs/gone.txt");
    touch("docs/edited.txt");
    touch("docs/sub/inner.txt");
    mkdir("docs/becomes-file");
    install();
    EXPECT_FALSE(m_index.diff(at("docs"), false)) << "unchanged folder";
    EXPECT_EQ(m_index.itemCount(), 7);

    touch("docs/new.txt");
    touch("docs/.hidden");
    ASSERT_TRUE(QFile::remove(m_home + "/docs/gone.txt"));
    touch("docs/edited.txt", 2'000'000);
    ASSERT_TRUE(QDir(m_home + "/docs/sub").removeRecursively());
    ASSERT_TRUE(QDir(m_home + "/docs/becomes-file").removeRecursively());
    touch("docs/becomes-file");

    auto changes = m_index.diff(at("docs"), false);
    ASSERT_TRUE(changes);
    const auto snapshot = m_index.state().snapshot;
    std::set<std::string> killed;
    for (auto k : changes->kills)
        killed.insert(snapshot->pathBytes(k));
    EXPECT_EQ(killed, (std::set<std::string> {at("docs/becomes-file"), at("docs/edited.txt"), at("docs/gone.txt"), at("docs/sub")}));
    EXPECT_EQ(changes->removals, (std::vector<FileIndex::Removal> {{at("docs/becomes-file"), true}, {at("docs/sub"), true}}));
    ASSERT_EQ(changes->additions.size(), 3u);
    EXPECT_EQ(changes->additions[0].path, at("docs/becomes-file"));
    EXPECT_EQ(changes->additions[1], (FileIndex::Addition {at("docs/edited.txt"), {"edited.txt", false, 2'000'000, 2}}));
    EXPECT_EQ(changes->additions[2].path, at("docs/new.txt"));

    ASSERT_TRUE(m_index.withState([&](FileIndex::State& s) { return s.applyChanges(*changes); }));
    // The folder's whole subtree went with it.
    EXPECT_TRUE(m_index.state().isDead(*snapshot->entry(at("docs/sub/inner.txt"))));
    EXPECT_EQ(m_index.itemCount(), 7 - 5 + 3);
    EXPECT_FALSE(m_index.diff(at("docs"), false));
    EXPECT_FALSE(m_index.diff(at("docs/new.txt"), false)) << "an overlay file is not a folder";
    EXPECT_FALSE(m_index.diff(at("docs/sub"), false)) << "a dead folder";
}

TEST_F(FileIndexTest, NewFolderIsWalkedAndLaterRemovedRecursively)
{
    install();
    mkdir("fresh/a/b");
    touch("fresh/a/b/deep.txt");
    ASSERT_TRUE(diffAndApply(m_home.toStdString()));
    EXPECT_EQ(visible(), (std::set<std::string> {at("fresh"), at("fresh/a"), at("fresh/a/b"), at("fresh/a/b/deep.txt")}));
    EXPECT_EQ(m_index.state().added().at(at("fresh/a/b/deep.txt")).prior, 2);
    ASSERT_TRUE(QDir(m_home + "/fresh").removeRecursively());
    ASSERT_TRUE(diffAndApply(m_home.toStdString()));
    EXPECT_TRUE(visible().empty());
    EXPECT_TRUE(m_index.state().addedChildren().count(at("fresh/a")) == 0);
}

// A folder that appears after the build and cannot be read, or one that can no longer be read,
// is named among the changes, so that the user is told its files are not found. The comparison
// runs in a child in a user namespace of its own, where even the superuser is held to the
// permission bits.
TEST_F(FileIndexTest, FoldersThatCannotBeReadAreNamed)
{
    mkdir("old");
    touch("old/kept.txt");
    install();
    mkdir("fresh/locked");
    mkdir("fresh/open");
    ASSERT_EQ(::chmod(at("fresh/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(at("old").c_str(), 0), 0);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char verdict = 'u'; // no user namespace here
        if (::getuid() != 0 || ::unshare(CLONE_NEWUSER) == 0) {
            const auto changes = m_index.diff(m_home.toStdString(), false);
            const auto closed = m_index.diff(at("old"), false);
            verdict = changes && changes->refused == std::vector<std::string> {at("fresh/locked")} && closed
                          && closed->refused == std::vector<std::string> {at("old")} && closed->kills.empty()
                ? 'y'
                : 'n';
        }
        const ssize_t written = ::write(answer[1], &verdict, 1);
        ::_exit(written == 1 ? 0 : 1);
    }
    ::close(answer[1]);
    char verdict = 0;
    EXPECT_EQ(::read(answer[0], &verdict, 1), 1);
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(at("fresh/locked").c_str(), 0700);
    ::chmod(at("old").c_str(), 0700);
    if (verdict == 'u')
        GTEST_SKIP() << "no user namespaces to be refused in";
    EXPECT_EQ(verdict, 'y');
}

TEST_F(FileIndexTest, FilesOutsideTheHomeAreNotRefreshedForTimesAndStaleChangesAreDropped)
{
    const QString outside = m_dir.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile(outside + "/tool").open(QIODevice::WriteOnly);
    install({"~", outside});
    struct timespec times[2] = {{5'000'000, 0}, {5'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (outside + "/tool").toLocal8Bit().constData(), times, 0), 0);
    EXPECT_FALSE(m_index.diff(QDir(outside).canonicalPath().toStdString(), false));

    touch("late.txt");
    auto changes = m_index.diff(m_home.toStdString(), false);
    ASSERT_TRUE(changes);
    install({"~", outside}); // a new snapshot replaced the one the changes were computed against
    EXPECT_FALSE(m_index.withState([&](FileIndex::State& s) { return s.applyChanges(*changes); }));
}

// Random creations, deletions and renames, each followed by comparing the folders that
// changed: afterwards the index holds exactly what a fresh crawl finds.
TEST_F(FileIndexTest, RandomChangesEndEqualToAFreshCrawl)
{
    std::mt19937 random(1234);
    std::vector<QString> folders {""};
    for (int i = 0; i < 12; ++i) {
        const QString folder = folders[random() % folders.size()] + QStringLiteral("/d%1").arg(i);
        mkdir(folder.mid(1));
        folders.push_back(folder);
        touch(folder.mid(1) + "/f.txt");
    }
    install();
    auto listFiles = [&](const QString& folder) {
        return QDir(m_home + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    for (int step = 0; step < 300; ++step) {
        const QString folder = folders[random() % folders.size()];
        if (!QDir(m_home + folder).exists())
            continue;
        const int action = static_cast<int>(random() % 4);
        const QStringList present = listFiles(folder);
        std::set<QString> touched {folder};
        if (action == 0 || present.isEmpty()) {
            touch((folder + QStringLiteral("/n%1.txt").arg(step)).mid(1), 1'000'000 + step);
        } else if (action == 1) {
            const QString name = present[static_cast<int>(random() % present.size())];
            const QString path = m_home + folder + "/" + name;
            QFileInfo(path).isDir() ? (void)QDir(path).removeRecursively() : (void)QFile::remove(path);
        } else if (action == 2) {
            const QString name = present[static_cast<int>(random() % present.size())];
            const QString target = folders[random() % folders.size()];
            if (!QDir(m_home + target).exists() || (m_home + target).startsWith(m_home + folder + "/" + name))
                continue;
            QFile::rename(m_home + folder + "/" + name, m_home + target + QStringLiteral("/r%1").arg(step));
            touched.insert(target);
        } else {
            const QString made = folder + QStringLiteral("/m%1").arg(step);
            mkdir(made.mid(1));
            touch((made + "/inside.txt").mid(1));
            folders.push_back(made);
        }
        for (const QString& changed : touched)
            diffAndApply((m_home + changed).toStdString());
    }
    const auto fresh = crawl(*policy());
    std::set<std::string> expected;
    for (std::uint32_t e = 1; e < fresh->entryCount; ++e)
        expected.insert(fresh->pathBytes(e));
    EXPECT_EQ(visible(), expected);
    EXPECT_EQ(m_index.itemCount(), static_cast<std::int64_t>(expected.size()));
}

TEST_F(FileIndexTest, SearchRanksAndFilters)
{
    mkdir("a/b");
    mkdir("a/bc");
    mkdir("Projects/Annual Budget/drafts");
    mkdir("photos");
    touch("a/b/notes.txt");
    touch("a/bc/notes.txt");
    touch("notes");
    touch("photos/notes.png");
    touch("Projects/Annual Budget/drafts/report.txt");
    touch("Projects/annual report.pdf");
    touch("Projects/report annual.pdf");
    install();
    EXPECT_EQ(ids(search("notes")), (QStringList {"~/notes", "~/a/b/notes.txt", "~/a/bc/notes.txt", "~/photos/notes.png"}));
    EXPECT_EQ(ids(search("notes", FileSearchFilter::images)), (QStringList {"~/photos/notes.png"}));
    EXPECT_TRUE(search("notes", FileSearchFilter::folders).empty());
    EXPECT_EQ(ids(search("photos", FileSearchFilter::folders)), (QStringList {"~/photos"}));
    // The name pass first (phrase bonus first), then the folder pass: "budget" starts a word of
    // a folder above report.txt.
    EXPECT_EQ(ids(search("annual report")), (QStringList {"~/Projects/annual report.pdf", "~/Projects/report annual.pdf",
                                                         "~/Projects/Annual Budget/drafts/report.txt"}));
    EXPECT_EQ(ids(search("budget report")), (QStringList {"~/Projects/Annual Budget/drafts/report.txt"}));
    EXPECT_TRUE(search("udget report").empty()) << "inside a word of the folder name";

    // Dead entries go, added ones come.
    ASSERT_TRUE(QFile::remove(m_home + "/notes"));
    touch("a/notes-new.md");
    ASSERT_TRUE(diffAndApply(m_home.toStdString()));
    ASSERT_TRUE(diffAndApply(at("a")));
    EXPECT_EQ(ids(search("notes")), (QStringList {"~/a/b/notes.txt", "~/a/bc/notes.txt", "~/photos/notes.png", "~/a/notes-new.md"}));
    mkdir("Projects/Annual Budget/late");
    touch("Projects/Annual Budget/late/report-2.txt");
    ASSERT_TRUE(diffAndApply(at("Projects/Annual Budget")));
    EXPECT_EQ(ids(search("budget report")).size(), 2);
}

// A name that is not UTF-8 is found and its result names that file, not the one whose name
// is its text with U+FFFD in place of the bad byte.
TEST_F(FileIndexTest, ResultsOfNamesThatAreNotUtf8NameTheirOwnFiles)
{
    const std::string home = m_home.toStdString();
    const std::string raw = home + "/report\xff.txt", lookalike = home + "/report\xef\xbf\xbd.txt";
    const std::string folder = home + "/odd\xfe", inner = folder + "/inner.txt";
    for (const std::string& file : {raw, lookalike}) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const int fd = ::open(inner.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    install();
    std::set<std::string> found;
    std::set<QString> foundIds; // the screen selects and acts by id: one id each
    for (const FileSearchResult& result : search("report")) {
        found.insert(localPathBytes(result.url).toStdString());
        foundIds.insert(result.id);
    }
    EXPECT_EQ(found, (std::set<std::string> {raw, lookalike}));
    EXPECT_EQ(foundIds.size(), 2u);
    const auto innerResults = search("inner");
    ASSERT_EQ(innerResults.size(), 1u);
    EXPECT_EQ(localPathBytes(innerResults[0].url).toStdString(), inner);
    // The overlay's entries too.
    const std::string added = folder + "/report-new.txt";
    const int more = ::open(added.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(more, 0);
    ::close(more);
    ASSERT_TRUE(diffAndApply(folder));
    found.clear();
    for (const FileSearchResult& result : search("report"))
        found.insert(localPathBytes(result.url).toStdString());
    EXPECT_TRUE(found.count(added));
    // QTemporaryDir cannot remove names that are not UTF-8.
    for (const std::string& file : {raw, lookalike, inner, added})
        ::unlink(file.c_str());
    ::rmdir(folder.c_str());
}

TEST_F(FileIndexTest, DirectPathHitComesFirstOnce)
{
    mkdir("docs");
    touch("docs/docs.txt");
    ASSERT_EQ(::symlink(at("docs").c_str(), at("link").c_str()), 0);
    ASSERT_EQ(::symlink(at("missing").c_str(), at("dangling").c_str()), 0);
    // Without a snapshot only the direct hit can come back.
    m_index.withState([&](FileIndex::State& s) { s.setPolicy(policy()); });
    EXPECT_EQ(ids(search("~/docs")), (QStringList {"~/docs"}));
    install();
    const auto results = search("~/docs");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].id, m_home + "/docs");
    EXPECT_TRUE(results[0].isDirectory);
    EXPECT_EQ(std::count_if(results.begin(), results.end(), [&](const auto& r) { return r.id == m_home + "/docs"; }), 1);
    EXPECT_EQ(search("~")[0].id, m_home);
    const auto link = FileIndex::pathResult(m_home + "/link", FileSearchFilter::all, m_home);
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isDirectory);
    EXPECT_FALSE(FileIndex::pathResult(m_home + "/dangling", FileSearchFilter::all, m_home));
    EXPECT_FALSE(FileIndex::pathResult(m_home + "/docs", FileSearchFilter::images, m_home));
}

// An unselective query's name pass runs in many chunks, a selective one's in few; the kept hits
// must be the same in the same order, whatever the query, the limit, the type filter and the
// entries gone from disk.
TEST_F(FileIndexTest, NamePassKeepsTheSameHitsWhateverTheChunking)
{
    std::mt19937 random(79);
    const std::vector<std::string> words = {"a", "e", "ab", "Report", "notes", "Année", "data_5", "x", "plan", "ça", "résumé", "summary"};
    const std::vector<std::string> extensions = {".pdf", ".txt", ".jpg", ".md", "", ".a"};
    const std::vector<QString> folders = {"", "docs", "docs/an", ".cache", "Library", "e e.d", "photos/2024"};
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            mkdir(folder);
    std::set<QString> made;
    while (made.size() < 2500) {
        std::string name;
        const int parts = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < parts; ++i) {
            if (i > 0)
                name += "-_ "[random() % 3];
            name += words[random() % words.size()];
        }
        if (random() % 3 == 0)
            name += std::to_string(random() % 50);
        name += extensions[random() % extensions.size()];
        const QString path = folders[random() % folders.size()];
        const QString relative = (path.isEmpty() ? QString() : path + u'/') + QString::fromUtf8(name);
        if (made.insert(relative).second)
            touch(relative);
    }
    install();
    const auto state = m_index.state();
    const FileIndexSnapshot& snapshot = *state.snapshot;
    auto dead = [](std::uint32_t e) { return e % 7 == 3; };
    auto alive = [](std::uint32_t) { return false; };
    for (const char* text : {"a", "e", "pdf", "t", "re", "a b", "ab_", "ça", "annee", "zz", "report notes", "e e", "data_5.txt"}) {
        const auto query = *FileSearchQuery::parse(QString::fromUtf8(text));
        for (std::size_t limit : {1u, 20u, 200u, 5000u}) {
            for (FileSearchFilter filter : {FileSearchFilter::all, FileSearchFilter::images}) {
                SCOPED_TRACE(std::string(text) + " limit " + std::to_string(limit) + (filter == FileSearchFilter::all ? "" : " images"));
                auto admission = [&] { return TypeAdmission(filter); };
                auto hits = [&](auto isDead, std::uint32_t grain) {
                    std::vector<std::tuple<std::int64_t, std::string, bool>> out;
                    for (const RankedPath& r : snapshotNameHits(query, snapshot, limit, admission, isDead, grain))
                        out.emplace_back(r.score, r.path, r.isDirectory);
                    return out;
                };
                const auto oneChunk = hits(alive, std::numeric_limits<std::uint32_t>::max());
                EXPECT_EQ(hits(alive, 64), oneChunk);
                EXPECT_EQ(hits(alive, 0), oneChunk);
                EXPECT_EQ(hits(dead, 64), hits(dead, std::numeric_limits<std::uint32_t>::max()));
                if (std::string_view(text) == "a" && limit == 200 && filter == FileSearchFilter::all) {
                    EXPECT_EQ(oneChunk.size(), 200u);
                }
            }
        }
    }
}

// The folder pass finds what its definition says, whatever the terms share: an entry holding
// some terms but not all, below folders whose names start words with the others (roots aside),
// best score first, then in entry order. The reference walks every entry's folders up to its root.
TEST_F(FileIndexTest, FolderPassFindsEntriesWhoseFoldersStartWordsWithTheOtherTerms)
{
    std::mt19937 random(113);
    const std::vector<std::string> words = {"Annual", "annuals", "budget", "Report", "xreport", "photo", "jpg", "Übersicht", "notes",
                                            "2024", "plan", "résumé", "q3"};
    std::vector<QString> folders = {""};
    for (int i = 0; i < 60; ++i) {
        const QString parent = folders[random() % folders.size()];
        std::string name = words[random() % words.size()];
        if (random() % 2)
            name += "-_ x"[random() % 4] + words[random() % words.size()];
        const QString folder = (parent.isEmpty() ? QString() : parent + u'/') + QString::fromUtf8(name) + QString::number(i);
        mkdir(folder);
        folders.push_back(folder);
    }
    std::set<QString> made;
    while (made.size() < 1500) {
        std::string name = words[random() % words.size()];
        if (random() % 2)
            name += "-_ "[random() % 3] + words[random() % words.size()];
        name += std::to_string(random() % 40) + (random() % 2 ? ".jpg" : ".txt");
        const QString folder = folders[random() % folders.size()];
        const QString relative = (folder.isEmpty() ? QString() : folder + u'/') + QString::fromUtf8(name);
        if (made.insert(relative).second)
            touch(relative);
    }
    install();
    const auto state = m_index.state();
    const FileIndexSnapshot& snapshot = *state.snapshot;
    auto dead = [](std::uint32_t e) { return e % 5 == 2; };
    auto alive = [](std::uint32_t) { return false; };
    auto compared = [&](std::uint32_t e) {
        const std::uint32_t n = snapshot.nameID[e];
        return (snapshot.nameMask[n] & kNonAsciiBit) ? snapshot.foldedBytes(n) : snapshot.nameBytes(n);
    };
    std::size_t found = 0;
    // Terms sharing no letter, sharing some, inside words, one that no name holds, three terms.
    for (const char* text : {"annual report", "budget report", "report photo", "port ann", "photo jpg", "report zzz", "report budget annual",
                             "übersicht notes", "2024 q3", "a r"}) {
        const auto query = *FileSearchQuery::parse(QString::fromUtf8(text));
        const std::uint8_t all = static_cast<std::uint8_t>((1u << query.terms.size()) - 1);
        for (FileSearchFilter filter : {FileSearchFilter::all, FileSearchFilter::images}) {
            for (bool withDead : {false, true}) {
                SCOPED_TRACE(std::string(text) + (filter == FileSearchFilter::all ? "" : " images") + (withDead ? " dead" : ""));
                TypeAdmission admission(filter);
                std::vector<std::pair<std::int64_t, std::uint32_t>> expected;
                for (auto e = static_cast<std::uint32_t>(snapshot.rootCount); e < snapshot.entryCount; ++e) {
                    const std::uint32_t n = snapshot.nameID[e];
                    const std::uint8_t held = FileSearchQuery::termHitsIn(query, compared(e), snapshot.nameMask[n]).held;
                    if (held == 0 || held == all || (withDead && dead(e)) || !admission.admits(snapshot.nameBytes(n), snapshot.isDirectory(e)))
                        continue;
                    std::uint8_t starting = 0;
                    for (std::uint32_t a = snapshot.parent(e); a >= snapshot.rootCount; a = snapshot.parent(a))
                        starting |= FileSearchQuery::termHitsIn(query, compared(a), snapshot.nameMask[snapshot.nameID[a]]).startingWords;
                    if ((held | starting) != all)
                        continue;
                    if (const auto score = childScoreIn(query, compared(e), snapshot.prior[e], held))
                        expected.emplace_back(*score, e);
                }
                std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
                    return x.first != y.first ? x.first > y.first : x.second < y.second;
                });
                found += expected.size();
                for (std::size_t limit : {std::size_t(1), std::size_t(15), std::size_t(5000)}) {
                    std::vector<std::pair<std::int64_t, std::string>> want;
                    for (std::size_t i = 0; i < std::min(limit, expected.size()); ++i)
                        want.emplace_back(expected[i].first, snapshot.pathBytes(expected[i].second));
                    std::vector<std::pair<std::int64_t, std::string>> got;
                    const auto newAdmission = [&] { return TypeAdmission(filter); };
                    const auto hits = withDead ? snapshotFolderHits(query, snapshot, limit, newAdmission, dead)
                                               : snapshotFolderHits(query, snapshot, limit, newAdmission, alive);
                    for (const RankedPath& r : hits)
                        got.emplace_back(r.score, r.path);
                    EXPECT_EQ(got, want) << "limit " << limit;
                }
            }
        }
    }
    EXPECT_GT(found, 100u) << "the tree gives the pass something to find";
}

// The cold query command's search without Qt lists what the program's search lists, in the
// same order (ties of score and length included), and declines what it cannot order exactly.
TEST_F(FileIndexTest, QuickQueryListsWhatTheSearchLists)
{
    for (const char* folder : {"notes", "notes/report plans", "b", "a", "日本語", "レポート", "Cafe\u0301"})
        mkdir(QString::fromUtf8(folder));
    // Decomposed accents (a Mac's or an archive's names) beside composed ones, kana, Hangul and
    // mixed scripts: ties of score and length between them are ordered by their composed text.
    for (const char* file : {"report.txt", "Report_a.txt", "report_b.txt", "a/report1", "b/report1", "b/report2.md", "résumé report.md",
                             "Übersicht.txt", "日本語/report.txt", "notes/report plans/budget.pdf", "notes/plan report.md",
                             "notes/x.md", "a/Budget notes.txt", "ümlaut.txt", "re\u0301sume\u0301 report.md", "resume report.md",
                             "rèsume report.md", "U\u0308bersicht.txt", "レポート/report.txt", "보고서 report.txt", "Q3レポート report.txt",
                             "café.txt", "cafe\u0301.txt", "cafe.txt", "Cafe\u0301/menu report.md", "ｒｅｐｏｒｔ.txt"})
        touch(QString::fromUtf8(file));
    install();
    const auto snapshot = m_index.state().snapshot;
    // As the cold query command opens it: checking only the offsets it follows.
    const auto cold = FileIndexSnapshot::open((m_dir.path() + QStringLiteral("/index-%1.bin").arg(m_builds - 1)).toStdString(),
                                              FileIndexSnapshot::Checks::offsetsOnly);
    ASSERT_TRUE(cold);
    auto full = [&](const char* text) {
        std::vector<std::string> out;
        for (const FileSearchResult& r : search(text))
            out.push_back(r.id.toStdString());
        return out;
    };
    // Answered here: ASCII terms, one to several, with and without hits.
    for (const char* text : {"report", "REPORT", "  report  ", "report1", "rep", "md", "budget notes", "report plans", "notes budget",
                             "t", "zzz", "plan report", "a b", "report\tplans", "résumé", "RÉSUMÉ rep", "übersicht", "Ümlaut", "sume",
                             "cafe", "café", "q3", "menu", "txt", "e"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(isQuickQuery(text));
        const auto quick = quickQuery(*snapshot, text);
        ASSERT_TRUE(quick);
        EXPECT_EQ(*quick, full(text));
        EXPECT_EQ(quickQuery(*cold, text), quick);
    }
    // Left to the program's search: non-ASCII text, paths, file URLs and no terms at all.
    for (const char* text : {"日本語", "re\u0301sume", "a\u00a0b", "/tmp", "~/notes", "~", "file:///tmp", "FILE:x", "   ", "/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(isQuickQuery(text));
        EXPECT_FALSE(quickQuery(*snapshot, text));
    }
}

// The quick search folds Latin-1 and Latin Extended-A as the program does, letter by letter
// and inside words, and leaves every other non-ASCII character to the program.
TEST(QuickQueryTest, FoldsLikeTheProgram)
{
    for (char32_t c = 0x80; c < 0x200; ++c) {
        const QString text = QStringLiteral("Ab") + QString::fromUcs4(&c, 1) + QStringLiteral("cD e") + QString::fromUcs4(&c, 1);
        SCOPED_TRACE(text.toStdString());
        const auto quick = quickTerms(text.toStdString());
        if (c < 0xA1 || c >= 0x180) {
            EXPECT_FALSE(quick);
            continue;
        }
        ASSERT_TRUE(quick);
        const auto parsed = FileSearchQuery::parse(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(quick->terms, parsed->terms);
        EXPECT_EQ(quick->joined, parsed->joined);
        EXPECT_EQ(quick->mask, parsed->mask);
        EXPECT_EQ(quick->pairs, parsed->pairs);
    }
}

// The quick search's grapheme count and composed text are the program's (Qt's) for every
// character it handles with each mark it handles, with pairs of marks in either order on the
// letters that compose with several, and for marks after nothing or after a control character.
TEST(QuickQueryTest, OrdersPathsLikeTheProgram)
{
    const auto expectLikeQt = [](const QString& text) {
        const auto key = pathOrderKey(text.toStdString());
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        std::int64_t clusters = 0;
        while (finder.toNextBoundary() != -1)
            ++clusters;
        const QString composed = text.normalized(QString::NormalizationForm_C);
        if (!key) {
            ADD_FAILURE() << "declined " << text.toStdString();
            return;
        }
        EXPECT_EQ(key->length, clusters) << text.toStdString();
        EXPECT_EQ(key->composed, composed.toStdU16String()) << text.toStdString();
    };
    std::vector<char32_t> marks;
    for (char32_t m = 0x300; m < 0x370; ++m)
        if (m != 0x340 && m != 0x341 && m != 0x343 && m != 0x344 && m != 0x34F)
            marks.push_back(m);
    marks.push_back(0x3099);
    marks.push_back(0x309A);
    const auto text = [](std::initializer_list<char32_t> codes) {
        const std::u32string s(codes);
        return QString::fromUcs4(s.data(), qsizetype(s.size()));
    };
    std::vector<std::pair<char32_t, char32_t>> spans {{0x20, 0x7F}, {0xA0, 0xAD}, {0xAE, 0x300}, {0x1E00, 0x1F00}, {0x3000, 0x302A}, {0x3030, 0x3040},
                                                      {0x3041, 0x3097}, {0x309B, 0x3100}, {0xFF01, 0xFF9E}, {0x4E00, 0x4E40}, {0xAC00, 0xAC40}};
    for (const auto& [first, end] : spans)
        for (char32_t c = first; c < end; ++c) {
            expectLikeQt(text({'/', c}));
            for (char32_t m : marks)
                expectLikeQt(text({'/', c, m, 'x'}));
        }
    for (char32_t c : {U'a', U'e', U'o', U'u', U'A', U'\u01B0', U'\u01A1', U'\u00EA', U'\u1EB9', U'\u304B', U'\u30CF', U'='})
        for (char32_t m : marks)
            for (char32_t n : {U'\u0301', U'\u0302', U'\u0323', U'\u0308', U'\u031B', U'\u0306', U'\u0345', U'\u309A', U'\u0338'}) {
                expectLikeQt(text({c, m, n}));
                expectLikeQt(text({c, n, m, n}));
            }
    expectLikeQt(text({0x301, 0x302, 'a'}));
    EXPECT_FALSE(pathOrderKey(text({0x85, 0x301}).toStdString())) << "a mark after a control character";
    EXPECT_FALSE(pathOrderKey(text({0xAD, 0x301}).toStdString())) << "a mark after a soft hyphen";
    EXPECT_EQ(pathOrderKey(text({0x85, 'a'}).toStdString())->length, 2);
    for (char32_t c : {char32_t(0x5D0), char32_t(0x915), char32_t(0x20D7), char32_t(0x302A), char32_t(0x1F600), char32_t(0x1100)})
        EXPECT_FALSE(pathOrderKey(text({'a', c}).toStdString())) << std::hex << std::uint32_t(c);
    EXPECT_FALSE(pathOrderKey("a\xff"));
    EXPECT_FALSE(pathOrderKey("\xc0\x80")) << "an overlong form";
}

// A path whose order needs Unicode rules the quick search lacks (a mark it has no tables for,
// a character beyond the BMP, bytes that are not UTF-8) makes it decline when it is ranked,
// never guess.
TEST_F(FileIndexTest, QuickQueryDeclinesPathsItCannotOrder)
{
    touch("plain report.txt");
    touch(QString::fromUtf8("sume\u20d7 report.txt"));
    touch(QString::fromUtf8("emoji \U0001F600 report.txt"));
    touch("other.txt");
    const std::string invalid = at("bytes \xff report.txt");
    ::close(::open(invalid.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    install();
    const auto snapshot = m_index.state().snapshot;
    EXPECT_FALSE(quickQuery(*snapshot, "report"));
    EXPECT_FALSE(quickQuery(*snapshot, "sume"));
    EXPECT_FALSE(quickQuery(*snapshot, "emoji"));
    EXPECT_FALSE(quickQuery(*snapshot, "bytes"));
    const auto other = quickQuery(*snapshot, "other");
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, std::vector<std::string> {at("other.txt")});
}

TEST_F(FileIndexTest, RecentFiles)
{
    mkdir("w");
    touch("w/old.txt", 100);
    touch("w/mid.txt", 200);
    touch("w/b.txt", 200);
    touch("w/pic.png", 150);
    touch(".hidden-new", 999); // hidden files are off
    install();
    EXPECT_EQ(ids(m_index.recentFiles(FileSearchFilter::all)), (QStringList {"~/w/b.txt", "~/w/mid.txt", "~/w/pic.png", "~/w/old.txt"}));
    EXPECT_EQ(ids(m_index.recentFiles(FileSearchFilter::images)), (QStringList {"~/w/pic.png"}));
    EXPECT_TRUE(m_index.recentFiles(FileSearchFilter::folders).empty());
    touch("w/newest.txt", 300);
    ASSERT_TRUE(QFile::remove(m_home + "/w/b.txt"));
    const auto before = m_index.state().recentRevision();
    ASSERT_TRUE(diffAndApply(at("w")));
    EXPECT_GT(m_index.state().recentRevision(), before);
    EXPECT_EQ(ids(m_index.recentFiles(FileSearchFilter::all)), (QStringList {"~/w/newest.txt", "~/w/mid.txt", "~/w/pic.png", "~/w/old.txt"}));
}

// Equal scores order by user-perceived characters, then by the composed text: counted without
// the boundary finder where each character is its own (Latin, CJK ideographs), with it where a
// mark or selector joins the one before.
TEST(FileIndexOrderTest, EqualScoresOrderByCharactersThenText)
{
    const char* const paths[] = {"/h/\u65e5\u672c\u8a9e.txt", "/h/abcdefg", "/h/\u6f22\ufe00\u5b57.txt", "/h/\u304b\u3099\u306a.txt",
                                 "/h/re\u0301sume\u0301", "/h/r\u00e9sum\u00e9", "/h/\u00c5ngstr\u00f6m", "/h/A\u030angstro\u0308m",
                                 "/h/\U0001F600 smile", "/h/\u4e00\u9fff", "/h/a\u4e00", "/h/zz", "/h/\u65e5x\u672c"};
    auto graphemes = [](const QString& text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        int count = 0;
        while (finder.toNextBoundary() != -1)
            ++count;
        return count;
    };
    // Once as they are, once in four folders: enough results to be made in chunks on the
    // pool's helpers (started here by a loop that needs them).
    parallelChunks(0, 200'000, 64, [](std::uint32_t, std::uint32_t) {}, kScoringGrain);
    for (const char* folders : {"", "abcd"}) {
        std::vector<QString> expected;
        std::vector<FileIndex::Ranked> ranked;
        for (const char* p : paths) {
            const std::string path = p;
            for (std::size_t f = 0; f < std::max<std::size_t>(std::strlen(folders), 1); ++f) {
                const std::string placed = *folders ? "/h/" + std::string(1, folders[f]) + path.substr(2) : path;
                expected.push_back(QString::fromStdString(placed));
                ranked.push_back({100, placed, false});
            }
        }
        std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
            if (graphemes(a) != graphemes(b))
                return graphemes(a) < graphemes(b);
            return a.normalized(QString::NormalizationForm_C) < b.normalized(QString::NormalizationForm_C);
        });
        const FileSearchPolicy policy(FileSearchPolicy::Request {{"/h"}, {}, false, "/h"});
        std::vector<QString> got;
        for (const FileSearchResult& r : FileIndex::makeResults(ranked, ranked.size(), policy))
            got.push_back(r.id);
        EXPECT_EQ(got, expected) << "folders: " << folders;
    }
}

TEST(TopHitsTest, ExactTopListWhateverTheChunking)
{
    // Many equal scores across chunk borders (seven chunks on eight processors): lower indices win.
    constexpr std::uint32_t kItems = 1'000'000;
    auto score = [](std::uint32_t i) { return std::int64_t((i * 7919u) % 1000); };
    const auto many = gatherTopHits(0, kItems, 50, [&](std::uint32_t a, std::uint32_t b, TopHits& out) {
        for (std::uint32_t i = a; i < b; ++i)
            out.insert(score(i), i);
    });
    // The kept hits are cut down many times on the way: the answer must be a full sort's.
    std::vector<TopHit> expected;
    for (std::uint32_t i = 0; i < kItems; ++i)
        expected.push_back({score(i), i});
    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.score != b.score ? a.score > b.score : a.index < b.index; });
    expected.resize(50);
    TopHits single(50);
    for (std::uint32_t i = 0; i < kItems; ++i)
        single.insert(score(i), i);
    EXPECT_EQ(single.take(), expected);
    EXPECT_EQ(many, expected);
    EXPECT_TRUE(gatherTopHits(5, 5, 3, [](auto, auto, TopHits&) { ADD_FAILURE(); }).empty());
    TopHits few(10);
    few.insert(1, 0);
    few.insert(5, 1);
    EXPECT_EQ(few.take(), (std::vector<TopHit> {{5, 1}, {1, 0}}));
    // A pass that offers out of index order (the folder pass goes folder by folder) still
    // keeps the lowest indices of equal scores, for one chunk and for many.
    const auto reversed = gatherTopHits(0, kItems, 50, [&](std::uint32_t a, std::uint32_t b, TopHits& out) {
        for (std::uint32_t i = b; i-- > a;)
            out.insert(score(i), i);
    });
    EXPECT_EQ(reversed, expected);
    TopHits backwards(3);
    for (std::uint32_t i = 20; i-- > 0;)
        backwards.insert(i % 2 == 0 ? 7 : 1, i);
    EXPECT_EQ(backwards.take(), (std::vector<TopHit> {{7, 0}, {7, 2}, {7, 4}}));
    EXPECT_EQ(chunkCount(200'000, 8), 1u);
    EXPECT_EQ(chunkCount(200'000, 8, kScoringGrain), 8u);
    EXPECT_EQ(chunkCount(20'000, 8, kScoringGrain), 1u);
    EXPECT_EQ(chunkCount(kItems, 8), 7u);
    EXPECT_EQ(chunkCount(10'000'000, 8), 8u);
}

TEST(TopHitsTest, ParallelLoopsFromSeveralThreadsRunEveryChunkOnce)
{
    // Searches run from several threads at once and share the pool's helpers: every loop must
    // still see each of its items exactly once and return, whether its helpers were asleep,
    // still awake from the loop before, or busy with another thread's loop.
    constexpr std::uint32_t kItems = 200'000;
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::vector<std::uint8_t>> seen(kThreads, std::vector<std::uint8_t>(kItems));
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::fill(seen[t].begin(), seen[t].end(), 0);
                parallelChunks(0, kItems, 64, [&](std::uint32_t a, std::uint32_t b) {
                    for (std::uint32_t i = a; i < b; ++i)
                        ++seen[t][i];
                }, kScoringGrain);
                bad[t] += static_cast<int>(std::count_if(seen[t].begin(), seen[t].end(), [](std::uint8_t n) { return n != 1; }));
                std::uint32_t slicesRun = 0;
                std::vector<std::uint8_t> slices(5, 0);
                parallelSlices(5, [&](std::uint32_t i) { ++slices[i]; });
                for (std::uint8_t n : slices)
                    slicesRun += n == 1 ? 1 : 0;
                bad[t] += 5 - static_cast<int>(slicesRun);
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(bad, std::vector<int>(kThreads, 0));
}

TEST(TopHitsTest, HelpersThatFellAsleepAllTakePartInTheNextLoop)
{
    // Between searches the helpers sleep, and a loop wakes them through one another: each woken
    // helper wakes the next ones, even when it finds no chunk left, or one left asleep holding
    // the loop would never take part again. Each slice here waits (with a generous deadline)
    // until every slice is running, which only happens when every helper is awake; before each
    // loop a pause longer than the helpers' spin, and every other loop needs only one helper.
    const std::uint32_t processors = static_cast<std::uint32_t>(processorCount());
    int incomplete = 0;
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::uint32_t slices = round % 2 == 0 ? processors : std::min<std::uint32_t>(processors, 2);
        std::atomic<std::uint32_t> arrived {0};
        std::atomic<bool> together {true};
        parallelSlices(slices, [&](std::uint32_t) {
            arrived.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (arrived.load() < slices) {
                if (std::chrono::steady_clock::now() > deadline) {
                    together = false;
                    return;
                }
                std::this_thread::yield();
            }
        });
        incomplete += together ? 0 : 1;
    }
    EXPECT_EQ(incomplete, 0);
}

} // namespace
} // namespace kv::files
