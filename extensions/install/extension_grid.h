#pragma once
// Grid selection movement of extension screens (sections start on new rows; up and down move by
// rows and cross sections keeping the column) and the overlay colour tokens that extension
// forms, grids, detail views and the launcher's argument fields draw their quiet fills and
// borders with. Plain values.

#include "palette/kit/design_tokens.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kv::extensions {

struct ExtensionGridSections {
    // One screen row: a section header or an item.
    enum class Row { header, item };

    std::vector<std::int64_t> counts;
    std::int64_t columns = 1;
    std::vector<std::int64_t> starts;

    ExtensionGridSections(const std::vector<Row>& rows, std::int64_t gridColumns);
    std::optional<std::size_t> section(std::int64_t index) const;
    std::int64_t rowAbove(std::int64_t index) const;
    std::int64_t rowBelow(std::int64_t index) const;
};

// The screen's move for the item index, a step and a direction; none when the screen is no
// grid or has no items (the list movement applies then).
std::optional<std::int64_t> extensionGridMove(bool isGrid, const std::vector<ExtensionGridSections::Row>& rows, std::int64_t columns,
                                              std::int64_t index, int step, bool horizontal);

// The overlay colour tokens, each built once on first use.
const kit::DynamicColor& extensionFieldFill();
const kit::DynamicColor& extensionFieldBorder();
const kit::DynamicColor& extensionCheckboxBorder();
const kit::DynamicColor& extensionGridTileFill();
const kit::DynamicColor& extensionDetailFill();

} // namespace kv::extensions
