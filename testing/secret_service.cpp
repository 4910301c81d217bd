#include "testing/secret_service.h"

#include "platform/process.h"

#include <unistd.h>

namespace kv::testing {

PrivateSecretService::PrivateSecretService()
{
    m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (::access("/usr/bin/dbus-run-session", X_OK) != 0 || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
        m_problem = QStringLiteral("dbus-run-session or gnome-keyring-daemon is not installed");
        return;
    }
    ProcessSpec spec;
    spec.executable = "/usr/bin/dbus-run-session";
    const std::string home = m_home.path().toStdString();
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
    m_session = std::move(*child);
    // Daemons the bus starts write to the same pipe; the address is the line that names a socket.
    std::string line;
    for (int lines = 0; lines < 20; ++lines) {
        line.clear();
        char c;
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

PrivateSecretService::~PrivateSecretService()
{
    if (m_session)
        m_session->stop(std::chrono::seconds(2));
    if (m_previousAddress.isEmpty())
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress.constData(), 1);
}

} // namespace kv::testing
