#pragma once
// A private X server for one test or one test suite: Xvfb on a free display number (it picks
// the number itself through -displayfd) with openbox as window manager. DISPLAY points at it for
// the fixture's lifetime and is restored afterwards; both processes are stopped at the end.
// Tests that need the desktop skip themselves when Xvfb is not installed.

#include "testing/run_temporary_folders.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

struct xcb_connection_t;

namespace kv::testing {

class XServer {
public:
    enum class WindowManager { openbox, i3 };
    struct Options {
        bool windowManager = true;
        QString screen = QStringLiteral("1280x800x24");
        // When given, Xephyr runs inside the Xvfb with these screens joined by Xinerama, and the
        // window manager and DISPLAY are Xephyr's.
        QStringList nestedScreens;
        // i3 tiles what it is not told to float, as tiling window managers do.
        WindowManager manager = WindowManager::openbox;
    };
    XServer() : XServer(Options{}) {}
    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // False when the server did not come up; error() says why.
    bool isRunning() const { return m_xvfb > 0; }
    const QString& error() const { return m_error; }
    // ":N" (Xephyr's when nested).
    const QString& display() const { return m_display; }
    // i3's IPC socket, for i3-msg -s; empty under openbox.
    const QString& i3Socket() const { return m_i3Socket; }
    // The processes that draw the screen and manage its windows (a test may pin them to the
    // processors it keeps busy); -1 for none.
    std::vector<pid_t> processes() const { return {m_xvfb, m_nested, m_wm}; }

private:
    bool startXvfb(const Options& options);
    bool startServer(const QString& program, std::vector<std::string> arguments, pid_t& pid);
    bool startWindowManager(WindowManager manager);
    bool waitForManagedWindows();
    static void stopProcess(pid_t& pid);

    QTemporaryDir m_home{runTemporaryFolderTemplate()}; // the children's home
    pid_t m_xvfb = -1;
    pid_t m_nested = -1;
    pid_t m_wm = -1;
    QString m_display;
    QString m_i3Socket;
    QString m_error;
    std::optional<std::string> m_savedDisplay;
    // The connection that made the window manager's probe window, open while the server runs.
    xcb_connection_t* m_probe = nullptr;
};

} // namespace kv::testing
