#pragma once
// The peer of the database benchmarks: the sqlite3 shell running a script on the same file,
// timed by its own ".timer on" (the sum of its "Run Time: real" lines, in milliseconds), so its
// start-up is not counted.

#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace kv::bench {

inline double sqliteShellMilliseconds(const QString& database, const QString& script)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {database});
    shell.waitForStarted();
    shell.write(".timer on\n.output /dev/null\n" + script.toUtf8() + "\n");
    shell.closeWriteChannel();
    shell.waitForFinished(60000);
    double total = 0;
    static const QRegularExpression real(QStringLiteral("Run Time: real ([0-9.]+)"));
    const QString output = QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError());
    for (auto it = real.globalMatch(output); it.hasNext();)
        total += it.next().captured(1).toDouble() * 1000.0;
    return total;
}

} // namespace kv::bench
