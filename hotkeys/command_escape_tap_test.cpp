#include "hotkeys/command_escape_tap.h"

#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/modifier_flags.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(CommandEscapeTap, HoldsTheChordOnlyWhileASessionRuns)
{
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center(registrar);
    int chords = 0;
    CommandEscapeTap tap(center, [&] { ++chords; });
    const KeyCombination chord{53, modflags::kCarbonCommand};
    EXPECT_FALSE(registrar.press(chord)); // no session: the desktop keeps the chord

    tap.start();
    tap.start(); // one session at a time
    EXPECT_EQ(registrar.references(chord), 1);
    EXPECT_TRUE(registrar.press(chord));
    EXPECT_TRUE(registrar.press(chord));
    EXPECT_EQ(chords, 2);

    tap.stop();
    EXPECT_FALSE(tap.isActive());
    EXPECT_EQ(registrar.grabCount(), 0u);
    EXPECT_FALSE(registrar.press(chord));
    EXPECT_EQ(chords, 2);

    // A new session after a stop, and a desktop that holds the chord itself: the session runs
    // without the grab, and the palette's own window still sees the keys.
    registrar.setTakenByOthers(chord, true);
    tap.start();
    EXPECT_TRUE(tap.isActive());
    EXPECT_TRUE(center.registrationProblem(QString::fromLatin1(CommandEscapeTap::registrationKey)).has_value());
}

TEST(CommandEscapeTap, EndsItsSessionWhenDiscarded)
{
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center(registrar);
    {
        CommandEscapeTap tap(center, [] {});
        tap.start();
        EXPECT_EQ(registrar.grabCount(), 1u);
    }
    EXPECT_EQ(registrar.grabCount(), 0u);
}

} // namespace
} // namespace kv
