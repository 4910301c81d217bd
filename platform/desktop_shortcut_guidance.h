#pragma once
// Where a Wayland session without the global-shortcuts portal leaves the launcher's shortcut:
// in the desktop's own keyboard settings, bound to the command that toggles the palette. What
// the user is told names the desktop's own place for it, and the command to copy.

#include <QString>

#include <expected>
#include <functional>
#include <optional>

class QObject;

namespace kv {

struct DesktopShortcutGuidance {
    // What to bind: the command line, or for sway the whole line of its configuration file.
    QString command;
    // Where and how, in the desktop's own words, for a place that shows `command` under it.
    QString place;
    // The same with `command` in its sentence, for a message of one paragraph.
    QString placeWithCommand;
    // GNOME: the shortcut the program can add to the desktop's own custom shortcuts itself, on
    // the user's word ("<Control>space"); empty where it cannot and the user binds it.
    QString addableBinding;
    // GNOME: the keys of the custom shortcut the desktop already runs the command with (as the
    // first-run window added it, "<Control>space"); empty when it has none.
    QString boundBinding;
    // The sentence shown where a shortcut cannot be registered: why, then `place`; where the
    // desktop already has one, where it is.
    QString reason() const;
    // The same, naming `command` in it: for a message that shows no command beside it.
    QString reasonWithCommand() const;
    friend bool operator==(const DesktopShortcutGuidance&, const DesktopShortcutGuidance&) = default;
};

enum class ShortcutDesktop { gnome, kde, sway, other };

// From XDG_CURRENT_DESKTOP (a colon-separated list) and whether sway's IPC socket is set.
ShortcutDesktop shortcutDesktopOf(const QString& currentDesktop, bool swaySocket);
ShortcutDesktop shortcutDesktopFromEnvironment();

// `program`: how the desktop starts this program ("kestrova", or its path when it is not on the
// PATH); `chord`: the shortcut as sway's bindsym spells it ("Ctrl+space"), for sway's line.
DesktopShortcutGuidance desktopShortcutGuidance(ShortcutDesktop desktop, const QString& program,
                                                const QString& chord = QStringLiteral("Ctrl+space"));

// Adds `guidance.command` under `guidance.addableBinding` to the desktop's own shortcuts, named
// after the program, or changes the entry it added before; the error is a sentence for the user.
// Starts a child and waits for it: off the main thread.
std::expected<void, QString> addDesktopShortcut(const DesktopShortcutGuidance& guidance);

// The program as a command line names it: bare when `PATH` finds this very file under its
// name, else its absolute path, quoted when it holds a space or a quote.
QString shortcutProgram(const QString& executablePath, const QString& path);

// Asks the session bus's portal whether it offers global shortcuts, for a process that shows the
// guidance without binding any itself (the settings window): `answer` gets the guidance for this
// desktop when the portal offers none, and none when it does; under GNOME a second time once
// its own shortcuts are read, with the one that runs the command. Main thread; never waits.
void probeDesktopShortcutGuidance(QObject* context, const QString& program,
                                  std::function<void(std::optional<DesktopShortcutGuidance>)> answer);

} // namespace kv
