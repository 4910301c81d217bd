#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/user_idle.h"

#include <xcb/screensaver.h>

namespace kv {

namespace {

class X11UserIdle final : public UserIdle {
public:
    explicit X11UserIdle(X11Session& session) : m_session(session)
    {
        const auto* extension = xcb_get_extension_data(session.connection(), &xcb_screensaver_id);
        m_available = extension && extension->present;
    }

    std::optional<Duration> idleTime() const override
    {
        if (!m_available)
            return std::nullopt;
        xcb_connection_t* c = m_session.connection();
        auto reply = xcbReply(xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, m_session.root()), nullptr));
        if (!reply)
            return std::nullopt;
        return std::chrono::milliseconds(reply->ms_since_user_input);
    }

private:
    X11Session& m_session;
    bool m_available = false;
};

} // namespace

std::unique_ptr<UserIdle> UserIdle::x11(X11Session& session)
{
    return std::make_unique<X11UserIdle>(session);
}

} // namespace kv
