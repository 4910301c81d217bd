#pragma once
// The program's own connection to the Wayland compositor, beside the one Qt opens for its
// windows. The Wayland backends (clipboard through data control, typing through a virtual
// keyboard) work through it; the probe reads which protocols the compositor offers from its
// list of globals. The connection is watched from the main thread; requests may be sent from a
// worker (libwayland serialises them), which then flushes.

#include <QObject>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;
class QSocketNotifier;

namespace kv {

class WaylandSession : public QObject {
    Q_OBJECT
public:
    struct Global {
        std::uint32_t name = 0;
        QByteArray interface;
        std::uint32_t version = 0;
    };

    // Connects to `socket` (empty: $WAYLAND_DISPLAY) and reads the compositor's globals. Fails
    // with a sentence when there is no compositor to talk to.
    static std::expected<std::unique_ptr<WaylandSession>, QString> open(const QString& socket = {});
    ~WaylandSession() override;

    wl_display* display() const { return m_display; }
    const std::vector<Global>& globals() const { return m_globals; }
    // The highest version of `interface` the compositor offers, 0 when it offers none.
    std::uint32_t globalVersion(std::string_view interface) const;
    bool hasGlobal(std::string_view interface) const { return globalVersion(interface) != 0; }
    // Binds the first global of `interface` at min(offered, `maxVersion`); null when there is none.
    void* bind(const wl_interface& interface, std::uint32_t maxVersion);
    // The first seat, bound at start; null on a compositor without input (a headless weston).
    wl_seat* seat() const { return m_seat; }

    // Sends what is queued; from any thread.
    void flush();
    // Waits for the compositor to have handled every request sent so far (main thread).
    bool roundtrip();
    bool hasError() const;

private:
    WaylandSession() = default;
    void watch();
    void dispatch();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_reportedError = false;
};

} // namespace kv
