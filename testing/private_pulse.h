#pragma once
// A private PulseAudio server for a test, its socket under `home`/pulse: a silent output
// "speakers" as the default sink and, with a microphone, a source "microphone" fed through a sink
// "mic" (Qt Multimedia lists no monitor sources, so the monitor is remapped into a source of its
// own, as a real microphone is), the default source.

#include "testing/event_loop.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kv::testing {

// The address a client gives as PULSE_SERVER.
inline QString privatePulseServer(const QString& home)
{
    return QStringLiteral("unix:") + home + QStringLiteral("/pulse/native");
}

// Runs `program` (pactl, paplay) against the server; true when it ends well.
inline bool runPulseClient(const QString& home, const QString& program, const QStringList& arguments,
                           QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    environment.insert(QStringLiteral("PULSE_SERVER"), privatePulseServer(home));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Starts the server in `pulse`; true once it answers with its defaults set. Its output stays in
// `pulse` for the failure's message.
inline bool startPrivatePulse(QProcess& pulse, const QString& home, bool microphone)
{
    using namespace std::chrono_literals;
    const QString folder = home + QStringLiteral("/pulse");
    QDir().mkpath(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    pulse.setProcessEnvironment(environment);
    pulse.setProcessChannelMode(QProcess::MergedChannels);
    // As root (CI), --system=false keeps it a per-user server in the folder.
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                          QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                          QStringLiteral("--load=module-native-protocol-unix socket=") + folder + QStringLiteral("/native auth-anonymous=1"),
                          QStringLiteral("--load=module-null-sink sink_name=speakers")};
    if (microphone)
        arguments << QStringLiteral("--load=module-null-sink sink_name=mic")
                  << QStringLiteral("--load=module-remap-source master=mic.monitor source_name=microphone channels=1");
    pulse.start(QStringLiteral("pulseaudio"), arguments);
    if (!pulse.waitForStarted(10000))
        return false;
    const auto pactl = [&](const QStringList& command) { return runPulseClient(home, QStringLiteral("pactl"), command); };
    if (!waitUntil([&] { return pactl({QStringLiteral("info")}); }, 30s) || !pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}))
        return false;
    return !microphone || pactl({QStringLiteral("set-default-source"), QStringLiteral("microphone")});
}

} // namespace kv::testing
