/*
 * Runs a headless sway in a temporary runtime folder, starts client programs in it and reads
 * window positions from its IPC tree. The constructor writes a configuration, starts sway, waits
 * for its two sockets and then for an answer over IPC; a failure leaves its text in m_error.
 * Clients join the session through the variables environment() sets, while window() and swaymsg()
 * run the swaymsg tool against m_socket. The destructor ends the clients before the compositor
 * they depend on.
 */
#include "testing/sway_session.h"

#include "testing/event_loop.h"
#include "testing/rig_processes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <QStandardPaths>

#include <unistd.h>

namespace kv::testing {

namespace {

// The setpriv arguments below repeat this number as text, so the two must change together.
constexpr uid_t kNobody = 65534;

// Searches depth first and returns the first node with this app_id, so of several windows sharing
// one only the first is found. Being inside a floating container is passed down to the children.
std::optional<SwaySession::Window> findWindow(const QJsonObject& node, const QString& appID, bool floating)
{
    const QString type = node.value(QStringLiteral("type")).toString();
    if (node.value(QStringLiteral("app_id")).toString() == appID) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        // The title bar's height is added above the node's rectangle: with y 30, height 570 and a
        // title bar of 24, the frame gets y 6 and height 594. Without a title bar the rectangle
        // stays as it is.
        const int title = node.value(QStringLiteral("deco_rect")).toObject().value(QStringLiteral("height")).toInt();
        SwaySession::Window w;
        w.id = node.value(QStringLiteral("id")).toInteger();
        w.frame = QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt() - title,
                        rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt() + title);
        w.focused = node.value(QStringLiteral("focused")).toBool();
        w.floating = floating || type == QLatin1String("floating_con");
        return w;
    }
    // Tiled children are searched before floating ones, so a tiled window wins when both have the
    // app_id.
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            if (auto found = findWindow(child.toObject(), appID, floating || qstrcmp(list, "floating_nodes") == 0))
                return found;
    return std::nullopt;
}

} // namespace

SwaySession::SwaySession()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty()) {
        m_error = QStringLiteral("sway is not installed");
        return;
    }
    const bool root = ::getuid() == 0;
    // A runtime folder is meant to be open to its owner alone. This comes before the change of
    // owner, while the folder still belongs to this process's user.
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (root && ::chown(QFile::encodeName(m_runtime.path()).constData(), kNobody, kNobody) != 0) {
        m_error = QStringLiteral("can't hand the runtime folder to nobody");
        return;
    }
    const QString config = m_runtime.filePath(QStringLiteral("config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write("xwayland disable\n") < 0) {
        m_error = QStringLiteral("can't write sway's configuration");
        return;
    }
    file.close();
    if (root)
        ::chown(QFile::encodeName(config).constData(), kNobody, kNobody);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited values would point sway at the desktop session the test was started from.
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "I3SOCK"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // No screen, input device or GPU is needed: outputs exist in memory only and pixman draws in
    // software.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("HOME"), m_runtime.path());
    m_rig = std::make_unique<RigProcess>(m_sway);
    m_rig->prepare(env);
    m_sway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sway.setStandardOutputFile(QProcess::nullDevice());
    // As root, setpriv switches to the unprivileged user before it runs sway; that is why the
    // folder and the configuration were handed over above.
    if (root)
        m_sway.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                 QStringLiteral("--clear-groups"), QStringLiteral("sway"), QStringLiteral("-c"), config});
    else
        m_sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), config});
    if (!m_sway.waitForStarted(10000)) {
        m_error = QStringLiteral("sway did not start");
        return;
    }
    QString socket, display;
    const bool up = waitUntil(
        [&] {
            const QDir dir(m_runtime.path());
            // Sockets are listed by QDir only with the System filter.
            const QStringList sockets = dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            const QStringList displays = dir.entryList({QStringLiteral("wayland-*")}, QDir::System);
            // Beside the socket "wayland-1" lies "wayland-1.lock", which must not be taken for the
            // display's name.
            for (const QString& d : displays)
                if (!d.endsWith(QLatin1String(".lock")))
                    display = d;
            if (!sockets.isEmpty())
                socket = dir.filePath(sockets.first());
            // Also ends the wait when sway exits, to avoid sitting out the full 30 s. A true
            // result is therefore not yet success, and the state is checked again below.
            return m_sway.state() != QProcess::Running || (!socket.isEmpty() && !display.isEmpty());
        },
        std::chrono::seconds(30));
    if (!up || m_sway.state() != QProcess::Running) {
        m_error = QStringLiteral("sway did not come up");
        return;
    }
    // Set before the next wait, because swaymsgTree() connects through m_socket.
    m_socket = socket;
    m_display = display;
    // Its IPC answers once its configuration ran.
    if (!waitUntil([this] { return swaymsgTree().has_value(); }, std::chrono::seconds(30))) {
        m_error = QStringLiteral("sway's IPC does not answer");
        m_socket.clear();
    }
}

SwaySession::~SwaySession()
{
    for (auto& client : m_clients) {
        client->terminate();
        // Each client gets 5 s to end by itself before it is killed.
        if (!client->waitForFinished(5000)) {
            client->kill();
            client->waitForFinished(2000);
        }
    }
    m_clients.clear();
    // Null when the constructor returned before sway was set up.
    if (m_rig)
        m_rig->stopOrFail("sway");
}

QProcessEnvironment SwaySession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
    env.insert(QStringLiteral("SWAYSOCK"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    return env;
}

// The session owns the process, and the pointer is valid until the session is destroyed. A program
// that fails to start is returned all the same, so callers must look at its state.
QProcess* SwaySession::start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    process->waitForStarted(10000);
    m_clients.push_back(std::move(process));
    return m_clients.back().get();
}

QProcess* SwaySession::startTerminal(const QString& appID, const QString& title, const QStringList& command)
{
    QStringList arguments{QStringLiteral("--app-id=") + appID, QStringLiteral("--title=") + title};
    // A terminal closes when its command ends; without a command, a sleep of one hour keeps the
    // window open.
    arguments << (command.isEmpty() ? QStringList{QStringLiteral("sleep"), QStringLiteral("3600")} : command);
    return start(QStringLiteral("foot"), arguments);
}

// Gives nullopt when swaymsg takes over 10 s, exits with an error or prints something other than a
// JSON object. The constructor relies on this to poll until sway is ready.
std::optional<QJsonObject> SwaySession::swaymsgTree() const
{
    QProcess msg;
    msg.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), m_socket, QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!msg.waitForFinished(10000) || msg.exitCode() != 0)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(msg.readAllStandardOutput());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Fetches a fresh tree at each call. nullopt can mean that there is no such window or that sway
// did not answer.
std::optional<SwaySession::Window> SwaySession::window(const QString& appID) const
{
    const auto tree = swaymsgTree();
    if (!tree)
        return std::nullopt;
    return findWindow(*tree, appID, false);
}

bool SwaySession::swaymsg(const QString& command) const
{
    QProcess msg;
    msg.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), m_socket, command});
    return msg.waitForFinished(10000) && msg.exitCode() == 0;
}

} // namespace kv::testing
