#include "testing/kestrova_child.h"

#include "testing/event_loop.h"
#include "testing/rig_processes.h"

#include <QJsonArray>

#include <csignal>
#include <cstdio>
#include <functional>

namespace kv::testing {

using namespace std::chrono_literals;

KestrovaChild::KestrovaChild(QString binary, QProcessEnvironment environment)
    : m_binary(std::move(binary)), m_environment(std::move(environment))
{
    m_process.setProcessEnvironment(m_environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

KestrovaChild::~KestrovaChild() { stop(); }

bool KestrovaChild::start(std::chrono::milliseconds deadline)
{
    m_process.start(m_binary, {});
    if (!m_process.waitForStarted(int(deadline.count())))
        return false;
    return waitUntil([&] { return output().contains("ready") || m_process.state() == QProcess::NotRunning; }, deadline)
           && m_process.state() == QProcess::Running;
}

bool KestrovaChild::handOver(const QStringList& arguments, std::chrono::milliseconds deadline) const
{
    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(m_binary, arguments);
    return waitUntil([&] { return second.state() == QProcess::NotRunning; }, deadline) && second.exitStatus() == QProcess::NormalExit
           && second.exitCode() == 0;
}

bool KestrovaChild::handOverAndHear(const QStringList& arguments, const QString& said, std::chrono::milliseconds deadline)
{
    const qsizetype before = output().size();
    if (!handOver(arguments, deadline))
        return false;
    return waitUntil([&] { return QString::fromUtf8(output().mid(before)).contains(said); }, deadline);
}

void KestrovaChild::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return;
    }
    // The program answers SIGTERM with its orderly shutdown and an exit of its own: another
    // signal is a crash on the way out, which fails the test that stopped it (the test passed
    // by then, and nothing else would show it).
    if (m_process.exitStatus() == QProcess::CrashExit && m_process.exitCode() != SIGTERM) {
        const QString message = QStringLiteral("Kestrova died of signal %1 as it quit; it printed:\n%2")
                                    .arg(m_process.exitCode())
                                    .arg(QString::fromUtf8(output()));
        if (const auto& report = rigStopFailureReporter())
            report(message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

const QByteArray& KestrovaChild::output()
{
    m_output += m_process.readAll();
    return m_output;
}

std::optional<QJsonObject> visibleSwayWindowOf(const QJsonObject& tree, qint64 pid)
{
    std::optional<QJsonObject> found;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.value(QStringLiteral("pid")).toInteger() == pid && node.value(QStringLiteral("visible")).toBool())
            found = node;
        for (const char* list : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                walk(child.toObject());
    };
    walk(tree);
    return found;
}

} // namespace kv::testing
