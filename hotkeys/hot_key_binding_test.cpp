/*
 * Tests the stored form of bindings, the key caps shown for them, the shortcut changes around the
 * Hyper key, and the two detectors that recognise gestures on modifier keys. The detectors are
 * given the held keys and a time with each call, so the timing tables need no clock and no
 * waiting. Each step in those tables depends on the ones before it, since a detector carries its
 * state from call to call.
 */
#include "hotkeys/hot_key_binding.h"

#include "platform/memory/memory_keyboard_layout.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;
using Caps = std::vector<QString>;

TEST(HotKeyBinding, JsonForms)
{
    // The text is compared byte for byte, so compact output and the member order matter too;
    // QJsonObject keeps its members sorted by name. In the first row 768 is 256 for Command plus
    // 512 for Shift.
    const std::pair<HotKeyBinding, const char*> cases[] = {
        {HotKeyBinding::combo({40, kCarbonCommand | kCarbonShift}),
         R"({"combo":{"_0":{"carbonKeyCode":40,"carbonModifiers":768}}})"},
        {HotKeyBinding::doubleTap(DoubleTapModifier::option), R"({"doubleTap":{"_0":"option"}})"},
        {HotKeyBinding::modifier(ModifierKey::rightCommand), R"({"modifier":{"_0":"rightCommand"}})"},
        {HotKeyBinding::doubleModifier(ModifierKey::leftShift), R"({"doubleModifier":{"_0":"leftShift"}})"},
        {HotKeyBinding::globe(), R"({"globe":{}})"},
        {HotKeyBinding::doubleGlobe(), R"({"doubleGlobe":{}})"},
    };
    for (const auto& [binding, json] : cases) {
        EXPECT_EQ(binding.toJsonText(), QByteArray(json));
        EXPECT_EQ(HotKeyBinding::fromJsonText(json).value(), binding) << json;
    }
}

// Covers a wrong number of cases, key codes that are too large, negative or fractional, a missing
// member, an unknown name and text that is not JSON. Modifier bits are treated more leniently than
// key codes: they are masked, so 65535 is accepted and leaves 0x1B00.
TEST(HotKeyBinding, DecodeFailures)
{
    EXPECT_EQ(HotKeyBinding::fromJsonText(R"({"globe":{},"combo":{}})").error(),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(HotKeyBinding::fromJsonText("{}").error(), "Invalid number of keys found, expected one.");
    // Key codes come from files, backups and sync: out-of-range ones are refused.
    EXPECT_EQ(HotKeyBinding::fromJsonText(R"({"combo":{"_0":{"carbonKeyCode":128,"carbonModifiers":256}}})").error(),
              "The key code 128 is out of range.");
    EXPECT_FALSE(HotKeyBinding::fromJsonText(R"({"combo":{"_0":{"carbonKeyCode":-1,"carbonModifiers":256}}})"));
    EXPECT_FALSE(HotKeyBinding::fromJsonText(R"({"combo":{"_0":{"carbonKeyCode":1.5,"carbonModifiers":256}}})"));
    EXPECT_FALSE(HotKeyBinding::fromJsonText(R"({"combo":{"_0":{"carbonKeyCode":1}}})"));
    EXPECT_FALSE(HotKeyBinding::fromJsonText(R"({"modifier":{"_0":"middleCommand"}})"));
    EXPECT_FALSE(HotKeyBinding::fromJsonText("not json"));
    // Unknown modifier bits are dropped.
    EXPECT_EQ(HotKeyBinding::fromJsonText(R"({"combo":{"_0":{"carbonKeyCode":1,"carbonModifiers":65535}}})")
                  ->shortcut().carbonModifiers,
              0x1B00u);
}

// Hyper is a set of modifiers shown as one cap. It replaces them only when the shortcut contains
// the whole set, and modifiers outside the set keep their own caps. With Shift in the set,
// Control, Option and Command alone are spelled out; without it, the same three plus Shift give
// "✦", "Shift", "K".
TEST(HotKeyBinding, KeyCapsWithAndWithoutHyperKey)
{
    MemoryKeyboardLayout us;
    const KeyShortcut hyperK{40, kCarbonControl | kCarbonOption | kCarbonCommand};
    const KeyShortcut hyperShiftK{40, kCarbonControl | kCarbonOption | kCarbonCommand | kCarbonShift};
    const KeyCapContext off{std::nullopt, &us};
    const KeyCapContext on{kControl | kOption | kCommand, &us};
    const KeyCapContext onShift{kControl | kOption | kCommand | kShift, &us};
    // The caps use this desktop's names: Command is shown as Ctrl, Control as Super and Option as
    // Alt.
    EXPECT_EQ(hyperK.keyCaps(off), (Caps{"Super", "Ctrl", "Alt", "K"}));
    EXPECT_EQ(hyperK.keyCaps(on), (Caps{"✦", "K"}));
    EXPECT_EQ(hyperK.keyCaps(onShift), (Caps{"Super", "Ctrl", "Alt", "K"}));
    EXPECT_EQ(hyperShiftK.keyCaps(onShift), (Caps{"✦", "K"}));
    EXPECT_EQ(hyperShiftK.keyCaps(on), (Caps{"✦", "Shift", "K"}));
    EXPECT_EQ((KeyShortcut{36, kCarbonCommand | kCarbonShift}.keyCaps(off)), (Caps{"Ctrl", "Shift", "↵"}));
    EXPECT_EQ((KeyShortcut{96, 0}.keyCaps(off)), (Caps{"F5"}));
    EXPECT_EQ((KeyShortcut{52, kCarbonCommand}.keyCaps(off)), (Caps{"Ctrl", "?"}));

    EXPECT_EQ(HotKeyBinding::modifier(ModifierKey::leftCommand).keyCaps(off), (Caps{"Left", "Ctrl"}));
    EXPECT_EQ(HotKeyBinding::modifier(ModifierKey::leftCommand).sideLetter(), QStringLiteral("L"));
    // Only the side cap is taken away; the modifier itself stays.
    EXPECT_EQ(HotKeyBinding::modifier(ModifierKey::rightControl).keyCapsBesideSide(off), (Caps{"Super"}));
    EXPECT_EQ(HotKeyBinding::doubleModifier(ModifierKey::leftCommand).keyCaps(off), (Caps{"Ctrl", "Ctrl"}));
    EXPECT_EQ(HotKeyBinding::doubleModifier(ModifierKey::leftCommand).sideLetter(), std::nullopt);
    EXPECT_EQ(HotKeyBinding::doubleTap(DoubleTapModifier::option).keyCaps(off), (Caps{"Alt", "Alt"}));
    EXPECT_EQ(HotKeyBinding::modifier(ModifierKey::globe).sideLetter(), std::nullopt);
    EXPECT_FALSE(HotKeyBinding::globe().canFireOnThisDesktop());
}

TEST(KeyShortcut, HyperTransformations)
{
    const std::uint64_t hyper = kControl | kOption | kCommand;
    const KeyShortcut k{40, kCarbonControl | kCarbonOption | kCarbonCommand};
    // The whole Hyper set shrinks to Control, and a modifier beyond it, like Shift in the next
    // check, is kept. If one member of the set is missing from the shortcut there is no
    // equivalent.
    EXPECT_EQ(k.secureInputEquivalent(hyper), (KeyShortcut{40, kCarbonControl}));
    EXPECT_EQ((KeyShortcut{40, kCarbonControl | kCarbonOption | kCarbonCommand | kCarbonShift}.secureInputEquivalent(hyper)),
              (KeyShortcut{40, kCarbonControl | kCarbonShift}));
    EXPECT_EQ((KeyShortcut{40, kCarbonControl | kCarbonOption}.secureInputEquivalent(hyper)), std::nullopt);
    EXPECT_EQ(k.secureInputEquivalent(hyper | kShift), std::nullopt);
    // Shift is added only to a shortcut that has Control, Option and Command together, and passing
    // false takes it off again. Command alone comes back unchanged.
    EXPECT_EQ(k.adjustingHyperShift(true), (KeyShortcut{40, k.carbonModifiers | kCarbonShift}));
    EXPECT_EQ(k.adjustingHyperShift(true).adjustingHyperShift(false), k);
    EXPECT_EQ((KeyShortcut{40, kCarbonCommand}.adjustingHyperShift(true)), (KeyShortcut{40, kCarbonCommand}));
}

// One call to the detector: the modifiers held after the change, the time, and the modifier whose
// double tap that call completes, if there is one.
struct TapStep {
    std::set<DoubleTapModifier> held;
    double time;
    std::optional<DoubleTapModifier> expected;
};

TEST(DoubleTapDetector, TimingTable)
{
    using M = DoubleTapModifier;
    // The gap runs from the first release to the second press, and the double tap is reported on
    // the second release. A gap of 0.55 - 0.25 counts, one of 0.41 - 0.1 does not. As doubles, the
    // first difference lands slightly above 0.3, so comparing it directly with 0.3 would fail that
    // row. In the row with Shift held, the Command taps are only 0.2 apart, yet the first does not
    // count because another modifier was down.
    const std::vector<std::pair<const char*, std::vector<TapStep>>> scenarios = {
        {"hold then two quick taps",
         {{{M::command}, 0.0, {}}, {{}, 0.3, {}}, {{M::command}, 1.0, {}}, {{}, 1.1, {}},
          {{M::command}, 1.2, {}}, {{}, 1.3, M::command}}},
        {"gap of exactly 0.3 counts",
         {{{M::command}, 0.0, {}}, {{}, 0.25, {}}, {{M::command}, 0.55, {}}, {{}, 0.6, M::command}}},
        {"gap of 0.31 does not",
         {{{M::command}, 0.0, {}}, {{}, 0.1, {}}, {{M::command}, 0.41, {}}, {{}, 0.5, {}}}},
        {"command then option",
         {{{M::command}, 0.0, {}}, {{}, 0.1, {}}, {{M::option}, 0.2, {}}, {{}, 0.3, {}},
          {{M::option}, 0.4, {}}, {{}, 0.5, M::option}}},
        {"shift held while command tapped",
         {{{M::shift}, 0.0, {}}, {{M::shift, M::command}, 0.1, {}}, {{M::shift}, 0.2, {}},
          {{}, 0.3, {}}, {{M::command}, 0.4, {}}, {{}, 0.5, {}}}},
        {"third quick tap starts a new pair",
         {{{M::shift}, 0.0, {}}, {{}, 0.1, {}}, {{M::shift}, 0.2, {}}, {{}, 0.3, M::shift},
          {{M::shift}, 0.4, {}}, {{}, 0.5, {}}}},
    };
    for (const auto& [name, steps] : scenarios) {
        // A new detector for each scenario, so that a tap left pending in one cannot pair with the
        // first tap of the next.
        DoubleTapDetector detector;
        for (const auto& step : steps)
            EXPECT_EQ(detector.handle(step.held, false, step.time), step.expected) << name << " at " << step.time;
    }
    // The tap that ends at 0.1 is waiting for a partner. A call with the second argument true
    // drops it and starts no new press, even though Command is held in that same call.
    DoubleTapDetector globe;
    globe.handle({DoubleTapModifier::command}, false, 0);
    globe.handle({}, false, 0.1);
    globe.handle({DoubleTapModifier::command}, true, 0.2);
    EXPECT_FALSE(globe.press() || globe.pendingTap());
}

TEST(ModifierKeyDetector, TimingTable)
{
    using K = ModifierKey;
    using O = ModifierKeyDetector::Outcome;
    using Kd = O::Kind;
    // One detector runs through the whole test, so the times must keep rising, and a step inserted
    // in the middle can change the results after it.
    ModifierKeyDetector d;
    EXPECT_EQ(d.update({K::leftCommand}, 0.0), (O{Kd::pressed, K::leftCommand}));
    // Held for 0.25, the last flag stays false; the right Command below is held for 0.26 and sets
    // it.
    EXPECT_EQ(d.update({}, 0.25), (O{Kd::released, K::leftCommand, false, false}));
    EXPECT_EQ(d.update({K::leftCommand}, 0.55), (O{Kd::pressed, K::leftCommand}));
    // Pressed again 0.3 after the release, which still makes a double, the same limit as for the
    // double tap.
    EXPECT_EQ(d.update({}, 0.6), (O{Kd::released, K::leftCommand, true, false}));
    EXPECT_EQ(d.update({K::rightCommand}, 1.0), (O{Kd::pressed, K::rightCommand}));
    EXPECT_EQ(d.update({}, 1.26), (O{Kd::released, K::rightCommand, false, true}));
    // Left then right Command is no double.
    EXPECT_EQ(d.update({K::leftCommand}, 2.0)->kind, Kd::pressed);
    d.update({}, 2.1);
    d.update({K::rightCommand}, 2.2);
    // The gap is only 0.1, so it is the change of side that prevents the double. Unlike the double
    // tap, this detector tells left from right.
    EXPECT_FALSE(d.update({}, 2.3)->isDouble);
    // A second modifier interrupts; releasing both gives nothing more.
    d.update({K::leftCommand}, 3.0);
    EXPECT_EQ(d.update({K::leftCommand, K::leftShift}, 3.1)->kind, Kd::interrupted);
    // Shift alone is still down, but it does not become a new press: the interruption lasts until
    // every key is up.
    EXPECT_EQ(d.update({K::leftShift}, 3.2)->kind, Kd::interrupted);
    EXPECT_EQ(d.update({}, 3.3), std::nullopt);
    EXPECT_EQ(heldKeys(kLeftCommand | kRightCommand, false), (std::set<K>{K::leftCommand, K::rightCommand}));
    EXPECT_TRUE(heldKeys(0, true).contains(K::globe));
}

} // namespace
} // namespace kv
