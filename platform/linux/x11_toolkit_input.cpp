#include "platform/toolkit_input.h"

#include "platform/linux/x11_session.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

constexpr char kMarkerAtom[] = "_KESTROVA_INPUT_MARKER";

// The X server sends events to a client in the order it processed their causes, and the toolkit
// handles them in that order: once a client message sent now has reached the toolkit, so have
// the keys the server had queued before it.
class X11ToolkitInput final : public ToolkitInput, public QAbstractNativeEventFilter {
public:
    explicit X11ToolkitInput(X11Session& session) : m_session(session) {}
    ~X11ToolkitInput() override
    {
        if (m_filtering && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    void handleQueued(quintptr window, std::chrono::milliseconds deadline) override
    {
        QCoreApplication* application = QCoreApplication::instance();
        xcb_connection_t* c = m_session.connection();
        if (!window || !application || !c || m_loop)
            return;
        if (!m_atom) {
            xcb_intern_atom_reply_t* atom =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(kMarkerAtom)), kMarkerAtom), nullptr);
            m_atom = atom ? atom->atom : XCB_ATOM_NONE;
            std::free(atom);
            if (!m_atom)
                return;
        }
        if (!m_filtering) {
            application->installNativeEventFilter(this);
            m_filtering = true;
        }
        xcb_client_message_event_t marker{};
        marker.response_type = XCB_CLIENT_MESSAGE;
        marker.format = 32;
        marker.window = xcb_window_t(window);
        marker.type = m_atom;
        marker.data.data32[0] = ++m_sent;
        // No event mask: the server hands it to the client that made the window, the toolkit.
        xcb_send_event(c, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
        xcb_flush(c);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(deadline);
        m_loop = &loop;
        if (m_seen != m_sent)
            loop.exec(QEventLoop::ExcludeSocketNotifiers);
        m_loop = nullptr;
        // The keys read with the marker reach their widgets.
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !m_atom)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->type != m_atom || client->format != 32)
            return false;
        m_seen = client->data.data32[0];
        if (m_loop && m_seen == m_sent)
            m_loop->quit();
        return true; // ours alone: the toolkit would call it an unhandled client message
    }

private:
    X11Session& m_session;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    std::uint32_t m_sent = 0;
    std::uint32_t m_seen = 0;
    QEventLoop* m_loop = nullptr;
    bool m_filtering = false;
};

} // namespace

std::unique_ptr<ToolkitInput> ToolkitInput::x11(X11Session& session)
{
    return std::make_unique<X11ToolkitInput>(session);
}

} // namespace kv
