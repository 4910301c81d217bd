/*
 * Keeps one builder per mode in an array indexed by the mode's value and falls back to an empty
 * screen, so makeScreen does not return null.
 */
#include "palette/core/palette_screen_factory.h"

namespace kv {

void PaletteScreenFactory::registerScreen(PaletteMode mode, Builder builder)
{
    m_builders[static_cast<std::size_t>(mode)] = std::move(builder);
}

bool PaletteScreenFactory::hasScreen(PaletteMode mode) const
{
    return static_cast<bool>(m_builders[static_cast<std::size_t>(mode)]);
}

std::unique_ptr<PaletteScreen> PaletteScreenFactory::makeScreen(PaletteMode mode) const
{
    if (const auto& builder = m_builders[static_cast<std::size_t>(mode)]) {
        // A builder may return null; the empty screen then stands in, although hasScreen is true.
        if (auto screen = builder())
            return screen;
    }
    return std::make_unique<EmptyPaletteScreen>();
}

} // namespace kv
