#pragma once
// Hot-key choices that the application settings store (the Escape key's behaviour in the palette).

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class EscapeKeyBehavior { navigateBackOrClose, closeAndPopToRoot };

template <>
struct RawEnum<EscapeKeyBehavior> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{EscapeKeyBehavior::navigateBackOrClose, Raw("navigateBackOrClose")},
        std::pair{EscapeKeyBehavior::closeAndPopToRoot, Raw("closeAndPopToRoot")},
    };
};
} // namespace kv
