/*
 * Ties each emoji picker choice to its raw value through a constexpr RawEnum table, with numbers
 * for the grid columns and text for the skin tone.
 */
#pragma once
// Emoji picker choices as the application settings store them.

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class EmojiGridColumns { six, seven, eight, nine, ten };

template <>
struct RawEnum<EmojiGridColumns> {
    using Raw = std::int64_t;
    // The raw value is the column count, not the enumerator's position: six has the underlying
    // value 0 but the raw value 6, so a plain cast would give the wrong number.
    static constexpr std::array cases{
        std::pair{EmojiGridColumns::six, Raw(6)},   std::pair{EmojiGridColumns::seven, Raw(7)},
        std::pair{EmojiGridColumns::eight, Raw(8)}, std::pair{EmojiGridColumns::nine, Raw(9)},
        std::pair{EmojiGridColumns::ten, Raw(10)},
    };
};

enum class EmojiSkinTone { none, light, mediumLight, medium, mediumDark, dark };

template <>
struct RawEnum<EmojiSkinTone> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{EmojiSkinTone::none, Raw("none")},         std::pair{EmojiSkinTone::light, Raw("light")},
        std::pair{EmojiSkinTone::mediumLight, Raw("mediumLight")}, std::pair{EmojiSkinTone::medium, Raw("medium")},
        std::pair{EmojiSkinTone::mediumDark, Raw("mediumDark")}, std::pair{EmojiSkinTone::dark, Raw("dark")},
    };
};

} // namespace kv
