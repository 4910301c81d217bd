#include "platform/linux/logind_lock_watcher.h"

#include "platform/linux/logind_notice_relay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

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

class LockNoticeRelay final : public LogindNoticeRelay {
    Q_OBJECT
public:
    using LogindNoticeRelay::LogindNoticeRelay;

    void lockedHintRead(bool locked)
    {
        if (auto* watcher = watch<LogindLockWatcher>())
            watcher->lockedHintRead(locked);
    }

public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        if (auto* watcher = watch<LogindLockWatcher>())
            watcher->propertiesChanged(interface, changed, invalidated);
    }
    void prepareForSleep(bool start)
    {
        if (auto* watcher = watch<LogindLockWatcher>())
            watcher->prepareForSleep(start);
    }
};

} // namespace

LogindLockWatcher::LogindLockWatcher() : m_path(sessionPath())
{
    // Made on the main thread as snippets or the hyper key start, which a hung system bus must not
    // hold; the notices still come here, and so does the start's read of LockedHint.
    connectLogindNotices<LockNoticeRelay>(this, [path = m_path](QDBusConnection& bus, LockNoticeRelay& relay) {
        bus.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), &relay,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(kService, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), &relay, SLOT(prepareForSleep(bool)));
        QDBusMessage get = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
        get << kSession << QStringLiteral("LockedHint");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        std::function<void(LockNoticeRelay&)> read;
        // The notices go another way (the bus's thread), and one newer than this answer may come first.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            read = [locked = reply.arguments().constFirst().value<QDBusVariant>().variant().toBool()](LockNoticeRelay& adopted) {
                adopted.lockedHintRead(locked);
            };
        return read;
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
