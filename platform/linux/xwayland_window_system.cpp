#include "platform/linux/xwayland_window_system.h"

#include "platform/application_windows.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <cstring>

namespace kv {

void XWaylandFrontWindow::activeWindowChanged(quintptr window, bool ownWindowHasKeyboard)
{
    m_active = window;
    if (window != 0) {
        m_lastX11 = window;
        m_waylandAfter = false;
    } else if (!ownWindowHasKeyboard) {
        m_waylandAfter = true;
    }
}

void XWaylandFrontWindow::ownWindowsLostKeyboard()
{
    // The keyboard left Kestrova and no X11 window has it: a Wayland window does (or none). Where
    // an X11 window took it, XWayland's word of it follows and puts it in front again.
    if (m_active == 0)
        m_waylandAfter = true;
}

std::optional<quintptr> XWaylandFrontWindow::front() const
{
    if (m_waylandAfter || m_lastX11 == 0)
        return std::nullopt;
    return m_lastX11;
}

XWaylandWindowSystem::XWaylandWindowSystem(X11Session& session, std::unique_ptr<WindowSystem> toolkit,
                                           std::function<bool()> ownWindowHasKeyboard)
    : m_session(session),
      m_toolkit(std::move(toolkit)),
      m_x11(WindowSystem::x11(session)),
      m_pager(ApplicationWindows::x11(session)),
      m_ownWindowHasKeyboard(std::move(ownWindowHasKeyboard))
{
    xcb_atom_t active = XCB_ATOM_NONE, pid = XCB_ATOM_NONE;
    session.internAtoms({{&active, "_NET_ACTIVE_WINDOW"}, {&pid, "_NET_WM_PID"}});
    m_activeAtom = active;
    m_pidAtom = pid;
    m_rootEvents = session.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_events = session.addEventHandler([this](const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == m_session.root() && notify->atom == m_activeAtom)
            readActiveWindow();
    });
    readActiveWindow();
}

XWaylandWindowSystem::~XWaylandWindowSystem() = default;

void XWaylandWindowSystem::readActiveWindow() const
{
    const QByteArray raw = xcbProperty(m_session.connection(), m_session.root(), m_activeAtom, XCB_ATOM_WINDOW, 1);
    m_session.drainSoon();
    xcb_window_t id = XCB_WINDOW_NONE;
    if (raw.size() >= 4)
        std::memcpy(&id, raw.constData(), 4);
    m_front.activeWindowChanged(id, m_ownWindowHasKeyboard && m_ownWindowHasKeyboard());
}

void XWaylandWindowSystem::ownKeyboardChanged(bool ownWindowHasKeyboard)
{
    if (!ownWindowHasKeyboard)
        m_front.ownWindowsLostKeyboard();
}

std::optional<DesktopWindow> XWaylandWindowSystem::activeWindow() const
{
    // XWayland's word read now, not the last notice: the toolkit may hear that our window lost
    // the keyboard later than the notice of the X11 window that took it comes, and a show of the
    // palette right after must find that window.
    readActiveWindow();
    std::optional<quintptr> front;
    if (m_front.active() != 0)
        front = m_front.active();
    else if (!(m_ownWindowHasKeyboard && m_ownWindowHasKeyboard()))
        front = m_front.front();
    if (!front)
        return std::nullopt;
    xcb_connection_t* c = m_session.connection();
    const auto id = xcb_window_t(*front);
    const auto pidCookie = xcb_get_property(c, 0, id, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    const auto classCookie = xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    xcb_generic_error_t* error = nullptr;
    auto pidReply = xcbReply(xcb_get_property_reply(c, pidCookie, &error));
    const QList<QByteArray> names = xcbPropertyBytes(xcb_get_property_reply(c, classCookie, nullptr)).split('\0');
    m_session.drainSoon();
    // A window that has gone since it was in front is nobody's target.
    if (error) {
        std::free(error);
        return std::nullopt;
    }
    DesktopWindow window{*front, 0, {}};
    const QByteArray pid = xcbPropertyBytes(pidReply.release());
    if (pid.size() >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, pid.constData(), 4);
        window.pid = value;
    }
    if (names.size() >= 2)
        window.applicationName = QString::fromLocal8Bit(names.at(1));
    return window;
}

bool XWaylandWindowSystem::activateWindow(quintptr id)
{
    return m_x11->isWindowMapped(id) && m_pager->activate(id);
}

bool XWaylandWindowSystem::isWindowMapped(quintptr id) const
{
    return m_x11->isWindowMapped(id);
}

bool XWaylandWindowSystem::hasKeyboardFocus(quintptr id) const
{
    return m_x11->hasKeyboardFocus(id);
}

std::optional<QPoint> XWaylandWindowSystem::pointerPosition() const
{
    return m_toolkit->pointerPosition();
}

std::vector<DesktopScreen> XWaylandWindowSystem::screens() const
{
    return m_toolkit->screens();
}

bool XWaylandWindowSystem::placeOwnFocusedWindow(const QRect& frame)
{
    return m_toolkit->placeOwnFocusedWindow(frame);
}

void XWaylandWindowSystem::leaveDesktopOverview()
{
    m_toolkit->leaveDesktopOverview();
}

} // namespace kv
