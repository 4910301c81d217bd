#pragma once
// The calculator's number style as the application settings store it.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class CalcNumberStyle { system, english };

template <>
struct RawEnum<CalcNumberStyle> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{CalcNumberStyle::system, Raw("system")},
        std::pair{CalcNumberStyle::english, Raw("english")},
    };
};
} // namespace kv
