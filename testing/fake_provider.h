#pragma once
// A stand-in AI service on 127.0.0.1 (port 0): records every request and answers each with the
// next response of its script: a status, headers, body chunks with delays (CR LF or LF, as
// written), then a close, a hang, or an error body that never ends. Main thread; the tests that
// use it spin the event loop while the client under test talks to it.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

class QTcpSocket;

namespace kv::testing {

struct FakeResponse {
    enum class Ending { close, hang, endlessBody };
    struct Chunk {
        QByteArray bytes;
        std::chrono::milliseconds delay{0};
    };
    // Only requests whose path starts with this take the response; empty takes any.
    QString path;
    // Only requests whose body holds this take the response; empty takes any. Requests a client
    // sends side by side come in in no fixed order.
    QByteArray bodyContains;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "text/event-stream"}};
    std::vector<Chunk> chunks;
    Ending ending = Ending::close;
    // Kept for every later request instead of being used once.
    bool repeat = false;

    static FakeResponse stream(const QByteArray& body, std::chrono::milliseconds delay = {});
    static FakeResponse json(int status, const QByteArray& body);
};

struct RecordedRequest {
    QByteArray method;
    QString path; // with the query
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // When the whole request had come in (steady clock), for benchmarks that time the path to it.
    std::chrono::steady_clock::time_point receivedAt;
};

class FakeProvider : public QObject {
public:
    FakeProvider();
    ~FakeProvider() override;

    bool listen(quint16 port = 0);
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:PORT" + path.
    QString url(const QString& path = {}) const;

    void enqueue(FakeResponse response) { m_script.push_back(std::move(response)); }
    const std::vector<RecordedRequest>& requests() const { return m_requests; }
    // Connections the client closed before the response ended.
    int abandonedConnections() const { return m_abandoned; }
    // Every connection accepted, also one that never sent a whole request.
    int acceptedConnections() const { return m_accepted; }
    // When the first body chunk of each response was handed to the socket and flushed
    // (steady clock, CLOCK_MONOTONIC on Linux), in the order sent.
    const std::vector<std::chrono::steady_clock::time_point>& firstChunksSent() const { return m_firstChunksSent; }
    // When every body chunk of every response was flushed, in the order sent.
    const std::vector<std::chrono::steady_clock::time_point>& chunksSent() const { return m_chunksSent; }

    // The script file of the stand-alone program: {"responses": [{"path", "status",
    // "headers": {name: value}, "chunks": [{"data" | "file", "delayMs"}], "ending", "repeat"}]}.
    // "file" names an .sse fixture relative to the script's folder. Nothing when unreadable.
    static std::optional<std::vector<FakeResponse>> loadScript(const QString& path, QString* error = nullptr);

private:
    struct Connection;
    void onConnection();
    void onData(Connection* connection);
    void respond(Connection* connection, const RecordedRequest& request);
    void writeChunk(Connection* connection, std::size_t index);
    void finish(Connection* connection);

    QTcpServer m_server;
    std::vector<FakeResponse> m_script;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_abandoned = 0;
    int m_accepted = 0;
    std::vector<std::chrono::steady_clock::time_point> m_firstChunksSent;
    std::vector<std::chrono::steady_clock::time_point> m_chunksSent;
};

} // namespace kv::testing
