#pragma once
// Small interaction pieces: hover that only lights once armed, focus refusal, and the drag rule
// of window drag handles.

#include <QPointF>

#include <functional>
#include <optional>

class QWidget;

namespace kv::kit {

// A row's hover highlight follows the palette's armed flag: it lights on the first movement
// after arming and drops at once when the palette disarms hover.
class ArmedHover {
public:
    std::function<void(bool)> onHoveredChanged;
    void pointerMoved(bool armed) { set(armed); }
    void pointerLeft() { set(false); }
    void disarmTokenChanged() { set(false); }
    bool hovered() const { return m_hovered; }

private:
    void set(bool value)
    {
        if (value == m_hovered)
            return;
        m_hovered = value;
        if (onHoveredChanged)
            onHoveredChanged(value);
    }
    bool m_hovered = false;
};

// Marker for views that never take the palette's keyboard focus (PDF and media previews).
class KeyboardFocusRefusing {
public:
    virtual ~KeyboardFocusRefusing() = default;
};

namespace KeyboardFocus {
// True when the widget or one of its ancestors refuses keyboard focus.
bool refuses(const QWidget* widget);
}

// The drag of a window handle: nothing moves until the pointer has gone more than 3 points from
// where it was pressed; after that the window follows the pointer, even back to the start.
class DragTracker {
public:
    void press(QPointF pointer, QPointF windowOrigin);
    // The new window origin once moving, else nothing.
    std::optional<QPointF> move(QPointF pointer);
    // True when the gesture was a drag (then `onEnded`), false for a click.
    bool release();
    bool isMoving() const { return m_moved; }
    std::function<void()> onBegan;

private:
    QPointF m_startPointer, m_startOrigin;
    bool m_pressed = false;
    bool m_moved = false;
};

} // namespace kv::kit
