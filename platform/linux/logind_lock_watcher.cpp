#include "platform/linux/logind_lock_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kv {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

LogindLockWatcher::LogindLockWatcher()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    m_path = id.isEmpty() ? QStringLiteral("/org/freedesktop/login1/session/auto")
                          : QStringLiteral("/org/freedesktop/login1/session/_3") + id; // object paths escape a leading digit
    if (!id.isEmpty() && !id.front().isDigit())
        m_path = QStringLiteral("/org/freedesktop/login1/session/") + id;
    bus.connect(kService, m_path, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get = QDBusMessage::createMethodCall(kService, m_path, kProperties, QStringLiteral("Get"));
    get << kSession << QStringLiteral("LockedHint");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            setLocked(reply.value().variant().toBool());
        call->deleteLater();
    });
}

void LogindLockWatcher::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface == kSession && changed.contains(QStringLiteral("LockedHint")))
        setLocked(changed.value(QStringLiteral("LockedHint")).toBool());
}

void LogindLockWatcher::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    if (onChange)
        onChange();
}

} // namespace kv
