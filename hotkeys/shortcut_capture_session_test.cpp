/*
 * Drives the capture session through a real HotKeyManager that sits on in-memory storage,
 * registrar and key events. The tests start a recording on the manager, feed events straight into
 * capture(), and then look at the stored binding and at whether the recording goes on. Event times
 * are plain numbers passed with the events, while deferred steps run when the manual scheduler is
 * advanced, so a gesture and its timer are controlled separately.
 */
#include "hotkeys/shortcut_capture_session.h"

#include "hotkeys/hot_key_manager.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "testing/manual_clock.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;
using namespace std::chrono_literals;

// The order of the members matters: they are constructed from top to bottom, and the center,
// monitor and manager take references to members above them. capture() is the manager's own
// session, so commits and setRecording() act on the same manager.
struct Fixture {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryHotKeyStorage defaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager manager{defaults, center, monitor, scheduler};
    const HotKeyAction action = HotKeyAction::command("command:define");
    ShortcutCaptureSession& capture() { return manager.capture(); }
    void record() { manager.setRecording(action); }
    std::optional<HotKeyBinding> bound() { return manager.binding(action); }
};

TEST(ShortcutCaptureSession, FieldModeCombinations)
{
    Fixture f;
    f.record();
    EXPECT_TRUE(f.capture().keyDown(40, kShift));          // Shift+K: not a shortcut, swallowed
    EXPECT_TRUE(f.capture().keyDown(40, 0));               // K alone
    EXPECT_FALSE(f.bound());
    EXPECT_TRUE(f.capture().keyDown(40, kCommand | kShift));
    EXPECT_EQ(f.bound(), HotKeyBinding::combo({40, kCarbonCommand | kCarbonShift}));
    EXPECT_FALSE(f.manager.recording());

    // The commit above ended the recording, so the next case has to start a new one.
    f.record();
    f.capture().keyDown(96, 0); // F5 alone
    EXPECT_EQ(f.bound(), HotKeyBinding::combo({96, 0}));

    f.record();
    // Shift keeps this out of the bare Delete branch and is not enough for a combination. The key
    // is swallowed, the F5 binding stays and the recording goes on, which lets the Escape below
    // end it.
    f.capture().keyDown(51, kShift); // Shift+Delete is neither removal nor shortcut
    EXPECT_TRUE(f.bound());
    f.capture().keyDown(53, 0); // Escape keeps the binding
    EXPECT_FALSE(f.manager.recording());
    EXPECT_TRUE(f.bound());
    f.record();
    f.capture().keyDown(51, 0); // Delete removes it
    EXPECT_FALSE(f.bound());
    EXPECT_FALSE(f.manager.recording());
}

TEST(ShortcutCaptureSession, CombinationsOtherProgramsHoldAreRefusedInFieldMode)
{
    Fixture f;
    // Marks the combination as held elsewhere, so commit() finds an owner and shows a conflict
    // instead of storing.
    f.registrar.setTakenByOthers({12, kCarbonControl}, true);
    f.record();
    f.capture().keyDown(12, kControl | kLeftControl); // Super+Q, held by the desktop
    EXPECT_FALSE(f.bound());
    ASSERT_TRUE(f.capture().conflict().value());
    EXPECT_EQ(f.capture().conflict().value()->owner, QStringLiteral("the desktop or another app"));
    // A refused combination leaves the recorder running, so another one can be tried at once.
    EXPECT_TRUE(f.manager.recording());
    f.scheduler.advance(1500ms);
    EXPECT_FALSE(f.capture().conflict().value());
}

TEST(ShortcutCaptureSession, ModifierGestures)
{
    Fixture f;
    const std::uint64_t ro = kOption | kRightOption;
    f.record();
    f.capture().flagsChanged(ro, 61, 1.0);
    // Down for 0.1 seconds is a short tap: nothing is bound yet, and the key waits for a possible
    // second press.
    f.capture().flagsChanged(0, 61, 1.1);
    EXPECT_EQ(f.capture().awaitingSecondModifier().value(), ModifierKey::rightOption);
    // Long enough for the deferred commit to run and store the single press.
    f.scheduler.advance(570ms);
    EXPECT_EQ(f.bound(), HotKeyBinding::modifier(ModifierKey::rightOption));

    f.record();
    f.capture().flagsChanged(ro, 61, 2.0);
    f.capture().flagsChanged(0, 61, 2.1);
    // The second press follows the first release by 0.2 seconds. The scheduler is not advanced
    // here, so the double press must commit by itself.
    f.capture().flagsChanged(ro, 61, 2.3);
    f.capture().flagsChanged(0, 61, 2.4);
    EXPECT_EQ(f.bound(), HotKeyBinding::doubleModifier(ModifierKey::rightOption));

    f.record();
    f.capture().flagsChanged(ro, 61, 3.0);
    // Held for 0.3 seconds, which counts as long. The single press replaces the double one without
    // any step of the scheduler.
    f.capture().flagsChanged(0, 61, 3.3);
    EXPECT_EQ(f.bound(), HotKeyBinding::modifier(ModifierKey::rightOption));
}

TEST(ShortcutCaptureSession, LiveMode)
{
    Fixture f;
    const std::uint64_t lc = kCommand | kLeftCommand;
    f.manager.setRecordingValue(HotKeyManager::Recording{f.action, ShortcutCaptureSession::Mode::live});
    EXPECT_FALSE(f.capture().keyDown(40, 0)); // passes on in live mode
    f.capture().flagsChanged(lc, 55, 1.0);
    f.capture().flagsChanged(0, 55, 1.1);
    // In field mode this tap would have been stored by now; live mode arms no deferred commit for
    // it.
    f.scheduler.advance(1s);
    EXPECT_FALSE(f.bound());
    f.capture().flagsChanged(lc, 55, 2.0);
    f.capture().flagsChanged(0, 55, 2.1);
    f.capture().flagsChanged(lc, 55, 2.2);
    f.capture().flagsChanged(0, 55, 2.3);
    EXPECT_EQ(f.bound(), HotKeyBinding::doubleModifier(ModifierKey::leftCommand));
    EXPECT_TRUE(f.manager.recording());
    // The same double press again equals the stored binding, so commit() sets
    // pressedCurrentBinding instead of storing it a second time.
    f.capture().flagsChanged(lc, 55, 3.0);
    f.capture().flagsChanged(0, 55, 3.1);
    f.capture().flagsChanged(lc, 55, 3.2);
    f.capture().flagsChanged(0, 55, 3.3);
    EXPECT_TRUE(f.capture().pressedCurrentBinding().value());
}

TEST(ShortcutCaptureSession, HyperKeyRoutes)
{
    Fixture f;
    f.capture().setHyperFlags(kControl | kOption | kCommand | kShift);
    // The values are isSet, tapKeyCode, modifier and physicalFlag. The key is left at none, which
    // the capture session does not look at.
    f.capture().setHyperRoute({true, 57, std::nullopt, kCapsLock});
    f.record();
    EXPECT_TRUE(f.capture().keyDown(57, 0));
    // The event carries no flags, so all four modifiers in the binding come from the held hyper
    // key.
    f.capture().keyDown(40, 0);
    EXPECT_EQ(f.bound(), HotKeyBinding::combo({40, kCarbonControl | kCarbonOption | kCarbonCommand | kCarbonShift}));

    Fixture g;
    g.capture().setHyperFlags(kControl | kOption | kCommand);
    g.capture().setHyperRoute({true, std::nullopt, ModifierKey::rightCommand, kCommand});
    g.record();
    g.capture().keyDown(40, kCommand | kRightCommand);
    EXPECT_EQ(g.bound(), HotKeyBinding::combo({40, kCarbonControl | kCarbonOption | kCarbonCommand}));
    g.record();
    // Left Command lacks the right side's device bit, so no substitution takes place and plain
    // Command+K is stored.
    g.capture().keyDown(40, kCommand | kLeftCommand);
    EXPECT_EQ(g.bound(), HotKeyBinding::combo({40, kCarbonCommand}));

    // A Shift key as hyper key, hyper without Shift: the Shift it holds is the hyper key's own.
    Fixture h;
    h.capture().setHyperFlags(kControl | kOption | kCommand);
    // Read from JSON so that physicalFlag is derived from the modifier and covers both kShift and
    // kRightShift.
    h.capture().setHyperRoute(hyperKeyRouteFromJson(QJsonObject{
        {QStringLiteral("key"), QStringLiteral("rightShift")}, {QStringLiteral("tapKeyCode"), 60}, {QStringLiteral("modifier"), QStringLiteral("rightShift")}}));
    h.record();
    h.capture().keyDown(40, kShift | kRightShift);
    EXPECT_EQ(h.bound(), HotKeyBinding::combo({40, kCarbonControl | kCarbonOption | kCarbonCommand}));
    h.record();
    h.capture().keyDown(40, kShift | kLeftShift | kCommand | kLeftCommand);
    EXPECT_EQ(h.bound(), HotKeyBinding::combo({40, kCarbonCommand | kCarbonShift}));
}

TEST(ShortcutCaptureSession, AnotherHyperRouteForgetsTheHeldHyperKey)
{
    Fixture f;
    f.capture().setHyperFlags(kControl | kOption | kCommand);
    f.capture().setHyperRoute({true, 57, std::nullopt, kCapsLock});
    f.record();
    f.capture().keyDown(57, 0);
    f.capture().setHyperRoute({true, 57, std::nullopt, kCapsLock}); // the same route again: still held
    EXPECT_TRUE(f.capture().isHyperKeyDown());
    f.capture().setHyperRoute({true, 54, ModifierKey::rightCommand, kRightCommand});
    EXPECT_FALSE(f.capture().isHyperKeyDown());
    // If the old hyper key still counted as held, its flags would turn this into a combination and
    // bind it.
    f.capture().keyDown(40, kShift);
    EXPECT_FALSE(f.bound()); // Shift+K stays no shortcut
}

TEST(ShortcutCaptureSession, ClicksAndFocus)
{
    Fixture f;
    f.record();
    f.capture().mouseDown(true);
    EXPECT_TRUE(f.manager.recording());
    f.capture().mouseDown(false);
    EXPECT_FALSE(f.manager.recording());
    f.record();
    f.capture().windowResignedKey();
    EXPECT_FALSE(f.manager.recording());
}

} // namespace
} // namespace kv
