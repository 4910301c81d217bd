#pragma once
// A stand-in for logind: a private bus that this process is told to take for the system's (for
// the stand-in's life), and a connection of its own there holding logind's name, over which a
// test sends logind's notices and answers its calls.

#include "testing/private_bus.h"
#include "testing/scoped_environment.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

#include <optional>
#include <utility>

namespace kv::testing {

class FakeLogind {
public:
    explicit FakeLogind(QString connectionName) : m_name(std::move(connectionName))
    {
        if (m_bus.address().isEmpty())
            return;
        m_address = m_bus.address().toUtf8();
        m_systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", m_address.constData());
        m_connection = QDBusConnection::connectToBus(m_bus.address(), m_name);
        m_named = m_connection.registerService(kService);
    }
    ~FakeLogind()
    {
        if (m_named)
            m_connection.unregisterService(kService);
        if (!m_address.isEmpty())
            QDBusConnection::disconnectFromBus(m_name);
    }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // Whether the bus started (a test skips without one) and the stand-in holds logind's name.
    bool started() const { return !m_address.isEmpty(); }
    bool named() const { return m_named; }
    // Whether the process's system bus is this one. libdbus takes for the system's the bus it was
    // told of when it first made a bus in this process: run with the program's other tests, an
    // earlier one may have fixed it. Asking connects this process to the system bus.
    bool isTheSystemBus() const
    {
        const QDBusConnectionInterface* system = QDBusConnection::systemBus().interface();
        return system && system->serviceOwner(kService).value() == m_connection.baseService();
    }
    PrivateBus& bus() { return m_bus; }
    QDBusConnection& connection() { return m_connection; }

private:
    static inline const QString kService = QStringLiteral("org.freedesktop.login1");
    PrivateBus m_bus;
    QByteArray m_address;
    std::optional<ScopedEnvironment> m_systemBus;
    const QString m_name;
    QDBusConnection m_connection{QString()};
    bool m_named = false;
};

} // namespace kv::testing
