/*
 * Checks the settings-file shortcut texts in both directions and the way a file's wishes reach the
 * HotKeyManager. The text tests call the static functions with contexts built from memory or XKB
 * layouts and need no manager. The others use a Fixture that wires a real manager to in-memory
 * backends and swaps the shared KeyCapContext, since resolve and fileValue read the layout from
 * there. They follow the order the object requires: resolve or applyFileValue first, then
 * applyChanges, and only then a look at new bindings.
 */
#include "hotkeys/hot_key_settings_file.h"

#include "hotkeys/hot_key_manager.h"
#include "platform/linux/xkb_keyboard_layout.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_keyboard_layout.h"
#include "testing/manual_clock.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;

HotKeyBinding combo(int key, std::uint32_t mods) { return HotKeyBinding::combo(KeyShortcut{key, mods}); }

// Passing a hyper mask stands for a hyper key being set up; without one, "hyper" in a text is
// refused and never printed.
ShortcutTextContext usContext(std::optional<std::uint32_t> hyper = std::nullopt)
{
    MemoryKeyboardLayout us;
    return HotKeySettingsFile::textContext(us.charactersByKeyCode(0, 128), hyper);
}

// Each row is parsed and, if it gives a binding, printed again. The third column is needed only
// where the text isn't in the program's own form, for example with capitals, blanks or macOS
// words. Rows with nullopt must be refused.
TEST(ShortcutText, ParseAndPrintTable)
{
    const auto ctx = usContext();
    struct Case {
        const char* text;
        std::optional<HotKeyBinding> binding;
        const char* printed; // nullptr: prints as the text
    };
    const Case cases[] = {
        {"CTRL + Shift + K", combo(40, kCarbonCommand | kCarbonShift), "ctrl+shift+k"},
        {"ctrl++", std::nullopt, nullptr}, // no key types "+" without a modifier on US
        {"a", std::nullopt, nullptr},
        {"shift+a", std::nullopt, nullptr},
        {"f5", combo(96, 0), nullptr},
        {"shift+f5", combo(96, kCarbonShift), nullptr},
        {"++", std::nullopt, nullptr},
        {"hyper+k", std::nullopt, nullptr},
        {"double-tap fn", std::nullopt, nullptr},
        {"left fn", std::nullopt, nullptr},
        {"double-tap alt", HotKeyBinding::doubleTap(DoubleTapModifier::option), nullptr},
        {"double-tap ctrl", HotKeyBinding::doubleTap(DoubleTapModifier::command), nullptr},
        {"double-tap super", HotKeyBinding::doubleTap(DoubleTapModifier::control), nullptr},
        {"double-tap  ctrl", std::nullopt, nullptr},
        {"double-tap right shift", HotKeyBinding::doubleModifier(ModifierKey::rightShift), nullptr},
        {"left ctrl", HotKeyBinding::modifier(ModifierKey::leftCommand), nullptr},
        {"right super", HotKeyBinding::modifier(ModifierKey::rightControl), nullptr},
        {"globe", HotKeyBinding::globe(), nullptr},
        {"double-tap globe", HotKeyBinding::doubleGlobe(), nullptr},
        {"ctrl+key-127", combo(127, kCarbonCommand), nullptr},
        {"ctrl+key-128", std::nullopt, nullptr},
        {"ctrl+key--1", std::nullopt, nullptr},
        {"ctrl+space", combo(49, kCarbonCommand), nullptr},
        {"super+space", combo(49, kCarbonControl), nullptr},
        {"control+alt+t", combo(17, kCarbonCommand | kCarbonOption), "ctrl+alt+t"},
        {"super+ctrl+alt+space", combo(49, kCarbonControl | kCarbonOption | kCarbonCommand), nullptr},
        {"ctrl+bogus+k", std::nullopt, nullptr},
        {"cmd+super+k", combo(40, kCarbonCommand | kCarbonControl), "super+ctrl+k"},
        // What files written before say, in the macOS words: read as they were meant, written
        // back in the words above.
        {"cmd+space", combo(49, kCarbonCommand), "ctrl+space"},
        {"CMD + Shift + K", combo(40, kCarbonCommand | kCarbonShift), "ctrl+shift+k"},
        {"cmd+alt+j", combo(38, kCarbonCommand | kCarbonOption), "ctrl+alt+j"},
        {"ctrl+option+cmd+space", combo(49, kCarbonControl | kCarbonOption | kCarbonCommand), "super+ctrl+alt+space"},
        {"ctrl+cmd+k", combo(40, kCarbonControl | kCarbonCommand), "super+ctrl+k"},
        {"opt+return", combo(36, kCarbonOption), "alt+return"},
        {"double-tap option", HotKeyBinding::doubleTap(DoubleTapModifier::option), "double-tap alt"},
        {"double-tap cmd", HotKeyBinding::doubleTap(DoubleTapModifier::command), "double-tap ctrl"},
        {"double-tap  cmd", std::nullopt, nullptr},
        {"left cmd", HotKeyBinding::modifier(ModifierKey::leftCommand), "left ctrl"},
        {"double-tap right option", HotKeyBinding::doubleModifier(ModifierKey::rightOption), "double-tap right alt"},
        {"cmd+bogus+k", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = HotKeySettingsFile::parseShortcut(QString::fromUtf8(c.text), ctx);
        EXPECT_EQ(parsed, c.binding) << c.text;
        // Printing is compared only when both sides hold a binding; a refused text has nothing to
        // print, and a mismatch was already reported above.
        if (parsed && c.binding) {
            EXPECT_EQ(HotKeySettingsFile::shortcutText(*parsed, ctx), QString::fromUtf8(c.printed ? c.printed : c.text)) << c.text;
        }
    }
    // The "+" key where a layout types it without a modifier.
    auto plus = HotKeySettingsFile::textContext({{30, "+"}}, std::nullopt);
    // Here key 30 carries the name "+", so the doubled plus resolves to it, in either vocabulary.
    // The same text is refused in the table above because the US context has no such name.
    EXPECT_EQ(HotKeySettingsFile::parseShortcut("ctrl++", plus), combo(30, kCarbonCommand));
    EXPECT_EQ(HotKeySettingsFile::parseShortcut("cmd++", plus), combo(30, kCarbonCommand));
    // No name and no character: the key code.
    EXPECT_EQ(HotKeySettingsFile::shortcutText(combo(52, kCarbonCommand), ctx), QStringLiteral("ctrl+key-52"));
}

// The word "hyper" depends on the current setup, so the same binding reads differently from one
// context to the next.
TEST(ShortcutText, HyperKey)
{
    const std::uint32_t hyper = kCarbonControl | kCarbonOption | kCarbonCommand;
    const auto on = usContext(hyper);
    EXPECT_EQ(HotKeySettingsFile::parseShortcut("hyper+k", on), combo(40, hyper));
    EXPECT_EQ(HotKeySettingsFile::shortcutText(combo(49, hyper), on), QStringLiteral("hyper+space"));
    // With no hyper key set up, the same bits are spelled out one by one.
    EXPECT_EQ(HotKeySettingsFile::shortcutText(combo(49, hyper), usContext()), QStringLiteral("super+ctrl+alt+space"));
    // Now hyper includes Shift, which the binding lacks. A partial match must not print "hyper",
    // or reading the text back would add Shift.
    EXPECT_EQ(HotKeySettingsFile::shortcutText(combo(49, hyper), usContext(hyper | kCarbonShift)),
              QStringLiteral("super+ctrl+alt+space"));
}

// Key codes name physical keys, so one letter can belong to different codes: "ctrl+z" is key 6 on
// the US layout and key 16 on the German one. Each row must print to its text and parse back to
// the same key.
TEST(ShortcutText, FollowsTheKeyboardLayout)
{
    struct Case {
        const char* layouts;
        int activeGroup;
        int keyCode;
        const char* text;
    };
    const Case cases[] = {
        {"us", 0, 6, "ctrl+z"},
        {"de", 0, 6, "ctrl+y"}, // the key beside left Shift types "y" on German keyboards
        {"de", 0, 16, "ctrl+z"},
        {"fr", 0, 0, "ctrl+q"}, // AZERTY
        {"fr", 0, 12, "ctrl+a"},
        {"us,ru", 1, 40, "ctrl+k"}, // a Cyrillic group is active; the Latin one names keys
    };
    for (const auto& c : cases) {
        auto layout = XkbKeyboardLayout::fromNames(QString::fromLatin1(c.layouts), {}, c.activeGroup);
        ASSERT_TRUE(layout.has_value()) << c.layouts;
        const auto ctx = HotKeySettingsFile::textContext((*layout)->charactersByKeyCode(0, 128), std::nullopt);
        EXPECT_EQ(HotKeySettingsFile::shortcutText(combo(c.keyCode, kCarbonCommand), ctx), QString::fromLatin1(c.text))
            << c.layouts;
        EXPECT_EQ(HotKeySettingsFile::parseShortcut(QString::fromLatin1(c.text), ctx), combo(c.keyCode, kCarbonCommand))
            << c.layouts;
    }
    // A Russian layout without a Latin group gives key 40 no character at all, unlike the "us,ru"
    // row above.
    auto russian = XkbKeyboardLayout::fromNames("ru");
    ASSERT_TRUE(russian.has_value());
    EXPECT_EQ((*russian)->character(40), std::nullopt);
}

// Member order matters: the center, monitor, manager and file hold on to what is declared before
// them.
struct Fixture {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryHotKeyStorage defaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager manager{defaults, center, monitor, scheduler};
    HotKeySettingsFile file{manager};
    MemoryKeyboardLayout layout;
    // Copied before the constructor body replaces the shared context. The destructor puts it back
    // while `layout` still exists, so later tests don't inherit a pointer into this fixture.
    const KeyCapContext saved = KeyCapContext::shared();
    Fixture() { KeyCapContext::shared() = KeyCapContext{std::nullopt, &layout}; }
    ~Fixture() { KeyCapContext::shared() = saved; }
};

TEST(HotKeySettingsFile, SwapsApplyAndDuplicatesReport)
{
    Fixture f;
    const auto a = HotKeyAction::command("command:define");
    const auto b = HotKeyAction::command("command:settings");
    f.manager.setBinding(combo(40, kCarbonCommand), a);
    f.manager.setBinding(combo(41, kCarbonCommand), b);
    // The two actions trade keys 40 and 41. It works because resolve removes both old bindings
    // before applyChanges sets either new one; done one at a time, the first would collide with
    // the second.
    auto issues = f.file.resolve({{a, "cmd+;", "Define Word"}, {b, "cmd+k", "Kestrova Settings"}}, "launcher.items");
    EXPECT_TRUE(issues.empty());
    EXPECT_TRUE(f.file.applyChanges().empty());
    EXPECT_EQ(f.manager.binding(a), combo(41, kCarbonCommand));
    EXPECT_EQ(f.manager.binding(b), combo(40, kCarbonCommand));

    const auto c = HotKeyAction::command("command:about");
    f.manager.setBinding(combo(2, kCarbonCommand), c);
    // The second action owns key 40 since the swap. resolve reports nothing here, as conflicts are
    // looked for only in applyChanges.
    f.file.resolve({{c, "cmd+k", "About"}}, "launcher.items");
    issues = f.file.applyChanges();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, QStringLiteral("About: “cmd+k” already runs Kestrova Settings"));
    // Its own binding was removed in resolve, so finding key 2 here shows that the failed change
    // was rolled back.
    EXPECT_EQ(f.manager.binding(c), combo(2, kCarbonCommand));

    issues = f.file.applyFileValue(QJsonValue(3), "general.launcherShortcut", HotKeyAction::togglePalette(), "App Launcher");
    EXPECT_EQ(issues, (std::vector<ShortcutFileIssue>{{ShortcutFileIssue::Kind::invalidValue, "general.launcherShortcut", {}}}));
    // A plain letter without a modifier fails in parsing, so the issue comes straight from
    // applyFileValue.
    issues = f.file.applyFileValue(QJsonValue("k"), "general.launcherShortcut", HotKeyAction::togglePalette(), "App Launcher");
    EXPECT_EQ(issues.at(0).message, QStringLiteral("App Launcher: “k” isn't a shortcut Kestrova can bind"));
    // Null clears the binding immediately; no applyChanges is needed.
    f.file.applyFileValue(QJsonValue(QJsonValue::Null), "x", c, "About");
    EXPECT_FALSE(f.manager.binding(c));
}

TEST(HotKeySettingsFile, ReReadUnderAnotherLayoutKeepsThePhysicalKey)
{
    Fixture f;
    const auto a = HotKeyAction::command("command:define");
    f.manager.setBinding(combo(6, kCarbonCommand), a); // the key that types "z" on US
    // Besides returning the text, this call records it together with the binding, which the rest
    // of the test relies on.
    const QJsonValue written = f.file.fileValue(a);
    EXPECT_EQ(written.toString(), QStringLiteral("ctrl+z"));
    auto german = XkbKeyboardLayout::fromNames("de");
    ASSERT_TRUE(german.has_value());
    KeyCapContext::shared().layout = german->get();
    // Parsed under the German layout, "ctrl+z" would move the action to key 16. The text and
    // binding match what was recorded, so the entry is skipped and key 6 stays.
    EXPECT_TRUE(f.file.applyFileValue(written, "k", a, "Define Word").empty());
    f.file.applyChanges();
    EXPECT_EQ(f.manager.binding(a), combo(6, kCarbonCommand));
    // A text the user changed is still applied under the current layout.
    f.file.applyFileValue(QJsonValue("cmd+x"), "k", a, "Define Word");
    // Until this call the action has no binding: "cmd+x" differs from the recorded text, so
    // resolve dropped key 6 and queued key 7.
    f.file.applyChanges();
    EXPECT_EQ(f.manager.binding(a), combo(7, kCarbonCommand));
}

} // namespace
} // namespace kv
