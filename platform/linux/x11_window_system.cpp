#include "platform/window_system.h"

#include "platform/linux/x11_session.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QUuid>

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kv {

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> xcbReply(T* reply)
{
    return XcbReply<T>(reply, &std::free);
}

xcb_atom_t windowSystemAtom(xcb_connection_t* c, const char* name)
{
    auto reply = xcbReply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// A property's raw bytes; empty when absent.
QByteArray windowSystemProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                std::uint32_t longLength = 1024)
{
    auto reply = xcbReply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longLength), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(X11Session& session) : m_session(session)
    {
        xcb_connection_t* c = session.connection();
        m_activeWindow = windowSystemAtom(c, "_NET_ACTIVE_WINDOW");
        m_wmPid = windowSystemAtom(c, "_NET_WM_PID");
        m_workArea = windowSystemAtom(c, "_NET_WORKAREA");
        m_currentDesktop = windowSystemAtom(c, "_NET_CURRENT_DESKTOP");
        m_edid = windowSystemAtom(c, "EDID");
        auto version = xcbReply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        m_hasRandr = version && (version->major_version > 1 || version->minor_version >= 3);
    }

    std::optional<DesktopWindow> activeWindow() const override
    {
        xcb_connection_t* c = m_session.connection();
        const QByteArray raw = windowSystemProperty(c, m_session.root(), m_activeWindow, XCB_ATOM_WINDOW, 1);
        if (raw.size() < 4)
            return std::nullopt;
        xcb_window_t id = 0;
        std::memcpy(&id, raw.constData(), 4);
        if (id == XCB_WINDOW_NONE)
            return std::nullopt;
        DesktopWindow window{id, 0, {}};
        const QByteArray pid = windowSystemProperty(c, id, m_wmPid, XCB_ATOM_CARDINAL, 1);
        if (pid.size() >= 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, pid.constData(), 4);
            window.pid = value;
        }
        // WM_CLASS holds the instance and the class, each ending in NUL.
        const QList<QByteArray> names = windowSystemProperty(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256).split('\0');
        if (names.size() >= 2)
            window.applicationName = QString::fromLocal8Bit(names.at(1));
        return window;
    }

    bool activateWindow(quintptr id) override
    {
        if (!isWindowMapped(id))
            return false;
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(id);
        event.type = m_activeWindow;
        event.data.data32[0] = 1; // an application asks
        event.data.data32[1] = m_session.lastTimestamp();
        xcb_send_event(m_session.connection(), 0, m_session.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        m_session.flush();
        return true;
    }

    bool isWindowMapped(quintptr id) const override
    {
        xcb_connection_t* c = m_session.connection();
        auto reply = xcbReply(xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(id)), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    std::optional<QPoint> pointerPosition() const override
    {
        xcb_connection_t* c = m_session.connection();
        auto reply = xcbReply(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_session.root()), nullptr));
        if (!reply)
            return std::nullopt;
        return QPoint(reply->root_x, reply->root_y);
    }

    std::vector<DesktopScreen> screens() const override
    {
        std::vector<DesktopScreen> result;
        xcb_connection_t* c = m_session.connection();
        const std::optional<QRect> workArea = currentWorkArea();
        if (m_hasRandr)
            result = randrScreens(c);
        if (result.empty()) {
            auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_session.root()), nullptr));
            if (!geometry)
                return {};
            result.push_back(DesktopScreen{QRect(0, 0, geometry->width, geometry->height), {}, QStringLiteral("primary"), true});
        }
        for (auto& screen : result) {
            const QRect available = workArea ? screen.geometry.intersected(*workArea) : screen.geometry;
            screen.availableGeometry = available.isEmpty() ? screen.geometry : available;
        }
        return result;
    }

private:
    std::optional<QRect> currentWorkArea() const
    {
        xcb_connection_t* c = m_session.connection();
        const QByteArray area = windowSystemProperty(c, m_session.root(), m_workArea, XCB_ATOM_CARDINAL);
        std::uint32_t desktop = 0;
        const QByteArray current = windowSystemProperty(c, m_session.root(), m_currentDesktop, XCB_ATOM_CARDINAL, 1);
        if (current.size() >= 4)
            std::memcpy(&desktop, current.constData(), 4);
        const qsizetype offset = qsizetype(desktop) * 16;
        if (area.size() < offset + 16)
            return std::nullopt;
        std::uint32_t v[4];
        std::memcpy(v, area.constData() + offset, 16);
        return QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }

    std::vector<DesktopScreen> randrScreens(xcb_connection_t* c) const
    {
        std::vector<DesktopScreen> result;
        auto resources = xcbReply(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, m_session.root()), nullptr));
        if (!resources)
            return result;
        auto primary = xcbReply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, m_session.root()), nullptr));
        const xcb_randr_output_t primaryOutput = primary ? primary->output : 0;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        for (int i = 0; i < count; ++i) {
            auto info = xcbReply(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
            if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc == XCB_NONE)
                continue;
            auto crtc = xcbReply(xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
            if (!crtc || crtc->width == 0 || crtc->height == 0)
                continue;
            DesktopScreen screen;
            screen.geometry = QRect(crtc->x, crtc->y, crtc->width, crtc->height);
            screen.isPrimary = outputs[i] == primaryOutput;
            screen.displayKey = displayKeyOf(c, outputs[i]);
            result.push_back(screen);
        }
        if (!result.empty() && std::none_of(result.begin(), result.end(), [](const auto& s) { return s.isPrimary; }))
            result.front().isPrimary = true;
        return result;
    }

    QString displayKeyOf(xcb_connection_t* c, xcb_randr_output_t output) const
    {
        if (m_edid != XCB_ATOM_NONE) {
            auto reply = xcbReply(xcb_randr_get_output_property_reply(
                c, xcb_randr_get_output_property(c, output, m_edid, XCB_ATOM_ANY, 0, 64, 0, 0), nullptr));
            if (reply && reply->num_items > 0) {
                const QByteArray edid(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.get())),
                                      xcb_randr_get_output_property_data_length(reply.get()));
                // The same monitor gives the same key on every port and after every restart.
                const QByteArray digest = QCryptographicHash::hash(edid, QCryptographicHash::Md5);
                return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toLower();
            }
        }
        return QString::number(output);
    }

    X11Session& m_session;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_wmPid = XCB_ATOM_NONE;
    xcb_atom_t m_workArea = XCB_ATOM_NONE;
    xcb_atom_t m_currentDesktop = XCB_ATOM_NONE;
    xcb_atom_t m_edid = XCB_ATOM_NONE;
    bool m_hasRandr = false;
};

} // namespace

std::unique_ptr<WindowSystem> WindowSystem::x11(X11Session& session)
{
    return std::make_unique<X11WindowSystem>(session);
}

} // namespace kv
