#pragma once
// Press, drag and right-click handling of palette rows. A press released within the drag
// distance activates (or, for double-click rows, only the second press does); a press that
// travels further turns into a drag and never activates. A right click only opens the row's
// actions. Plain logic; the list widget feeds it mouse events.

#include <QPointF>

#include <functional>
#include <optional>

namespace kv::launcher_ui {

// Movement beyond this many points turns a press into a drag.
inline constexpr double kRowDragDistance = 4.0;

class RowPressTracker {
public:
    enum class Activation { doubleClick, release };

    Activation activation = Activation::doubleClick;
    std::function<void()> select = [] {};
    std::function<void()> activate = [] {};
    // Asked when a drag starts; false means nothing could be dragged this time.
    std::function<bool()> startDrag;

    void press(QPointF screenPos, int clickCount);
    // Answers true when the press has just become a drag.
    bool move(QPointF screenPos);
    void release();
    bool isTracking() const { return m_origin.has_value(); }

private:
    std::optional<QPointF> m_origin;
};

// A right click answers with the row's action callback and nothing else.
struct RightClickCatcher {
    std::function<void()> action;
    void rightPress() const
    {
        if (action)
            action();
    }
};

} // namespace kv::launcher_ui
