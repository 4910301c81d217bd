// A WebDAV server that is busy (429, 503), full (507) or silent, over a real HTTP connection on
// loopback: every call reports the kind of failure, and a sync pass ends offline with the
// sentence for it, without recording anything as sent.

#include "platform/linux/webdav/webdav_cloud_database.h"
#include "sync/sync_engine.h"
#include "sync/testing/memory_sync_source.h"
#include "testing/event_loop.h"
#include "testing/loopback_http_server.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMutex>
#include <QTemporaryDir>
#include <QTranslator>
#include "platform/async.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The server answers on this thread: each call waits on a worker while the loop turns.
template <typename Call>
auto onWorker(Call call)
{
    auto future = futureOffMain(std::move(call));
    EXPECT_TRUE(kv::testing::waitUntil([&] { return future.isFinished(); }, 30s));
    return future.result();
}

TEST(CloudSyncServerFailures, BusyAndFullServersSaySoAndNothingCountsAsSent)
{
    struct Case {
        int status;
        CloudError::Kind kind;
        CloudSyncProblem::Kind problem;
    };
    const Case cases[] = {
        {429, CloudError::Kind::busy, CloudSyncProblem::Kind::busy},
        {503, CloudError::Kind::busy, CloudSyncProblem::Kind::busy},
        {507, CloudError::Kind::storageFull, CloudSyncProblem::Kind::storageFull},
    };
    const QString record = recordName(SyncSourceID::notes, QStringLiteral("a.md"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        kv::testing::LoopbackHttpServer server;
        ASSERT_TRUE(server.listen());
        for (const QString& path : {QStringLiteral("/Kestrova/"), QStringLiteral("/Kestrova/zone.json"), QStringLiteral("/Kestrova/head.json"),
                                   QStringLiteral("/Kestrova/records/"), QStringLiteral("/Kestrova/records/") + record + QStringLiteral(".json")})
            server.answers[path] = {c.status, "{}"};
        auto database = std::make_shared<WebDAVCloudDatabase>(WebDAVAccount{server.base().resolved(QUrl(QStringLiteral("/"))), "ann", "pw"}, 20s);

        EXPECT_EQ(onWorker([database] { return database->probe(); }).error().kind, c.kind);
        EXPECT_EQ(onWorker([database] { return database->fetchZone(); }).error().kind, c.kind);
        EXPECT_EQ(onWorker([database] { return database->fetchHead(std::nullopt); }).error().kind, c.kind);
        EXPECT_EQ(onWorker([database] { return database->listRecords(); }).error().kind, c.kind);
        EXPECT_EQ(onWorker([database, record] { return database->saveRecord(CloudRecord{record, "{}", std::nullopt, {}}, std::nullopt); }).error().kind,
                  c.kind);

        QTemporaryDir dir;
        kv::testing::ManualClock clock;
        kv::testing::ManualScheduler scheduler(clock);
        CloudSyncStateStore state(dir.path(), scheduler, nullptr);
        CloudSyncEngine engine(database, "pass phrase", state, clock, [](SyncCategory) { return true; });
        kv::testing::MemorySyncSource notes;
        notes.items = {{"a.md", "A"}};
        engine.addSource(notes);
        const CloudSyncEngine::Outcome outcome = QCoro::waitFor(engine.syncOnce());
        EXPECT_FALSE(outcome.stopReason);
        EXPECT_EQ(outcome.status, CloudSyncStatus::offline({c.problem, {}}, std::nullopt));
        EXPECT_TRUE(state.state().serverTags.empty());
        for (const auto& [name, entry] : state.state().ledger.entries)
            EXPECT_FALSE(entry.systemFields) << "nothing counts as sent: " << name.toStdString();
        EXPECT_EQ(notes.items.size(), 1u);
    }
}

// Qt's warnings, from any thread, while one lives.
class WarningLog {
public:
    WarningLog() { s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            QMutexLocker lock(&s_mutex);
            s_lines << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

// A server that takes the request and then says nothing is a server that does not answer, not a
// computer that is offline: the pass ends with the busy server's sentence once the time limit
// passes, nothing counts as sent, and the reply given up on is not read.
TEST(CloudSyncServerFailures, ASilentServerIsABusyServerAndItsAbandonedReplyIsNotRead)
{
    WarningLog warnings;
    kv::testing::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString record = recordName(SyncSourceID::notes, QStringLiteral("a.md"));
    for (const QString& path : {QStringLiteral("/Kestrova/"), QStringLiteral("/Kestrova/zone.json"), QStringLiteral("/Kestrova/head.json"),
                               QStringLiteral("/Kestrova/records/"), QStringLiteral("/Kestrova/records/") + record + QStringLiteral(".json")})
        server.stalls.insert(path);
    // Long enough that a loaded machine has sent the request well before it.
    auto database = std::make_shared<WebDAVCloudDatabase>(WebDAVAccount{server.base().resolved(QUrl(QStringLiteral("/"))), "ann", "pw"}, 3s);
    const auto probed = onWorker([database] { return database->probe(); });
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().kind, CloudError::Kind::busy);
    EXPECT_EQ(probed.error().message, QStringLiteral("The sync server did not answer in time."));

    QTemporaryDir dir;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler(clock);
    CloudSyncStateStore state(dir.path(), scheduler, nullptr);
    CloudSyncEngine engine(database, "pass phrase", state, clock, [](SyncCategory) { return true; });
    kv::testing::MemorySyncSource notes;
    notes.items = {{"a.md", "A"}};
    engine.addSource(notes);
    const CloudSyncEngine::Outcome outcome = QCoro::waitFor(engine.syncOnce());
    EXPECT_FALSE(outcome.stopReason);
    EXPECT_EQ(outcome.status, CloudSyncStatus::offline({CloudSyncProblem::Kind::busy, {}}, std::nullopt));
    EXPECT_EQ(outcome.status.problem.message(), QStringLiteral("The sync server is busy. Sync will retry shortly."));
    for (const auto& [name, entry] : state.state().ledger.entries)
        EXPECT_FALSE(entry.systemFields) << "nothing counts as sent: " << name.toStdString();
    EXPECT_GE(server.count(QStringLiteral("/Kestrova/")), 2) << "each pass asked the server";
    for (const QString& line : warnings.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("not open"))) << line.toStdString();
}

// Marks every text it is asked for, so a test sees which ones went through translation.
class MarkingTranslator final : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        return QStringLiteral("«") + QString::fromUtf8(sourceText) + QStringLiteral("»");
    }
};

// A server that fails in a way of its own is named to the user in the interface's language, as
// is an address that cannot be used.
TEST(CloudSyncServerFailures, AFailingServerIsToldInTheInterfaceLanguage)
{
    MarkingTranslator marking;
    ASSERT_TRUE(QCoreApplication::installTranslator(&marking));
    for (const int status : {500, 502}) {
        SCOPED_TRACE(status);
        kv::testing::LoopbackHttpServer server;
        ASSERT_TRUE(server.listen());
        for (const QString& path : {QStringLiteral("/Kestrova/"), QStringLiteral("/Kestrova/zone.json"), QStringLiteral("/Kestrova/head.json"),
                                   QStringLiteral("/Kestrova/records/")})
            server.answers[path] = {status, "{}"};
        auto database = std::make_shared<WebDAVCloudDatabase>(WebDAVAccount{server.base().resolved(QUrl(QStringLiteral("/"))), "ann", "pw"}, 20s);
        QTemporaryDir dir;
        kv::testing::ManualClock clock;
        kv::testing::ManualScheduler scheduler(clock);
        CloudSyncStateStore state(dir.path(), scheduler, nullptr);
        CloudSyncEngine engine(database, "pass phrase", state, clock, [](SyncCategory) { return true; });
        const CloudSyncEngine::Outcome outcome = QCoro::waitFor(engine.syncOnce());
        ASSERT_EQ(outcome.status.kind, CloudSyncStatus::Kind::offline);
        EXPECT_EQ(outcome.status.problem.kind, CloudSyncProblem::Kind::other);
        const QString message = outcome.status.problem.message();
        EXPECT_TRUE(message.startsWith(u'«') && message.contains(QString::number(status))) << message.toStdString();
    }
    const auto problem = WebDAVCloudDatabase::addressProblem(QUrl(QStringLiteral("http://dav.example.com/")));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith(u'«')) << problem->toStdString();
    QCoreApplication::removeTranslator(&marking);
}

} // namespace
} // namespace kv
