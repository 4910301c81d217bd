/*
 * Gives tests two Secret Services on private D-Bus buses: a real gnome-keyring-daemon under
 * dbus-run-session, and a fake inside this process that answers with a prompt. Both constructors
 * save DBUS_SESSION_BUS_ADDRESS first and redirect it only once start-up has succeeded; a failure
 * leaves its text in m_problem, which isRunning() tests. Both destructors put the saved value
 * back, so services that overlap must end in the reverse order of their start. The fake's calls
 * arrive on its own thread, and the test's thread reads the results from a State whose changing
 * fields are guarded by a mutex.
 */
#include "testing/secret_service.h"

#include "platform/process.h"
#include "testing/private_bus.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace kv::testing {

PrivateSecretService::PrivateSecretService()
{
    // Saved before the first early return, because the destructor restores it even when nothing
    // was started.
    m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (::access("/usr/bin/dbus-run-session", X_OK) != 0 || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
        m_problem = QStringLiteral("dbus-run-session or gnome-keyring-daemon is not installed");
        return;
    }
    ProcessSpec spec;
    spec.executable = "/usr/bin/dbus-run-session";
    const std::string home = m_home.path().toStdString();
    // The home path goes between single quotes, so it must not contain one. Each wait is bounded:
    // 100 rounds of 0.05 s, about 5 s of sleep, after which the script goes on and prints the
    // address all the same. dbus-run-session ends its bus when its command exits, so the final
    // sleep is what keeps the bus alive, for 600 s at most.
    spec.arguments = {"--", "/bin/sh", "-c",
                      "export HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_RUNTIME_DIR='" + home + "';"
                      " printf 'kestrova-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;"
                      // The daemon takes its bus name and makes its login collection after the
                      // command returns; wait for both without asking the bus to start another.
                      " i=0; while [ $i -lt 100 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus"
                      "   /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets"
                      "   2>/dev/null | grep -q 'boolean true'; do sleep 0.05; i=$((i+1)); done;"
                      " i=0; while [ $i -lt 100 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.secrets"
                      "   /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get"
                      "   string:org.freedesktop.Secret.Collection string:Label >/dev/null 2>&1; do sleep 0.05; i=$((i+1)); done;"
                      " echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 600"};
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        m_problem = QStringLiteral("dbus-run-session could not start");
        return;
    }
    // Kept as a member before the address is known, so the destructor also stops a session whose
    // address never came.
    m_session = std::move(*child);
    // Daemons the bus starts write to the same pipe; the address is the line that names a socket.
    std::string line;
    // Takes at most 20 lines. Output such as "starting" and then "unix:path=/tmp/x" skips the
    // first line and keeps the second. End of file or a read error leaves the line empty, which
    // ends the loop too, and the check after it then reports the failure.
    for (int lines = 0; lines < 20; ++lines) {
        line.clear();
        char c;
        // One byte at a time, so that nothing after the newline is taken from the pipe.
        while (::read(m_session->standardOutputFd(), &c, 1) == 1 && c != '\n')
            line += c;
        if (line.empty() || line.rfind("unix:", 0) == 0)
            break;
    }
    if (line.rfind("unix:", 0) != 0) {
        m_problem = QStringLiteral("the private session bus did not come up");
        return;
    }
    m_address = QString::fromStdString(line);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
}

// Looks through /proc for a process that passes two tests: its command line names the daemon, and
// its environment holds this service's own HOME. The second keeps the user's own keyring daemon
// out.
qint64 PrivateSecretService::daemonProcess() const
{
    // Must equal the HOME the start-up script exports, character for character.
    const QByteArray home = "HOME=" + m_home.path().toLocal8Bit();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        // /proc also has folders that are no processes, such as "sys".
        if (!isNumber)
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The shell running the start-up script passes this test as well, since the script's text
        // is among its arguments. It fails the next one: /proc shows the environment a process was
        // started with, not what it exported later.
        if (!command.open(QIODevice::ReadOnly) || !command.readAll().contains("gnome-keyring-daemon"))
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // The environment of another user's process can't normally be read; such a process is
        // passed over.
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        // Entries are separated by NUL bytes and compared whole, so HOME=/tmp/a does not match
        // HOME=/tmp/ab.
        if (environment.readAll().split('\0').contains(home))
            return pid;
    }
    return 0;
}

namespace {
// Records that forThisProcess() was called, whether or not the service came up, and is never set
// back.
bool g_startedForThisProcess = false;
}

PrivateSecretService& PrivateSecretService::forThisProcess()
{
    // Built by the first call only. A failed start is not tried again: later calls get the same
    // object with the same problem().
    static PrivateSecretService service;
    g_startedForThisProcess = true;
    // Another test's own service may have pointed the process elsewhere meanwhile.
    if (service.isRunning())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", service.m_address.toUtf8().constData(), 1);
    return service;
}

bool PrivateSecretService::startedForThisProcess()
{
    return g_startedForThisProcess;
}

PrivateSecretService::~PrivateSecretService()
{
    // Null when the tools were missing or the spawn failed. The temporary home is a member, so it
    // is removed only after this body has stopped the session that uses it.
    if (m_session)
        m_session->stop(std::chrono::seconds(2));
    // qgetenv gives an empty value both for an unset variable and for one set to nothing; either
    // way the variable ends up unset.
    if (m_previousAddress.isEmpty())
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress.constData(), 1);
}

} // namespace kv::testing

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <future>
#include <map>
#include <mutex>

namespace kv::testing {

// Shared by the test's object, the fake and a prompt answer still waiting on its timer, so it
// lives until the last of them lets go.
struct PromptingSecretService::State {
    // Written before the service's thread starts and only read afterwards, so it is used without
    // the mutex.
    std::chrono::milliseconds delay;
    mutable std::mutex mutex;
    int prompts = 0;
    // Turns true at the first answered prompt and stays so; from then on CreateItem stores at once
    // instead of asking.
    bool collectionMade = false;
    std::map<QString, QByteArray> secrets;
    std::map<QString, QString> itemUsers; // item path -> "user"
    // An item waiting for the prompt's answer.
    QString pendingUser;
    QByteArray pendingValue;
    // Empty means nothing is waiting. There is a single slot, so a second CreateItem before the
    // answer takes the place of the first.
    QString pendingItem;
};

namespace {

// The object is registered for this path and everything below it, so the other paths must stay
// under it.
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kSession = QStringLiteral("/org/freedesktop/secrets/session/s1");
const QString kPrompt = QStringLiteral("/org/freedesktop/secrets/prompt/p1");

// A value that is not a marshalled D-Bus argument gives an empty map, and the callers then see an
// empty user.
QMap<QString, QString> attributesOf(const QVariant& value)
{
    QMap<QString, QString> attributes;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> attributes;
    return attributes;
}

class FakeSecrets final : public QDBusVirtualObject {
public:
    explicit FakeSecrets(std::shared_ptr<PromptingSecretService::State> state) : m_state(std::move(state)) {}

    QString introspect(const QString&) const override { return {}; }

    // Chooses by interface and then by member; the path matters only for the prompt. Every branch
    // returns true, even those that send an error, which tells Qt that the message has been
    // answered.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        const QString path = message.path();
        const auto reply = [&](const QList<QVariant>& arguments) {
            connection.send(message.createReply(arguments));
            return true;
        };
        const auto objectPath = [](const QString& p) { return QVariant::fromValue(QDBusObjectPath(p)); };
        if (interface == QLatin1String("org.freedesktop.DBus.Properties")) {
            if (member == QLatin1String("GetAll"))
                return reply({QVariant::fromValue(QVariantMap())});
            // Any property asked for reads as an empty list of object paths, whatever its name.
            if (member == QLatin1String("Get"))
                return reply({QVariant::fromValue(QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>())))});
            return reply({});
        }
        if (interface == QLatin1String("org.freedesktop.Secret.Service")) {
            if (member == QLatin1String("OpenSession")) {
                // With "plain" the secret crosses the bus unencrypted, which is why CreateItem can
                // keep the bytes as they arrive. Any other algorithm is refused with NotSupported.
                if (message.arguments().value(0).toString() != QLatin1String("plain")) {
                    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                             QStringLiteral("only plain")));
                    return true;
                }
                return reply({QVariant::fromValue(QDBusVariant(QString())), objectPath(kSession)});
            }
            // "/" is the protocol's way of saying "no object". The alias asked for is not looked
            // at: the answer is "/" before the first answered prompt and the login collection
            // after it.
            if (member == QLatin1String("ReadAlias")) {
                const std::scoped_lock guard(m_state->mutex);
                return reply({objectPath(m_state->collectionMade ? kCollection : QStringLiteral("/"))});
            }
            if (member == QLatin1String("CreateCollection")) {
                // Made only once the user has answered the prompt.
                return reply({objectPath(QStringLiteral("/")), objectPath(kPrompt)});
            }
            if (member == QLatin1String("SearchItems")) {
                // Only the "user" attribute is compared; other attributes in the search have no
                // effect. A search without it finds just the items stored without a user.
                const QString user = attributesOf(message.arguments().value(0)).value(QStringLiteral("user"));
                QList<QDBusObjectPath> found;
                const std::scoped_lock guard(m_state->mutex);
                for (const auto& [item, owner] : m_state->itemUsers)
                    if (owner == user)
                        found << QDBusObjectPath(item);
                // The protocol returns unlocked items first and locked ones second; here nothing
                // is ever locked.
                return reply({QVariant::fromValue(found), QVariant::fromValue(QList<QDBusObjectPath>())});
            }
            // Hands back the list it was given as already unlocked, with "/" for "no prompt
            // needed".
            if (member == QLatin1String("Unlock"))
                return reply({message.arguments().value(0), objectPath(QStringLiteral("/"))});
        }
        if (interface == QLatin1String("org.freedesktop.Secret.Prompt") && path == kPrompt) {
            if (member == QLatin1String("Prompt")) {
                {
                    // The inner block releases the mutex before the reply is sent.
                    const std::scoped_lock guard(m_state->mutex);
                    ++m_state->prompts;
                }
                // The call itself is answered at once; only the Completed signal waits for the
                // delay.
                reply({});
                // The user answers late; an answer still due when the service stops goes with it.
                QTimer::singleShot(m_state->delay, this, [state = m_state, connection = connection]() mutable {
                    // What the prompt produced: the collection, or the path of the item when one
                    // was waiting. After CreateItem for a new user this becomes
                    // ".../login/i<hash>"; after CreateCollection alone it stays ".../login".
                    QString result = kCollection;
                    {
                        const std::scoped_lock guard(state->mutex);
                        state->collectionMade = true;
                        if (!state->pendingItem.isEmpty()) {
                            state->secrets[state->pendingUser] = state->pendingValue;
                            state->itemUsers[state->pendingItem] = state->pendingUser;
                            // Takes the path and empties the slot in one step, so a later prompt
                            // does not store the same item again.
                            result = std::exchange(state->pendingItem, QString());
                        }
                    }
                    QDBusMessage completed = QDBusMessage::createSignal(kPrompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                                        QStringLiteral("Completed"));
                    // The first argument says whether the prompt was dismissed, so false means the
                    // user accepted.
                    completed << false << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(result))));
                    connection.send(completed);
                });
                return true;
            }
            if (member == QLatin1String("Dismiss")) {
                reply({});
                QDBusMessage completed =
                    QDBusMessage::createSignal(kPrompt, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
                // Reports dismissal immediately, without the delay and without making the
                // collection.
                completed << true << QVariant::fromValue(QDBusVariant(QString()));
                connection.send(completed);
                return true;
            }
        }
        if (interface == QLatin1String("org.freedesktop.Secret.Collection") && member == QLatin1String("CreateItem")) {
            QVariantMap properties;
            message.arguments().value(0).value<QDBusArgument>() >> properties;
            const QString user = attributesOf(properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")))
                                     .value(QStringLiteral("user"));
            // A secret is a structure of session, parameters, value and content type. All four
            // must be read in this order, though only the value is kept.
            const QDBusArgument secret = message.arguments().value(1).value<QDBusArgument>();
            QDBusObjectPath session;
            QByteArray parameters;
            QByteArray value;
            QString contentType;
            secret.beginStructure();
            secret >> session >> parameters >> value >> contentType;
            secret.endStructure();
            // Hashing gives digits, which are valid in an object path where a user name may not
            // be. The same user gets the same path, so storing again replaces the item.
            const QString item = kCollection + QStringLiteral("/i") + QString::number(qHash(user));
            const std::scoped_lock guard(m_state->mutex);
            if (!m_state->collectionMade) {
                // No keyring yet: the user is asked to make one, and the item is stored once
                // they have answered.
                m_state->pendingUser = user;
                m_state->pendingValue = value;
                m_state->pendingItem = item;
                return reply({objectPath(QStringLiteral("/")), objectPath(kPrompt)});
            }
            m_state->secrets[user] = value;
            m_state->itemUsers[item] = user;
            return reply({objectPath(item), objectPath(QStringLiteral("/"))});
        }
        if (interface == QLatin1String("org.freedesktop.DBus.Introspectable"))
            return reply({QStringLiteral("<node/>")});
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
        return true;
    }

private:
    std::shared_ptr<PromptingSecretService::State> m_state;
};

} // namespace

// Starts the bus, then the thread, then the fake on that thread, and returns only when the fake is
// registered or has failed.
PromptingSecretService::PromptingSecretService(std::chrono::milliseconds promptAnswerDelay)
    : m_state(std::make_shared<State>())
{
    m_state->delay = promptAnswerDelay;
    m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    const QString address = busAddressOf(m_daemon);
    if (address.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon did not start");
        return;
    }
    m_thread = std::make_unique<QThread>();
    m_thread->start();
    std::promise<QString> started;
    auto result = started.get_future();
    // A QThread object belongs to the thread that created it, so a call queued to it would run on
    // the test's thread. This helper is moved over to carry the set-up to the new one.
    auto* starter = new QObject();
    starter->moveToThread(m_thread.get());
    QMetaObject::invokeMethod(starter, [this, starter, address, &started] {
        // The destructor finds the connection again by this process-wide name, so two of these
        // services must not exist at once.
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("kestrova-test-secrets"));
        QString problem;
        // Lives on this thread, which answers its calls, and goes before it ends.
        auto* secrets = new FakeSecrets(m_state);
        m_secrets = secrets;
        if (!bus.isConnected())
            problem = QStringLiteral("could not connect to the private bus");
        else if (!bus.registerVirtualObject(kRoot, secrets, QDBusConnection::SubPath))
            problem = QStringLiteral("could not export the secret service");
        else if (!bus.registerService(QStringLiteral("org.freedesktop.secrets")))
            problem = QStringLiteral("could not take the secret service's name");
        starter->deleteLater();
        // Must stay the last step: it releases the constructor, whose local promise the lambda
        // holds by reference.
        started.set_value(problem);
    }, Qt::QueuedConnection);
    // Blocks until the set-up has run, which also makes m_secrets visible to this thread. An empty
    // text means success.
    m_problem = result.get();
    if (m_problem.isEmpty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
}

PromptingSecretService::~PromptingSecretService()
{
    // The keyring library's connection to the session bus ends the process when its bus goes
    // away; this bus goes away with the test.
    if (m_problem.isEmpty()) {
        // GIO hands out one shared session connection per process, so the flag set here applies to
        // the library's own. It is skipped after a failed start, when the variable was never
        // pointed at this bus.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
    }
    // Null when dbus-daemon did not start, so there is no fake to remove either.
    if (m_thread) {
        // The fake and an answer it still owes hold the connection; without them, letting go of
        // the name below closes it.
        QMetaObject::invokeMethod(m_secrets, [secrets = m_secrets] {
            QDBusConnection(QStringLiteral("kestrova-test-secrets")).unregisterObject(kRoot, QDBusConnection::UnregisterTree);
            // Deleted on its own thread, as a QObject with a timer pending there must be; the
            // blocking call makes sure it is gone before the thread ends.
            delete secrets;
        }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        // Destroying a QThread that still runs aborts the process, so its end is awaited here.
        m_thread->wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-secrets"));
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(2000))
        m_daemon.kill();
    if (m_previousAddress.isEmpty())
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress.constData(), 1);
}

int PromptingSecretService::promptsShown() const
{
    const std::scoped_lock guard(m_state->mutex);
    return m_state->prompts;
}

// Returns a copy made under the lock. An item still waiting for its prompt gives nullopt, while a
// stored empty secret gives an empty byte array.
std::optional<QByteArray> PromptingSecretService::secretOf(const QString& user) const
{
    const std::scoped_lock guard(m_state->mutex);
    const auto it = m_state->secrets.find(user);
    return it == m_state->secrets.end() ? std::nullopt : std::optional<QByteArray>(it->second);
}

} // namespace kv::testing
