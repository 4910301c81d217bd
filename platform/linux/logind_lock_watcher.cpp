#include "platform/linux/logind_lock_watcher.h"

#include "platform/async.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>
#include <QThread>

#include <optional>

namespace kv {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QString sessionPath()
{
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        return QStringLiteral("/org/freedesktop/login1/session/auto");
    // Object paths escape a leading digit.
    if (id.front().isDigit())
        return QStringLiteral("/org/freedesktop/login1/session/_3") + id;
    return QStringLiteral("/org/freedesktop/login1/session/") + id;
}

// Takes logind's notices for a watcher on the watcher's thread, and goes with it. Made and
// connected on a thread of its own, then handed to the watcher's thread: the watcher may go
// while the bus is being connected, and nothing on that thread touches it then.
class LockNoticeRelay final : public QObject {
    Q_OBJECT
public:
    explicit LockNoticeRelay(QPointer<LogindLockWatcher> watcher) : m_watcher(std::move(watcher)) {}

    // On the watcher's thread: kept by the watcher, or gone when it went meanwhile.
    void adopt()
    {
        if (m_watcher)
            setParent(m_watcher.data());
        else
            deleteLater();
    }

    void lockedHintRead(bool locked)
    {
        if (m_watcher)
            m_watcher->lockedHintRead(locked);
    }

public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        if (m_watcher)
            m_watcher->propertiesChanged(interface, changed, invalidated);
    }
    void prepareForSleep(bool start)
    {
        if (m_watcher)
            m_watcher->prepareForSleep(start);
    }

private:
    QPointer<LogindLockWatcher> m_watcher;
};

} // namespace

LogindLockWatcher::LogindLockWatcher() : m_path(sessionPath())
{
    // Connecting to the system bus waits for the bus to answer, and a match on logind's name asks
    // the bus who owns it: a slow or hung system bus would hold this thread (the main one). All of
    // it happens on a thread of its own; the notices still come here.
    startOwnThread([watcher = QPointer<LogindLockWatcher>(this), home = thread(), path = m_path] {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        auto* relay = new LockNoticeRelay(watcher);
        relay->moveToThread(home);
        bus.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), relay,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(kService, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), relay, SLOT(prepareForSleep(bool)));
        QDBusMessage get = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
        get << kSession << QStringLiteral("LockedHint");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        std::optional<bool> locked;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            locked = reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
        // The relay is adopted only with the answer: until then nothing but this call frees it,
        // whereas a watcher that goes after the adoption takes its relay with it, and the answer
        // may come seconds later. The notices go another way (the bus's thread), and one newer
        // than this answer may come first.
        QMetaObject::invokeMethod(relay, [relay, locked] {
            relay->adopt();
            if (locked)
                relay->lockedHintRead(*locked);
        }, Qt::QueuedConnection);
    });
}

void LogindLockWatcher::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != kSession)
        return;
    if (changed.contains(QStringLiteral("LockedHint"))) {
        m_lockedHintNoticed = true;
        set(m_locked, changed.value(QStringLiteral("LockedHint")).toBool());
    }
    if (changed.contains(QStringLiteral("Active")))
        set(m_active, changed.value(QStringLiteral("Active")).toBool());
}

void LogindLockWatcher::prepareForSleep(bool start)
{
    set(m_asleep, start);
}

void LogindLockWatcher::lockedHintRead(bool locked)
{
    // Every change of the hint is told; the notices that came before the read's answer told the
    // value it read, and those after it are newer than it.
    if (!m_lockedHintNoticed)
        set(m_locked, locked);
}

void LogindLockWatcher::set(bool& field, bool value)
{
    if (field == value)
        return;
    field = value;
    if (onChange)
        onChange();
}

} // namespace kv

#include "logind_lock_watcher.moc"
