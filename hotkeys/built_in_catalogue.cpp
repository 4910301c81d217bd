/*
 * Answers whether an identifier names a built-in command, a system action or a window command, and
 * gives its title in the user's language. Three constant tables pair identifiers with English
 * titles. The yes-or-no checks and the title lookups search the table of their kind through
 * `find`, and the title lookups pass the hit on to `title` for translation. No call changes
 * anything or depends on an earlier one. `HotKeyAction` relies on these checks to decide which
 * identifiers it accepts.
 */
#include "hotkeys/built_in_catalogue.h"

#include <QCoreApplication>

#include <cstring>

namespace kv::hotkeys {
namespace {

// The ids here carry their `command:` prefix as part of the id, unlike those in the two tables
// below, so a command's id also serves unchanged as its entry id. Row order is visible outside:
// `HotKeyAction::builtInActions` lists commands in this order. A new row can take a shortcut at
// once unless `isBindableCommand` excludes it.
constexpr CatalogueItem kCommands[] = {
    {"command:ai-chat", "Quick AI"},
    {"command:ai-chat-window", "AI Chat"},
    {"command:fix-grammar", "Fix Grammar"},
    {"command:rewrite", "Rewrite"},
    {"command:translate", "Translate"},
    {"command:summarize", "Summarize"},
    {"command:calculator-history", "Calculator History"},
    {"command:clipboard-history", "Clipboard History"},
    {"command:paste-sequentially", "Paste Sequentially"},
    {"command:search-emoji", "Search Emoji & Symbols"},
    {"command:search-files", "Search Files"},
    {"command:search-menu-items", "Search Menu Bar Items"},
    {"command:switch-windows", "Switch Windows"},
    {"command:switch-windows-backwards", "Switch Windows Backwards"},
    {"command:open-camera", "Open Camera"},
    {"command:open-in-browser", "Open in Browser"},
    {"command:run-shell-command", "Run Shell Command"},
    {"command:create-custom-command", "Create Custom Command"},
    {"command:search-custom-commands", "Search Custom Commands"},
    {"command:define", "Define Word"},
    {"command:join-next-meeting", "Join Next Meeting"},
    {"command:my-schedule", "My Schedule"},
    {"command:create-event", "Create Event"},
    {"command:copy-meeting-link", "Copy Meeting Link"},
    {"command:open-in-calendar", "Open in Calendar"},
    {"command:show-notes", "Show Notes"},
    {"command:create-note", "Create Note"},
    {"command:search-notes", "Search Notes"},
    {"command:create-window-layout", "Create Window Layout"},
    {"command:capture-window-layout", "Create Layout from Current Windows"},
    {"command:switch-room", "Switch Room"},
    {"command:create-room", "Create Room"},
    {"command:switch-to-previous-room", "Switch to Previous Room"},
    {"command:tidy-current-room", "Tidy Current Room"},
    {"command:create-quicklink", "Create Quicklink"},
    {"command:search-quicklinks", "Search Quicklinks"},
    {"command:import-quicklinks", "Import Quicklinks"},
    {"command:export-quicklinks", "Export Quicklinks"},
    {"command:search-snippets", "Search Snippets"},
    {"command:create-snippet", "Create Snippet"},
    {"command:export-settings", "Export Backup"},
    {"command:import-settings", "Import Backup"},
    {"command:import-from-raycast", "Import from Raycast"},
    {"command:check-for-updates", "Check for Updates"},
    {"command:settings", "Kestrova Settings"},
    {"command:about", "About Kestrova"},
    {"command:support", "Support Kestrova"},
    {"command:quit", "Quit Kestrova"},
};

// These ids are bare. `HotKeyAction::entryID` puts `system-action:` in front and `fromEntryID`
// cuts it off again before looking here, so `sleep` travels as `system-action:sleep`.
constexpr CatalogueItem kSystemActions[] = {
    {"lock-screen", "Lock Screen"},
    {"sleep", "Sleep"},
    {"sleep-displays", "Sleep Displays"},
    {"restart", "Restart"},
    {"shut-down", "Shut Down"},
    {"log-out", "Log Out"},
    {"show-screen-saver", "Show Screen Saver"},
    {"play-pause", "Play / Pause"},
    {"next-track", "Next Track"},
    {"previous-track", "Previous Track"},
    {"toggle-mute", "Toggle Mute"},
    {"toggle-microphone-mute", "Toggle Microphone Mute"},
    {"volume-up", "Turn Volume Up"},
    {"volume-down", "Turn Volume Down"},
    {"set-volume", "Set Volume…"},
    {"volume-0", "Set Volume to 0%"},
    {"volume-25", "Set Volume to 25%"},
    {"volume-50", "Set Volume to 50%"},
    {"volume-75", "Set Volume to 75%"},
    {"volume-100", "Set Volume to 100%"},
    {"show-desktop", "Show Desktop"},
    {"toggle-system-appearance", "Toggle System Appearance"},
    {"toggle-stage-manager", "Toggle Stage Manager"},
    {"open-trash", "Open Trash"},
    {"empty-trash", "Empty Trash"},
    {"eject-all-disks", "Eject All Disks"},
    {"toggle-hidden-files", "Toggle Hidden Files"},
    {"hide-all-apps-except-frontmost", "Hide All Apps Except Frontmost"},
    {"unhide-all-hidden-apps", "Unhide All Hidden Apps"},
    {"quit-all-apps", "Quit All Applications"},
    {"dismiss-notifications", "Dismiss Notifications"},
    {"toggle-bluetooth", "Toggle Bluetooth"},
};

// Bare ids again, with `window-command:` as the prefix in entry ids. The id itself is also what an
// action's JSON holds, so renaming one makes `HotKeyAction::fromJson` refuse actions stored under
// the old name.
constexpr CatalogueItem kWindowCommands[] = {
    {"left-half", "Left Half"},
    {"right-half", "Right Half"},
    {"top-half", "Top Half"},
    {"bottom-half", "Bottom Half"},
    {"top-left-quarter", "Top Left Quarter"},
    {"top-right-quarter", "Top Right Quarter"},
    {"bottom-left-quarter", "Bottom Left Quarter"},
    {"bottom-right-quarter", "Bottom Right Quarter"},
    {"first-three-fourths", "First Three Fourths"},
    {"last-three-fourths", "Last Three Fourths"},
    {"first-third", "First Third"},
    {"center-third", "Center Third"},
    {"last-third", "Last Third"},
    {"first-two-thirds", "First Two Thirds"},
    {"last-two-thirds", "Last Two Thirds"},
    {"maximize", "Maximize"},
    {"almost-maximize", "Almost Maximize"},
    {"reasonable-size", "Reasonable Size"},
    {"maximize-height", "Maximize Height"},
    {"maximize-width", "Maximize Width"},
    {"center", "Center"},
    {"center-half", "Center Half"},
    {"center-two-thirds", "Center Two Thirds"},
    {"make-larger", "Make Larger"},
    {"make-smaller", "Make Smaller"},
    {"restore", "Restore Window"},
    {"move-left", "Move Left"},
    {"move-right", "Move Right"},
    {"move-up", "Move Up"},
    {"move-down", "Move Down"},
    {"move-to-left-edge", "Move to Left Edge"},
    {"move-to-right-edge", "Move to Right Edge"},
    {"move-to-top-edge", "Move to Top Edge"},
    {"move-to-bottom-edge", "Move to Bottom Edge"},
    {"next-display", "Move to Next Display"},
    {"previous-display", "Move to Previous Display"},
    {"toggle-fullscreen", "Toggle Fullscreen"},
    {"previous-space", "Switch to Previous Space"},
    {"next-space", "Switch to Next Space"},
};

// Scans from the top and returns a pointer into the table itself. The tables live as long as the
// program, so the pointer never dangles and the caller must not free it.
const CatalogueItem* find(std::span<const CatalogueItem> table, const QString& id)
{
    // Converted once, before the loop, and kept in a local because `constData()` points into this
    // array's own storage.
    const QByteArray utf8 = id.toUtf8();
    for (const auto& item : table) {
        // Compares text, not pointers, and case counts: `Sleep` does not find `sleep`, nor does
        // `volume-2` find `volume-25`.
        if (std::strcmp(item.id, utf8.constData()) == 0)
            return &item;
    }
    // An empty id ends here too, since no row has an empty id.
    return nullptr;
}

// The context `kv::hotkeys` and the English title together form the translation key, so rewording
// a title in a table also detaches it from its existing translations. Without a translation Qt
// returns the English text. The lookup runs on each call, so a title follows the translator
// installed at that moment.
QString title(const CatalogueItem& item)
{
    return QCoreApplication::translate("kv::hotkeys", item.title);
}

} // namespace

// The spans view the static arrays without copying, so they stay valid for the whole run.
std::span<const CatalogueItem> builtInCommands() { return kCommands; }
std::span<const CatalogueItem> systemActionTable() { return kSystemActions; }
std::span<const CatalogueItem> windowCommandTable() { return kWindowCommands; }

// Takes the id with its prefix: `command:quit` is known, plain `quit` is not. Being known is not
// the same as being bindable.
bool isCommandID(const QString& id) { return find(kCommands, id) != nullptr; }

bool isBindableCommand(const QString& id)
{
    // The catalogue test makes unknown ids unbindable, so callers need not check both.
    // `command:define` passes every test, while `command:quit` is in the catalogue and still gives
    // false.
    return isCommandID(id) && id != QLatin1String("command:open-in-browser")
           && id != QLatin1String("command:run-shell-command") && id != QLatin1String("command:quit");
}

// `command:define` gives the translation of "Define Word". Titles exist for the unbindable
// commands as well.
std::optional<QString> commandTitle(const QString& id)
{
    // The pointer doubles as the found test, so the table is searched once rather than once to
    // check and again to read.
    if (const auto* item = find(kCommands, id))
        return title(*item);
    return std::nullopt;
}

// Expects the bare id: `system-action:sleep` is not found here.
bool isSystemActionID(const QString& id) { return find(kSystemActions, id) != nullptr; }

std::optional<QString> systemActionName(const QString& id)
{
    if (const auto* item = find(kSystemActions, id))
        return title(*item);
    // An unknown id gives nullopt rather than an empty title, so the caller can tell it apart and
    // choose its own fallback.
    return std::nullopt;
}

// Bare id here as well, such as `left-half`.
bool isWindowCommandID(const QString& id) { return find(kWindowCommands, id) != nullptr; }

std::optional<QString> windowCommandName(const QString& id)
{
    if (const auto* item = find(kWindowCommands, id))
        return title(*item);
    return std::nullopt;
}

} // namespace kv::hotkeys
