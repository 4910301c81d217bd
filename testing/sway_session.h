#pragma once
// A headless sway of the test's own (WLR_BACKENDS=headless, no input devices, the pixman
// renderer), in a private runtime folder, with clients started inside it. sway refuses to run as
// root, so under root it runs as nobody; root's clients still reach its sockets. Tests that need
// it skip themselves when sway is not installed or does not come up.

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace kv::testing {

class RigProcess;

class SwaySession {
public:
    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    bool isRunning() const { return !m_socket.isEmpty(); }
    const QString& error() const { return m_error; }
    // $SWAYSOCK and $WAYLAND_DISPLAY of the session.
    const QString& socketPath() const { return m_socket; }
    const QString& waylandDisplay() const { return m_display; }
    QString runtimeDir() const { return m_runtime.path(); }
    // The environment a client of the session gets (XDG_SESSION_TYPE=wayland, no DISPLAY).
    QProcessEnvironment environment() const;

    // Starts a client; it is stopped with the session.
    QProcess* start(const QString& program, const QStringList& arguments);
    // A foot terminal with the app ID and title given, running `command` when given (else a
    // shell that waits).
    QProcess* startTerminal(const QString& appID, const QString& title, const QStringList& command = {});

    // `swaymsg -t <type>` as sway's own client reads it, parsed; none when it fails.
    std::optional<QJsonObject> swaymsgTree() const;
    // The leaf window with the app ID in swaymsg's tree: its container id and its `rect`
    // extended by its title bar, as sway moves it; none while it is not there.
    struct Window {
        qint64 id = 0;
        QRect frame;
        bool focused = false;
        bool floating = false;
    };
    std::optional<Window> window(const QString& appID) const;
    bool swaymsg(const QString& command) const;

private:
    QTemporaryDir m_runtime;
    QProcess m_sway;
    // Ends sway with whatever it started, as the other compositors of the tests end.
    std::unique_ptr<RigProcess> m_rig;
    std::vector<std::unique_ptr<QProcess>> m_clients;
    QString m_socket;
    QString m_display;
    QString m_error;
};

} // namespace kv::testing
