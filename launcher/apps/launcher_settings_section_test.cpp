#include "launcher/apps/launcher_settings_section.h"

#include "launcher/alias_store.h"
#include "launcher/visibility_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/observable.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using K = SettingsFileKey;

// Shortcuts as plain texts; "bad" is not a shortcut, and removals and new texts apply on
// applyChanges as the hot key side does.
class TextShortcuts final : public LauncherShortcuts {
public:
    // Bindings in force. Tests also write here directly, which skips the queue and tells no
    // observer.
    std::map<HotKeyAction, QString> bound;
    // New texts accepted by resolve but not yet in bound. Each has a text, because removals are
    // never queued.
    std::vector<Wanted> queued;
    ObserverList<> observers;

    std::optional<QString> shortcutText(const HotKeyAction& action) const override
    {
        const auto it = bound.find(action);
        return it == bound.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QStringList boundPayloads(HotKeyAction::Kind kind) const override
    {
        QStringList payloads;
        for (const auto& [action, text] : bound)
            if (action.kind() == kind)
                payloads.append(action.payload());
        return payloads;
    }
    // Takes each item down one of four paths: no text removes at once, “bad” is reported, a
    // changed text is queued and an unchanged one is skipped. A bad text leaves the old binding
    // alone, which the problem test relies on.
    SettingsFileIssues resolve(const std::vector<Wanted>& wanted, SettingsFileKey key) override
    {
        SettingsFileIssues issues;
        for (const Wanted& w : wanted) {
            if (!w.text) {
                bound.erase(w.action);
            } else if (*w.text == u"bad") {
                issues.push_back(SettingsFileIssue::invalidEntry(key, "“bad” isn't a shortcut Kestrova can bind"));
            } else if (shortcutText(w.action) != w.text) {
                // An unbound action yields nothing, which differs from any text, so a first
                // shortcut is queued too.
                queued.push_back(w);
            }
        }
        return issues;
    }
    SettingsFileIssues applyChanges() override
    {
        // The queue is emptied before the loop, so a second call has nothing to bind. If one
        // action was queued twice, the later text wins.
        for (const Wanted& w : std::exchange(queued, {}))
            bound[w.action] = *w.text;
        return {};
    }
    Subscription observe(std::function<void()> callback) override { return observers.add(std::move(callback)); }
};

// Owns everything a store refers to, so a test can drop one store and build another over the same
// state, as a program restart would.
class LauncherSettingsSectionTest : public ::testing::Test {
protected:
    LauncherSettingsSectionTest() : aliases(defaults), visibility(defaults) {}

    // The callback returns the current list at each call, so an application added after the store
    // is made is seen by its next lookup.
    std::unique_ptr<LauncherSettingsFileStore> makeStore()
    {
        return std::make_unique<LauncherSettingsFileStore>([this] { return installed; }, aliases, visibility, shortcuts, defaults);
    }
    static SettingsFileJSON json(const char* text)
    {
        // A bare scalar is not a document the reader takes.
        if (QByteArrayView(text) == "true")
            return SettingsFileJSON(true);
        const auto value = readJSON(QByteArray(text));
        // A malformed literal fails the test here and goes on as null, so the output shows the
        // text and no empty result is read.
        EXPECT_TRUE(value.has_value()) << text;
        return value.value_or(SettingsFileJSON::null());
    }
    void addApp(const QString& bundleID)
    {
        AppEntry entry;
        entry.kind = AppEntry::Kind::application;
        entry.id = "/usr/share/applications/" + bundleID + ".desktop";
        entry.bundleID = bundleID;
        entry.name = bundleID;
        installed.push_back(entry);
    }
    // Invalid-value issues are matched by kind, so their wording is not pinned. The others are
    // compared word for word, in the order returned.
    static QStringList messages(const SettingsFileIssues& issues)
    {
        QStringList texts;
        for (const SettingsFileIssue& issue : issues)
            texts.append(issue.kind() == SettingsFileIssue::Kind::invalidValue ? QStringLiteral("invalid value") : issue.text());
        return texts;
    }

    // Declared before the two stores constructed from it: members are initialised in this order
    // and destroyed in reverse.
    MemoryUserDefaults defaults;
    AliasStore aliases;
    VisibilityStore visibility;
    TextShortcuts shortcuts;
    std::vector<AppEntry> installed;
};

TEST_F(LauncherSettingsSectionTest, ItemsSectionRoundTrip)
{
    auto store = makeStore();
    EXPECT_EQ(store->readEntries(K::systemActions).rendered(), "{}");

    aliases.setAlias("lk", "system-action:lock-screen");
    visibility.setHidden("system-action:sleep", true);
    shortcuts.bound[HotKeyAction::systemAction("restart")] = "ctrl+alt+r";
    const SettingsFileJSON written = store->readEntries(K::systemActions);
    // Section order, not name order; only customised items; always all three fields.
    using Record = LauncherFileFormat::Record;
    EXPECT_EQ(written, LauncherFileFormat::sectionValue({{"lock-screen", Record{std::nullopt, QString("lk"), true}},
                                                         {"sleep", Record{std::nullopt, std::nullopt, false}},
                                                         {"restart", Record{QString("ctrl+alt+r"), std::nullopt, true}}}));
    EXPECT_TRUE(written.rendered().contains("\"shortcut\": null"));
    QStringList order;
    for (const auto& member : *written.asObject())
        order.append(member.key);
    EXPECT_EQ(order, (QStringList{"lock-screen", "sleep", "restart"}));

    // Restart is already bound to this text, so the next reading can match without a call to
    // applyChanges.
    EXPECT_TRUE(store->writeEntries(K::systemActions, written).empty());
    EXPECT_EQ(store->readEntries(K::systemActions), written);

    // Removing an entry the file held returns the action to its defaults.
    EXPECT_TRUE(store->writeEntries(K::systemActions, json(R"({"lock-screen":{"alias":"lk"}})")).empty());
    EXPECT_FALSE(visibility.hiddenItemKeys().contains("system-action:sleep"));
    // Removal skips the queue, so the binding is gone without applyChanges.
    EXPECT_FALSE(shortcuts.bound.contains(HotKeyAction::systemAction("restart")));
    EXPECT_EQ(aliases.alias("system-action:lock-screen"), "lk");

    // "quit" takes an alias but no shortcut; the alias is still applied.
    EXPECT_EQ(messages(store->writeEntries(K::builtInCommands, json(R"({"quit":{"shortcut":"ctrl+q","alias":"bye"}})"))),
              QStringList{"command “quit” can't have a shortcut"});
    EXPECT_EQ(aliases.alias("command:quit"), "bye");
    EXPECT_TRUE(store->writeEntries(K::builtInCommands, json(R"({"quit":{"shortcut":null,"alias":"bye"}})")).empty());

    // New shortcuts wait for the commit of the whole file.
    EXPECT_TRUE(store->writeEntries(K::aiCommands, json(R"({"ai-chat":{"shortcut":"alt+space"}})")).empty());
    EXPECT_FALSE(shortcuts.bound.contains(HotKeyAction::command("command:ai-chat")));
    shortcuts.applyChanges();
    EXPECT_EQ(shortcuts.bound.at(HotKeyAction::command("command:ai-chat")), "alt+space");
}

TEST_F(LauncherSettingsSectionTest, EveryProblemSentence)
{
    auto store = makeStore();
    shortcuts.bound[HotKeyAction::systemAction("lock-screen")] = "ctrl+l";
    struct Case {
        const char* section;
        QStringList messages;
    };
    // Unknown names are reported in name order, not file order: “zzz” comes first in the text but
    // “aaa” in the issues. The field “Shortcut” draws no message about its number and does not
    // clear the binding, since field names are matched with their case.
    const std::vector<Case> cases{
        {"[]", {"invalid value"}},
        {"true", {"invalid value"}},
        {R"({"lock-screen":3})", {"“lock-screen” needs an object"}},
        {R"({"lock-screen":{"shortcut":3}})", {"“lock-screen”: “shortcut” needs quotes, or null"}},
        {R"({"lock-screen":{"alias":false}})", {"“lock-screen”: “alias” needs quotes, or null"}},
        {R"({"lock-screen":{"showInLauncher":"no"}})", {"“lock-screen”: “showInLauncher” needs true or false"}},
        {R"({"lock-screen":{"shortcut":"bad"}})", {"“bad” isn't a shortcut Kestrova can bind"}},
        {R"({"zzz":{},"lock-screen":{"Shortcut":1},"aaa":{}})",
         {"no system action in this section is called “aaa”", "no system action in this section is called “zzz”"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(messages(store->writeEntries(K::systemActions, json(c.section))), c.messages);
        // The broken value kept what the action had.
        EXPECT_EQ(shortcuts.bound.at(HotKeyAction::systemAction("lock-screen")), "ctrl+l");
    }
    EXPECT_EQ(messages(store->writeEntries(K::builtInCommands, json(R"({"nope":{}})"))),
              QStringList{"no command in this section is called “nope”"});
    // The text comparison hides which section an invalid value belongs to, so its key is checked
    // here. An empty list would pass this loop, but the first case above already shows that one
    // issue comes back.
    for (const SettingsFileIssue& issue : store->writeEntries(K::systemActions, json("[]")))
        EXPECT_EQ(issue.key(), K::systemActions);
}

TEST_F(LauncherSettingsSectionTest, ApplicationsWaitUntilInstalled)
{
    addApp("org.gnome.TextEditor");
    {
        // The inner scope ends this store, so the next one can learn of the waiting record only
        // from the defaults.
        auto store = makeStore();
        const auto issues = store->writeEntries(K::applications, json(R"({
            "org.example.Later":{"shortcut":"ctrl+alt+l","alias":"later","showInLauncher":false},
            "org.gnome.TextEditor":{"alias":"te"}})"));
        EXPECT_TRUE(issues.empty()) << messages(issues).join(u'|').toStdString(); // waiting is no problem
        EXPECT_EQ(aliases.alias("org.gnome.TextEditor"), "te");
        EXPECT_FALSE(aliases.alias("org.example.Later"));
        EXPECT_TRUE(defaults.value(LauncherSettingsFileStore::kWaitingRecordsKey).has_value());
        // The waiting record is written back, sorted with the installed ones.
        QStringList names;
        const SettingsFileJSON section = store->readEntries(K::applications);
        for (const auto& member : *section.asObject())
            names.append(member.key);
        EXPECT_EQ(names, (QStringList{"org.example.Later", "org.gnome.TextEditor"}));
    }
    // It survives a restart and applies after the scan that finds the application.
    auto store = makeStore();
    // This adoption runs while the application is still missing: it must report nothing and keep
    // the record.
    EXPECT_TRUE(store->adoptWaitingRecords().empty());
    EXPECT_EQ(store->waitingRecords(K::applications).size(), 1u);
    addApp("org.example.Later");
    EXPECT_TRUE(store->adoptWaitingRecords().empty());
    EXPECT_EQ(aliases.alias("org.example.Later"), "later");
    EXPECT_TRUE(visibility.hiddenItemKeys().contains("org.example.Later"));
    // The test never calls applyChanges, so adoption has to commit the queued shortcut itself.
    EXPECT_EQ(shortcuts.bound.at(HotKeyAction::app("org.example.Later")), "ctrl+alt+l");
    // With nothing left waiting the key is removed, not kept with an empty value.
    EXPECT_FALSE(defaults.value(LauncherSettingsFileStore::kWaitingRecordsKey).has_value());

    // A misspelt name waits without a word at every write; fixing it ends its wait, and the
    // application the file no longer names returns to the default record.
    EXPECT_TRUE(store->writeEntries(K::applications, json(R"({"org.gnome.TxtEditor":{"alias":"x"}})")).empty());
    // The count is one: org.example.Later is installed by now, so leaving it out resets it and
    // does not make it wait again.
    EXPECT_EQ(store->waitingRecords(K::applications).size(), 1u);
    EXPECT_TRUE(store->writeEntries(K::applications, json(R"({"org.gnome.TextEditor":{"alias":"x"}})")).empty());
    EXPECT_EQ(aliases.alias("org.gnome.TextEditor"), "x");
    EXPECT_FALSE(aliases.alias("org.example.Later"));
    EXPECT_FALSE(visibility.hiddenItemKeys().contains("org.example.Later"));
    EXPECT_FALSE(shortcuts.bound.contains(HotKeyAction::app("org.example.Later")));
    // A write replaces the waiting set too: the misspelt name is not in this section, so its
    // record is dropped.
    EXPECT_TRUE(store->waitingRecords(K::applications).empty());
    EXPECT_FALSE(defaults.value(LauncherSettingsFileStore::kWaitingRecordsKey).has_value());
}

TEST_F(LauncherSettingsSectionTest, WhatASectionDoesNotNameReturnsToTheDefaultRecord)
{
    addApp("org.gnome.Terminal");
    auto store = makeStore();
    aliases.setAlias("term", "org.gnome.Terminal");
    visibility.setHidden("org.gnome.Terminal", true);
    aliases.setAlias("lk", "system-action:lock-screen");
    shortcuts.bound[HotKeyAction::systemAction("lock-screen")] = "ctrl+l";
    aliases.setAlias("calc", "command:calculator-history");

    // Even a file this process never read or wrote: the file is what the entries are.
    EXPECT_TRUE(store->writeEntries(K::applications, json("{}")).empty());
    EXPECT_TRUE(store->writeEntries(K::systemActions, json("{}")).empty());
    // The section names “define” but not “calculator-history”, so a command left out is reset even
    // when the section is not empty.
    EXPECT_TRUE(store->writeEntries(K::builtInCommands, json(R"({"define":{"alias":"d"}})")).empty());
    EXPECT_FALSE(aliases.alias("org.gnome.Terminal"));
    EXPECT_FALSE(visibility.hiddenItemKeys().contains("org.gnome.Terminal"));
    EXPECT_FALSE(aliases.alias("system-action:lock-screen"));
    EXPECT_FALSE(shortcuts.bound.contains(HotKeyAction::systemAction("lock-screen")));
    EXPECT_FALSE(aliases.alias("command:calculator-history"));
    EXPECT_EQ(aliases.alias("command:define"), "d");
}

TEST_F(LauncherSettingsSectionTest, KindSwitchesAndChangeNotices)
{
    auto store = makeStore();
    int notices = 0;
    const Subscription subscription = store->observe([&] { ++notices; });
    EXPECT_TRUE(store->kindEnabled(LauncherEntryKind::command));
    store->setKindEnabled(false, LauncherEntryKind::command);
    EXPECT_FALSE(store->kindEnabled(LauncherEntryKind::command));
    EXPECT_TRUE(visibility.isKindDisabled(AppEntry::Kind::command));
    aliases.setAlias("x", "command:about");
    // At least one notice for the switch and one for the alias; the bound leaves room for more
    // than one per change.
    EXPECT_GE(notices, 2);
}

} // namespace
} // namespace kv
