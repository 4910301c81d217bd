/*
 * Maps the interface scale to text for storage and to a palette width for layout.
 */
#pragma once
// The user's interface scale and the palette width (points) it gives.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class InterfaceSize { standard, large, larger };

template <>
struct RawEnum<InterfaceSize> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{InterfaceSize::standard, Raw("standard")},
        std::pair{InterfaceSize::large, Raw("large")},
        std::pair{InterfaceSize::larger, Raw("larger")},
    };
};
constexpr double paletteWidth(InterfaceSize size)
{
    // Having no default label lets compilers warn when a new size has no width here.
    switch (size) {
    case InterfaceSize::standard: return 750;
    case InterfaceSize::large: return 825;
    case InterfaceSize::larger: return 900;
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it gets the
    // standard width.
    return 750;
}
} // namespace kv
