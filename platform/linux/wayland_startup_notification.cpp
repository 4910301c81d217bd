#include "platform/startup_notification.h"

#include "platform/linux/wayland_session.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QFileInfo>

#include <optional>

namespace kv {

namespace {

class WaylandStartupNotification final : public StartupNotification {
public:
    WaylandStartupNotification(WaylandSession& session, xdg_activation_v1* activation)
        : m_session(session), m_activation(activation)
    {
    }
    ~WaylandStartupNotification() override { xdg_activation_v1_destroy(m_activation); }

    StartupSequence begin(const StartupLaunch& launch) override
    {
        xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(m_activation);
        if (!request)
            return {};
        std::optional<std::string> token;
        static const xdg_activation_token_v1_listener listener{
            [](void* data, xdg_activation_token_v1*, const char* value) {
                *static_cast<std::optional<std::string>*>(data) = std::string(value ? value : "");
            }};
        xdg_activation_token_v1_add_listener(request, &listener, &token);
        // The seat and the serial of the user's input belong to the toolkit's connection; the
        // compositor weighs a token without them as it sees fit.
        // The application's ID is its desktop file's name without ".desktop".
        const QString appID = QFileInfo(launch.applicationID).completeBaseName();
        if (!appID.isEmpty())
            xdg_activation_token_v1_set_app_id(request, appID.toUtf8().constData());
        xdg_activation_token_v1_commit(request);
        // The answer comes with the compositor's next events: one round trip on a local socket.
        const bool answered = m_session.roundtrip();
        xdg_activation_token_v1_destroy(request);
        if (!answered || !token || token->empty())
            return {};
        return {*token, "XDG_ACTIVATION_TOKEN=" + *token};
    }

    // A token that is never used expires on its own.
    void cancel(const StartupSequence&) override {}

private:
    WaylandSession& m_session;
    xdg_activation_v1* m_activation;
};

} // namespace

std::unique_ptr<StartupNotification> StartupNotification::wayland(WaylandSession& session)
{
    auto* activation = static_cast<xdg_activation_v1*>(session.bind(xdg_activation_v1_interface, 1));
    if (!activation)
        return nullptr;
    return std::make_unique<WaylandStartupNotification>(session, activation);
}

} // namespace kv
