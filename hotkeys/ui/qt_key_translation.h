#pragma once
// From Qt's key events to the stored key codes and keyboard event flags the capture session
// reads. Qt reports Ctrl, Meta (Super), Alt and Shift but not which side; the side comes from
// the modifier keys' own presses, which this tracker follows.

#include <QKeyEvent>

#include <cstdint>
#include <optional>

namespace kv {

// The stored key code of a Qt key event, from its native scan code (the X keycode).
std::optional<int> storedKeyCode(const QKeyEvent& event);

class ModifierSideTracker {
public:
    // Feeds a key press or release; returns the stored key code when it was a modifier key.
    std::optional<int> feed(const QKeyEvent& event);
    // Keyboard event flags: Ctrl is Command, Super is Control, Alt is Option, with device bits.
    std::uint64_t flags(Qt::KeyboardModifiers modifiers) const;
    // The flags of the modifier keys seen down, for the events of the modifier keys themselves
    // (Qt reports those with the modifiers from before the change).
    std::uint64_t flagsOfKeysDown() const;
    void reset() { m_device = 0; }

private:
    std::uint64_t m_device = 0;
};

} // namespace kv
