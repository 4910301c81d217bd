#pragma once
// Maps a saved layout onto what is connected and open now: each entry's screen and frame, the
// open window it takes or the launch it needs, why an entry cannot be placed, and the entry to
// bring to the front. Pure: no system state is read.

#include "windows/window_inventory.h"
#include "windows/window_layout.h"
#include "windows/window_placement_engine.h"

#include <QRectF>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace kv {

struct WindowLayoutScreen {
    WindowLayoutDisplay display;
    WindowPlacementEngine::Screen screen;
};

struct WindowLayoutGeometry {
    // The entry's frame on `screen`, inside its visible frame inset by the gap; none when that
    // leaves no area.
    static std::optional<QRectF> frame(const WindowLayoutEntry& entry, const WindowPlacementEngine::Screen& screen, double gap);

    // The inverse, for capturing a window: its fractions of the canvas, the nearest anchor and
    // its offset from the anchored place.
    struct CapturedShape {
        double widthFraction = 1;
        double heightFraction = 1;
        WindowLayoutAnchor anchor = WindowLayoutAnchor::center;
        QPointF offset;
        friend bool operator==(const CapturedShape&, const CapturedShape&) = default;
    };
    static CapturedShape capture(const WindowPlacementEngine::Screen& screen, const QRectF& frame, double gap);
};

struct WindowLayoutPlan {
    struct Launch {
        friend bool operator==(const Launch&, const Launch&) = default;
    };
    using Source = std::variant<int /* the open window's handle */, Launch>;
    struct Placement {
        QUuid entryID;
        QString bundleID;
        std::optional<QString> argument;
        Source source;
        QRectF frame;
        std::int64_t screenID = 0;
        WindowLayoutAnchor anchor = WindowLayoutAnchor::center;
        QRectF canvas;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    enum class Skip { displayDisconnected, unresolvableGeometry, duplicateTarget };
    struct Skipped {
        QUuid entryID;
        Skip reason{};
        QString displayName; // for a disconnected display
        friend bool operator==(const Skipped&, const Skipped&) = default;
    };

    std::vector<Placement> placements;
    std::vector<Skipped> skipped;
    std::optional<QUuid> frontmostEntryID;

    static WindowLayoutPlan make(const WindowLayout& layout, const std::vector<WindowLayoutScreen>& screens,
                                 const std::vector<WindowLayoutWindow>& windows, double gap);
    std::vector<Placement> launches() const;
    // "2 displays not connected" when every skipped entry is on its own missing display, else
    // "3 entries skipped"; none when nothing was skipped.
    static std::optional<QString> skippedSummary(const std::vector<Skipped>& skipped);
};

} // namespace kv
