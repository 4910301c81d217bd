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
    EXPECT_TRUE(file.resolve({FileShortcutAction::togglePalette, QStringLiteral("cmd+space"), "App Launcher"},
                             SettingsFileKey::launcherShortcut).empty());
    EXPECT_TRUE(file.resolve({FileShortcutAction::dictation, QStringLiteral("cmd+space"), "Dictation"},
                             SettingsFileKey::dictationShortcut).empty());
    const auto issues = file.applyChanges();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0], SettingsFileIssue::invalidEntry(SettingsFileKey::dictationShortcut,
                                                         "Dictation: “cmd+space” already runs App Launcher"));
    EXPECT_EQ(*file.fileValue(FileShortcutAction::togglePalette).asString(), QStringLiteral("cmd+space"));
    const auto bad = file.resolve({FileShortcutAction::dictation, QStringLiteral("k"), "Dictation"},
                                  SettingsFileKey::dictationShortcut);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].key(), SettingsFileKey::dictationShortcut);
}

} // namespace
} // namespace kv

#include "hotkeys/hot_key_services.h"
#include "platform/memory/memory_user_defaults.h"

namespace kv {
namespace {

TEST(HotKeyServices, AWaylandSessionStoresBindingsButReportsThemNotWorking)
{
    const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
    const bool had = qEnvironmentVariableIsSet("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    if (had)
        qputenv("XDG_SESSION_TYPE", saved);
    else
        qunsetenv("XDG_SESSION_TYPE");
    MemoryUserDefaults defaults;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    HotKeyServices services(backends, defaults, scheduler);
    services.manager.setBinding(HotKeyBinding::combo({49, 0x100}), HotKeyAction::togglePalette());
    services.manager.setBinding(HotKeyBinding::doubleTap(DoubleTapModifier::command), HotKeyAction::dictation());
    services.manager.setDictationEnabled(true);
    services.manager.registerAll();
    EXPECT_TRUE(defaults.stringValue("hotkey.togglePalette").has_value());
    const auto problem = services.manager.bindingProblem(HotKeyAction::togglePalette());
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains("Wayland"));
    EXPECT_TRUE(services.monitor.needsAccessibility().value());
    EXPECT_TRUE(services.manager.bindingProblem(HotKeyAction::dictation()).has_value());
}

} // namespace
} // namespace kv
