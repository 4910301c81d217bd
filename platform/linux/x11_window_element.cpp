#include "platform/linux/x11_window_element.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <poll.h>
#include <xcb/xcb.h>

namespace kv {

namespace {

// The property's 32-bit items; none when the window is gone or the property is absent.
std::optional<std::vector<std::uint32_t>> windowElementCardinals(xcb_connection_t* c, xcb_window_t window, const char* property,
                                                                 xcb_atom_t type)
{
    auto reply = xcbReply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, xcbAtom(c, property), type, 0, 64), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32)
        return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

bool windowElementExists(xcb_connection_t* c, xcb_window_t window)
{
    return static_cast<bool>(xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)));
}

} // namespace

X11WindowElement::X11WindowElement(X11Session& session, std::uint32_t window) : m_session(&session), m_window(window) {}

std::optional<X11WindowElement> X11WindowElement::active(X11Session& session)
{
    const auto active = windowElementCardinals(session.connection(), session.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (!active || active->empty() || active->front() == XCB_WINDOW_NONE)
        return std::nullopt;
    return X11WindowElement(session, active->front());
}

X11WindowElement::Extents X11WindowElement::frameExtents() const
{
    Extents extents;
    const auto values = windowElementCardinals(m_session->connection(), m_window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (values && values->size() >= 4)
        extents = {int((*values)[0]), int((*values)[1]), int((*values)[2]), int((*values)[3])};
    return extents;
}

std::optional<QRect> X11WindowElement::frame() const
{
    xcb_connection_t* c = m_session->connection();
    auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_window), nullptr));
    if (!geometry)
        return std::nullopt;
    auto origin = xcbReply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, m_window, m_session->root(), 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    const Extents e = frameExtents();
    return QRect(origin->dst_x - e.left, origin->dst_y - e.top, geometry->width + e.left + e.right,
                 geometry->height + e.top + e.bottom);
}

bool X11WindowElement::sendMoveResize(std::uint32_t flags, QRect client)
{
    xcb_connection_t* c = m_session->connection();
    const xcb_atom_t moveResize = xcbAtom(c, "_NET_MOVERESIZE_WINDOW");
    if (moveResize == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = m_window;
    event.type = moveResize;
    // North-west gravity (the frame's corner is the reference point), the fields present, and
    // the request coming from a pager or tool rather than the window's own program.
    event.data.data32[0] = XCB_GRAVITY_NORTH_WEST | flags | (2u << 12);
    event.data.data32[1] = std::uint32_t(client.x());
    event.data.data32[2] = std::uint32_t(client.y());
    event.data.data32[3] = std::uint32_t(std::max(1, client.width()));
    event.data.data32[4] = std::uint32_t(std::max(1, client.height()));
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        c, 0, m_session->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    if (auto error = xcbReply(xcb_request_check(c, cookie)))
        return false;
    return true;
}

bool X11WindowElement::waitForFrame(const std::function<bool(const QRect&)>& done, std::chrono::milliseconds settle) const
{
    // The window manager applies the request on its own time; the toolkit checks where the
    // window landed, so a request it changed or ignored ends the wait at the deadline.
    QElapsedTimer timer;
    timer.start();
    while (true) {
        const auto now = frame();
        if (!now)
            return false;
        if (done(*now) || timer.elapsed() >= settle.count())
            return true;
        QThread::msleep(5);
    }
}

bool X11WindowElement::moveFrame(QPoint origin, std::chrono::milliseconds settle)
{
    if (!windowElementExists(m_session->connection(), m_window))
        return false;
    if (!sendMoveResize((1u << 8) | (1u << 9), QRect(origin, QSize(1, 1))))
        return false;
    m_session->flush();
    return waitForFrame([origin](const QRect& now) { return now.topLeft() == origin; }, settle);
}

bool X11WindowElement::resizeFrame(QSize size, std::chrono::milliseconds settle)
{
    if (!windowElementExists(m_session->connection(), m_window))
        return false;
    const Extents e = frameExtents();
    const QSize client(size.width() - e.left - e.right, size.height() - e.top - e.bottom);
    if (!sendMoveResize((1u << 10) | (1u << 11), QRect(QPoint(), client)))
        return false;
    m_session->flush();
    return waitForFrame([size](const QRect& now) { return now.size() == size; }, settle);
}

std::optional<QSize> X11WindowElement::minimumFrameSize() const
{
    xcb_connection_t* c = m_session->connection();
    if (!windowElementExists(c, m_window))
        return std::nullopt;
    constexpr std::uint32_t kMinimumSizeFlag = 1u << 4;
    const auto hints = windowElementCardinals(c, m_window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
    QSize client(1, 1);
    if (hints && hints->size() >= 7 && ((*hints)[0] & kMinimumSizeFlag))
        client = QSize(std::max(1, int((*hints)[5])), std::max(1, int((*hints)[6])));
    const Extents e = frameExtents();
    return QSize(client.width() + e.left + e.right, client.height() + e.top + e.bottom);
}

std::optional<bool> X11WindowElement::isNormal() const
{
    xcb_connection_t* c = m_session->connection();
    if (!windowElementExists(c, m_window))
        return std::nullopt;
    const auto types = windowElementCardinals(c, m_window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    // Without a type a managed top-level window is a normal one.
    if (!types || types->empty())
        return true;
    const xcb_atom_t first = types->front();
    return first == xcbAtom(c, "_NET_WM_WINDOW_TYPE_NORMAL") || first == xcbAtom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
}

namespace {

// Whether the window's _NET_WM_STATE holds `state`; none when the window is gone.
std::optional<bool> windowElementHasState(xcb_connection_t* c, xcb_window_t window, const char* state)
{
    if (!windowElementExists(c, window))
        return std::nullopt;
    const auto states = windowElementCardinals(c, window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    if (!states)
        return false;
    const xcb_atom_t wanted = xcbAtom(c, state);
    return std::find(states->begin(), states->end(), wanted) != states->end();
}

} // namespace

std::optional<bool> X11WindowElement::isMinimized() const
{
    return windowElementHasState(m_session->connection(), m_window, "_NET_WM_STATE_HIDDEN");
}

std::optional<bool> X11WindowElement::isFullScreen() const
{
    return windowElementHasState(m_session->connection(), m_window, "_NET_WM_STATE_FULLSCREEN");
}

std::optional<std::int64_t> X11WindowElement::pid() const
{
    const auto values = windowElementCardinals(m_session->connection(), m_window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!values || values->empty() || values->front() == 0)
        return std::nullopt;
    return std::int64_t(values->front());
}

namespace {

using OwnDisplayConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A connection of its own to the display, so that replies are not taken by the session's event
// dispatch; empty when the display cannot be reached.
OwnDisplayConnection ownDisplayConnection()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (c && xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        c = nullptr;
    }
    return OwnDisplayConnection(c, &xcb_disconnect);
}

} // namespace

std::optional<QString> x11PrimarySelectionText(std::chrono::milliseconds timeout)
{
    const auto connection = ownDisplayConnection();
    if (!connection)
        return std::nullopt;
    xcb_connection_t* c = connection.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t requestor = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t utf8 = xcbAtom(c, "UTF8_STRING");
    const xcb_atom_t target = xcbAtom(c, "KESTROVA_SELECTION");
    std::optional<QString> text;
    for (const xcb_atom_t type : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
        xcb_convert_selection(c, requestor, XCB_ATOM_PRIMARY, type, target, XCB_CURRENT_TIME);
        xcb_flush(c);
        QElapsedTimer timer;
        timer.start();
        std::optional<bool> answered;
        while (!answered && timer.elapsed() < timeout.count()) {
            auto event = xcbReply(xcb_poll_for_event(c));
            if (!event) {
                if (xcb_connection_has_error(c))
                    return std::nullopt;
                // Sleep on the connection until the owner answers rather than polling on a
                // timer: a fixed nap is most of the time an answer takes.
                pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
                const auto left = std::max<qint64>(0, timeout.count() - timer.elapsed());
                if (::poll(&descriptor, 1, int(left)) < 0 && errno != EINTR)
                    return std::nullopt;
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                answered = notify->property != XCB_ATOM_NONE;
            }
        }
        if (!answered)
            return std::nullopt; // no owner answered in time
        if (!*answered)
            continue; // the owner refused this type
        auto reply = xcbReply(
            xcb_get_property_reply(c, xcb_get_property(c, 1, requestor, target, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
        if (!reply || reply->format != 8)
            return std::nullopt;
        const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
        text = type == utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
        break;
    }
    xcb_destroy_window(c, requestor);
    xcb_flush(c);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<std::int64_t> x11PrimarySelectionOwnerPid()
{
    const auto connection = ownDisplayConnection();
    if (!connection)
        return std::nullopt;
    xcb_connection_t* c = connection.get();
    const auto owner = xcbReply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr));
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    const auto pidOf = [c](xcb_window_t window) -> std::optional<std::int64_t> {
        const auto values = windowElementCardinals(c, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (values && !values->empty() && values->front() != 0)
            return std::int64_t(values->front());
        return std::nullopt;
    };
    // Owners are often hidden or child windows: the client leader or the top-level window names
    // the process.
    xcb_window_t window = owner->owner;
    for (int depth = 0; depth < 16 && window != XCB_NONE; ++depth) {
        if (const auto pid = pidOf(window))
            return pid;
        const auto leader = windowElementCardinals(c, window, "WM_CLIENT_LEADER", XCB_ATOM_WINDOW);
        if (leader && !leader->empty() && leader->front() != window)
            if (const auto pid = pidOf(leader->front()))
                return pid;
        const auto tree = xcbReply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || tree->parent == tree->root)
            break;
        window = tree->parent;
    }
    // Toolkits (Qt, GTK) own selections through a hidden window that names no process. Its
    // identifier carries its client's resource base, shared with that client's top-level
    // windows: the managed window of the same client names the process.
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint32_t base = owner->owner & ~setup->resource_id_mask;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    if (const auto clients = windowElementCardinals(c, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
        for (std::uint32_t client : *clients)
            if ((client & ~setup->resource_id_mask) == base)
                if (const auto pid = pidOf(client))
                    return pid;
    return std::nullopt;
}

} // namespace kv
