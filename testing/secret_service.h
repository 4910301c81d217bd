#pragma once
// A private Secret Service for tests: a D-Bus session of its own (dbus-run-session) with an
// unlocked gnome-keyring-daemon in a temporary home, never the machine's own keyring.
// While it runs, DBUS_SESSION_BUS_ADDRESS of this process points at its bus.

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kv {
class ChildProcess;
}

namespace kv::testing {

class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Why it could not start (the tools are missing, the daemon did not come up); empty when running.
    const QString& problem() const { return m_problem; }
    bool isRunning() const { return m_problem.isEmpty(); }
    const QString& busAddress() const { return m_address; }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ChildProcess> m_session;
    QString m_address;
    QString m_problem;
    QByteArray m_previousAddress;
};

} // namespace kv::testing
