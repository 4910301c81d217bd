#include "palette/ui/palette_assembly.h"

#include "palette/core/palette_state.h"
#include "palette/ui/palette_panel.h"

namespace kv {

PaletteAssembly::PaletteAssembly(Services services, PaletteSessions sessions, PaletteWindowHooks windowHooks,
                                 RootPaletteHooks rootHooks)
    : window(services.state, services.settings, services.windows, services.scheduler, services.clock,
             [this] {
                 return std::make_unique<PalettePanel>(m_services.state, root, m_services.settings, window, m_services.environment,
                                                       m_services.scheduler, m_services.floating);
             },
             std::move(windowHooks)),
      coordinator(services.state, services.settings, window, std::move(sessions)),
      root(services.state, services.settings, screens, coordinator, window,
           [&] {
               auto hooks = std::move(rootHooks);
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
    window.setCompactTest([this] { return coordinator.isCompact(); });
}

PaletteAssembly::~PaletteAssembly() = default;

PalettePanel* PaletteAssembly::panel() const
{
    return static_cast<PalettePanel*>(window.panel());
}

} // namespace kv
