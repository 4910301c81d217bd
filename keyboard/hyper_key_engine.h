#pragma once
// The hyper key's plain logic: the route of a chosen physical key, what a finished lone press
// resolves to, and the engine that watches the key's raw presses and releases. On X11 the server
// itself makes the chord (the key's keymap entry sets Control, Alt, Shift and Super), so the
// engine rewrites nothing: it only tells a lone press, and how long it was held, from a press
// used with another key. Plain values; the engine allocates nothing per event.

#include "hotkeys/shortcut_capture_session.h"
#include "settings/values/hyper_key_types.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kv {

// The stored (macOS) key code of a physical key the user may choose; none for `none`.
std::optional<int> hyperKeyMacKeyCode(HyperKeyPhysicalKey key);
// What the shortcut recorder and the settings process are told of the hyper key; not set for
// `none`. The modifier keys arrive as themselves, Caps Lock as its own key.
HyperKeyRoute hyperKeyRouteFor(HyperKeyPhysicalKey key);

// The modifiers the held hyper key stands for: Ctrl, Alt and Super, with Shift when asked.
std::uint64_t hyperKeyChordFlags(bool includesShift);
// Tells a shortcut recorder how the hyper key is produced, so a shortcut recorded while it is
// held is a Hyper shortcut, and the key caps of this process show it; a route that is not set
// turns both off.
void applyHyperKeyToRecorder(ShortcutCaptureSession& capture, const HyperKeyRoute& route, bool includesShift);

QString hyperKeyTitle(HyperKeyPhysicalKey key);
// "Trigger Caps Lock (⇪)" for Caps Lock, none for the other keys.
std::optional<QString> hyperKeyOriginalKeyTitle(HyperKeyPhysicalKey key);

enum class QuickPressAction { capsLockOff, capsLockOn, escape, switchInputSource, nothing };
// A finished lone press: `heldFor` in seconds (not a number counts as short).
QuickPressAction quickPressAction(HyperKeyQuickPress quickPress, bool capsLockOn, bool romanSwitch, double heldFor);

class HyperKeyEngine {
public:
    // `keycode`: the X keycode of the hyper key, none when there is no hyper key. Only Caps Lock
    // reports lone presses. Forgets any held key.
    void setKey(std::optional<std::uint32_t> keycode, bool reportsQuickPress) noexcept;
    // One raw key event; `time` in seconds. Answers the held time when the hyper key was released
    // without another key pressed meanwhile.
    std::optional<double> handle(std::uint32_t keycode, bool down, double time) noexcept;
    // Forgets a held key (the session paused, the keymap was replaced); true when one was held.
    bool reset() noexcept;

    bool isActive() const { return m_isActive; }
    bool isUsed() const { return m_used; }
    // Advances whenever a press already reported must no longer be acted on.
    std::uint64_t generation() const { return m_generation; }

private:
    std::optional<std::uint32_t> m_keycode;
    bool m_reportsQuickPress = false;
    bool m_isActive = false;
    bool m_used = false;
    std::optional<double> m_downAt;
    std::uint64_t m_generation = 0;
};

} // namespace kv
