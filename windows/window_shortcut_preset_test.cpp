// Shortcut presets over the real hot key manager with in-memory backends: the plan (changes,
// conflicts, what the user loses), the question and its message, keys another action holds, and
// a preset already in force.
#include "windows/window_shortcut_preset.h"

#include "hotkeys/hot_key_services.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_input_sources.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_keyboard_layout.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using ID = WindowCommand::ID;
// The same bit values as in the preset tables, repeated because those constants are private to
// their source file.
constexpr std::uint32_t kCmd = 0x100, kShift = 0x200, kOpt = 0x800, kCtrl = 0x1000;

HotKeyAction commandAction(const char* raw) { return HotKeyAction::windowCommand(QString::fromLatin1(raw)); }
HotKeyBinding combo(int code, std::uint32_t modifiers) { return HotKeyBinding::combo(KeyShortcut{code, modifiers}); }

// Runs the coordinator against a real manager whose backends live in memory. Questions and reports
// are recorded, and agree decides the answer. The callbacks hold this, so a rig must stay where it
// was built.
struct PresetRig {
    PresetRig()
    {
        backends.registrar = std::make_unique<MemoryHotKeyRegistrar>();
        backends.keyEvents = std::make_unique<MemoryKeyEventSource>();
        backends.layout = std::make_unique<MemoryKeyboardLayout>();
        backends.inputSources = std::make_unique<MemoryInputSources>();
        hotKeys.emplace(backends, defaults, scheduler);
        // Has to come after the services are created, because the coordinator keeps a reference to
        // their manager.
        coordinator.emplace(hotKeys->manager, WindowShortcutPresetCoordinator::Effects{
                                                  [this](const QString& title, const QString& message, std::function<void(bool)> answer) {
                                                      questions.push_back(title + u'|' + message);
                                                      // The answer is given inside the call, so apply()
                                                      // has done all its work by the time it returns and
                                                      // tests can check the bindings at once.
                                                      answer(agree);
                                                      return true;
                                                  },
                                                  [this](const QString& text, bool success) { reports.emplace_back(text, success); }});
    }
    std::optional<HotKeyBinding> binding(const char* raw) const { return hotKeys->manager.binding(commandAction(raw)); }

    // Members are built in this order and destroyed in reverse: the scheduler needs the clock, and
    // the coordinator goes before the manager it refers to.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    HotKeyBackends backends;
    std::optional<HotKeyServices> hotKeys;
    std::optional<WindowShortcutPresetCoordinator> coordinator;
    bool agree = true;
    QStringList questions;
    std::vector<std::pair<QString, bool>> reports;
};

TEST(WindowShortcutPreset, ApplyingToNothingBoundAsksNothingAndBindsEveryEntry)
{
    PresetRig rig;
    rig.coordinator->apply(WindowShortcutPreset::rectangle);
    EXPECT_TRUE(rig.questions.isEmpty());
    // One binding for each table entry, which also shows that every name in the table was
    // recognised.
    EXPECT_EQ(rig.coordinator->currentBindings().size(), 22u);
    EXPECT_EQ(rig.binding("left-half"), combo(123, kCtrl | kOpt));
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports.back(), std::pair(QStringLiteral("Applied Rectangle / Magnet shortcuts"), true));
    EXPECT_EQ(rig.coordinator->matchingPreset(), WindowShortcutPreset::rectangle);
    // In force already: only says so.
    rig.coordinator->apply(WindowShortcutPreset::rectangle);
    EXPECT_EQ(rig.reports.back(), std::pair(QStringLiteral("Rectangle / Magnet shortcuts already set"), true));
}

TEST(WindowShortcutPreset, AConflictingCommandIsAskedAboutAndLosesItsKey)
{
    PresetRig rig;
    // move-left has no entry in the preset but holds the key meant for left-half, so it can only
    // lose it.
    rig.hotKeys->manager.setBinding(combo(123, kCtrl | kOpt), commandAction("move-left"));
    rig.agree = false;
    rig.coordinator->apply(WindowShortcutPreset::rectangle);
    ASSERT_EQ(rig.questions.size(), 1);
    // Only the start is compared. The title counts the shortcuts that would be lost, here 1, not
    // the 22 that would be set.
    EXPECT_TRUE(rig.questions.front().startsWith(QStringLiteral("Replace 1 shortcuts?|Move Left will use the Rectangle / Magnet keys")))
        << rig.questions.front().toStdString();
    EXPECT_EQ(rig.binding("move-left"), combo(123, kCtrl | kOpt)); // refused: nothing changed
    EXPECT_FALSE(rig.binding("left-half"));

    rig.agree = true;
    rig.coordinator->apply(WindowShortcutPreset::rectangle);
    EXPECT_FALSE(rig.binding("move-left"));
    EXPECT_EQ(rig.binding("left-half"), combo(123, kCtrl | kOpt));
}

TEST(WindowShortcutPreset, AKeyAnotherActionHoldsIsSkippedAndTheOldKeyComesBack)
{
    PresetRig rig;
    // This is the preset's key for maximize, held by a layout. Layouts are not window commands, so
    // the plan does not list a conflict, and the clash is found only while binding.
    rig.hotKeys->manager.setBinding(combo(3, kCmd | kOpt), HotKeyAction::windowLayout(QUuid::createUuid()));
    rig.hotKeys->manager.setBinding(combo(46, kCtrl | kShift), commandAction("maximize"));
    rig.coordinator->apply(WindowShortcutPreset::spectacle);
    // The old key was cleared before binding, then given back because the entry was skipped and
    // nobody else had taken that key.
    EXPECT_EQ(rig.binding("maximize"), combo(46, kCtrl | kShift));
    EXPECT_EQ(rig.reports.back(), std::pair(QStringLiteral("Applied Spectacle shortcuts — 1 skipped, keys in use"), false));
}

TEST(WindowShortcutPreset, ASkippedCommandDoesNotTakeBackAKeyALaterEntryGets)
{
    PresetRig rig;
    rig.hotKeys->manager.setBinding(combo(3, kCmd | kOpt), HotKeyAction::windowLayout(QUuid::createUuid()));
    // "maximize" holds the key the preset gives "center", which comes later in the catalogue.
    rig.hotKeys->manager.setBinding(combo(8, kCmd | kOpt), commandAction("maximize"));
    rig.coordinator->apply(WindowShortcutPreset::spectacle);
    EXPECT_EQ(rig.binding("center"), combo(8, kCmd | kOpt));
    // Giving the key back as soon as maximize was skipped would have blocked center. By the time
    // old keys are tried again, center holds it, so maximize ends with none. Only maximize counts
    // as skipped.
    EXPECT_FALSE(rig.binding("maximize"));
    EXPECT_EQ(rig.reports.back(), std::pair(QStringLiteral("Applied Spectacle shortcuts — 1 skipped, keys in use"), false));
}

TEST(WindowShortcutPreset, PlansMatchingAndMessages)
{
    std::map<ID, HotKeyBinding> current;
    for (const auto& [id, binding] : WindowShortcutPresets::bindings(WindowShortcutPreset::spectacle))
        current.emplace(id, binding);
    // A binding for a command the preset does not mention must not spoil the match.
    current.emplace(ID::firstThird, combo(0, kCtrl));
    EXPECT_EQ(WindowShortcutPresets::matching(current), WindowShortcutPreset::spectacle);
    // One entry without a key is enough to end the match.
    current.erase(ID::restore);
    EXPECT_FALSE(WindowShortcutPresets::matching(current));

    const auto plan = WindowShortcutPresetCoordinator::plan(WindowShortcutPreset::rectangle, current);
    // The other 20 entries count as changes for either of two reasons: the command has a different
    // key, as left-half does, or none at all, as restore does after the erase above.
    EXPECT_EQ(plan.changes.size(), 22u - 2u); // next and previous display are the same in both
    // Five commands go past the limit of three names, so the message names three and counts 5 - 3
    // = 2 more.
    const std::vector<ID> five{ID::leftHalf, ID::rightHalf, ID::topHalf, ID::bottomHalf, ID::maximize};
    EXPECT_EQ(WindowShortcutPresetCoordinator::replacementMessage(five, WindowShortcutPreset::spectacle),
              QStringLiteral("Left Half, Right Half, Top Half and 2 more will use the Spectacle keys instead of the ones you set."));
    EXPECT_EQ(WindowShortcutPresets::fromRaw(QStringLiteral("spectacle")), WindowShortcutPreset::spectacle);
    // The stored form is lower case; the title's spelling is not accepted.
    EXPECT_FALSE(WindowShortcutPresets::fromRaw(QStringLiteral("Spectacle")));
}

} // namespace
} // namespace kv
