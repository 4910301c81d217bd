/*
 * Each accepted socket gets a Connection record that outlives it. onConnection hooks the socket
 * up, onData gathers bytes until one whole request is in, respond picks a script entry and sends
 * the head, and writeChunk sends the body step by step, using a timer of the connection for the
 * delays. It all runs from event loop signals on one thread, so the script, the records and the
 * timestamps need no lock. loadScript stands apart: it turns a JSON file into entries a caller can
 * enqueue.
 */
#include "testing/fake_provider.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace kv::testing {

// `answered` turns true once a whole request is in, `finished` once the response has ended or the
// socket has disconnected; together they tell an abandoned response from a completed one. The
// response is a copy, so it stays valid after its script entry is erased.
struct FakeProvider::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answered = false;
    bool finished = false;
    FakeResponse response;
    QTimer timer;
};

FakeResponse FakeResponse::stream(const QByteArray& body, std::chrono::milliseconds delay)
{
    FakeResponse response;
    response.chunks.push_back({body, delay});
    return response;
}

FakeResponse FakeResponse::json(int status, const QByteArray& body)
{
    FakeResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.chunks.push_back({body, {}});
    return response;
}

FakeProvider::FakeProvider()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
}

FakeProvider::~FakeProvider()
{
    for (auto& connection : m_connections) {
        connection->timer.stop();
        if (connection->socket) {
            // Comes before abort(), which can emit disconnected: the handler would otherwise run
            // during teardown and count the connection as abandoned.
            connection->socket->disconnect(this);
            connection->socket->abort();
            delete connection->socket.data();
        }
    }
}

// Port 0 lets the system pick a free port, which port() and url() can report only after this has
// succeeded.
bool FakeProvider::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

QString FakeProvider::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void FakeProvider::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->timer.setSingleShot(true);
        // The handlers keep this bare pointer. It stays valid because the record lives on the heap
        // and m_connections drops nothing before the destructor; growth of the vector moves only
        // the owning pointers.
        Connection* raw = connection.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onData(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
            raw->timer.stop();
            // A response that hangs or never ends is not marked finished by this side, so a client
            // that gives up on it is counted here. One that leaves before its request is complete
            // is not.
            if (raw->answered && !raw->finished)
                ++m_abandoned;
            raw->finished = true;
        });
        m_connections.push_back(std::move(connection));
    }
}

void FakeProvider::onData(Connection* connection)
{
    if (!connection->socket || connection->answered)
        return;
    connection->buffer.append(connection->socket->readAll());
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = QString::fromUtf8(first.value(1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers[name] = value;
        if (name == "content-length")
            length = value.toLongLong();
    }
    // The head is parsed again on each arrival until the body is complete. With the blank line at
    // offset 120 and a Content-Length of 30, this waits for 120 + 4 + 30 = 154 bytes. Without that
    // header the length is 0.
    if (connection->buffer.size() < headEnd + 4 + length)
        return;
    request.body = connection->buffer.mid(headEnd + 4, length);
    connection->answered = true;
    request.receivedAt = std::chrono::steady_clock::now();
    m_requests.push_back(request);
    respond(connection, request);
}

void FakeProvider::respond(Connection* connection, const RecordedRequest& request)
{
    // The first match in script order wins, so a repeating entry hides later entries that match
    // the same requests.
    auto it = std::find_if(m_script.begin(), m_script.end(), [&](const FakeResponse& r) {
        return (r.path.isEmpty() || request.path.startsWith(r.path)) &&
               (r.bodyContains.isEmpty() || request.body.contains(r.bodyContains));
    });
    if (it == m_script.end()) {
        connection->response = FakeResponse::json(500, R"({"error":{"message":"The fake provider has no response left."}})");
    } else {
        connection->response = *it;
        if (!it->repeat)
            m_script.erase(it);
    }
    const FakeResponse& response = connection->response;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // No Content-Length is added, so unless the script's headers give one, the client learns that
    // the body is over only from the close.
    head += "Connection: close\r\n\r\n";
    connection->socket->write(head);
    writeChunk(connection, 0);
}

// Sends the chunk at `index`, then calls itself for the next. With delays of 0, 0 and 50 ms, the
// first two chunks go out within one call, the third waits for the timer, and index 3 then reaches
// the ending.
void FakeProvider::writeChunk(Connection* connection, std::size_t index)
{
    if (!connection->socket || connection->finished)
        return;
    const FakeResponse& response = connection->response;
    if (index >= response.chunks.size()) {
        switch (response.ending) {
        case FakeResponse::Ending::close: finish(connection); break;
        case FakeResponse::Ending::hang: break;
        case FakeResponse::Ending::endlessBody:
            connection->socket->write(QByteArray(512, 'x'));
            // The index stays past the last chunk, so each timeout comes back to this case and
            // adds 512 bytes until the client disconnects. Earlier handlers are dropped first, or
            // they would pile up on the timer.
            connection->timer.disconnect();
            connect(&connection->timer, &QTimer::timeout, this, [this, connection, index] { writeChunk(connection, index); });
            connection->timer.start(10);
            break;
        }
        return;
    }
    const FakeResponse::Chunk& chunk = response.chunks[index];
    auto write = [this, connection, index] {
        // Checked again because the client may have gone while the delay ran.
        if (!connection->socket || connection->finished)
            return;
        connection->socket->write(connection->response.chunks[index].bytes);
        connection->socket->flush();
        const auto sent = std::chrono::steady_clock::now();
        if (index == 0)
            m_firstChunksSent.push_back(sent);
        m_chunksSent.push_back(sent);
        writeChunk(connection, index + 1);
    };
    if (chunk.delay.count() <= 0) {
        write();
        return;
    }
    connection->timer.disconnect();
    connect(&connection->timer, &QTimer::timeout, this, write);
    connection->timer.start(chunk.delay);
}

void FakeProvider::finish(Connection* connection)
{
    // Set before the close, so that the disconnected handler does not count a completed response
    // as abandoned.
    connection->finished = true;
    if (connection->socket)
        connection->socket->disconnectFromHost();
}

// A missing or empty "responses" list gives a valid script without entries, while one unreadable
// chunk file fails the whole script.
std::optional<std::vector<FakeResponse>> FakeProvider::loadScript(const QString& path, QString* error)
{
    auto fail = [&](const QString& message) -> std::optional<std::vector<FakeResponse>> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(path));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return fail(QStringLiteral("the script is not a JSON object"));
    const QString folder = QFileInfo(path).absolutePath();
    std::vector<FakeResponse> responses;
    for (const QJsonValue& value : document.object().value(QStringLiteral("responses")).toArray()) {
        const QJsonObject object = value.toObject();
        FakeResponse response;
        response.path = object.value(QStringLiteral("path")).toString();
        response.status = object.value(QStringLiteral("status")).toInt(200);
        response.repeat = object.value(QStringLiteral("repeat")).toBool(false);
        if (object.contains(QStringLiteral("headers"))) {
            // Given headers replace the default text/event-stream instead of adding to it.
            response.headers.clear();
            const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
            for (auto it = headers.begin(); it != headers.end(); ++it)
                response.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
        }
        for (const QJsonValue& chunkValue : object.value(QStringLiteral("chunks")).toArray()) {
            const QJsonObject chunk = chunkValue.toObject();
            FakeResponse::Chunk c;
            c.delay = std::chrono::milliseconds(chunk.value(QStringLiteral("delayMs")).toInt(0));
            if (chunk.contains(QStringLiteral("file"))) {
                QFile data(folder + u'/' + chunk.value(QStringLiteral("file")).toString());
                if (!data.open(QIODevice::ReadOnly))
                    return fail(QStringLiteral("cannot read %1").arg(data.fileName()));
                c.bytes = data.readAll();
            } else {
                c.bytes = chunk.value(QStringLiteral("data")).toString().toUtf8();
            }
            response.chunks.push_back(std::move(c));
        }
        const QString ending = object.value(QStringLiteral("ending")).toString(QStringLiteral("close"));
        response.ending = ending == QStringLiteral("hang")          ? FakeResponse::Ending::hang
                          : ending == QStringLiteral("endlessBody") ? FakeResponse::Ending::endlessBody
                                                                    : FakeResponse::Ending::close;
        responses.push_back(std::move(response));
    }
    return responses;
}

} // namespace kv::testing
