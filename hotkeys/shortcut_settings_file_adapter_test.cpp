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
