#pragma once
// Short one-way messages between processes of one user over a Unix-domain socket at a path: a
// client connects, writes its message and closes; the listener hands over each message whole
// once its sender has closed. The program's single-instance hand-over uses it, so that the start
// does not load a network library for it. Main thread only.

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace kv {

class LocalMessageListener {
public:
    // `maxMessageBytes`: a sender that writes more is cut off and its message dropped whole.
    explicit LocalMessageListener(qsizetype maxMessageBytes);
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
