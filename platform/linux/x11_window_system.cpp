/*
 * Answers questions about an X11 desktop (active window, keyboard focus, pointer, screens) by
 * sending xcb requests over the session's connection and waiting for their replies. The
 * constructor registers the atoms and checks the RandR version, and the queries build on both.
 * When a scale function is given, screens() turns device pixels into logical ones about each
 * screen's own top-left corner and keeps the device rectangles, which pointerPosition() then uses
 * to find and scale the pointer. A missing or failed reply becomes an empty result, false or a
 * fallback value.
 */
#include "platform/window_system.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QUuid>

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kv {

namespace {

class X11WindowSystem final : public WindowSystem {
public:
    X11WindowSystem(X11Session& session, ScaleAt scaleAt) : m_session(session), m_scaleAt(std::move(scaleAt))
    {
        // The session receives the addresses of the members, so the atom fields must exist before
        // this body runs; their initialisers have already set them to XCB_ATOM_NONE.
        session.internAtoms({
            {&m_activeWindow, "_NET_ACTIVE_WINDOW"},
            {&m_wmPid, "_NET_WM_PID"},
            {&m_workArea, "_NET_WORKAREA"},
            {&m_currentDesktop, "_NET_CURRENT_DESKTOP"},
            {&m_edid, "EDID"},
        });
        const auto [randrMajor, randrMinor] = session.randrVersion();
        // Both RandR requests sent by screens() arrived with version 1.3. So 1.2 gives false,
        // while 1.3 and 2.0 give true; on false, the whole root window counts as one screen.
        m_hasRandr = randrMajor > 1 || (randrMajor == 1 && randrMinor >= 3);
    }

    // Gives nothing when the root property is absent or names no window. A window that sets no pid
    // or class is still returned, with pid 0 or an empty name.
    std::optional<DesktopWindow> activeWindow() const override
    {
        xcb_connection_t* c = m_session.connection();
        const QByteArray raw = xcbProperty(c, m_session.root(), m_activeWindow, XCB_ATOM_WINDOW, 1);
        // Events that come in while a reply is awaited wait in xcb's buffer, where the session's
        // socket notifier does not see them: each answer has the session read them soon.
        m_session.drainSoon();
        if (raw.size() < 4)
            return std::nullopt;
        xcb_window_t id = 0;
        // Copied rather than cast, because the byte array promises no alignment for a 32-bit
        // value.
        std::memcpy(&id, raw.constData(), 4);
        if (id == XCB_WINDOW_NONE)
            return std::nullopt;
        DesktopWindow window{id, 0, {}};
        // Both asked at once: the palette asks at every show, and each wait is a round trip.
        const auto pidCookie = xcb_get_property(c, 0, id, m_wmPid, XCB_ATOM_CARDINAL, 0, 1);
        // The length counts 4-byte units, so up to 1024 bytes of WM_CLASS are read.
        const auto classCookie = xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        const QByteArray pid = xcbPropertyBytes(xcb_get_property_reply(c, pidCookie, nullptr));
        if (pid.size() >= 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, pid.constData(), 4);
            window.pid = value;
        }
        // WM_CLASS holds the instance and the class, each ending in NUL.
        const QList<QByteArray> names = xcbPropertyBytes(xcb_get_property_reply(c, classCookie, nullptr)).split('\0');
        // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part, so index 1 is the
        // class. An absent property splits into a single empty part and leaves the name empty.
        if (names.size() >= 2)
            window.applicationName = QString::fromLocal8Bit(names.at(1));
        return window;
    }

    // True means that the request was sent, not that the window became active: the window manager
    // decides that later.
    bool activateWindow(quintptr id) override
    {
        if (!isWindowMapped(id))
            return false;
        xcb_client_message_event_t event;
        // The message has more data fields than are set below, and they go over the wire too, so
        // they must be zero rather than stack contents.
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(id);
        event.type = m_activeWindow;
        event.data.data32[0] = 1; // an application asks
        // The time lets the window manager compare this request with more recent user activity.
        event.data.data32[1] = m_session.lastTimestamp();
        // Goes to the root window with the substructure masks because the window manager listens
        // there; the target window itself is named only inside the event.
        xcb_send_event(m_session.connection(), 0, m_session.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        // xcb queues requests, and no reply is awaited here that would push this one out.
        m_session.flush();
        return true;
    }

    bool isWindowMapped(quintptr id) const override
    {
        xcb_connection_t* c = m_session.connection();
        auto reply = xcbReply(xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(id)), nullptr));
        m_session.drainSoon();
        // Viewable also requires every ancestor to be mapped. A window that no longer exists
        // yields a null reply, hence false.
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Focus often sits on a child of the window in question, so this climbs from the focused
    // window through its parents until it meets the id or the root. Each step costs a round trip,
    // and the climb ends after 64 levels.
    bool hasKeyboardFocus(quintptr id) const override
    {
        xcb_connection_t* c = m_session.connection();
        auto focus = xcbReply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        m_session.drainSoon();
        if (!focus)
            return false;
        // PointerRoot and None send keys to no particular window: not to the one we mean.
        xcb_window_t window = focus->focus;
        const xcb_window_t root = m_session.root();
        for (int depth = 0; depth < 64; ++depth) {
            // Compared before the stop conditions, so the root can itself be the id asked about.
            if (window == static_cast<xcb_window_t>(id))
                return true;
            if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root)
                return false;
            auto tree = xcbReply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree)
                return false;
            window = tree->parent;
        }
        return false;
    }

    std::optional<QPoint> pointerPosition() const override
    {
        xcb_connection_t* c = m_session.connection();
        auto reply = xcbReply(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_session.root()), nullptr));
        m_session.drainSoon();
        if (!reply)
            return std::nullopt;
        const QPoint device(reply->root_x, reply->root_y);
        // Without a scale function, device pixels are also the caller's units.
        if (!m_scaleAt)
            return device;
        // The screens the last placement read, else read now.
        if (m_deviceScreens.empty())
            (void)screens();
        // If the screens could not be read, the list is still empty and the device position is
        // returned unscaled, as for a point outside every screen.
        for (const QRect& screen : m_deviceScreens) {
            if (!screen.contains(device))
                continue;
            // Only the offset within the screen is scaled; the corner stays in device pixels,
            // matching what screens() reports. With a screen at (1920, 0) and factor 2, pointer
            // (2920, 500) has offset (1000, 500), which halves to (500, 250) and gives (2420,
            // 250).
            const double factor = scaleAt(screen.topLeft());
            const QPointF offset = QPointF(device - screen.topLeft()) / factor;
            return screen.topLeft() + offset.toPoint();
        }
        return device;
    }

    std::vector<DesktopScreen> screens() const override
    {
        // Every request goes out before any reply is awaited, in three waves (the desktop's
        // properties and the RandR resources; each output; each output's CRTC and EDID), so a
        // show of the palette waits for three round trips rather than one per question.
        xcb_connection_t* c = m_session.connection();
        const xcb_window_t root = m_session.root();
        // 1024 units of 4 bytes hold the 16-byte work areas of 256 desktops.
        const auto areaCookie = xcb_get_property(c, 0, root, m_workArea, XCB_ATOM_CARDINAL, 0, 1024);
        const auto desktopCookie = xcb_get_property(c, 0, root, m_currentDesktop, XCB_ATOM_CARDINAL, 0, 1);
        // Both cookies are set together or not at all, so testing one is enough before using both.
        std::optional<xcb_randr_get_screen_resources_current_cookie_t> resourcesCookie;
        std::optional<xcb_randr_get_output_primary_cookie_t> primaryCookie;
        if (m_hasRandr) {
            resourcesCookie = xcb_randr_get_screen_resources_current(c, root);
            primaryCookie = xcb_randr_get_output_primary(c, root);
        }
        const QByteArray area = xcbPropertyBytes(xcb_get_property_reply(c, areaCookie, nullptr));
        const QByteArray current = xcbPropertyBytes(xcb_get_property_reply(c, desktopCookie, nullptr));
        const std::optional<QRect> workArea = workAreaOf(area, current);

        std::vector<DesktopScreen> result;
        if (resourcesCookie)
            result = randrScreens(c, *resourcesCookie, *primaryCookie);
        m_session.drainSoon();
        // Without RandR, or when it yields no usable output, the root window's size stands in as a
        // single primary screen.
        if (result.empty()) {
            auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
            if (!geometry)
                return {};
            result.push_back(DesktopScreen{QRect(0, 0, geometry->width, geometry->height), {}, QStringLiteral("primary"), true});
        }
        for (auto& screen : result) {
            // The work area spans the whole desktop, so each screen takes its share. With two
            // 1920x1080 screens side by side and a work area of (0, 40, 3840x1040), the right one
            // gets (1920, 40, 1920x1040). A screen with no overlap keeps its full geometry.
            const QRect available = workArea ? screen.geometry.intersected(*workArea) : screen.geometry;
            screen.availableGeometry = available.isEmpty() ? screen.geometry : available;
        }
        if (!m_scaleAt)
            return result;
        m_deviceScreens.clear();
        for (auto& screen : result) {
            // Stored before the geometry is overwritten with logical values below;
            // pointerPosition() compares against device pixels.
            m_deviceScreens.push_back(screen.geometry);
            const QPoint origin = screen.geometry.topLeft();
            const double factor = scaleAt(origin);
            // For a 3840x2160 screen at (1920, 0) with factor 2, the geometry becomes 1920x1080 at
            // the same corner, and an available area of 3840x2100 at (1920, 60) becomes 1920x1050
            // at (1920, 30).
            const auto logical = [&](const QRect& device) {
                const QPointF topLeft = origin + QPointF(device.topLeft() - origin) / factor;
                return QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
                             QSize(qRound(device.width() / factor), qRound(device.height() / factor)));
            };
            screen.geometry = logical(screen.geometry);
            screen.availableGeometry = logical(screen.availableGeometry);
        }
        return result;
    }

private:
    double scaleAt(QPoint origin) const
    {
        const double factor = m_scaleAt(origin);
        // Callers divide by the result, so zero, negative, infinite and NaN factors all become 1.
        return factor > 0 && std::isfinite(factor) ? factor : 1.0;
    }

    // The work area of the current desktop from _NET_WORKAREA and _NET_CURRENT_DESKTOP.
    static std::optional<QRect> workAreaOf(const QByteArray& area, const QByteArray& current)
    {
        std::uint32_t desktop = 0;
        if (current.size() >= 4)
            std::memcpy(&desktop, current.constData(), 4);
        // Each desktop has four 32-bit values: x, y, width and height. Desktop 2 starts at byte 32
        // and needs 48 bytes in all; a shorter list gives no work area. An unknown current desktop
        // counts as desktop 0.
        const qsizetype offset = qsizetype(desktop) * 16;
        if (area.size() < offset + 16)
            return std::nullopt;
        std::uint32_t v[4];
        std::memcpy(v, area.constData() + offset, 16);
        return QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }

    std::vector<DesktopScreen> randrScreens(xcb_connection_t* c, xcb_randr_get_screen_resources_current_cookie_t resourcesCookie,
                                            xcb_randr_get_output_primary_cookie_t primaryCookie) const
    {
        std::vector<DesktopScreen> result;
        auto resources = xcbReply(xcb_randr_get_screen_resources_current_reply(c, resourcesCookie, nullptr));
        // Collected before the early return, so that this reply is not left waiting in xcb when
        // the resources fail.
        auto primary = xcbReply(xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr));
        if (!resources)
            return result;
        // Zero names no output, so nothing matches and the first screen is made primary at the
        // end.
        const xcb_randr_output_t primaryOutput = primary ? primary->output : 0;
        // Points into the resources reply, which must stay alive through both loops below.
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        std::vector<xcb_randr_get_output_info_cookie_t> infoCookies;
        for (int i = 0; i < count; ++i)
            infoCookies.push_back(xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp));
        struct Connected {
            xcb_randr_output_t output;
            xcb_randr_get_crtc_info_cookie_t crtc;
            std::optional<xcb_randr_get_output_property_cookie_t> edid;
        };
        std::vector<Connected> connected;
        for (int i = 0; i < count; ++i) {
            auto info = xcbReply(xcb_randr_get_output_info_reply(c, infoCookies[std::size_t(i)], nullptr));
            // Outputs that are unplugged or drive no CRTC show no picture and are left out.
            if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc == XCB_NONE)
                continue;
            Connected entry{outputs[i], xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), std::nullopt};
            // The 64 units make 256 bytes, enough for the 128-byte EDID base block and one
            // extension.
            if (m_edid != XCB_ATOM_NONE)
                entry.edid = xcb_randr_get_output_property(c, outputs[i], m_edid, XCB_ATOM_ANY, 0, 64, 0, 0);
            connected.push_back(entry);
        }
        for (const Connected& entry : connected) {
            auto crtc = xcbReply(xcb_randr_get_crtc_info_reply(c, entry.crtc, nullptr));
            // Taken before the size check so that a skipped screen leaves no reply behind. The
            // null form keeps both branches the same type.
            auto edid = entry.edid ? xcbReply(xcb_randr_get_output_property_reply(c, *entry.edid, nullptr))
                                   : xcbReply<xcb_randr_get_output_property_reply_t>(nullptr);
            if (!crtc || crtc->width == 0 || crtc->height == 0)
                continue;
            DesktopScreen screen;
            // Outputs that share a CRTC each get an entry, with equal geometry.
            screen.geometry = QRect(crtc->x, crtc->y, crtc->width, crtc->height);
            screen.isPrimary = entry.output == primaryOutput;
            screen.displayKey = displayKeyOf(entry.output, edid.get());
            result.push_back(screen);
        }
        // Guarantees a primary screen in any non-empty result, even if the primary output is unset
        // or was skipped.
        if (!result.empty() && std::none_of(result.begin(), result.end(), [](const auto& s) { return s.isPrimary; }))
            result.front().isPrimary = true;
        return result;
    }

    // A key built from the EDID follows the monitor's own data rather than the connector. Without
    // EDID data the output's number is used, so output 66 gives "66".
    static QString displayKeyOf(xcb_randr_output_t output, xcb_randr_get_output_property_reply_t* edidReply)
    {
        if (edidReply && edidReply->num_items > 0) {
            const QByteArray edid(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(edidReply)),
                                  xcb_randr_get_output_property_data_length(edidReply));
            return edidMonitorUuid(edid).toString(QUuid::WithoutBraces).toLower();
        }
        return QString::number(output);
    }

    X11Session& m_session;
    // May be empty, in which case all geometry stays in device pixels and the screen list below is
    // never filled.
    ScaleAt m_scaleAt;
    // The screens in device pixels as the last read found them, for the pointer.
    mutable std::vector<QRect> m_deviceScreens;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_wmPid = XCB_ATOM_NONE;
    xcb_atom_t m_workArea = XCB_ATOM_NONE;
    xcb_atom_t m_currentDesktop = XCB_ATOM_NONE;
    xcb_atom_t m_edid = XCB_ATOM_NONE;
    bool m_hasRandr = false;
};

} // namespace

// The returned object keeps a reference to the session, so the session must outlive it.
std::unique_ptr<WindowSystem> WindowSystem::x11(X11Session& session, ScaleAt scaleAt)
{
    return std::make_unique<X11WindowSystem>(session, std::move(scaleAt));
}

} // namespace kv
