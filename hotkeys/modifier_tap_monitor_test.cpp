/*
 * Feeds the monitor key events from an in-memory source and compares the log of its callbacks,
 * kept as short texts, with the gestures expected. Time runs on two tracks that the tests move
 * separately: the stamps on the events, which decide what counts as a tap, and the manual
 * scheduler, which runs the deferral of singles and the start of holds. Advancing the scheduler
 * after the events shows whether a waiting single or hold comes through.
 */
#include "hotkeys/modifier_tap_monitor.h"

#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_session_state.h"
#include "testing/manual_clock.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;
using namespace std::chrono_literals;

// Each value joins the either-side flag with that of one side, so both detectors see the key go
// down.
constexpr std::uint64_t kRightCmd = kCommand | kRightCommand;
constexpr std::uint64_t kLeftSh = kShift | kLeftShift;
constexpr std::uint64_t kRightSh = kShift | kRightShift;

// The monitor is declared after the clock, scheduler and source it refers to, so it is also
// destroyed before them.
struct Fixture {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    std::vector<QString> fired;

    explicit Fixture(std::set<HotKeyBinding> bound, std::optional<ModifierKey> hold = std::nullopt)
    {
        monitor.onTrigger = [this](const HotKeyBinding& b) {
            fired.push_back(HotKeySettingsFileText(b));
        };
        monitor.onHoldPressed = [this] { fired.push_back("hold"); };
        monitor.onHoldReleased = [this] { fired.push_back("released"); };
        monitor.onHoldCancelled = [this] { fired.push_back("cancelled"); };
        monitor.update(std::move(bound), hold);
    }
    static QString HotKeySettingsFileText(const HotKeyBinding& b)
    {
        switch (b.kind()) {
        case HotKeyBinding::Kind::modifier: return "single " + rawValue(b.modifierKey());
        case HotKeyBinding::Kind::doubleModifier: return "double " + rawValue(b.modifierKey());
        case HotKeyBinding::Kind::doubleTap: return "either " + rawValue(b.tapModifier());
        default: return "other";
        }
    }
    // Flags of 0 in the second event mean that no modifier is held. Neither event moves the
    // scheduler, so a single that has to wait is still waiting when this returns.
    void tap(std::uint64_t flags, double down, double up)
    {
        keys.modifiers(flags, down);
        keys.modifiers(0, up);
    }
};

TEST(ModifierTapMonitor, ListensOnlyWhileGesturesAreBound)
{
    Fixture f({});
    EXPECT_FALSE(f.keys.isListening());
    f.monitor.update({HotKeyBinding::modifier(ModifierKey::rightCommand)}, std::nullopt);
    EXPECT_TRUE(f.keys.isListening());
    f.monitor.update({}, std::nullopt);
    EXPECT_FALSE(f.keys.isListening());

    // This source refuses to start, so a bound gesture raises needsAccessibility instead of
    // listening.
    MemoryKeyEventSource wayland(QStringLiteral("no"));
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    ModifierTapMonitor monitor(wayland, scheduler);
    monitor.update({HotKeyBinding::modifier(ModifierKey::rightCommand)}, std::nullopt);
    EXPECT_TRUE(monitor.needsAccessibility().value());
}

TEST(ModifierTapMonitor, TheHealthTickerRestartsALostListener)
{
    Fixture f({});
    HealthTicker ticker(f.scheduler);
    f.monitor.setHealthTicker(&ticker);
    EXPECT_FALSE(ticker.isTicking()); // nothing bound, nothing to check
    f.monitor.update({HotKeyBinding::modifier(ModifierKey::rightCommand)}, std::nullopt);
    EXPECT_TRUE(ticker.isTicking());

    f.keys.stop(); // the session dropped the listener behind the monitor's back
    // On the tick checkHealth() finds a binding but no listener, and refresh() starts the source
    // again.
    f.scheduler.advance(HealthTicker::kInterval + 10ms);
    EXPECT_TRUE(f.keys.isListening());

    f.monitor.update({}, std::nullopt);
    EXPECT_FALSE(ticker.isTicking());
}

TEST(ModifierTapMonitor, SingleTapFiresAtOnceWithoutADoubleBinding)
{
    Fixture f({HotKeyBinding::modifier(ModifierKey::rightCommand)});
    f.tap(kRightCmd, 10.0, 10.2);
    EXPECT_THAT(f.fired, ::testing::ElementsAre("single rightCommand"));
    // Times come from the events: a tap handled late is still a tap, a long press is not.
    f.tap(kRightCmd, 20.0, 20.25);
    // The limit itself still counts: 20.25 - 20.0 is exactly kTapLimit and fires, while 0.26 s is
    // long and does not, which leaves two entries.
    f.tap(kRightCmd, 30.0, 30.26);
    EXPECT_EQ(f.fired.size(), 2u);
}

TEST(ModifierTapMonitor, SingleWaitsWhileADoubleIsPossible)
{
    Fixture f({HotKeyBinding::modifier(ModifierKey::rightCommand),
               HotKeyBinding::doubleModifier(ModifierKey::rightCommand)});
    f.tap(kRightCmd, 1.0, 1.1);
    EXPECT_TRUE(f.fired.empty());
    // The deferral is 570 ms from the release: 560 ms is too early, and the 20 ms after it reach
    // 580.
    f.scheduler.advance(560ms);
    EXPECT_TRUE(f.fired.empty());
    f.scheduler.advance(20ms);
    EXPECT_THAT(f.fired, ::testing::ElementsAre("single rightCommand"));

    f.fired.clear();
    f.tap(kRightCmd, 5.0, 5.1);
    // The scheduler stands still between the taps, so the first single is still armed when the
    // double completes. The further second below shows that it was cancelled and not just late.
    f.tap(kRightCmd, 5.4, 5.5);
    EXPECT_THAT(f.fired, ::testing::ElementsAre("double rightCommand"));
    f.scheduler.advance(1s);
    EXPECT_EQ(f.fired.size(), 1u);
}

TEST(ModifierTapMonitor, ChordsClicksAndOtherSidesBreakTaps)
{
    Fixture f({HotKeyBinding::modifier(ModifierKey::rightCommand)});
    f.keys.modifiers(kRightCmd, 1.0);
    // Other input between down and up clears the started press, so the release at 1.1 is no tap
    // although only 0.1 s has passed.
    f.keys.other(OtherInput::Kind::key, 1.05); // Ctrl+C
    f.keys.modifiers(0, 1.1);
    f.keys.modifiers(kLeftSh, 2.0);
    f.keys.modifiers(kLeftSh | kRightSh, 2.05);
    f.keys.modifiers(0, 2.1);
    EXPECT_TRUE(f.fired.empty());

    Fixture g({HotKeyBinding::doubleTap(DoubleTapModifier::shift), HotKeyBinding::modifier(ModifierKey::leftShift)});
    g.tap(kLeftSh, 1.0, 1.1);
    // The left tap waits as a single because a double of either shift is bound. The right press
    // drops it, being another key, and the right release completes the double.
    g.tap(kRightSh, 1.2, 1.3);
    g.scheduler.advance(2s);
    EXPECT_THAT(g.fired, ::testing::ElementsAre("either shift"));
}

TEST(ModifierTapMonitor, HoldToTalk)
{
    // The same key is bound as a single and set as the hold key. The hold wins: the release
    // reports the end of the hold, not a tap.
    Fixture f({HotKeyBinding::modifier(ModifierKey::rightCommand)}, ModifierKey::rightCommand);
    f.keys.modifiers(kRightCmd, 1.0);
    f.scheduler.advance(250ms);
    f.keys.other(OtherInput::Kind::confirmKey, 1.3);
    f.keys.modifiers(0, 2.0);
    EXPECT_THAT(f.fired, ::testing::ElementsAre("hold", "released"));

    f.fired.clear();
    f.keys.modifiers(kRightCmd, 3.0);
    f.scheduler.advance(300ms);
    f.keys.other(OtherInput::Kind::key, 3.4);
    EXPECT_THAT(f.fired, ::testing::ElementsAre("hold", "cancelled"));
    // The hold is already cancelled, so this release reports nothing; it leaves no key down for
    // the next part.
    f.keys.modifiers(0, 3.5);

    f.fired.clear();
    f.keys.modifiers(kRightCmd, 4.0);
    f.scheduler.advance(300ms);
    f.monitor.setPaused(true);
    EXPECT_THAT(f.fired, ::testing::ElementsAre("hold", "cancelled"));
}

TEST(ModifierTapMonitor, SameUpdateKeepsAWaitingSingle)
{
    const std::set<HotKeyBinding> bound{HotKeyBinding::modifier(ModifierKey::rightCommand),
                                        HotKeyBinding::doubleModifier(ModifierKey::rightCommand)};
    Fixture f(bound);
    f.tap(kRightCmd, 1.0, 1.1);
    // If equal values were not recognised, reset() would cancel the waiting single and nothing
    // would fire.
    f.monitor.update(bound, std::nullopt);
    f.scheduler.advance(1s);
    EXPECT_EQ(f.fired.size(), 1u);
}

// Another user taking the console mid-gesture: what was half made is dropped (a hold reports its
// cancel), nothing is heard while away, and the gestures work again once the session is back.
TEST(ModifierTapMonitor, ASessionSwitchDropsHalfMadeGesturesAndListensOnlyWhileActive)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryKeyEventSource keys;
    MemorySessionState session;
    ModifierTapMonitor monitor{keys, scheduler, &session};
    std::vector<QString> fired;
    monitor.onTrigger = [&](const HotKeyBinding& b) { fired.push_back(Fixture::HotKeySettingsFileText(b)); };
    monitor.onHoldPressed = [&] { fired.push_back("hold"); };
    monitor.onHoldCancelled = [&] { fired.push_back("cancelled"); };
    monitor.update({HotKeyBinding::modifier(ModifierKey::rightCommand), HotKeyBinding::doubleModifier(ModifierKey::rightCommand)},
                   ModifierKey::rightOption);
    session.setActive(false);
    EXPECT_TRUE(keys.isListening()) << "followed only once the observers are started";
    monitor.startSessionObservers();
    EXPECT_FALSE(keys.isListening()) << "a start in a session already switched away";
    session.setActive(true);
    ASSERT_TRUE(keys.isListening());

    // A single tap waiting for its possible double never fires.
    keys.modifiers(kRightCmd, 1.0);
    keys.modifiers(0, 1.1);
    ASSERT_TRUE(monitor.hasPendingSingle());
    session.setActive(false);
    EXPECT_FALSE(monitor.hasPendingSingle());
    EXPECT_FALSE(keys.isListening());
    // Nothing is wanted while the session is away, so not listening does not raise the flag.
    EXPECT_FALSE(monitor.needsAccessibility().value());
    scheduler.advance(2s);
    EXPECT_TRUE(fired.empty());

    // The first tap before the switch is no half of a double after it.
    session.setActive(true);
    // Only 0.1 s after the release at 1.1, near enough for a double had the first tap been
    // remembered.
    keys.modifiers(kRightCmd, 1.2);
    keys.modifiers(0, 1.3);
    scheduler.advance(1s);
    EXPECT_THAT(fired, ::testing::ElementsAre("single rightCommand"));

    fired.clear();
    keys.modifiers(kOption | kRightOption, 5.0);
    scheduler.advance(300ms);
    session.setActive(false);
    EXPECT_THAT(fired, ::testing::ElementsAre("hold", "cancelled"));
    EXPECT_FALSE(monitor.isHolding());

    // Sleep and the lock screen are not switches: the gestures stay.
    session.set({true, true, true});
    // The monitor reads only the active field of the state, so the other fields have no say in
    // listening.
    EXPECT_TRUE(keys.isListening());
}

} // namespace
} // namespace kv
