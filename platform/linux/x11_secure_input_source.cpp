#include "platform/linux/x11_secure_input_source.h"

#include "platform/accessible_text.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QFuture>

#include <memory>
#include <utility>

namespace kv {

X11SecureInputSource::X11SecureInputSource(X11Session& session, AccessibleText* accessible)
    : m_session(session), m_accessible(accessible)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleDelay);
    QObject::connect(&m_settle, &QTimer::timeout, [this] {
        if (m_notify)
            m_notify();
    });
}

X11SecureInputSource::~X11SecureInputSource() = default;

std::int64_t X11SecureInputSource::activeWindowPid()
{
    // A password field counts only in the active window: a prompt that closed without telling
    // the accessibility bus leaves its field marked focused.
    xcb_connection_t* c = m_session.connection();
    if (m_pidAtom == XCB_ATOM_NONE)
        m_session.internAtoms({{&m_pidAtom, "_NET_WM_PID"}});
    auto active = xcbReply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_session.root(), m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!active || xcb_get_property_value_length(active.get()) != 4)
        return 0;
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
    auto pid = xcbReply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!pid || xcb_get_property_value_length(pid.get()) != 4)
        return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
}

bool X11SecureInputSource::isSecureInputEnabled()
{
    if (passwordFieldFocused())
        return true;
    if (m_accessible) {
        // The text backend's answer comes from its bus thread: the last one counts now, and a
        // fresh one that differs is noticed like a focus event.
        const std::int64_t pid = activeWindowPid();
        askAccessible(pid);
        if (pid > 0 && m_accessibleAnswer.pid == pid && m_accessibleAnswer.password)
            return true;
    }
    // Another client's grab of the whole keyboard is not probed: a probe is a grab of our own,
    // and every key the user types while it is held is lost to the window they type in (and a
    // keyword's expansion, which grabs too, is refused meanwhile).
    return false;
}

void X11SecureInputSource::askAccessible(std::int64_t pid)
{
    if (pid <= 0)
        return;
    if (m_asking) {
        m_askAgain = pid;
        return;
    }
    m_asking = true;
    (void)m_accessible->readPasswordFocused(pid).then(&m_settle, [this, pid](bool password) {
        m_asking = false;
        const bool changed = m_accessibleAnswer.pid != pid || m_accessibleAnswer.password != password;
        m_accessibleAnswer = {pid, password};
        if (const std::int64_t again = std::exchange(m_askAgain, 0); again > 0 && again != pid)
            askAccessible(again);
        if (changed)
            notice();
    });
}

void X11SecureInputSource::followBus()
{
    if (!m_accessible)
        return;
    // The bus may come up later (a screen reader started): followed again once it registers.
    // Whether it runs now is the text backend's to learn, on its own thread.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_busWatch && bus.isConnected()) {
        m_busWatch = std::make_unique<QDBusServiceWatcher>(QStringLiteral("org.a11y.Bus"), bus,
                                                           QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(m_busWatch.get(), &QDBusServiceWatcher::serviceRegistered, [this] {
            followBus();
            notice();
        });
    }
    m_focusEvents = m_accessible->observeFocus([this](bool password) {
        m_passwordFocused = password;
        notice();
    });
}

void X11SecureInputSource::notice()
{
    if (m_notify)
        m_notify();
}

Subscription X11SecureInputSource::observeChanges(std::function<void()> notify)
{
    m_notify = std::move(notify);
    m_session.internAtoms({{&m_activeWindowAtom, "_NET_ACTIVE_WINDOW"}});
    followBus();
    m_rootSelection = m_session.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_events = m_session.addEventHandler([this](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return;
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (property->window != m_session.root() || property->atom != m_activeWindowAtom || m_activeWindowAtom == XCB_ATOM_NONE)
            return;
        notice();
        m_settle.start();
    });
    return Subscription([this] {
        m_events.reset();
        m_rootSelection.reset();
        m_settle.stop();
        m_focusEvents.reset();
        m_busWatch.reset();
        m_passwordFocused = false;
        m_notify = nullptr;
    });
}

} // namespace kv
