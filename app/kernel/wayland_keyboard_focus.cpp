#include "app/kernel/wayland_keyboard_focus.h"

#include "palette/kit/ui/kit_widget.h"
#include "platform/lazy/lazy_wayland.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-protocol.h>

#include <unistd.h>

namespace kv {
namespace {

// The toolkit's window whose surface `surface` is; none for one it no longer has.
QWindow* windowOfSurface(wl_surface* surface)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !surface)
        return nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle() && native->nativeResourceForWindow("surface", window) == surface)
            return window;
    return nullptr;
}

void onKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t)
{
    // The toolkit reads the keymap from its own keyboard.
    if (fd >= 0)
        ::close(fd);
}

void onEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*)
{
    static_cast<WaylandKeyboardFocus*>(data)->entered(surface);
}

void onLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface)
{
    static_cast<WaylandKeyboardFocus*>(data)->left(surface);
}

void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener{onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo};

} // namespace

std::unique_ptr<WaylandKeyboardFocus> WaylandKeyboardFocus::onToolkitConnection()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* seat = native ? static_cast<wl_seat*>(native->nativeResourceForIntegration("wl_seat")) : nullptr;
    if (!seat || !lazy::useLoadedWaylandLibrary())
        return nullptr;
    // Made on the seat's queue, the toolkit's main one, whose events the toolkit dispatches on the
    // main thread: the listener runs there, in order with the toolkit's own news.
    wl_keyboard* keyboard = wl_seat_get_keyboard(seat);
    if (!keyboard)
        return nullptr;
    std::unique_ptr<WaylandKeyboardFocus> focus(new WaylandKeyboardFocus(keyboard));
    wl_keyboard_add_listener(keyboard, &kKeyboardListener, focus.get());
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
    kit::setDesktopKeyboard({});
    if (m_keyboard) {
        if (wl_keyboard_get_version(m_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(m_keyboard);
        else
            wl_keyboard_destroy(m_keyboard);
    }
}

void WaylandKeyboardFocus::entered(wl_surface* surface)
{
    m_focus = surface;
    if (QWindow* window = windowOfSurface(surface))
        kit::desktopKeyboardMoved(window, true);
}

void WaylandKeyboardFocus::left(wl_surface* surface)
{
    // A leave may name a surface already destroyed (null), or one the keyboard left before.
    if (!surface || surface == m_focus)
        m_focus = nullptr;
    if (QWindow* window = windowOfSurface(surface))
        kit::desktopKeyboardMoved(window, false);
}

} // namespace kv
