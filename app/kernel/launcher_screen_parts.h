#pragma once
// The launcher's screen as the palette's root shows it, made with the palette: what its rows
// reach of the core and the features, the decorations beside them (icons, aliases, key caps,
// the running dot), the root view's parts the launcher gives (the compact bar and its
// commands, the footer's application menu), and the empty query's rows built while the palette
// is hidden. The core keeps the parts, and with them the screen, after the palette goes, as the
// screen outlives the palette that shows it. Main thread only.

#include <memory>

namespace kv {

class CoreServicesHost;
class IconCache;
class PaletteAssembly;
struct PaletteCompactBarViews;
struct RootPaletteHooks;
namespace launcher_ui {
class LauncherScreenHost;
}

class LauncherScreenParts {
public:
    virtual ~LauncherScreenParts() = default;

    // The root view's hooks the launcher gives; the modules add theirs after.
    virtual RootPaletteHooks paletteHooks() = 0;
    virtual PaletteCompactBarViews compactBar() = 0;
    // Makes the launcher screen, registers it with the palette and gives its rows their
    // decorations.
    virtual void makeScreen(PaletteAssembly& assembly) = 0;
    // None before the palette is made.
    virtual launcher_ui::LauncherScreenHost* screen() const = 0;
    // The palette hid: the empty query's rows are built shortly after (the entry just run
    // changed the ranking) and then at each new minute for a few minutes, which its suggestions
    // depend on, so that showing the palette never waits for them.
    virtual void warmUpWhileHidden() = 0;
    // The fitted icons other screens' rows draw too; none before the screen is made.
    virtual IconCache* icons() = 0;
};

// The program's parts (app/features/launcher_features.cpp).
std::unique_ptr<LauncherScreenParts> makeLauncherScreenParts(CoreServicesHost& core);

} // namespace kv
