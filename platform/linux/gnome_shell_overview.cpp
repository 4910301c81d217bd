#include "platform/linux/gnome_shell_overview.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace kv {

void leaveGnomeShellOverview(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"), QVariant::fromValue(QDBusVariant(false))});
    // No answer is awaited: a shell that is not there, or an overview already closed, is fine.
    call.setAutoStartService(false);
    bus.asyncCall(call);
}

} // namespace kv
