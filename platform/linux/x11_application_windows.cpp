#include "platform/application_windows.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace kv {

namespace {

// The X-Resource extension's QueryClientIds, written out here because the library's own
// binding for it is not part of the build. The server answers from the credentials of each
// client's connection, so the process it names is the one that really owns the window, whatever
// the window says of itself in _NET_WM_PID (any program may write any number there, and a
// signal sent on its word could end another program of the user's).
xcb_extension_t resourceExtension = {"X-Resource", 0};
constexpr std::uint8_t kQueryClientIds = 4;
constexpr std::uint32_t kClientPidMask = 2;

struct ClientIdSpec {
    std::uint32_t client, mask;
};

unsigned askClientPids(xcb_connection_t* c, const std::vector<xcb_window_t>& windows)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &resourceExtension);
    if (!extension || !extension->present || windows.empty())
        return 0;
    struct {
        std::uint8_t major, minor;
        std::uint16_t length;
        std::uint32_t count;
    } request{0, 0, 0, std::uint32_t(windows.size())};
    std::vector<ClientIdSpec> specs;
    specs.reserve(windows.size());
    for (xcb_window_t window : windows)
        specs.push_back({window, kClientPidMask});
    static const xcb_protocol_request_t kind = {2, &resourceExtension, kQueryClientIds, 0};
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = specs.data();
    parts[3].iov_len = specs.size() * sizeof(ClientIdSpec);
    return xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &kind);
}

// Client base (the window id with the client's own resource bits cleared) → process id.
std::vector<std::pair<std::uint32_t, std::int64_t>> readClientPids(xcb_connection_t* c, unsigned sequence)
{
    std::vector<std::pair<std::uint32_t, std::int64_t>> pids;
    if (sequence == 0)
        return pids;
    xcb_generic_error_t* error = nullptr;
    void* raw = xcb_wait_for_reply(c, sequence, &error);
    std::free(error);
    if (!raw)
        return pids;
    const auto* bytes = static_cast<const std::uint8_t*>(raw);
    std::uint32_t words = 0, count = 0;
    std::memcpy(&words, bytes + 4, 4);
    std::memcpy(&count, bytes + 8, 4);
    const std::size_t size = 32 + std::size_t(words) * 4;
    std::size_t at = 32;
    for (std::uint32_t i = 0; i < count && at + 12 <= size; ++i) {
        std::uint32_t client = 0, mask = 0, length = 0;
        std::memcpy(&client, bytes + at, 4);
        std::memcpy(&mask, bytes + at + 4, 4);
        std::memcpy(&length, bytes + at + 8, 4);
        at += 12;
        if (length > size - at)
            break;
        if (mask == kClientPidMask && length == 4) {
            std::uint32_t pid = 0;
            std::memcpy(&pid, bytes + at, 4);
            if (pid > 0 && pid <= std::uint32_t(INT32_MAX))
                pids.emplace_back(client, std::int64_t(pid));
        }
        at += (length + 3) / 4 * 4;
    }
    std::free(raw);
    return pids;
}

class X11ApplicationWindows final : public ApplicationWindows {
public:
    explicit X11ApplicationWindows(X11Session& session) : m_session(session)
    {
        session.internAtoms({
            {&m_clientList, "_NET_CLIENT_LIST"},
            {&m_activeWindow, "_NET_ACTIVE_WINDOW"},
            {&m_closeWindow, "_NET_CLOSE_WINDOW"},
            {&m_wmState, "_NET_WM_STATE"},
            {&m_hidden, "_NET_WM_STATE_HIDDEN"},
            {&m_changeState, "WM_CHANGE_STATE"},
        });
        // Asked now, so the first list does not wait a round trip for it.
        xcb_prefetch_extension_data(session.connection(), &resourceExtension);
    }

    std::vector<ApplicationWindow> clientWindows() const override
    {
        xcb_connection_t* c = m_session.connection();
        const QByteArray list = xcbProperty(c, m_session.root(), m_clientList, XCB_ATOM_WINDOW, 4096);
        // Every window's three properties are asked for before the first answer is read: two
        // round trips for the whole list rather than three a window.
        struct Asked {
            xcb_window_t id;
            xcb_get_property_cookie_t names, state;
        };
        std::vector<Asked> asked;
        asked.reserve(std::size_t(list.size() / 4));
        for (qsizetype offset = 0; offset + 4 <= list.size(); offset += 4) {
            xcb_window_t id = 0;
            std::memcpy(&id, list.constData() + offset, 4);
            asked.push_back({id, xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                             xcb_get_property(c, 0, id, m_wmState, XCB_ATOM_ATOM, 0, 64)});
        }
        std::vector<xcb_window_t> ids;
        ids.reserve(asked.size());
        for (const Asked& a : asked)
            ids.push_back(a.id);
        const unsigned pidsAsked = askClientPids(c, ids);
        std::vector<ApplicationWindow> windows;
        windows.reserve(asked.size());
        for (const Asked& a : asked) {
            ApplicationWindow window;
            window.id = a.id;
            const QList<QByteArray> names = xcbPropertyBytes(xcb_get_property_reply(c, a.names, nullptr)).split('\0');
            if (!names.isEmpty())
                window.instanceName = QString::fromLocal8Bit(names.at(0));
            if (names.size() >= 2)
                window.className = QString::fromLocal8Bit(names.at(1));
            const QByteArray state = xcbPropertyBytes(xcb_get_property_reply(c, a.state, nullptr));
            for (qsizetype at = 0; at + 4 <= state.size(); at += 4) {
                xcb_atom_t atom = 0;
                std::memcpy(&atom, state.constData() + at, 4);
                window.minimized = window.minimized || atom == m_hidden;
            }
            windows.push_back(std::move(window));
        }
        // A window whose owner the server cannot name (a program on another computer, a server
        // without the extension) keeps no process: it can only be asked to close.
        const std::uint32_t ownBits = xcb_get_setup(c)->resource_id_mask;
        for (const auto& [client, pid] : readClientPids(c, pidsAsked))
            for (ApplicationWindow& window : windows)
                if ((std::uint32_t(window.id) & ~ownBits) == client)
                    window.pid = pid;
        // Events that came in while the replies were awaited wait in xcb's buffer.
        m_session.drainSoon();
        return windows;
    }

    quintptr activeWindow() const override
    {
        const QByteArray raw = xcbProperty(m_session.connection(), m_session.root(), m_activeWindow, XCB_ATOM_WINDOW, 1);
        m_session.drainSoon();
        if (raw.size() < 4)
            return 0;
        xcb_window_t id = 0;
        std::memcpy(&id, raw.constData(), 4);
        return id;
    }

    // Sent as a pager would: the user asked for the window, so focus-stealing rules do not apply.
    bool activate(quintptr id) override { return send(id, m_activeWindow, {2, m_session.lastTimestamp(), 0}); }
    // ICCCM iconify request.
    bool minimize(quintptr id) override { return send(id, m_changeState, {3, 0, 0}); }
    bool close(quintptr id) override { return send(id, m_closeWindow, {m_session.lastTimestamp(), 1, 0}); }

private:
    bool exists(xcb_window_t id) const
    {
        xcb_connection_t* c = m_session.connection();
        auto reply = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
        m_session.drainSoon();
        return reply != nullptr;
    }

    bool send(quintptr id, xcb_atom_t type, std::array<std::uint32_t, 3> data)
    {
        if (type == XCB_ATOM_NONE || !exists(static_cast<xcb_window_t>(id)))
            return false;
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(id);
        event.type = type;
        for (size_t i = 0; i < data.size(); ++i)
            event.data.data32[i] = data[i];
        xcb_send_event(m_session.connection(), 0, m_session.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        m_session.flush();
        return true;
    }

    Subscription observeClientList(std::function<void()> callback) override
    {
        // The root window's property changes, shared with the session's other observers.
        Subscription selection = m_session.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
        Subscription events = m_session.addEventHandler(
            [root = m_session.root(), atom = m_clientList, callback = std::move(callback)](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return;
                const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                if (notice->window == root && notice->atom == atom)
                    callback();
            });
        return Subscription([selection = std::make_shared<Subscription>(std::move(selection)),
                             events = std::make_shared<Subscription>(std::move(events))]() mutable {
            events->reset();
            selection->reset();
        });
    }

    X11Session& m_session;
    xcb_atom_t m_clientList, m_activeWindow, m_closeWindow, m_wmState, m_hidden, m_changeState;
};

} // namespace

std::unique_ptr<ApplicationWindows> ApplicationWindows::x11(X11Session& session)
{
    return std::make_unique<X11ApplicationWindows>(session);
}

} // namespace kv
