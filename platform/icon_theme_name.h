#pragma once
// The name of the desktop's icon theme ("Adwaita", "breeze", …). On Linux: the freedesktop
// settings portal, GNOME's "org.gnome.desktop.interface" "icon-theme" or KDE's
// "org.kde.kdeglobals.Icons" "Theme", read without blocking and followed as it changes.
// Where no portal answers, the name stays unknown and callers use their fallback theme.

#include "platform/subscription.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

class IconThemeNameSource {
public:
    virtual ~IconThemeNameSource() = default;
    // Nothing until (and unless) the desktop has answered.
    virtual std::optional<QString> themeName() const = 0;
    // Called on the main thread when the answer arrives or the theme changes.
    [[nodiscard]] virtual Subscription observe(std::function<void(const QString&)> callback) = 0;

    // The portal on the session bus.
    static std::unique_ptr<IconThemeNameSource> portal();
    // The portal on the bus at `address` (tests run their own bus).
    static std::unique_ptr<IconThemeNameSource> portalOnBus(const QString& address);
    // The XSETTINGS manager of the X server at `display` (empty: $DISPLAY), followed through
    // its property changes and its replacement by another daemon.
    static std::unique_ptr<IconThemeNameSource> xsettings(const QString& display = {});
    // What the desktop says: in an X11 session XSETTINGS' answer when a settings daemon gives
    // one, else the portal's; in a Wayland session the portal's first.
    static std::unique_ptr<IconThemeNameSource> desktop();
};

// `raw` as a theme name: one folder name below an icons folder; none for anything else.
std::optional<QString> iconThemeFolderName(const QString& raw);

} // namespace kv
