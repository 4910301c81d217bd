/*
 * Turns Qt key events into stored key codes and a word of modifier flags that carries left and
 * right device bits beside the side-less ones. feed() keeps the modifier keys now down in
 * m_device. flagsOfKeysDown() reports that field alone, while flags() fits a copy of it to the
 * modifiers Qt reports, so sides are right only if feed() sees the modifier events first.
 */
#include "hotkeys/ui/qt_key_translation.h"

#include "platform/key_codes.h"
#include "platform/modifier_flags.h"

namespace kv {

using namespace modflags;

std::optional<int> storedKeyCode(const QKeyEvent& event)
{
    if (event.nativeScanCode() == 0)
        return std::nullopt;
    return keycodes::macKeyCodeFromXKeycode(static_cast<int>(event.nativeScanCode()));
}

namespace {

// Zero means the code is no modifier key, which is how feed() turns other keys away.
std::uint64_t deviceBitOf(int storedCode)
{
    switch (storedCode) {
    case 55: return kLeftCommand;  // left Ctrl
    case 54: return kRightCommand; // right Ctrl
    case 59: return kLeftControl;  // left Super
    case 62: return kRightControl; // right Super
    case 58: return kLeftOption;
    case 61: return kRightOption;
    case 56: return kLeftShift;
    case 60: return kRightShift;
    default: return 0;
    }
}

} // namespace

std::optional<int> ModifierSideTracker::feed(const QKeyEvent& event)
{
    const auto code = storedKeyCode(event);
    if (!code)
        return std::nullopt;
    const std::uint64_t bit = deviceBitOf(*code);
    if (!bit)
        return std::nullopt;
    // An auto-repeat release comes while the key is still held, so it must not clear the bit.
    if (event.type() == QEvent::KeyPress)
        m_device |= bit;
    else if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat())
        m_device &= ~bit;
    return code;
}

std::uint64_t ModifierSideTracker::flagsOfKeysDown() const
{
    std::uint64_t f = m_device;
    if (m_device & (kLeftCommand | kRightCommand))
        f |= kCommand;
    if (m_device & (kLeftControl | kRightControl))
        f |= kControl;
    if (m_device & (kLeftOption | kRightOption))
        f |= kOption;
    if (m_device & (kLeftShift | kRightShift))
        f |= kShift;
    return f;
}

std::uint64_t ModifierSideTracker::flags(Qt::KeyboardModifiers modifiers) const
{
    std::uint64_t f = 0;
    // Only this copy is corrected, so a guess never enters m_device. With Ctrl reported and no
    // side seen, the result is kCommand | kLeftCommand; with Ctrl not reported, a leftover Ctrl
    // bit is dropped.
    std::uint64_t device = m_device;
    auto pair = [&](Qt::KeyboardModifier m, std::uint64_t flag, std::uint64_t left, std::uint64_t right) {
        if (modifiers & m) {
            f |= flag;
            if (!(device & (left | right)))
                device |= left; // a side we have not seen: count it as the left key
        } else {
            device &= ~(left | right);
        }
    };
    pair(Qt::ControlModifier, kCommand, kLeftCommand, kRightCommand);
    pair(Qt::MetaModifier, kControl, kLeftControl, kRightControl);
    pair(Qt::AltModifier, kOption, kLeftOption, kRightOption);
    pair(Qt::ShiftModifier, kShift, kLeftShift, kRightShift);
    return f | device;
}

} // namespace kv
