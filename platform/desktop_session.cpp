#include "platform/desktop_session.h"

#include <QCoreApplication>

namespace kv {

bool isWaylandDesktopSession()
{
    const QByteArray type = qgetenv("XDG_SESSION_TYPE").toLower();
    return type == "wayland" || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && type != "x11");
}

std::optional<QString> globalShortcutsUnavailableReason()
{
    if (isWaylandDesktopSession()) {
        return QCoreApplication::translate(
            "kv", "Global shortcuts don't work in a Wayland session. Open the palette through its "
                  "kestrova:// link from a shortcut of your desktop's own settings.");
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QCoreApplication::translate("kv", "Global shortcuts need an X11 desktop session.");
    return std::nullopt;
}

QString windowsUnavailableReason()
{
    if (isWaylandDesktopSession())
        return QCoreApplication::translate(
            "kv", "This Wayland compositor doesn't let apps list, move or focus other apps' windows. Window "
                  "commands work on X11 and in sway (through its IPC socket, SWAYSOCK).");
    return QCoreApplication::translate("kv", "Window commands need an X11 desktop.");
}

} // namespace kv
