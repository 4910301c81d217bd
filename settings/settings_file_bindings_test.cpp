/*
 * Drives the settings bindings over in-memory stores to pin down which file values a binding takes
 * or refuses, where an accepted value lands and what counts as a change. A binding is looked up by
 * key; read() gives its file form and write() returns the issues found, an empty list meaning the
 * value was taken. Shortcuts differ: write() only queues them and commit() applies them. The
 * bindings tests build their own FakeSettingsStores, so no state passes from one test to the next.
 * The last test leaves the bindings out and calls the codecs directly.
 */
#include "settings/settings_file_bindings.h"

#include "settings/settings_file_codecs.h"
#include "settings/settings_file_fake_stores.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using J = SettingsFileJSON;
using K = SettingsFileKey;
using testing::FakeSettingsStores;

// Reads the whole set, sends it through rendered text and writes the result back over the same
// stores. Since nothing differs, the write-back has to be silent: no issue, no notification and no
// store write.
TEST(SettingsFileBindings, EveryKeyRoundTripsWithoutIssueOrNotification)
{
    FakeSettingsStores stores;
    // Four settings get values first, so the trip carries a bound shortcut, a path, a language
    // name and a number besides what fresh stores hold.
    stores.shortcuts.bound[FileShortcutAction::togglePalette] = QStringLiteral("Ctrl+Space");
    stores.settings.notesFolder.set(QStringLiteral("~/Notes"));
    stores.settings.dictationLanguage.set(QStringLiteral("German"));
    stores.settings.windowGap.set(8);
    SettingsBindingSet& set = *stores.bindings;
    // An exact count, so adding or removing a key fails here until both this number and the one
    // for the parsed values are updated.
    ASSERT_EQ(set.bindings().size(), 123u);

    SettingsFileValues values;
    for (const auto& binding : set.bindings())
        values.emplace(binding.key, binding.read());
    // The values pass through real bytes, which tests section grouping, quoting and number
    // printing along with the codecs. A name the parser doesn't know would come back as an issue
    // instead of a value.
    const auto parsed = parseDocument(renderDocument(values));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->issues.empty());
    // The parsed values are held by key, so 123 of them means no key was lost or merged on the
    // way. The at() call in the loop below depends on that.
    ASSERT_EQ(parsed->values.size(), 123u);

    int notifications = 0;
    auto sub = set.observeChanges([&] { ++notifications; });
    // Taken after the setup writes and just before the loop, so only the write-back can move the
    // count.
    const int defaultsChanges = stores.defaults.changeCount();
    for (const auto& binding : set.bindings()) {
        const auto issues = binding.write(parsed->values.at(binding.key));
        EXPECT_TRUE(issues.empty()) << keyText(binding.key).toStdString();
    }
    // Shortcuts reach the fake only here. It notifies for a text that differs from the bound one,
    // so Ctrl+Space over Ctrl+Space stays silent.
    EXPECT_TRUE(set.commit().empty());
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(stores.defaults.changeCount(), defaultsChanges); // an unchanged value is not written again
    // The fake's setters count a call even when the value is equal, so 0 means the bindings
    // compare first and don't call the setter.
    EXPECT_EQ(stores.aiWrites, 0);
}

// Runs a table of single writes. The rows sit on the edges of each rule: both ends of a range and
// the numbers just outside, the right word in the wrong case, and a value of the wrong kind.
TEST(SettingsFileBindings, AcceptedAndRefusedValues)
{
    struct Case {
        K key;
        J value;
        bool accepted;
    };
    // For windowGap 0 and 64 are taken while -1 and 65 are not; 12.0 counts as the whole number
    // 12, but 12.5 is refused, not rounded, and the text "12" is not a number. 9.3e18 for
    // emojiGridColumns lies above the largest signed 64-bit value, about 9.22e18, so it must be
    // turned away before any conversion to an integer.
    const std::vector<Case> cases{
        {K::windowGap, J(0), true},      {K::windowGap, J(64), true},      {K::windowGap, J(12.0), true},
        {K::windowGap, J(65), false},    {K::windowGap, J(-1), false},     {K::windowGap, J(12.5), false},
        {K::windowGap, J("12"), false},
        {K::popToRootTimeout, J(0), true}, {K::popToRootTimeout, J(90.0), true}, {K::popToRootTimeout, J(45), false},
        {K::popToRootTimeout, J("15"), false}, {K::popToRootTimeout, J(15.5), false}, {K::popToRootTimeout, J::null(), false},
        {K::hideCurrentEvent, J("never"), true}, {K::hideCurrentEvent, J(0), true}, {K::hideCurrentEvent, J("Never"), false},
        {K::menuBarEvents, J("today"), true}, {K::menuBarEvents, J(2), true}, {K::menuBarEvents, J(1), false},
        {K::clipboardRetention, J(365), true}, {K::clipboardRetention, J("forever"), true}, {K::clipboardRetention, J("Forever"), false},
        {K::aiToolRounds, J(100), true}, {K::aiToolRounds, J("unlimited"), true}, {K::aiToolRounds, J(0), false},
        {K::aiNewChatAfter, J(30.0), true}, {K::aiNewChatAfter, J(45), false}, {K::aiNewChatAfter, J("30"), false},
        {K::calendarLauncherLimit, J("all"), true}, {K::calendarLauncherLimit, J(3), true}, {K::calendarLauncherLimit, J("All"), false},
        {K::calendarLauncherLimit, J(4), false},
        {K::emojiGridColumns, J(6), true}, {K::emojiGridColumns, J(10), true}, {K::emojiGridColumns, J(5), false},
        {K::emojiGridColumns, J(11), false}, {K::emojiGridColumns, J(9.3e18), false},
        {K::hyperKey, J("capsLock"), true}, {K::hyperKey, J("capslock"), false},
        {K::appearance, J("dark"), true}, {K::appearance, J("Dark"), false}, {K::appearance, J(true), false},
        {K::showInMenuBar, J(1), false}, {K::showInMenuBar, J("true"), false}, {K::showInMenuBar, J::null(), false},
        {K::showInMenuBar, J(false), true},
        {K::fileSearchScopes, J(J::Array{J("/a"), J(1)}), false}, {K::fileSearchScopes, J(J::Array{}), true},
        {K::dictationLanguage, J("English"), true}, {K::dictationLanguage, J("english"), false}, {K::dictationLanguage, J::null(), true},
        {K::dictationMicrophone, J(""), true}, {K::dictationMicrophone, J(3), false},
        {K::compactBarCommands, J(J::Array{}), true},
        {K::compactBarCommands, J(J::Array{J("command:ai-chat"), J("command:my-schedule")}), true},
        {K::compactBarCommands, J(J::Array{J("command:ai-chat"), J("command:ai-chat")}), false},
        {K::compactBarCommands, J(J::Array{J("command:quit")}), false},
        {K::compactBarCommands, J(J::Array{J("command:clipboard-history"), J("command:search-emoji"), J("command:search-files"),
                                           J("command:search-quicklinks"), J("command:search-snippets")}), false},
        {K::language, J("zh-Hans"), true}, {K::language, J("zh"), false},
        {K::dictationModel, J("qwen-0.6b"), true}, {K::dictationModel, J("qwenSmall"), false},
        {K::launcherShortcut, J(5), false}, {K::launcherShortcut, J::null(), true},
        {K::applicationsEnabled, J("yes"), false}, {K::applicationsEnabled, J(false), true},
        {K::aiSystemPrompt, J(""), true}, {K::aiSystemPrompt, J::null(), false},
        {K::notesFolder, J("~/Notes"), true}, {K::notesFolder, J("/srv/notes"), true}, {K::notesFolder, J::null(), true},
        {K::notesFolder, J(""), true}, {K::notesFolder, J("Notes"), true}, {K::snippetsFolder, J("~snippets"), true},
    };
    for (const Case& c : cases) {
        // Fresh stores for each row, so an accepted value can't become the starting point of the
        // next row.
        FakeSettingsStores stores;
        const J before = stores.bindings->binding(c.key).read();
        const auto issues = stores.bindings->binding(c.key).write(c.value);
        const QString label = keyText(c.key) + " " + c.value.rendered();
        if (c.accepted) {
            EXPECT_TRUE(issues.empty()) << label.toStdString();
        } else {
            // ASSERT rather than EXPECT, because front() on an empty list would be undefined.
            ASSERT_EQ(issues.size(), 1u) << label.toStdString();
            EXPECT_EQ(issues.front(), SettingsFileIssue::invalidValue(c.key)) << label.toStdString();
            EXPECT_EQ(stores.bindings->binding(c.key).read(), before) << "refused values leave the setting alone: " << label.toStdString();
        }
    }
}

// Looks past the file form at the setting or store behind a key, including the cases where the
// stored value differs from the one written.
TEST(SettingsFileBindings, ValuesReachTheirSettingsAndStores)
{
    FakeSettingsStores stores;
    auto& set = *stores.bindings;
    int notifications = 0;
    auto sub = stores.settings.notesFolder.observe([&](const auto&) { ++notifications; });

    EXPECT_TRUE(set.binding(K::notesFolder).write(J("~/Notes")).empty());
    EXPECT_EQ(*stores.settings.notesFolder.value(), "~/Notes");
    EXPECT_TRUE(set.binding(K::notesFolder).write(J("")).empty());
    EXPECT_FALSE(stores.settings.notesFolder->has_value());
    // Both writes changed the setting, so each one notified once.
    EXPECT_EQ(notifications, 2);
    // A bare name is no folder the user could mean: the default folder, without an issue.
    set.binding(K::snippetsFolder).write(J("/srv/snippets"));
    EXPECT_TRUE(set.binding(K::snippetsFolder).write(J("Snippets")).empty());
    EXPECT_FALSE(stores.settings.snippetsFolder->has_value());

    // In the file this setting mixes a number and a word: 0 stands for automatically and "never"
    // for dontHide. Reading back checks that the two don't collapse into one.
    set.binding(K::hideCurrentEvent).write(J(0));
    EXPECT_EQ(stores.settings.hideCurrentEvent.value(), HideCurrentEvent::automatically);
    EXPECT_EQ(set.binding(K::hideCurrentEvent).read(), J(0));
    set.binding(K::hideCurrentEvent).write(J("never"));
    EXPECT_EQ(set.binding(K::hideCurrentEvent).read(), J("never"));

    // Three paths go in and two come out. The home of the fake stores is /home/tester, so the
    // first path shortens to ~/Apps and then equals the second, and /opt//x/ loses its doubled and
    // trailing slashes.
    set.binding(K::searchScopes).write(J(J::Array{J("/home/tester/Apps"), J("~/Apps"), J("/opt//x/")}));
    EXPECT_EQ(stores.settings.searchScopes.value(), (QStringList{"~/Apps", "/opt/x"}));

    set.binding(K::aiRetention).write(J(30));
    EXPECT_EQ(stores.aiValues.retention, AIRetention::month);
    set.binding(K::quickActionLanguage).write(J("German"));
    EXPECT_EQ(stores.targetLanguage, "German");

    EXPECT_TRUE(set.binding(K::builtInCommandsEnabled).write(J(false)).empty());
    // The fake keeps the kinds that are off, so writing false adds an entry to the set.
    EXPECT_TRUE(stores.launcher.disabled.contains(LauncherEntryKind::command));
    EXPECT_EQ(set.binding(K::builtInCommandsEnabled).read(), J(false));
}

// Shows the two steps of a shortcut change: write() accepts and queues it, and commit() binds it
// or reports a conflict.
TEST(SettingsFileBindings, ShortcutsApplyAtCommitInOrder)
{
    FakeSettingsStores stores;
    auto& set = *stores.bindings;
    stores.shortcuts.taken = QStringLiteral("Ctrl+K");
    EXPECT_TRUE(set.binding(K::launcherShortcut).write(J("Ctrl+Space")).empty());
    // No issue yet, although Ctrl+K is taken: the conflict is looked for when the queue is
    // applied.
    EXPECT_TRUE(set.binding(K::dictationShortcut).write(J("Ctrl+K")).empty());
    EXPECT_EQ(set.binding(K::launcherShortcut).read(), J::null()); // nothing bound before the commit
    const auto issues = set.commit();
    // One refused shortcut doesn't hold back the others; Ctrl+Space from the same queue is bound,
    // and the issue names the key whose write was refused.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues.front().key(), K::dictationShortcut);
    EXPECT_EQ(set.binding(K::launcherShortcut).read(), J("Ctrl+Space"));
    ASSERT_EQ(stores.shortcuts.applied.size(), 1u);
    EXPECT_EQ(stores.shortcuts.applied.front().label, "App Launcher");
    // null asks for the binding to be removed, and that also waits for the commit.
    EXPECT_TRUE(set.binding(K::launcherShortcut).write(J::null()).empty());
    set.commit();
    EXPECT_EQ(set.binding(K::launcherShortcut).read(), J::null());
}

TEST(SettingsFileCodecs, EveryCaseRoundTrips)
{
    // The argument only carries the type. Its value is unused, which is why an empty-brace object
    // will do.
    auto check = [](auto tag) {
        using E = decltype(tag);
        for (E value : allCases<E>()) {
            const J form = FileCodec<E>::encode(value);
            EXPECT_EQ(FileCodec<E>::decode(form), value);
        }
    };
    check(AppAppearance{}); check(AppLanguage{}); check(CalcNumberStyle{}); check(ClipboardDefaultAction{});
    check(CommandID{}); check(DictationDestination{}); check(DictationIdleRelease{}); check(DictationMode{});
    check(DictationModel{}); check(EmojiGridColumns{}); check(EmojiSkinTone{}); check(EscapeKeyBehavior{});
    check(HyperKeyPhysicalKey{}); check(HyperKeyQuickPress{}); check(IconStyle{}); check(InterfaceSize{});
    check(JoinWindow{}); check(PopToRootTimeout{}); check(SearchSensitivity{}); check(SnippetDefaultAction{});
    check(WindowCycle{}); check(CalendarLauncherLimit{}); check(CalendarMenuBarDisplay{}); check(ClipboardRetention{});
    check(HideCurrentEvent{}); check(MeetingSpan{}); check(MenuBarEvents{});
    // Covers the two sorts of token in this enumeration, the number 2 and the word never.
    for (auto v : {AINewChatAfter::twoMinutes, AINewChatAfter::never})
        EXPECT_EQ(FileCodec<AINewChatAfter>::decode(FileCodec<AINewChatAfter>::encode(v)), v);
    // What counts is the numeric value, not the spelling: 1e1 is 10 and passes as a whole number.
    EXPECT_EQ(FileCodec<std::int64_t>::decode(J(1e1)), 10);
    EXPECT_FALSE(FileCodec<std::int64_t>::decode(J(9.3e18)));
    // Both layers must be filled: the outer says the form was accepted, the inner that a text was
    // there, which only null leaves out.
    EXPECT_EQ(FileCodec<std::optional<QString>>::decode(J("")), std::optional<std::optional<QString>>(QString("")));
}

} // namespace
} // namespace kv
