#pragma once
// The compositor's word on which of the program's windows has the keyboard, heard through a
// keyboard object of the program's own on the toolkit's seat. The toolkit hears the same news
// but passes it on only after a round trip, merging a keyboard that came to a window and left
// it before then into nothing: this tells the kit (kit::desktopKeyboardMoved) of each arrival
// and departure as it comes.

#include <cstdint>
#include <memory>

struct wl_keyboard;
struct wl_surface;

namespace kv {

class WaylandKeyboardFocus {
public:
    // On the toolkit's Wayland connection; none where it has none or no seat with a keyboard.
    static std::unique_ptr<WaylandKeyboardFocus> onToolkitConnection();
    ~WaylandKeyboardFocus();
    WaylandKeyboardFocus(const WaylandKeyboardFocus&) = delete;
    WaylandKeyboardFocus& operator=(const WaylandKeyboardFocus&) = delete;

    // The surface of ours that has the keyboard now, if any.
    wl_surface* focus() const { return m_focus; }

    // For the keyboard's listener.
    void entered(wl_surface* surface);
    void left(wl_surface* surface);

private:
    explicit WaylandKeyboardFocus(wl_keyboard* keyboard) : m_keyboard(keyboard) {}

    wl_keyboard* m_keyboard;
    wl_surface* m_focus = nullptr;
};

} // namespace kv
