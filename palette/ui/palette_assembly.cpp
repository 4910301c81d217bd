/*
 * Builds the palette's window, coordinator, root and quick look as one object and ties them
 * together with callbacks that capture it. The window comes first and is handed to the coordinator
 * and the root, while its panel factory refers back to the root, so no panel may be made until
 * construction is done. Hooks from the caller are taken over and partly replaced or wrapped on the
 * way in. The drop guides exist only where a compositor runs.
 */
#include "palette/ui/palette_assembly.h"

#include "palette/core/palette_state.h"
#include "palette/ui/palette_drop_guide_panel.h"
#include "palette/ui/palette_panel.h"
#include "palette/ui/quick_look_window.h"
#include "platform/floating_window_state.h"

#include <QApplication>

namespace kv {

namespace {

// The top-level widget of ours the desktop names in front. On X11 its id is the widget's own;
// under Wayland the compositor's id names no widget, and the one Qt last gave the keyboard is
// that window (the palette is not up yet, so only a leftover activation can name the palette).
QWidget* ownWindowInFront(quintptr id, const QWidget* palette)
{
    // internalWinId reads the id without creating a native window, which winId would do for each
    // widget that has none yet.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->internalWinId() == id)
            return widget;
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QWidget* active = QApplication::activeWindow();
    return active && active != palette ? active : nullptr;
}

} // namespace

PaletteAssembly::PaletteAssembly(Services services, PaletteSessions sessions, PaletteWindowHooks windowHooks,
                                 RootPaletteHooks rootHooks)
    : quickLook(
          services.scheduler, [this] { return std::make_unique<QuickLookWindow>(quickLook, m_services.layout); },
          [] { return QApplication::activeWindow() != nullptr; }),
      window(services.state, services.settings, services.windows, services.scheduler, services.clock,
             [this] {
                 // Runs when the window asks for its panel, not during construction. The footer
                 // callbacks are read at that moment, so they must be set before the panel is
                 // made; setting them later does not change a panel that already exists.
                 auto panel = std::make_unique<PalettePanel>(m_services.state, root, m_services.settings, window,
                                                             m_services.environment, m_services.scheduler, m_services.clock, m_services.floating);
                 panel->setCompactBarViews(compactBar);
                 if (footerAccessory)
                     panel->addFooterAccessory(footerAccessory(panel->footerLeading()));
                 if (footerLeadingCover)
                     panel->setFooterLeadingCover(footerLeadingCover(panel->footer()));
                 return panel;
             },
             [&] {
                 // The enclosing lambda is called on the spot, so the constructor's parameter is
                 // still alive to be moved from.
                 auto hooks = std::move(windowHooks);
                 // Replaces any hook the caller set here. No id clears the remembered widget, and
                 // so does an id that matches no window of ours.
                 hooks.rememberedOwnWindow = [this](std::optional<quintptr> id) {
                     m_previousOwnWidget = id ? ownWindowInFront(*id, panel()) : nullptr;
                 };
                 // Unless the caller draws them, the guides are ours.
                 if (!hooks.showGuides) {
                     hooks.showGuides = [this](QPointF home, double width, QRectF screen, QPointF anchor, bool first) {
                         // Checked at each call, since m_guides is filled in later, in the
                         // constructor's body, and stays null without a compositor.
                         if (m_guides)
                             m_guides->dragMoved(home, width, screen, anchor, first);
                     };
                     hooks.flashGuides = [this](PaletteDragSession::GuideAxis axis) {
                         if (m_guides)
                             m_guides->flash(axis);
                     };
                     hooks.hideGuides = [this] {
                         if (m_guides)
                             m_guides->hide();
                     };
                 }
                 return hooks;
             }()),
      coordinator(services.state, services.settings, window, std::move(sessions)),
      root(services.state, services.settings, screens, coordinator, window,
           [&] {
               auto hooks = std::move(rootHooks);
               // The caller's callback is taken out before its slot is overwritten, and runs after
               // the panel has been asked to refresh. It runs even while there is no panel.
               auto outer = std::move(hooks.viewChanged);
               hooks.viewChanged = [this, outer] {
                   if (auto* p = panel())
                       p->requestRefresh();
                   if (outer)
                       outer();
               };
               return hooks;
           }(),
           services.layout),
      m_services(services)
{
    // Set afterwards because the coordinator is itself built from the window and so cannot be
    // given to the window's constructor.
    window.setCompactTest([this] { return coordinator.isCompact(); });
    window.setQuickLook(&quickLook);
    // Without a compositor a translucent window covering the screen would paint it opaque.
    if (services.floating && services.floating->hasCompositor()) {
        m_guides = std::make_unique<PaletteDropGuideController>(
            services.settings, services.scheduler, [this]() -> std::unique_ptr<DropGuideSurface> {
                return std::make_unique<PaletteDropGuidePanel>(
                    m_services.settings, m_services.environment,
                    [this](const QRectF& yUp) {
                        // Screens are looked up at each conversion, so a changed layout counts.
                        // The height passed on is the primary screen's lower edge: y 0 and height
                        // 1080 give 1080, and no primary screen gives 0.
                        const auto primary = primaryScreen(m_services.windows.screens());
                        const double height =
                            primary ? double(primary->geometry.y() + primary->geometry.height()) : 0.0;
                        return toQtRect(yUp, height);
                    },
                    [this] {
                        if (auto* p = panel())
                            p->raise();
                    });
            });
    }
}

PaletteAssembly::~PaletteAssembly() = default;

PalettePanel* PaletteAssembly::panel() const
{
    // The cast is unchecked and holds because the factory given to the window makes nothing but
    // PalettePanel. Null stays null, which the callbacks above test for.
    return static_cast<PalettePanel*>(window.panel());
}

QWidget* PaletteAssembly::previousOwnWidget() const
{
    return m_previousOwnWidget.data();
}

} // namespace kv
