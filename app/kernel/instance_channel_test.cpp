#include "app/kernel/instance_channel.h"

#include "platform/file_lock.h"
#include "platform/local_socket.h"
#include "testing/raw_local_client.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

void waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int connectRaw(const QString& path)
{
    return testing::connectRawLocalClient(path);
}

TEST(InstanceChannel, PicksLinksOfTheSchemeFromArguments)
{
    EXPECT_EQ(InstanceChannel::urlArguments({"--flag", "KESTROVA://settings/ai", "kestrova:x", "https://e.x", "kestrovax://y"},
                                            "kestrova"),
              (QStringList{"KESTROVA://settings/ai", "kestrova:x"}));
}

TEST(InstanceChannel, SecondStartHandsItsLinksToTheFirst)
{
    testing::TemporaryHome home;
    auto path = InstanceChannel::socketPathFor(home.paths());
    ASSERT_TRUE(path) << path.error().toStdString();
    EXPECT_EQ(QFileInfo(QFileInfo(*path).path()).permissions() & 0x0077, 0); // no group or other rights

    auto nobody = InstanceChannel::forward(*path, {"kestrova://search"}, 200);
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind, InstanceChannel::ForwardFailure::Kind::noInstance);

    InstanceChannel first(*path);
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &InstanceChannel::urlReceived, [&](const QString& url) { received << url; });

    // The second start runs as its own process, as a browser would start it.
    InstanceChannel second(*path);
    EXPECT_FALSE(second.listen()); // the first one holds the lock, so its socket stays

    qputenv("KESTROVA_TEST_SOCKET", path->toUtf8());
    QProcess sender;
    sender.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=InstanceChannelChild.DISABLED_Forward", "--gtest_also_run_disabled_tests"},
                 QIODevice::ReadOnly);
    bool finished = false;
    QObject::connect(&sender, &QProcess::finished, [&] { finished = true; });
    waitUntil([&] { return finished && received.size() == 2; });
    EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardOutput().toStdString();
    EXPECT_EQ(received, (QStringList{"kestrova://settings/ai", "kestrova://search?fallbackText=a%20b"}));

    // A start without links asks the running one to come forward.
    int reopened = 0;
    QObject::connect(&first, &InstanceChannel::reopenRequested, [&] { ++reopened; });
    std::atomic<bool> done = false;
    std::thread reopen([&] {
        EXPECT_TRUE(InstanceChannel::forward(*path, {}, 20000));
        done = true;
    });
    waitUntil([&] { return done.load(); });
    reopen.join();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(received.size(), 2);

    // A link a sender could not finish is refused, and the sender hears so.
    std::optional<std::expected<QByteArray, LocalExchangeFailure>> answer;
    std::thread cut([&] { answer = exchangeLocalMessage(*path, "kestrova://sea", 20000); });
    waitUntil([&] { return answer.has_value(); });
    cut.join();
    ASSERT_TRUE(*answer);
    EXPECT_EQ(**answer, "refused\n");
    EXPECT_EQ(received.size(), 2);

    // A palette verb of the command line arrives as one, never as a link; the quick hand-over of
    // a start that has not built its toolkit finds the instance by its lock.
    QList<PaletteCommand> commands;
    QObject::connect(&first, &InstanceChannel::paletteCommandReceived, [&](PaletteCommand command) { commands << command; });
    std::optional<std::expected<void, InstanceChannel::ForwardFailure>> quick;
    std::thread verb([&] { quick = InstanceChannel::forwardIfRunning(*path, {CommandLine::handOverLine(PaletteCommand::toggle)}, 20000); });
    waitUntil([&] { return quick.has_value(); });
    verb.join();
    ASSERT_TRUE(quick && *quick);
    EXPECT_EQ(commands, QList<PaletteCommand>{PaletteCommand::toggle});
    EXPECT_EQ(received.size(), 2);
}

// The start that handed over a link the program will not open hears so (and exits 1); the other
// links it handed over still open.
TEST(InstanceChannel, ALinkTheProgramRefusesFailsTheHandOverThatBroughtIt)
{
    testing::TemporaryHome home;
    auto path = InstanceChannel::socketPathFor(home.paths());
    ASSERT_TRUE(path) << path.error().toStdString();
    InstanceChannel first(*path);
    ASSERT_TRUE(first.listen());
    QStringList opened;
    first.openLink = [&](const QString& url) {
        opened << url;
        return !url.contains(u"nonsense");
    };
    const auto handOver = [&](const QStringList& links) {
        std::optional<std::expected<void, InstanceChannel::ForwardFailure>> sent;
        std::thread sender([&] { sent = InstanceChannel::forward(*path, links, 20000); });
        waitUntil([&] { return sent.has_value(); });
        sender.join();
        return sent.value_or(std::unexpected(InstanceChannel::ForwardFailure{}));
    };

    const auto refused = handOver({"kestrova://nonsense/thing", "kestrova://search"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, InstanceChannel::ForwardFailure::Kind::refused);
    EXPECT_EQ(refused.error().message, InstanceChannel::refusalMessage());
    EXPECT_EQ(opened, (QStringList{"kestrova://nonsense/thing", "kestrova://search"}));

    EXPECT_TRUE(handOver({"kestrova://search"}));
    EXPECT_EQ(opened.size(), 3);
}

TEST(InstanceChannel, TheQuickHandOverLeavesAStartWithNothingRunningToItself)
{
    testing::TemporaryHome home;
    auto path = InstanceChannel::socketPathFor(home.paths());
    ASSERT_TRUE(path);
    EXPECT_EQ(InstanceChannel::forwardIfRunning(*path, {QStringLiteral("kestrova://search")}, 200), std::nullopt);
}

TEST(InstanceChannel, ReplacesTheSocketOfACrashedInstance)
{
    testing::TemporaryHome home;
    const QString path = *InstanceChannel::socketPathFor(home.paths());
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a left-over file nobody listens on
    stale.close();
    InstanceChannel channel(path);
    EXPECT_TRUE(channel.listen());
}

// A quitting instance lets go of its channel long before its process has gone; the lock it
// keeps until then turns a later start away instead of letting it run beside.
TEST(InstanceChannel, ALockKeptUntilExitOutlivesTheChannel)
{
    testing::TemporaryHome home;
    const QString path = *InstanceChannel::socketPathFor(home.paths());
    auto first = std::make_unique<InstanceChannel>(path);
    ASSERT_TRUE(first->listen());
    const QString lock = first->lockPath();
    first->keepLockUntilExit();
    first->stopListening();
    first.reset();
    EXPECT_TRUE(FileLock::isHeldElsewhere(lock));
    const InstanceChannel::Start second = InstanceChannel::settle(path, {}, 300);
    EXPECT_EQ(second.outcome, InstanceChannel::Start::Outcome::failed);
    EXPECT_EQ(second.channel, nullptr);
}

TEST(InstanceChannel, DropsAnOversizedHandOverWholeAndKeepsListening)
{
    testing::TemporaryHome home;
    const QString path = *InstanceChannel::socketPathFor(home.paths());
    {
        InstanceChannel channel(path);
        ASSERT_TRUE(channel.listen());
        QStringList received;
        int reopened = 0;
        QObject::connect(&channel, &InstanceChannel::urlReceived, [&](const QString& url) { received << url; });
        QObject::connect(&channel, &InstanceChannel::reopenRequested, [&] { ++reopened; });

        // Written from a thread: the listener reads on this one while the sender writes.
        const QByteArray huge =
            "kestrova://search?fallbackText=" + QByteArray(InstanceChannel::maxMessageBytes, 'a') + '\n';
        std::atomic<bool> done = false;
        std::thread sender([&] {
            (void)sendLocalMessage(path, huge, 5000); // the listener cuts it off past the limit
            done = true;
        });
        waitUntil([&] { return done.load(); });
        sender.join();
        EXPECT_TRUE(received.isEmpty());
        EXPECT_EQ(reopened, 0);

        // A link cut off without its line end hands nothing; a whole one after it still arrives.
        ASSERT_TRUE(sendLocalMessage(path, "kestrova://settings/ai\nkestrova://sea", 2000));
        waitUntil([&] { return !received.isEmpty(); });
        EXPECT_EQ(received, QStringList{"kestrova://settings/ai"});
    }
    // The socket goes with the channel.
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Instances and later starts as processes of their own, each a run of this test program.
class InstanceProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = *InstanceChannel::socketPathFor(home.paths());
        log = home.path() + QStringLiteral("/starts.log");
    }
    void TearDown() override
    {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(10000);
        }
    }

    // A start with `links`: it hands them over or becomes the instance, and writes which to the log.
    QProcess& start(const QStringList& links)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTROVA_TEST_SOCKET"), path);
        environment.insert(QStringLiteral("KESTROVA_TEST_LOG"), log);
        environment.insert(QStringLiteral("KESTROVA_TEST_LINKS"), links.join(u' '));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=InstanceChannelChild.DISABLED_Start", "--gtest_also_run_disabled_tests"}, QIODevice::ReadOnly);
        EXPECT_TRUE(process->waitForStarted(10000));
        pids[process.get()] = QString::number(process->processId());
        processes.push_back(std::move(process));
        return *processes.back();
    }
    QStringList logLines() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    bool logged(const QString& line) const { return logLines().contains(line); }
    // The process's number, also once it has ended.
    QString pid(const QProcess& process) const { return pids.at(&process); }
    static bool ended(QProcess& process) { return process.state() == QProcess::NotRunning || process.waitForFinished(10000); }
    // The processes of this test still running that became the instance.
    int runningInstances() const
    {
        int count = 0;
        for (const auto& process : processes)
            if (process->state() == QProcess::Running && logged(QStringLiteral("instance ") + pid(*process)))
                ++count;
        return count;
    }
    // Waits until `process` listens as the instance.
    bool becameInstance(const QProcess& process) const
    {
        return testing::waitUntil([&] { return logged(QStringLiteral("instance ") + pid(process)); }, 30s);
    }

    testing::TemporaryHome home;
    QString path;
    QString log;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::map<const QProcess*, QString> pids;
};

TEST_F(InstanceProcesses, AHandOverArrivesWhileOtherProcessesHoldIdleConnections)
{
    QProcess& instance = start({});
    ASSERT_TRUE(becameInstance(instance)) << logLines().join(u'\n').toStdString();
    // Any local program may hold connections open without a word, or with half a message.
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectRaw(path);
        ASSERT_GE(fd, 0);
        if (i % 4 == 0)
            (void)::send(fd, "kestrova://", 11, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    for (int round = 0; round < 5; ++round) {
        const QString link = QStringLiteral("kestrova://search?fallbackText=round%1").arg(round);
        // A start as its own process, and one from here; both wait for the instance's word.
        QProcess& second = start({link});
        ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(logged(QStringLiteral("handed-over ") + pid(second)));
        EXPECT_TRUE(logged(QStringLiteral("link ") + pid(instance) + u' ' + link)) << logLines().join(u'\n').toStdString();
        auto sent = InstanceChannel::forward(path, {link + QStringLiteral("-direct")}, 20000);
        EXPECT_TRUE(sent) << sent.error().message.toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return logged(QStringLiteral("link ") + pid(instance) + u' ' + link + QStringLiteral("-direct")); }, 10s));
    }
    for (int fd : held)
        ::close(fd);
}

TEST_F(InstanceProcesses, AnInstanceThatStopsAnsweringMakesTheStartFail)
{
    QProcess& instance = start({});
    ASSERT_TRUE(becameInstance(instance));
    ::kill(pid_t(instance.processId()), SIGSTOP); // alive, holding the lock, answering nobody
    QElapsedTimer timer;
    timer.start();
    const InstanceChannel::Start start = InstanceChannel::settle(path, {QStringLiteral("kestrova://search")}, 1500);
    ::kill(pid_t(instance.processId()), SIGCONT);
    EXPECT_EQ(start.outcome, InstanceChannel::Start::Outcome::failed);
    EXPECT_FALSE(start.message.isEmpty());
    EXPECT_LT(timer.elapsed(), 20000); // bounded: it gave up rather than wait on
    EXPECT_EQ(runningInstances(), 1);
}

// kill -9 and an immediate start, round after round: the start never hands its link to the dead
// process and always runs in its place, so that exactly one instance runs afterwards. Every
// other round the start is this process itself, right after the kill, to hit the moment the
// dead process's socket still accepts.
TEST_F(InstanceProcesses, AStartRightAfterAKillRunsInPlaceOfTheDeadInstance)
{
    constexpr int kRounds = 30;
    int lost = 0;
    int wronglyReported = 0;
    QProcess* instance = &start({});
    ASSERT_TRUE(becameInstance(*instance));
    for (int round = 0; round < kRounds; ++round) {
        const QString link = QStringLiteral("kestrova://search?fallbackText=after-kill-%1").arg(round);
        ::kill(pid_t(instance->processId()), SIGKILL);
        if (round % 2 == 0) {
            InstanceChannel::Start here = InstanceChannel::settle(path, {link});
            if (here.outcome == InstanceChannel::Start::Outcome::handedOver)
                ++wronglyReported;
            else if (!here.channel)
                ++lost;
            EXPECT_TRUE(ended(*instance));
            EXPECT_EQ(runningInstances(), 0);
            // This process gives the place back to a start of its own for the next round.
            here.channel.reset();
            instance = &start({});
            if (!becameInstance(*instance)) {
                ADD_FAILURE() << "round " << round << ": no instance after the start";
                break;
            }
            continue;
        }
        QProcess& next = start({link});
        const bool running = becameInstance(next);
        EXPECT_TRUE(ended(*instance));
        if (!running) {
            if (ended(next) && next.exitCode() == 0)
                ++wronglyReported;
            else
                ++lost;
            next.kill();
            next.waitForFinished(10000);
            instance = &start({});
            ASSERT_TRUE(becameInstance(*instance));
            continue;
        }
        if (!logged(QStringLiteral("link ") + pid(next) + u' ' + link))
            ++lost;
        EXPECT_EQ(runningInstances(), 1) << "round " << round;
        instance = &next;
    }
    std::printf("kill -9 then a start at once: %d rounds, %d lost, %d wrongly reported\n", kRounds, lost, wronglyReported);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wronglyReported, 0);
    EXPECT_EQ(runningInstances(), 1);
}

// Runs in the child process started above.
TEST(InstanceChannelChild, DISABLED_Forward)
{
    const QString path = qEnvironmentVariable("KESTROVA_TEST_SOCKET");
    ASSERT_FALSE(path.isEmpty());
    auto sent = InstanceChannel::forward(path, {"kestrova://settings/ai", "kestrova://search?fallbackText=a%20b"});
    ASSERT_TRUE(sent) << sent.error().message.toStdString();
}

// A start as main() makes it: hand over, or become the instance and take links until killed.
TEST(InstanceChannelChild, DISABLED_Start)
{
    const QString path = qEnvironmentVariable("KESTROVA_TEST_SOCKET");
    QFile log(qEnvironmentVariable("KESTROVA_TEST_LOG"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const auto write = [&](const QString& line) {
        log.write((line + u'\n').toUtf8()); // one write per line, appended whole
        log.flush();
    };
    const QStringList links = qEnvironmentVariable("KESTROVA_TEST_LINKS").split(u' ', Qt::SkipEmptyParts);
    InstanceChannel::Start start = InstanceChannel::settle(path, links);
    if (start.outcome == InstanceChannel::Start::Outcome::handedOver) {
        write(QStringLiteral("handed-over ") + pid);
        return;
    }
    ASSERT_EQ(start.outcome, InstanceChannel::Start::Outcome::becameInstance) << start.message.toStdString();
    ASSERT_TRUE(start.channel) << start.message.toStdString();
    QObject::connect(start.channel.get(), &InstanceChannel::urlReceived, [&](const QString& url) { write(QStringLiteral("link ") + pid + u' ' + url); });
    for (const QString& link : links)
        write(QStringLiteral("link ") + pid + u' ' + link);
    write(QStringLiteral("instance ") + pid);
    // Until the test kills it; a stray one ends by itself.
    testing::spinFor(120s);
}

} // namespace
} // namespace kv
