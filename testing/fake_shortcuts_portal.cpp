/*
 * Answers the portal's D-Bus calls through one virtual object that covers the desktop path and the
 * paths below it, so sessions need no objects of their own. The object and the public class share
 * a State: calls write the session and the bound shortcuts there, and the test reads them and sets
 * how the next dialog ends. As with a real portal, a call first returns a request path, and the
 * outcome follows as a Response signal from that path. CreateSession has to come before
 * BindShortcuts, and before press or release, since these use the session path it stores.
 */
#include "testing/fake_shortcuts_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QUuid>

namespace kv::testing {

namespace {

constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.GlobalShortcuts";

// One shortcut as it travels in BindShortcuts, with the D-Bus signature (sa{sv}). The two stream
// operators below must keep the same field order.
struct WireShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace
} // namespace kv::testing

// The macro specialises a template of Qt's global namespace, so the namespaces are closed around
// it.
Q_DECLARE_METATYPE(kv::testing::WireShortcut)

namespace kv::testing {
namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const WireShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, WireShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// A map inside a message can arrive still marshalled, as a QDBusArgument, or already as a plain
// map; both are accepted. Any other value gives an empty map.
QVariantMap mapOf(const QVariant& value)
{
    QVariantMap map;
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        qvariant_cast<QDBusArgument>(value) >> map;
    else
        map = value.toMap();
    return map;
}

// Turns the caller's unique bus name into a path element: ":1.42" becomes "1_42". A client can
// thus work out its request path in advance and subscribe to Response before it makes the call.
QString senderPart(const QDBusMessage& message)
{
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

} // namespace

// Holds one session at a time. `binds` also counts dismissed calls, while `bound` keeps the
// shortcuts of the latest call that was not dismissed.
struct FakeShortcutsPortal::State {
    bool dismisses = false;
    QString triggerDescription = QStringLiteral("Ctrl+Space");
    int binds = 0;
    std::vector<Shortcut> bound;
    QString session;
    bool closed = false;
};

class FakePortalObject final : public QDBusVirtualObject {
public:
    FakePortalObject(QDBusConnection connection, std::shared_ptr<FakeShortcutsPortal::State> state)
        : m_connection(std::move(connection)), m_state(std::move(state))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    // Returning false tells Qt that the message was not handled here. The branches that do handle
    // one send their own reply and return true.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus = connection;
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            if (arguments.value(0).toString() != QLatin1String(kInterface))
                return reply(bus, message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no such interface")));
            // The property's name is not looked at: any property of the shortcuts interface reads
            // as the unsigned number 1.
            return reply(bus, message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        }
        // Any path below the session prefix counts, so closing an older session also sets the
        // flag.
        if (message.path().startsWith(QLatin1String("/org/freedesktop/portal/desktop/session/")) && member == QLatin1String("Close")) {
            m_state->closed = true;
            return reply(bus, message.createReply());
        }
        if (message.interface() != QLatin1String(kInterface))
            return false;
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = mapOf(arguments.value(0));
            const QString request = requestPath(message, options);
            // A new session replaces the stored one and clears the closed flag, but leaves the
            // bound shortcuts as they were.
            m_state->session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                   .arg(senderPart(message), options.value(QStringLiteral("session_handle_token")).toString());
            m_state->closed = false;
            reply(bus, message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(bus, request, 0, {{QStringLiteral("session_handle"), m_state->session}});
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            // The arguments are the session path, the shortcuts, the parent window and the
            // options. Only the latest session is accepted, and a refused call does not raise the
            // bind count.
            if (arguments.size() != 4 || qvariant_cast<QDBusObjectPath>(arguments.at(0)).path() != m_state->session)
                return reply(bus, message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("bad session")));
            QList<WireShortcut> shortcuts;
            qvariant_cast<QDBusArgument>(arguments.at(1)) >> shortcuts;
            const QString request = requestPath(message, mapOf(arguments.at(3)));
            ++m_state->binds;
            reply(bus, message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            // Leaves before `bound` is cleared, so a dismissed dialog keeps the earlier shortcuts.
            if (m_state->dismisses) {
                respond(bus, request, 1, {});
                return true;
            }
            m_state->bound.clear();
            QList<WireShortcut> answered;
            for (const WireShortcut& s : shortcuts) {
                m_state->bound.push_back({s.id, s.properties.value(QStringLiteral("description")).toString(),
                                          s.properties.value(QStringLiteral("preferred_trigger")).toString()});
                // Every shortcut is answered with the one trigger description the test has set,
                // whatever trigger the caller preferred.
                answered.push_back({s.id,
                                    {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                                     {QStringLiteral("trigger_description"), m_state->triggerDescription}}});
            }
            respond(bus, request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(answered)}});
            return true;
        }
        return false;
    }

private:
    static QString requestPath(const QDBusMessage& message, const QVariantMap& options)
    {
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
            .arg(senderPart(message), options.value(QStringLiteral("handle_token")).toString());
    }
    static bool reply(QDBusConnection& bus, const QDBusMessage& answer)
    {
        bus.send(answer);
        return true;
    }
    // Sent on the same connection as the reply and after it, so the caller receives the request
    // path before the outcome. Code 0 means success, 1 that the user dismissed the dialog.
    static void respond(QDBusConnection& bus, const QString& request, uint code, const QVariantMap& results)
    {
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        bus.send(response);
    }

    QDBusConnection m_connection;
    std::shared_ptr<FakeShortcutsPortal::State> m_state;
};

// The random connection name matters because connectToBus hands back an existing connection when a
// name is reused. The types are registered before the object, since decoding a call needs them,
// and the object before the service name, so whoever sees the name finds the object in place.
FakeShortcutsPortal::FakeShortcutsPortal(const QString& busAddress)
    : m_connection(QDBusConnection::connectToBus(busAddress, QStringLiteral("kestrova-fake-portal-") + QUuid::createUuid().toString(QUuid::Id128))),
      m_state(std::make_shared<State>())
{
    qDBusRegisterMetaType<WireShortcut>();
    qDBusRegisterMetaType<QList<WireShortcut>>();
    if (!m_connection.isConnected())
        return;
    m_object = std::make_unique<FakePortalObject>(m_connection, m_state);
    m_serving = m_connection.registerVirtualObject(QString::fromLatin1(kPath), m_object.get(), QDBusConnection::SubPath)
                && m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

// The object is unregistered here, while m_object is still alive; members are destroyed only after
// this body.
FakeShortcutsPortal::~FakeShortcutsPortal()
{
    const QString name = m_connection.name();
    if (m_connection.isConnected()) {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_connection.unregisterObject(QString::fromLatin1(kPath), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(name);
}

// Stays in force for later BindShortcuts calls until it is set back.
void FakeShortcutsPortal::setDismissesDialog(bool dismisses)
{
    m_state->dismisses = dismisses;
}

void FakeShortcutsPortal::setTriggerDescription(const QString& description)
{
    m_state->triggerDescription = description;
}

int FakeShortcutsPortal::bindCount() const
{
    return m_state->binds;
}

std::vector<FakeShortcutsPortal::Shortcut> FakeShortcutsPortal::boundShortcuts() const
{
    return m_state->bound;
}

QString FakeShortcutsPortal::sessionPath() const
{
    return m_state->session;
}

bool FakeShortcutsPortal::sessionClosed() const
{
    return m_state->closed;
}

// Needs a session, because its path goes into the signal and an empty string is no valid object
// path. The ID is not compared with the bound shortcuts, so a test can also press one that was
// never bound. The timestamp is always 0.
void FakeShortcutsPortal::press(const QString& shortcutID)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(m_state->session)) << shortcutID << qulonglong(0) << QVariantMap();
    m_connection.send(signal);
}

void FakeShortcutsPortal::release(const QString& shortcutID)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Deactivated"));
    signal << QVariant::fromValue(QDBusObjectPath(m_state->session)) << shortcutID << qulonglong(0) << QVariantMap();
    m_connection.send(signal);
}

} // namespace kv::testing
