#pragma once
// The launcher's screen as the palette's root shows it, made with the palette: what its rows
// reach of the core and the features, the decorations beside them (icons, aliases, key caps,
// the running dot), and the root view's parts the launcher gives (the compact bar and its
// commands, the footer's application menu). The core keeps the parts and the screen after the
// palette goes, as the screen outlives the palette that shows it. Main thread only.

#include <memory>

namespace kv {

class AppCore;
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
    // Makes the launcher screen (into `screen`, which the caller keeps), registers it with the
    // palette and gives its rows their decorations.
    virtual void makeScreen(PaletteAssembly& assembly, std::unique_ptr<launcher_ui::LauncherScreenHost>& screen) = 0;
    // The fitted icons other screens' rows draw too; none before the screen is made.
    virtual IconCache* icons() = 0;
};

// The program's parts (app/launcher_features.*).
std::unique_ptr<LauncherScreenParts> makeLauncherScreenParts(AppCore& core);

} // namespace kv
