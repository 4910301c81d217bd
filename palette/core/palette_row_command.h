#pragma once
// Keyboard commands addressed to a screen's selected row, and the chord table that produces
// them from a key press.

#include <QString>

#include <optional>
#include <variant>

namespace kv {

class KeyboardLayout;
struct PaletteKeyPress;

enum class PaletteChordCommand {
    commandDelete,
    controlX,
    controlShiftX,
    commandShiftC,
    commandOptionC,
    commandControlC,
    commandShiftT,
    commandShiftReturn,
    commandShiftV,
    commandY,
    commandO,
    commandI,
    commandShiftF,
    commandShiftH,
    controlShiftQ,
    controlOptionShiftQ,
    controlShiftM,
    controlShiftH,
    commandR,
    commandN,
    commandE,
    commandD,
    commandF,
    commandOptionComma,
    commandJ,
    commandPeriod,
};

struct FavoriteSlot {
    int index = 0;
    friend bool operator==(const FavoriteSlot&, const FavoriteSlot&) = default;
};

// Either a chord command or a favourite slot (Ctrl+digit).
using PaletteRowCommand = std::variant<PaletteChordCommand, FavoriteSlot>;

struct ChordInput {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    bool isDelete = false; // Delete or Forward Delete
    QChar key;             // lower-case, from the ASCII-capable layout
};

// The palette's chord table; none when the key is no row command. Plain Command+C is never
// one, so copying in the search field keeps working.
std::optional<PaletteChordCommand> rowCommandForChord(const ChordInput& input);
std::optional<PaletteChordCommand> rowCommandForKey(const PaletteKeyPress& press, const KeyboardLayout* layout);

} // namespace kv
