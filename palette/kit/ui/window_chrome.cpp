/*
 * Turns mouse events into window moves and segment choices. DragView passes global pointer
 * positions to its tracker, and the release ends in either onEnded or onClick, never both. The
 * picker measures its titles once, at construction; its size hint, painting and hit testing all
 * add up those same widths from the left, so a click picks the segment drawn under it.
 */
#include "palette/kit/ui/window_chrome.h"

#include "palette/kit/ui/kit_widget.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace kv::kit {

DragView::DragView(QWidget* parent) : QWidget(parent)
{
    // onBegan is looked up when the drag begins, so an owner may set or replace it after
    // construction.
    m_tracker.onBegan = [this] {
        if (onBegan)
            onBegan();
    };
}

void DragView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !window())
        return;
    // Global positions, because the window moves under the pointer and local ones would shift with
    // it.
    m_tracker.press(event->globalPosition(), window()->pos());
}

void DragView::mouseMoveEvent(QMouseEvent* event)
{
    if (const auto origin = m_tracker.move(event->globalPosition()))
        window()->move(origin->toPoint());
}

void DragView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_tracker.release()) {
        if (onEnded)
            onEnded();
    } else if (onClick) {
        onClick();
    }
}

SteadySegmentedPicker::SteadySegmentedPicker(const QString& title, const QStringList& options, KitEnvironment& environment,
                                             QWidget* parent)
    : QWidget(parent), m_options(options), m_environment(environment)
{
    setAccessibleName(title);
    const QFontMetricsF fm(font());
    for (const QString& option : options)
        m_widths.push_back(int(std::ceil(fm.horizontalAdvance(option) + 26)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SteadySegmentedPicker::setSelectedIndex(int index)
{
    // An index out of range clears the selection. No signal goes out from here; only a click emits
    // one.
    m_selected = (index >= 0 && index < m_options.size()) ? index : -1;
    update();
}

void SteadySegmentedPicker::selectValue(const QVariant& value)
{
    setSelectedIndex(int(m_values.indexOf(value)));
}

QSize SteadySegmentedPicker::sizeHint() const
{
    int w = 0;
    for (int s : m_widths)
        w += s;
    return QSize(w, int(std::ceil(QFontMetricsF(font()).height() + 8)));
}

void SteadySegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(rect(), 6), m_environment.color(DesignTokens::chipFill()));
    int x = 0;
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF seg(x, 0, m_widths[std::size_t(i)], height());
        if (i == m_selected)
            p.fillPath(roundedRectPath(seg.adjusted(2, 2, -2, -2), 5), m_environment.color(DesignTokens::buttonFill()));
        p.setPen(m_environment.color(i == m_selected ? DesignTokens::textPrimary() : DesignTokens::textSecondary()));
        p.drawText(seg, Qt::AlignCenter, m_options[i]);
        x += m_widths[std::size_t(i)];
    }
}

void SteadySegmentedPicker::mouseReleaseEvent(QMouseEvent* event)
{
    int x = 0;
    for (int i = 0; i < m_options.size(); ++i) {
        // x is the segment's right edge: with widths 60 and 80, a click at 75 is not below 60 but
        // is below 140, so it picks segment 1. A click past the last edge picks nothing.
        x += m_widths[std::size_t(i)];
        if (event->position().x() < x) {
            if (i != m_selected) {
                // Stored before the signals, so that a slot asking for the selected index or value
                // gets the new one.
                m_selected = i;
                update();
                Q_EMIT selectionChanged(i);
                if (i < m_values.size())
                    Q_EMIT valueSelected(m_values[i]);
            }
            return;
        }
    }
}

} // namespace kv::kit
