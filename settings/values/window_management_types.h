#pragma once
// What repeating a window command cycles through, as the application settings store it.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class WindowCycle { off, sizes, displays };

template <>
struct RawEnum<WindowCycle> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{WindowCycle::off, Raw("off")},
        std::pair{WindowCycle::sizes, Raw("sizes")},
        std::pair{WindowCycle::displays, Raw("displays")},
    };
};
} // namespace kv
