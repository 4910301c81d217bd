#pragma once
// Telling the desktop that an application is being started, as its own launchers do: the
// window manager shows a busy pointer or a placeholder, and gives the new window the focus
// the user asked for when it maps (instead of opening it unfocused or behind).

#include <QString>

#include <memory>
#include <string>

namespace kv {

class WaylandSession;
class X11Session;

struct StartupLaunch {
    QString name;          // the application's name in the user's language
    QString icon;          // the Icon value
    QString binary;        // the program's file name
    QString wmClass;       // StartupWMClass, when the entry has one
    QString applicationID; // the desktop file's path
};

struct StartupSequence {
    std::string id;
    // "NAME=value" for the launched program's environment; empty when there is nothing to hand on.
    std::string environmentEntry;
};

class StartupNotification {
public:
    virtual ~StartupNotification() = default;
    // Announces a launch; the launched program's toolkit ends the sequence when its window maps.
    virtual StartupSequence begin(const StartupLaunch& launch) = 0;
    // The launch did not happen: the desktop stops waiting for a window.
    virtual void cancel(const StartupSequence& sequence) = 0;

    // _NET_STARTUP_INFO messages on the root window, the ID in DESKTOP_STARTUP_ID.
    static std::unique_ptr<StartupNotification> x11(X11Session& session);
    // An xdg-activation token in XDG_ACTIVATION_TOKEN; null where the compositor offers no
    // xdg_activation_v1.
    static std::unique_ptr<StartupNotification> wayland(WaylandSession& session);
};

// The text of a startup message ("new: ID=\"…\" NAME=\"…\"") with its values quoted; empty
// values are left out.
std::string startupMessage(const char* kind, std::initializer_list<std::pair<const char*, QString>> keys);

} // namespace kv
