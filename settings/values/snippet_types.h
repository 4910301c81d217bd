#pragma once
// The primary action on a snippet, as the application settings store it.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class SnippetDefaultAction { paste, copy };

template <>
struct RawEnum<SnippetDefaultAction> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{SnippetDefaultAction::paste, Raw("paste")},
        std::pair{SnippetDefaultAction::copy, Raw("copy")},
    };
};
} // namespace kv
