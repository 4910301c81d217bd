/*
 * Reads the session and the desktop from environment variables, and from them picks Qt's platform
 * plugin and the sentences that tell the user what doesn't work here. Nothing is cached: each call
 * reads the environment again, so an answer follows the variables as they stand at that moment.
 * Functions that return an optional decide for themselves whether their limit applies. Those that
 * return a plain QString have a text for every session, so the caller must first know that the
 * feature is missing.
 */
#include "platform/desktop_session.h"

#include "platform/desktop_shortcut_guidance.h"

#include <QCoreApplication>

#include <clocale>
#include <langinfo.h>
#include <strings.h>

namespace kv {

// The session type outranks the display variables, and Wayland is tested before DISPLAY because
// XWayland sets DISPLAY too. With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0, the type "x11" gives
// x11, while no type at all gives wayland.
SessionKind currentSessionKind()
{
    // Lower case lets "Wayland" match as well. An unset variable gives an empty array, which
    // equals neither name and leaves the choice to the displays.
    const QByteArray type = qgetenv("XDG_SESSION_TYPE").toLower();
    if (type == "wayland" || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && type != "x11"))
        return SessionKind::wayland;
    // The type "x11" is not enough by itself: without a DISPLAY the result is none.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return SessionKind::x11;
    return SessionKind::none;
}

void useUtf8CharacterType()
{
    // Asks the locale in effect, not the environment, and takes both common spellings of the name
    // in any case.
    const auto isUtf8 = [] {
        const char* codeset = nl_langinfo(CODESET);
        return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
    };
    // A UTF-8 locale the user already has, such as de_DE.UTF-8, stays as it is.
    if (isUtf8())
        return;
    // A name that isn't installed makes setlocale return null and change nothing, so the next one
    // gets its turn. If none works, the function ends without an error and the character set is
    // still not UTF-8.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name) && isUtf8())
            return;
    }
}

void chooseQtPlatformForSession()
{
    // A variable that is set but empty counts as no choice by the user.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || currentSessionKind() != SessionKind::wayland)
        return;
    // This changes the process's own environment, so child processes that inherit it get the value
    // too.
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

bool isWaylandDesktopSession()
{
    return currentSessionKind() == SessionKind::wayland;
}

std::optional<QString> globalShortcutsUnavailableReason()
{
    // The switch has a case for each kind and no default, so a compiler can warn when a kind is
    // added. The return after it serves only values outside the enum.
    switch (currentSessionKind()) {
    case SessionKind::wayland:
        return QCoreApplication::translate(
            "kv", "Global shortcuts don't work in a Wayland session. Open the palette through its "
                  "kestrova:// link from a shortcut of your desktop's own settings.");
    case SessionKind::none: return QCoreApplication::translate("kv", "Global shortcuts need an X11 desktop session.");
    case SessionKind::x11: return std::nullopt;
    }
    return std::nullopt;
}

QString keyringManagerName()
{
    switch (shortcutDesktopFromEnvironment()) {
    case ShortcutDesktop::gnome: return QCoreApplication::translate("kv", "Passwords and Keys");
    case ShortcutDesktop::kde: return QCoreApplication::translate("kv", "KWallet Manager");
    case ShortcutDesktop::sway:
    case ShortcutDesktop::other: break;
    }
    return QCoreApplication::translate("kv", "your secret service's app (such as KeePassXC or GNOME Keyring)");
}

QString waylandKeywordsUnavailableReason()
{
    return QCoreApplication::translate("kv", "Snippet keywords don't expand in a Wayland session: Wayland shows no program the keys "
                                             "typed in other windows. Snippets still insert from the launcher.");
}

QString waylandTypingUnavailableReason()
{
    // On KDE the obstacle is a permission the user can grant by installing the program; elsewhere
    // it is a missing protocol, so the advice differs. The session kind isn't checked here.
    if (shortcutDesktopFromEnvironment() == ShortcutDesktop::kde)
        return QCoreApplication::translate("kv", "Kestrova can't type or paste into the active app here: KWin lets a program type only "
                                                 "when its installed desktop entry asks for it, and this copy of Kestrova isn't installed. "
                                                 "Install it with scripts/install.sh, or copy the text and paste it yourself with Ctrl+V.");
    return QCoreApplication::translate("kv", "Kestrova can't type or paste into the active app here: this Wayland compositor offers "
                                             "programs no virtual keyboard (sway and other wlroots compositors do). Copy the text "
                                             "and paste it yourself with Ctrl+V.");
}

QString waylandClipboardUnavailableReason()
{
    return QCoreApplication::translate("kv", "This Wayland compositor doesn't let programs watch the clipboard (it offers no "
                                             "data-control protocol; sway and other wlroots compositors do), so the history keeps "
                                             "only what Kestrova itself copies.");
}

QString xwaylandWindowsOnlyReason()
{
    return QCoreApplication::translate(
        "kv", "GNOME lets apps list, focus, move and resize only the windows of X11 programs (which run through "
              "XWayland): Wayland programs' windows aren't listed and can't be moved. Window commands work on every "
              "window on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.");
}

std::optional<QString> waylandFrontWindowUnmovableReason()
{
    // Both conditions are needed: GNOME on X11 has no such limit, and other Wayland compositors
    // have sentences of their own.
    if (!isWaylandDesktopSession() || shortcutDesktopFromEnvironment() != ShortcutDesktop::gnome)
        return std::nullopt;
    return QCoreApplication::translate(
        "kv", "GNOME doesn't let Kestrova move or resize Wayland programs' windows, only X11 programs' (which run "
              "through XWayland): move the window in front with Super+Left or Super+Right, or drag it. Window commands "
              "work on every window on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.");
}

std::optional<QString> waylandFrontMenusUnreadableReason()
{
    if (!isWaylandDesktopSession() || shortcutDesktopFromEnvironment() != ShortcutDesktop::gnome)
        return std::nullopt;
    return QCoreApplication::translate(
        "kv", "GNOME doesn't tell apps which Wayland program is in front, only which X11 program (which runs through "
              "XWayland), so only X11 programs' menus can be searched here. Menu search works on X11, in sway and in "
              "KDE Plasma.");
}

std::optional<QString> waylandWindowsLeftOutNote()
{
    if (!isWaylandDesktopSession() || shortcutDesktopFromEnvironment() != ShortcutDesktop::gnome)
        return std::nullopt;
    return QCoreApplication::translate("kv", "GNOME lets Kestrova arrange only X11 programs' windows: Wayland programs' "
                                             "windows are left out.");
}

// Goes from the narrowest case to the widest, so the order of the tests matters: GNOME with a
// window list, another Wayland compositor with one, Wayland without one, then the rest. The
// parameter counts only under Wayland: GNOME with windowsListed false gets the sentence that
// windows can't be listed at all, and an X11 session gets the last one either way.
QString windowsUnavailableReason(bool windowsListed)
{
    if (isWaylandDesktopSession() && windowsListed && shortcutDesktopFromEnvironment() == ShortcutDesktop::gnome)
        return xwaylandWindowsOnlyReason();
    if (isWaylandDesktopSession() && windowsListed)
        return QCoreApplication::translate(
            "kv", "This Wayland compositor lets apps list and focus other apps' windows, but not move or resize them. "
                  "Window commands work on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.");
    if (isWaylandDesktopSession())
        return QCoreApplication::translate(
            "kv", "This Wayland compositor doesn't let apps list, move or focus other apps' windows. Window "
                  "commands work on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.");
    return QCoreApplication::translate("kv", "Window commands need an X11 desktop.");
}

QString waylandFrontAppUnavailableReason()
{
    return QCoreApplication::translate("kv", "This Wayland compositor doesn't tell apps which app is in front, so its menus can't be "
                                             "searched. Menu search works on X11, in sway and in KDE Plasma.");
}

} // namespace kv
