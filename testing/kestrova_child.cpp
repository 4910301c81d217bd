#include "testing/kestrova_child.h"

#include "testing/event_loop.h"
#include "testing/rig_processes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QVariant>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>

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
    m_stopped = false;
    keepCoreOnCrash(m_process);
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
    // Stopped once: the destructor stops again what a test stopped.
    if (m_stopped)
        return;
    m_stopped = true;
    const std::optional<QString> wrong = stopAndJudge(m_process, std::chrono::seconds(30));
    if (!wrong)
        return;
    const QString message = *wrong + u'\n' + QString::fromUtf8(output());
    if (const auto& report = rigStopFailureReporter())
        report(message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

namespace {

// The stacks of every thread of a program that does not end, taken while it still hangs; empty
// without gdb or when it cannot attach.
QString stacksOfStuckProgram(const QProcess& program)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty() || program.processId() <= 0)
        return {};
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40"),
                         QStringLiteral("-p"), QString::number(program.processId())});
    if (!debugger.waitForFinished(120000)) {
        debugger.kill();
        debugger.waitForFinished(5000);
    }
    QStringList frames;
    for (const QByteArray& line : debugger.readAll().split('\n'))
        if (line.startsWith('#') || line.startsWith("Thread "))
            frames << QString::fromLocal8Bit(line);
    return frames.isEmpty() ? QString() : QStringLiteral("\nwhere it hung:\n") + frames.join(u'\n');
}

} // namespace

std::optional<QString> stopAndJudge(QProcess& program, std::chrono::milliseconds deadline)
{
    const bool terminated = program.state() != QProcess::NotRunning;
    bool killed = false;
    if (terminated) {
        program.terminate();
        if (!program.waitForFinished(int(deadline.count()))) {
            killed = true;
            const QString stuck = stacksOfStuckProgram(program);
            program.kill();
            program.waitForFinished(5000);
            if (auto wrong = abnormalEnd(program, terminated, killed))
                return *wrong + stuck;
        }
    }
    return abnormalEnd(program, terminated, killed);
}

namespace {
// The pid of a program's last start, kept past its end, when QProcess no longer tells it.
constexpr const char* kStartedPid = "kestrovaStartedPid";
} // namespace

void keepCoreOnCrash(QProcess& program)
{
    // Once for a process started again (KestrovaChild starts its own at each start).
    if (!program.property(kStartedPid).isValid())
        QObject::connect(&program, &QProcess::started, &program, [&program] { program.setProperty(kStartedPid, program.processId()); });
    program.setProperty(kStartedPid, qint64(0));
    program.setChildProcessModifier([] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_CORE, &limit);
        }
    });
}

namespace {

// The core file a program that crashed left in its working folder, where the system writes cores
// there: "core.<pid>" where it names them by pid (as it does with core_uses_pid, or %p in its
// pattern), else a fresh plain "core"; empty when there is none.
QString coreOfCrash(const QProcess& program)
{
    const QString folder = program.workingDirectory().isEmpty() ? QDir::currentPath() : program.workingDirectory();
    const qint64 pid = program.property(kStartedPid).toLongLong();
    QStringList names;
    if (pid > 0)
        names << QStringLiteral("core.%1").arg(pid);
    names << QStringLiteral("core");
    for (const QString& name : names) {
        const QFileInfo info(folder + u'/' + name);
        if (info.isFile() && info.lastModified().secsTo(QDateTime::currentDateTime()) <= 120)
            return info.filePath();
    }
    return {};
}

// The stacks of a program that crashed, from its core file and gdb; empty without either. The
// core goes once read.
QString stacksOfCrash(const QProcess& program)
{
    const QString core = coreOfCrash(program);
    if (core.isEmpty())
        return {};
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) {
        QFile::remove(core);
        return {};
    }
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40"),
                         program.program(), core});
    if (!debugger.waitForFinished(180000)) {
        debugger.kill();
        debugger.waitForFinished(5000);
    }
    QFile::remove(core);
    QStringList frames;
    for (const QByteArray& line : debugger.readAll().split('\n'))
        if (line.startsWith('#') || line.startsWith("Thread "))
            frames << QString::fromLocal8Bit(line);
    return frames.isEmpty() ? QString() : QStringLiteral("\nwhere it crashed:\n") + frames.join(u'\n');
}

QString signalEnd(const QProcess& program, const char* when)
{
    const int signal = program.exitCode();
    QString text = QStringLiteral("the program ended by signal %1 (%2) %3").arg(signal).arg(QString::fromLocal8Bit(::strsignal(signal)), QString::fromLatin1(when));
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGABRT)
        text += stacksOfCrash(program);
    return text;
}

} // namespace

std::optional<QString> abnormalEnd(const QProcess& program, bool terminated, bool killed)
{
    // A process ended by a signal has that signal for its exit code.
    const bool signalled = program.exitStatus() == QProcess::CrashExit;
    if (killed)
        return QStringLiteral("the program did not end within the deadline after SIGTERM and was killed");
    if (terminated && signalled)
        return signalEnd(program, "after SIGTERM");
    // 128 + SIGTERM: another SIGTERM came while the program was already quitting, and it ended at
    // once, as it does when the user insists: no crash. GLib raises the first itself when the
    // session bus its keyring connection uses closes, as a test's private bus does at its end.
    if (terminated && program.exitCode() != 0 && program.exitCode() != 128 + SIGTERM)
        return QStringLiteral("the program ended with exit status %1 after SIGTERM").arg(program.exitCode());
    if (!terminated && signalled && program.exitCode() != SIGKILL)
        return signalEnd(program, "before it was stopped");
    return std::nullopt;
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
