#pragma once
// The fixed vocabulary of window commands: their identifiers, titles, symbols, kinds, groups
// and the two flags the placement engine and the mover read. Built once per process.

#include "settings/values/window_management_types.h"

#include <QString>

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

struct WindowCommand {
    enum class ID {
        leftHalf, rightHalf, topHalf, bottomHalf,
        topLeftQuarter, topRightQuarter, bottomLeftQuarter, bottomRightQuarter,
        firstThreeFourths, lastThreeFourths,
        firstThird, centerThird, lastThird, firstTwoThirds, lastTwoThirds,
        maximize, almostMaximize, reasonableSize, maximizeHeight, maximizeWidth, center, centerHalf, centerTwoThirds,
        makeLarger, makeSmaller, restore,
        moveLeft, moveRight, moveUp, moveDown, moveToLeftEdge, moveToRightEdge, moveToTopEdge, moveToBottomEdge,
        nextDisplay, previousDisplay,
        toggleFullscreen,
        previousSpace, nextSpace,
    };
    enum class Kind { geometry, restore, fullscreen, space };
    enum class Group { halves, quarters, fourths, thirds, sizing, moving, fullscreen, spaces };

    ID id{};
    QString name;
    QString englishName;
    QString sfSymbol;
    Kind kind{};
    Group group{};
    bool cyclesOnRepeat = false;
    bool resizes = true;

    friend bool operator==(const WindowCommand&, const WindowCommand&) = default;

    static constexpr int kCount = 39;
    static constexpr std::string_view kEntryPrefix = "window-command:";

    // Exact, case-sensitive: "Left-Half" or "left-half " are not commands.
    static std::optional<ID> idFromRaw(std::string_view raw);
    static std::optional<ID> idFromRaw(const QString& raw);
    static std::string_view rawValue(ID id);
    static QString groupTitle(Group group);

    // In catalogue order; `name` is localized when the catalogue is first used.
    static const std::vector<WindowCommand>& all();
    static const WindowCommand& byID(ID id);
    // "window-command:" followed by the exact identifier.
    static const WindowCommand* byEntryID(const QString& entryID);
    static std::vector<std::pair<Group, std::vector<WindowCommand>>> grouped();
};

} // namespace kv
