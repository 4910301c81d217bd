#pragma once
// The chat's in-app tools served to an OpenCode turn as an MCP server over HTTP on 127.0.0.1,
// for the length of one turn. Every request must carry this bridge's own bearer token (compared
// in constant time) and no Origin header; each connection carries one request and is closed after
// its answer; at most 16 connections are served at once and a request must arrive whole within
// 5 s. Tool calls run one at a time, first come first served, within the turn's call limit and
// tool output budget; each is shown in the chat as a running call and then as its result.
//
// Threads: main thread. The scheduler must outlive the bridge.

#include "ai/providers/ai_request.h"
#include "ai/providers/tool_loop.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kv {

class TcpListener;

// The in-app tools of one chat reply.
struct AIToolSession {
    std::vector<AITool> tools;
    std::optional<qint64> maxCalls;
    AIToolInvoke invoke;
};

class OpenCodeMCPBridge : public std::enable_shared_from_this<OpenCodeMCPBridge> {
public:
    static constexpr int connectionLimit = 16;

    // How a request body is answered.
    struct Reply {
        enum class Kind { body, accepted, refused, dropped };
        Kind kind = Kind::dropped;
        QByteArray body;     // body: the JSON-RPC reply
        QByteArray status;   // refused: the status, as "400 Bad Request"
    };

    static std::shared_ptr<OpenCodeMCPBridge> create(AIToolSession session, std::function<void(AIStreamEvent)> event,
                                                      std::function<void(QString)> failure, Scheduler& scheduler);
    ~OpenCodeMCPBridge();
    OpenCodeMCPBridge(const OpenCodeMCPBridge&) = delete;
    OpenCodeMCPBridge& operator=(const OpenCodeMCPBridge&) = delete;

    // Opens the listener; the OpenCode configuration that points at it, or why it could not open.
    std::expected<QString, QString> start();
    // Ends the bridge for good: waiting calls and open exchanges end without an answer.
    void stop();
    bool isStopped() const { return m_stopped; }
    quint16 port() const;
    const QString& bearer() const { return m_bearer; }
    const QString& serverName() const { return m_server; }

    // Answers one accepted request body (JSON-RPC), never synchronously for a tool call.
    void respond(const QByteArray& body, std::function<void(Reply)> done);

private:
    struct Exchange;

    OpenCodeMCPBridge(AIToolSession session, std::function<void(AIStreamEvent)> event,
                      std::function<void(QString)> failure, Scheduler& scheduler);
    void accept();
    void fail(const QString& message);
    void finished(Exchange* exchange);
    void writeAnswer(Exchange& exchange, const QByteArray& status, const QByteArray& body);
    void sendRest(Exchange& exchange);
    void call(const QJsonObject& params, std::function<void(std::optional<QJsonObject>, bool refused)> done);
    void takeTurn(std::function<void(bool granted)> granted);
    void releaseTurn();

    AIToolSession m_session;
    std::function<void(AIStreamEvent)> m_event;
    std::function<void(QString)> m_failure;
    Scheduler& m_scheduler;
    QString m_bearer;
    QString m_server;
    std::unique_ptr<TcpListener> m_listener;
    std::vector<std::shared_ptr<Exchange>> m_exchanges;
    bool m_stopped = false;
    qint64 m_calls = 0;
    qint64 m_spent = 0;
    bool m_invoking = false;
    std::deque<std::function<void(bool)>> m_waiting;
};

// Whether a request head is acceptable, and the body it announces; exposed for tests.
struct LoopbackRequestHead {
    qsizetype bodyStart = 0;
    qsizetype bodyLength = 0;
};
// Nothing while the head is incomplete; a refusal status, or the head.
std::optional<std::expected<LoopbackRequestHead, QByteArray>> readLoopbackRequestHead(const QByteArray& buffer,
                                                                                     const QString& bearer);
QByteArray loopbackResponse(const QByteArray& status, const QByteArray& body);

} // namespace kv
