#pragma once
// Modifier bits in the two conventions the program keeps from its stored formats. Backends
// translate the desktop's own state into these at the platform edge; nothing above the
// platform layer sees an X modifier mask.

#include <cstdint>

namespace kv::modflags {

// Keyboard event flags: device-independent modifiers.
inline constexpr std::uint64_t kCapsLock = 0x10000;
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000; // Super on Linux
inline constexpr std::uint64_t kOption = 0x80000;  // Alt
inline constexpr std::uint64_t kCommand = 0x100000; // Ctrl
inline constexpr std::uint64_t kFunction = 0x800000;
inline constexpr std::uint64_t kDeviceIndependentMask = 0x1E0000;

// Device-dependent bits in the low half: which physical key of a pair is down.
inline constexpr std::uint64_t kLeftControl = 0x1;
inline constexpr std::uint64_t kLeftShift = 0x2;
inline constexpr std::uint64_t kRightShift = 0x4;
inline constexpr std::uint64_t kLeftCommand = 0x8;
inline constexpr std::uint64_t kRightCommand = 0x10;
inline constexpr std::uint64_t kLeftOption = 0x20;
inline constexpr std::uint64_t kRightOption = 0x40;
inline constexpr std::uint64_t kRightControl = 0x2000;

// Carbon modifier bits, the stored form of a key combination.
inline constexpr std::uint32_t kCarbonCommand = 0x100;
inline constexpr std::uint32_t kCarbonShift = 0x200;
inline constexpr std::uint32_t kCarbonOption = 0x800;
inline constexpr std::uint32_t kCarbonControl = 0x1000;
inline constexpr std::uint32_t kCarbonFunction = 0x20000;
inline constexpr std::uint32_t kCarbonMask = 0x21B00;

// The keyboard event flags a press of a combination with these Carbon bits carries, as the X11
// backend reports them (the Globe key has none here).
inline constexpr std::uint64_t eventFlagsOfCarbon(std::uint32_t carbon)
{
    std::uint64_t flags = 0;
    if (carbon & kCarbonShift)
        flags |= kShift;
    if (carbon & kCarbonCommand)
        flags |= kCommand;
    if (carbon & kCarbonOption)
        flags |= kOption;
    if (carbon & kCarbonControl)
        flags |= kControl;
    return flags;
}

} // namespace kv::modflags
