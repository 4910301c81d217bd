#pragma once
// The processes a test starts for its rig (a compositor, a session bus, a stand-in system bus)
// and everything they start in turn: XWayland, the portals and the accessibility bus a bus
// starts on demand, GNOME's notification service. Each rig process runs in a process group of
// its own, is told to stop when the test process dies (a test killed at its time-out runs no
// destructor), and carries a mark in its environment that every descendant inherits, including
// those a bus daemon starts, which leave the group. Stopping a rig ends its group and every
// marked process, with a bounded wait; a rig that starts finishes off what a killed test left.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <cstdio>
#include <functional>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace kv::testing {

namespace rig_detail {

constexpr char kMarkName[] = "KESTROVA_TEST_RIG";

// The start time of a process, from /proc (field 22 of its stat); empty when it is gone.
inline QByteArray startTimeOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// This test process, as a mark: its id and start time, so a later process with a reused id is
// not taken for it.
inline const QByteArray& ownMark()
{
    static const QByteArray mark = QByteArray::number(qint64(::getpid())) + '-' + startTimeOf(::getpid());
    return mark;
}

// The mark each running process carries, by process id (none for unmarked ones).
inline QList<std::pair<qint64, QByteArray>> markedProcesses()
{
    QList<std::pair<qint64, QByteArray>> found;
    const QByteArray prefix = QByteArray(kMarkName) + '=';
    const qint64 self = ::getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& variable : environ.readAll().split('\0'))
            if (variable.startsWith(prefix)) {
                found.append({pid, variable.mid(prefix.size())});
                break;
            }
    }
    return found;
}

} // namespace rig_detail

// Ends what rigs of test processes that are gone left running (a test killed at its time-out).
inline void stopOrphanedRigProcesses()
{
    for (const auto& [pid, mark] : rig_detail::markedProcesses()) {
        const QList<QByteArray> parts = mark.split('-');
        if (parts.size() < 3)
            continue;
        const qint64 owner = parts.at(0).toLongLong();
        if (rig_detail::startTimeOf(owner) != parts.at(1))
            ::kill(pid_t(pid), SIGKILL);
    }
}

// Where a rig's stop that left processes running is told: the running test's failure, which
// the test programs' own main sets; elsewhere (a benchmark) the standard error.
inline std::function<void(const QString&)>& rigStopFailureReporter()
{
    static std::function<void(const QString&)> report;
    return report;
}

// One process of a rig, started through `process` with `environment`.
class RigProcess {
public:
    explicit RigProcess(QProcess& process) : m_process(process)
    {
        static std::atomic<int> rigs = 0;
        m_tag = rig_detail::ownMark() + '-' + QByteArray::number(++rigs);
    }
    RigProcess(const RigProcess&) = delete;
    RigProcess& operator=(const RigProcess&) = delete;

    // The mark of this rig's processes.
    const QByteArray& tag() const { return m_tag; }

    // Marks `environment` and has the process start in a group of its own, ended when the test
    // process dies; call before `QProcess::start`.
    void prepare(QProcessEnvironment environment)
    {
        stopOrphanedRigProcesses();
        environment.insert(QString::fromLatin1(rig_detail::kMarkName), QString::fromLatin1(m_tag));
        m_process.setProcessEnvironment(environment);
        const pid_t parent = ::getpid();
        m_process.setChildProcessModifier([parent] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) // the test died before the request took hold
                ::_exit(1);
        });
    }

    // Asks the group and every marked process to stop, waits at most `grace` for them, then
    // kills what is left. False when something still ran after the kill's own wait.
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(10))
    {
        if (const qint64 pid = m_process.processId(); pid > 0)
            m_group = pid;
        const auto signalAll = [&](int signal) {
            if (m_group > 0)
                ::kill(pid_t(-m_group), signal);
            for (const qint64 pid : running())
                ::kill(pid_t(pid), signal);
        };
        const auto waitUntilGone = [&](std::chrono::milliseconds limit) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < limit.count()) {
                m_process.waitForFinished(50); // reaps the rig's own process
                if (m_process.state() == QProcess::NotRunning && running().isEmpty())
                    return true;
                if (m_process.state() == QProcess::NotRunning)
                    QThread::msleep(50);
            }
            return false;
        };
        if (m_process.state() == QProcess::NotRunning && running().isEmpty())
            return true;
        signalAll(SIGTERM);
        if (waitUntilGone(grace))
            return true;
        signalAll(SIGKILL);
        return waitUntilGone(std::chrono::seconds(5));
    }
    // `stop`, a failure of the running test naming `what` when something outlived the kill.
    void stopOrFail(const char* what, std::chrono::milliseconds grace = std::chrono::seconds(10))
    {
        if (stop(grace))
            return;
        const QString message = QString::fromLatin1(what) + QStringLiteral(" left processes running after it was killed");
        if (const auto& report = rigStopFailureReporter())
            report(message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
    }

    // The rig's processes still running: its group's and the marked ones (zombies left out:
    // they run nothing, and only their parent can take them away).
    QList<qint64> running() const
    {
        QList<qint64> found;
        const QByteArray mark = QByteArray(rig_detail::kMarkName) + '=' + m_tag;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || pid == ::getpid())
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // "pid (name) state ppid pgrp ..."
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 3 || fields.at(0) == "Z")
                continue;
            bool inGroup = m_group > 0 && fields.at(2).toLongLong() == m_group;
            if (!inGroup) {
                QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
                inGroup = environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark);
            }
            if (inGroup)
                found.append(pid);
        }
        return found;
    }

private:
    QProcess& m_process;
    QByteArray m_tag;
    qint64 m_group = 0;
};

} // namespace kv::testing
