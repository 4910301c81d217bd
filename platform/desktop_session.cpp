#include "platform/desktop_session.h"

#include <QCoreApplication>

namespace kv {

std::optional<QString> globalShortcutsUnavailableReason()
{
    const QByteArray type = qgetenv("XDG_SESSION_TYPE").toLower();
    if (type == "wayland" || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && type != "x11")) {
        return QCoreApplication::translate(
            "kv", "Global shortcuts don't work in a Wayland session. Open the palette through its "
                  "kestrova:// link from a shortcut of your desktop's own settings.");
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QCoreApplication::translate("kv", "Global shortcuts need an X11 desktop session.");
    return std::nullopt;
}

} // namespace kv
