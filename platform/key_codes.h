#pragma once
// The one table between the key codes the program stores (macOS virtual key codes, kept so
// that files, backups and synced data stay as they are) and Linux evdev codes. X keycodes are
// evdev + 8. The modifier keys follow the program's convention: Command is Ctrl, Control is
// Super, Option is Alt.

#include <optional>

namespace kv::keycodes {

inline constexpr int kMaxStoredKeyCode = 127;
inline constexpr int kXKeycodeOffset = 8;

// The evdev code of a stored key code, none for keys Linux does not have (Globe/fn) and codes
// outside the table.
std::optional<int> evdevFromMacKeyCode(int macKeyCode);
// The stored key code of an evdev code, none for keys the table does not name.
std::optional<int> macKeyCodeFromEvdev(int evdevCode);
// Whether the key at a stored key code types a character on a keyboard's usual layouts: the
// letter, digit and symbol keys, Space and the keypad's characters. Return, Tab, Backspace,
// Escape, the modifiers and the function, navigation and media keys type none.
bool typesCharacter(int macKeyCode);

inline std::optional<int> xKeycodeFromMacKeyCode(int macKeyCode)
{
    if (auto evdev = evdevFromMacKeyCode(macKeyCode))
        return *evdev + kXKeycodeOffset;
    return std::nullopt;
}
inline std::optional<int> macKeyCodeFromXKeycode(int xKeycode)
{
    return macKeyCodeFromEvdev(xKeycode - kXKeycodeOffset);
}

} // namespace kv::keycodes
