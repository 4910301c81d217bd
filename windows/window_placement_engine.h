#pragma once
// The pure placement engine: from a window command, the window's frame and the displays, the
// frame the window should get. Rectangles are in one global space, origin at the top left of
// the primary display, y growing downward. No state, no allocation except the sorted copy of
// the displays that the display commands step through. Safe on any thread.

#include "windows/window_command.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

struct WindowPlacementEngine {
    struct Screen {
        std::int64_t id = 0;
        QRectF frame;
        QRectF visibleFrame; // without panels and docks; every placement lies inside it
        friend bool operator==(const Screen&, const Screen&) = default;
    };

    struct Anchor {
        enum class Axis { min, center, max };
        Axis horizontal = Axis::min;
        Axis vertical = Axis::min;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };

    struct Input {
        WindowCommand::ID command{};
        QRectF windowFrame;
        std::vector<Screen> screens;
        double gap = 0;
        int step = 0;
        WindowCycle cycle = WindowCycle::off;
        std::optional<std::int64_t> originScreenID;
        std::optional<QRectF> restoreFrame;
        std::optional<WindowCommand::ID> lastTileCommand;
        bool wrapsDisplays = false;
        bool keepsProportions = false;
        friend bool operator==(const Input&, const Input&) = default;
    };

    struct Placement {
        QRectF frame;
        std::int64_t screenID = 0;
        Anchor anchor;
        bool resizes = true;
        std::optional<WindowCommand::ID> tile;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    // Fractions of a visible frame: 0 is its left (top) edge, 1 its right (bottom) edge.
    struct Tile {
        double left = 0, right = 1, top = 0, bottom = 1;
        Anchor anchor;
    };

    // None when there is nothing to do: the command does not place a frame, or no display is usable.
    static std::optional<Placement> targetFrame(const Input& input);

    static const Screen* screen(const QRectF& rect, const std::vector<Screen>& screens);
    static QRectF clamp(const QRectF& rect, const QRectF& bounds);
    static double effectiveGap(double gap, const QRectF& area);
    static int cycleLength(WindowCommand::ID command, const std::vector<Screen>& screens, WindowCycle cycle);
    static QRectF snapped(const QRectF& rect);
    // Halves away from zero: 2.5 gives 3, -2.5 gives -3.
    static double rounded(double value);

    static std::optional<Tile> tile(WindowCommand::ID command);
    static Placement place(const Tile& tile, const Screen& screen, double gap);
    static QRectF transfer(const Input& input, const Screen& from, const Screen& to);
    static bool rotatesOnPortrait(WindowCommand::ID command);
};

} // namespace kv
