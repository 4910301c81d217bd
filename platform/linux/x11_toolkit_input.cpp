#include "platform/toolkit_input.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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
        if (!window || !application || !c)
            return;
        if (!m_atom) {
            m_atom = xcbAtom(c, kMarkerAtom);
            if (!m_atom)
                return;
        }
        if (!m_filtering) {
            application->installNativeEventFilter(this);
            m_filtering = true;
        }
        // A wait asked for from inside another (a handler its loop ran) waits for input the
        // outer marker does not cover: it sends a marker of its own and runs its own loop, and
        // the outer wait ends no earlier than before.
        const std::uint32_t marker = ++m_sent;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window);
        event.type = m_atom;
        event.data.data32[0] = marker;
        // No event mask: the server hands it to the client that made the window, the toolkit.
        xcb_send_event(c, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(deadline);
        m_waits.push_back({&loop, marker});
        if (!reached(marker))
            loop.exec(QEventLoop::ExcludeSocketNotifiers);
        std::erase_if(m_waits, [&](const Wait& wait) { return wait.loop == &loop; });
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
        for (const Wait& wait : m_waits)
            if (reached(wait.marker))
                wait.loop->quit();
        return true; // ours alone: the toolkit would call it an unhandled client message
    }

private:
    // Markers are numbered in the order they are sent, and the server delivers them so: a
    // marker seen means every earlier one has been too (the count may wrap).
    bool reached(std::uint32_t marker) const { return std::int32_t(m_seen - marker) >= 0; }

    X11Session& m_session;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    std::uint32_t m_sent = 0;
    std::uint32_t m_seen = 0;
    // The waits running now, outermost first.
    struct Wait {
        QEventLoop* loop;
        std::uint32_t marker;
    };
    std::vector<Wait> m_waits;
    bool m_filtering = false;
};

} // namespace

std::unique_ptr<ToolkitInput> ToolkitInput::x11(X11Session& session)
{
    return std::make_unique<X11ToolkitInput>(session);
}

} // namespace kv
