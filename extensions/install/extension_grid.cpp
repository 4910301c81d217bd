/*
 * Turns a screen's rows of headers and items into sections and works out which item an up or down
 * move selects. Indexes count items only, across all sections; headers have none. The sections are
 * rebuilt from the rows for each vertical move, so no state can go stale. The rest supplies
 * overlay colour tokens.
 */
#include "extensions/install/extension_grid.h"

#include <algorithm>

namespace kv::extensions {

ExtensionGridSections::ExtensionGridSections(const std::vector<Row>& rows, std::int64_t gridColumns)
{
    std::vector<std::int64_t> all;
    for (Row row : rows) {
        if (row == Row::header) {
            all.push_back(0);
            continue;
        }
        // Items before the first header get a section of their own.
        if (all.empty())
            all.push_back(0);
        ++all.back();
    }
    // Empty sections are dropped, so each count is at least 1 and "count - 1" below is a valid
    // offset. Five items under one header and two under the next give counts {5, 2} and starts {0,
    // 5}.
    for (std::int64_t count : all)
        if (count > 0)
            counts.push_back(count);
    // At least 1, as the moves divide by it.
    columns = gridColumns < 2 ? 1 : gridColumns;
    std::int64_t start = 0;
    for (std::int64_t count : counts) {
        starts.push_back(start);
        start += count;
    }
}

std::optional<std::size_t> ExtensionGridSections::section(std::int64_t index) const
{
    // Searches from the back for the last section starting at or before the index. Negative
    // indexes and those past the end give none, and the moves then return the index unchanged.
    for (std::size_t s = counts.size(); s-- > 0;) {
        if (starts[s] <= index)
            return index < starts[s] + counts[s] ? std::optional(s) : std::nullopt;
    }
    return std::nullopt;
}

std::int64_t ExtensionGridSections::rowAbove(std::int64_t index) const
{
    const auto s = section(index);
    if (!s)
        return index;
    const std::int64_t offset = index - starts[*s];
    if (offset >= columns)
        return index - columns;
    if (*s == 0)
        return index;
    const std::int64_t previous = counts[*s - 1];
    // Aims at the same column in the previous section's last row, or its last item if that row is
    // shorter. With counts {5, 2} and 3 columns, index 6 has offset 1: min(4, 3 + 1) gives item 4.
    const std::int64_t target = std::min(previous - 1, columns * ((previous - 1) / columns) + offset % columns);
    return starts[*s - 1] + target;
}

std::int64_t ExtensionGridSections::rowBelow(std::int64_t index) const
{
    const auto s = section(index);
    if (!s)
        return index;
    const std::int64_t offset = index - starts[*s];
    const std::int64_t count = counts[*s];
    if (offset + columns < count)
        return index + columns;
    // A shorter row follows in this section, so the move lands on its last item: with 5 items in 3
    // columns, index 2 goes to 4.
    if (offset / columns < (count - 1) / columns)
        return starts[*s] + count - 1;
    if (*s + 1 == counts.size())
        return index;
    return starts[*s + 1] + std::min(counts[*s + 1] - 1, offset % columns);
}

std::optional<std::int64_t> extensionGridMove(bool isGrid, const std::vector<ExtensionGridSections::Row>& rows, std::int64_t columns,
                                              std::int64_t index, int step, bool horizontal)
{
    const auto items = std::ranges::count(rows, ExtensionGridSections::Row::item);
    if (!isGrid || items == 0)
        return std::nullopt;
    // Sideways moves ignore sections and stop at the first and last item.
    if (horizontal)
        return std::clamp<std::int64_t>(index + step, 0, items - 1);
    const ExtensionGridSections sections(rows, columns);
    return step <= 0 ? sections.rowAbove(index) : sections.rowBelow(index);
}

const kit::DynamicColor& extensionFieldFill()
{
    static const kit::DynamicColor token = kit::dynamicOverlayColor(0.05, 0.04);
    return token;
}

const kit::DynamicColor& extensionFieldBorder()
{
    static const kit::DynamicColor token = kit::dynamicOverlayColor(0.2, 0.18);
    return token;
}

const kit::DynamicColor& extensionCheckboxBorder()
{
    static const kit::DynamicColor token = kit::dynamicOverlayColor(0.26, 0.3);
    return token;
}

const kit::DynamicColor& extensionGridTileFill()
{
    static const kit::DynamicColor token = kit::dynamicOverlayColor(0.03, 0.035);
    return token;
}

// Same values as the field fill, but a separate token, so either can change alone.
const kit::DynamicColor& extensionDetailFill()
{
    static const kit::DynamicColor token = kit::dynamicOverlayColor(0.05, 0.04);
    return token;
}

} // namespace kv::extensions
