// A WebDAV server that is busy (429, 503) or full (507), over a real HTTP connection on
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
        for (const QString path : {QStringLiteral("/Kestrova/"), QStringLiteral("/Kestrova/zone.json"), QStringLiteral("/Kestrova/head.json"),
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
        for (const QString path : {QStringLiteral("/Kestrova/"), QStringLiteral("/Kestrova/zone.json"), QStringLiteral("/Kestrova/head.json"),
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
