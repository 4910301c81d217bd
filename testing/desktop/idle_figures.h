#pragma once
// What a program left alone costs, read from /proc: its processor time and its threads' context
// switches (each wakeup of a sleeping thread is one), for the tests that leave the program alone
// after using it.

#include <QDir>
#include <QFile>
#include <QString>

#include <map>
#include <string>
#include <utility>

#include <unistd.h>

namespace kv::desktop_test {

// The process's processor time in ms and its threads' context switches so far, with the threads
// that woke most between two readings for the failure message.
struct IdleReading {
    double cpuMs = 0;
    std::map<QString, std::pair<QString, double>> switchesByThread;
};

inline IdleReading readIdleFigures(qint64 pid)
{
    IdleReading reading;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        auto& [name, switches] = reading.switchesByThread[task];
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // utime and stime: fields 14 and 15, the 12th and 13th after the command's parenthesis.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            reading.cpuMs = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }
    return reading;
}

// Switches between two readings (threads that ended meanwhile are not counted) and, for the
// message, the threads that had any.
inline std::pair<double, std::string> switchesBetween(const IdleReading& before, const IdleReading& after)
{
    double total = 0;
    std::map<QString, double> byName;
    for (const auto& [task, thread] : after.switchesByThread) {
        const auto earlier = before.switchesByThread.find(task);
        const double d = thread.second - (earlier == before.switchesByThread.end() ? 0 : earlier->second.second);
        total += d;
        if (d > 0)
            byName[thread.first] += d;
    }
    std::string text;
    for (const auto& [name, d] : byName)
        text += " " + name.toStdString() + " " + std::to_string(int(d));
    return {total, text};
}

} // namespace kv::desktop_test
