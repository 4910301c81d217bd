#include "workers/treescan/treescan.h"

#include "files/core/crawl.h"
#include "files/core/file_index_snapshot.h"
#include "files/core/search_policy.h"
#include "testing/held_fuse_mount.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::treescan {
namespace {

class TreescanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("home/docs/node_modules/pkg"));
        for (const char* name : {"home/docs/a.txt", "home/docs/b.txt", "home/c.pdf", "home/docs/node_modules/pkg/x.js"}) {
            QFile file(m_dir.path() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QByteArray request(QStringList scopes) const
    {
        return files::FileSearchPolicy::Request {scopes, files::FileSearchIgnoreList::defaultPatterns(), false, home()}.toJson();
    }
    QString home() const { return m_dir.path() + "/home"; }
    int runWith(std::vector<std::string> args)
    {
        args.insert(args.begin(), "treescan");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        return run(static_cast<int>(argv.size()), argv.data());
    }

    QTemporaryDir m_dir;
};

TEST_F(TreescanTest, ExitStatuses)
{
    const std::string out = (m_dir.path() + "/index.bin").toStdString();
    const std::string good = request({"~"}).toStdString();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"no arguments", {}, BadInput},
        {"one argument", {out}, BadInput},
        {"three arguments", {out, good, "x"}, BadInput},
        {"not JSON", {out, "{"}, BadInput},
        {"missing key", {out, R"({"scopes":["/"],"ignorePatterns":[],"includesHiddenFiles":false})"}, BadInput},
        {"no root exists", {out, request({"/no/such/folder", "~/missing"}).toStdString()}, BadInput},
        {"output folder missing", {(m_dir.path() + "/missing/index.bin").toStdString(), good}, WriteFailed},
        {"written", {out, good}, Written},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runWith(c.args), c.status) << c.what;
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/missing"));
}

TEST_F(TreescanTest, ProgramPrintsCountsAndWritesAPrivateSnapshot)
{
    const QString out = m_dir.path() + "/index.bin";
    QProcess process;
    process.start(KV_TREESCAN_PATH, {out, QString::fromUtf8(request({"~", "~/docs"}))});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 3); // at least the first tick, the final count and the trailing empty piece
    EXPECT_TRUE(lines.back().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        bool ok = false;
        lines[i].toLongLong(&ok);
        EXPECT_TRUE(ok) << lines[i].toStdString();
    }
    // docs, a.txt, b.txt, c.pdf; node_modules is ignored.
    EXPECT_EQ(lines[lines.size() - 2], "4");

    auto snapshot = files::FileIndexSnapshot::open(out.toStdString());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->rootCount, 1);
    EXPECT_EQ(snapshot->entryCount, 5);
    const files::FileSearchPolicy policy(*files::FileSearchPolicy::Request::fromJson(request({"~", "~/docs"})));
    EXPECT_EQ(snapshot->fingerprint, policy.fingerprint());
    EXPECT_TRUE(snapshot->entry((home() + "/docs/a.txt").toStdString()));
    struct stat info {};
    ASSERT_EQ(::stat(out.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TreescanTest, RootsThroughLinksAreResolvedAndDeduplicated)
{
    ASSERT_EQ(::symlink(home().toLocal8Bit().constData(), (m_dir.path() + "/alias").toLocal8Bit().constData()), 0);
    const QString out = m_dir.path() + "/index.bin";
    ASSERT_EQ(runWith({out.toStdString(), request({m_dir.path() + "/alias", "~", "~/docs/a.txt"}).toStdString()}), Written);
    auto snapshot = files::FileIndexSnapshot::open(out.toStdString());
    ASSERT_TRUE(snapshot);
    // The link and the home folder are one folder; the file inside it is a nested root.
    ASSERT_EQ(snapshot->rootCount, 1);
    EXPECT_EQ(snapshot->path(0), QDir(home()).canonicalPath());
}

TEST_F(TreescanTest, AScopeThatCannotBeListedIsLeftOutAndTheRestIndexed)
{
    const std::string out = (m_dir.path() + "/index.bin").toStdString();
    // A root that names a file has nothing to lose: it is laid out as a folder without children.
    ASSERT_EQ(runWith({out, request({"~/c.pdf"}).toStdString()}), Written);
    {
        const auto snapshot = files::FileIndexSnapshot::open(out);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->rootCount, 1);
        EXPECT_EQ(snapshot->entryCount, 1);
        EXPECT_EQ(snapshot->path(0), QDir(home()).canonicalPath() + "/c.pdf");
        EXPECT_TRUE(snapshot->isDirectory(0));
        EXPECT_EQ(snapshot->childCount[0], 0u);
    }
    ASSERT_TRUE(QFile::remove(QString::fromStdString(out)));

    // A root folder that resolves but cannot be listed is laid out empty and reported as left
    // out, while the other root is indexed. The superuser reads every folder; in a user namespace
    // of its own it is held to the permission bits like anyone else.
    QString program = KV_TREESCAN_PATH;
    QStringList arguments;
    if (::geteuid() == 0) {
        if (QProcess::execute("unshare", {"-U", "true"}) != 0)
            GTEST_SKIP() << "no user namespaces to be refused in";
        program = "unshare";
        arguments << "-U" << KV_TREESCAN_PATH;
    }
    const QString locked = QDir(home()).canonicalPath() + "/docs";
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/other/inner"));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    QProcess worker;
    worker.start(program, arguments << QString::fromStdString(out) << request({"~/docs", m_dir.path() + "/other"}));
    ASSERT_TRUE(worker.waitForFinished(60'000));
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    EXPECT_EQ(worker.exitCode(), Written);
    const QByteArray output = worker.readAllStandardOutput();
    QJsonObject lost;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith('{'))
            lost = QJsonDocument::fromJson(line).object().value("refused").toArray().at(0).toObject();
    EXPECT_EQ(lost.value("root").toString(), locked) << output.toStdString();
    EXPECT_EQ(lost.value("lost").toString(), "refused");
    const auto snapshot = files::FileIndexSnapshot::open(out);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->rootCount, 2);
    EXPECT_EQ(snapshot->childCount[0], 0u);
    EXPECT_TRUE(snapshot->entry((QDir(m_dir.path()).canonicalPath() + "/other/inner").toStdString()));
}

// A scope on a share whose server stopped answering (a stale sshfs) is left out of the build and
// named, the rest indexed; the build ends though a look at the share is still held.
TEST_F(TreescanTest, AScopeThatDoesNotAnswerIsLeftOutAndTheRestIndexed)
{
    const QString share = home() + "/share";
    ASSERT_TRUE(QDir().mkpath(share));
    kv::testing::HeldFuseMount mount(share);
    if (!mount.isMounted())
        GTEST_SKIP() << "FUSE cannot be mounted here";
    const QString out = m_dir.path() + "/index.bin";
    QProcess worker;
    worker.start(KV_TREESCAN_PATH, {out, QString::fromUtf8(request({share, "~"}))});
    const bool ended = worker.waitForFinished(120'000);
    if (!ended) {
        worker.kill();
        mount.release();
        worker.waitForFinished(30'000);
    }
    ASSERT_TRUE(ended) << "the build waited on the share";
    EXPECT_TRUE(mount.isHeld());
    EXPECT_EQ(worker.exitCode(), Written);
    QJsonArray report;
    const QByteArray output = worker.readAllStandardOutput();
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith('{'))
            report = QJsonDocument::fromJson(line).object().value("refused").toArray();
    ASSERT_EQ(report.size(), 1) << output.toStdString();
    EXPECT_EQ(report.at(0).toObject().value("root").toString(), share);
    EXPECT_EQ(report.at(0).toObject().value("lost").toString(), "notAnswering");
    const auto snapshot = files::FileIndexSnapshot::open(out.toStdString());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->rootCount, 1);
    EXPECT_TRUE(snapshot->entry((QDir(home()).canonicalPath() + "/docs/a.txt").toStdString()));

    // Every scope held: nothing to build, and the share is still named.
    QProcess alone;
    alone.start(KV_TREESCAN_PATH, {out, QString::fromUtf8(request({share}))});
    const bool aloneEnded = alone.waitForFinished(120'000);
    if (!aloneEnded) {
        alone.kill();
        mount.release();
        alone.waitForFinished(30'000);
    }
    ASSERT_TRUE(aloneEnded);
    EXPECT_EQ(alone.exitCode(), BadInput);
    EXPECT_TRUE(alone.readAllStandardOutput().contains("notAnswering"));
}

// A root that goes (unmounted, moved away, replaced) while its tree is listed is left out as a
// whole rather than in the part that was listed.
TEST_F(TreescanTest, ARootGoneSinceItWasListedIsLeftOutWhole)
{
    const auto policy = files::FileSearchPolicy(*files::FileSearchPolicy::Request::fromJson(request({"~/docs", "~/c.pdf"})));
    const auto roots = files::FileIndexCrawler::resolveRoots(policy);
    ASSERT_EQ(roots.size(), 2u);
    files::FileIndexCrawler::Crawl crawl(roots, policy);
    std::vector<files::FileIndexCrawler::Listing> listings;
    ASSERT_TRUE(crawl.run(1, listings));
    EXPECT_TRUE(crawl.refusedFolders().empty());
    EXPECT_EQ(listings[0].entries.size(), 2u); // a.txt, b.txt (node_modules is ignored)

    const QString docs = QDir(home()).canonicalPath() + "/docs";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by another folder" : "moved away");
        files::FileIndexCrawler::Crawl again(roots, policy);
        ASSERT_TRUE(again.run(1, listings));
        ASSERT_TRUE(QDir().rename(docs, docs + "-away"));
        if (replaced) {
            ASSERT_TRUE(QDir().mkdir(docs));
        }
        again.leaveOutRootsGoneSinceListed(listings);
        EXPECT_TRUE(listings[0].entries.empty());
        EXPECT_EQ(again.listedCount(), 0);
        const auto lost = again.refusedFolders();
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].root, 0u);
        EXPECT_EQ(lost[0].loss, files::FileIndexCrawler::RootLoss::vanished);
        if (replaced) {
            ASSERT_TRUE(QDir().rmdir(docs));
        }
        ASSERT_TRUE(QDir().rename(docs + "-away", docs));
    }
}

TEST_F(TreescanTest, DepthHasNoLimit)
{
    // A chain of folders far deeper than PATH_MAX, each holding one file.
    const int depth = 600;
    QString path = home() + "/deep";
    ASSERT_TRUE(QDir().mkpath(path));
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name(12, 'd');
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    ::close(fd);
    const QString out = m_dir.path() + "/index.bin";
    ASSERT_EQ(runWith({out.toStdString(), request({"~/deep"}).toStdString()}), Written);
    const auto snapshot = files::FileIndexSnapshot::open(out.toStdString());
    ASSERT_TRUE(snapshot);
    // The root, then a folder and a file at every level.
    EXPECT_EQ(snapshot->entryCount, 1 + 2 * depth);

    // The temporary folder's own removal goes by whole paths, which this chain outgrows, so
    // the chain is taken down level by level from its top.
    for (int remaining = depth; remaining > 0; --remaining) {
        int parent = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(parent, 0);
        for (int i = 1; i < remaining; ++i) {
            const int next = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(parent);
            ASSERT_GE(next, 0);
            parent = next;
        }
        const int last = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(last, 0);
        ::unlinkat(last, "f", 0);
        ::close(last);
        EXPECT_EQ(::unlinkat(parent, name.c_str(), AT_REMOVEDIR), 0);
        ::close(parent);
    }
}

// What a writer killed mid-write left goes with the next run; a file another writer is still
// writing stays.
TEST_F(TreescanTest, ARunRemovesWhatAKilledRunLeft)
{
    const QString out = m_dir.path() + "/index.bin";
    const QString stale = out + ".7ffffff000c0ffee.partial"; // no process has that number
    const QString writing = out + QStringLiteral(".%1%2.partial").arg(::getpid(), 8, 16, QLatin1Char('0')).arg("0badcafe");
    for (const QString& name : {stale, writing}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(runWith({out.toStdString(), request({"~"}).toStdString()}), Written);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(writing));
    EXPECT_TRUE(files::FileIndexSnapshot::open(out.toStdString()));
}

// Whether the process is still there, neither ended nor waiting to be reaped.
bool isRunning(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

TEST_F(TreescanTest, ACrawlDoesNotOutliveTheProgramThatStartedIt)
{
    // Enough folders that the crawl is still under way when it is stopped.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/many/%1/%2").arg(i % 50).arg(i)));
    const std::string out = (m_dir.path() + "/index.bin").toStdString();
    const std::string json = request({"~"}).toStdString();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // A stand-in for the program: it starts the crawl, waits for its first progress line, holds
    // it still, tells us its number and dies.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        int lines[2];
        if (::pipe(lines) != 0)
            ::_exit(1);
        const pid_t crawler = ::fork();
        if (crawler == 0) {
            ::dup2(lines[1], STDOUT_FILENO);
            ::execl(KV_TREESCAN_PATH, "treescan", out.c_str(), json.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        char first = 0;
        pid_t stopped = 0;
        if (crawler > 0 && ::read(lines[0], &first, 1) == 1 && ::kill(crawler, SIGSTOP) == 0) {
            int status = 0;
            if (::waitpid(crawler, &status, WUNTRACED) == crawler && WIFSTOPPED(status))
                stopped = crawler;
        }
        const ssize_t written = ::write(report[1], &stopped, sizeof stopped);
        ::_exit(written == sizeof stopped ? 0 : 1);
    }
    ::close(report[1]);
    pid_t crawler = 0;
    ASSERT_EQ(::read(report[0], &crawler, sizeof crawler), static_cast<ssize_t>(sizeof crawler));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_GT(crawler, 0) << "the crawl ended before it could be held";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (isRunning(crawler) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool left = isRunning(crawler);
    if (left)
        ::kill(crawler, SIGKILL);
    EXPECT_FALSE(left) << "the crawler kept running after the program that started it died";
}

} // namespace
} // namespace kv::treescan
