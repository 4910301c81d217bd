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
    bus.connect(kService, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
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
    if (interface != kSession)
        return;
    if (changed.contains(QStringLiteral("LockedHint")))
        setLocked(changed.value(QStringLiteral("LockedHint")).toBool());
    if (changed.contains(QStringLiteral("Active")))
        set(m_active, changed.value(QStringLiteral("Active")).toBool());
}

void LogindLockWatcher::prepareForSleep(bool start)
{
    set(m_asleep, start);
}

void LogindLockWatcher::setLocked(bool locked)
{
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
