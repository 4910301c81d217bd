#pragma once
// The nine places a window can be pinned to inside a screen's usable area, shared by custom
// sizes and layouts; the identifiers are their stored form.

#include "platform/raw_enum.h"

#include <QString>

#include <array>
#include <string_view>
#include <utility>

namespace kv {

enum class WindowLayoutAnchor { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };

template <>
struct RawEnum<WindowLayoutAnchor> {
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{WindowLayoutAnchor::topLeft, Raw("top-left")},
        std::pair{WindowLayoutAnchor::top, Raw("top")},
        std::pair{WindowLayoutAnchor::topRight, Raw("top-right")},
        std::pair{WindowLayoutAnchor::left, Raw("left")},
        std::pair{WindowLayoutAnchor::center, Raw("center")},
        std::pair{WindowLayoutAnchor::right, Raw("right")},
        std::pair{WindowLayoutAnchor::bottomLeft, Raw("bottom-left")},
        std::pair{WindowLayoutAnchor::bottom, Raw("bottom")},
        std::pair{WindowLayoutAnchor::bottomRight, Raw("bottom-right")},
    };
};

// 0 left, 1 centre, 2 right; 0 top, 1 middle, 2 bottom.
inline int anchorColumn(WindowLayoutAnchor anchor) { return int(caseIndex(anchor)) % 3; }
inline int anchorRow(WindowLayoutAnchor anchor) { return int(caseIndex(anchor)) / 3; }
inline WindowLayoutAnchor anchorAt(int horizontal, int vertical)
{
    return allCases<WindowLayoutAnchor>()[std::size_t(vertical * 3 + horizontal)];
}

// The localized title: "Top Left" … "Bottom Right".
QString anchorTitle(WindowLayoutAnchor anchor);

} // namespace kv
