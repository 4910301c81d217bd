#pragma once
// For tests that a large file is not read whole: what a process has read through read(2) and its
// kin so far, every thread counted, as the kernel keeps it.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kv::testing {

// The bytes read by the process `pid` (this one when 0), or -1 where the kernel does not tell.
inline qint64 bytesReadBy(qint64 pid = 0)
{
    QFile io(pid ? QStringLiteral("/proc/%1/io").arg(pid) : QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace kv::testing
