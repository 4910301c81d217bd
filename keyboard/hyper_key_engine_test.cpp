/*
 * Checks the hyper key's route and its JSON form, the choice of a quick press action, and the
 * engine's distinction between a lone press and a chord. Times are passed in as plain numbers, so
 * no test waits or depends on a clock. The engine test runs one engine through all its stages, so
 * each stage has to leave the key released for the next.
 */
#include "keyboard/hyper_key_engine.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace kv {
namespace {

// The engine only compares keycodes for equality, so what matters here is that the three differ.
constexpr std::uint32_t kCaps = 66, kK = 45, kShiftL = 50;

// Caps Lock and a modifier key take different ways through `hyperKeyRouteFor`: the first leaves
// `modifier` empty, the second fills it.
TEST(HyperKeyRoute, EachKeyArrivesAsItselfAndNoneHasNoRoute)
{
    EXPECT_FALSE(hyperKeyRouteFor(HyperKeyPhysicalKey::none).isSet);
    const HyperKeyRoute caps = hyperKeyRouteFor(HyperKeyPhysicalKey::capsLock);
    EXPECT_TRUE(caps.isSet);
    EXPECT_EQ(caps.tapKeyCode, 57);
    EXPECT_EQ(caps.modifier, std::nullopt);
    const HyperKeyRoute command = hyperKeyRouteFor(HyperKeyPhysicalKey::rightCommand);
    EXPECT_EQ(command.tapKeyCode, 54);
    EXPECT_EQ(command.modifier, ModifierKey::rightCommand);
    EXPECT_NE(caps, command);
    EXPECT_EQ(hyperKeyOriginalKeyTitle(HyperKeyPhysicalKey::leftCommand), std::nullopt);
    // Compares with the English source text, which is what the lookup gives as long as no
    // translator is installed.
    EXPECT_EQ(hyperKeyOriginalKeyTitle(HyperKeyPhysicalKey::capsLock), QStringLiteral("Trigger Caps Lock (⇪)"));
}

TEST(HyperKeyRoute, TravelsAsJsonWithoutTheKeysItLacks)
{
    for (const HyperKeyPhysicalKey key : {HyperKeyPhysicalKey::capsLock, HyperKeyPhysicalKey::rightCommand, HyperKeyPhysicalKey::leftShift}) {
        const HyperKeyRoute route = hyperKeyRouteFor(key);
        const auto json = hyperKeyRouteJson(route);
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(json);
        EXPECT_EQ(json->contains(QStringLiteral("modifier")), route.modifier.has_value());
        EXPECT_EQ(hyperKeyRouteFromJson(json), route);
    }
    // keys() answers in sorted order, so this pins the exact set of members whatever order they
    // were written in.
    EXPECT_EQ(hyperKeyRouteJson(hyperKeyRouteFor(HyperKeyPhysicalKey::capsLock))->keys(),
              QStringList({QStringLiteral("key"), QStringLiteral("tapKeyCode")}));
    EXPECT_FALSE(hyperKeyRouteJson({}));
    // The settings process may meet a route of a newer main application: what it cannot read is
    // no route, and a remap it does not need is ignored.
    const QJsonObject remapped{{QStringLiteral("key"), QStringLiteral("capsLock")}, {QStringLiteral("tapKeyCode"), 57},
                               {QStringLiteral("remap"), QJsonObject{{QStringLiteral("source"), 1}, {QStringLiteral("destination"), 2}}}};
    EXPECT_EQ(hyperKeyRouteFromJson(remapped), hyperKeyRouteFor(HyperKeyPhysicalKey::capsLock));
    // Each object breaks one thing: no key, a key in the wrong case, a key that stands for no
    // hyper key, and a code that is not a whole number.
    for (const QJsonObject& bad : {QJsonObject{{QStringLiteral("tapKeyCode"), 57}},
                                   QJsonObject{{QStringLiteral("key"), QStringLiteral("CapsLock")}, {QStringLiteral("tapKeyCode"), 57}},
                                   QJsonObject{{QStringLiteral("key"), QStringLiteral("none")}, {QStringLiteral("tapKeyCode"), 57}},
                                   QJsonObject{{QStringLiteral("key"), QStringLiteral("capsLock")}, {QStringLiteral("tapKeyCode"), 5.5}}})
        EXPECT_FALSE(hyperKeyRouteFromJson(bad).isSet) << QJsonDocument(bad).toJson().toStdString();
    EXPECT_FALSE(hyperKeyRouteFromJson(std::nullopt).isSet);
}

TEST(HyperKeyQuickPress, ResolvesByTheFirstMatchingRule)
{
    using Q = HyperKeyQuickPress;
    using A = QuickPressAction;
    struct Case {
        Q press;
        bool capsLockOn, romanSwitch;
        double heldFor;
        A expected;
    };
    // The rows sit on and just under the bounds: with the layout switch, 0.15 locks and 0.149
    // switches; without it, 0.075 locks and 0.05 does nothing. The rows that are not a number end
    // like a short press in both modes.
    const Case cases[]{
        {Q::none, false, false, 1, A::nothing},       {Q::escape, true, true, 0.01, A::escape},
        {Q::originalKey, true, false, 0.01, A::capsLockOff}, {Q::originalKey, false, true, 0.15, A::capsLockOn},
        {Q::originalKey, false, true, 0.149, A::switchInputSource}, {Q::originalKey, false, false, 0.075, A::capsLockOn},
        {Q::originalKey, false, false, 0.05, A::nothing}, {Q::originalKey, false, false, std::nan(""), A::nothing},
        {Q::originalKey, false, true, std::nan(""), A::switchInputSource},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quickPressAction(c.press, c.capsLockOn, c.romanSwitch, c.heldFor), c.expected) << c.heldFor;
}

TEST(HyperKeyEngine, ALonePressReportsItsDurationAndAChordDoesNot)
{
    HyperKeyEngine engine;
    // No key: nothing is watched.
    EXPECT_EQ(engine.handle(kCaps, true, 0), std::nullopt);
    EXPECT_FALSE(engine.isActive());

    engine.setKey(kCaps, true);
    EXPECT_EQ(engine.handle(kCaps, true, 1.0), std::nullopt);
    EXPECT_EQ(engine.handle(kCaps, true, 1.2), std::nullopt); // a repeat keeps the first press's time
    // Measured from the press at 1.0; counted from the repeat at 1.2 it would be 0.1. The
    // tolerance is needed because these decimals have no exact binary form.
    EXPECT_NEAR(*engine.handle(kCaps, false, 1.3), 0.3, 1e-9);

    // Another key pressed in between: a chord.
    engine.handle(kCaps, true, 2.0);
    // This press marks the hyper key as used, and the mark lasts after K is released, so the
    // release at 2.3 reports nothing.
    engine.handle(kK, true, 2.1);
    engine.handle(kK, false, 2.2);
    EXPECT_EQ(engine.handle(kCaps, false, 2.3), std::nullopt);

    // Only another key's release in between (it was down before): still a lone press.
    engine.handle(kShiftL, true, 3.0);
    // Shift went down before the hyper key, so the engine sees only its release during the hold.
    engine.handle(kCaps, true, 3.1);
    engine.handle(kShiftL, false, 3.2);
    EXPECT_TRUE(engine.handle(kCaps, false, 3.4).has_value());

    // A release without a seen press, and a press forgotten by a reset, report nothing.
    EXPECT_EQ(engine.handle(kCaps, false, 4.0), std::nullopt);
    engine.handle(kCaps, true, 5.0);
    // Read before the reset, to show that a press reported earlier could be told from one after
    // it.
    const std::uint64_t before = engine.generation();
    EXPECT_TRUE(engine.reset());
    EXPECT_GT(engine.generation(), before);
    EXPECT_EQ(engine.handle(kCaps, false, 5.1), std::nullopt);
    // Nothing is held any more, so the answer is false.
    EXPECT_FALSE(engine.reset());

    // A modifier key as the hyper key has no lone press.
    engine.setKey(kShiftL, false);
    engine.handle(kShiftL, true, 6.0);
    // Pressed alone, yet nothing is reported: the second argument of `setKey` turns the report
    // off, not the watching.
    EXPECT_EQ(engine.handle(kShiftL, false, 6.1), std::nullopt);
}

} // namespace
} // namespace kv
