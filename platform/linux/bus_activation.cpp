/*
 * Starts or addresses an application over D-Bus by calling its org.freedesktop.Application
 * interface. The object path is derived from the bus name, the method is picked from what the
 * request carries, and the outcome reaches the caller through a callback. The calls are
 * asynchronous, so the reply needs a running Qt event loop.
 */
#include "platform/bus_activation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRegularExpression>
#include <QVariantMap>

namespace kv {

bool isBusActivatableName(const QString& busName)
{
    // At least two dot-separated elements, none starting with a digit: org.example passes, while
    // example, org.7zip and a unique name such as :1.5 do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    return busName.size() <= 255 && pattern.match(busName).hasMatch();
}

// Object paths allow no hyphen, so org.example.My-App becomes /org/example/My_App.
QString applicationObjectPath(const QString& busName)
{
    QString path = u'/' + busName;
    path.replace(u'.', u'/');
    path.replace(u'-', u'_');
    return path;
}

namespace {

class DBusApplicationActivator final : public BusApplicationActivator {
public:
    explicit DBusApplicationActivator(QDBusConnection connection) : m_connection(std::move(connection)) {}

    // Reports an empty optional on success and an error text otherwise. Without a connection, done
    // runs before this returns; in the other case it runs later, from the watcher.
    void activate(const BusActivationRequest& request, std::function<void(std::optional<QString>)> done) override
    {
        if (!m_connection.isConnected()) {
            done(QStringLiteral("The session bus is not available."));
            return;
        }
        const QString interface = QStringLiteral("org.freedesktop.Application");
        QVariantMap platformData;
        if (!request.startupID.isEmpty()) {
            platformData.insert(QStringLiteral("desktop-startup-id"), request.startupID);
            platformData.insert(QStringLiteral("activation-token"), request.startupID);
        }
        // An action takes precedence over URIs, which are then not sent. The arguments appended
        // below must follow the same choice, since each method has its own signature.
        const QString method = !request.action.isEmpty() ? QStringLiteral("ActivateAction")
                               : !request.uris.isEmpty() ? QStringLiteral("Open")
                                                         : QStringLiteral("Activate");
        QDBusMessage call = QDBusMessage::createMethodCall(request.busName, applicationObjectPath(request.busName),
                                                           interface, method);
        if (method == u"ActivateAction")
            call << request.action << QVariant::fromValue(QVariantList()) << platformData;
        else if (method == u"Open")
            call << request.uris << platformData;
        else
            call << platformData;
        // The bus may have to start the application first.
        constexpr int kTimeoutMs = 25000;
        // The watcher has no parent and outlives this call; its finished handler disposes of it.
        auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                             const QDBusPendingReply<> reply = *finished;
                             // Deletion is deferred because the watcher is still emitting the
                             // signal being handled.
                             finished->deleteLater();
                             // Some errors carry no message, so the error name stands in for it.
                             if (reply.isError())
                                 done(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
                             else
                                 done(std::nullopt);
                         });
    }

private:
    QDBusConnection m_connection;
};

} // namespace

std::shared_ptr<BusApplicationActivator> BusApplicationActivator::sessionBus(const QString& address)
{
    if (address.isEmpty())
        return std::make_shared<DBusApplicationActivator>(QDBusConnection::sessionBus());
    return std::make_shared<DBusApplicationActivator>(
        QDBusConnection::connectToBus(address, QStringLiteral("kestrova-bus-activation")));
}

} // namespace kv
