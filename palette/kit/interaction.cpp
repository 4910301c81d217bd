/*
 * Finds focus refusal by walking up a widget's parents, and turns a press, moves and a release
 * into window origins or a plain click.
 */
#include "palette/kit/interaction.h"

#include <QWidget>
#include <cmath>

namespace kv::kit {

bool KeyboardFocus::refuses(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (dynamic_cast<const KeyboardFocusRefusing*>(w))
            return true;
    return false;
}

void DragTracker::press(QPointF pointer, QPointF windowOrigin)
{
    m_startPointer = pointer;
    m_startOrigin = windowOrigin;
    m_pressed = true;
    m_moved = false;
}

std::optional<QPointF> DragTracker::move(QPointF pointer)
{
    if (!m_pressed)
        return std::nullopt;
    const QPointF delta = pointer - m_startPointer;
    if (!m_moved) {
        // Exactly 3 still counts as a click: (3, 0) stays put, while (3, 1), about 3.16, starts
        // the drag.
        if (std::hypot(delta.x(), delta.y()) <= 3)
            return std::nullopt;
        m_moved = true;
        if (onBegan)
            onBegan();
    }
    return m_startOrigin + delta;
}

bool DragTracker::release()
{
    // Read before the reset, which would otherwise report every drag as a click.
    const bool moved = m_moved;
    m_pressed = false;
    m_moved = false;
    return moved;
}

} // namespace kv::kit
