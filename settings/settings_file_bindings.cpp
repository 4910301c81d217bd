/*
 * Connects every settings-file key to its live value through a pair of functions, one that reads
 * it as JSON and one that writes it back. The constructor defines a few kinds of binding, and a
 * switch picks one per key, so the resulting vector can be indexed by the key's number. Writes
 * return a list of issues, and an empty list means the value was accepted. Shortcut writes go
 * through resolve() and need a later commit() to be applied. The functions hold references to the
 * stores, which must therefore outlive the binding set and any copied binding.
 */
#include "settings/settings_file_bindings.h"

#include "settings/app_settings.h"
#include "settings/settings_file_codecs.h"

#include <QCoreApplication>
#include <QDir>

#include <string>

namespace kv {

namespace {

using K = SettingsFileKey;

// Builds the one-issue list that the writes below return when they refuse a value; they return it
// before touching the live state.
SettingsFileIssues invalid(SettingsFileKey key) { return {SettingsFileIssue::invalidValue(key)}; }

// A binding to one AppSettings property through its type's codec, with an optional extra test
// or normalisation of the decoded value (nothing: refused).
template <typename T, typename Check>
SettingsFileBinding bindSetting(SettingsFileKey key, Setting<T>& setting, Check check)
{
    // Captures the setting by reference and encodes it at each call, so a read gives the current
    // value and not the one from construction time.
    return {key, [&setting] { return FileCodec<T>::encode(setting.value()); },
            [key, &setting, check](const SettingsFileJSON& json) -> SettingsFileIssues {
                // Two stages can refuse: the codec when the JSON has the wrong form, then the
                // check when the decoded value breaks a rule. Either way the live setting keeps
                // its value.
                auto decoded = FileCodec<T>::decode(json);
                if (!decoded)
                    return invalid(key);
                // When T is itself optional, only an empty outer optional means refusal. An outer
                // optional that holds an empty inner one is an accepted "no value".
                std::optional<T> accepted = check(std::move(*decoded));
                if (!accepted)
                    return invalid(key);
                // Compares the value as the check returned it, not as the file spelled it. With
                // the home folder /home/u, a scope list holding "/home/u/Docs" equals a live list
                // holding "~/Docs", so set() isn't called.
                if (!(*accepted == setting.value()))
                    setting.set(std::move(*accepted));
                return {};
            }};
}

} // namespace

// Expands "~", cleans the path and only then abbreviates, so that different spellings of one
// folder meet in one form before duplicates are dropped. With home /home/u, the inputs "~/Docs/",
// "/home/u/Docs" and "/home/u/x/../Docs" all become "~/Docs", and one entry remains. The work is
// on text alone: the disk isn't consulted and symbolic links aren't resolved.
QStringList abbreviatedScopePaths(const QStringList& paths, const QString& home)
{
    QStringList result;
    const QString cleanHome = QDir::cleanPath(home);
    for (const QString& path : paths) {
        QString p = path;
        // Only "~" itself and "~/..." are expanded. A name such as "~other/x" isn't taken for the
        // home folder.
        if (p == QLatin1String("~") || p.startsWith(QLatin1String("~/")))
            p = cleanHome + p.mid(1);
        // Must come before the prefix test below: "/home/u/../v" begins with the home path but
        // cleans to "/home/v", which lies outside it.
        p = QDir::cleanPath(p);
        // With an empty home the prefix below would be just "/", and "/etc" would turn into
        // "~/etc". With "/" as home, the root folder would be written as "~".
        if (!cleanHome.isEmpty() && cleanHome != QLatin1String("/")) {
            // The prefix test includes the slash, so "/home/u2" isn't mistaken for a folder below
            // "/home/u". Cutting at the length of the home path keeps that slash, which gives
            // "~/Docs".
            if (p == cleanHome)
                p = QStringLiteral("~");
            else if (p.startsWith(cleanHome + QLatin1Char('/')))
                p = QLatin1Char('~') + p.mid(cleanHome.size());
        }
        // Compares finished forms, so the order of the input decides which position a repeated
        // folder keeps.
        if (!result.contains(p))
            result.push_back(p);
    }
    return result;
}

// Builds all bindings once. The helper lambdas may use the constructor's locals freely because
// they run only here, but the functions they store must not: those hold references to store
// objects and copies of the key, label, action or home path. Keep to this when adding a kind of
// binding, or its functions will refer to locals that are gone after construction.
SettingsBindingSet::SettingsBindingSet(SettingsBindingStores stores) : m_stores(std::move(stores))
{
    AppSettings& s = m_stores.settings;
    // Accepts whatever the codec decoded. For an optional value, std::optional(v) yields the same
    // type and doesn't wrap it again; the wrapping happens on assignment in bindSetting, so an
    // empty value still counts as accepted.
    const auto pass = [](auto v) { return std::optional(std::move(v)); };
    const auto property = [&](SettingsFileKey key, auto& setting) { return bindSetting(key, setting, pass); };
    // The check for folders never refuses: its outer optional is always filled, and the inner one
    // is either the path or empty. Only a value that the codec can't decode is reported as
    // invalid.
    const auto folder = [&](SettingsFileKey key, Setting<std::optional<QString>>& setting) {
        // A folder is absolute or below the home folder; anything else (a bare name, an
        // empty text, null) means the default folder.
        return bindSetting(key, setting, [](std::optional<QString> v) -> std::optional<std::optional<QString>> {
            if (v && (v->startsWith(QLatin1Char('/')) || v->startsWith(QLatin1String("~/"))))
                return v;
            return std::optional<QString>();
        });
    };
    // A gap outside 0 to 64 is refused and not clamped: 64 is set, while 65 returns an issue and
    // leaves the live gap as it was.
    const auto gap = [&](SettingsFileKey key, Setting<std::int64_t>& setting) {
        return bindSetting(key, setting, [](std::int64_t v) { return v >= 0 && v <= 64 ? std::optional(v) : std::nullopt; });
    };
    const auto scopes = [&](SettingsFileKey key, Setting<QStringList>& setting) {
        // Copied so that the stored check owns its own string and doesn't depend on this local.
        const QString home = m_stores.home;
        return bindSetting(key, setting, [home](QStringList v) { return std::optional(abbreviatedScopePaths(v, home)); });
    };
    // The list is judged as a whole: one that doesn't fit is refused, not shortened, and the live
    // list stays.
    const auto compactBar = [&](SettingsFileKey key, Setting<std::vector<CommandID>>& setting) {
        return bindSetting(key, setting, [](std::vector<CommandID> v) { return fitsCompactBar(v) ? std::optional(v) : std::nullopt; });
    };
    // An empty value is accepted as no chosen language. Text must match the raw value of a
    // DictationLanguage case; it is stored as text, and the enum serves only as the test.
    const auto dictationLanguage = [&](SettingsFileKey key, Setting<std::optional<QString>>& setting) {
        return bindSetting(key, setting, [](std::optional<QString> v) -> std::optional<std::optional<QString>> {
            if (!v)
                return v;
            // Needs a name of its own because the string_view below only points into it; a view of
            // a temporary must not outlive its expression.
            const std::string text = v->toStdString();
            if (!fromRawValue<DictationLanguage>(std::string_view(text)))
                return std::nullopt;
            return v;
        });
    };
    // The counterpart of bindSetting for values in the AI and quick-action stores, which are
    // reached through get() and set(). It has no extra check, so what the codec decodes is what
    // gets stored.
    const auto stored = [](SettingsFileKey key, auto& bound, auto&) {
        using T = std::decay_t<decltype(bound.get())>;
        // T is the plain type that get() returns, without reference or const, so that it selects
        // the same codec as the bare type would. The value is fetched anew at each read.
        return SettingsFileBinding{key, [&bound] { return FileCodec<T>::encode(bound.get()); },
                                   [key, &bound](const SettingsFileJSON& json) -> SettingsFileIssues {
                                       auto decoded = FileCodec<T>::decode(json);
                                       if (!decoded)
                                           return invalid(key);
                                       if (!(*decoded == bound.get()))
                                           bound.set(std::move(*decoded));
                                       return {};
                                   }};
    };
    ShortcutSettingsFile& shortcuts = m_stores.shortcuts;
    // Serves the two shortcut keys, for the launcher and for dictation. The write checks only the
    // JSON type and leaves the meaning of the text to the shortcut store, whose issues it passes
    // on.
    const auto shortcut = [&shortcuts](SettingsFileKey key, FileShortcutAction action, const QString& label) {
        return SettingsFileBinding{key, [&shortcuts, action] { return shortcuts.fileValue(action); },
                                   [&shortcuts, key, action, label](const SettingsFileJSON& json) -> SettingsFileIssues {
                                       // Null is a valid value here and leaves wanted.text empty.
                                       // Numbers, booleans, lists and objects are refused.
                                       if (!json.isNull() && !json.asString())
                                           return invalid(key);
                                       // The label is kept untranslated and translated at each
                                       // write, so it follows a language change made after
                                       // construction.
                                       ShortcutSettingsFile::Wanted wanted{action, std::nullopt,
                                                                           QCoreApplication::translate("Settings", label.toUtf8().constData())};
                                       if (json.asString())
                                           wanted.text = *json.asString();
                                       // There is no comparison with the current shortcut here,
                                       // unlike in the other single-value bindings; the wanted
                                       // state goes to the store in every case.
                                       return shortcuts.resolve(wanted, key);
                                   }};
    };
    LauncherSettingsFile& launcher = m_stores.launcher;
    const auto kindSwitch = [&launcher](SettingsFileKey key, LauncherEntryKind kind) {
        return SettingsFileBinding{key, [&launcher, kind] { return SettingsFileJSON(launcher.kindEnabled(kind)); },
                                   [&launcher, key, kind](const SettingsFileJSON& json) -> SettingsFileIssues {
                                       // asBool() gives a pointer, and the test below is for its
                                       // absence. The JSON value false yields a pointer to false
                                       // and is a proper value, so don't shorten this to a test of
                                       // the value.
                                       const bool* on = json.asBool();
                                       if (!on)
                                           return invalid(key);
                                       // Skips the call when the switch already has this state.
                                       // Note that setKindEnabled takes the state first and the
                                       // kind second.
                                       if (*on != launcher.kindEnabled(kind))
                                           launcher.setKindEnabled(*on, kind);
                                       return {};
                                   }};
    };
    // One binding kind for all entry lists: the key tells the launcher store which list is meant.
    // Decoding, validation and comparison are left to that store, and its issues are returned
    // unchanged.
    const auto entryList = [&launcher](SettingsFileKey key) {
        return SettingsFileBinding{key, [&launcher, key] { return launcher.readEntries(key); },
                                   [&launcher, key](const SettingsFileJSON& json) { return launcher.writeEntries(key, json); }};
    };
    WindowManagementSettingsFile& windowStore = m_stores.windows;
    // Works like entryList, but against the window store, for the shortcuts, aliases, custom
    // sizes, layouts and rooms.
    const auto windows = [&windowStore](SettingsFileKey key) {
        return SettingsFileBinding{key, [&windowStore, key] { return windowStore.read(key); },
                                   [&windowStore, key](const SettingsFileJSON& json) { return windowStore.write(key, json); }};
    };
    // Picks the kind of binding for one key. The switch has no default on purpose of coverage: a
    // compiler that warns about unhandled enum values can then point at a newly added key that has
    // no line here.
    const auto make = [&](SettingsFileKey key) -> SettingsFileBinding {
        switch (key) {
            case K::launcherShortcut: return shortcut(key, FileShortcutAction::togglePalette, QStringLiteral("App Launcher"));
            case K::showInMenuBar: return property(key, s.showInMenuBar);
            case K::automaticallyCheckForUpdates: return property(key, s.automaticallyCheckForUpdates);
            case K::popToRootTimeout: return property(key, s.popToRootTimeout);
            case K::escapeKeyBehavior: return property(key, s.escapeKeyBehavior);
            // The key and the property don't always share a name, as here and for supportReminders
            // and meetingBrowser, so pair them by meaning when editing.
            case K::autoSwitchInputSource: return property(key, s.autoSwitchInputSourceID);
            case K::supportReminders: return property(key, s.supportRemindersEnabled);
            case K::language: return property(key, s.language);
            case K::appearance: return property(key, s.appearance);
            case K::animationsEnabled: return property(key, s.animationsEnabled);
            case K::iconStyle: return property(key, s.iconStyle);
            case K::interfaceSize: return property(key, s.interfaceSize);
            case K::compactMode: return property(key, s.compactMode);
            case K::compactBarCommands: return compactBar(key, s.compactBarCommands);
            case K::openOnCursorScreen: return property(key, s.openOnCursorScreen);
            case K::paletteDraggable: return property(key, s.paletteDraggable);
            case K::hyperKey: return property(key, s.hyperKey);
            case K::hyperKeyIncludesShift: return property(key, s.hyperKeyIncludesShift);
            case K::hyperKeyQuickPress: return property(key, s.hyperKeyQuickPress);
            case K::hyperKeySecureInputCompatibility: return property(key, s.hyperKeySecureInputCompatibility);
            case K::calcNumberStyle: return property(key, s.calcNumberStyle);
            case K::launcherShowsSuggestions: return property(key, s.launcherShowsSuggestions);
            case K::rootSearchSensitivity: return property(key, s.rootSearchSensitivity);
            // Switches for entry kinds live in the launcher store, whereas those for custom
            // commands and quicklinks further down are ordinary AppSettings properties.
            case K::applicationsEnabled: return kindSwitch(key, LauncherEntryKind::application);
            case K::searchScopes: return scopes(key, s.searchScopes);
            case K::applications: return entryList(key);
            case K::systemSettingsEnabled: return kindSwitch(key, LauncherEntryKind::systemSettings);
            case K::systemSettings: return entryList(key);
            case K::systemActionsEnabled: return kindSwitch(key, LauncherEntryKind::systemAction);
            case K::systemActions: return entryList(key);
            case K::builtInCommandsEnabled: return kindSwitch(key, LauncherEntryKind::command);
            case K::builtInCommands: return entryList(key);
            case K::customCommandsEnabled: return property(key, s.customCommandsEnabled);
            case K::customCommandsShowInLauncher: return property(key, s.customCommandsShowInLauncher);
            case K::quicklinksEnabled: return property(key, s.quicklinksEnabled);
            case K::quicklinksShowInLauncher: return property(key, s.quicklinksShowInLauncher);
            case K::quicklinkOpensNewWindow: return property(key, s.quicklinkOpensNewWindow);
            case K::quicklinkPassesSelectedText: return property(key, s.quicklinkPassesSelectedText);
            case K::quicklinkConfirmsBeforeDelete: return property(key, s.quicklinkConfirmsBeforeDelete);
            case K::quicklinkCommands: return entryList(key);
            case K::appleShortcutsEnabled: return property(key, s.appleShortcutsEnabled);
            case K::aiEnabled: return property(key, s.aiEnabled);
            case K::aiWebSearch: return stored(key, m_stores.ai.webSearchEnabled, m_stores.ai.observe);
            case K::aiChoices: return stored(key, m_stores.ai.choicesEnabled, m_stores.ai.observe);
            case K::aiExpandsReasoning: return stored(key, m_stores.ai.expandsReasoning, m_stores.ai.observe);
            case K::aiUsageMenuBar: return stored(key, m_stores.ai.usageMenuBarEnabled, m_stores.ai.observe);
            case K::aiUsageAlerts: return stored(key, m_stores.ai.usageAlertsEnabled, m_stores.ai.observe);
            case K::aiSystemPrompt: return stored(key, m_stores.ai.systemPrompt, m_stores.ai.observe);
            case K::aiSystemPromptEnabled: return stored(key, m_stores.ai.systemPromptEnabled, m_stores.ai.observe);
            case K::aiRetention: return stored(key, m_stores.ai.retention, m_stores.ai.observe);
            case K::aiOpensTo: return stored(key, m_stores.ai.opensTo, m_stores.ai.observe);
            case K::aiNewChatAfter: return stored(key, m_stores.ai.newChatAfter, m_stores.ai.observe);
            case K::aiToolRounds: return stored(key, m_stores.ai.toolRounds, m_stores.ai.observe);
            case K::aiCommands: return entryList(key);
            case K::quickActionLanguage: return stored(key, m_stores.quickActions.targetLanguage, m_stores.quickActions.observe);
            case K::quickActionCommands: return entryList(key);
            case K::dictationMode: return property(key, s.dictationMode);
            case K::dictationShortcut: return shortcut(key, FileShortcutAction::dictation, QStringLiteral("Dictation"));
            case K::dictationPlaysSounds: return property(key, s.dictationPlaysSounds);
            case K::dictationModel: return property(key, s.dictationModel);
            case K::dictationMicrophone: return property(key, s.dictationMicrophone);
            case K::dictationDestination: return property(key, s.dictationDestination);
            case K::dictationAdaptsCapitalization: return property(key, s.dictationAdaptsCapitalization);
            case K::dictationLiveInsertion: return property(key, s.dictationLiveInsertion);
            case K::dictationIdleRelease: return property(key, s.dictationIdleRelease);
            case K::dictationLanguage: return dictationLanguage(key, s.dictationLanguage);
            case K::fileSearchEnabled: return property(key, s.fileSearchEnabled);
            // Unlike searchScopes, these folders take the plain path: this binding neither
            // abbreviates the home folder nor removes duplicates.
            case K::fileSearchScopes: return property(key, s.fileSearchScopes);
            case K::fileSearchIncludesHiddenFiles: return property(key, s.fileSearchIncludesHiddenFiles);
            case K::fileSearchIgnorePatterns: return property(key, s.fileSearchIgnorePatterns);
            case K::fileSearchRemovedDefaultPatterns: return property(key, s.fileSearchRemovedDefaultPatterns);
            case K::fileSearchShowInLauncher: return property(key, s.fileSearchShowInLauncher);
            case K::fileSearchCommands: return entryList(key);
            case K::notesEnabled: return property(key, s.notesEnabled);
            case K::notesRendersMarkdown: return property(key, s.notesRendersMarkdown);
            case K::notesShowsFormattingBar: return property(key, s.notesShowsFormattingBar);
            case K::notesShowsInMenuBar: return property(key, s.notesShowsInMenuBar);
            case K::notesFolder: return folder(key, s.notesFolder);
            case K::notesCommands: return entryList(key);
            case K::snippetsShowInLauncher: return property(key, s.snippetsShowInLauncher);
            case K::snippetsFolder: return folder(key, s.snippetsFolder);
            case K::snippetDefaultAction: return property(key, s.snippetDefaultAction);
            case K::snippetsCommands: return entryList(key);
            case K::navigationEnabled: return property(key, s.navigationEnabled);
            case K::menuSearchShowsAppleMenu: return property(key, s.menuSearchShowsAppleMenu);
            case K::menuSearchDisabledApps: return property(key, s.menuSearchDisabledApps);
            case K::navigationCommands: return entryList(key);
            case K::windowManagementEnabled: return property(key, s.windowManagementEnabled);
            case K::windowManagementShowInLauncher: return property(key, s.windowManagementShowInLauncher);
            case K::windowGap: return gap(key, s.windowGap);
            case K::windowCycle: return property(key, s.windowCycle);
            case K::windowWrapsDisplays: return property(key, s.windowWrapsDisplays);
            case K::windowKeepsProportions: return property(key, s.windowKeepsProportions);
            case K::windowLayoutsShowInLauncher: return property(key, s.windowLayoutsShowInLauncher);
            case K::windowRoomsShowInLauncher: return property(key, s.windowRoomsShowInLauncher);
            case K::windowShortcuts: return windows(key);
            case K::windowAliases: return windows(key);
            case K::customWindowSizes: return windows(key);
            case K::windowLayouts: return windows(key);
            case K::windowRooms: return windows(key);
            case K::windowManagementCommands: return entryList(key);
            case K::clipboardEnabled: return property(key, s.clipboardEnabled);
            case K::clipboardRetention: return property(key, s.clipboardRetention);
            case K::clipboardDefaultAction: return property(key, s.clipboardDefaultAction);
            case K::clipboardDisabledApps: return property(key, s.clipboardDisabledApps);
            case K::clipboardCommands: return entryList(key);
            case K::emojiSkinTone: return property(key, s.emojiSkinTone);
            case K::emojiGridColumns: return property(key, s.emojiGridColumns);
            case K::emojiCommands: return entryList(key);
            case K::calendarShowInLauncher: return property(key, s.calendarShowInLauncher);
            case K::calendarLauncherLimit: return property(key, s.calendarLauncherLimit);
            case K::calendarSpan: return property(key, s.calendarSpan);
            case K::joinWindowMinutes: return property(key, s.joinWindowMinutes);
            case K::autoJoinConfirms: return property(key, s.autoJoinConfirms);
            case K::autoJoinNamedProvidersOnly: return property(key, s.autoJoinNamedProvidersOnly);
            case K::meetingBrowser: return property(key, s.meetingBrowserBundleID);
            case K::calendarMenuBarDisplay: return property(key, s.calendarMenuBarDisplay);
            case K::menuBarEvents: return property(key, s.menuBarEvents);
            case K::menuBarLinkedEventsOnly: return property(key, s.menuBarLinkedEventsOnly);
            case K::calendarMenuBarHidesWhenEmpty: return property(key, s.calendarMenuBarHidesWhenEmpty);
            case K::hideCurrentEvent: return property(key, s.hideCurrentEvent);
            case K::calendarCommands: return entryList(key);
            case K::extensionsShowInLauncher: return property(key, s.extensionsShowInLauncher);
        }
        // Reached only by a key without a case. Its binding would have empty read and write
        // functions, and calling either throws std::bad_function_call.
        return {};
    };
    m_bindings.reserve(kSettingsFileKeyCount);
    // binding(key) uses the key's number as an index, so this loop must visit the keys in the
    // order of their numbers, without gaps. One key left out would give every later key its
    // neighbour's binding.
    for (SettingsFileKey key : allCases<SettingsFileKey>())
        m_bindings.push_back(make(key));
}

// Joins the change signals of all bound stores into one callback. Signals aren't merged, so a step
// that changes two stores can call back twice. The callback must not be empty, because it is
// called without a test.
Subscription SettingsBindingSet::observeChanges(std::function<void()> callback)
{
    // Each observer below holds this one function object, so any state the callback carries is
    // shared between them and not copied per store.
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    // Fires for every application setting and drops the setting's identity, so the callback must
    // find out for itself what changed.
    subscriptions->push_back(m_stores.settings.observeAnyChange([shared](const SettingID&) { (*shared)(); }));
    // The observe hooks of the AI and quick-action stores may be unset, and their changes then
    // don't reach the callback. The remaining stores are subscribed to without a test.
    if (m_stores.ai.observe)
        subscriptions->push_back(m_stores.ai.observe([shared] { (*shared)(); }));
    if (m_stores.quickActions.observe)
        subscriptions->push_back(m_stores.quickActions.observe([shared] { (*shared)(); }));
    subscriptions->push_back(m_stores.shortcuts.observe([shared] { (*shared)(); }));
    subscriptions->push_back(m_stores.launcher.observe([shared] { (*shared)(); }));
    subscriptions->push_back(m_stores.windows.observe([shared] { (*shared)(); }));
    // The function given to the returned Subscription owns the vector, which keeps the single
    // subscriptions alive. Running it destroys them together, so the caller has one object to
    // hold.
    return Subscription([subscriptions] { subscriptions->clear(); });
}

} // namespace kv
