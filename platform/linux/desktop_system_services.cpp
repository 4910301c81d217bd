/*
 * Carries out desktop-wide actions (locking, power, logging out, display sleep, media keys,
 * appearance, Trash, disks, Bluetooth, notifications) by asking services over D-Bus or by running
 * small command-line tools. An action runs to its end on the calling thread and gives back a value
 * or an error text meant for the user. On the D-Bus side the usual path is to check that the
 * service has an owner, send a blocking call, then judge the reply by its message type. Where a
 * service can accept a request without acting on it, as with locking or Bluetooth power, the code
 * polls the resulting state before it reports success. The object's one piece of state is the
 * Trash folder, so actions need no particular order among themselves.
 */
#include "platform/system_services.h"

#include "platform/linux/sway_ipc.h"
#include "platform/process.h"
#include "platform/web_link.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>
#include <cstring>

namespace kv {
namespace {

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

// Bounds a single D-Bus call, not a whole action: an action that makes several calls can hold its
// thread for several times this long.
constexpr int kCallTimeoutMs = 10000;
// How long a screen locker may take to report the session locked after logind asked it to.
constexpr std::chrono::seconds kLockerAnswerTime{5};

// The translation context is fixed, so sentences here are looked up under that one name in the
// catalogues; with another context they would appear untranslated.
QString tr(const char* text) { return QCoreApplication::translate("SystemActionRunner", text); }

// sway runs no session manager, screen locker or display sleep of its own; what to use instead
// is said in its words.
bool underSway() { return SwayIpc::socketPathFromEnvironment().has_value(); }

// Sends one method call and waits for the answer. Failure, including a timeout, comes back as a
// message whose type is not ReplyMessage, so callers must test the type before they trust the
// arguments.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Lets the service ask the user for authorization, for example through a polkit dialog.
    // Without the flag, an action that needs such a confirmation is refused outright.
    message.setInteractiveAuthorizationAllowed(true);
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

// The order of the tests matters: interface() is null on a bus that is not connected. A failed
// query yields false, and so does a service that could be started on demand but has no owner at
// the moment.
bool hasOwner(const QDBusConnection& bus, const QString& service)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

// The message part of a D-Bus error is optional, so an error without one is shown by its name,
// such as org.freedesktop.DBus.Error.NoReply.
QString errorText(const QDBusMessage& reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

// Fetches a service's whole object tree in one call, as object path, then interface name, then
// properties. The result is a snapshot: later changes in the service do not reach it, which is why
// the disk code fetches it again to learn the present state.
std::expected<ManagedObjects, QString> managedObjects(const QDBusConnection& bus, const QString& service, const QString& path)
{
    // A static local is initialized once, on the first call, and C++ makes that initialization
    // thread-safe, so the types are registered a single time however often this function runs.
    static const bool registered = [] {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    (void)registered;
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                    QStringLiteral("GetManagedObjects"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::unexpected(errorText(reply));
    ManagedObjects objects;
    // QtDBus does not unpack nested containers by itself; the argument arrives still marshalled as
    // a QDBusArgument, and the stream operator decodes it into the map.
    reply.arguments().first().value<QDBusArgument>() >> objects;
    return objects;
}

// Set takes two strings and a variant. The value is wrapped in QDBusVariant to produce that
// signature; a bare bool would travel as a boolean and not match the method.
std::expected<void, QString> setProperty(const QDBusConnection& bus, const QString& service, const QString& path,
                                         const QString& interface, const QString& name, const QVariant& value)
{
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                                    {interface, name, QVariant::fromValue(QDBusVariant(value))});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::unexpected(errorText(reply));
    return {};
}

// gsettings as the desktop's own settings tool: the schema may not exist on this desktop.
constexpr int kGsettingsSeconds = 10;
// Runs gsettings once and returns its output without the final newline. The text keeps gsettings'
// own notation: a string value comes with its quotes, as 'prefer-dark', while a boolean is a plain
// true or false. Callers that compare the result depend on this.
std::expected<QString, QString> gsettings(const std::vector<std::string>& arguments)
{
    ProcessSpec spec;
    spec.executable = "gsettings";
    spec.arguments = arguments;
    CaptureLimits limits;
    limits.timeLimit = std::chrono::seconds(kGsettingsSeconds);
    limits.outputCap = 64 * 1024;
    auto run = runCaptured(spec, limits);
    if (!run)
        return std::unexpected(tr("gsettings could not start: %1").arg(QString::fromStdString(run.error().message())));
    // A run stopped at its time limit did not exit by itself: its signal is no status to show.
    if (run->timedOut)
        return std::unexpected(tr("gsettings did not answer within %1 seconds.").arg(kGsettingsSeconds));
    // gsettings' own explanation from its error output is preferred. The exit status is shown just
    // when that output is blank, for example "gsettings exited with status 1."
    if (!run->status.succeeded()) {
        const QString error = QString::fromUtf8(run->errorOutput).trimmed();
        return std::unexpected(error.isEmpty() ? tr("gsettings exited with status %1.").arg(run->status.code) : error);
    }
    return QString::fromUtf8(run->output).trimmed();
}

// A failing list-keys, whether from an unknown schema or a missing gsettings, is turned into
// false, so callers show their own "no such setting" sentence instead of a technical error. The
// comparison is by whole line: a key named show-hidden-extra would not pass for show-hidden.
std::expected<bool, QString> hasSchemaKey(const char* schema, const char* key)
{
    auto keys = gsettings({"list-keys", schema});
    if (!keys)
        return false;
    return keys->split(u'\n').contains(QString::fromLatin1(key));
}

// Removes one entry of the Trash: a folder's contents first, never through a symbolic link
// (a link is removed as itself, its target untouched).
bool removeEntry(int parent, const char* name)
{
    // Names are resolved relative to the open parent folder, not through a full path, so renaming
    // a folder higher up during the walk cannot redirect the deletion.
    struct stat status {};
    // An entry that has vanished already counts as removed, since the wanted state is reached; any
    // other stat error is a failure.
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // This branch takes files, symbolic links, sockets and whatever else is not a folder; a link
    // to a folder lands here too because the stat above did not follow it.
    if (!S_ISDIR(status.st_mode))
        return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    // The entry may have been replaced since the stat. With O_NOFOLLOW and O_DIRECTORY the open
    // fails if the name is now a link or a file, and the walk does not leave the Trash.
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    // On success the listing owns the descriptor and closedir() closes it; it must be closed by
    // hand only when fdopendir() fails.
    DIR* listing = fdopendir(folder);
    if (!listing) {
        close(folder);
        return false;
    }
    // Collects failures from the entries below, so that one failure does not stop the rest of the
    // folder from being emptied.
    bool ok = true;
    // Owner write permission on the folder itself, so a read-only folder in the Trash empties.
    fchmod(folder, status.st_mode | S_IRWXU);
    while (dirent* entry = readdir(listing)) {
        // Skipping these two is essential: following ".." would climb out of the folder being
        // deleted, and "." would recurse into the same folder again.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The recursive call stands before "&& ok" on purpose. If the second of three entries
        // fails, ok is false but the third is still attempted; the other way round,
        // short-circuiting would skip it.
        ok = removeEntry(dirfd(listing), entry->d_name) && ok;
    }
    closedir(listing);
    // A folder can be removed only once it is empty, so this comes after the loop.
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

// Hidden brings in names that start with a dot, and System brings in broken links and sockets;
// without them such items would stay in the Trash unnoticed. A folder that does not exist gives an
// empty list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class DesktopSystemServices final : public SystemServices {
public:
    explicit DesktopSystemServices(QString trashFolder) : m_trash(std::move(trashFolder)) {}

    // Tries the session's screen saver service first and logind second. The first route trusts the
    // reply; the second needs proof, because logind's reply says nothing about a locker.
    std::expected<void, QString> lockScreen() override
    {
        const QDBusConnection session = QDBusConnection::sessionBus();
        const QString saver = QStringLiteral("org.freedesktop.ScreenSaver");
        if (hasOwner(session, saver)) {
            const QDBusMessage reply = call(session, saver, QStringLiteral("/org/freedesktop/ScreenSaver"), saver, QStringLiteral("Lock"));
            // An error here is not reported: it falls through to logind, which may still reach a
            // locker.
            if (reply.type() == QDBusMessage::ReplyMessage)
                return {};
        }
        const QDBusConnection system = QDBusConnection::systemBus();
        if (!hasOwner(system, logind()))
            return std::unexpected(underSway() ? tr("Screen locking is unavailable on this computer. sway locks with swaylock: bind it "
                                                    "to a key in ~/.config/sway/config (bindsym $mod+l exec swaylock).")
                                               : tr("Screen locking is unavailable on this computer: no screen saver service in this session "
                                                    "took the request and logind isn't running. Lock it from your desktop's menu, or install "
                                                    "and start a screen locker such as light-locker."));
        // logind's name for the session this program runs in.
        const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
        const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
        const QDBusMessage reply = call(system, logind(), sessionPath, sessionInterface, QStringLiteral("Lock"));
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(tr("The screen could not be locked: %1").arg(errorText(reply)));
        // logind only passes the request on to whatever screen locker listens, and answers even
        // when none does; the session counts as locked once a locker has said so.
        const auto deadline = std::chrono::steady_clock::now() + kLockerAnswerTime;
        // The state is read before the deadline is tested, so at least one query is made and a
        // session that is already locked returns at once. With a 100 ms pause there are at most
        // about 50 queries in five seconds. The deadline is tested between calls, so a slow call
        // can carry the wait past it.
        for (;;) {
            const QDBusMessage hint = call(system, logind(), sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"), {sessionInterface, QStringLiteral("LockedHint")});
            // Get returns its result inside a variant, hence the two layers to unwrap. A failed
            // query is treated like "not locked yet" and tried again until the deadline.
            if (hint.type() == QDBusMessage::ReplyMessage && !hint.arguments().isEmpty()
                && hint.arguments().first().value<QDBusVariant>().variant().toBool())
                return {};
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            QThread::msleep(100);
        }
        if (underSway())
            return std::unexpected(tr("No screen locker answered, so the screen is not locked. sway locks with swaylock: have "
                                      "swayidle start it when the session is to be locked (swayidle -w lock swaylock)."));
        return std::unexpected(tr("No screen locker answered, so the screen is not locked. Lock it from your desktop's menu, "
                                  "or install a screen locker such as light-locker."));
    }

    // Asks logind whether the action is permitted before requesting it, so that a refusal can be
    // told in a plain sentence for that action.
    std::expected<void, QString> power(Power what) override
    {
        const QDBusConnection system = QDBusConnection::systemBus();
        if (!hasOwner(system, logind()))
            return std::unexpected(tr("The login manager (systemd-logind) is not available."));
        // Whatever is neither suspend nor reboot becomes PowerOff, and the refusal sentences below
        // choose the same way. A new value of Power needs its own branch in both places, or it
        // would shut the computer down.
        const QString verb = what == Power::suspend ? QStringLiteral("Suspend")
                             : what == Power::reboot ? QStringLiteral("Reboot")
                                                     : QStringLiteral("PowerOff");
        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        const QString path = QStringLiteral("/org/freedesktop/login1");
        // The query's name is built from the verb, so Suspend is preceded by CanSuspend.
        const QDBusMessage can = call(system, logind(), path, manager, QStringLiteral("Can") + verb);
        // An error reply may carry no usable argument; value(0) then gives an empty variant
        // instead of reading past the end of the list.
        const QString answer = can.arguments().value(0).toString();
        // "challenge" means that the user must authenticate first. It is accepted because the real
        // call below permits an interactive prompt.
        if (can.type() != QDBusMessage::ReplyMessage || (answer != u"yes" && answer != u"challenge"))
            return std::unexpected(what == Power::suspend  ? tr("This computer is not allowed to sleep.")
                                   : what == Power::reboot ? tr("This computer is not allowed to restart.")
                                                           : tr("This computer is not allowed to shut down."));
        // The argument is logind's "interactive" flag, which allows it to have the user asked for
        // authorization.
        const QDBusMessage reply = call(system, logind(), path, manager, verb, {true});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(errorText(reply));
        return {};
    }

    std::expected<void, QString> logOut() override
    {
        // The desktop's own session manager, which lets applications ask to save; never
        // logind's termination of the session, which would kill them.
        const QDBusConnection session = QDBusConnection::sessionBus();
        struct Manager {
            const char *service, *path, *interface, *method;
            QVariantList arguments;
        };
        // Argument types are part of the D-Bus signature: 0u is sent as an unsigned integer, and a
        // plain 0 would go out as a signed one and not match. Keep the suffix when adding an
        // entry.
        const Manager managers[] = {
            {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Logout", {0u}},
            {"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout", {}},
            {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.SessionManager", "Logout", {false, true}},
            {"org.mate.SessionManager", "/org/mate/SessionManager", "org.mate.SessionManager", "Logout", {0u}},
            {"org.cinnamon.SessionManager", "/org/cinnamon/SessionManager", "org.cinnamon.SessionManager", "Logout", {0u}},
            {"org.lxqt.session", "/LXQtSession", "org.lxqt.session", "logout", {}},
        };
        // The first manager found on the bus decides the outcome. If it refuses, its error is
        // returned and no later entry is tried.
        for (const Manager& m : managers) {
            if (!hasOwner(session, QString::fromLatin1(m.service)))
                continue;
            const QDBusMessage reply = call(session, QString::fromLatin1(m.service), QString::fromLatin1(m.path),
                                            QString::fromLatin1(m.interface), QString::fromLatin1(m.method), m.arguments);
            if (reply.type() != QDBusMessage::ReplyMessage)
                return std::unexpected(errorText(reply));
            return {};
        }
        if (underSway())
            return std::unexpected(tr("sway has no session manager that could let programs save before they close. Leave sway "
                                      "with its exit binding (Super+Shift+E in its default configuration) or swaymsg exit."));
        return std::unexpected(tr("Log Out needs the desktop's session manager, and none is running."));
    }

    std::expected<void, QString> sleepDisplays() override
    {
        // xset reaches only XWayland, which has no displays to put to sleep; sway's own command
        // would leave them dark until told otherwise, with nothing here to hear the next key.
        if (underSway())
            return std::unexpected(tr("On sway, displays sleep through swayidle, which wakes them at the next key press: "
                                      "swayidle timeout 300 'swaymsg \"output * dpms off\"' resume 'swaymsg \"output * dpms on\"'."));
        // xset talks to the X server, which itself wakes the displays at the next input, so
        // nothing has to stay running here to turn them on again.
        ProcessSpec spec;
        spec.executable = "xset";
        spec.arguments = {"dpms", "force", "off"};
        CaptureLimits limits;
        limits.timeLimit = std::chrono::seconds(5);
        auto run = runCaptured(spec, limits);
        // A missing program is told apart from other start failures, because the user can cure it
        // by installing a package.
        if (!run && run.error() == std::errc::no_such_file_or_directory)
            return std::unexpected(tr("Sleep Displays needs the xset program, which is not installed (Debian package "
                                      "x11-xserver-utils)."));
        if (!run)
            return std::unexpected(tr("xset could not start: %1").arg(QString::fromStdString(run.error().message())));
        if (!run->status.succeeded())
            return std::unexpected(tr("The displays could not be put to sleep: this desktop has no display power control."));
        return {};
    }

    // Unlike locking, this has no second route: without the screen saver service the action fails.
    std::expected<void, QString> showScreenSaver() override
    {
        const QDBusConnection session = QDBusConnection::sessionBus();
        const QString saver = QStringLiteral("org.freedesktop.ScreenSaver");
        if (!hasOwner(session, saver))
            return std::unexpected(tr("The screen saver could not be found."));
        const QDBusMessage reply = call(session, saver, QStringLiteral("/org/freedesktop/ScreenSaver"), saver,
                                        QStringLiteral("SetActive"), {true});
        // SetActive answers with a boolean, so a proper reply can still mean refusal. A reply
        // without an argument reads as false and is refused as well.
        if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool())
            return std::unexpected(tr("The screen saver could not be started."));
        return {};
    }

    // Finds players by their bus names, picks one and sends it a single command.
    std::expected<void, QString> mediaKey(MediaKey key) override
    {
        const QDBusConnection session = QDBusConnection::sessionBus();
        // interface() is used directly below and is null without a connection, so both are tested
        // first.
        if (!session.isConnected() || !session.interface())
            return std::unexpected(tr("No media player is running."));
        const QStringList names = session.interface()->registeredServiceNames().value();
        QStringList players;
        for (const QString& name : names)
            if (name.startsWith(u"org.mpris.MediaPlayer2."))
                players << name;
        if (players.isEmpty())
            return std::unexpected(tr("No media player is running."));
        // The player that is playing, else the first one.
        QString chosen = players.first();
        // With one player paused and a second playing, the second is chosen. With both paused the
        // first stays chosen, so that play/pause can resume it.
        for (const QString& player : players) {
            const QDBusMessage status =
                call(session, player, QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"), {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus")});
            // A player that does not answer yields an empty string through this chain of defaults;
            // it is passed over, not treated as an error.
            if (status.arguments().value(0).value<QDBusVariant>().variant().toString() == u"Playing") {
                chosen = player;
                break;
            }
        }
        // The last branch takes whatever is neither playPause nor next, so a new MediaKey value
        // would act as Previous until it has its own case.
        const QString method = key == MediaKey::playPause ? QStringLiteral("PlayPause")
                               : key == MediaKey::next    ? QStringLiteral("Next")
                                                          : QStringLiteral("Previous");
        const QDBusMessage reply = call(session, chosen, QStringLiteral("/org/mpris/MediaPlayer2"),
                                        QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(errorText(reply));
        return {};
    }

    // Returns the state after the switch: true when dark is now preferred.
    std::expected<bool, QString> toggleDarkAppearance() override
    {
        if (!hasSchemaKey("org.gnome.desktop.interface", "color-scheme").value_or(false))
            return std::unexpected(tr("This desktop has no appearance setting Kestrova can change."));
        auto current = gsettings({"get", "org.gnome.desktop.interface", "color-scheme"});
        if (!current)
            return std::unexpected(current.error());
        // The value is printed with quotes, so this searches inside the text instead of comparing
        // it whole. 'default' and 'prefer-light' both count as not dark and turn to prefer-dark;
        // switching back always writes default, so an earlier prefer-light is not restored.
        const bool dark = !current->contains(u"prefer-dark");
        if (auto set = gsettings({"set", "org.gnome.desktop.interface", "color-scheme", dark ? "prefer-dark" : "default"}); !set)
            return std::unexpected(set.error());
        return dark;
    }

    std::expected<bool, QString> toggleHiddenFiles() override
    {
        if (!hasSchemaKey("org.gtk.Settings.FileChooser", "show-hidden").value_or(false))
            return std::unexpected(tr("This desktop has no hidden-files setting Kestrova can change."));
        auto current = gsettings({"get", "org.gtk.Settings.FileChooser", "show-hidden"});
        if (!current)
            return std::unexpected(current.error());
        // A boolean is printed without quotes, so a whole comparison works: "true" gives false as
        // the new state, and "false" gives true.
        const bool shown = *current != u"true";
        if (auto set = gsettings({"set", "org.gtk.Settings.FileChooser", "show-hidden", shown ? "true" : "false"}); !set)
            return std::unexpected(set.error());
        // A successful exit of the set command is not taken as proof; the key is read back and
        // must hold the requested value before the new state is reported.
        auto check = gsettings({"get", "org.gtk.Settings.FileChooser", "show-hidden"});
        if (!check || (*check == u"true") != shown)
            return std::unexpected(tr("The desktop did not save the requested setting."));
        return shown;
    }

    std::expected<void, QString> openTrash() override
    {
        const QDBusConnection session = QDBusConnection::sessionBus();
        const QString manager = QStringLiteral("org.freedesktop.FileManager1");
        if (hasOwner(session, manager)) {
            // ShowFolders takes a list of URIs and a startup identifier, which is left empty. An
            // error falls through to xdg-open below.
            const QDBusMessage reply = call(session, manager, QStringLiteral("/org/freedesktop/FileManager1"), manager,
                                            QStringLiteral("ShowFolders"), {QStringList{QStringLiteral("trash:///")}, QString()});
            if (reply.type() == QDBusMessage::ReplyMessage)
                return {};
        }
        // xdg-open runs the file manager in its own foreground where the desktop is not one it
        // knows (sway, say), and ends only with it: a run that still goes after a moment has
        // opened the Trash. In a session of its own, the file manager outlives this program, and
        // nothing here waits on a pipe it holds.
        ProcessSpec spec;
        spec.executable = "setsid";
        // setsid may fork to obtain a new session. With --wait it then stays until the program
        // ends and passes on its exit status, which the checks of codes 3 and 127 below rely on.
        spec.arguments = {"--wait", "--", "xdg-open", "trash:///"};
        spec.standardOutput = ProcessSpec::Stream::null;
        spec.standardError = ProcessSpec::Stream::null;
        auto started = ChildProcess::spawn(spec);
        if (!started)
            return std::unexpected(tr("The file manager could not open the Trash."));
        // Shared ownership is needed because the waiting thread below may outlive this call and
        // must keep the child object alive.
        std::shared_ptr<ChildProcess> child = std::move(*started);
        const auto status = child->waitFor(std::chrono::seconds(2));
        // No status after two seconds means the file manager is still running. The detached thread
        // waits for its end, so that the finished process is collected and does not linger as a
        // zombie.
        if (!status) {
            std::thread([child] { child->wait(); }).detach();
            return {};
        }
        if (status->succeeded())
            return {};
        // 3: xdg-open found no program for folders; 127: setsid found no xdg-open to run.
        if (!status->signaled && status->code == 3)
            return std::unexpected(noFileManagerSentence());
        if (!status->signaled && status->code == 127)
            return std::unexpected(tr("xdg-open, which opens folders on this desktop, is not installed. Install the xdg-utils package."));
        return std::unexpected(tr("The file manager could not open the Trash (xdg-open ended with status %1).").arg(status->code));
    }

    // Deletes what the Trash holds when the listing is made and returns the number of top-level
    // items; a folder counts as one, whatever it contains.
    std::expected<int, QString> emptyTrash() override
    {
        const QString files = m_trash + QStringLiteral("/files");
        const QStringList items = entriesOf(files);
        // This comes before the folder is opened, so a Trash that was never created counts as
        // empty and not as an error.
        if (items.isEmpty())
            return 0;
        const int folder = open(QFile::encodeName(files).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return std::unexpected(tr("The Trash could not be emptied."));
        QStringList failed;
        // Works through the names listed above; an item that fails is noted and the remaining ones
        // are still tried.
        for (const QString& item : items) {
            // The .trashinfo record, which holds an item's original place, goes only after the
            // item itself. An item that could not be deleted keeps its record and can still be
            // restored.
            if (removeEntry(folder, QFile::encodeName(item).constData()))
                QFile::remove(m_trash + QStringLiteral("/info/") + item + QStringLiteral(".trashinfo"));
            else
                failed << item;
        }
        close(folder);
        // This is a cache of folder sizes that is out of date after any deletion, so it is dropped
        // even when some items failed.
        QFile::remove(m_trash + QStringLiteral("/directorysizes"));
        if (!failed.isEmpty())
            return std::unexpected(tr("Some items could not be deleted from the Trash:\n\n%1").arg(failed.join(u'\n')));
        return int(items.size());
    }

    // Works in two passes: the first groups the mounted filesystems of removable drives by drive,
    // the second unmounts each group and ejects its drive. The result counts disks, not
    // filesystems, so a stick with two mounted partitions adds one.
    std::expected<int, QString> ejectAllDisks() override
    {
        const QDBusConnection system = QDBusConnection::systemBus();
        const QString udisks = QStringLiteral("org.freedesktop.UDisks2");
        const QString root = QStringLiteral("/org/freedesktop/UDisks2");
        if (!hasOwner(system, udisks))
            return std::unexpected(tr("Disk ejection needs UDisks2, and it isn't running."));
        auto objects = managedObjects(system, udisks, root);
        if (!objects)
            return std::unexpected(objects.error());
        const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
        const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
        const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
        // MountPoints is a list of byte strings, as file paths need not be valid text. An object
        // without the filesystem interface gives an empty list.
        const auto mountsOf = [&](const InterfaceMap& interfaces) {
            return qdbus_cast<QList<QByteArray>>(interfaces.value(filesystemInterface).value(QStringLiteral("MountPoints")));
        };
        // A disk is ejected as a whole: every mounted filesystem of it is unmounted first, and
        // the drive is ejected once, after the last of them.
        struct Disk {
            QString drivePath;
            bool ejectable = false;
            std::vector<std::pair<QDBusObjectPath, QString>> filesystems; // object, name shown
        };
        std::vector<Disk> disks;
        for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
            const InterfaceMap& interfaces = it.value();
            // The tree also holds drives, jobs and partitions without a usable filesystem; a
            // candidate needs both interfaces.
            if (!interfaces.contains(filesystemInterface) || !interfaces.contains(blockInterface))
                continue;
            const QVariantMap block = interfaces.value(blockInterface);
            // UDisks2 marks devices that belong to the system or should be hidden from users;
            // these must never be unmounted here.
            if (block.value(QStringLiteral("HintSystem")).toBool() || block.value(QStringLiteral("HintIgnore")).toBool())
                continue;
            const auto mounts = mountsOf(interfaces);
            if (mounts.isEmpty())
                continue;
            const QString drivePath = qdbus_cast<QDBusObjectPath>(block.value(QStringLiteral("Drive"))).path();
            // A block device without a drive, such as a loop device, has "/" as its drive path. An
            // empty path is mapped to the same value. The lookup then finds no drive properties,
            // so neither flag below is set and the device is skipped.
            const QVariantMap driveProperties =
                objects->value(QDBusObjectPath(drivePath.isEmpty() ? QStringLiteral("/") : drivePath)).value(driveInterface);
            const bool ejectable = driveProperties.value(QStringLiteral("Ejectable")).toBool();
            // Either flag is enough: a memory card may be removable without being ejectable. Fixed
            // internal drives have neither and are left alone.
            if (!driveProperties.value(QStringLiteral("Removable")).toBool() && !ejectable)
                continue;
            // Takes the last part of the first mount point for messages: /media/usb/STICK gives
            // STICK, and a trailing slash is ignored.
            const QString name = QString::fromUtf8(mounts.first()).section(u'/', -1, -1, QString::SectionSkipEmpty);
            // The drive path is the identity of a disk. Two partitions of one stick share it and
            // end up in the same entry, so the drive is not ejected while the other partition is
            // still mounted.
            auto disk = std::find_if(disks.begin(), disks.end(), [&](const Disk& d) { return d.drivePath == drivePath; });
            if (disk == disks.end())
                disk = disks.insert(disks.end(), Disk{drivePath, ejectable, {}});
            disk->filesystems.emplace_back(it.key(), name);
        }
        // Whether a filesystem is still mounted now; when the service cannot say, it is.
        const auto stillMounted = [&](const QDBusObjectPath& path) {
            // Fetches the tree afresh, because the one above dates from before any unmounting.
            // When the fetch fails the filesystem is assumed mounted, which avoids reporting a
            // disk as released on no evidence.
            const auto now = managedObjects(system, udisks, root);
            return !now || (now->contains(path) && !mountsOf(now->value(path)).isEmpty());
        };
        int ejected = 0;
        QStringList refusals;
        for (const Disk& disk : disks) {
            bool unmounted = false, refused = false;
            for (const auto& [path, name] : disk.filesystems) {
                // Gone already, with another filesystem of the same disk or by the user's hand.
                if (!stillMounted(path))
                    continue;
                const QDBusMessage unmount = call(system, udisks, path.path(), filesystemInterface, QStringLiteral("Unmount"), {QVariantMap{}});
                // An error reply is forgiven if the filesystem is in fact gone, for instance
                // because somebody else unmounted it meanwhile. That extra query is made only
                // after an error.
                if (unmount.type() == QDBusMessage::ReplyMessage || !stillMounted(path)) {
                    unmounted = true;
                    continue;
                }
                refusals << name + QStringLiteral(": ") + errorText(unmount);
                refused = true;
            }
            // One refusal keeps the whole disk from being ejected or counted, though its other
            // filesystems stay unmounted. A disk whose filesystems had all gone beforehand is not
            // counted either, as nothing was done for it.
            if (!unmounted || refused)
                continue;
            ++ejected;
            // A drive that is removable but not ejectable is finished once unmounted. The count
            // rests on the unmounting, so the reply to Eject does not change it.
            if (disk.ejectable)
                call(system, udisks, disk.drivePath, driveInterface, QStringLiteral("Eject"), {QVariantMap{}});
        }
        // Refusals take precedence over the count: if two disks were released and a third refused,
        // the caller gets the error text, not 2.
        if (!refusals.isEmpty())
            return std::unexpected(tr("Some disks could not be ejected:\n\n%1").arg(refusals.join(u'\n')));
        return ejected;
    }

    // Switches the first adapter found and returns its new power state. The map is sorted by
    // object path, so /org/bluez/hci0 comes before /org/bluez/hci1, and further adapters are not
    // touched.
    std::expected<bool, QString> toggleBluetooth() override
    {
        const QDBusConnection system = QDBusConnection::systemBus();
        const QString bluez = QStringLiteral("org.bluez");
        if (!hasOwner(system, bluez))
            return std::unexpected(tr("Bluetooth control needs the BlueZ service, and it isn't running. Install the bluez package "
                                      "and start it (sudo systemctl start bluetooth)."));
        auto objects = managedObjects(system, bluez, QStringLiteral("/"));
        if (!objects)
            return std::unexpected(objects.error());
        const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
        for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
            if (!it.value().contains(adapterInterface))
                continue;
            // The new state is the opposite of the one in the snapshot; a missing Powered property
            // reads as off, so the adapter would be switched on.
            const bool target = !it.value().value(adapterInterface).value(QStringLiteral("Powered")).toBool();
            if (auto set = setProperty(system, bluez, it.key().path(), adapterInterface, QStringLiteral("Powered"), target); !set)
                return std::unexpected(tr("Bluetooth did not change state: %1").arg(set.error()));
            // The adapter reports its new state on its own time: two seconds at most.
            for (int poll = 0; poll < 20; ++poll) {
                // The pause comes before the read, giving the adapter time to act even ahead of
                // the first check.
                QThread::msleep(100);
                const QDBusMessage reply =
                    call(system, bluez, it.key().path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                         {adapterInterface, QStringLiteral("Powered")});
                if (reply.arguments().value(0).value<QDBusVariant>().variant().toBool() == target)
                    return target;
            }
            return std::unexpected(tr("Bluetooth did not change state. Check that the adapter isn't blocked (rfkill)."));
        }
        return std::unexpected(tr("No Bluetooth controller is available."));
    }

    // Uses dunst's own interface, as the standard notification interface has no call to list or
    // close what is displayed.
    std::expected<int, QString> dismissNotifications() override
    {
        const QDBusConnection session = QDBusConnection::sessionBus();
        const QString service = QStringLiteral("org.freedesktop.Notifications");
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        const QString dunst = QStringLiteral("org.dunstproject.cmd0");
        // Without a notification daemon nothing can be on screen: there is nothing to dismiss.
        if (!hasOwner(session, service))
            return 0;
        // Doubles as the test for dunst: another daemon may own the same service name, but it
        // answers this interface with an error.
        const QDBusMessage shown = call(session, service, path, dunst, QStringLiteral("NotificationListDisplayed"));
        if (shown.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(tr("Dismiss Notifications needs the dunst notification daemon; this desktop's notification daemon can't close notifications it shows."));
        // Counted before closing, since afterwards the list would no longer tell how many there
        // were. A notification that appears between the two calls is not in the number.
        const int count = int(qdbus_cast<QList<QVariantMap>>(shown.arguments().value(0)).size());
        if (count == 0)
            return 0;
        const QDBusMessage closed = call(session, service, path, dunst, QStringLiteral("NotificationCloseAll"));
        if (closed.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(errorText(closed));
        return count;
    }

private:
    static QString logind() { return QStringLiteral("org.freedesktop.login1"); }
    // The folder that contains files, info and directorysizes. The code appends names that begin
    // with a slash, so it is expected without one at its end.
    QString m_trash;
};

} // namespace

// The implementing class is local to this source, so other code obtains it here and sees just the
// SystemServices interface. The caller owns the object.
std::unique_ptr<SystemServices> SystemServices::desktop(QString trashFolder)
{
    return std::make_unique<DesktopSystemServices>(std::move(trashFolder));
}

} // namespace kv
