#pragma once
// One running Kestrova per user session. The running instance holds a lock file and listens on
// a private local socket, both in the session's runtime folder; a later start (a `kestrova
// kestrova://…` from a browser or a terminal) hands its URLs to it, waits until the instance has
// taken them, and exits. Only the lock says whether an instance runs: a process that was killed
// loses it at once, even while its socket still accepts for a moment. URLs received this way
// always count as coming from outside. Main thread only.

#include "app/command_line.h"
#include "platform/paths.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

class FileLock;
class LocalMessageListener;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // The most one client may send: a few links at their largest.
    static constexpr qsizetype maxMessageBytes = 1 << 20;
    // How long a start waits for the running instance to take its links.
    static constexpr int handOverTimeoutMs = 5000;

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // runtime folder/com.lornquist.kestrova/instance; the folder is made private (0700).
    static std::expected<QString, QString> socketPathFor(const Paths& paths);
    // The arguments that are links of the scheme, in order.
    static QStringList urlArguments(const QStringList& arguments, const QString& scheme);

    struct ForwardFailure {
        enum class Kind {
            // No instance listens, or the one that did went away before it took the links.
            noInstance,
            // The instance answered that it would not take them.
            refused,
            // The instance accepted the connection but did not answer in time.
            noAnswer,
        };
        Kind kind;
        QString message;
    };
    // Hands `urls` to a running instance and waits for its acknowledgement.
    static std::expected<void, ForwardFailure> forward(const QString& socketPath, const QStringList& urls,
                                                       int timeoutMs = handOverTimeoutMs);

    // What a start does: hand its links to the running instance, or become it.
    struct Start {
        enum class Outcome { handedOver, becameInstance, failed };
        Outcome outcome = Outcome::failed;
        // failed: the sentence for the user; becameInstance without a channel: why it runs
        // without single-instance hand-over.
        QString message;
        std::unique_ptr<InstanceChannel> channel;
    };
    static Start settle(const QString& socketPath, const QStringList& urls, int timeoutMs = handOverTimeoutMs);
    // The quick way of a start that has not built its toolkit yet: hands `urls` over when an
    // instance holds the lock and listens; nothing when none does (or one is still starting),
    // and the start then goes the whole way through `settle`.
    static std::optional<std::expected<void, ForwardFailure>> forwardIfRunning(const QString& socketPath, const QStringList& urls,
                                                                               int timeoutMs = handOverTimeoutMs);

    // Becomes the running instance: takes the lock, then listens, replacing a socket left by an
    // instance that ended. Fails while another instance holds the lock.
    std::expected<void, QString> listen();
    // Takes no more links (the program is quitting); the lock stays until the channel goes, so a
    // start meanwhile waits for this process to end rather than run beside it.
    void stopListening();
    // The lock outlives the channel and goes only with the process: whatever the rest of the
    // exit waits for, a later start never runs beside this one.
    void keepLockUntilExit();
    const QString& socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_socketPath + QStringLiteral(".lock"); }

    // Opens a link another start handed over, in place of urlReceived: false when the program
    // refuses it (it has shown the user why), and the start then hears that it was refused,
    // with `refusalMessage`, and exits 1.
    std::function<bool(const QString& url)> openLink;
    // What a start prints when the running instance refused one of its links.
    static QString refusalMessage();

Q_SIGNALS:
    void urlReceived(const QString& url);
    // A palette verb of the command line (`kestrova toggle`), which no link can look like.
    void paletteCommandReceived(kv::PaletteCommand command);
    // A later start without links: the user launched Kestrova again.
    void reopenRequested();

private:
    // Takes the instance lock without waiting; false while another process holds it.
    std::expected<bool, QString> takeLock();
    QByteArray receive(const QByteArray& message);

    QString m_socketPath;
    std::unique_ptr<FileLock> m_lock;
    std::unique_ptr<LocalMessageListener> m_listener;
};

} // namespace kv
