#pragma once
// A D-Bus session daemon of the test's own; `address()` is empty when dbus-daemon could not start.

#include "testing/rig_processes.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include <signal.h>

namespace kv::testing {

// The address that `daemon`, a dbus-daemon started with --print-address, prints; empty when it
// did not start or printed none. A missing dbus-daemon fails at once; one that runs may take
// seconds to print its address on a loaded machine, and a bus given up on too soon skips the test.
inline QString busAddressOf(QProcess& daemon)
{
    if (!daemon.waitForStarted(30000))
        return {};
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!daemon.canReadLine() && daemon.state() == QProcess::Running && !deadline.hasExpired())
        daemon.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    return daemon.canReadLine() ? QString::fromUtf8(daemon.readLine()).trimmed() : QString();
}

class PrivateBus {
public:
    PrivateBus()
    {
        // What the bus starts on demand (the accessibility bus's launcher) stops without the
        // system's settings schemas, which a test's temporary home hides from it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!environment.contains(QStringLiteral("GSETTINGS_SCHEMA_DIR")))
            environment.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), QStringLiteral("/usr/share/glib-2.0/schemas"));
        m_rig.prepare(environment);
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address")});
        m_address = busAddressOf(m_daemon);
    }
    // The daemon and what it started on demand (portals, the accessibility bus).
    ~PrivateBus() { m_rig.stopOrFail("the private session bus"); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const QString& address() const { return m_address; }
    // For a test that holds the daemon (SIGSTOP) to play a bus that stopped answering.
    qint64 processId() const { return m_daemon.processId(); }
    // Runs `work` while the daemon is held, and lets the daemon go on once `work` returns or 20 s
    // have passed, so that a run whose `work` waits for the bus still ends; whether `work`
    // returned first.
    bool whileStopped(const std::function<void()>& work)
    {
        const auto daemon = pid_t(processId());
        if (::kill(daemon, SIGSTOP) != 0)
            return false;
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false, held = false;
        std::thread release([&] {
            std::unique_lock lock(mutex);
            if (!doneChanged.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
                held = true;
            ::kill(daemon, SIGCONT);
        });
        work();
        {
            std::lock_guard lock(mutex);
            done = true;
            doneChanged.notify_all();
        }
        release.join();
        return !held;
    }

private:
    QProcess m_daemon;
    RigProcess m_rig{m_daemon};
    QString m_address;
};

// Asks the accessibility bus launcher on the session bus at `address` for its bus and switches
// accessibility on, as a desktop does at login; false, with dbus-send's complaint on standard
// error, when either call fails.
inline bool enableAccessibilityBus(const QString& address)
{
    const auto send = [&](const QStringList& arguments) {
        QProcess sender;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        sender.setProcessEnvironment(environment);
        sender.start(QStringLiteral("dbus-send"),
                     QStringList{QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("--print-reply"),
                                 QStringLiteral("/org/a11y/bus")} + arguments);
        const bool sent = sender.waitForFinished(30000) && sender.exitCode() == 0;
        if (!sent)
            std::cerr << "dbus-send: " << sender.readAllStandardError().toStdString() << std::endl;
        return sent;
    };
    return send({QStringLiteral("org.a11y.Bus.GetAddress")})
        && send({QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                 QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")});
}

} // namespace kv::testing
