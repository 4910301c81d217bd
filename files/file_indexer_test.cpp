#include "files/file_indexer.h"

#include "testing/held_fuse_mount.h"
#include "testing/event_loop.h"
#include "testing/file_size_limit.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {
namespace {

using Status = FileIndexerStatus;
using namespace std::chrono_literals;

TEST(FileIndexerStatusTest, JsonForms)
{
    const WallTime t = fromReferenceSeconds(700000000.5);
    for (const Status& status : {Status::off(), Status::needsAccess(), Status::building(1234), Status::ready(3, t), Status::failed()})
        EXPECT_EQ(Status::fromJson(status.toJson()), status) << status.toJson().toStdString();
    EXPECT_EQ(Status::building(1234).toJson(), R"({"building":{"items":1234}})");
    EXPECT_EQ(Status::off().toJson(), R"({"off":{}})");
    EXPECT_EQ(Status::fromJson(R"({"ready":{"items":3}})").error(), QStringLiteral("No value associated with key “builtAt”."));
    EXPECT_EQ(Status::fromJson("{}").error(), "Invalid number of keys found, expected one.");
    EXPECT_EQ(Status::fromJson(R"({"off":{},"failed":{}})").error(), "Invalid number of keys found, expected one.");
    EXPECT_TRUE(Status::fromJson(R"({"off":{},"other":1})"));

    // What a build was refused rides along with its outcome; readers that do not know it pass
    // over it, and a malformed list reads as none rather than losing the status.
    const std::vector<RefusedScope> refused {{"/home/u", 12, {"/home/u/a", "/home/u/b"}},
                                             {"/srv/nas", 0, {}, "failed", "Input/output error"}};
    Status limited = Status::ready(3, t);
    limited.watchesLimited = true;
    for (const Status& status : {Status::ready(3, t, refused), Status::failed(refused), Status::failed({}, CrawlerFailure {"No space left on device", true}), limited})
        EXPECT_EQ(Status::fromJson(status.toJson()), status) << status.toJson().toStdString();
    EXPECT_NE(Status::ready(3, t, refused), Status::ready(3, t));
    EXPECT_EQ(Status::failed().toJson(), R"({"failed":{}})");
    EXPECT_EQ(Status::fromJson(R"({"failed":{"refused":"all"}})"), Status::failed());
}

class FileIndexerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(KV_TREESCAN_PATH))
            GTEST_SKIP() << "the crawler is not built";
        m_home = QDir(m_dir.path()).canonicalPath() + "/home";
        QDir().mkpath(m_home + "/docs");
        write("docs/alpha.txt");
        write("docs/beta.md");
    }
    void write(const QString& relative)
    {
        QFile file(m_home + "/" + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<FileIndexer> makeIndexer(std::string executable = KV_TREESCAN_PATH)
    {
        FileIndexerOptions options;
        options.directory = m_dir.path() + "/support/FileIndex";
        options.crawler.executable = std::move(executable);
        options.hasFileAccess = [this] { return m_access; };
        options.watchCoalesce = 100ms;
        auto indexer = std::make_unique<FileIndexer>(options, m_scheduler, m_clock);
        indexer->onIndexChanged = [this] { ++m_indexChanges; };
        indexer->onRecentChanged = [this] { ++m_recentChanges; };
        QObject::connect(indexer.get(), &FileIndexer::statusChanged, [this, raw = indexer.get()] { m_statuses.push_back(raw->status()); });
        return indexer;
    }
    FileSearchPolicy policy(QStringList scopes = {"~"}, QStringList patterns = {}) const
    {
        return FileSearchPolicy(FileSearchPolicy::Request {scopes, patterns, false, m_home});
    }
    bool waitForReady(FileIndexer& indexer)
    {
        return testing::waitUntil([&] {
            m_scheduler.advance(0ms);
            return indexer.status().kind == Status::Case::ready || indexer.status().kind == Status::Case::failed;
        }, 15s) && indexer.status().kind == Status::Case::ready;
    }
    QStringList names(FileIndexer& indexer, const char* query)
    {
        QStringList out;
        for (const auto& result : indexer.index().search(*FileSearchQuery::parse(query), FileSearchFilter::all))
            out.append(result.name);
        return out;
    }

    // The superuser reads every folder; in a user namespace of its own it is held to the folders'
    // permission bits like anyone else, so the worker meets a real refusal either way. Empty
    // when the superuser has no such namespace.
    std::string refusableWorker()
    {
        if (::geteuid() != 0)
            return KV_TREESCAN_PATH;
        if (QProcess::execute("unshare", {"-U", "true"}) != 0)
            return {};
        const QString worker = m_dir.path() + "/refused-worker.sh";
        QFile script(worker);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write("#!/bin/sh\nexec unshare -U '" KV_TREESCAN_PATH "' \"$@\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return worker.toStdString();
    }

    QTemporaryDir m_dir;
    QString m_home;
    testing::ManualClock m_clock;
    testing::ManualScheduler m_scheduler {m_clock};
    bool m_access = true;
    int m_indexChanges = 0;
    int m_recentChanges = 0;
    std::vector<Status> m_statuses;
};

TEST_F(FileIndexerTest, BuildsInstallsAndFollowsTheDisk)
{
    auto indexer = makeIndexer();
    indexer->setEnabled(true);
    EXPECT_EQ(indexer->status(), Status::off()); // no policy yet
    indexer->setPolicy(policy());
    ASSERT_TRUE(waitForReady(*indexer));
    EXPECT_EQ(indexer->status().items, 3);
    EXPECT_TRUE(indexer->hasIndex());
    EXPECT_EQ(m_statuses.front(), Status::building(0));
    EXPECT_EQ(names(*indexer, "alpha"), QStringList {"alpha.txt"});
    EXPECT_EQ(QFileInfo(indexer->snapshotPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFileInfo(m_dir.path() + "/support/FileIndex").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A file created on disk is found within two seconds.
    write("docs/gamma-new.txt");
    EXPECT_TRUE(testing::waitUntil([&] { return names(*indexer, "gamma") == QStringList {"gamma-new.txt"}; }, 2s));
    QDir().mkpath(m_home + "/docs/sub/deeper");
    write("docs/sub/deeper/delta.txt");
    EXPECT_TRUE(testing::waitUntil([&] { return names(*indexer, "delta") == QStringList {"delta.txt"}; }, 2s));
    write("docs/sub/deeper/epsilon.txt"); // inside a folder that appeared after the crawl
    EXPECT_TRUE(testing::waitUntil([&] { return names(*indexer, "epsilon") == QStringList {"epsilon.txt"}; }, 2s));
    ASSERT_TRUE(QFile::remove(m_home + "/docs/alpha.txt"));
    EXPECT_TRUE(testing::waitUntil([&] { return names(*indexer, "alpha").isEmpty(); }, 2s));
    // The live refresh recounts and marks recent files stale once a second.
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(1s);
        return indexer->status().items == 7 && m_recentChanges > 0;
    }, 5s));
}

TEST_F(FileIndexerTest, StartUpReusesAMatchingSnapshotAndRebuildsAnother)
{
    {
        auto first = makeIndexer();
        first->setEnabled(true);
        first->setPolicy(policy());
        ASSERT_TRUE(waitForReady(*first));
    }
    m_statuses.clear();
    auto second = makeIndexer();
    second->setEnabled(true);
    second->setPolicy(policy());
    ASSERT_TRUE(waitForReady(*second));
    EXPECT_EQ(m_statuses.size(), 1u) << "no building phase";
    EXPECT_EQ(second->status().items, 3);
    second.reset();

    // A snapshot of an older format is built again, never read as it stands.
    {
        QFile file(m_dir.path() + "/support/FileIndex/index.bin");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(8));
        const std::uint32_t older = kSnapshotVersion - 1; // the format before the run summaries
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(&older), 4), 4);
    }
    m_statuses.clear();
    auto rebuilt = makeIndexer();
    rebuilt->setEnabled(true);
    rebuilt->setPolicy(policy());
    ASSERT_TRUE(waitForReady(*rebuilt));
    EXPECT_GT(m_statuses.size(), 1u) << "a building phase";
    EXPECT_EQ(rebuilt->status().items, 3);
    EXPECT_TRUE(FileIndexSnapshot::open((m_dir.path() + "/support/FileIndex/index.bin").toStdString()));
    rebuilt.reset();

    m_statuses.clear();
    m_indexChanges = 0;
    auto third = makeIndexer();
    third->setEnabled(true);
    third->setPolicy(policy({"~"}, {"beta.md"}));
    EXPECT_TRUE(testing::waitUntil([&] { return m_indexChanges == 1; }));
    EXPECT_FALSE(third->hasIndex());
    ASSERT_TRUE(waitForReady(*third));
    EXPECT_EQ(third->status().items, 2);
}

TEST_F(FileIndexerTest, PolicyChangesAreFoldedAndFailuresKeepTheOldSnapshot)
{
    auto indexer = makeIndexer();
    indexer->setEnabled(true);
    indexer->setPolicy(policy());
    ASSERT_TRUE(waitForReady(*indexer));
    m_statuses.clear();
    indexer->setPolicy(policy()); // equal: nothing
    for (const char* pattern : {"a", "b", "c"}) {
        indexer->setPolicy(policy({"~"}, {pattern}));
        m_scheduler.advance(500ms);
    }
    EXPECT_TRUE(m_statuses.empty());
    m_scheduler.advance(500ms);
    ASSERT_EQ(m_statuses.size(), 1u);
    EXPECT_EQ(m_statuses[0], Status::building(0));
    ASSERT_TRUE(waitForReady(*indexer));

    // A worker that fails leaves the previous snapshot searchable.
    auto broken = makeIndexer(KV_TREESCAN_PATH "-missing");
    broken->setEnabled(true);
    broken->setPolicy(policy({"~"}, {"c"}));
    ASSERT_TRUE(waitForReady(*broken));
    broken->scheduleBuild(Duration::zero());
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return broken->status().kind == Status::Case::failed;
    }));
    EXPECT_TRUE(broken->hasIndex());
    EXPECT_EQ(names(*broken, "alpha"), QStringList {"alpha.txt"});
    ASSERT_TRUE(broken->status().failure);
    EXPECT_FALSE(broken->status().failure->diskFull);

    // A disk with no room for the index fails the build with that reason, the old index kept.
    {
        const testing::FileSizeLimit full(64); // the worker inherits it
        indexer->scheduleBuild(Duration::zero());
        EXPECT_TRUE(testing::waitUntil([&] {
            m_scheduler.advance(0ms);
            return indexer->status().kind == Status::Case::failed;
        }, 15s));
    }
    ASSERT_TRUE(indexer->status().failure) << indexer->status().toJson().toStdString();
    EXPECT_TRUE(indexer->status().failure->diskFull);
    EXPECT_EQ(indexer->status().failure->reason, "File too large");
    EXPECT_EQ(names(*indexer, "alpha"), QStringList {"alpha.txt"});
}

TEST_F(FileIndexerTest, AccessEmptyRootsAndSwitchingOff)
{
    auto indexer = makeIndexer();
    indexer->setPolicy(policy());
    EXPECT_EQ(indexer->status(), Status::off()); // disabled: only stored
    m_access = false;
    indexer->setEnabled(true);
    EXPECT_EQ(indexer->status(), Status::needsAccess());
    m_access = true;
    indexer->refreshAccess();
    ASSERT_TRUE(waitForReady(*indexer));
    m_access = false;
    indexer->refreshAccess();
    EXPECT_EQ(indexer->status(), Status::needsAccess());
    EXPECT_FALSE(indexer->hasIndex());
    m_access = true;
    m_statuses.clear();
    indexer->refreshAccess();
    ASSERT_TRUE(waitForReady(*indexer));
    EXPECT_EQ(m_statuses.size(), 1u) << "reinstalled from disk";

    // Switching off removes the index files but nothing else of the folder.
    const QString folder = m_dir.path() + "/support/FileIndex";
    QFile keep(folder + "/notes-of-the-user");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    indexer->setEnabled(false);
    EXPECT_EQ(indexer->status(), Status::off());
    EXPECT_FALSE(QFile::exists(folder + "/index.bin"));
    EXPECT_TRUE(QFile::exists(folder + "/notes-of-the-user"));
    ASSERT_TRUE(QFile::remove(folder + "/notes-of-the-user"));
    indexer->setEnabled(true);
    ASSERT_TRUE(waitForReady(*indexer));
    indexer->setEnabled(false);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "an emptied folder goes too";

    auto empty = makeIndexer();
    empty->setEnabled(true);
    empty->setPolicy(policy({}));
    EXPECT_EQ(empty->status(), Status::ready(0, m_clock.now()));
    EXPECT_FALSE(empty->hasIndex());
}

TEST_F(FileIndexerTest, FoldersTheUserMayNotReadAreReportedPerScope)
{
    const std::string worker = refusableWorker();
    if (worker.empty())
        GTEST_SKIP() << "no user namespaces to be refused in";
    QDir().mkpath(m_home + "/docs/locked/deeper");
    QDir().mkpath(m_home + "/secret");
    QDir().mkpath(m_home + "/zz-private");
    QDir().mkpath(m_home + "/aa-private");
    QDir().mkpath(QDir(m_dir.path()).canonicalPath() + "/other");
    write("docs/locked/deeper/hidden-report.txt");
    const QStringList locked {m_home + "/docs/locked", m_home + "/secret", m_home + "/zz-private", m_home + "/aa-private",
                              QDir(m_dir.path()).canonicalPath() + "/other"};
    for (const QString& folder : locked)
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
    auto restore = qScopeGuard([&] {
        for (const QString& folder : locked)
            ::chmod(QFile::encodeName(folder).constData(), 0700);
    });

    auto indexer = makeIndexer(worker);
    indexer->setEnabled(true);
    indexer->setPolicy(policy());
    ASSERT_TRUE(waitForReady(*indexer));
    EXPECT_EQ(names(*indexer, "alpha"), QStringList {"alpha.txt"});
    ASSERT_EQ(indexer->status().refused.size(), 1u) << indexer->status().toJson().toStdString();
    const RefusedScope& home = indexer->status().refused[0];
    EXPECT_EQ(home.root, m_home.toStdString());
    // Every refused folder counts; the first few by path are named, whatever order the
    // crawl's threads met them in.
    EXPECT_EQ(home.count, 4);
    EXPECT_EQ(home.first, (std::vector<std::string> {(m_home + "/aa-private").toStdString(), (m_home + "/docs/locked").toStdString(),
                                                     (m_home + "/secret").toStdString()}));
    // The status the settings pane reads carries the same; the file that keeps it is private.
    EXPECT_EQ(Status::fromJson(indexer->status().toJson())->refused, indexer->status().refused);
    EXPECT_EQ(QFileInfo(m_dir.path() + "/support/FileIndex/index-refused.json").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A restart that reuses the snapshot still says what its build could not read.
    {
        auto restarted = makeIndexer(worker);
        m_statuses.clear();
        restarted->setEnabled(true);
        restarted->setPolicy(policy());
        ASSERT_TRUE(waitForReady(*restarted));
        EXPECT_EQ(restarted->status().refused, indexer->status().refused);
        EXPECT_EQ(std::count_if(m_statuses.begin(), m_statuses.end(), [](const Status& s) { return s.kind == Status::Case::building; }), 0)
            << "reused, not built again";
    }

    // A scope inside another is crawled with it, but what it could not read is told under its own
    // name, where its user looks.
    indexer->setPolicy(policy({"~", "~/docs"}));
    m_scheduler.advance(1s);
    ASSERT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return indexer->status().kind == Status::Case::ready && indexer->status().refused.size() == 2;
    }, 15s)) << indexer->status().toJson().toStdString();
    const auto& split = indexer->status().refused;
    EXPECT_EQ(split[0].root, m_home.toStdString());
    EXPECT_EQ(split[0].count, 3);
    EXPECT_EQ(split[1].root, (m_home + "/docs").toStdString());
    EXPECT_EQ(split[1].first, std::vector<std::string> {(m_home + "/docs/locked").toStdString()});

    // A scope that cannot be read at all is left out, said to be, and the rest is searchable.
    const QString other = QDir(m_dir.path()).canonicalPath() + "/other";
    indexer->setPolicy(policy({"~", other}));
    m_scheduler.advance(1s);
    ASSERT_TRUE(waitForReady(*indexer)) << indexer->status().toJson().toStdString();
    EXPECT_EQ(names(*indexer, "alpha"), QStringList {"alpha.txt"});
    const auto& left = indexer->status().refused;
    ASSERT_EQ(left.size(), 2u) << indexer->status().toJson().toStdString();
    EXPECT_EQ(left[0].lost, "");
    EXPECT_EQ(left[1].root, other.toStdString());
    EXPECT_EQ(left[1].lost, "refused");
    EXPECT_EQ(left[1].first, std::vector<std::string> {left[1].root});

    // Once it can be read, opening file search finds it.
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0700), 0);
    write("../other/omega-report.txt");
    indexer->refreshAccess();
    // A build, not the watch (which the superuser running this test is given), says so.
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return indexer->status().kind == Status::Case::ready && indexer->status().refused.size() == 1;
    }, 15s)) << indexer->status().toJson().toStdString();
    EXPECT_EQ(names(*indexer, "omega"), QStringList {"omega-report.txt"});
}

// A USB stick as the only scope: unplugged, its files are no longer offered (the worker has no
// scope to crawl); plugged in again, opening file search finds them.
TEST_F(FileIndexerTest, TheOnlyScopeGoingEmptiesTheIndexAndItsReturnIsFound)
{
    const QString stick = QDir(m_dir.path()).canonicalPath() + "/stick";
    QDir().mkpath(stick);
    write("../stick/holiday.jpg");
    auto indexer = makeIndexer();
    indexer->setEnabled(true);
    indexer->setPolicy(policy({stick}));
    ASSERT_TRUE(waitForReady(*indexer));
    EXPECT_EQ(names(*indexer, "holiday"), QStringList {"holiday.jpg"});

    ASSERT_TRUE(QDir(stick).removeRecursively());
    indexer->scheduleBuild(Duration::zero()); // as the watcher asks when a scope goes
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return indexer->status().kind == Status::Case::ready && indexer->status().items == 0;
    }, 15s)) << indexer->status().toJson().toStdString();
    EXPECT_TRUE(names(*indexer, "holiday").isEmpty());
    EXPECT_FALSE(indexer->hasIndex());
    EXPECT_FALSE(QFile::exists(indexer->snapshotPath()));

    QDir().mkpath(stick);
    write("../stick/holiday.jpg");
    indexer->refreshAccess();
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return names(*indexer, "holiday") == QStringList {"holiday.jpg"};
    }, 15s));
}

// A scope on a share whose server stopped answering does not hold the build: the other scopes
// are found and the share is named as left out, also when it is the only scope.
TEST_F(FileIndexerTest, AScopeThatDoesNotAnswerIsNamedAndTheBuildEnds)
{
    const QString share = QDir(m_dir.path()).canonicalPath() + "/share";
    ASSERT_TRUE(QDir().mkpath(share));
    kv::testing::HeldFuseMount mount(share);
    if (!mount.isMounted())
        GTEST_SKIP() << "FUSE cannot be mounted here";
    auto namesShare = [&](const Status& status) {
        return std::any_of(status.refused.begin(), status.refused.end(), [&](const RefusedScope& scope) {
            return scope.root == share.toStdString() && scope.lost == "notAnswering";
        });
    };
    for (const QStringList& scopes : {QStringList {share, "~"}, QStringList {share}}) {
        auto indexer = makeIndexer();
        indexer->setEnabled(true);
        indexer->setPolicy(policy(scopes));
        const bool ended = testing::waitUntil([&] {
            m_scheduler.advance(0ms);
            return indexer->status().kind == Status::Case::ready || indexer->status().kind == Status::Case::failed;
        }, 120s);
        if (!ended)
            mount.release(); // lets the held build go before the indexer is torn down
        ASSERT_TRUE(ended) << "the build waited on the share: " << scopes.join(", ").toStdString();
        EXPECT_EQ(indexer->status().kind, Status::Case::ready) << indexer->status().toJson().toStdString();
        EXPECT_TRUE(namesShare(indexer->status())) << indexer->status().toJson().toStdString();
        EXPECT_EQ(names(*indexer, "alpha"), scopes.size() == 2 ? QStringList {"alpha.txt"} : QStringList {});
        EXPECT_TRUE(mount.isHeld());
        indexer->stop();
    }
}

// A scope missing at the last build (a disk not mounted) that is there at the next start is
// crawled then, though the settings and so the snapshot's fingerprint are unchanged.
TEST_F(FileIndexerTest, AScopeThatComesBackIsIndexedAtTheNextStart)
{
    const QString stick = QDir(m_dir.path()).canonicalPath() + "/stick";
    {
        auto first = makeIndexer();
        first->setEnabled(true);
        first->setPolicy(policy({"~", stick}));
        ASSERT_TRUE(waitForReady(*first));
    }
    QDir().mkpath(stick);
    write("../stick/holiday.jpg");
    auto second = makeIndexer();
    second->setEnabled(true);
    second->setPolicy(policy({"~", stick}));
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return names(*second, "holiday") == QStringList {"holiday.jpg"};
    }, 15s));
    // And one that went is not searched as if it were still there.
    ASSERT_TRUE(waitForReady(*second));
    second.reset();
    ASSERT_TRUE(QDir(stick).removeRecursively());
    auto third = makeIndexer();
    third->setEnabled(true);
    third->setPolicy(policy({"~", stick}));
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return third->status().kind == Status::Case::ready && names(*third, "holiday").isEmpty();
    }, 15s));
}

// A scope that resolves to a folder whose name is not UTF-8 (a link to an old disk's folder), left
// out because it could not be read, is looked at again at the next start once it can be.
TEST_F(FileIndexerTest, ARefusedScopeWhoseNameIsNotUtf8IsIndexedOnceReadable)
{
    const std::string worker = refusableWorker();
    if (worker.empty())
        GTEST_SKIP() << "no user namespaces to be refused in";
    const std::string folder = QFile::encodeName(QDir(m_dir.path()).canonicalPath()).toStdString() + "/st\xFF" "ck";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const QString link = QDir(m_dir.path()).canonicalPath() + "/stick-link";
    ASSERT_EQ(::symlink(folder.c_str(), QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(QFile((QString::fromStdString(folder.substr(0, folder.rfind('/'))) + "/stick-link/holiday.jpg")).open(QIODevice::WriteOnly));
    // Written well before the crawl, so that only a build, not the sweep a snapshot's watch
    // begins with (which the superuser running this test is given), finds it.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), anHourAgo, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    auto restore = qScopeGuard([&] { ::chmod(folder.c_str(), 0700); });
    {
        auto first = makeIndexer(worker);
        first->setEnabled(true);
        first->setPolicy(policy({"~", link}));
        ASSERT_TRUE(waitForReady(*first));
        ASSERT_EQ(first->status().refused.size(), 1u) << first->status().toJson().toStdString();
        EXPECT_EQ(first->status().refused[0].root, folder);
        EXPECT_EQ(first->status().refused[0].lost, "refused");
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    auto second = makeIndexer(worker);
    second->setEnabled(true);
    second->setPolicy(policy({"~", link}));
    EXPECT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return names(*second, "holiday") == QStringList {"holiday.jpg"};
    }, 15s)) << second->status().toJson().toStdString();
}

// A crawl lasts as long as the disk takes: the worker is waited for without one of the shared
// pool's threads, which the interface needs meanwhile.
TEST_F(FileIndexerTest, ACrawlUnderWayLeavesTheSharedPoolFree)
{
    const QString started = m_dir.path() + "/crawl-started";
    const QString release = m_dir.path() + "/crawl-release";
    const QString worker = m_dir.path() + "/slow-worker.sh";
    {
        QFile script(worker);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -e '" + release + "' ]; do sleep 0.05; done\nexec '" KV_TREESCAN_PATH
                      "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int poolThreads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    const auto restorePool = qScopeGuard([&] { pool.setMaxThreadCount(poolThreads); });
    const auto releaseAtEnd = qScopeGuard([&] { QFile(release).open(QIODevice::WriteOnly); });

    auto indexer = makeIndexer(worker.toStdString());
    indexer->setEnabled(true);
    indexer->setPolicy(policy());
    ASSERT_TRUE(testing::waitUntil([&] {
        m_scheduler.advance(0ms);
        return QFile::exists(started);
    }));
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    pool.start([ran] { ran->store(true); });
    EXPECT_TRUE(testing::waitUntil([&] { return ran->load(); }, 20s)) << "the crawl holds the shared pool";
    EXPECT_EQ(indexer->status().kind, Status::Case::building);
    ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
    ASSERT_TRUE(waitForReady(*indexer));
    EXPECT_EQ(names(*indexer, "alpha"), QStringList {"alpha.txt"});
}

// A scope on a network mount whose server went away holds every look at it. The indexer looks at
// its scopes at the start (is the snapshot's disk the one there now?) and after a failed build
// (is any scope left?); held there, it must leave the shared pool, which paints large windows,
// free, and look once at a time however often it is asked.
TEST_F(FileIndexerTest, AScopeLookupHeldByADeadMountLeavesTheSharedPoolFree)
{
    {
        auto first = makeIndexer();
        first->setEnabled(true);
        first->setPolicy(policy());
        ASSERT_TRUE(waitForReady(*first));
    }
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int poolThreads = pool.maxThreadCount();
    pool.setMaxThreadCount(1); // a two-core machine's pool, down to the thread the lookup could take
    const auto restorePool = qScopeGuard([&] { pool.setMaxThreadCount(poolThreads); });
    const auto poolRunsWork = [&] {
        const auto ran = std::make_shared<std::atomic<bool>>(false);
        pool.start([ran] { ran->store(true); });
        return testing::waitUntil([&] { return ran->load(); }, 20s);
    };

    // One per case, so that a look an earlier case's indexer left under way counts in neither.
    struct Mount {
        std::mutex mutex;
        std::condition_variable changed;
        bool away = true;
        int looking = 0;
        int mostAtOnce = 0;
        int looks = 0;
    };
    struct Case {
        const char* name;
        std::string executable; // a crawler that cannot start fails the build
    };
    for (const Case& c : {Case {"at the start", KV_TREESCAN_PATH}, Case {"after a failed build", "/nonexistent/treescan"}}) {
        SCOPED_TRACE(c.name);
        const auto mount = std::make_shared<Mount>();
        const auto release = [mount] {
            std::lock_guard lock(mount->mutex);
            mount->away = false;
            mount->changed.notify_all();
        };
        const auto releaseAtEnd = qScopeGuard(release);
        const auto looksSoFar = [mount] {
            std::lock_guard lock(mount->mutex);
            return mount->looks;
        };
        FileIndexerOptions options;
        options.directory = m_dir.path() + "/support/FileIndex";
        options.crawler.executable = c.executable;
        options.scopeLookupStarting = [mount] {
            std::unique_lock lock(mount->mutex);
            ++mount->looks;
            mount->mostAtOnce = std::max(mount->mostAtOnce, ++mount->looking);
            mount->changed.wait(lock, [&] { return !mount->away; });
            --mount->looking;
        };
        auto indexer = std::make_unique<FileIndexer>(options, m_scheduler, m_clock);
        indexer->setEnabled(true);
        const bool atStart = c.executable == KV_TREESCAN_PATH;
        // Other settings than the snapshot's are built again, by a crawler that fails.
        indexer->setPolicy(atStart ? policy() : policy({"~/docs"}));
        ASSERT_TRUE(testing::waitUntil([&] {
            m_scheduler.advance(0ms);
            return looksSoFar() > 0;
        }));
        EXPECT_TRUE(poolRunsWork()) << "the lookup holds the shared pool";
        // Asked again while it is held: no second look starts beside it.
        for (int i = 0; i < 5; ++i) {
            indexer->refreshAccess();
            testing::waitUntil([] { return false; }, 20ms);
        }
        EXPECT_EQ(looksSoFar(), 1);
        release();
        if (atStart) {
            // The snapshot was searched all along, and stays once the lookup finds the same disk.
            EXPECT_EQ(names(*indexer, "alpha"), QStringList {"alpha.txt"});
            EXPECT_TRUE(waitForReady(*indexer));
        } else {
            EXPECT_TRUE(testing::waitUntil([&] {
                m_scheduler.advance(0ms);
                return indexer->status().kind == Status::Case::failed;
            }));
        }
        std::lock_guard lock(mount->mutex);
        EXPECT_EQ(mount->mostAtOnce, 1);
    }
}

} // namespace
} // namespace kv::files
