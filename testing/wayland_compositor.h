#pragma once
// A private headless Wayland compositor for one test: sway (wlroots: layer shell, data control,
// virtual keyboard), weston (none of these), GNOME Shell (Mutter, with XWayland) or KWin
// (Plasma's, with XWayland). WAYLAND_DISPLAY (and SWAYSOCK for sway) point at it for the
// fixture's lifetime and are restored afterwards; the compositor is stopped at the end. sway and
// weston refuse to run as root, so a root test starts them as "nobody" in a runtime folder of
// that user; root clients still reach their sockets. GNOME Shell and KWin join the session bus
// the test gives them, as a desktop's do. Tests skip themselves when the compositor is not
// installed or does not come up.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;
class QProcessEnvironment;

namespace kv::testing {

class RigProcess;

class WaylandCompositor {
public:
    enum class Kind { sway, weston, gnome, kwin };
    struct Options {
        Kind kind = Kind::sway;
        QString resolution = QStringLiteral("1280x800");
        // The session bus GNOME Shell and KWin own their names on; required for those two.
        QString sessionBus;
        // GNOME Shell: leave the overview it opens at a login up, as the first minutes of a
        // session have it; closed otherwise, as a session a while after login has it.
        bool keepGnomeOverview = false;
        // KWin: programs granted its fake input (keys), as the installed desktop entry of a
        // program that asks for it is.
        QStringList kwinFakeInputPrograms;
        // GNOME Shell: the virtual monitor's scale, a whole number as GNOME applies it without
        // its experimental fractional scaling; `resolution` stays its size in pixels, so 2 on
        // "2560x1600" gives programs a 1280×800 screen drawn at twice the density.
        int gnomeScale = 1;
        // KWin: the output's scale, fractional as Plasma's display settings offer (1.5 at
        // 1280x800 is an output of 1920x1200 pixels); `resolution` is its size in logical pixels.
        double kwinScale = 1;
        // KWin: programs granted its screenshots (org.kde.KWin.ScreenShot2), as the installed
        // desktop entry of a program that asks for them is.
        QStringList kwinScreenshotPrograms;
        // GNOME Shell: the data folder it reads desktop entries from, as the programs of a real
        // session share it with the desktop; its own home's when empty.
        QString gnomeDataHome;
    };
    explicit WaylandCompositor(Options options);
    ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    bool isRunning() const { return m_running; }
    const QString& error() const { return m_error; }
    // The absolute path of the compositor's socket, as WAYLAND_DISPLAY holds it.
    const QString& socket() const { return m_socket; }
    // sway's IPC socket; empty for the others.
    const QString& swaySocket() const { return m_swaySocket; }
    // The X display of the compositor's XWayland (":3"), once it runs; empty for sway and weston.
    QString xDisplay() const;
    // The cookie file XWayland's clients name in XAUTHORITY; empty where there is none.
    QString xAuthority() const;
    // Everything the compositor wrote to its standard error so far (KWin's scripts print there).
    QByteArray log() const;
    // The compositor's process: a test stops it (SIGSTOP) to hold back its answers a while.
    qint64 processId() const;

    // Runs `program` with `arguments` against the compositor and returns its standard output,
    // or none when it failed or did not end within `deadline`.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
    // `swaymsg -r -t <type>` parsed; empty on failure.
    QByteArray swayMessage(const QString& type, const QString& command = {}) const;

private:
    class StuckForkReaper;
    void startDesktopShell(const Options& options);
    bool applyGnomeScale(const QProcessEnvironment& environment, int scale);

    QTemporaryDir m_base;
    std::unique_ptr<QProcess> m_process;
    bool m_running = false;
    QString m_error;
    QString m_socket;
    QString m_swaySocket;
    std::unique_ptr<QProcess> m_systemBus;
    std::unique_ptr<RigProcess> m_rig;
    std::unique_ptr<RigProcess> m_systemBusRig;
    // GNOME Shell's: ends the shell's forks that hang before their exec.
    std::unique_ptr<StuckForkReaper> m_forkReaper;
    std::optional<QByteArray> m_savedDisplay;
    std::optional<QByteArray> m_savedSwaySocket;
};

} // namespace kv::testing
