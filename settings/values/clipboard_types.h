/*
 * Pairs each clipboard choice with its stored raw value in compile-time tables, numbers for the
 * retention and texts for the default action.
 */
#pragma once
// Clipboard-history choices as the application settings store them. The retention's raw
// value is its number of days (-1 keeps the history forever).

#include "platform/raw_enum.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kv {

enum class ClipboardRetention { day, week, month, threeMonths, sixMonths, year, forever };

template <>
struct RawEnum<ClipboardRetention> {
    using Raw = std::int64_t;
    // A month counts as 30 days, so three are 90 and six are 180, but a year is 365. As -1 is
    // below every real count, it has to be told apart before raw values are compared or used as a
    // length of time.
    static constexpr std::array cases{
        std::pair{ClipboardRetention::day, Raw(1)},          std::pair{ClipboardRetention::week, Raw(7)},
        std::pair{ClipboardRetention::month, Raw(30)},       std::pair{ClipboardRetention::threeMonths, Raw(90)},
        std::pair{ClipboardRetention::sixMonths, Raw(180)},  std::pair{ClipboardRetention::year, Raw(365)},
        std::pair{ClipboardRetention::forever, Raw(-1)},
    };
};

enum class ClipboardDefaultAction { paste, copy, pastePlainText };

template <>
struct RawEnum<ClipboardDefaultAction> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{ClipboardDefaultAction::paste, Raw("paste")},
        std::pair{ClipboardDefaultAction::copy, Raw("copy")},
        std::pair{ClipboardDefaultAction::pastePlainText, Raw("pastePlainText")},
    };
};

} // namespace kv
