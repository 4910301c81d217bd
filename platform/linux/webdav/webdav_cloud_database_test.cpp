#include "platform/linux/webdav/webdav_cloud_database.h"

#include "sync/sync_engine.h"
#include "sync/testing/memory_sync_source.h"
#include "testing/apache_webdav.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/rclone_webdav.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace kv {
namespace {

using testing::ManualClock;
using testing::ManualScheduler;

class WebDAVTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!apache.isRunning())
            GTEST_SKIP() << apache.problem().toStdString();
    }
    WebDAVAccount account(const char* password = testing::ApacheWebDAV::kPassword) const
    {
        return {apache.address(), QLatin1String(testing::ApacheWebDAV::kUser), QLatin1String(password)};
    }
    testing::ApacheWebDAV apache;
};

TEST_F(WebDAVTest, ApacheAnswersEveryConditionAsSyncNeeds)
{
    WebDAVCloudDatabase db(account());
    ASSERT_TRUE(db.probe()) << "Apache refuses a write whose If-Match fails";
    auto zone = db.fetchZone();
    ASSERT_TRUE(zone);
    EXPECT_FALSE(*zone);
    ASSERT_TRUE(db.createZone("{\"epoch\":\"1\"}"));
    auto again = db.createZone("{\"epoch\":\"2\"}");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, CloudError::Kind::serverRecordChanged);
    EXPECT_EQ(db.fetchZone().value(), QByteArray("{\"epoch\":\"1\"}"));

    auto head = db.fetchHead(std::nullopt);
    ASSERT_TRUE(head && *head);
    EXPECT_FALSE(db.fetchHead(**head).value()) << "an unchanged head is a 304";
    // The server's clock comes with its answers (HTTP's Date), for dating edits by it.
    const auto told = db.serverTimeNow();
    ASSERT_TRUE(told);
    EXPECT_LT(std::chrono::abs(told->earliest - std::chrono::system_clock::now()), std::chrono::minutes(1));
    EXPECT_LE(told->earliest, told->latest);

    const QString name = recordName(SyncSourceID::notes, QStringLiteral("a.md"));
    auto first = db.saveRecord({name, "{\"v\":1}", std::nullopt, {}}, std::nullopt);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    auto clash = db.saveRecord({name, "{\"v\":2}", std::nullopt, {}}, std::nullopt);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().kind, CloudError::Kind::serverRecordChanged);
    ASSERT_TRUE(clash.error().serverRecord);
    EXPECT_EQ(clash.error().serverRecord->body, QByteArray("{\"v\":1}"));
    auto second = db.saveRecord({name, "{\"v\":22}", std::nullopt, {}}, *first);
    ASSERT_TRUE(second) << first->toStdString() << " " << second.error().message.toStdString();
    auto stale = db.saveRecord({name, "{\"v\":3}", std::nullopt, {}}, *first);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().kind, CloudError::Kind::serverRecordChanged);
    EXPECT_EQ(db.listRecords().value(), (std::map<QString, QString>{{name, *second}}));
    auto big = db.saveRecord({recordName(SyncSourceID::notes, QStringLiteral("big.md")), "{\"payloadAsset\":\"x\"}", QByteArray(700000, 'z'), {}},
                             std::nullopt);
    ASSERT_TRUE(big);
    EXPECT_EQ(db.fetchAsset(recordName(SyncSourceID::notes, QStringLiteral("big.md"))).value().size(), 700000);
    // A save refused for its condition leaves the record whole, its asset included: the body
    // names the asset's digest, so another computer's asset put in place of the other one would
    // leave a record nobody can read, and its content gone.
    for (const std::optional<QString>& condition : {std::optional<QString>(), std::optional<QString>(*first)}) {
        auto refused = db.saveRecord({recordName(SyncSourceID::notes, QStringLiteral("big.md")), "{\"payloadAsset\":\"y\"}", QByteArray(600000, 'y'), {}},
                                     condition);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, CloudError::Kind::serverRecordChanged);
        EXPECT_TRUE(db.fetchAsset(recordName(SyncSourceID::notes, QStringLiteral("big.md"))).value() == QByteArray(700000, 'z'));
    }
    EXPECT_EQ(db.listRecords().value().size(), 2u) << "assets are not records";

    const QString missing = recordName(SyncSourceID::notes, QStringLiteral("gone.md"));
    auto unknown = db.fetchRecord(missing);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, CloudError::Kind::unknownItem);
    auto deleteMissing = db.deleteRecord(missing, std::nullopt);
    ASSERT_FALSE(deleteMissing);
    EXPECT_EQ(deleteMissing.error().kind, CloudError::Kind::unknownItem);
    auto staleDelete = db.deleteRecord(name, *first);
    ASSERT_FALSE(staleDelete);
    EXPECT_EQ(staleDelete.error().kind, CloudError::Kind::serverRecordChanged);
    EXPECT_TRUE(db.deleteRecord(name, *second));

    ASSERT_TRUE(db.deleteZone());
    auto gone = db.fetchHead(**head);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, CloudError::Kind::zoneNotFound);
}

// A pool gives an expired thread's object to the next thread it starts; the session made on the
// first run must be freed once, not again when the object's second run ends.
TEST_F(WebDAVTest, APoolThreadStartedAgainEndsWithoutFreeingTheOldSessionTwice)
{
    WebDAVCloudDatabase db(account());
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(1);
    std::vector<QThread*> threads;
    const auto runAndWaitForExpiry = [&] {
        std::atomic<QThread*> ran = nullptr;
        pool.start([&] {
            EXPECT_TRUE(db.fetchZone());
            ran = QThread::currentThread();
        });
        ASSERT_TRUE(testing::waitUntil([&] { return ran.load() && ran.load()->isFinished(); }, std::chrono::seconds(60)));
        threads.push_back(ran.load());
    };
    for (int round = 0; round < 3; ++round)
        runAndWaitForExpiry();
    pool.waitForDone();
    ASSERT_EQ(threads.size(), 3u);
}

TEST_F(WebDAVTest, FailuresBecomeTheirKinds)
{
    auto wrong = WebDAVCloudDatabase(account("wrong")).probe();
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, CloudError::Kind::accountNeedsAttention);

    // A folder the server lacks: the user is told to make it or to mend the address.
    WebDAVAccount missing = account();
    missing.address = missing.address.resolved(QUrl(QStringLiteral("no/such/folder/")));
    auto absent = WebDAVCloudDatabase(missing).probe();
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message,
              QStringLiteral("The sync server's folder doesn't exist. Create it on the server, or correct the Address in Settings → Cloud Sync."));

    WebDAVAccount nowhere = account();
    nowhere.address.setPort(1);
    auto unreachable = WebDAVCloudDatabase(nowhere, std::chrono::seconds(10)).fetchZone();
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind, CloudError::Kind::network);

    auto none = WebDAVCloudDatabase(WebDAVAccount{}).fetchZone();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, CloudError::Kind::noAccount);

    EXPECT_TRUE(WebDAVCloudDatabase::addressProblem(QUrl(QStringLiteral("http://dav.example.com/")))) << "credentials never go in the clear";
    EXPECT_FALSE(WebDAVCloudDatabase::addressProblem(QUrl(QStringLiteral("https://dav.example.com/remote.php/dav/files/ann/"))));
    EXPECT_FALSE(WebDAVCloudDatabase::addressProblem(QUrl(QStringLiteral("http://127.0.0.1:8080/"))));
    EXPECT_TRUE(WebDAVCloudDatabase::addressProblem(QUrl(QStringLiteral("ftp://127.0.0.1/"))));
}

// A slow server: an answer that keeps coming in is waited for however long it takes in all, and
// only a server that goes quiet for the whole time limit fails; it had the request, so it is a
// busy server, not one out of reach.
TEST(WebDAVSlowServer, AnAnswerThatKeepsComingIsWaitedForAndASilentOneIsNot)
{
    struct Case {
        const char* what;
        bool trickles;
    };
    for (const Case c : {Case{"trickles", true}, Case{"silent", false}}) {
        SCOPED_TRACE(c.what);
        const QByteArray zone(24, 'z');
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                QObject::connect(client, &QTcpSocket::readyRead, client, [&, c, client, request] {
                    *request += client->readAll();
                    if (!c.trickles || !request->contains("\r\n\r\n") || client->property("answering").toBool())
                        return;
                    client->setProperty("answering", true);
                    client->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(zone.size()) + "\r\nETag: \"t\"\r\nConnection: close\r\n\r\n");
                    // One byte every 150 ms: over three times the time limit in all.
                    auto* drip = new QTimer(client);
                    auto sent = std::make_shared<qsizetype>(0);
                    QObject::connect(drip, &QTimer::timeout, client, [&, client, sent] {
                        client->write(zone.mid((*sent)++, 1));
                        if (*sent == zone.size())
                            client->disconnectFromHost();
                    });
                    drip->start(150);
                });
            }
        });
        WebDAVCloudDatabase db({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), "ann", "pw"}, std::chrono::seconds(1));
        auto fetched = db.fetchZone();
        if (c.trickles) {
            ASSERT_TRUE(fetched) << fetched.error().message.toStdString();
            EXPECT_EQ(fetched->value_or(QByteArray()), zone);
        } else {
            ASSERT_FALSE(fetched);
            EXPECT_EQ(fetched.error().kind, CloudError::Kind::busy);
        }
    }
}

// A body that keeps coming never goes silent, so only its size can end it: past the limit the
// answer is cut with a sentence, whether or not the server declared its length, instead of
// being held in memory for as long as the server sends.
TEST(WebDAVEndlessServer, AnAnswerPastTheSizeLimitIsRefusedWithASentence)
{
    constexpr qint64 kLimit = qint64(1) << 20;
    constexpr qint64 kSent = qint64(16) << 20;
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "length declared" : "no length");
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                auto sent = std::make_shared<qint64>(0);
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                const auto more = [client, sent] {
                    if (*sent >= kSent || client->bytesToWrite() > (qint64(1) << 20))
                        return;
                    const QByteArray chunk(64 * 1024, 'x');
                    client->write(chunk);
                    *sent += chunk.size();
                    if (*sent >= kSent)
                        client->disconnectFromHost();
                };
                QObject::connect(client, &QTcpSocket::bytesWritten, client, more);
                QObject::connect(client, &QTcpSocket::readyRead, client, [&, client, request, more] {
                    *request += client->readAll();
                    if (!request->contains("\r\n\r\n") || client->property("answering").toBool())
                        return;
                    client->setProperty("answering", true);
                    client->write("HTTP/1.1 200 OK\r\nETag: \"t\"\r\nConnection: close\r\n"
                                  + (declared ? "Content-Length: " + QByteArray::number(kSent) + "\r\n" : QByteArray()) + "\r\n");
                    more();
                });
            }
        });
        WebDAVCloudDatabase db({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), "ann", "pw"}, std::chrono::seconds(30), kLimit);
        auto fetched = db.fetchZone();
        ASSERT_FALSE(fetched) << "an answer of " << fetched->value_or(QByteArray()).size() << " bytes was taken";
        EXPECT_EQ(fetched.error().kind, CloudError::Kind::other);
        EXPECT_TRUE(fetched.error().message.contains(QLatin1String("larger than"))) << fetched.error().message.toStdString();
    }
}

qint64 webdavTestPeakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// A folder listing is a few levels deep; one nested eight million levels (24 MB, well inside the
// answer's size limit) is refused as unreadable, where reading it held some fifty times its size.
TEST(WebDAVNestedListing, AListingNestedWithoutEndIsUnreadableAndCostsLittleMemory)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>";
    body += QByteArray("<a>").repeated(8 << 20);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [&, client, request] {
                *request += client->readAll();
                if (!request->contains("\r\n\r\n") || client->property("answering").toBool())
                    return;
                client->setProperty("answering", true);
                client->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                client->disconnectFromHost();
            });
        }
    });
    WebDAVCloudDatabase db({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), "ann", "pw"}, std::chrono::seconds(60));
    const qint64 before = webdavTestPeakResidentBytes();
    auto listed = db.listRecords();
    const qint64 grown = webdavTestPeakResidentBytes() - before;
    ASSERT_FALSE(listed) << listed->size() << " records";
    EXPECT_EQ(listed.error().message, "The sync server's folder listing could not be read.");
    EXPECT_LT(grown, qint64(300) << 20) << grown;
}

// A server that knows the account but keeps it out of the folder (403) is not said to have refused
// the password, which entering again would not mend; a refused sign-in (401) is.
TEST(WebDAVForbiddingServer, AFolderTheAccountIsKeptOutOfIsNotAWrongPassword)
{
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                auto request = std::make_shared<QByteArray>();
                QObject::connect(client, &QTcpSocket::readyRead, client, [client, status, request] {
                    *request += client->readAll();
                    if (!request->contains("\r\n\r\n") || client->property("answered").toBool())
                        return;
                    client->setProperty("answered", true);
                    client->write("HTTP/1.1 " + QByteArray::number(status) + " No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    client->disconnectFromHost();
                });
            }
        });
        WebDAVCloudDatabase db({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), "ann", "pw"}, std::chrono::seconds(30));
        auto fetched = db.fetchZone();
        ASSERT_FALSE(fetched);
        if (status == 401) {
            EXPECT_EQ(fetched.error().kind, CloudError::Kind::accountNeedsAttention);
        } else {
            EXPECT_EQ(fetched.error().kind, CloudError::Kind::other);
            EXPECT_TRUE(fetched.error().message.contains(QLatin1String("HTTP 403"))) << fetched.error().message.toStdString();
        }
    }
}

// An answer cut off before its end (the connection reset after the status line came) is a
// network failure, never a body: taken as the record, the torn copy would be skipped as
// unreadable and the head it came with kept, so the record would not be read again until
// another computer changed something.
TEST(WebDAVCutServer, AnAnswerCutOffHalfwayIsANetworkFailure)
{
    const QByteArray body(4000, 'r');
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [&, client, request] {
                *request += client->readAll();
                if (!request->contains("\r\n\r\n") || client->property("answered").toBool())
                    return;
                client->setProperty("answered", true);
                client->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nETag: \"t\"\r\n\r\n"
                              + body.left(body.size() / 2));
                client->flush();
                client->abort();
            });
        }
    });
    WebDAVCloudDatabase db({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), "ann", "pw"}, std::chrono::seconds(10));
    const QString name = recordName(SyncSourceID::notes, QStringLiteral("a.md"));
    std::atomic<int> done = 0;
    CloudResult<CloudRecord> record = std::unexpected(CloudError{});
    CloudResult<QByteArray> asset = std::unexpected(CloudError{});
    CloudResult<std::optional<QByteArray>> zone = std::unexpected(CloudError{});
    QThreadPool::globalInstance()->start([&] {
        record = db.fetchRecord(name);
        asset = db.fetchAsset(name);
        zone = db.fetchZone();
        done = 1;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return done.load() == 1; }, std::chrono::seconds(60)));
    ASSERT_FALSE(record) << "a torn record was taken: " << record->body.size() << " bytes";
    EXPECT_EQ(record.error().kind, CloudError::Kind::network);
    ASSERT_FALSE(asset) << "a torn asset was taken: " << asset->size() << " bytes";
    EXPECT_EQ(asset.error().kind, CloudError::Kind::network);
    ASSERT_FALSE(zone);
    EXPECT_EQ(zone.error().kind, CloudError::Kind::network);
}

// The server's clock is read from each answer's Date in UTC whatever this computer's zone: a
// server time that falls in the local hour lost to summer time is still that time. Each answer
// bounds the clock to its whole second and the answer's round trip, and the answers together
// narrow it well below a second; an answer without a Date leaves what the others told, and a
// server clock set meanwhile is read afresh.
TEST(WebDAVServerClock, AnswersNarrowTheServersTimeBelowTheirWholeSecondsInAnyZone)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/London"); // 01:00 to 02:00 on 30 March 2025 is not a time there
    const auto restore = qScopeGuard([&] {
        if (previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
    });
    // A server 3 h 0.37 s ahead of this computer, once it stops answering the fixed dates.
    const auto liveLead = std::chrono::hours(3) + std::chrono::milliseconds(370);
    const std::vector<QByteArray> dates{"Sun, 30 Mar 2025 00:59:30 GMT", "Sun, 30 Mar 2025 01:30:00 GMT", QByteArray(), "live"};
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::atomic<int> answered = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [&, client, request] {
                *request += client->readAll();
                while (request->contains("\r\n\r\n")) {
                    request->remove(0, request->indexOf("\r\n\r\n") + 4);
                    QByteArray date = dates[std::min<std::size_t>(std::size_t(answered.load()), dates.size() - 1)];
                    if (date == "live") {
                        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>((std::chrono::system_clock::now() + liveLead).time_since_epoch()).count();
                        date = QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
                    }
                    const QByteArray tag = "\"h" + QByteArray::number(answered.load()) + "\"";
                    ++answered;
                    client->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nETag: " + tag + "\r\n"
                                  + (date.isEmpty() ? QByteArray() : "Date: " + date + "\r\n") + "\r\n{}");
                }
            });
        }
    });
    WebDAVCloudDatabase db({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), "ann", "pw"}, std::chrono::seconds(30));
    const auto at = [](int hour, int minute, int second) {
        return WallTime(std::chrono::milliseconds(QDateTime(QDate(2025, 3, 30), QTime(hour, minute, second), QTimeZone::utc()).toMSecsSinceEpoch()));
    };
    EXPECT_FALSE(db.serverTimeNow()) << "no answer told the time yet";
    // The answer's Date, and how long before it was told the server's clock read it (from the
    // request's leaving, so at most a second more).
    const std::vector<WallTime> expected{at(0, 59, 30), at(1, 30, 0), at(1, 30, 0)};
    std::optional<std::chrono::steady_clock::time_point> firstAsked;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        std::atomic<bool> done = false;
        CloudResult<std::optional<QString>> head = std::unexpected(CloudError{});
        std::optional<CloudDatabase::ServerTime> told;
        std::chrono::steady_clock::time_point asked;
        std::chrono::steady_clock::duration since{};
        QThreadPool::globalInstance()->start([&] {
            asked = std::chrono::steady_clock::now();
            head = db.fetchHead(std::nullopt);
            told = db.serverTimeNow();
            since = std::chrono::steady_clock::now() - asked;
            done = true;
        });
        ASSERT_TRUE(testing::waitUntil([&] { return done.load(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(head) << head.error().message.toStdString();
        ASSERT_TRUE(told);
        // The answer without a Date is read against the one before it, asked earlier.
        if (i == 1)
            firstAsked = asked;
        if (i == 2)
            since += asked - *firstAsked;
        EXPECT_GE(told->earliest, expected[i]);
        EXPECT_LE(told->latest, expected[i] + std::chrono::seconds(1) + since);
        EXPECT_LT(told->earliest, told->latest);
    }

    // The server's clock set 3 h on from then: what it told before no longer holds, and its
    // answers over a second or two pin its time down to well within their whole seconds.
    std::atomic<bool> done = false;
    bool failed = false;
    std::optional<CloudDatabase::ServerTime> told;
    WallTime truth;
    QThreadPool::globalInstance()->start([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (!db.fetchHead(std::nullopt)) {
                failed = true;
                break;
            }
            told = db.serverTimeNow();
            truth = std::chrono::system_clock::now() + liveLead;
            if (told && told->latest - told->earliest < std::chrono::milliseconds(200))
                break;
            QThread::msleep(7);
        }
        done = true;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return done.load(); }, std::chrono::seconds(90)));
    ASSERT_FALSE(failed);
    ASSERT_TRUE(told);
    EXPECT_LT(told->latest - told->earliest, std::chrono::milliseconds(200)) << "the answers did not narrow the server's time";
    EXPECT_LE(told->earliest, truth);
    EXPECT_GE(told->latest + std::chrono::milliseconds(50), truth) << "the server's time lies outside what its answers told";
}

// Which servers can keep two computers apart: Apache (with "FileETag Digest") refuses a write
// whose If-Match fails; `rclone serve webdav` writes it anyway, so connecting to it is refused
// with the reason, and nothing of the probe is left behind.
TEST_F(WebDAVTest, OnlyServersThatRefuseAFailedConditionPassTheProbe)
{
    testing::RcloneWebDAV rclone;
    if (!rclone.isRunning())
        GTEST_SKIP() << rclone.problem().toStdString();
    struct Case {
        const char* server;
        QUrl address;
        QString folder;
        bool passes;
    };
    for (const Case& c : {Case{"apache", apache.address(), apache.folder(), true}, Case{"rclone", rclone.address(), rclone.folder(), false}}) {
        SCOPED_TRACE(c.server);
        WebDAVCloudDatabase db({c.address, QLatin1String(testing::ApacheWebDAV::kUser), QLatin1String(testing::ApacheWebDAV::kPassword)});
        auto probed = db.probe();
        EXPECT_EQ(probed.has_value(), c.passes);
        if (!c.passes) {
            EXPECT_EQ(probed.error().kind, CloudError::Kind::notSupported);
            EXPECT_TRUE(probed.error().message.contains(QStringLiteral("ignores conditional writes"))) << probed.error().message.toStdString();
        }
        EXPECT_EQ(QDir(c.folder + QStringLiteral("/Kestrova")).entryList(QDir::Files | QDir::Hidden).size(), 0) << "the scratch file stays";
    }
}

// Two computers through Apache: a note made on one reaches the other, and a server that goes
// away and comes back loses nothing.
TEST_F(WebDAVTest, TwoComputersSyncThroughApacheAcrossAnOutage)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    struct Side {
        QTemporaryDir dir;
        std::unique_ptr<CloudSyncStateStore> state;
        testing::MemorySyncSource notes;
        std::unique_ptr<CloudSyncEngine> engine;
    };
    Side a, b;
    for (Side* side : {&a, &b}) {
        side->state = std::make_unique<CloudSyncStateStore>(side->dir.path(), scheduler, nullptr);
        side->engine = std::make_unique<CloudSyncEngine>(std::make_shared<WebDAVCloudDatabase>(account(), std::chrono::seconds(10)), "phrase",
                                                         *side->state, clock, [](SyncCategory) { return true; });
        side->engine->addSource(side->notes);
    }
    auto sync = [](Side& side) { return QCoro::waitFor(side.engine->syncOnce()); };
    a.notes.items = {{"shared.md", "v1"}, {"big.md", QByteArray(600000, 'b')}};
    ASSERT_EQ(sync(a).status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(sync(b).status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items, a.notes.items);

    apache.stop();
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["a.md"] = "made in A offline";
    b.notes.items["shared.md"] = "B's edit, earlier";
    EXPECT_EQ(sync(b).status.problem.kind, CloudSyncProblem::Kind::network);
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["shared.md"] = "A's edit, later";
    const auto offline = sync(a);
    EXPECT_EQ(offline.status.kind, CloudSyncStatus::Kind::offline);
    ASSERT_TRUE(apache.start()) << apache.problem().toStdString();
    ASSERT_EQ(sync(a).status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(sync(b).status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(sync(a).status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.notes.items.at("shared.md"), QByteArray("A's edit, later"));
    EXPECT_EQ(b.notes.items, a.notes.items);
}

// A zone whose head is missing beside its description (the set-up's last write failed, or the
// program was killed just before it) is still the zone: it is synced, with a head written anew,
// and not taken for data deleted on the server, which turned sync off on every computer. Only a
// zone gone as a whole (its folder removed while both computers are connected) stops sync.
TEST_F(WebDAVTest, AMissingHeadBesideTheZoneIsWrittenAgainAndOnlyAGoneZoneStopsSync)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    struct Side {
        QTemporaryDir dir;
        std::unique_ptr<CloudSyncStateStore> state;
        testing::MemorySyncSource notes;
        std::unique_ptr<CloudSyncEngine> engine;
    };
    Side a, b;
    for (Side* side : {&a, &b}) {
        side->state = std::make_unique<CloudSyncStateStore>(side->dir.path(), scheduler, nullptr);
        side->engine = std::make_unique<CloudSyncEngine>(std::make_shared<WebDAVCloudDatabase>(account(), std::chrono::seconds(10)), "phrase",
                                                         *side->state, clock, [](SyncCategory) { return true; });
        side->engine->addSource(side->notes);
    }
    auto sync = [](Side& side) { return QCoro::waitFor(side.engine->syncOnce()); };
    const QString head = apache.folder() + QStringLiteral("/Kestrova/head.json");
    a.notes.items = {{"a.md", "from A"}};
    ASSERT_EQ(sync(a).status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_TRUE(QFile::remove(head));
    const auto first = sync(b);
    EXPECT_EQ(first.status.kind, CloudSyncStatus::Kind::upToDate) << first.status.problem.message().toStdString();
    EXPECT_FALSE(first.stopReason);
    EXPECT_EQ(b.notes.items, a.notes.items);
    EXPECT_TRUE(QFile::exists(head));

    b.notes.items["b.md"] = "from B";
    ASSERT_TRUE(QFile::remove(head));
    ASSERT_EQ(sync(b).status.kind, CloudSyncStatus::Kind::upToDate);
    const auto again = sync(a);
    EXPECT_EQ(again.status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.notes.items, b.notes.items);

    ASSERT_TRUE(QDir(apache.folder() + QStringLiteral("/Kestrova")).removeRecursively());
    for (Side* side : {&a, &b}) {
        const auto gone = sync(*side);
        EXPECT_EQ(gone.status.kind, CloudSyncStatus::Kind::off);
        EXPECT_EQ(gone.stopReason, CloudSyncStopReason::dataDeleted);
        EXPECT_EQ(side->notes.items.size(), 2u) << "nothing here goes with the server's data";
    }
}

} // namespace
} // namespace kv
