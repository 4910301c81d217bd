#pragma once
// Temporary folders that name the test process they belong to. A run that ends before its
// destructors run (ctest's timeout kills it, a loop is stopped) cannot remove its folders; the
// next run of the same test binary removes those whose process is gone, and ends what that
// run left running. Header only, for the test entries too.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <unistd.h>

namespace kv::testing {

// "<binary>-run<pid>-", the start of every such folder's name of this process.
inline QString runTemporaryFolderPrefix(pid_t pid = ::getpid())
{
    return QString::fromLocal8Bit(program_invocation_short_name) + QStringLiteral("-run%1-").arg(pid);
}

// A QTemporaryDir template in the temporary folder, named for this process.
inline QString runTemporaryFolderTemplate()
{
    return QDir::tempPath() + QLatin1Char('/') + runTemporaryFolderPrefix() + QStringLiteral("XXXXXX");
}

// Whether a process's command line or environment names any of `folders`.
inline bool processNamesAnyOf(const QString& pid, const QStringList& folders)
{
    for (const char* part : {"cmdline", "environ"}) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(part)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        for (const QString& folder : folders)
            if (text.contains(folder.toLocal8Bit()))
                return true;
    }
    return false;
}

// Removes this binary's folders left by runs whose process has ended, and ends the rig those
// runs left running with them (a private X server, Apache, a keyring and its bus, the program):
// the processes that name such a folder, and their children. A process still there under the
// run's number (another copy running now, or a new process under a reused number) keeps its
// folders and its rig.
inline void removeTemporaryFoldersOfEndedRuns()
{
    const QString binary = QString::fromLocal8Bit(program_invocation_short_name) + QStringLiteral("-run");
    QDir temporary(QDir::tempPath());
    QStringList ended;
    for (const QString& name : temporary.entryList({binary + QStringLiteral("*-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const qsizetype dash = name.indexOf(QLatin1Char('-'), binary.size());
        bool isNumber = false;
        const long pid = dash < 0 ? 0 : name.mid(binary.size(), dash - binary.size()).toLong(&isNumber);
        if (!isNumber || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        ended.append(temporary.filePath(name));
    }
    if (ended.isEmpty())
        return;
    std::map<pid_t, pid_t> parentOf;
    std::set<pid_t> left;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = pid_t(entry.toLong(&isNumber));
        if (!isNumber || pid == ::getpid())
            continue;
        QFile status(QStringLiteral("/proc/%1/stat").arg(entry));
        if (status.open(QIODevice::ReadOnly)) {
            // "pid (name) state ppid …": the name may hold spaces and parentheses.
            const QByteArray line = status.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1)
                parentOf[pid] = pid_t(fields.at(1).toLong());
        }
        if (processNamesAnyOf(entry, ended))
            left.insert(pid);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf)
            if (left.contains(parent) && left.insert(pid).second)
                grew = true;
    }
    for (const pid_t pid : left)
        ::kill(pid, SIGKILL);
    for (const QString& folder : ended)
        QDir(folder).removeRecursively();
}

} // namespace kv::testing
