/*
 * Turns a key press into a command for the selected row. rowCommandForKey copies the modifiers and
 * resolves the key's character through the layout, then rowCommandForChord walks an ordered list
 * of tests. The first match wins, so moving a test can change what a chord with several modifiers
 * does. Favourite slots are looked up separately, by key code alone.
 */
#include "palette/core/palette_row_command.h"

#include "hotkeys/layout_key_equivalent.h"
#include "palette/core/palette_key.h"

namespace kv {

QChar paletteChordCharacter(const PaletteKeyPress& press, const KeyboardLayout* layout)
{
    // Only the first UTF-16 unit counts; a press without text passes a null character on.
    const QChar typed = press.characters.isEmpty() ? QChar() : press.characters.at(0);
    return layoutKeyEquivalent(typed, press.keyCode, press.flags, layout);
}

std::optional<int> favoriteSlotForKeyCode(int keyCode)
{
    // Number-row key codes for 1 … 9, then 0.
    static constexpr int kNumberRow[10] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
    // The array index is the slot, and the codes are not in ascending order: 22 sits at index 5,
    // so the 6 key gives slot 5.
    for (int slot = 0; slot < 10; ++slot) {
        if (kNumberRow[slot] == keyCode)
            return slot;
    }
    return std::nullopt;
}

namespace {

// Callers must have checked Control and Shift already; Option changes the result only for q.
std::optional<PaletteChordCommand> controlShiftChord(QChar key, bool option)
{
    using C = PaletteChordCommand;
    if (key == u'q')
        return option ? C::controlOptionShiftQ : C::controlShiftQ;
    if (key == u'm')
        return C::controlShiftM;
    if (key == u'h')
        return C::controlShiftH;
    return std::nullopt;
}

} // namespace

std::optional<PaletteChordCommand> rowCommandForChord(const ChordInput& in)
{
    using C = PaletteChordCommand;
    const QChar k = in.key;
    // Delete is settled first and looks at Command alone, so Command+Shift+Delete is still
    // commandDelete.
    if (in.isDelete)
        return in.command ? std::optional(C::commandDelete) : std::nullopt;

    if (!in.command) {
        if (!in.control)
            return std::nullopt;
        if (k == u'x')
            return in.shift ? C::controlShiftX : C::controlX;
        if (!in.shift)
            return std::nullopt;
        return controlShiftChord(k, in.option);
    }

    // Every path for c returns inside this block, so plain Command+C cannot reach a later test.
    // Shift outranks Option, which outranks Control.
    if (k == u'c') {
        if (in.shift)
            return C::commandShiftC;
        if (in.option)
            return C::commandOptionC;
        if (in.control)
            return C::commandControlC;
        return std::nullopt;
    }
    if (in.shift) {
        if (k == u'v')
            return C::commandShiftV;
        if (k == u't')
            return C::commandShiftT;
        if (k == u'y')
            return C::commandY;
    } else {
        if (k == u'y')
            return C::commandY;
        if (k == u'o')
            return C::commandO;
        if (k == u'i')
            return C::commandI;
    }
    if (in.control && k == u'x')
        return in.shift ? C::controlShiftX : C::controlX;
    if (k == u'f')
        return in.shift ? C::commandShiftF : C::commandF;
    if (in.shift) {
        // Tested before Control, so Command+Control+Shift+H gives commandShiftH, while the same
        // chord without Command gives controlShiftH.
        if (k == u'h')
            return C::commandShiftH;
        if (in.control) {
            if (auto chord = controlShiftChord(k, in.option))
                return chord;
            if (k == u'r')
                return C::commandR;
        } else if (k == u'r') {
            return C::commandR;
        }
    } else {
        if (k == u'r')
            return C::commandR;
        if (k == u'n')
            return C::commandN;
        // Stricter than its neighbours: Command+Option+D is commandD, but Command+Option+E is no
        // command.
        if (!in.control && !in.option && k == u'e')
            return C::commandE;
        if (k == u'd')
            return C::commandD;
    }
    if (k == u',' && in.option)
        return C::commandOptionComma;
    if (k == u'j')
        return C::commandJ;
    return std::nullopt;
}

std::optional<PaletteChordCommand> rowCommandForKey(const PaletteKeyPress& press, const KeyboardLayout* layout)
{
    ChordInput in;
    in.command = press.command();
    in.shift = press.shift();
    in.option = press.option();
    in.control = press.control();
    in.isDelete = press.is(paletteKeys::kDelete) || press.is(paletteKeys::kForwardDelete);
    in.key = paletteChordCharacter(press, layout);
    return rowCommandForChord(in);
}

} // namespace kv
