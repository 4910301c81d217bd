#pragma once
// Builds the screen of a palette mode. Features plug their screens in by mode; the palette
// asks for a fresh screen each time it needs one (screens only gather references, so building
// one is cheap). A mode nobody registered shows an empty screen.

#include "palette/core/palette_mode.h"
#include "palette/core/palette_screen.h"

#include <array>
#include <functional>
#include <memory>

namespace kv {

class PaletteScreenFactory {
public:
    using Builder = std::function<std::unique_ptr<PaletteScreen>()>;

    // Replaces an earlier builder of the mode.
    void registerScreen(PaletteMode mode, Builder builder);
    bool hasScreen(PaletteMode mode) const;
    std::unique_ptr<PaletteScreen> makeScreen(PaletteMode mode) const;

private:
    std::array<Builder, kPaletteModeCount> m_builders;
};

// No rows, nothing to do: what a mode without a registered screen shows.
class EmptyPaletteScreen final : public PaletteScreen {
public:
    std::int64_t rowCount() const override { return 0; }
    QString primaryActionTitle() const override { return {}; }
    bool hasActions(std::int64_t) const override { return false; }
    bool canActivate(std::int64_t) const override { return false; }
    void activate(std::int64_t) override {}
    QWidget* content(QWidget*, std::int64_t, const ScrollIntent&) override { return nullptr; }
};

} // namespace kv
