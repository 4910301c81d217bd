#pragma once
// For the whole-program benchmarks: watches the top-level windows of the display from an X
// connection of its own, so a benchmark can time a window from a key press or a start until it is
// mapped, exposed and drawn into, until the frame that shows its content (read back from the
// server), and how long a window keeps changing after a key.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        // Every drawing into the window since it was mapped (or since forgetDrawing), at the
        // server's time of the drawing, which a watch busy reading pixels back does not delay.
        struct Drawing {
            std::chrono::steady_clock::time_point at;
            int width = 0, height = 0;
            int x = 0, y = 0; // in the window
        };
        std::vector<Drawing> drawings;
    };
    using TimePoint = std::chrono::steady_clock::time_point;
    // The window's pixels as read back from the server after the drawings up to `at`.
    struct Frame {
        TimePoint at;
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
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

    // The windows seen since the last reset, in the order they appeared.
    const std::vector<xcb_window_t>& order() const { return m_order; }
    const Window* find(xcb_window_t id) const
    {
        const auto it = m_windows.find(id);
        return it == m_windows.end() ? nullptr : &it->second;
    }
    void forgetDrawing(xcb_window_t id)
    {
        pump(0);
        if (auto it = m_windows.find(id); it != m_windows.end())
            it->second.drawings.clear();
    }

    // A text cursor's blink draws the caret's strip (Qt's is ten pixels wide), not the window's
    // content.
    static bool isBlink(const Window::Drawing& d) { return d.width <= 12 || d.height <= 2; }

    // Waits until the window has drawn (other than a cursor blink) and then drawn nothing for
    // `quiet`, or until `deadline`. The first and the last such drawing since forgetDrawing,
    // none when it drew nothing.
    struct Settled {
        std::optional<TimePoint> first, last;
    };
    Settled waitSettled(xcb_window_t id, std::chrono::milliseconds quiet, TimePoint deadline)
    {
        Settled settled;
        for (;;) {
            const Window* w = find(id);
            if (!w)
                return settled;
            for (const auto& d : w->drawings) {
                if (isBlink(d))
                    continue;
                if (!settled.first || d.at < *settled.first)
                    settled.first = d.at;
                if (!settled.last || d.at > *settled.last)
                    settled.last = d.at;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (settled.last && now - *settled.last >= quiet))
                return settled;
            const auto until = settled.last ? std::min(deadline, *settled.last + quiet) : deadline;
            pump(std::max(1, int(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1));
        }
    }

    // Reads the window back after each batch of drawings until it has drawn nothing for `quiet`
    // (or until `deadline`): the frames it showed, in order, the first one the state it had
    // when this was called.
    std::vector<Frame> captureFrames(xcb_window_t id, std::chrono::milliseconds quiet, TimePoint deadline)
    {
        std::vector<Frame> frames;
        pump(0);
        const Window* w = find(id);
        if (!w)
            return frames;
        auto latest = [](const std::vector<Window::Drawing>& drawings, std::size_t from) {
            std::optional<TimePoint> at;
            for (std::size_t i = from; i < drawings.size(); ++i)
                at = std::max(at.value_or(drawings[i].at), drawings[i].at);
            return at;
        };
        std::size_t seen = w->drawings.size();
        TimePoint changed = latest(w->drawings, 0).value_or(std::chrono::steady_clock::now());
        if (auto frame = readBack(*w)) {
            frame->at = changed;
            frames.push_back(std::move(*frame));
        }
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || now - changed >= quiet)
                return frames;
            pump(5);
            w = find(id);
            if (!w)
                return frames;
            if (const auto at = latest(w->drawings, seen)) {
                seen = w->drawings.size();
                changed = *at;
                if (auto frame = readBack(*w)) {
                    frame->at = *at;
                    frames.push_back(std::move(*frame));
                }
            }
        }
    }

    // How much a frame shows: its pixels that stand out from the one to their right or below
    // (text, icons, edges). A frame that is still blank, or faded in only a little, shows
    // little of it; one growing into place already shows most.
    static std::size_t detail(const Frame& f)
    {
        const auto luma = [](std::uint32_t p) { return int(((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10; };
        std::size_t count = 0;
        for (int y = 0; y + 1 < f.height; ++y)
            for (int x = 0; x + 1 < f.width; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(f.width) + std::size_t(x);
                if (i + std::size_t(f.width) >= f.pixels.size())
                    break;
                const int l = luma(f.pixels[i]);
                if (std::abs(l - luma(f.pixels[i + 1])) > 32 || std::abs(l - luma(f.pixels[i + std::size_t(f.width)])) > 32)
                    ++count;
            }
        return count;
    }

    // The first of `frames` that shows the window's content: at least half the detail of the
    // last frame, the window at rest. The last one's time when none does sooner.
    static std::optional<TimePoint> firstShowingContent(const std::vector<Frame>& frames)
    {
        if (frames.empty())
            return std::nullopt;
        const std::size_t atRest = detail(frames.back());
        for (const Frame& f : frames) {
            const std::size_t shown = detail(f);
            if (std::getenv("KV_BENCH_FRAMES_TRACE"))
                std::fprintf(stderr, "frame %dx%d +%.1f ms detail %zu of %zu\n", f.width, f.height,
                             std::chrono::duration<double, std::milli>(f.at - frames.front().at).count(), shown, atRest);
            if (shown * 2 >= atRest)
                return f.at;
        }
        return frames.back().at;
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
    // The server stamps events with its monotonic clock in milliseconds, the clock steady_clock
    // reads here; the stamp becomes a time point of ours by the latest moment that fits it.
    TimePoint serverTime(xcb_timestamp_t stamp) const
    {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        const auto nowMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
        const auto back = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs) - stamp);
        if (back < 0 || back > 60000) // another clock: the time it arrived
            return now;
        return TimePoint(milliseconds(nowMs - back)) + microseconds(500);
    }

    std::optional<Frame> readBack(const Window& w)
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.id, 0, 0, std::uint16_t(w.width), std::uint16_t(w.height), ~0u),
            nullptr);
        if (!image)
            return std::nullopt;
        Frame frame;
        frame.width = w.width;
        frame.height = w.height;
        const int bytes = xcb_get_image_data_length(image);
        frame.pixels.resize(std::size_t(bytes) / 4);
        std::memcpy(frame.pixels.data(), xcb_get_image_data(image), frame.pixels.size() * 4);
        std::free(image);
        return frame;
    }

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
            it->second.drawings.clear();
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
            const auto at = serverTime(e->timestamp);
            for (auto& [id, w] : m_windows) {
                if (!w.mapped || (w.unmapped && *w.unmapped > *w.mapped))
                    continue;
                const int x0 = std::max<int>(e->area.x, w.x), x1 = std::min<int>(e->area.x + e->area.width, w.x + w.width);
                const int y0 = std::max<int>(e->area.y, w.y), y1 = std::min<int>(e->area.y + e->area.height, w.y + w.height);
                if (x1 > x0 && y1 > y0)
                    w.drawings.push_back({at, x1 - x0, y1 - y0, x0 - w.x, y0 - w.y});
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
