/*
 * Checks two things on in-memory services: that the adapter resolves, applies and reads back
 * shortcuts, and that a Wayland session without a reachable bus keeps bindings but reports them as
 * not working. The first part resolves both entries before applying them, since the clash between
 * them shows up at that later step. The second part sets session variables around the creation of
 * the backends and then polls, because the problem is not expected at once.
 */
#include "hotkeys/shortcut_settings_file_adapter.h"

#include "hotkeys/hot_key_manager.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "testing/manual_clock.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

TEST(HotKeyShortcutSettingsFile, ServesTheLauncherAndDictationKeys)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryHotKeyStorage defaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager manager{defaults, center, monitor, scheduler};
    HotKeySettingsFile codec(manager);
    HotKeyShortcutSettingsFile file(codec, manager);

    EXPECT_TRUE(file.fileValue(FileShortcutAction::togglePalette).isNull());
    // Both entries ask for the same keys, yet each resolves without an issue, because the text of
    // each is valid by itself. The clash is reported by applyChanges().
    EXPECT_TRUE(file.resolve({FileShortcutAction::togglePalette, QStringLiteral("cmd+space"), "App Launcher"},
                             SettingsFileKey::launcherShortcut).empty());
    EXPECT_TRUE(file.resolve({FileShortcutAction::dictation, QStringLiteral("cmd+space"), "Dictation"},
                             SettingsFileKey::dictationShortcut).empty());
    const auto issues = file.applyChanges();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0], SettingsFileIssue::invalidEntry(SettingsFileKey::dictationShortcut,
                                                         "Dictation: “cmd+space” already runs App Launcher"));
    // The launcher's entry was applied although the dictation one was refused. It reads back in
    // the codec's own spelling, so cmd+space comes out as ctrl+space.
    EXPECT_EQ(*file.fileValue(FileShortcutAction::togglePalette).asString(), QStringLiteral("ctrl+space"));
    // A single letter without modifiers is turned down while resolving, before any changes are
    // applied.
    const auto bad = file.resolve({FileShortcutAction::dictation, QStringLiteral("k"), "Dictation"},
                                  SettingsFileKey::dictationShortcut);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].key(), SettingsFileKey::dictationShortcut);
}

} // namespace
} // namespace kv

#include "hotkeys/hot_key_services.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"

namespace kv {
namespace {

TEST(HotKeyServices, AWaylandSessionStoresBindingsButReportsThemNotWorking)
{
    // A session without a bus, so without the shortcuts portal.
    const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
    // qgetenv() returns an empty array for an unset variable as well as an empty one, so this flag
    // decides between setting it again and unsetting it.
    const bool had = qEnvironmentVariableIsSet("XDG_SESSION_TYPE");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus");
    // Runs while the Wayland variables are in place; the services below are built on the backends
    // it returns.
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    if (had)
        qputenv("XDG_SESSION_TYPE", saved);
    else
        qunsetenv("XDG_SESSION_TYPE");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    MemoryUserDefaults defaults;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    HotKeyServices services(backends, defaults, scheduler);
    services.manager.setBinding(HotKeyBinding::combo({49, 0x100}), HotKeyAction::togglePalette());
    // A double tap next to the combination above, so that both kinds of binding are checked for a
    // reported problem.
    services.manager.setBinding(HotKeyBinding::doubleTap(DoubleTapModifier::command), HotKeyAction::dictation());
    services.manager.setDictationEnabled(true);
    services.manager.registerAll();
    // The binding is stored even though the session cannot make it work.
    EXPECT_TRUE(defaults.stringValue("hotkey.togglePalette").has_value());
    // The problem may turn up after registerAll() has returned, so the test waits for it, up to 30
    // seconds, before reading the text.
    ASSERT_TRUE(testing::waitUntil([&] { return services.manager.bindingProblem(HotKeyAction::togglePalette()).has_value(); },
                                   std::chrono::seconds(30)));
    const auto problem = services.manager.bindingProblem(HotKeyAction::togglePalette());
    EXPECT_TRUE(problem->contains("Wayland"));
    EXPECT_TRUE(problem->contains("Custom Shortcuts")) << problem->toStdString();
    const auto guidance = backends.desktopGuidance();
    ASSERT_TRUE(guidance.has_value());
    EXPECT_EQ(guidance->command, QStringLiteral("kestrova toggle"));
    EXPECT_TRUE(services.monitor.needsAccessibility().value());
    EXPECT_TRUE(services.manager.bindingProblem(HotKeyAction::dictation()).has_value());
}

} // namespace
} // namespace kv
