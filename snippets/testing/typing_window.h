#pragma once
// For tests and benchmarks of synthetic typing: a plain X window that takes the keyboard and
// turns its key presses into text the way a toolkit would (the event's modifiers and group
// through the server's keymap).

#include "platform/linux/x11_session.h"
#include "testing/event_loop.h"

#include <QString>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <vector>

namespace kv::testing {

class TypingWindow {
public:
    explicit TypingWindow(X11Session& session) : m_session(session)
    {
        xcb_connection_t* c = session.connection();
        m_window = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(c, m_window);
        m_events = session.addEventHandler([this](const xcb_generic_event_t* e) {
            const std::uint8_t type = e->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY)
                m_mapped = true;
            if (type != XCB_KEY_PRESS)
                return;
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(e);
            presses.push_back({key->detail, key->state});
            xkb_state* state = xkb_state_new(m_session.keymap());
            xkb_state_update_mask(state, key->state & 0xff, 0, 0, 0, 0, (key->state >> 13) & 3);
            char utf8[16] = {};
            if (xkb_state_key_get_utf8(state, key->detail, utf8, sizeof utf8) > 0 && std::uint8_t(utf8[0]) >= 0x20)
                text += QString::fromUtf8(utf8);
            xkb_state_unref(state);
        });
        session.flush();
        waitUntil([this] { return m_mapped; }, std::chrono::seconds(30));
        // The window manager may hand the focus around while it frames the window: set it
        // until it stays.
        waitUntil([&] {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
            session.sync();
            spinFor(std::chrono::milliseconds(50));
            auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool ours = focus && focus->focus == m_window;
            std::free(focus);
            return ours;
        }, std::chrono::seconds(30));
    }
    QString text;
    // Every key press as it came: its key and the modifiers the server gave it.
    struct Press {
        std::uint8_t keycode;
        std::uint16_t state;
    };
    std::vector<Press> presses;
    xcb_window_t id() const { return m_window; }

private:
    X11Session& m_session;
    xcb_window_t m_window = 0;
    bool m_mapped = false;
    Subscription m_events;
};

} // namespace kv::testing
