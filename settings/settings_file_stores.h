#pragma once
// What the settings file needs of the stores that later parts of the program own: the AI and
// quick-action settings, the hot-key shortcuts, the launcher's entry lists and visibility,
// and the window-management lists. Each owner provides one of these; tests use recording
// fakes. All calls run on the main thread.

#include "settings/settings_file_json.h"

#include "settings/values/ai_settings_types.h"
#include "platform/subscription.h"

#include <functional>
#include <optional>

namespace kv {

// A property of a store that is not AppSettings: its current value and its setter (which
// notifies that store's observers and persists the value).
template <typename T>
struct BoundProperty {
    std::function<T()> get;
    std::function<void(T)> set;
};

// The AI settings store's properties that the file shows.
struct AISettingsFileStore {
    BoundProperty<bool> webSearchEnabled, choicesEnabled, expandsReasoning, usageMenuBarEnabled, usageAlertsEnabled;
    BoundProperty<QString> systemPrompt;
    BoundProperty<bool> systemPromptEnabled;
    BoundProperty<AIRetention> retention;
    BoundProperty<AIOpensTo> opensTo;
    BoundProperty<AINewChatAfter> newChatAfter;
    BoundProperty<AIToolRounds> toolRounds;
    // Calls back after any of them changed.
    std::function<Subscription(std::function<void()>)> observe;
};

// The quick-action settings' target language (the other quick-action settings are left as
// they are when it is written).
struct QuickActionSettingsFileStore {
    BoundProperty<QString> targetLanguage;
    std::function<Subscription(std::function<void()>)> observe;
};

// The two actions whose shortcut the file carries directly.
enum class FileShortcutAction { togglePalette, dictation };

// The shortcut side shared by every key that asks for a shortcut: changes are queued by the
// writes and applied together by applyChanges() once the whole file is written.
class ShortcutSettingsFile {
public:
    struct Wanted {
        FileShortcutAction action;
        std::optional<QString> text; // nothing removes the shortcut
        QString label;
    };
    virtual ~ShortcutSettingsFile() = default;
    // The action's shortcut as settings-file text, or null.
    virtual SettingsFileJSON fileValue(FileShortcutAction action) const = 0;
    // Queues the change; returns the issues of a text that is not a bindable shortcut.
    virtual SettingsFileIssues resolve(const Wanted& wanted, SettingsFileKey key) = 0;
    // Applies and empties the queue, in order; a shortcut another action already runs on is
    // not applied and gives an issue for the key that asked for it.
    virtual SettingsFileIssues applyChanges() = 0;
    [[nodiscard]] virtual Subscription observe(std::function<void()> callback) = 0;
};

// Kinds of launcher entry that can be switched off as a whole.
enum class LauncherEntryKind { application, systemSettings, command, systemAction };

// The launcher part of the file: the four kind switches and the fifteen entry lists
// ("applications.apps", "systemSettings.panes", "systemActions.actions" and the built-in
// command lists by settings tab).
class LauncherSettingsFile {
public:
    virtual ~LauncherSettingsFile() = default;
    virtual bool kindEnabled(LauncherEntryKind kind) const = 0;
    virtual void setKindEnabled(bool enabled, LauncherEntryKind kind) = 0;
    virtual SettingsFileJSON readEntries(SettingsFileKey key) const = 0;
    // Shortcut changes are queued in the shared ShortcutSettingsFile.
    virtual SettingsFileIssues writeEntries(SettingsFileKey key, const SettingsFileJSON& value) = 0;
    // Applies entries that were waiting for apps or panes to appear, then the queued shortcuts.
    virtual SettingsFileIssues applyWaitingRecords() = 0;
    [[nodiscard]] virtual Subscription observe(std::function<void()> callback) = 0;
};

// The window-management values: "windowManagement.shortcuts" and ".aliases" (objects),
// ".customSizes", ".layouts" and ".rooms" (arrays).
class WindowManagementSettingsFile {
public:
    virtual ~WindowManagementSettingsFile() = default;
    virtual SettingsFileJSON read(SettingsFileKey key) const = 0;
    virtual SettingsFileIssues write(SettingsFileKey key, const SettingsFileJSON& value) = 0;
    [[nodiscard]] virtual Subscription observe(std::function<void()> callback) = 0;
};

} // namespace kv
