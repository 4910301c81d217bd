/*
 * Checks the chord table, the character lookup that feeds it and the favourite slots. The first
 * test calls rowCommandForChord with hand-made input, so no layout is involved. The second goes
 * through rowCommandForKey with an in-memory layout and text typed in another one, which shows
 * that Command chords follow the key's position. The last looks slots up by key code.
 */
#include "palette/core/palette_key.h"
#include "palette/core/palette_row_command.h"

#include "platform/memory/memory_keyboard_layout.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using C = PaletteChordCommand;

struct ChordCase {
    // Printed when a case fails, to tell the cases of the loop apart.
    const char* name;
    ChordInput input;
    std::optional<C> expected;
};

// Each modifier is found by substring, so order and separators do not matter and an empty string
// means none. The key is used as given and must be lower-case, because the table compares it with
// lower-case letters.
ChordInput chord(const char* mods, char key, bool isDelete = false)
{
    ChordInput in;
    const std::string m(mods);
    in.command = m.find("cmd") != std::string::npos;
    in.shift = m.find("shift") != std::string::npos;
    in.option = m.find("opt") != std::string::npos;
    in.control = m.find("ctrl") != std::string::npos;
    in.isDelete = isDelete;
    in.key = QChar(key);
    return in;
}

// Cases with several modifiers pin the order of the table's tests: Command+Shift+Option+C must be
// commandShiftC because Shift is tried before Option, and Command+Control+X must give the same
// command as Control+X.
TEST(PaletteChordTable, Cases)
{
    const ChordCase cases[] = {
        {"cmd+c copies text", chord("cmd", 'c'), std::nullopt},
        {"cmd+shift+opt+c", chord("cmd shift opt", 'c'), C::commandShiftC},
        {"cmd+opt+c", chord("cmd opt", 'c'), C::commandOptionC},
        {"cmd+ctrl+c", chord("cmd ctrl", 'c'), C::commandControlC},
        {"cmd+ctrl+shift+h", chord("cmd ctrl shift", 'h'), C::commandShiftH},
        {"ctrl+shift+h", chord("ctrl shift", 'h'), C::controlShiftH},
        {"cmd+opt+e", chord("cmd opt", 'e'), std::nullopt},
        {"cmd+opt+d", chord("cmd opt", 'd'), C::commandD},
        {"cmd+delete", chord("cmd shift", 0, true), C::commandDelete},
        {"delete alone", chord("", 0, true), std::nullopt},
        {"ctrl+x", chord("ctrl", 'x'), C::controlX},
        {"cmd+ctrl+x", chord("cmd ctrl", 'x'), C::controlX},
        {"ctrl+shift+x", chord("ctrl shift", 'x'), C::controlShiftX},
        {"ctrl+x without shift only", chord("ctrl", 'q'), std::nullopt},
        {"ctrl+opt+shift+q", chord("ctrl opt shift", 'q'), C::controlOptionShiftQ},
        {"cmd+ctrl+shift+q", chord("cmd ctrl shift", 'q'), C::controlShiftQ},
        {"cmd+ctrl+shift+r", chord("cmd ctrl shift", 'r'), C::commandR},
        {"cmd+shift+y", chord("cmd shift", 'y'), C::commandY},
        {"cmd+shift+o is nothing", chord("cmd shift", 'o'), std::nullopt},
        {"cmd+shift+f", chord("cmd shift", 'f'), C::commandShiftF},
        {"cmd+f", chord("cmd", 'f'), C::commandF},
        {"cmd+n", chord("cmd", 'n'), C::commandN},
        {"cmd+shift+n is nothing", chord("cmd shift", 'n'), std::nullopt},
        {"cmd+opt+comma", chord("cmd opt", ','), C::commandOptionComma},
        {"cmd+comma", chord("cmd", ','), std::nullopt},
        {"cmd+shift+j", chord("cmd shift", 'j'), C::commandJ},
        {"plain letter", chord("", 'j'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowCommandForChord(c.input), c.expected) << c.name;
}

TEST(PaletteChordTable, CyrillicLayoutKeepsLatinPositions)
{
    MemoryKeyboardLayout us; // the ASCII-capable layout
    PaletteKeyPress press;
    press.keyCode = 8; // the key of "c" on the US layout
    press.characters = QString::fromUtf8("\u0441"); // what the Russian layout types there
    press.flags = modflags::kCommand | modflags::kShift;
    // The typed text is Cyrillic, so this passes only if key code 8 is turned into c through the
    // layout.
    EXPECT_EQ(rowCommandForKey(press, &us), C::commandShiftC);
    press.flags = modflags::kCommand;
    EXPECT_EQ(rowCommandForKey(press, &us), std::nullopt); // still the plain copy chord
    press.keyCode = 45; // "n"
    press.characters = QString::fromUtf8("\u0442");
    EXPECT_EQ(rowCommandForKey(press, &us), C::commandN);
    // Without Command or Control the typed character counts, so nothing matches.
    press.flags = modflags::kShift;
    // The table gives nothing without Command or Control in any case, so this result holds
    // whichever character was chosen.
    EXPECT_EQ(rowCommandForKey(press, &us), std::nullopt);
}

TEST(PaletteChordTable, FavoriteSlotsByKeyPosition)
{
    EXPECT_EQ(favoriteSlotForKeyCode(18), 0);
    EXPECT_EQ(favoriteSlotForKeyCode(20), 2);
    // The 9 key has a lower code than the 8 key (28), yet the higher slot: slots follow the
    // digits, not the codes.
    EXPECT_EQ(favoriteSlotForKeyCode(25), 8);
    EXPECT_EQ(favoriteSlotForKeyCode(29), 9);
    // Code 0 is not among the ten number-row codes; slot 0 belongs to code 18.
    EXPECT_EQ(favoriteSlotForKeyCode(0), std::nullopt);
}

} // namespace
} // namespace kv
