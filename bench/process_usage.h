#pragma once
// What a benchmarked process did, read from /proc: each thread's context switches (by thread id,
// with its name) and the process's CPU time. Two samples subtracted give a spell's wake-ups.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <map>
#include <utility>

#include <unistd.h>

namespace kv::bench {

struct ProcessUsage {
    std::map<QString, std::pair<QString, double>> threads; // thread id → name, switches
    double cpuMs = 0;
};

inline ProcessUsage processUsageOf(qint64 pid)
{
    ProcessUsage usage;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        double switches = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
        usage.threads[task] = {name, switches};
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis; utime and stime are fields 14 and 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            usage.cpuMs = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }
    return usage;
}

} // namespace kv::bench
