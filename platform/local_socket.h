#pragma once
// Short one-way messages between processes of one user over a Unix-domain socket at a path: a
// client connects, writes its message and closes; the listener hands over each message whole
// once its sender has closed. The program's single-instance hand-over uses it, so that the start
// does not load a network library for it. Main thread only.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

namespace kv {

// What any number of local processes may hold of a listener at once. A connection beyond
// `maxSenders`, one that would take the bytes held for all senders beyond `maxBufferedBytes`,
// and one that sends nothing for `idleTimeout` are closed and their messages dropped.
struct LocalListenerLimits {
    int maxSenders = 32;
    qsizetype maxBufferedBytes = 4 * 1024 * 1024;
    std::chrono::milliseconds idleTimeout{3000};
};

class LocalMessageListener {
public:
    using Limits = LocalListenerLimits;

    // `maxMessageBytes`: a sender that writes more is cut off and its message dropped whole.
    explicit LocalMessageListener(qsizetype maxMessageBytes, Limits limits = Limits());
    ~LocalMessageListener();
    LocalMessageListener(const LocalMessageListener&) = delete;
    LocalMessageListener& operator=(const LocalMessageListener&) = delete;

    // Listens at `path`, replacing whatever file is there (the caller has made sure that no
    // listener answers at it). The socket file is removed again when the listener goes.
    std::expected<void, QString> listen(const QString& path);
    bool isListening() const;

    // One sender's whole message (possibly empty), after it closed its end.
    std::function<void(const QByteArray& message)> onMessage;
    // A sender that wrote more than the limit; nothing of its message is handed over.
    std::function<void()> onOversized;
    // A connection closed by the limits (too many senders, too many bytes held, idle).
    std::function<void()> onDropped;

    // Connections open now, and the bytes held for them.
    int senderCount() const;
    qsizetype bufferedBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whether a listener accepts connections at `path` now.
bool localListenerAnswers(const QString& path);
// Connects to the listener at `path`, writes `message` and closes. Fails when none listens or
// the message could not be written within `timeoutMs`.
std::expected<void, QString> sendLocalMessage(const QString& path, const QByteArray& message, int timeoutMs);

} // namespace kv
