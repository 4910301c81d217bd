/*
 * Adapts an X11 window element to floating-point geometry: reads widen the integer frame or pass
 * on its absence as nullopt, and writes round to whole pixels and return what the element reports.
 */
#include "app/kernel/window_access_x11.h"

namespace kv::ax {

std::optional<QPointF> X11Element::position() const
{
    if (const auto frame = m_element.frame())
        return QPointF(frame->topLeft());
    return std::nullopt;
}

std::optional<QSizeF> X11Element::size() const
{
    if (const auto frame = m_element.frame())
        return QSizeF(frame->size());
    return std::nullopt;
}

bool X11Element::setPosition(QPointF origin)
{
    // Rounded before the cast, because int() alone drops the fraction: 99.6 would become 99.
    return m_element.moveFrame(QPoint(int(roundHalfAway(origin.x())), int(roundHalfAway(origin.y()))));
}

bool X11Element::setSize(QSizeF size)
{
    return m_element.resizeFrame(QSize(int(roundHalfAway(size.width())), int(roundHalfAway(size.height()))));
}

std::optional<QSizeF> X11Element::minimumSize() const
{
    if (const auto minimum = m_element.minimumFrameSize())
        return QSizeF(*minimum);
    return std::nullopt;
}

} // namespace kv::ax
