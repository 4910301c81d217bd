#include "testing/x_server.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

extern char** environ;

namespace kv::testing {
namespace {

// The children get a home of their own: openbox writes its log and session files there, and
// tests never touch the real home.
std::vector<std::string> childEnvironment(const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_STATE_HOME=" + home + "/.local/state");
    return env;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& home,
            int keepFd = -1)
{
    std::vector<std::string> env = childEnvironment(home);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet children: their chatter would only clutter the test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    (void)keepFd; // inherited: it is opened without close-on-exec
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

} // namespace

XServer::XServer(Options options)
{
    if (const char* d = std::getenv("DISPLAY"))
        m_savedDisplay = d;
    if (!startXvfb(options))
        return;
    ::setenv("DISPLAY", m_display.toLocal8Bit().constData(), 1);
    if (options.windowManager && !startWindowManager(options.manager)) {
        stopProcess(m_nested);
        stopProcess(m_xvfb);
        return;
    }
}

XServer::~XServer()
{
    if (m_probe)
        xcb_disconnect(m_probe);
    stopProcess(m_wm);
    stopProcess(m_nested);
    stopProcess(m_xvfb);
    if (m_savedDisplay)
        ::setenv("DISPLAY", m_savedDisplay->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

bool XServer::startXvfb(const Options& options)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    if (!startServer(xvfb, {"-screen", "0", options.screen.toStdString(), "-nolisten", "tcp", "-noreset"}, m_xvfb))
        return false;
    if (options.nestedScreens.isEmpty())
        return true;
    // Xephyr is a client of the Xvfb just started: it draws each of its screens in a window there.
    const QString xephyr = QStandardPaths::findExecutable(QStringLiteral("Xephyr"));
    if (xephyr.isEmpty()) {
        stopProcess(m_xvfb);
        m_error = QStringLiteral("Xephyr is not installed (package xserver-xephyr)");
        return false;
    }
    std::vector<std::string> arguments{"+xinerama", "-nolisten", "tcp", "-noreset"};
    for (const QString& screen : options.nestedScreens) {
        arguments.push_back("-screen");
        arguments.push_back(screen.toStdString());
    }
    ::setenv("DISPLAY", m_display.toLocal8Bit().constData(), 1);
    if (!startServer(xephyr, arguments, m_nested)) {
        stopProcess(m_xvfb);
        return false;
    }
    return true;
}

bool XServer::startServer(const QString& program, std::vector<std::string> arguments, pid_t& pid)
{
    const QString name = QFileInfo(program).fileName();
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = QStringLiteral("pipe failed");
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    arguments.insert(arguments.begin(), {"-displayfd", std::to_string(fds[1])});
    pid = spawn(program.toStdString(), arguments, m_home.path().toStdString(), fds[1]);
    ::close(fds[1]);
    if (pid <= 0) {
        ::close(fds[0]);
        m_error = QStringLiteral("could not start ") + name;
        return false;
    }
    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos)
                break;
        }
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        stopProcess(pid);
        m_error = name + QStringLiteral(" did not report its display");
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromStdString(number);
    return true;
}

bool XServer::startWindowManager(WindowManager manager)
{
    const QString name = manager == WindowManager::i3 ? QStringLiteral("i3") : QStringLiteral("openbox");
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        m_error = name + QStringLiteral(" is not installed");
        return false;
    }
    std::vector<std::string> arguments{"--sm-disable"};
    if (manager == WindowManager::i3) {
        // A configuration of its own: the system's starts a bar and the autostart entries.
        m_i3Socket = m_home.path() + QStringLiteral("/i3.sock");
        const QString config = m_home.path() + QStringLiteral("/i3.config");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)
            || file.write("ipc-socket " + QFile::encodeName(m_i3Socket) + "\nfont pango:monospace 8\n") < 0) {
            m_error = QStringLiteral("could not write i3's configuration");
            return false;
        }
        file.close();
        arguments = {"-c", config.toStdString()};
    }
    m_wm = spawn(program.toStdString(), arguments, m_home.path().toStdString());
    if (m_wm <= 0) {
        m_error = QStringLiteral("could not start ") + name;
        return false;
    }
    // It names itself on the root window early in its start, but a window mapped before the start
    // ends is never managed (the map request is lost and the window stays unmapped), which a
    // loaded machine makes likely: it is ready once a probe window of ours is framed.
    if (waitForManagedWindows())
        return true;
    stopProcess(m_wm);
    m_error = name + QStringLiteral(" did not start");
    return false;
}

bool XServer::waitForManagedWindows()
{
    xcb_connection_t* c = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto clientListAtom = [&] {
        static const char name[] = "_NET_CLIENT_LIST";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }();
    const xcb_window_t probe = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &events);
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    bool framed = false;
    while (!framed && !deadline.hasExpired() && !xcb_connection_has_error(c)) {
        // Mapped again each round: the request of a round that ended unanswered may have been lost.
        xcb_map_window(c, probe);
        xcb_flush(c);
        const QDeadlineTimer round(std::chrono::seconds(3));
        while (!framed && !round.hasExpired() && !xcb_connection_has_error(c)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                framed = framed || (event->response_type & 0x7f) == XCB_REPARENT_NOTIFY;
                std::free(event);
            }
            if (!framed) {
                pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&p, 1, 50);
            }
        }
    }
    // The window manager may still be letting the probe go after its client list is empty (it
    // puts a window it no longer manages back where it found it, and unmaps it). The connection
    // stays open while the server runs, so that the probe's id is never handed to the next client:
    // its first window would be moved and unmapped under a test that had just mapped it.
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    m_probe = c;
    // The tests start from an empty client list, as before the probe.
    bool listEmpty = !framed || clientListAtom == XCB_ATOM_NONE;
    while (!listEmpty && !deadline.hasExpired() && !xcb_connection_has_error(c)) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, clientListAtom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        listEmpty = reply && xcb_get_property_value_length(reply) == 0;
        std::free(reply);
        if (!listEmpty)
            QThread::msleep(20);
    }
    return framed && listEmpty;
}

void XServer::stopProcess(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace kv::testing
