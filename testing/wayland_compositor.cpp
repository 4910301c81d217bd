#include "testing/wayland_compositor.h"

#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/raw_local_client.h"
#include "testing/rig_processes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::testing {

namespace {

std::optional<QByteArray> savedVariable(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

// Whether something listens at the local socket `path` (a bound one not yet listening refuses).
bool acceptsConnections(const QString& path)
{
    const int probe = connectRawLocalClient(path);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

void restoreVariable(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// The program a process runs, as /proc names it; empty when it is gone.
QString executableOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// Whether the process is gone (or a zombie, which runs nothing any more).
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The document portal, which the session bus starts for the desktop portal, mounts its file
// system in the session's runtime folder (`runtime`/doc) and holds it as long as it runs, so
// the folder outlives the test. It is ended first (it unmounts as it goes); a mount it left
// behind is let go.
void releaseDocumentPortal(const QString& runtime)
{
    const QByteArray runtimeVariable = "XDG_RUNTIME_DIR=" + QFile::encodeName(runtime);
    QList<qint64> portals;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(executableOf(pid)).fileName() != QStringLiteral("xdg-document-portal"))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(runtimeVariable))
            portals.append(pid);
    }
    for (const qint64 pid : std::as_const(portals))
        ::kill(pid_t(pid), SIGTERM);
    waitUntil([&] { return std::ranges::all_of(portals, processGone); }, std::chrono::seconds(10));
    for (const qint64 pid : std::as_const(portals))
        if (!processGone(pid))
            ::kill(pid_t(pid), SIGKILL);
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return;
    const QByteArray below = QFile::encodeName(runtime) + '/';
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        // "id parent major:minor root mount-point ..."
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4).startsWith(below) && ::umount2(fields.at(4).constData(), MNT_DETACH) != 0) {
            QProcess unmount;
            unmount.start(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), QFile::decodeName(fields.at(4))});
            unmount.waitForFinished(10000);
        }
    }
}

// How long ago the process started, from /proc (field 22 of its stat, in clock ticks since boot);
// none when it is gone.
std::optional<double> ageOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 19)
        return std::nullopt;
    const double started = fields.at(19).toDouble() / double(::sysconf(_SC_CLK_TCK));
    return uptime.readAll().split(' ').value(0).toDouble() - started;
}

} // namespace

// GNOME Shell 43 starts the input method daemon itself, at its start and again as XWayland
// starts, through a fork whose child runs a script callback before its exec. A type lock another
// of the shell's threads held at the fork leaves that child stuck in the callback for good, and
// the shell, which waits for the exec, stuck with it: a loaded machine meets it at a few starts
// in a hundred, at the start or in the middle of a test. Once the child is gone the shell goes
// on as where the daemon did not start, so a child of the shell that still runs the shell's own
// program seconds after its fork (where it should have run another within milliseconds) is ended.
class WaylandCompositor::StuckForkReaper {
public:
    explicit StuckForkReaper(qint64 shell) : m_shell(shell), m_program(executableOf(shell))
    {
        if (!m_program.isEmpty())
            m_thread = std::thread([this] { run(); });
    }
    ~StuckForkReaper()
    {
        {
            const std::scoped_lock guard(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    StuckForkReaper(const StuckForkReaper&) = delete;
    StuckForkReaper& operator=(const StuckForkReaper&) = delete;

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stop; }))
            for (const qint64 child : children())
                if (executableOf(child) == m_program && ageOf(child).value_or(0) > 5) {
                    ::kill(pid_t(child), SIGKILL);
                    std::cerr << "ended " << child << ", a fork of GNOME Shell stuck before its exec" << std::endl;
                }
    }
    QList<qint64> children() const
    {
        QList<qint64> found;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(m_shell);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray& pid : file.readAll().split(' '))
                    if (pid.trimmed().toLongLong() > 0)
                        found.append(pid.trimmed().toLongLong());
        }
        return found;
    }

    const qint64 m_shell;
    const QString m_program;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

WaylandCompositor::WaylandCompositor(Options options)
    : m_savedDisplay(savedVariable("WAYLAND_DISPLAY")), m_savedSwaySocket(savedVariable("SWAYSOCK"))
{
    if (options.kind == Kind::gnome || options.kind == Kind::kwin) {
        startDesktopShell(options);
        if (m_running)
            qputenv("WAYLAND_DISPLAY", QFile::encodeName(m_socket));
        return;
    }
    const QString program = options.kind == Kind::sway ? QStringLiteral("sway") : QStringLiteral("weston");
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        m_error = program + QStringLiteral(" is not installed");
        return;
    }
    if (!m_base.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString runtime = m_base.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(m_base.path()).constData(), 0755);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QStringList command{executable};
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            m_error = QStringLiteral("no user \"nobody\" to run the compositor as");
            return;
        }
        if (::chown(QFile::encodeName(runtime).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_error = QStringLiteral("could not hand the runtime folder to \"nobody\"");
            return;
        }
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                              QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"), executable};
    }
    const QString socketName = QStringLiteral("wayland-kv");
    if (options.kind == Kind::sway) {
        const QString config = m_base.path() + QStringLiteral("/sway.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("could not write sway's configuration");
            return;
        }
        QStringList lines{QStringLiteral("output HEADLESS-1 resolution %1").arg(options.resolution), QStringLiteral("xwayland disable")};
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        file.close();
        ::chmod(QFile::encodeName(config).constData(), 0644);
        command << QStringLiteral("-c") << config;
    } else {
        const QStringList size = options.resolution.split(QLatin1Char('x'));
        command << QStringLiteral("--backend=headless-backend.so") << QStringLiteral("--socket=") + socketName
                << QStringLiteral("--idle-time=0") << QStringLiteral("--width=") + size.value(0)
                << QStringLiteral("--height=") + size.value(1);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "DISPLAY", "WAYLAND_SOCKET", "I3SOCK"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime + QStringLiteral("/config"));
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_process = std::make_unique<QProcess>();
    m_rig = std::make_unique<RigProcess>(*m_process);
    m_rig->prepare(environment);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(m_base.path() + QStringLiteral("/compositor.log"));
    m_process->start(command.takeFirst(), command);
    if (!m_process->waitForStarted(30000)) {
        m_error = program + QStringLiteral(" did not start: ") + m_process->errorString();
        return;
    }
    // sway names its socket itself (the first free wayland-N); weston takes ours. The file is
    // there from the compositor's bind(), a moment before its listen(): a client connecting in
    // between is refused, which a loaded machine makes last long enough for a test to meet it,
    // so the socket counts once it takes a connection.
    const auto findSocket = [&] {
        const QStringList found = QDir(runtime).entryList({options.kind == Kind::sway ? QStringLiteral("wayland-*") : socketName},
                                                          QDir::System | QDir::Files);
        m_socket.clear();
        for (const QString& name : found) {
            if (name.endsWith(QLatin1String(".lock")))
                continue;
            const QString path = runtime + QLatin1Char('/') + name;
            if (acceptsConnections(path))
                m_socket = path;
        }
        if (options.kind == Kind::sway) {
            const QStringList ipc = QDir(runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
            const QString path = ipc.isEmpty() ? QString() : runtime + QLatin1Char('/') + ipc.first();
            m_swaySocket = !path.isEmpty() && acceptsConnections(path) ? path : QString();
        }
        return !m_socket.isEmpty() && (options.kind != Kind::sway || !m_swaySocket.isEmpty());
    };
    if (!waitUntil([&] { return findSocket() || m_process->state() == QProcess::NotRunning; }, std::chrono::seconds(30)) ||
        m_process->state() == QProcess::NotRunning) {
        QFile log(m_base.path() + QStringLiteral("/compositor.log"));
        log.open(QIODevice::ReadOnly);
        m_error = program + QStringLiteral(" did not come up: ") + QString::fromLocal8Bit(log.readAll().right(600));
        return;
    }
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(m_socket));
    if (!m_swaySocket.isEmpty())
        qputenv("SWAYSOCK", QFile::encodeName(m_swaySocket));
    m_running = true;
}

void WaylandCompositor::startDesktopShell(const Options& options)
{
    const bool gnome = options.kind == Kind::gnome;
    const QString program = gnome ? QStringLiteral("gnome-shell") : QStringLiteral("kwin_wayland");
    QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        m_error = program + QStringLiteral(" is not installed");
        return;
    }
    if (options.sessionBus.isEmpty()) {
        m_error = program + QStringLiteral(" needs a session bus");
        return;
    }
    if (!m_base.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString runtime = m_base.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString socketName = QStringLiteral("wayland-kv");
    const QStringList size = options.resolution.split(QLatin1Char('x'));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "DISPLAY", "WAYLAND_SOCKET", "I3SOCK", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), options.sessionBus);
    // The desktop's own files (settings schemas, its shell's resources), which a test's home hides.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    QStringList arguments;
    if (gnome && ::geteuid() == 0) {
        // Mutter starts XWayland only where the X sockets' folder is root's and open to all, as
        // the system's x11-common makes it at boot; one made first by another program of the run
        // (an XWayland started as another user) leaves GNOME's X11 tests without XWayland.
        struct stat folder {};
        if (::stat("/tmp/.X11-unix", &folder) != 0)
            ::mkdir("/tmp/.X11-unix", 01777);
        if (::stat("/tmp/.X11-unix", &folder) == 0 && (folder.st_uid != 0 || (folder.st_mode & 07777) != 01777)) {
            (void)::chown("/tmp/.X11-unix", 0, 0);
            ::chmod("/tmp/.X11-unix", 01777);
        }
    }
    if (gnome) {
        // GNOME Shell asks logind for the session over the system bus and stops at start when
        // there is none to connect to; an empty bus of its own answers that nothing is there.
        m_systemBus = std::make_unique<QProcess>();
        m_systemBusRig = std::make_unique<RigProcess>(*m_systemBus);
        m_systemBusRig->prepare(environment);
        m_systemBus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        const QString systemBus = busAddressOf(*m_systemBus);
        if (systemBus.isEmpty()) {
            m_error = QStringLiteral("no bus to stand in for the system bus");
            return;
        }
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        if (!options.gnomeDataHome.isEmpty())
            environment.insert(QStringLiteral("XDG_DATA_HOME"), options.gnomeDataHome);
        arguments = {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--wayland-display=") + socketName,
                     QStringLiteral("--virtual-monitor"), options.resolution};
    } else {
        // Debian installs kwin_wayland with a file capability, which a sandbox without that
        // privilege refuses to start; a plain copy of the program runs the same code.
        const QString copy = m_base.path() + QStringLiteral("/bin/kwin_wayland");
        QDir().mkpath(m_base.path() + QStringLiteral("/bin"));
        if (QFile::copy(executable, copy))
            executable = copy;
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        environment.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        environment.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        // KWin finds a program's grants in the desktop entry whose Exec names its path, through
        // the KDE service cache, which is built here as a session's first start builds it.
        // Its data and cache folders are its own home's, not the test's.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), runtime + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), runtime + QStringLiteral("/.cache"));
        // One entry a program, naming each grant it holds.
        QMap<QString, QByteArray> grants;
        for (const QString& granted : options.kwinFakeInputPrograms)
            grants[QFileInfo(granted).canonicalFilePath()] += "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
        for (const QString& granted : options.kwinScreenshotPrograms)
            grants[QFileInfo(granted).canonicalFilePath()] += "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
        int entries = 0;
        for (auto grant = grants.cbegin(); grant != grants.cend(); ++grant) {
            const QString applications = runtime + QStringLiteral("/.local/share/applications");
            QDir().mkpath(applications);
            QFile entry(applications + QStringLiteral("/kv-granted-%1.desktop").arg(entries++));
            if (!entry.open(QIODevice::WriteOnly))
                continue;
            entry.write("[Desktop Entry]\nType=Application\nName=Granted\nNoDisplay=true\nExec=" + QFile::encodeName(grant.key()) + "\n" +
                        grant.value());
        }
        if (!grants.isEmpty()) {
            QProcess cache;
            cache.setProcessEnvironment(environment);
            cache.setStandardOutputFile(QProcess::nullDevice());
            cache.setStandardErrorFile(QProcess::nullDevice());
            cache.start(QStringLiteral("kbuildsycoca5"), {});
            if (!cache.waitForFinished(60000) || cache.exitCode() != 0) {
                m_error = QStringLiteral("kbuildsycoca5 did not build KWin's service cache");
                return;
            }
        }
        arguments = {QStringLiteral("--virtual"), QStringLiteral("--xwayland"), QStringLiteral("--socket"), socketName,
                     QStringLiteral("--width"), size.value(0), QStringLiteral("--height"), size.value(1)};
        if (options.kwinScale != 1)
            arguments << QStringLiteral("--scale") << QString::number(options.kwinScale);
    }
    m_process = std::make_unique<QProcess>();
    m_rig = std::make_unique<RigProcess>(*m_process);
    m_rig->prepare(environment);
    m_process->setStandardOutputFile(m_base.path() + QStringLiteral("/compositor.out"));
    m_process->setStandardErrorFile(m_base.path() + QStringLiteral("/compositor.log"));
    m_process->start(executable, arguments);
    if (!m_process->waitForStarted(30000)) {
        m_error = program + QStringLiteral(" did not start: ") + m_process->errorString();
        return;
    }
    if (gnome)
        m_forkReaper = std::make_unique<StuckForkReaper>(m_process->processId());
    m_socket = runtime + QLatin1Char('/') + socketName;
    // Ready when its socket and XWayland are there, and GNOME Shell's interface has started
    // (it says so on standard error), so that what a test asks it next is answered.
    const auto ready = [&] {
        if (!QFileInfo::exists(m_socket) || xDisplay().isEmpty())
            return false;
        return !gnome || log().contains("GNOME Shell started");
    };
    if (!waitUntil([&] { return ready() || m_process->state() == QProcess::NotRunning; }, std::chrono::seconds(90)) ||
        m_process->state() == QProcess::NotRunning) {
        m_error = program + QStringLiteral(" did not come up: ") + QString::fromLocal8Bit(log().right(600));
        return;
    }
    if (!gnome) {
        // KWin takes its name on the session bus only after its socket and XWayland are up (a
        // loaded run's test asked it 0.5 s after them and found no one): what a test asks KWin
        // over the bus next waits for the name.
        const QString busName = QStringLiteral("kv-kwin-ready-%1").arg(quintptr(this));
        bool named = false;
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(options.sessionBus, busName);
            const auto owned = [&] {
                return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin")).value();
            };
            named = waitUntil([&] { return owned() || m_process->state() == QProcess::NotRunning; }, std::chrono::seconds(60))
                && m_process->state() != QProcess::NotRunning;
        }
        QDBusConnection::disconnectFromBus(busName);
        if (!named) {
            m_error = program + QStringLiteral(" did not take its name on the session bus: ") + QString::fromLocal8Bit(log().right(600));
            return;
        }
    }
    if (gnome && !options.keepGnomeOverview) {
        // GNOME Shell opens on its overview, as at a login; a user's session has left it long
        // before they call the palette, and windows get the keyboard only once it is closed.
        QProcess overview;
        overview.setProcessEnvironment(environment);
        const auto overviewShown = [&] {
            overview.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.gnome.Shell"),
                                                     QStringLiteral("--object-path"), QStringLiteral("/org/gnome/Shell"), QStringLiteral("--method"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive")});
            overview.waitForFinished(10000);
            return overview.readAllStandardOutput().contains("true");
        };
        waitUntil(
            [&] {
                if (!overviewShown())
                    return true;
                overview.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.gnome.Shell"),
                                                         QStringLiteral("--object-path"), QStringLiteral("/org/gnome/Shell"), QStringLiteral("--method"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.gnome.Shell"),
                                                         QStringLiteral("OverviewActive"), QStringLiteral("<false>")});
                overview.waitForFinished(10000);
                return false;
            },
            std::chrono::seconds(30));
    }
    if (gnome && options.gnomeScale != 1 && !applyGnomeScale(environment, options.gnomeScale))
        return;
    m_running = true;
}

bool WaylandCompositor::applyGnomeScale(const QProcessEnvironment& environment, int scale)
{
    // Mutter's display settings, as GNOME's Displays panel changes them: the current state
    // names the configuration's serial, the monitor and its mode, and the monitor is applied
    // again at the new scale (for this session only).
    const auto displayConfig = [&](const QString& method, const QStringList& arguments) -> std::optional<QString> {
        QProcess call;
        call.setProcessEnvironment(environment);
        call.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                                        QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("--object-path"),
                                                        QStringLiteral("/org/gnome/Mutter/DisplayConfig"), QStringLiteral("--method"),
                                                        QStringLiteral("org.gnome.Mutter.DisplayConfig.") + method} +
                                                arguments);
        if (!call.waitForFinished(30000) || call.exitCode() != 0) {
            m_error = QStringLiteral("Mutter's display settings refused ") + method + QStringLiteral(": ") +
                      QString::fromLocal8Bit(call.readAllStandardError());
            return std::nullopt;
        }
        return QString::fromUtf8(call.readAllStandardOutput());
    };
    // "(uint32 2, [(('Meta-0', 'MetaVendor', …), [('2560x1600@60.000', 2560, …"; the logical
    // monitors follow with their scale: "[(0, 0, 1.0, uint32 0, true, …".
    static const QRegularExpression current(QStringLiteral("^\\(uint32 (\\d+), \\[\\(\\('([^']+)'.*?\\[\\('([^']+)'"));
    const std::optional<QString> state = displayConfig(QStringLiteral("GetCurrentState"), {});
    const QRegularExpressionMatch found = state ? current.match(*state) : QRegularExpressionMatch();
    if (!found.hasMatch()) {
        if (state)
            m_error = QStringLiteral("Mutter's display state was not understood: ") + state->left(300);
        return false;
    }
    const QString monitor = QStringLiteral("[(0, 0, %1.0, 0, true, [('%2', '%3', @a{sv} {})])]").arg(scale).arg(found.captured(2), found.captured(3));
    if (!displayConfig(QStringLiteral("ApplyMonitorsConfig"), {found.captured(1), QStringLiteral("1"), monitor, QStringLiteral("@a{sv} {}")}))
        return false;
    const QString applied = QStringLiteral("[(0, 0, %1.0,").arg(scale);
    if (!waitUntil([&] { return displayConfig(QStringLiteral("GetCurrentState"), {}).value_or(QString()).contains(applied); }, std::chrono::seconds(30))) {
        m_error = QStringLiteral("Mutter did not take scale %1").arg(scale);
        return false;
    }
    return true;
}

qint64 WaylandCompositor::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString WaylandCompositor::xDisplay() const
{
    if (!m_process || (m_socket.isEmpty() && m_swaySocket.isEmpty()))
        return {};
    const qint64 compositor = m_process->processId();
    // An X display's lock file names the process that holds it: Mutter itself (it starts
    // XWayland when the first X client connects), or the XWayland that KWin started.
    const QStringList locks = QDir(QStringLiteral("/tmp")).entryList({QStringLiteral(".X*-lock")}, QDir::Files | QDir::Hidden);
    for (const QString& lock : locks) {
        QFile file(QStringLiteral("/tmp/") + lock);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const qint64 server = file.readAll().trimmed().toLongLong();
        if (server == compositor)
            return QLatin1Char(':') + lock.mid(2, lock.size() - 2 - 5);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
        if (server <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the parent follows the closing parenthesis.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == compositor)
            return QLatin1Char(':') + lock.mid(2, lock.size() - 2 - 5);
    }
    return {};
}

QString WaylandCompositor::xAuthority() const
{
    // Mutter and KWin each write one into the session's runtime folder.
    const QDir runtime(m_base.path() + QStringLiteral("/runtime"));
    const QStringList found =
        runtime.entryList({QStringLiteral(".mutter-Xwaylandauth.*"), QStringLiteral("xauth_*")}, QDir::Files | QDir::Hidden);
    return found.isEmpty() ? QString() : runtime.filePath(found.constFirst());
}

QByteArray WaylandCompositor::log() const
{
    QFile file(m_base.path() + QStringLiteral("/compositor.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

WaylandCompositor::~WaylandCompositor()
{
    // The compositor with its XWayland and whatever else it started, the bus standing in for
    // the system's, then the document portal holding a mount in the runtime folder.
    m_forkReaper.reset();
    if (m_rig)
        m_rig->stopOrFail("the compositor");
    if (m_systemBusRig)
        m_systemBusRig->stopOrFail("the stand-in system bus");
    if (m_base.isValid())
        releaseDocumentPortal(m_base.path() + QStringLiteral("/runtime"));
    restoreVariable("WAYLAND_DISPLAY", m_savedDisplay);
    restoreVariable("SWAYSOCK", m_savedSwaySocket);
}

std::optional<QByteArray> WaylandCompositor::run(const QString& program, const QStringList& arguments,
                                                 std::chrono::milliseconds deadline) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    if (!m_swaySocket.isEmpty())
        environment.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(int(deadline.count()))) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QByteArray WaylandCompositor::swayMessage(const QString& type, const QString& command) const
{
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-t"), type};
    if (!command.isEmpty())
        arguments << command;
    return run(QStringLiteral("swaymsg"), arguments).value_or(QByteArray());
}

} // namespace kv::testing
