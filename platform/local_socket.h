#pragma once
// Short messages between processes of one user over a Unix-domain socket at a path: a client
// connects, writes its message and ends its writing half; the listener hands over each message
// whole once its sender has ended it, writes the handler's answer back and closes. Every
// connection is served on its own: one that stays silent never holds up another. The program's
// single-instance hand-over uses it, so that the start does not load a network library for it.
// Main thread only.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

namespace kv {

// What any number of local processes may hold of a listener at once. A connection beyond
// `maxSenders` makes room by closing the one that has been silent longest; bytes held for all
// senders beyond `maxBufferedBytes` close the sender that holds the most; one that sends nothing
// for `idleTimeout` is closed. A closed sender's message is dropped, and it gets no answer.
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

    // One sender's whole message (possibly empty), after it ended its writing half; what it
    // answers is written back before the connection closes.
    std::function<QByteArray(const QByteArray& message)> onMessage;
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
// Connects to the listener at `path`, writes `message` and closes without waiting for an
// answer. Fails when none listens or the message could not be written within `timeoutMs`.
std::expected<void, QString> sendLocalMessage(const QString& path, const QByteArray& message, int timeoutMs);

struct LocalExchangeFailure {
    enum class Kind {
        // Nothing listens at the path (no socket, or nobody accepts on it).
        noListener,
        // The listener closed the connection without an answer: it went away, or dropped it.
        closedUnanswered,
        // No answer within the time.
        timedOut,
        // Anything else: the system's sentence.
        failed,
    };
    Kind kind;
    QString message;
};

// Connects, writes `message`, ends the writing half and reads the listener's answer until it
// closes, all within `timeoutMs`. The answer is never empty: an empty one is `closedUnanswered`.
std::expected<QByteArray, LocalExchangeFailure> exchangeLocalMessage(const QString& path, const QByteArray& message, int timeoutMs,
                                                                     qsizetype maxAnswerBytes = 4096);

} // namespace kv
