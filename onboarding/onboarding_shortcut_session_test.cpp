/*
 * Drives the session against a real hot key manager with an in-memory desktop shortcut and a
 * registrar whose grabs can be marked as held by others. Tests arrange who holds which chord,
 * usually refresh the availability because the session caches it, then act and compare the notice,
 * the manager's binding, the desktop's switches and the reported failures. Table-driven tests
 * build a new fixture for each case, so no binding or grab leaks from one case into the next. The
 * order of setup steps often is the case itself, for example binding before or after another
 * program takes the keys.
 */
#include "onboarding/onboarding_shortcut_session.h"

#include "onboarding/onboarding_test_fixture.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;
using Kind = OnboardingShortcutSession::Notice::Kind;
using Availability = OnboardingShortcutSession::Availability;

constexpr int kSpace = 49, kKeyK = 40;
const HotKeyAction kLauncher = HotKeyAction::togglePalette();
HotKeyBinding combo(int key, std::uint32_t mods) { return HotKeyBinding::combo(KeyShortcut{key, mods}); }
// The names follow the Linux keys: the Command bit is Ctrl and the Option bit is Alt. These four
// chords mirror commandSpace() and alternatives(), in the same order, so a change there must be
// made here too.
const HotKeyBinding kCtrlSpace = combo(kSpace, kCarbonCommand);
const HotKeyBinding kCtrlAltSpace = combo(kSpace, kCarbonCommand | kCarbonOption);
const HotKeyBinding kCtrlShiftSpace = combo(kSpace, kCarbonCommand | kCarbonShift);
const HotKeyBinding kAltSpace = combo(kSpace, kCarbonOption);
// For key combinations only, as it reads shortcut() without checking for a gesture.
KeyCombination of(const HotKeyBinding& b) { return {b.shortcut().carbonKeyCode, b.shortcut().carbonModifiers}; }

// The session is built from the base's manager and desktop, and its failure callback appends to
// `failures`, which is declared before it and so exists first.
struct Fixture : testing::OnboardingHotKeys {
    explicit Fixture(std::optional<QString> keysUnavailable = std::nullopt) : OnboardingHotKeys(std::move(keysUnavailable)) {}
    std::vector<QString> failures;
    OnboardingShortcutSession session{manager, desktop, [this](const QString& m) { failures.push_back(m); }};

    // Sets up both views of one fact: the desktop reports the chord as its shortcut, and the
    // registrar refuses it to the program.
    void desktopHolds(const HotKeyBinding& b)
    {
        desktop.shortcut = of(b);
        desktop.enabled = true;
        desktop.available = true;
        // The desktop's own launcher holds its grab while it is enabled.
        registrar.setTakenByOthers(of(b), true);
        desktopGrab = of(b);
        // Switching the desktop's launcher off frees the keys and switching it on takes them
        // again, so replaceSpotlight() finds no conflict after the switch. The grab is looked up
        // at each switch, so resetting `desktopGrab` leaves the registrar as it was.
        desktop.onSwitched = [this](bool enabled) {
            if (desktopGrab)
                registrar.setTakenByOthers(*desktopGrab, enabled);
        };
    }
    std::optional<Kind> noticeKind()
    {
        const auto n = session.notice();
        return n ? std::optional<Kind>(n->kind) : std::nullopt;
    }
    // The chord that follows the desktop's switch; none cuts that link.
    std::optional<KeyCombination> desktopGrab;
};

// Each case is a state in which one notice must win, together with whether the shortcut can be
// used. The desktop case also has the registrar refusing Ctrl+Space, which shows that
// `heldBySpotlight` comes before `taken`.
TEST(OnboardingShortcutSession, TheNoticeFollowsItsPrecedence)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setUp;
        std::optional<Kind> notice;
        bool usable;
    };
    const std::vector<Case> cases{
        {"no shortcut, Ctrl+Space free", [](Fixture&) {}, Kind::suggestion, false},
        {"no shortcut, the desktop launcher on Ctrl+Space", [](Fixture& f) { f.desktopHolds(kCtrlSpace); },
         Kind::heldBySpotlight, false},
        {"no shortcut, another program on Ctrl+Space",
         [](Fixture& f) { f.registrar.setTakenByOthers(of(kCtrlSpace), true); }, Kind::taken, false},
        {"a free shortcut", [](Fixture& f) { f.manager.setBinding(kCtrlAltSpace, kLauncher); }, std::nullopt, true},
        {"a shortcut another program holds",
         [](Fixture& f) {
             // Bound while still free and taken afterwards, so the conflict query is what reports
             // it.
             f.manager.setBinding(kCtrlAltSpace, kLauncher);
             f.registrar.setTakenByOthers(of(kCtrlAltSpace), true);
         },
         Kind::taken, false},
        {"a shortcut the program's grab lost",
         [](Fixture& f) {
             // Here the chord is refused during registration and freed afterwards. A conflict
             // query would now find it free, so only the recorded grab problem can still yield
             // `taken`.
             f.registrar.setTakenByOthers(of(kCtrlAltSpace), true);
             f.manager.setBinding(kCtrlAltSpace, kLauncher);
             f.manager.registerAll();
             f.registrar.setTakenByOthers(of(kCtrlAltSpace), false);
         },
         Kind::taken, false},
        {"a double tap that cannot be observed",
         [](Fixture& f) { f.manager.setBinding(HotKeyBinding::doubleTap(DoubleTapModifier::command), kLauncher); },
         Kind::needsAccessibility, false},
        {"a session whose desktop binds the command instead, even over a free shortcut",
         [](Fixture& f) {
             // The chord is bound and free, so without guidance this case would be usable with no
             // notice.
             f.manager.setBinding(kCtrlAltSpace, kLauncher);
             f.session.desktopGuidance = [] {
                 return std::optional<DesktopShortcutGuidance>({QStringLiteral("kestrova toggle"), QStringLiteral("Bind it.")});
             };
         },
         Kind::bindInDesktop, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture needs the reason for missing raw keys at construction, so it is chosen by
        // the word "observed" in the case name. Renaming that case without the word would give it
        // a working monitor.
        Fixture f(std::string_view(c.name).find("observed") != std::string_view::npos
                      ? std::optional<QString>(QStringLiteral("no raw keys"))
                      : std::nullopt);
        // Registration comes before the setup, so each case changes an already running manager.
        f.manager.registerAll();
        c.setUp(f);
        // The session starts out as `available`; without this call the held chords would go
        // unnoticed.
        f.session.refreshAvailability();
        EXPECT_EQ(f.noticeKind(), c.notice);
        EXPECT_EQ(f.session.isUsable(), c.usable);
    }
}

// With nothing held, accepting the suggestion must both bind the chord and clear the notice.
TEST(OnboardingShortcutSession, TheSuggestionBindsCtrlSpace)
{
    Fixture f;
    f.session.refreshAvailability();
    EXPECT_EQ(f.session.availability(), Availability::available);
    f.session.useSuggestion();
    EXPECT_EQ(f.manager.binding(kLauncher), kCtrlSpace);
    EXPECT_EQ(f.noticeKind(), std::nullopt);
    EXPECT_TRUE(f.session.isUsable());
}

TEST(OnboardingShortcutSession, ATakenShortcutOffersTheFirstFreeChord)
{
    struct Case {
        std::vector<HotKeyBinding> held;
        std::optional<HotKeyBinding> offered;
    };
    // Each row holds one more chord than the last, so the offer steps through the alternatives and
    // ends with none. With Ctrl+Space and Ctrl+Alt+Space held, the first free one is
    // Ctrl+Shift+Space.
    const std::vector<Case> cases{
        {{kCtrlSpace}, kCtrlAltSpace},
        {{kCtrlSpace, kCtrlAltSpace}, kCtrlShiftSpace},
        {{kCtrlSpace, kCtrlAltSpace, kCtrlShiftSpace}, kAltSpace},
        {{kCtrlSpace, kCtrlAltSpace, kCtrlShiftSpace, kAltSpace}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.size());
        Fixture f;
        for (const HotKeyBinding& b : c.held)
            f.registrar.setTakenByOthers(of(b), true);
        f.session.refreshAvailability();
        const auto notice = f.session.notice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->kind, Kind::taken);
        EXPECT_EQ(notice->alternative, c.offered);
        // In the last row there is nothing to bind, so the launcher stays unbound, which equals
        // the empty offer.
        f.session.useAlternative();
        EXPECT_EQ(f.manager.binding(kLauncher), c.offered);
        // useAlternative() refreshes by itself, so the card must be gone without another call.
        if (c.offered) {
            EXPECT_EQ(f.session.availability(), Availability::available);
            EXPECT_EQ(f.session.notice(), std::nullopt);
        }
    }
}

TEST(OnboardingShortcutSession, EndingTheFlowLeavesTheLauncherAShortcut)
{
    const HotKeyBinding ctrlAltK = combo(kKeyK, kCarbonCommand | kCarbonOption);
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setUp;
        std::optional<HotKeyBinding> bound;
    };
    // Covers each way Ctrl+Space can be lost: to another program, to the desktop's launcher and to
    // a command of this program. All three fall through to the first alternative.
    const std::vector<Case> cases{
        {"nothing held", [](Fixture&) {}, kCtrlSpace},
        {"another program on Ctrl+Space", [](Fixture& f) { f.registrar.setTakenByOthers(of(kCtrlSpace), true); },
         kCtrlAltSpace},
        {"the desktop's launcher on Ctrl+Space", [](Fixture& f) { f.desktopHolds(kCtrlSpace); }, kCtrlAltSpace},
        {"a command of the program on Ctrl+Space",
         [](Fixture& f) { f.manager.setBinding(kCtrlSpace, HotKeyAction::command(QStringLiteral("command:clipboard-history"))); },
         kCtrlAltSpace},
        {"Ctrl+Space and Ctrl+Alt+Space held",
         [](Fixture& f) {
             f.registrar.setTakenByOthers(of(kCtrlSpace), true);
             f.registrar.setTakenByOthers(of(kCtrlAltSpace), true);
         },
         kCtrlShiftSpace},
        {"all but Alt+Space held",
         [](Fixture& f) {
             for (const HotKeyBinding& b : {kCtrlSpace, kCtrlAltSpace, kCtrlShiftSpace})
                 f.registrar.setTakenByOthers(of(b), true);
         },
         kAltSpace},
        {"every chord held",
         [](Fixture& f) {
             for (const HotKeyBinding& b : {kCtrlSpace, kCtrlAltSpace, kCtrlShiftSpace, kAltSpace})
                 f.registrar.setTakenByOthers(of(b), true);
         },
         std::nullopt},
        // The user's own choice stays, even one another program holds (the card said so).
        {"a shortcut of the user's",
         [ctrlAltK](Fixture& f) {
             f.manager.setBinding(ctrlAltK, kLauncher);
             f.registrar.setTakenByOthers(of(ctrlAltK), true);
         },
         ctrlAltK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.setUp(f);
        f.session.refreshAvailability();
        // Started so that settling has a recording to end; the last expectation checks that it
        // did.
        f.session.startRecording();
        EXPECT_EQ(f.session.settleLauncherShortcut(), c.bound);
        EXPECT_EQ(f.manager.binding(kLauncher), c.bound);
        EXPECT_FALSE(f.manager.recording().has_value());
    }
}

// A round trip: the launcher had no binding before the hand-over, so restoring must leave it with
// none rather than with Ctrl+Space.
TEST(OnboardingShortcutSession, ReplacingAndRestoringTheDesktopShortcut)
{
    Fixture f;
    f.desktopHolds(kCtrlSpace);
    f.session.refreshAvailability();
    ASSERT_EQ(f.session.availability(), Availability::heldBySpotlight);

    f.session.replaceSpotlight();
    EXPECT_FALSE(f.desktop.enabled);
    // The running desktop and its stored preference are checked separately, since the session
    // changes them in two steps.
    EXPECT_EQ(f.desktop.storedEnabled, false);
    EXPECT_EQ(f.manager.binding(kLauncher), kCtrlSpace);
    EXPECT_EQ(f.noticeKind(), Kind::spotlightOff);
    ASSERT_TRUE(f.session.spotlightReplacement().has_value());
    // An empty earlier binding is recorded as such, and that is what restoring puts back.
    EXPECT_EQ(f.session.spotlightReplacement()->previousBinding, std::nullopt);

    f.session.restoreSpotlight();
    EXPECT_TRUE(f.desktop.enabled);
    EXPECT_EQ(f.desktop.storedEnabled, true);
    EXPECT_EQ(f.manager.binding(kLauncher), std::nullopt);
    f.session.refreshAvailability();
    EXPECT_EQ(f.noticeKind(), Kind::heldBySpotlight);
    EXPECT_TRUE(f.failures.empty());
}

// A chord bound after the hand-over differs from the replaced one, so restoring returns the
// desktop's shortcut and leaves the launcher alone.
TEST(OnboardingShortcutSession, RestoringKeepsAShortcutTypedSince)
{
    Fixture f;
    f.desktopHolds(kCtrlSpace);
    f.session.refreshAvailability();
    f.session.replaceSpotlight();
    f.manager.setBinding(combo(kKeyK, kCarbonCommand | kCarbonOption), kLauncher);
    f.session.restoreSpotlight();
    EXPECT_TRUE(f.desktop.enabled);
    EXPECT_EQ(f.manager.binding(kLauncher), combo(kKeyK, kCarbonCommand | kCarbonOption));
}

TEST(OnboardingShortcutSession, FailedSwitchesLeaveTheDesktopAsStoredAndTheBindingAlone)
{
    // `storedAfter` is empty when no preference write has succeeded, which differs from a stored
    // true.
    struct Case {
        const char* name;
        std::function<void(MemorySystemLauncherShortcut&)> breakIt;
        bool enabledAfter;
        std::optional<bool> storedAfter;
    };
    const std::vector<Case> cases{
        {"unavailable", [](MemorySystemLauncherShortcut& d) { d.available = false; }, true, std::nullopt},
        {"switch fails", [](MemorySystemLauncherShortcut& d) { d.failsSwitch = true; }, true, std::nullopt},
        {"store fails", [](MemorySystemLauncherShortcut& d) { d.failsStore = true; }, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.desktopHolds(kCtrlSpace);
        f.session.refreshAvailability();
        // Broken only after the refresh, so the session starts from `heldBySpotlight` and the
        // failure strikes during the hand-over.
        c.breakIt(f.desktop);
        f.session.replaceSpotlight();
        // For the failing store this shows the rollback: the switch went off, the write failed and
        // the switch went back on.
        EXPECT_EQ(f.desktop.enabled, c.enabledAfter);
        EXPECT_EQ(f.desktop.storedEnabled, c.storedAfter);
        EXPECT_EQ(f.manager.binding(kLauncher), std::nullopt);
        EXPECT_FALSE(f.session.spotlightReplacement().has_value());
        // "unavailable" hides the shortcut itself: nothing to hand over, so nothing failed.
        EXPECT_EQ(f.failures.size(), std::string_view(c.name) == "unavailable" ? 0u : 1u);
    }

    // Restoring that fails keeps the hand-over.
    Fixture f;
    f.desktopHolds(kCtrlSpace);
    f.session.refreshAvailability();
    f.session.replaceSpotlight();
    // The store breaks only after a successful hand-over. Restoring switches the desktop on, fails
    // to store that and switches it off again, so the launcher keeps Ctrl+Space and one failure is
    // reported.
    f.desktop.failsStore = true;
    f.session.restoreSpotlight();
    EXPECT_FALSE(f.desktop.enabled);
    EXPECT_TRUE(f.session.spotlightReplacement().has_value());
    EXPECT_EQ(f.manager.binding(kLauncher), kCtrlSpace);
    EXPECT_EQ(f.failures.size(), 1u);
}

TEST(OnboardingShortcutSession, AShortcutStillHeldElsewhereGoesBackToTheDesktop)
{
    Fixture f;
    f.desktopHolds(kCtrlSpace);
    f.session.refreshAvailability();
    f.desktopGrab.reset(); // another program keeps holding the keys once the desktop lets go
    f.session.replaceSpotlight();
    EXPECT_TRUE(f.desktop.enabled);
    // The preference was written twice, first false and then true, so it ends as a stored true
    // rather than empty.
    EXPECT_EQ(f.desktop.storedEnabled, true);
    EXPECT_EQ(f.session.availability(), Availability::taken);
    EXPECT_EQ(f.manager.binding(kLauncher), std::nullopt);
}

// The desktop holds Ctrl+Space, but a double tap can't take over a key combination. Zero switches
// proves that the desktop was never touched, not merely put back.
TEST(OnboardingShortcutSession, ReplacingWithAGestureOnlyRefreshes)
{
    Fixture f;
    f.desktopHolds(kCtrlSpace);
    f.manager.setBinding(HotKeyBinding::doubleTap(DoubleTapModifier::command), kLauncher);
    f.session.replaceSpotlight();
    EXPECT_TRUE(f.desktop.enabled);
    EXPECT_EQ(f.desktop.switches, 0);
}

TEST(OnboardingShortcutSession, HeldKeyCapsWithAndWithoutTheHyperKey)
{
    struct Case {
        std::optional<std::uint64_t> hyper;
        std::uint64_t held;
        std::vector<QString> caps;
    };
    // The rows cover the exact hyper set, the set plus Shift, no hyper key, and a partial set. In
    // the last, Control is missing, so the held keys show as plain caps.
    const std::uint64_t hyper = kControl | kOption | kCommand;
    const std::vector<Case> cases{
        {hyper, kControl | kOption | kCommand, {QStringLiteral("✦")}},
        {hyper, kControl | kOption | kCommand | kShift, {QStringLiteral("✦"), QStringLiteral("Shift")}},
        {std::nullopt, kControl | kOption | kCommand, {QStringLiteral("Super"), QStringLiteral("Ctrl"), QStringLiteral("Alt")}},
        {hyper, kCommand | kOption, {QStringLiteral("Ctrl"), QStringLiteral("Alt")}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Replaces the default, which reads the shared key-cap context, so the result doesn't
        // depend on the machine's settings.
        f.session.hyperFlags = [&] { return c.hyper; };
        EXPECT_TRUE(f.session.heldKeyCaps().empty()) << "nothing while not recording";
        f.session.startRecording();
        f.manager.capture().flagsChanged(c.held, 55, 1.0);
        EXPECT_EQ(f.session.heldKeyCaps(), c.caps);
    }
}

TEST(OnboardingShortcutSession, RecordingLiveBindsAFreeChordAndConfirmsOnItsSecondPress)
{
    Fixture f;
    f.manager.registerAll();
    f.session.startRecording();
    ASSERT_TRUE(f.manager.recording().has_value());
    EXPECT_EQ(f.manager.recording()->mode, ShortcutCaptureSession::Mode::live);

    // A chord another program holds is refused and named.
    f.registrar.setTakenByOthers(of(kCtrlSpace), true);
    // The refused chord must leave the binding empty while its conflict becomes the notice.
    f.manager.capture().keyDown(kSpace, kCommand);
    EXPECT_EQ(f.noticeKind(), Kind::rejected);
    EXPECT_EQ(f.manager.binding(kLauncher), std::nullopt);

    f.manager.capture().keyDown(kKeyK, kCommand | kOption);
    EXPECT_EQ(f.manager.binding(kLauncher), combo(kKeyK, kCarbonCommand | kCarbonOption));
    EXPECT_TRUE(f.manager.recording().has_value()) << "the recording goes on";
    // The second press of the chord just bound only raises a flag in the capture; the test itself
    // then calls confirm(), which ends the recording.
    f.manager.capture().keyDown(kKeyK, kCommand | kOption);
    EXPECT_TRUE(f.manager.capture().pressedCurrentBinding().value());
    f.session.confirm();
    EXPECT_TRUE(f.session.isConfirmed());
    EXPECT_FALSE(f.manager.recording().has_value());
    f.session.startRecording();
    EXPECT_FALSE(f.manager.recording().has_value()) << "a confirmed session records no more";
}

// Checks both directions: the session starts no recording while the settings are recording, and
// stopping its own leaves one for another action running.
TEST(OnboardingShortcutSession, RecordingLeavesOtherRecordingsAlone)
{
    Fixture f;
    f.manager.setRecordingInSettings(true);
    f.session.startRecording();
    EXPECT_FALSE(f.manager.recording().has_value());
    f.manager.setRecordingInSettings(false);

    const HotKeyAction other = HotKeyAction::command(QStringLiteral("clipboard-history"));
    f.manager.setRecording(other);
    f.session.stopLauncherRecording();
    ASSERT_TRUE(f.manager.recording().has_value());
    EXPECT_EQ(f.manager.recording()->action, other);
}

// The double tap is bound but the raw keys are unavailable, so confirm() must return without
// setting the flag.
TEST(OnboardingShortcutSession, AGestureThatCannotBeObservedIsNotConfirmed)
{
    Fixture f(QStringLiteral("no raw keys"));
    f.manager.registerAll();
    f.manager.setBinding(HotKeyBinding::doubleTap(DoubleTapModifier::command), kLauncher);
    f.session.confirm();
    EXPECT_FALSE(f.session.isConfirmed());
}

} // namespace
} // namespace kv
