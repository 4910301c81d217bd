#pragma once
// WebSocket client connections of extension scripts ("websocket" host calls): open, send,
// receive, ping and close, over QWebSocket on the main thread. Qt WebSockets is a module loaded
// at the first connection (web_socket_client.h); without it opening fails with moduleMissing().

#include "extensions/runtime/extension_runtime.h"
#include "extensions/runtime/render_tree.h"

#include <QObject>

#include <deque>
#include <map>
#include <memory>

namespace kv::extensions {

class ExtensionWebSocketBridge : public QObject {
    Q_OBJECT
public:
    // `modulePath`: the WebSocket module's file; empty for the one beside the program.
    // The largest message a connection takes. The messages the script has not taken yet may
    // hold four times as much (as text, binary data as base64): past that, a server that sends
    // faster than the script reads would fill memory.
    static constexpr qint64 kMaxMessageBytes = qint64(64) * 1024 * 1024;

    explicit ExtensionWebSocketBridge(QObject* parent = nullptr, QString modulePath = {});
    ~ExtensionWebSocketBridge() override;

    void handle(const QString& method, std::vector<RenderValue> args, HostCallReply reply);
    void closeAll();

    static QString badURL(const QString& text) { return QStringLiteral("Invalid WebSocket URL: ") + text; }
    static QString closedError() { return QStringLiteral("The WebSocket is closed."); }
    static QString moduleMissing()
    {
        return QStringLiteral("WebSockets are not available: Kestrova's WebSocket module could not be loaded.");
    }
    static std::optional<qint64> intArgument(const RenderValue* value);
    static QString unreadError()
    {
        return QStringLiteral("Kestrova closed the WebSocket: the server sent more than the extension read.");
    }

    // Tests lower it.
    void setMaxMessageBytes(qint64 bytes) { m_maxMessageBytes = bytes; }

private:
    struct Connection;
    void open(const RenderValue& options, HostCallReply reply);
    void receive(qint64 id, HostCallReply reply);
    void hold(Connection& connection, QJsonObject message, qint64 bytes);
    void deliver(Connection& connection);

    QString m_modulePath;
    qint64 m_maxMessageBytes = kMaxMessageBytes;
    std::map<qint64, std::shared_ptr<Connection>> m_connections;
    qint64 m_nextId = 1;
};

} // namespace kv::extensions
