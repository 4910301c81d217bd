#pragma once
// The vertical layout of a painted list whose rows differ in height: where each row starts, the
// row under a point, the scroll range, and the scroll position that brings rows into view.

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace kv::kit {

class StackedRows {
public:
    // Rows of the given heights from `top`, with `bottom` of room after the last; the area's
    // scroll range follows.
    void layout(QAbstractScrollArea& area, const std::vector<double>& heights, double top, double bottom)
    {
        m_tops.assign(1, top);
        for (double height : heights)
            m_tops.push_back(m_tops.back() + height);
        const int viewport = area.viewport()->height();
        area.verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_tops.back() + bottom - viewport))));
        area.verticalScrollBar()->setPageStep(viewport);
        // A wheel notch (three steps) moves the list by about one and a half of its tallest rows;
        // the scroll bar's own step of one pixel would barely move it.
        if (!heights.empty())
            area.verticalScrollBar()->setSingleStep(
                std::max(1, int(*std::max_element(heights.begin(), heights.end()) / 2)));
    }

    // The row at a height in content coordinates, or -1.
    int rowAt(double y) const
    {
        for (std::size_t i = 0; i + 1 < m_tops.size(); ++i)
            if (y >= m_tops[i] && y < m_tops[i + 1])
                return int(i);
        return -1;
    }

    // How many rows were laid out: none before the first layout.
    std::size_t count() const { return m_tops.empty() ? 0 : m_tops.size() - 1; }
    double top(std::size_t row) const { return m_tops[row]; }
    double height(std::size_t row) const { return m_tops[row + 1] - m_tops[row]; }

    // Scrolls the least that shows rows `first` to `last` (a section's header with its first row).
    void reveal(QAbstractScrollArea& area, std::size_t first, std::size_t last) const
    {
        QScrollBar* bar = area.verticalScrollBar();
        const double top = m_tops[first];
        const double bottom = m_tops[last + 1];
        if (top < bar->value())
            bar->setValue(int(std::floor(top)));
        else if (bottom > bar->value() + area.viewport()->height())
            bar->setValue(int(std::ceil(bottom - area.viewport()->height())));
    }

private:
    std::vector<double> m_tops;
};

// The row lit under the pointer. Only rows that take clicks light, and only while the palette
// has armed hovering (the pointer has moved since the rows last changed under it), so a list
// that scrolls or reloads under a resting pointer lights nothing.
class ArmedHover {
public:
    int row() const { return m_row; }
    // The pointer is over `row` (-1 for none); true when the lit row changed.
    bool track(int row, bool hoverable, const std::function<bool()>& armed)
    {
        const int lit = row >= 0 && hoverable && (!armed || armed()) ? row : -1;
        if (lit == m_row)
            return false;
        m_row = lit;
        return true;
    }
    // The pointer left or the rows changed; true when a row was lit.
    bool clear()
    {
        if (m_row < 0)
            return false;
        m_row = -1;
        return true;
    }

private:
    int m_row = -1;
};

} // namespace kv::kit
