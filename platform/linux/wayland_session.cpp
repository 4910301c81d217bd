/*
 * Keeps one connection to the Wayland compositor running on Qt's event loop. open() connects,
 * gathers the announced globals in a round trip, binds the seat and starts watching the socket;
 * other code binds its interfaces from the same list. From then on the notifier reads incoming
 * events, and a hook that runs before the loop sleeps handles queued events and sends pending
 * requests. A connection error is final: dispatch() logs it once and stops listening.
 */
#include "platform/linux/wayland_session.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kv {

Q_LOGGING_CATEGORY(lcWayland, "com.kestrova.wayland")

namespace {

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* globals = static_cast<std::vector<WaylandSession::Global>*>(data);
    globals->push_back({name, QByteArray(interface), version});
}

void onGlobalRemove(void* data, wl_registry*, std::uint32_t name)
{
    auto* globals = static_cast<std::vector<WaylandSession::Global>*>(data);
    std::erase_if(*globals, [name](const WaylandSession::Global& g) { return g.name == name; });
}

constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

} // namespace

std::expected<std::unique_ptr<WaylandSession>, QString> WaylandSession::open(const QString& socket)
{
    const QByteArray name = socket.toLocal8Bit();
    // With a null name libwayland falls back to WAYLAND_DISPLAY, then to its default socket.
    wl_display* display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return std::unexpected(QStringLiteral("Couldn't connect to the Wayland compositor (%1).")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
    std::unique_ptr<WaylandSession> session(new WaylandSession);
    session->m_display = display;
    session->m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(session->m_registry, &kRegistryListener, &session->m_globals);
    // The globals arrive as events, so the list is empty until this round trip ends; bind() would
    // find no seat before it.
    if (wl_display_roundtrip(display) < 0)
        return std::unexpected(QStringLiteral("The Wayland compositor closed the connection."));
    session->m_seat = static_cast<wl_seat*>(session->bind(wl_seat_interface, 7));
    session->watch();
    return session;
}

WaylandSession::~WaylandSession()
{
    // The notifier goes before the descriptor it watches is closed, and the proxies before the
    // display they belong to.
    m_notifier.reset();
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

// Returns 0 for an interface that is not announced, so a caller can compare with a minimum version
// directly.
std::uint32_t WaylandSession::globalVersion(std::string_view interface) const
{
    std::uint32_t version = 0;
    for (const Global& global : m_globals)
        if (std::string_view(global.interface.constData(), std::size_t(global.interface.size())) == interface)
            version = std::max(version, global.version);
    return version;
}

// Binds the first global of that name, or returns null; the caller owns the result. The version is
// the lowest of what the compositor offers, the caller handles and the generated code knows: an
// offer of 5 with a maximum of 7 binds at most 5.
void* WaylandSession::bind(const wl_interface& interface, std::uint32_t maxVersion)
{
    for (const Global& global : m_globals)
        if (global.interface == interface.name)
            return wl_registry_bind(m_registry, global.name, &interface,
                                    std::min({global.version, maxVersion, std::uint32_t(interface.version)}));
    return nullptr;
}

void WaylandSession::flush()
{
    wl_display_flush(m_display);
}

// Handlers run inside this call, for events that were already queued too.
bool WaylandSession::roundtrip()
{
    return wl_display_roundtrip(m_display) >= 0;
}

bool WaylandSession::hasError() const
{
    return wl_display_get_error(m_display) != 0;
}

void WaylandSession::watch()
{
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { dispatch(); });
    // Handlers may send requests (a receive, a new source) that must leave before the loop
    // sleeps, and a round trip may have queued events the notifier never sees.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!m_display || hasError())
                return;
            wl_display_dispatch_pending(m_display);
            wl_display_flush(m_display);
        });
    flush();
}

void WaylandSession::dispatch()
{
    if (hasError()) {
        if (!m_reportedError) {
            m_reportedError = true;
            // A dead socket stays readable, so the notifier would otherwise fire without end.
            m_notifier->setEnabled(false);
            qCWarning(lcWayland) << "lost the connection to the Wayland compositor:" << std::strerror(wl_display_get_error(m_display));
        }
        return;
    }
    // Fails while events are still queued, and those must be handled before reading. The socket
    // remains readable, so the notifier fires again for the rest.
    if (wl_display_prepare_read(m_display) != 0) {
        wl_display_dispatch_pending(m_display);
        return;
    }
    // On a connection error the nested dispatch() goes no further than the report above.
    if (wl_display_read_events(m_display) < 0) {
        if (hasError())
            dispatch();
        return;
    }
    wl_display_dispatch_pending(m_display);
}

} // namespace kv
