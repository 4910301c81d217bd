/*
 * Computes the popover menu's geometry from item data and interface metrics, and splits shortcut
 * texts into key caps. One pass over the items fixes each row's position and the list's two
 * heights; painting, hit testing and scrolling then work from those stored numbers. Positions are
 * in content coordinates, with 0 at the top of the header, and rows stay sorted by y, which the
 * binary search depends on. The row height is the same for every row, so changing it moves the cut
 * and the scroll offsets too.
 */
#include "palette/kit/popover_menu.h"

#include <algorithm>
#include <cmath>

namespace kv::kit {

// The attached corner takes half of a scaled 36, so at scale 1 it is 18 against 16 for the others.
// The values follow the order of the SurfaceRadii fields: bottom right comes before bottom left.
SurfaceRadii popoverSurfaceRadii(PopoverMenuAttachment attachment, const InterfaceMetrics& m)
{
    const double r = m.scaled(16);
    const double attached = m.scaled(36) / 2;
    return {r, r, attachment == PopoverMenuAttachment::bottomTrailing ? attached : r,
            attachment == PopoverMenuAttachment::bottomLeading ? attached : r};
}

// At scale 1 this is 6 + 16 + 1 = 23.
double popoverMenuHeaderHeight(bool hasHeader, const InterfaceMetrics& m)
{
    if (!hasHeader)
        return 0;
    return 1.5 * m.scaled(4) + m.scaled(16) + m.scaled(1);
}

double popoverMenuRowHeight(const InterfaceMetrics& m) { return 2 * m.scaled(8) + m.scaled(20); }
double popoverSearchFieldHeight(const InterfaceMetrics& m) { return 2 * m.scaled(8) + m.scaled(20); }
double popoverDefaultWidth(const InterfaceMetrics& m) { return m.scaled(320); }

// At scale 1 a row is 36 and the stride 37, so the default limit without a header is 5.5 * 37 =
// 203.5, rounded to 204. Six rows end at 221, over the limit; the sixth starts at 185 and its
// middle, 203, is the last that fits, so 203 becomes the visible height. Five rows end at 184 and
// show whole.
PopoverMenuLayout PopoverMenuLayout::compute(const std::vector<PopoverMenuItem>& items, bool hasHeader,
                                             std::optional<double> visibleRows, double extraRowsHeight,
                                             const InterfaceMetrics& m, double devicePixel)
{
    PopoverMenuLayout layout;
    layout.headerHeight = popoverMenuHeaderHeight(hasHeader, m);
    layout.rowHeight = popoverMenuRowHeight(m);
    const double stride = m.scaled(1) + layout.rowHeight;
    const double maximum = layout.headerHeight + roundHalfAwayFromZero(stride * visibleRows.value_or(5.5));
    double y = layout.headerHeight;
    double cut = 0;
    layout.rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PopoverMenuItem& item = items[i];
        Row row;
        // The first block starts at 0 rather than below the header, so scrolling to the first row
        // brings the header back as well.
        row.blockTop = i == 0 ? 0 : y;
        if (i >= 1) {
            if (item.startsSection) {
                row.separatorY = y + m.scaled(8);
                y += devicePixel + 2 * m.scaled(8);
            } else {
                y += m.scaled(1);
            }
        }
        if (item.sectionTitle) {
            if (i >= 1)
                y += m.scaled(8);
            row.sectionTitleY = y;
            y += m.scaled(16) + m.scaled(2);
        }
        row.rowY = y;
        const double middle = std::floor(y + layout.rowHeight / 2);
        if (middle <= maximum)
            cut = middle;
        y += layout.rowHeight;
        layout.rows.push_back(row);
    }
    layout.contentHeight = y;
    // The extra height is added only to a cut list, and never past the end of the content.
    layout.visibleHeight = y > maximum ? std::min(cut + extraRowsHeight, y) : y;
    return layout;
}

std::pair<int, int> PopoverMenuLayout::rowsIn(double top, double bottom) const
{
    // Rows are sorted by y: binary search keeps painting a thousand rows as cheap as ten.
    const auto first = std::lower_bound(rows.begin(), rows.end(), top,
                                        [this](const Row& r, double t) { return r.rowY + rowHeight <= t; });
    const auto last = std::lower_bound(first, rows.end(), bottom, [](const Row& r, double b) { return r.rowY < b; });
    return {int(first - rows.begin()), int(last - rows.begin())};
}

// The thin slice finds at most the row at y. The exact test then rejects a row that starts just
// below y, so the gap between rows gives -1.
int PopoverMenuLayout::rowAt(double y) const
{
    const auto [first, last] = rowsIn(y, y + 0.001);
    for (int i = first; i < last; ++i)
        if (y >= rows[std::size_t(i)].rowY && y < rows[std::size_t(i)].rowY + rowHeight)
            return i;
    return -1;
}

// The top is tested first, so a block taller than the view shows its beginning.
double PopoverMenuLayout::scrollToShow(int row, double offset) const
{
    if (row < 0 || row >= int(rows.size()))
        return offset;
    const double top = rows[std::size_t(row)].blockTop;
    const double bottom = rows[std::size_t(row)].rowY + rowHeight;
    if (top < offset)
        return top;
    if (bottom > offset + visibleHeight)
        return bottom - visibleHeight;
    return offset;
}

double PopoverMenuLayout::scrollToCentre(int row) const
{
    if (row < 0 || row >= int(rows.size()))
        return 0;
    const double centre = rows[std::size_t(row)].rowY + rowHeight / 2 - visibleHeight / 2;
    // The inner max keeps the upper bound from falling below 0, as std::clamp needs ordered
    // bounds.
    return std::clamp(centre, 0.0, std::max(0.0, contentHeight - visibleHeight));
}

QStringList shortcutKeyCaps(const QString& shortcut)
{
    QStringList caps;
    if (shortcut.isEmpty())
        return caps;
    if (shortcut.size() > 1 && shortcut.contains(u'+')) {
        QString key;
        for (qsizetype i = 0; i < shortcut.size(); ++i) {
            const QChar c = shortcut.at(i);
            // A "+" ends a key unless it is the key itself (nothing before it in this key).
            if (c == u'+' && !key.isEmpty()) {
                caps << key;
                key.clear();
                continue;
            }
            key += c;
        }
        if (!key.isEmpty())
            caps << key;
        return caps;
    }
    // "Ctrl Alt ,": modifiers named in words with spaces between them, then the key (which may
    // itself hold a space, "Page Up").
    static const QStringList modifierWords{QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral("Super")};
    if (const QStringList words = shortcut.split(u' ', Qt::SkipEmptyParts); words.size() > 1 && modifierWords.contains(words.first())) {
        qsizetype modifiers = 0;
        // The last word is left as the key even if it names a modifier. "Ctrl Page Up" stops at
        // "Page" and gives Ctrl and "Page Up".
        while (modifiers < words.size() - 1 && modifierWords.contains(words.at(modifiers)))
            caps << words.at(modifiers++);
        caps << words.mid(modifiers).join(u' ');
        return caps;
    }
    static const QString modifierGlyphs = QStringLiteral("\u2318\u21e7\u2325\u2303");
    qsizetype i = 0;
    while (i < shortcut.size() - 1 && modifierGlyphs.contains(shortcut.at(i)))
        caps << QString(shortcut.at(i++));
    caps << shortcut.mid(i);
    return caps;
}

} // namespace kv::kit
