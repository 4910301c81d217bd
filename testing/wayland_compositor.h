#pragma once
// A private headless Wayland compositor for one test: sway (wlroots: layer shell, data control,
// virtual keyboard) or weston (none of these). WAYLAND_DISPLAY (and SWAYSOCK for sway) point at
// it for the fixture's lifetime and are restored afterwards; the compositor is stopped at the
// end. Both refuse to run as root, so a root test starts them as "nobody" in a runtime folder
// of that user; root clients still reach their sockets. Tests skip themselves when the
// compositor is not installed or does not come up.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

namespace kv::testing {

class WaylandCompositor {
public:
    enum class Kind { sway, weston };
    struct Options {
        Kind kind = Kind::sway;
        QString resolution = QStringLiteral("1280x800");
    };
    explicit WaylandCompositor(Options options);
    ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    bool isRunning() const { return m_running; }
    const QString& error() const { return m_error; }
    // The absolute path of the compositor's socket, as WAYLAND_DISPLAY holds it.
    const QString& socket() const { return m_socket; }
    // sway's IPC socket; empty for weston.
    const QString& swaySocket() const { return m_swaySocket; }

    // Runs `program` with `arguments` against the compositor and returns its standard output,
    // or none when it failed or did not end within `deadline`.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
    // `swaymsg -r -t <type>` parsed; empty on failure.
    QByteArray swayMessage(const QString& type, const QString& command = {}) const;

private:
    QTemporaryDir m_base;
    std::unique_ptr<QProcess> m_process;
    bool m_running = false;
    QString m_error;
    QString m_socket;
    QString m_swaySocket;
    std::optional<QByteArray> m_savedDisplay;
    std::optional<QByteArray> m_savedSwaySocket;
};

} // namespace kv::testing
