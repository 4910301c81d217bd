#include "testing/wayland_compositor.h"

#include "testing/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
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

void restoreVariable(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

WaylandCompositor::WaylandCompositor(Options options)
    : m_savedDisplay(savedVariable("WAYLAND_DISPLAY")), m_savedSwaySocket(savedVariable("SWAYSOCK"))
{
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
    m_process->setProcessEnvironment(environment);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(m_base.path() + QStringLiteral("/compositor.log"));
    m_process->start(command.takeFirst(), command);
    if (!m_process->waitForStarted(30000)) {
        m_error = program + QStringLiteral(" did not start: ") + m_process->errorString();
        return;
    }
    // sway names its socket itself (the first free wayland-N); weston takes ours.
    const auto findSocket = [&] {
        const QStringList found = QDir(runtime).entryList({options.kind == Kind::sway ? QStringLiteral("wayland-*") : socketName},
                                                          QDir::System | QDir::Files);
        for (const QString& name : found)
            if (!name.endsWith(QLatin1String(".lock")))
                m_socket = runtime + QLatin1Char('/') + name;
        if (options.kind == Kind::sway) {
            const QStringList ipc = QDir(runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
            m_swaySocket = ipc.isEmpty() ? QString() : runtime + QLatin1Char('/') + ipc.first();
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

WaylandCompositor::~WaylandCompositor()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
    }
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
