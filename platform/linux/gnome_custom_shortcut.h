#pragma once
// GNOME's own custom keyboard shortcuts (Settings → Keyboard → View and Customise Shortcuts →
// Custom Shortcuts), where a Wayland session binds a command to keys for programs that cannot
// grab any. Written through the desktop's gsettings tool, so the entry is the same one GNOME
// Settings edits and shows. The calls start a child and wait for it: run them off the main thread.

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace kv {

struct GnomeCustomShortcut {
    QString name;
    QString command;
    // GNOME's accelerator form: "<Control>space".
    QString binding;
    friend bool operator==(const GnomeCustomShortcut&, const GnomeCustomShortcut&) = default;
};

// The settings path of the one entry the program keeps there: added once, changed in place after.
QString gnomeCustomShortcutPath();

// The paths of "custom-keybindings" as `gsettings get` prints them ("@as []" when there are none,
// "['/org/…/custom0/', …]" otherwise); nothing when the text is not such a list.
std::optional<QStringList> parseGnomeKeybindingList(const QString& printed);
// The list in the form `gsettings set` takes.
QString gnomeKeybindingListText(const QStringList& paths);
// "Ctrl+Space", "Ctrl+Alt+K" as GNOME writes them ("<Control>space", "<Control><Alt>k");
// nothing for a chord GNOME's syntax cannot say.
std::optional<QString> gnomeAcceleratorFor(const QString& chord);

// Whether this computer has GNOME's keyboard shortcut settings (their schema is installed).
bool gnomeCustomShortcutsAvailable();
// Adds the entry, or changes it when it is there; the error is a sentence for the user.
std::expected<void, QString> setGnomeCustomShortcut(const GnomeCustomShortcut& shortcut);
// The program's entry as GNOME has it now; nothing when there is none or it can't be read.
std::optional<GnomeCustomShortcut> readGnomeCustomShortcut();

} // namespace kv
