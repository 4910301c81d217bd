#pragma once
// One running Kestrova per user session. The first instance listens on a private local socket
// in the session's runtime folder; a later start (a `kestrova kestrova://…` from a browser or a
// terminal) hands its URLs to it and exits. URLs received this way always count as coming from
// outside. Main thread only.

#include "platform/paths.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

namespace kv {

class LocalMessageListener;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // The most one client may send: a few links at their largest.
    static constexpr qsizetype maxMessageBytes = 1 << 20;

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // runtime folder/com.lornquist.kestrova/instance; the folder is made private (0700).
    static std::expected<QString, QString> socketPathFor(const Paths& paths);
    // The arguments that are links of the scheme, in order.
    static QStringList urlArguments(const QStringList& arguments, const QString& scheme);

    // Hands `urls` to a running instance. Fails when none is listening.
    static std::expected<void, QString> forward(const QString& socketPath, const QStringList& urls, int timeoutMs = 2000);

    // Becomes the running instance; a socket left by an instance that crashed is replaced, one
    // that answers is not.
    std::expected<void, QString> listen();
    const QString& socketPath() const { return m_socketPath; }

Q_SIGNALS:
    void urlReceived(const QString& url);
    // A later start without links: the user launched Kestrova again.
    void reopenRequested();

private:
    void receive(const QByteArray& message);

    QString m_socketPath;
    std::unique_ptr<LocalMessageListener> m_listener;
};

} // namespace kv
