#pragma once
// This test process's resident memory, for tests that show a misbehaving peer no longer grows it.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kv::testing {

// Bytes resident now (VmRSS), or -1 where /proc cannot be read.
inline qint64 residentBytesOfThisProcess()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace kv::testing
