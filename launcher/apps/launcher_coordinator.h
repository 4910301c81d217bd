#pragma once
// The one place where a chosen launcher entry runs: the visit is recorded first, then the entry
// goes to the feature that owns its kind. Features are reached through small interfaces that
// the application core hands out when an entry runs, so a feature that is created lazily (or
// not at all in a test) is only asked for when it is needed. Main thread only.

#include "launcher/app_entry.h"
#include "settings/values/launcher_settings_types.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kv {

class AppLauncher;
class LauncherRankingStore;

// Argument name to typed text; empty values are never passed.
using LauncherArguments = std::map<QString, QString>;

// Where a snippet goes: an editor of this program's own window that had focus before the
// palette, or the application that was active before it.
struct LauncherPasteTarget {
    enum class Kind { ownEditor, external };
    Kind kind = Kind::external;
    quintptr window = 0;   // ownEditor: the program's window
    std::int64_t pid = 0;  // external: the application's process
    QString bundleID;      // external: its desktop-file ID, when known
    friend bool operator==(const LauncherPasteTarget&, const LauncherPasteTarget&) = default;
};

// What the palette offers the coordinator.
class LauncherPalette {
public:
    virtual ~LauncherPalette() = default;
    // Ends the menu-search session, then the window-switch session, then hides the palette
    // window, giving focus back (to the program's own previous window when it is visible, else
    // to the previously active application) only when asked to.
    virtual void hide(bool focusBack) = 0;
    // The desktop entry (resolved path) of the application that was active before the palette.
    virtual std::optional<QString> previousApplicationPath() const = 0;
    virtual std::optional<LauncherPasteTarget> pasteTarget() const = 0;
    // Typed argument values, keyed by entry id, U+0001 and the argument's name.
    virtual const std::map<QString, QString>& commandArguments() const = 0;
};

// Runs a built-in command (the command table lives with the application core).
class BuiltInCommandRunner {
public:
    virtual ~BuiltInCommandRunner() = default;
    virtual void runCommand(CommandID command) = 0;
    // Opens the program's settings on a tab (the rows that lead to a settings pane); false when
    // this process has no settings window to open.
    virtual bool openSettingsTab(const QString& tab)
    {
        (void)tab;
        return false;
    }
};

class QuickActionEntryRunner {
public:
    virtual ~QuickActionEntryRunner() = default;
    virtual void runEntry(const QString& entryID) = 0;
};

class CustomCommandEntryRunner {
public:
    virtual ~CustomCommandEntryRunner() = default;
    virtual void runCommand(const QString& id, const LauncherArguments& arguments) = 0;
    // How many arguments ("$1", "$2", …) the command takes; nothing when it no longer exists.
    virtual std::optional<int> argumentCount(const QString& entryID) const = 0;
};

class SystemActionEntryRunner {
public:
    virtual ~SystemActionEntryRunner() = default;
    // False when the entry id names no system action.
    virtual bool perform(const QString& entryID) = 0;
};

class WindowCommandEntryRunner {
public:
    virtual ~WindowCommandEntryRunner() = default;
    // False when the entry id names no window command.
    virtual bool run(const QString& entryID) = 0;
    // False when there is no custom window size with that id.
    virtual bool applyCustomSize(const QString& id) = 0;
};

class WindowLayoutEntryRunner {
public:
    virtual ~WindowLayoutEntryRunner() = default;
    virtual void apply(const QString& id) = 0;
};

class RoomEntryRunner {
public:
    virtual ~RoomEntryRunner() = default;
    virtual void enter(const QString& id) = 0;
};

class QuicklinkEntryRunner {
public:
    virtual ~QuicklinkEntryRunner() = default;
    virtual void openQuicklink(const QString& id, bool forceDefaultApplication, const LauncherArguments& arguments) = 0;
    // The quicklink's argument values from the palette's typed values; nothing when it is gone.
    virtual std::optional<LauncherArguments> arguments(const QString& id,
                                                       const std::map<QString, QString>& commandArguments) const = 0;
};

class AppleShortcutEntryRunner {
public:
    virtual ~AppleShortcutEntryRunner() = default;
    virtual void run(const QString& id) = 0;
};

class ExtensionCommandEntryRunner {
public:
    virtual ~ExtensionCommandEntryRunner() = default;
    virtual void launch(const AppEntry& entry, const LauncherArguments& arguments) = 0;
    // The names of the command's declared arguments; nothing when the command is gone.
    virtual std::optional<QStringList> argumentNames(const AppEntry& entry) const = 0;
    virtual std::optional<QUrl> deepLink(const AppEntry& entry, const LauncherArguments& arguments) const = 0;
};

class MeetingEntryRunner {
public:
    virtual ~MeetingEntryRunner() = default;
    // False when the event no longer exists.
    virtual bool join(const QString& eventID) = 0;
};

class SnippetEntryInserter {
public:
    virtual ~SnippetEntryInserter() = default;
    virtual void insert(const QString& snippetID, const std::optional<LauncherPasteTarget>& target) = 0;
};

// The features behind the entry kinds, asked for when an entry runs; nothing for a feature the
// process does not have.
class LauncherFeatures {
public:
    virtual ~LauncherFeatures() = default;
    virtual LauncherPalette* palette() = 0;
    virtual BuiltInCommandRunner* builtInCommands() { return nullptr; }
    virtual QuickActionEntryRunner* quickActions() { return nullptr; }
    virtual CustomCommandEntryRunner* customCommands() { return nullptr; }
    virtual SystemActionEntryRunner* systemActions() { return nullptr; }
    virtual WindowCommandEntryRunner* windowCommands() { return nullptr; }
    virtual WindowLayoutEntryRunner* windowLayouts() { return nullptr; }
    virtual RoomEntryRunner* rooms() { return nullptr; }
    virtual QuicklinkEntryRunner* quicklinks() { return nullptr; }
    virtual AppleShortcutEntryRunner* appleShortcuts() { return nullptr; }
    virtual ExtensionCommandEntryRunner* extensions() { return nullptr; }
    virtual MeetingEntryRunner* meetings() { return nullptr; }
    virtual SnippetEntryInserter* snippets() { return nullptr; }
    // The program's deep link of an entry id with its argument values, when it has one.
    virtual std::optional<QUrl> deepLink(const QString& entryID, const LauncherArguments& arguments)
    {
        (void)entryID;
        (void)arguments;
        return std::nullopt;
    }
    // The user chose an entry or a command to run: what it asks or reports answers them.
    virtual void commandChosen() {}
    // Opens a web address or file with the desktop's default handler.
    virtual void openURL(const QUrl& url) = 0;
    // A launch that failed, as a sentence for the message HUD.
    virtual void showFailure(const QString& message) = 0;
    // An entry whose feature this program does not have: the user hears which one.
    virtual void showUnavailable(const QString& name) { showFailure(featureUnavailableMessage(name)); }

    static QString featureUnavailableMessage(const QString& name);
};

class LauncherCoordinator {
public:
    LauncherCoordinator(LauncherRankingStore& ranking, AppLauncher& applications, LauncherFeatures& features);

    void activate(const AppEntry& entry, const std::optional<QString>& query, const LauncherArguments& arguments);
    void runCommand(CommandID command);
    LauncherArguments inlineArguments(const AppEntry& entry) const;
    std::optional<QUrl> copyDeepLink(const AppEntry& entry) const;
    void reveal(const AppEntry& entry);
    void quitApplication(const AppEntry& entry, bool force);
    void relaunchApplication(const AppEntry& entry);
    // One of the application's desktop actions (its Actions=), counted as a use of it.
    void runDesktopAction(const AppEntry& entry, const QString& action);

    // The key of a typed argument value in the palette state.
    static QString argumentKey(const QString& entryID, const QString& name);
    static QString revealFailureMessage();

private:
    void hidePalette(bool focusBack);
    void openApplication(const AppEntry& entry);

    LauncherRankingStore& m_ranking;
    AppLauncher& m_applications;
    LauncherFeatures& m_features;
    // Answers that arrive later (the file manager's) hold the coordinator through this.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
