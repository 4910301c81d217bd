/*
 * Follows one press through move and release; what links the steps is the stored origin, and move
 * and release do nothing once it is cleared.
 */
#include "launcher/ui/row_press.h"

#include <cmath>

namespace kv::launcher_ui {

void RowPressTracker::press(QPointF screenPos, int clickCount)
{
    m_origin.reset();
    select();
    if (activation == Activation::doubleClick) {
        if (clickCount > 1) {
            activate();
            return;
        }
        if (!startDrag)
            return;
    }
    m_origin = screenPos;
}

bool RowPressTracker::move(QPointF screenPos)
{
    if (!m_origin)
        return false;
    const QPointF delta = screenPos - *m_origin;
    // Straight-line distance: an offset of (3, 3) is 4.24 and drags, while exactly 4 still counts
    // as a click.
    if (std::hypot(delta.x(), delta.y()) <= kRowDragDistance)
        return false;
    // Cleared before the callback, so the later release finds no press to activate.
    m_origin.reset();
    // A drag never activates, even when nothing could be dragged.
    if (startDrag)
        startDrag();
    return true;
}

void RowPressTracker::release()
{
    if (!m_origin)
        return;
    m_origin.reset();
    if (activation == Activation::release)
        activate();
}

} // namespace kv::launcher_ui
