#pragma once
// One key press as the palette's key handling sees it: the stored (macOS) key code, the text it
// types, and the modifiers in stored form (Command is Ctrl, Control is Super, Option is Alt).

#include "platform/modifier_flags.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kv {

class KeyboardLayout;

namespace paletteKeys {
inline constexpr int kReturn = 36;
inline constexpr int kTab = 48;
inline constexpr int kDelete = 51; // Backspace
inline constexpr int kEscape = 53;
inline constexpr int kKeypadEnter = 76;
inline constexpr int kForwardDelete = 117;
inline constexpr int kLeft = 123;
inline constexpr int kRight = 124;
inline constexpr int kDown = 125;
inline constexpr int kUp = 126;
} // namespace paletteKeys

struct PaletteKeyPress {
    std::optional<int> keyCode;
    QString characters;
    std::uint64_t flags = 0;
    bool isRepeat = false;

    bool command() const { return flags & modflags::kCommand; }
    bool shift() const { return flags & modflags::kShift; }
    bool option() const { return flags & modflags::kOption; }
    bool control() const { return flags & modflags::kControl; }
    bool noModifiers() const { return (flags & modflags::kDeviceIndependentMask) == 0; }
    bool is(int code) const { return keyCode && *keyCode == code; }
    bool isReturn() const { return is(paletteKeys::kReturn) || is(paletteKeys::kKeypadEnter); }
};

// The lower-case character a chord is matched on: with Command or Control held, what the key
// types in the ASCII-capable layout, so chords keep their places under Cyrillic or Greek.
QChar paletteChordCharacter(const PaletteKeyPress& press, const KeyboardLayout* layout);

// The zero-based favourite slot of a number-row key (1 → 0 … 9 → 8, 0 → 9), by key position.
std::optional<int> favoriteSlotForKeyCode(int keyCode);

} // namespace kv
