#pragma once
// The palette put together for the application core: the window controller with its panel,
// the coordinator and the root view's logic over the one palette state. Features register their
// screens with `screens` and reach the palette through `coordinator`.

#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_drop_guides.h"
#include "palette/core/palette_quick_look.h"
#include "palette/core/palette_screen_factory.h"
#include "palette/core/palette_window_controller.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_panel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kv {

class AppSettings;
class Clock;
class FloatingWindowState;
class KeyboardLayout;
class PalettePanel;
class PaletteState;
class Scheduler;
class WindowSystem;

namespace kit {
class KitEnvironment;
}

class PaletteAssembly {
public:
    struct Services {
        PaletteState& state;
        AppSettings& settings;
        WindowSystem& windows;
        Scheduler& scheduler;
        Clock& clock;
        kit::KitEnvironment& environment;
        FloatingWindowState* floating = nullptr;
        const KeyboardLayout* layout = nullptr;
    };
    PaletteAssembly(Services services, PaletteSessions sessions = {}, PaletteWindowHooks windowHooks = {},
                    RootPaletteHooks rootHooks = {});
    ~PaletteAssembly();

    PaletteScreenFactory screens;
    // The file preview of the palette's screens (Ctrl+Y); outlives the window controller.
    PaletteQuickLookController quickLook;
    PaletteWindowController window;
    PaletteCoordinator coordinator;
    RootPaletteController root;

    // Set before the palette first shows: its panel is made then.
    PaletteCompactBarViews compactBar;
    // A widget the panel shows beside its menu button (the update pill), made in the footer's
    // leading group.
    std::function<QWidget*(QWidget* footer)> footerAccessory;
    // A widget that, while not hidden, stands in the place of the footer's leading group.
    std::function<QWidget*(QWidget* footer)> footerLeadingCover;

    PalettePanel* panel() const;
    // The window of ours that had the keyboard when the palette showed, until it is deleted;
    // none when the palette came up over another program's.
    QWidget* previousOwnWidget() const;
    // The guides shown while dragging; none without a compositor.
    PaletteDropGuideController* dropGuides() const { return m_guides.get(); }

private:
    Services m_services;
    Subscription m_refresh;
    std::unique_ptr<PaletteDropGuideController> m_guides;
    QPointer<QWidget> m_previousOwnWidget;
};

} // namespace kv
