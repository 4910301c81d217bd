#include "app/kernel/gnome_centred_windows.h"

#include "platform/lazy/lazy_wayland.h"

#include "gtk-shell-client-protocol.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstring>

namespace kv {
namespace {

// From release on, a surface's shell object can be let go of, and asked for again at the next
// show; before it, the one object is kept for the surface.
constexpr std::uint32_t kReleaseVersion = 4;

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    static_cast<GnomeCentredWindows*>(data)->announce(registry, name, interface, version);
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

} // namespace

std::unique_ptr<GnomeCentredWindows> GnomeCentredWindows::onToolkitConnection()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display || !lazy::useLoadedWaylandLibrary())
        return nullptr;
    std::unique_ptr<GnomeCentredWindows> windows(new GnomeCentredWindows(display));
    // The globals are read in one round trip on a queue of the program's own, before the palette
    // is first shown; the toolkit dispatches its own queue meanwhile, on its own thread.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!queue || !wrapper) {
        if (queue)
            wl_event_queue_destroy(queue);
        return nullptr;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    if (registry) {
        wl_registry_add_listener(registry, &kRegistryListener, windows.get());
        wl_display_roundtrip_queue(display, queue);
        wl_registry_destroy(registry);
    }
    // The shell's events, which the program does not read, go to the toolkit's queue, which drops
    // them, instead of piling up in this one.
    if (windows->m_shell)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(windows->m_shell), nullptr);
    wl_event_queue_destroy(queue);
    if (!windows->m_shell)
        return nullptr;
    return windows;
}

GnomeCentredWindows::~GnomeCentredWindows()
{
    for (auto& [window, shown] : m_shown)
        drop(shown);
    if (m_shell)
        gtk_shell1_destroy(m_shell);
}

void GnomeCentredWindows::announce(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    if (m_shell || std::strcmp(interface, gtk_shell1_interface.name) != 0)
        return;
    m_version = std::min<std::uint32_t>(version, kReleaseVersion);
    m_shell = static_cast<gtk_shell1*>(wl_registry_bind(registry, name, &gtk_shell1_interface, m_version));
}

void GnomeCentredWindows::drop(Shown& shown)
{
    if (shown.gtk) {
        if (m_version >= kReleaseVersion)
            gtk_surface1_release(shown.gtk);
        else
            gtk_surface1_destroy(shown.gtk);
    }
    shown.gtk = nullptr;
    shown.surface = nullptr;
}

void GnomeCentredWindows::centre(QWindow* window)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!m_shell || !window || !native)
        return;
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (!surface)
        return;
    // Windows gone since are let go of with their surfaces.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->second.window)
            ++it;
        else {
            drop(it->second);
            it = m_shown.erase(it);
        }
    }
    Shown& shown = m_shown[window];
    shown.window = window;
    // The toolkit makes the window a new surface when it is shown again, or keeps the one it had:
    // each show asks for the surface's shell object afresh, as Mutter sets a window's kind once,
    // when it is first called a modal dialog.
    if (m_version >= kReleaseVersion || shown.surface != surface) {
        drop(shown);
        shown.surface = surface;
        shown.gtk = gtk_shell1_get_gtk_surface(m_shell, surface);
    } else if (shown.gtk) {
        gtk_surface1_unset_modal(shown.gtk);
    }
    if (shown.gtk)
        gtk_surface1_set_modal(shown.gtk);
    wl_display_flush(m_display);
}

} // namespace kv
