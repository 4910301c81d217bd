#pragma once
// The compositor's word on which of the program's windows has the keyboard, heard through a
// seat and keyboard of the program's own on the toolkit's connection. The toolkit hears the same
// news but passes it on only after a round trip, merging a keyboard that came to a window and
// left it before then into nothing: this tells the kit (kit::desktopKeyboardMoved) of each
// arrival and departure as it comes.

#include <cstdint>
#include <memory>

struct wl_keyboard;
struct wl_registry;
struct wl_seat;
struct wl_surface;

namespace kv {

class WaylandKeyboardFocus {
public:
    // On the toolkit's Wayland connection; none where it has none or its compositor no seat with a
    // keyboard.
    static std::unique_ptr<WaylandKeyboardFocus> onToolkitConnection();
    ~WaylandKeyboardFocus();
    WaylandKeyboardFocus(const WaylandKeyboardFocus&) = delete;
    WaylandKeyboardFocus& operator=(const WaylandKeyboardFocus&) = delete;

    // The surface of ours that has the keyboard now, if any.
    wl_surface* focus() const { return m_focus; }

    // For the registry's, the seat's and the keyboard's listeners.
    void announce(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void capabilitiesChanged(std::uint32_t capabilities) { m_capabilities = capabilities; }
    void entered(wl_surface* surface);
    void left(wl_surface* surface);

private:
    WaylandKeyboardFocus() = default;

    wl_seat* m_seat = nullptr;
    std::uint32_t m_capabilities = 0;
    wl_keyboard* m_keyboard = nullptr;
    wl_surface* m_focus = nullptr;
};

} // namespace kv
