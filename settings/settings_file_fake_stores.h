/*
 * Assembles a complete set of bindings in memory: AppSettings over memory-backed defaults, plus
 * fakes for the other stores, all handed by the constructor to one SettingsBindingSet. A test
 * writes through bindings and then looks at the public maps, queues and counters. The fakes keep
 * their values in plain containers and announce changes through observer lists, and shortcuts
 * alone need a second step, applyChanges(). The AI accessors point back into this object, so it
 * has to stay where it was built.
 */
#pragma once
// Recording stand-ins for the stores the settings file binds beyond AppSettings (the AI and
// quick-action settings, shortcuts, the launcher's lists, window management), for tests and
// benchmarks until their owners provide the real ones.

#include "settings/app_settings.h"
#include "settings/settings_file_bindings.h"
#include "settings/settings_file_stores.h"

#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"

#include <map>
#include <memory>
#include <vector>

namespace kv::testing {

class FakeSettingsStores {
public:
    // Works in two steps: resolve() queues a wish and applyChanges() carries the queue out in
    // order. Until then fileValue() still reports the old binding.
    struct Shortcuts final : ShortcutSettingsFile {
        std::map<FileShortcutAction, QString> bound;
        std::vector<Wanted> pending;
        // What was really carried out, removals and unchanged texts included; refused wishes are
        // not in it.
        std::vector<Wanted> applied;
        int commits = 0;
        // While this is left empty it matches nothing, since resolve() turns empty texts away.
        QString taken; // a shortcut text another action already runs on
        ObserverList<> observers;
        SettingsFileJSON fileValue(FileShortcutAction action) const override
        {
            const auto it = bound.find(action);
            return it == bound.end() ? SettingsFileJSON::null() : SettingsFileJSON(it->second);
        }
        // Refuses only a present but empty text. A missing text is a valid wish, meaning that the
        // binding should go.
        SettingsFileIssues resolve(const Wanted& wanted, SettingsFileKey key) override
        {
            if (wanted.text && wanted.text->isEmpty())
                return {SettingsFileIssue::invalidEntry(key, QStringLiteral("“%1” isn't a shortcut Kestrova can bind").arg(*wanted.text))};
            // The two queues run in parallel: entry i of one belongs to entry i of the other, so
            // they must grow and empty together. The key is needed later to name the setting in a
            // conflict issue.
            pendingKeys.push_back(key);
            pending.push_back(wanted);
            return {};
        }
        SettingsFileIssues applyChanges() override
        {
            ++commits;
            SettingsFileIssues issues;
            // Both queues are emptied before the loop, so a callback that queues another shortcut
            // adds to the next round and doesn't disturb this one.
            auto queue = std::exchange(pending, {});
            auto keys = std::exchange(pendingKeys, {});
            for (std::size_t i = 0; i < queue.size(); ++i) {
                const Wanted& w = queue[i];
                // A conflict costs only this entry: the old binding stays, an issue is added and
                // the loop goes on.
                if (w.text && *w.text == taken) {
                    issues.push_back(SettingsFileIssue::invalidEntry(keys[i], QStringLiteral("%1 can't use %2: another command already runs on it").arg(w.label, *w.text)));
                    continue;
                }
                // Read before the map changes, with an empty text standing for unbound, so that
                // the comparison after the change can tell whether anything differs.
                const QString before = bound.contains(w.action) ? bound[w.action] : QString();
                if (w.text)
                    bound[w.action] = *w.text;
                else
                    bound.erase(w.action);
                applied.push_back(w);
                if (before != (w.text ? *w.text : QString()))
                    observers.notify();
            }
            return issues;
        }
        Subscription observe(std::function<void()> callback) override { return observers.add([callback] { callback(); }); }
        std::vector<SettingsFileKey> pendingKeys;
    };

    // Keeps on/off kinds and entry lists as given. Lists are checked only for being objects; what
    // is inside them is not examined.
    struct Launcher final : LauncherSettingsFile {
        // Holds the kinds that are off, so a fresh fake reports every kind as enabled.
        std::set<LauncherEntryKind> disabled;
        std::map<SettingsFileKey, SettingsFileJSON> entries;
        // Counts accepted writes, even those that change nothing; a refused value leaves no trace
        // here.
        std::vector<SettingsFileKey> writes;
        ObserverList<> observers;
        bool kindEnabled(LauncherEntryKind kind) const override { return !disabled.contains(kind); }
        // Notifies on every call, even when the kind already had that state, so a needless call
        // from a binding shows up in a test.
        void setKindEnabled(bool enabled, LauncherEntryKind kind) override
        {
            if (enabled)
                disabled.erase(kind);
            else
                disabled.insert(kind);
            observers.notify();
        }
        SettingsFileJSON readEntries(SettingsFileKey key) const override
        {
            const auto it = entries.find(key);
            return it == entries.end() ? SettingsFileJSON::object({}) : it->second;
        }
        SettingsFileIssues writeEntries(SettingsFileKey key, const SettingsFileJSON& value) override
        {
            if (!value.asObject())
                return {SettingsFileIssue::invalidValue(key)};
            writes.push_back(key);
            // A key never written reads as an empty object. Writing an empty object to it is
            // therefore no change: nothing is stored and nobody is notified.
            if (!(readEntries(key) == value)) {
                entries[key] = value;
                observers.notify();
            }
            return {};
        }
        SettingsFileIssues applyWaitingRecords() override { return {}; }
        Subscription observe(std::function<void()> callback) override { return observers.add([callback] { callback(); }); }
    };

    // Holds two shapes of value: windowShortcuts and windowAliases are objects, the other keys are
    // arrays. read() and write() both make that split and must agree on it.
    struct Windows final : WindowManagementSettingsFile {
        std::map<SettingsFileKey, SettingsFileJSON> values;
        ObserverList<> observers;
        SettingsFileJSON read(SettingsFileKey key) const override
        {
            const auto it = values.find(key);
            if (it != values.end())
                return it->second;
            const bool object = key == SettingsFileKey::windowShortcuts || key == SettingsFileKey::windowAliases;
            return object ? SettingsFileJSON::object({}) : SettingsFileJSON(SettingsFileJSON::Array{});
        }
        SettingsFileIssues write(SettingsFileKey key, const SettingsFileJSON& value) override
        {
            const bool object = key == SettingsFileKey::windowShortcuts || key == SettingsFileKey::windowAliases;
            // A value of the wrong shape is refused before anything is stored, so read() keeps
            // returning the previous value.
            if (object ? !value.asObject() : !value.asArray())
                return {SettingsFileIssue::invalidValue(key)};
            if (!(read(key) == value)) {
                values[key] = value;
                observers.notify();
            }
            return {};
        }
        Subscription observe(std::function<void()> callback) override { return observers.add([callback] { callback(); }); }
    };

    // The AI and quick-action settings as plain values with change notification.
    struct AIValues {
        // Starting values that tests rely on when they write something different; retention begins
        // at forever, for example, and becomes month after 30 is written.
        bool webSearch = true, choices = false, expandsReasoning = false, usageMenuBar = false, usageAlerts = true;
        QString systemPrompt;
        bool systemPromptEnabled = false;
        AIRetention retention = AIRetention::forever;
        AIOpensTo opensTo = AIOpensTo::recent;
        AINewChatAfter newChatAfter = AINewChatAfter::never;
        AIToolRounds toolRounds = AIToolRounds::twentyFive;
    };

    explicit FakeSettingsStores(QString home = QStringLiteral("/home/tester"))
        : settings(defaults, QStringLiteral("com.lornquist.kestrova"), loginItem)
    {
        // Wraps one field as a getter and setter pair. The setter stores, counts and then
        // notifies, in that order, so an observer already sees the new value and the raised count.
        auto prop = [this](auto& field) {
            using T = std::decay_t<decltype(field)>;
            return BoundProperty<T>{[&field] { return field; }, [this, &field](T v) {
                                        field = std::move(v);
                                        ++aiWrites;
                                        aiObservers.notify();
                                    }};
        };
        // The accessors are matched by position, and the first five all have type bool, so two of
        // them in the wrong order would still compile and cross the settings over.
        ai = AISettingsFileStore{prop(aiValues.webSearch), prop(aiValues.choices), prop(aiValues.expandsReasoning),
                                 prop(aiValues.usageMenuBar), prop(aiValues.usageAlerts), prop(aiValues.systemPrompt),
                                 prop(aiValues.systemPromptEnabled), prop(aiValues.retention), prop(aiValues.opensTo),
                                 prop(aiValues.newChatAfter), prop(aiValues.toolRounds),
                                 [this](std::function<void()> cb) { return aiObservers.add([cb] { cb(); }); }};
        // Shares the counter and the observers with the AI store, so writing the target language
        // also raises aiWrites.
        quickActions = QuickActionSettingsFileStore{prop(targetLanguage),
                                                    [this](std::function<void()> cb) { return aiObservers.add([cb] { cb(); }); }};
        // Built last, after ai and quickActions have been assigned in this body.
        bindings = std::make_unique<SettingsBindingSet>(
            SettingsBindingStores{settings, ai, quickActions, shortcuts, launcher, windows, home});
    }

    // Members are constructed in the order of declaration. AppSettings takes defaults and
    // loginItem, so both must stay above it.
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings;
    AIValues aiValues;
    QString targetLanguage = QStringLiteral("English");
    int aiWrites = 0;
    ObserverList<> aiObservers;
    AISettingsFileStore ai;
    QuickActionSettingsFileStore quickActions;
    Shortcuts shortcuts;
    Launcher launcher;
    Windows windows;
    // Declared last and so destroyed first, while the stores it was built from still exist.
    std::unique_ptr<SettingsBindingSet> bindings;
};

} // namespace kv::testing
