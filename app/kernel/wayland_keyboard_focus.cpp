#include "app/kernel/wayland_keyboard_focus.h"

#include "palette/kit/ui/kit_widget.h"
#include "platform/lazy/lazy_wayland.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-protocol.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kv {
namespace {

// The toolkit's window whose surface `surface` is; none for one it no longer has.
QWindow* windowOfKeyboardSurface(wl_surface* surface)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !surface)
        return nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle() && native->nativeResourceForWindow("surface", window) == surface)
            return window;
    return nullptr;
}

void onSeatGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    static_cast<WaylandKeyboardFocus*>(data)->announce(registry, name, interface, version);
}

void onSeatGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kSeatRegistryListener{onSeatGlobal, onSeatGlobalRemove};

void onSeatCapabilities(void* data, wl_seat*, std::uint32_t capabilities)
{
    static_cast<WaylandKeyboardFocus*>(data)->capabilitiesChanged(capabilities);
}

void onSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener{onSeatCapabilities, onSeatName};

void onKeyboardKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t)
{
    // The toolkit reads the keymap from its own keyboard.
    if (fd >= 0)
        ::close(fd);
}

void onKeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*)
{
    static_cast<WaylandKeyboardFocus*>(data)->entered(surface);
}

void onKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface)
{
    static_cast<WaylandKeyboardFocus*>(data)->left(surface);
}

void onKeyboardKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onKeyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onKeyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener{onKeyboardKeymap, onKeyboardEnter, onKeyboardLeave, onKeyboardKey, onKeyboardModifiers, onKeyboardRepeatInfo};

} // namespace

std::unique_ptr<WaylandKeyboardFocus> WaylandKeyboardFocus::onToolkitConnection()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display || !lazy::useLoadedWaylandLibrary())
        return nullptr;
    // The seat is the program's own, bound on the toolkit's connection: the toolkit's would have to
    // be asked of it, which Qt 6.4 answers by crashing where the compositor has no seat with input
    // devices (a headless Weston). The globals and the seat's capabilities are read in round trips
    // on a queue of the program's own, before the palette is first shown.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!queue || !wrapper) {
        if (wrapper)
            wl_proxy_wrapper_destroy(wrapper);
        if (queue)
            wl_event_queue_destroy(queue);
        return nullptr;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    std::unique_ptr<WaylandKeyboardFocus> focus(new WaylandKeyboardFocus);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    if (registry) {
        wl_registry_add_listener(registry, &kSeatRegistryListener, focus.get());
        wl_display_roundtrip_queue(display, queue);
        if (focus->m_seat) {
            wl_seat_add_listener(focus->m_seat, &kSeatListener, focus.get());
            wl_display_roundtrip_queue(display, queue);
        }
        wl_registry_destroy(registry);
    }
    if (focus->m_seat && (focus->m_capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
        focus->m_keyboard = wl_seat_get_keyboard(focus->m_seat);
        if (focus->m_keyboard)
            wl_keyboard_add_listener(focus->m_keyboard, &kKeyboardListener, focus.get());
    }
    // From now on the seat's and the keyboard's news is read on the toolkit's main queue, which the
    // toolkit dispatches on the main thread, in order with its own.
    if (focus->m_seat)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(focus->m_seat), nullptr);
    if (focus->m_keyboard)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(focus->m_keyboard), nullptr);
    wl_event_queue_destroy(queue);
    if (!focus->m_keyboard)
        return nullptr;
    WaylandKeyboardFocus* raw = focus.get();
    kit::setDesktopKeyboard({[raw](const QWindow* window) -> std::optional<bool> {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (!native || !window || !window->handle())
            return false;
        return raw->focus() && native->nativeResourceForWindow("surface", const_cast<QWindow*>(window)) == raw->focus();
    }});
    return focus;
}

WaylandKeyboardFocus::~WaylandKeyboardFocus()
{
    if (m_keyboard) {
        kit::setDesktopKeyboard({});
        if (wl_keyboard_get_version(m_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(m_keyboard);
        else
            wl_keyboard_destroy(m_keyboard);
    }
    if (m_seat) {
        if (wl_seat_get_version(m_seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(m_seat);
        else
            wl_seat_destroy(m_seat);
    }
}

void WaylandKeyboardFocus::announce(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    if (m_seat || std::strcmp(interface, wl_seat_interface.name) != 0)
        return;
    m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
}

void WaylandKeyboardFocus::entered(wl_surface* surface)
{
    m_focus = surface;
    if (QWindow* window = windowOfKeyboardSurface(surface))
        kit::desktopKeyboardMoved(window, true);
}

void WaylandKeyboardFocus::left(wl_surface* surface)
{
    // A leave may name a surface already destroyed (null), or one the keyboard left before.
    if (!surface || surface == m_focus)
        m_focus = nullptr;
    if (QWindow* window = windowOfKeyboardSurface(surface))
        kit::desktopKeyboardMoved(window, false);
}

} // namespace kv
