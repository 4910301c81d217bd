#pragma once
// For the whole-program benchmarks: watches the top-level windows of the display from an X
// connection of its own, so a benchmark can time a window from a key press or a start until it is
// mapped, exposed and drawn into.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <poll.h>

namespace kv::bench {

// Watches the top-level windows of the display from a connection of its own: which are created
// (with their geometry), mapped, exposed and drawn into. Drawing is seen through one DAMAGE
// object on the root window, which reports rectangles drawn into any window of the screen.
class WindowWatch {
public:
    struct Window {
        xcb_window_t id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool overrideRedirect = false;
        std::optional<std::chrono::steady_clock::time_point> created, mapped, unmapped, exposed, drawn;
    };

    WindowWatch()
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (damage && damage->present) {
            m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
            std::free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
            m_damage = xcb_generate_id(m_c);
            xcb_damage_create(m_c, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        }
        xcb_flush(m_c);
        m_ok = damage && damage->present;
    }
    ~WindowWatch() { xcb_disconnect(m_c); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool ok() const { return m_ok; }
    // Forgets what was seen so far (after reading what is queued).
    void reset()
    {
        pump(0);
        m_windows.clear();
        m_order.clear();
    }
    // The first top-level window mapped since the last reset that satisfies `done`, waiting
    // until `deadline`; none when the deadline passes.
    template <typename Done>
    const Window* waitFor(std::chrono::steady_clock::time_point deadline, Done done)
    {
        for (;;) {
            for (xcb_window_t id : m_order) {
                const Window& w = m_windows[id];
                if (w.mapped && done(w))
                    return &w;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !pump(static_cast<int>(left)))
                return nullptr;
        }
    }

    // Handles events until `length` has passed (blocked on the connection meanwhile).
    void settle(std::chrono::milliseconds length)
    {
        const auto until = std::chrono::steady_clock::now() + length;
        for (auto left = length; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()))
            pump(static_cast<int>(left.count()));
    }

private:
    // Blocks until events arrive or `timeoutMs` passes; handles every queued event.
    bool pump(int timeoutMs)
    {
        if (xcb_connection_has_error(m_c))
            return false;
        xcb_generic_event_t* event = xcb_poll_for_event(m_c);
        if (!event && timeoutMs > 0) {
            pollfd fd {xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&fd, 1, timeoutMs);
            event = xcb_poll_for_event(m_c);
        }
        for (; event; event = xcb_poll_for_event(m_c)) {
            handle(event);
            std::free(event);
        }
        return true;
    }

    void handle(xcb_generic_event_t* event)
    {
        const auto now = std::chrono::steady_clock::now();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->parent != m_root)
                return;
            Window& w = m_windows[e->window];
            w = Window{e->window, e->x, e->y, e->width, e->height, e->override_redirect != 0, now, {}, {}, {}, {}};
            m_order.push_back(e->window);
            // Exposure is not exclusive: the watch hears the window's Expose beside its owner.
            const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_c, e->window, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(m_c);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (auto it = m_windows.find(e->window); it != m_windows.end()) {
                it->second.x = e->x;
                it->second.y = e->y;
                it->second.width = e->width;
                it->second.height = e->height;
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (e->event != m_root)
                return;
            auto it = m_windows.find(e->window);
            if (it == m_windows.end()) {
                // A window created before the last reset and mapped again (the resident palette).
                Window w;
                w.id = e->window;
                w.overrideRedirect = e->override_redirect != 0;
                readGeometry(w);
                it = m_windows.emplace(e->window, w).first;
                m_order.push_back(e->window);
            }
            it->second.mapped = now;
            it->second.drawn.reset();
            it->second.exposed.reset();
        } else if (type == XCB_UNMAP_NOTIFY) {
            auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (auto it = m_windows.find(e->window); it != m_windows.end() && e->event == m_root)
                it->second.unmapped = now;
        } else if (type == XCB_EXPOSE) {
            auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
            if (auto it = m_windows.find(e->window); it != m_windows.end() && it->second.mapped && !it->second.exposed)
                it->second.exposed = now;
        } else if (m_damageEvent && type == m_damageEvent) {
            auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            for (auto& [id, w] : m_windows) {
                if (!w.mapped || w.drawn || (w.unmapped && *w.unmapped > *w.mapped))
                    continue;
                const bool inside = e->area.x < w.x + w.width && e->area.x + e->area.width > w.x && e->area.y < w.y + w.height &&
                                    e->area.y + e->area.height > w.y;
                if (inside)
                    w.drawn = now;
            }
        }
    }

    void readGeometry(Window& w)
    {
        if (auto* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w.id), nullptr)) {
            w.x = g->x;
            w.y = g->y;
            w.width = g->width;
            w.height = g->height;
            std::free(g);
        }
    }

    xcb_connection_t* m_c = xcb_connect(nullptr, nullptr);
    xcb_window_t m_root = 0;
    xcb_damage_damage_t m_damage = 0;
    std::uint8_t m_damageEvent = 0;
    bool m_ok = false;
    std::map<xcb_window_t, Window> m_windows;
    std::vector<xcb_window_t> m_order;
};

} // namespace kv::bench
