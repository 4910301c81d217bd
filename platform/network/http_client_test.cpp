#include "platform/network/http_client.h"

#include "testing/event_loop.h"
#include "testing/loopback_http_server.h"
#include "testing/missing_http_module.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <memory>

namespace kv {
namespace {

using testing::LoopbackHttpServer;

// What a reply ended with, read inside its `finished`.
struct Outcome {
    bool finished = false;
    HttpReply::NetworkError error = HttpReply::NoError;
    QString errorString;
    QVariant status;
    QByteArray body;
    QByteArray contentType;
};

void watch(HttpReply* reply, Outcome& outcome)
{
    QObject::connect(reply, &HttpReply::finished, reply, [reply, &outcome] {
        outcome.finished = true;
        outcome.error = reply->error();
        outcome.errorString = reply->errorString();
        outcome.status = reply->statusCode();
        outcome.body = reply->readAll();
        outcome.contentType = reply->rawHeader("content-type");
        reply->deleteLater();
    });
}

// A request through the build's network module: the answer, its status and headers, an error
// status as Qt Network classes it, and a refused connection.
TEST(HttpClient, AnswersThroughTheModule)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.answers[QStringLiteral("/rates")] = {200, "{\"eur\":1}"};
    HttpClient client;

    Outcome ok;
    HttpRequest request(server.base().resolved(QUrl(QStringLiteral("/rates"))));
    request.setRawHeader("User-Agent", "Kestrova");
    request.setAlwaysNetwork();
    watch(client.get(request), ok);
    Outcome missing;
    watch(client.get(HttpRequest(server.base().resolved(QUrl(QStringLiteral("/none"))))), missing);
    ASSERT_TRUE(testing::waitUntil([&] { return ok.finished && missing.finished; }));
    EXPECT_EQ(ok.error, HttpReply::NoError);
    EXPECT_EQ(ok.status.toInt(), 200);
    EXPECT_EQ(ok.body, "{\"eur\":1}");
    EXPECT_EQ(ok.contentType, "application/json");
    EXPECT_EQ(server.userAgents.front(), QStringLiteral("Kestrova"));
    EXPECT_EQ(missing.error, HttpReply::ContentNotFoundError);
    EXPECT_EQ(missing.status.toInt(), 404);

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    Outcome refused;
    watch(client.get(HttpRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))), refused);
    ASSERT_TRUE(testing::waitUntil([&] { return refused.finished; }));
    EXPECT_EQ(refused.error, HttpReply::ConnectionRefusedError);
    EXPECT_FALSE(refused.status.isValid());
}

// An abort ends the reply inside the call, a silent server runs into the transfer time-out, and
// a reply deleted inside its own signal, or left running when its client goes, takes nothing
// with it.
TEST(HttpClient, AbortsTimeOutsAndDeletionInsideItsOwnSignal)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.stalls.insert(QStringLiteral("/stall"));
    server.answers[QStringLiteral("/body")] = {200, QByteArray(64 * 1024, 'x')};
    const QUrl stall = server.base().resolved(QUrl(QStringLiteral("/stall")));
    auto client = std::make_unique<HttpClient>();

    HttpRequest slow(stall);
    slow.setTransferTimeout(300);
    Outcome timedOut;
    watch(client->get(slow), timedOut);
    ASSERT_TRUE(testing::waitUntil([&] { return timedOut.finished; }, std::chrono::seconds(30)));
    // Qt 6.4 reports a transfer time-out as a cancel; later versions as a time-out.
    EXPECT_TRUE(timedOut.error == HttpReply::OperationCanceledError || timedOut.error == HttpReply::TimeoutError)
        << timedOut.error;

    Outcome aborted;
    HttpReply* running = client->get(HttpRequest(stall));
    watch(running, aborted);
    ASSERT_TRUE(testing::waitUntil([&] { return server.count(QStringLiteral("/stall")) == 2; }));
    running->abort();
    EXPECT_TRUE(aborted.finished);
    EXPECT_EQ(aborted.error, HttpReply::OperationCanceledError);

    bool readOnce = false;
    bool deleted = false;
    HttpReply* reading = client->get(HttpRequest(server.base().resolved(QUrl(QStringLiteral("/body")))));
    QObject::connect(reading, &QObject::destroyed, [&] { deleted = true; });
    QObject::connect(reading, &HttpReply::readyRead, reading, [&readOnce, reading] {
        readOnce = true;
        delete reading;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return deleted; }));
    EXPECT_TRUE(readOnce);

    client->get(HttpRequest(stall));
    ASSERT_TRUE(testing::waitUntil([&] { return server.count(QStringLiteral("/stall")) == 3; }));
    client.reset();
    testing::spinFor(std::chrono::milliseconds(50));
}

// A client may go inside one of its replies' own events, as the owner of a one-off exchange
// does when the answer ends it: the reply and what is underneath go without touching freed memory.
TEST(HttpClient, DeletedInsideItsRepliesOwnEvents)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.answers[QStringLiteral("/body")] = {200, QByteArray(64 * 1024, 'x')};
    const QUrl body = server.base().resolved(QUrl(QStringLiteral("/body")));
    for (const bool onFinished : {true, false}) {
        auto* client = new HttpClient;
        bool gone = false;
        QObject::connect(client, &QObject::destroyed, [&gone] { gone = true; });
        HttpReply* reply = client->get(HttpRequest(body));
        QObject::connect(reply, onFinished ? &HttpReply::finished : &HttpReply::readyRead, reply, [client] { delete client; });
        ASSERT_TRUE(testing::waitUntil([&] { return gone; }, std::chrono::seconds(30))) << onFinished;
        testing::spinFor(std::chrono::milliseconds(50));
    }
}

// Without its module a request fails at once, before any answer could come, with a text naming
// the module and why it could not be loaded.
TEST(HttpClient, FailsEveryRequestWhenTheModuleIsMissing)
{
    const testing::MissingHttpModule missing;
    const QString absent = testing::MissingHttpModule::path;
    HttpClient client;
    Outcome failed;
    HttpReply* reply = client.get(HttpRequest(QUrl(QStringLiteral("https://example.invalid/"))));
    EXPECT_FALSE(reply->isFinished());
    EXPECT_TRUE(reply->isModuleMissing());
    watch(reply, failed);
    ASSERT_TRUE(testing::waitUntil([&] { return failed.finished; }));
    EXPECT_EQ(failed.error, HttpReply::UnknownNetworkError);
    EXPECT_TRUE(failed.errorString.contains(absent)) << failed.errorString.toStdString();
    EXPECT_TRUE(failed.errorString.contains(QStringLiteral("No such file"))) << failed.errorString.toStdString();
    EXPECT_FALSE(failed.status.isValid());
}

} // namespace
} // namespace kv
