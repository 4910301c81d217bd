#include "platform/startup_notification.h"

#include "platform/linux/x11_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kv {

std::string startupMessage(const char* kind, std::initializer_list<std::pair<const char*, QString>> keys)
{
    std::string text = kind;
    text += ':';
    for (const auto& [key, value] : keys) {
        if (value.isEmpty())
            continue;
        text += ' ';
        text += key;
        text += "=\"";
        for (const char c : value.toUtf8()) {
            // A value that holds a quote or a backslash keeps it escaped, so the receiver reads
            // it as part of the value and not as its end.
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

namespace {

class X11StartupNotification final : public StartupNotification {
public:
    explicit X11StartupNotification(X11Session& session) : m_session(session)
    {
        session.internAtoms({{&m_begin, "_NET_STARTUP_INFO_BEGIN"}, {&m_more, "_NET_STARTUP_INFO"}});
    }

    ~X11StartupNotification() override
    {
        if (m_window != XCB_WINDOW_NONE && m_session.connection())
            xcb_destroy_window(m_session.connection(), m_window);
    }

    StartupSequence begin(const StartupLaunch& launch) override
    {
        // The time of the user's last input, so that the window manager weighs the new window
        // against what the user did since (focus-stealing prevention).
        const xcb_timestamp_t time = m_session.lastTimestamp();
        static const QString host = [] {
            char name[256] = {};
            return ::gethostname(name, sizeof name - 1) == 0 ? QString::fromLocal8Bit(name) : QStringLiteral("localhost");
        }();
        const QString id = QStringLiteral("kestrova-%1-%2-%3-%4_TIME%5")
                               .arg(::getpid())
                               .arg(host, launch.binary.isEmpty() ? QStringLiteral("app") : launch.binary)
                               .arg(++m_sequence)
                               .arg(time);
        send(startupMessage("new", {{"ID", id},
                                    {"NAME", launch.name},
                                    {"SCREEN", QString::number(screenNumber())},
                                    {"BIN", launch.binary},
                                    {"ICON", launch.icon},
                                    {"WMCLASS", launch.wmClass},
                                    {"APPLICATION_ID", launch.applicationID},
                                    {"TIMESTAMP", QString::number(time)}}));
        return {id.toStdString(), "DESKTOP_STARTUP_ID=" + id.toStdString()};
    }

    void cancel(const StartupSequence& sequence) override
    {
        if (!sequence.id.empty())
            send(startupMessage("remove", {{"ID", QString::fromStdString(sequence.id)}}));
    }

private:
    int screenNumber() const
    {
        const QByteArray display = m_session.displayName().isEmpty() ? qgetenv("DISPLAY") : m_session.displayName();
        const int dot = display.lastIndexOf('.');
        return dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    }

    void send(const std::string& message)
    {
        xcb_connection_t* c = m_session.connection();
        if (!c || m_begin == XCB_ATOM_NONE || m_more == XCB_ATOM_NONE)
            return;
        if (m_window == XCB_WINDOW_NONE) {
            // The messages name a window of the sender's own; an unmapped input-only one does.
            m_window = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_session.root(), -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        // 20 bytes a message, the first as _NET_STARTUP_INFO_BEGIN, the text ended by a NUL.
        const std::size_t total = message.size() + 1;
        for (std::size_t offset = 0; offset < total; offset += 20) {
            xcb_client_message_event_t event;
            std::memset(&event, 0, sizeof event);
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 8;
            event.window = m_window;
            event.type = offset == 0 ? m_begin : m_more;
            const std::size_t count = std::min<std::size_t>(20, message.size() > offset ? message.size() - offset : 0);
            std::memcpy(event.data.data8, message.data() + offset, count);
            xcb_send_event(c, 0, m_session.root(), XCB_EVENT_MASK_PROPERTY_CHANGE,
                           reinterpret_cast<const char*>(&event));
        }
        m_session.flush();
    }

    X11Session& m_session;
    xcb_atom_t m_begin = XCB_ATOM_NONE;
    xcb_atom_t m_more = XCB_ATOM_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    unsigned m_sequence = 0;
};

} // namespace

std::unique_ptr<StartupNotification> StartupNotification::x11(X11Session& session)
{
    return std::make_unique<X11StartupNotification>(session);
}

} // namespace kv
