/*
 * Waits on a local port for the browser's redirect and turns it into one outcome. `bind` opens the
 * port, `start` stores what the redirect must match and begins accepting, and `code` registers who
 * hears the result. Each connection is read to the end of its request head, judged by
 * `callbackCode` and, if readable, answered. An accepted or declined redirect, the timeout or a
 * failed bind leads to `finish`, after which the listener is spent and cannot be started again.
 */
#include "ai/mcp/oauth/mcp_oauth_listener.h"

#include "ai/mcp/mcp_transport.h"
#include "platform/network/tcp_sockets.h"

#include <QStringDecoder>

#include <algorithm>

namespace kv {

// One browser connection, owned by `m_connections`. `done` means that no further input is wanted;
// the socket may still be sending its reply.
struct MCPOAuthListener::Connection {
    std::unique_ptr<TcpConnection> socket;
    QByteArray head;
    ScheduledTask timeout;
    bool done = false;
};

MCPOAuthListener::MCPOAuthListener(Scheduler& scheduler, quint16 port, std::function<Duration()> continuousNow)
    : m_scheduler(scheduler), m_port(port), m_continuousNow(std::move(continuousNow)), m_timeout(scheduler)
{
}

// Does not go through `finish`, so a handler still waiting in `m_reply` is not called.
MCPOAuthListener::~MCPOAuthListener()
{
    m_alive.reset();
    if (m_server)
        m_server->close();
}

bool MCPOAuthListener::isListening() const
{
    return m_server && m_server->isListening();
}

QByteArray MCPOAuthListener::reply(bool success)
{
    const QByteArray body = (success ? mcpText("Return to Kestrova. You can close this tab.")
                                     : mcpText("Invalid sign-in response."))
                                .toUtf8();
    // The length must count bytes, which is why the sentence is converted to UTF-8 first: an `é`
    // is one character but two bytes.
    return "HTTP/1.1 " + QByteArray(success ? "200 OK" : "400 Bad Request") +
           "\r\nContent-Type: text/html; charset=utf-8\r\n"
           "Cache-Control: no-store\r\nContent-Security-Policy: default-src 'none'\r\n"
           "Connection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// May be called before `start`, for a caller that needs the port number first; a repeated call
// returns the same port. A failure is recorded as the final outcome, so trying again takes a new
// listener.
std::expected<quint16, MCPOAuth::Failure> MCPOAuthListener::bind()
{
    if (m_result)
        return std::unexpected(MCPOAuth::Failure::cancelled);
    if (m_server)
        return m_port;
    auto made = makeTcpListener();
    if (!made) {
        m_unavailableReason = made.error();
        finish(std::unexpected(MCPOAuth::Failure::listenerUnavailable));
        return std::unexpected(MCPOAuth::Failure::listenerUnavailable);
    }
    std::unique_ptr<TcpListener> server = std::move(*made);
    server->setMaxPendingConnections(16);
    if (!server->listen(m_port)) {
        finish(std::unexpected(MCPOAuth::Failure::listenerUnavailable));
        return std::unexpected(MCPOAuth::Failure::listenerUnavailable);
    }
    m_server = std::move(server);
    // Read back from the server, because a requested port of 0 lets the system choose one.
    m_port = m_server->port();
    return m_port;
}

std::expected<void, MCPOAuth::Failure> MCPOAuthListener::start(QString state, QString issuer, bool requiresIssuer,
                                                               Duration timeout)
{
    if (m_result)
        return std::unexpected(MCPOAuth::Failure::cancelled);
    m_state = std::move(state);
    m_issuer = std::move(issuer);
    m_requiresIssuer = requiresIssuer;
    if (const auto bound = bind(); !bound)
        return std::unexpected(bound.error());
    // Set only after the state and issuer are stored, since `handle` compares against them. A
    // browser that connects between `bind` and `start` stays pending until now.
    m_server->setEvents({.newConnection = [this] { accept(); }, .acceptError = {}});
    // A browser quicker than the registration may already be waiting.
    if (m_server->hasPendingConnections())
        accept();
    // If the redirect was already handled above, the timeout finds a result in place and `finish`
    // ignores it.
    armTimeout(m_continuousNow() + timeout);
    return {};
}

// The deadline is judged by `m_continuousNow`, not by the timer, so a clock that ran ahead of the
// timer is noticed at the next slice. With 12 seconds left the waits are 5, 5 and 2 seconds; a
// deadline already past gives a wait of zero.
void MCPOAuthListener::armTimeout(Duration deadline)
{
    constexpr Duration slice = std::chrono::seconds(5);
    const Duration left = std::clamp(deadline - m_continuousNow(), Duration::zero(), slice);
    m_timeout.arm(left, [this, deadline] {
        if (m_continuousNow() < deadline)
            return armTimeout(deadline);
        finish(std::unexpected(MCPOAuth::Failure::timedOut));
    });
}

// Works before or after the outcome is known: a stored result is handed over inside this call,
// otherwise the handler waits for `finish`. Only one handler is held at a time.
void MCPOAuthListener::code(std::function<void(Outcome)> done)
{
    if (m_result) {
        done(*m_result);
        return;
    }
    m_reply = std::move(done);
}

void MCPOAuthListener::finish(Outcome outcome)
{
    if (m_result)
        return;
    // Recorded before anything is closed or called, so that a nested call to `finish` returns at
    // once and the first outcome stands.
    m_result = outcome;
    m_timeout.cancel();
    if (m_server) {
        m_server->close();
        // Connections still reading close now; a reply already written is sent first. A
        // connection that closes at once leaves the list as it goes.
        for (const auto& connection : std::vector(m_connections))
            connection->socket->disconnectFromHost();
    }
    // Taken out of the member before it runs, so it runs at most once, and only when the port and
    // the timer are already down.
    if (auto reply = std::exchange(m_reply, nullptr))
        reply(outcome);
}

void MCPOAuthListener::accept()
{
    while (std::unique_ptr<TcpConnection> socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = std::move(socket);
        // A connection that has not had its reply within the time allowed is closed without one.
        connection->timeout.setScheduler(m_scheduler);
        // The connection owns the timer and the socket that store these callbacks; a strong
        // reference in them would form a cycle and keep it alive for good.
        std::weak_ptr<Connection> weak = connection;
        connection->timeout.arm(connectionTimeout, [weak] {
            if (auto c = weak.lock(); c && !c->done) {
                c->done = true;
                c->socket->abort();
            }
        });
        // Held until the peer is gone (what was written has gone out) or the listener goes.
        m_connections.push_back(connection);
        connection->socket->setEvents({.readyRead =
                                           [this, weak] {
                                               if (auto c = weak.lock())
                                                   handle(c);
                                           },
                                       .readFinished = {},
                                       .disconnected =
                                           [this, weak] {
                                               auto c = weak.lock();
                                               if (!c)
                                                   return;
                                               c->done = true;
                                               c->timeout.cancel();
                                               std::erase(m_connections, c);
                                           }});
        // Input that came before the events were set may not be announced again, so it is read
        // here.
        if (connection->socket->bytesAvailable() > 0)
            handle(connection);
    }
}

// May run several times for one connection, until the blank line that ends the head has arrived.
// An unsuitable request, such as one for a page icon, is answered with 400 and leaves the listener
// waiting for the real redirect.
void MCPOAuthListener::handle(const std::shared_ptr<Connection>& connection)
{
    if (connection->done)
        return;
    TcpConnection* socket = connection->socket.get();
    // Asks for no more than the room left, so the head never grows past `maxHeadBytes`. A head
    // that is full without a blank line goes on and is closed below.
    connection->head += socket->read(maxHeadBytes - connection->head.size());
    const qsizetype end = connection->head.indexOf("\r\n\r\n");
    if (end < 0 && connection->head.size() < maxHeadBytes)
        return;
    connection->done = true;
    connection->timeout.cancel();
    auto closeWithoutReply = [socket] { socket->abort(); };
    // Once a redirect has been accepted, later requests are closed without an answer.
    if (m_accepted || end < 0) {
        closeWithoutReply();
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(connection->head);
    if (utf8.hasError()) {
        closeWithoutReply();
        return;
    }
    // The request line must have three parts, as in `GET /callback?code=x&state=y HTTP/1.1`; the
    // version is not examined.
    const QStringList request = text.left(text.indexOf(QLatin1String("\r\n"))).split(' ', Qt::SkipEmptyParts);
    std::optional<Outcome> outcome;
    if (request.size() == 3 && request[0] == QLatin1String("GET")) {
        const auto code = MCPOAuth::callbackCode(request[1], m_state, m_issuer, m_requiresIssuer);
        // A declined sign-in is a real outcome, as its state has already matched. With
        // `invalidCallback`, `outcome` stays empty and the wait goes on.
        if (code || code.error() == MCPOAuth::Failure::denied)
            outcome = code;
    }
    if (outcome)
        m_accepted = true;
    // Written before `finish`, which disconnects the open connections. A declined sign-in also
    // gets the 200 page, because the reply says only that the redirect was understood.
    socket->write(reply(outcome.has_value()));
    socket->disconnectFromHost();
    if (outcome)
        finish(*outcome);
}

} // namespace kv
