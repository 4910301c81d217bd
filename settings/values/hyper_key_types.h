/*
 * Gives two separate choices, the key that acts as the hyper key and the action of a quick press,
 * a text form through one RawEnum table each.
 */
#pragma once
// The hyper key's physical key and what a quick press of it sends.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class HyperKeyPhysicalKey { none, capsLock, leftControl, leftShift, leftOption, leftCommand, rightControl, rightShift, rightOption, rightCommand };

template <>
struct RawEnum<HyperKeyPhysicalKey> {
    using Raw = std::string_view;
    // Left and right modifiers are distinct entries, so there is no raw text that means either
    // side. The text is spelled out by hand, so renaming an enumerator leaves the raw value
    // unchanged.
    static constexpr std::array cases{
        std::pair{HyperKeyPhysicalKey::none, Raw("none")},
        std::pair{HyperKeyPhysicalKey::capsLock, Raw("capsLock")},
        std::pair{HyperKeyPhysicalKey::leftControl, Raw("leftControl")},
        std::pair{HyperKeyPhysicalKey::leftShift, Raw("leftShift")},
        std::pair{HyperKeyPhysicalKey::leftOption, Raw("leftOption")},
        std::pair{HyperKeyPhysicalKey::leftCommand, Raw("leftCommand")},
        std::pair{HyperKeyPhysicalKey::rightControl, Raw("rightControl")},
        std::pair{HyperKeyPhysicalKey::rightShift, Raw("rightShift")},
        std::pair{HyperKeyPhysicalKey::rightOption, Raw("rightOption")},
        std::pair{HyperKeyPhysicalKey::rightCommand, Raw("rightCommand")},
    };
};

enum class HyperKeyQuickPress { none, originalKey, escape };

template <>
struct RawEnum<HyperKeyQuickPress> {
    using Raw = std::string_view;
    // The text "none" also occurs in the table for the physical key, so it can be read only
    // together with the enum type it belongs to.
    static constexpr std::array cases{
        std::pair{HyperKeyQuickPress::none, Raw("none")},
        std::pair{HyperKeyQuickPress::originalKey, Raw("originalKey")},
        std::pair{HyperKeyQuickPress::escape, Raw("escape")},
    };
};
} // namespace kv
