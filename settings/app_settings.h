#pragma once
// The application settings: 104 observable settings, each kept in user defaults under its
// key. Every assignment writes the key at once (even when the value did not change); the
// observers of a setting hear of it only when its value really changed, after the new value
// is in place and written. Reading never fails: a missing or unusable stored value gives the
// setting's default. The object never watches user defaults itself: reload() brings it in
// step after the other process changed the shared domain. Main thread only.
//
//   settings.clipboardEnabled.value();
//   settings.clipboardEnabled.set(false);
//   auto sub = settings.clipboardEnabled.observe([](bool on) { ... });

#include "platform/observable.h"
#include "platform/subscription.h"

#include "settings/setting_value_types.h"
#include "settings/values/ai_settings_types.h"
#include "settings/values/calc_settings_types.h"
#include "settings/values/calendar_types.h"
#include "settings/values/clipboard_types.h"
#include "settings/values/dictation_types.h"
#include "settings/values/emoji_types.h"
#include "settings/values/extension_package_manager.h"
#include "settings/values/hot_key_settings_types.h"
#include "settings/values/hyper_key_types.h"
#include "settings/values/interface_size.h"
#include "settings/values/launcher_settings_types.h"
#include "settings/values/snippet_types.h"
#include "settings/values/sync_types.h"
#include "settings/values/window_management_types.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class UserDefaults;
class LoginItem;
class AppSettings;

using PalettePositions = std::map<QString, std::vector<double>>;

// The 105 settings in declaration order: X(type, name).
#define KV_APP_SETTINGS(X)                                                  \
    X(QStringList, searchScopes)                                            \
    X(bool, launcherShowsSuggestions)                                       \
    X(SearchSensitivity, rootSearchSensitivity)                             \
    X(bool, clipboardEnabled)                                               \
    X(bool, clipboardTextSearchEnabled)                                     \
    X(ClipboardRetention, clipboardRetention)                               \
    X(QStringList, clipboardDisabledApps)                                   \
    X(ClipboardDefaultAction, clipboardDefaultAction)                       \
    X(bool, launchAtLogin)                                                  \
    X(bool, showInMenuBar)                                                  \
    X(bool, automaticallyCheckForUpdates)                                   \
    X(HyperKeyPhysicalKey, hyperKey)                                        \
    X(bool, hyperKeyIncludesShift)                                          \
    X(HyperKeyQuickPress, hyperKeyQuickPress)                               \
    X(bool, hyperKeySecureInputCompatibility)                               \
    X(EmojiSkinTone, emojiSkinTone)                                         \
    X(EmojiGridColumns, emojiGridColumns)                                   \
    X(PopToRootTimeout, popToRootTimeout)                                   \
    X(EscapeKeyBehavior, escapeKeyBehavior)                                 \
    X(AppAppearance, appearance)                                            \
    X(AppLanguage, language)                                                \
    X(CalcNumberStyle, calcNumberStyle)                                     \
    X(InterfaceSize, interfaceSize)                                         \
    X(bool, compactMode)                                                    \
    X(std::vector<CommandID>, compactBarCommands)                           \
    X(bool, openOnCursorScreen)                                             \
    X(std::optional<QString>, autoSwitchInputSourceID)                      \
    X(bool, paletteDraggable)                                               \
    X(bool, animationsEnabled)                                              \
    X(IconStyle, iconStyle)                                                 \
    X(PalettePositions, palettePositions)                                   \
    X(std::set<QString>, paletteExpandedCenterDisplays)                     \
    X(bool, fileSearchEnabled)                                              \
    X(QStringList, fileSearchScopes)                                        \
    X(QStringList, fileSearchIgnorePatterns)                                \
    X(QStringList, fileSearchRemovedDefaultPatterns)                        \
    X(bool, fileSearchShowInLauncher)                                       \
    X(bool, fileSearchIncludesHiddenFiles)                                  \
    X(bool, notesEnabled)                                                   \
    X(bool, dictationEnabled)                                               \
    X(DictationMode, dictationMode)                                         \
    X(DictationModel, dictationModel)                                       \
    X(std::optional<QString>, dictationMicrophone)                          \
    X(DictationDestination, dictationDestination)                           \
    X(bool, dictationAdaptsCapitalization)                                  \
    X(bool, dictationLiveInsertion)                                         \
    X(bool, dictationPlaysSounds)                                           \
    X(DictationIdleRelease, dictationIdleRelease)                           \
    X(std::optional<QString>, dictationLanguage)                            \
    X(bool, notesRendersMarkdown)                                           \
    X(bool, notesShowsFormattingBar)                                        \
    X(bool, notesShowsInMenuBar)                                            \
    X(std::optional<QString>, notesFolder)                                  \
    X(bool, mcpEnabled)                                                     \
    X(bool, aiEnabled)                                                      \
    X(bool, customCommandsEnabled)                                          \
    X(bool, customCommandsShowInLauncher)                                   \
    X(bool, snippetsEnabled)                                                \
    X(bool, quickActionsEnabled)                                            \
    X(bool, snippetsShowInLauncher)                                         \
    X(std::optional<QString>, snippetsFolder)                               \
    X(SnippetDefaultAction, snippetDefaultAction)                           \
    X(bool, navigationEnabled)                                              \
    X(QStringList, menuSearchDisabledApps)                                  \
    X(bool, menuSearchShowsAppleMenu)                                       \
    X(bool, extensionsEnabled)                                              \
    X(bool, extensionsShowInLauncher)                                       \
    X(ExtensionPackageManager, extensionPackageManager)                     \
    X(QStringList, extensionCustomSearchPaths)                              \
    X(bool, calendarEnabled)                                                \
    X(bool, calendarShowInLauncher)                                         \
    X(CalendarLauncherLimit, calendarLauncherLimit)                         \
    X(MeetingSpan, calendarSpan)                                            \
    X(JoinWindow, joinWindowMinutes)                                        \
    X(bool, autoJoinMeetings)                                               \
    X(bool, autoJoinConfirms)                                               \
    X(bool, autoJoinNamedProvidersOnly)                                     \
    X(bool, cameraPreview)                                                  \
    X(std::optional<QString>, meetingBrowserBundleID)                       \
    X(MenuBarEvents, menuBarEvents)                                         \
    X(CalendarMenuBarDisplay, calendarMenuBarDisplay)                       \
    X(bool, menuBarLinkedEventsOnly)                                        \
    X(bool, calendarMenuBarHidesWhenEmpty)                                  \
    X(HideCurrentEvent, hideCurrentEvent)                                   \
    X(bool, windowManagementEnabled)                                        \
    X(bool, windowManagementShowInLauncher)                                 \
    X(std::int64_t, windowGap)                                              \
    X(bool, windowLayoutsShowInLauncher)                                    \
    X(bool, windowRoomsShowInLauncher)                                      \
    X(WindowCycle, windowCycle)                                             \
    X(bool, windowWrapsDisplays)                                            \
    X(bool, windowKeepsProportions)                                         \
    X(bool, quicklinksEnabled)                                              \
    X(bool, quicklinksShowInLauncher)                                       \
    X(bool, appleShortcutsEnabled)                                          \
    X(bool, quicklinkOpensNewWindow)                                        \
    X(bool, quicklinkPassesSelectedText)                                    \
    X(bool, quicklinkConfirmsBeforeDelete)                                  \
    X(bool, supportRemindersEnabled)                                        \
    X(bool, settingsFileEnabled)                                            \
    X(bool, iCloudSyncEnabled)                                              \
    X(std::set<SyncCategory>, iCloudSyncDisabledCategories)                 \
    X(std::set<SyncCategory>, iCloudSyncOptedInCategories)                  \
    X(QStringList, allowedDeepLinks)                                        \
    X(QStringList, terminalWindowClasses)

enum class SettingID {
#define KV_SETTING_ID(T, name) name,
    KV_APP_SETTINGS(KV_SETTING_ID)
#undef KV_SETTING_ID
};
inline constexpr int kSettingCount = 105;

// The user-defaults key of a setting; empty for launchAtLogin, which has none.
QString settingKey(SettingID id);
// The folders searched for applications besides the desktop's own (the XDG data folders'
// "applications", always searched): the folder where the user keeps AppImages.
QStringList defaultSearchScopes();
// The property name ("searchScopes").
QString settingName(SettingID id);

// One setting of AppSettings.
template <typename T>
class Setting {
public:
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    const T& value() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }
    SettingID id() const { return m_id; }

    // Writes the key every time; notifies this setting's observers only on a real change.
    void set(T value);
    // An in-place change behaves as the assignment of the changed value.
    template <typename F>
    void modify(F&& change)
    {
        T copy = m_value;
        change(copy);
        set(std::move(copy));
    }

    // After a real change, with the new value in place and written.
    [[nodiscard]] Subscription observe(std::function<void(const T&)> callback)
    {
        return m_observers.add(std::move(callback));
    }
    // Just before a real change, with the value that is about to be replaced.
    [[nodiscard]] Subscription observeWillChange(std::function<void(const T&)> callback)
    {
        return m_willChange.add(std::move(callback));
    }

private:
    friend class AppSettings;
    Setting(AppSettings& owner, SettingID id) : m_owner(owner), m_id(id) {}
    AppSettings& m_owner;
    SettingID m_id;
    T m_value{};
    ObserverList<T> m_willChange;
    ObserverList<T> m_observers;
};

class AppSettings {
public:
    // Reads every setting once; writes nothing. `systemLanguages` is consulted for the
    // language when the application's own domain holds no list.
    AppSettings(UserDefaults& defaults, std::optional<QString> bundleIdentifier, LoginItem& loginItem,
                QStringList systemLanguages = {});
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

#define KV_SETTING_MEMBER(T, name) Setting<T> name{*this, SettingID::name};
    KV_APP_SETTINGS(KV_SETTING_MEMBER)
#undef KV_SETTING_MEMBER

    UserDefaults& defaults() const { return m_defaults; }

    // Brings every setting in step with user defaults, in DefaultsKey order; only settings
    // whose value differs are assigned (and notify). launchAtLogin is not reloaded.
    void reload();

    // The saved palette position of a display: its entry when it holds exactly two numbers.
    std::optional<QPointF> palettePosition(const QString& displayKey) const;
    // Records where the user left the palette on a display; no position clears it.
    void setPalettePosition(std::optional<QPointF> position, const QString& displayKey, bool expandedCenter);

    // Called after any setting changed (after its own observers), with the setting.
    [[nodiscard]] Subscription observeAnyChange(std::function<void(const SettingID&)> callback)
    {
        return m_anyChange.add(std::move(callback));
    }

private:
    template <typename T>
    friend class Setting;
    void readAll();
    void willAssign(SettingID id);
    void written(SettingID id);
    void changed(SettingID id) { m_anyChange.notify(id); }
    void shiftPalettePositions(InterfaceSize from, InterfaceSize to);

    UserDefaults& m_defaults;
    std::optional<QString> m_bundleIdentifier;
    LoginItem& m_loginItem;
    QStringList m_systemLanguages;
    InterfaceSize m_sizeBeforeAssignment = InterfaceSize::standard;
    ObserverList<SettingID> m_anyChange;
};

template <typename T>
void Setting<T>::set(T value)
{
    m_owner.willAssign(m_id);
    const bool differs = !(value == m_value);
    if (differs)
        m_willChange.notify(m_value);
    m_value = std::move(value);
    m_owner.written(m_id);
    if (differs) {
        m_observers.notify(m_value);
        m_owner.changed(m_id);
    }
}

} // namespace kv
