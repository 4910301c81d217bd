#pragma once
// Quits of the running program, timed and judged the same way in every test that quits it in the
// middle of some work: by SIGTERM or by "Quit Kestrova" typed into the palette, each must end by
// itself with status 0, before its watchdog, leaving no process it started behind.

#include "testing/desktop/desktop_fixture.h"

#include <csignal>
#include <cstring>

namespace kv::desktop_test {

// Every process whose parent chain leads to `pid`.
inline QList<qint64> descendantsOf(qint64 pid)
{
    std::map<qint64, qint64> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parents[id] = fields[1].toLongLong();
    }
    QList<qint64> found;
    QList<qint64> open{pid};
    while (!open.isEmpty()) {
        const qint64 parent = open.takeFirst();
        for (const auto& [id, of] : parents)
            if (of == parent && !found.contains(id)) {
                found << id;
                open << id;
            }
    }
    return found;
}

inline bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

template <typename Base>
class QuitEdges : public Base {
protected:
    struct Round {
        qint64 ms = 0;
        int status = -1;
        bool normalExit = false;
        bool watchdog = false;
        int left = 0;
    };

    int rounds() const { return qEnvironmentVariableIntValue("KESTROVA_QUIT_ROUNDS") > 0 ? qEnvironmentVariableIntValue("KESTROVA_QUIT_ROUNDS") : 1; }

    // The signal of the `round`-th quit by signal: the session's SIGTERM, a closed terminal's
    // SIGHUP and a Ctrl+C's SIGINT in turn.
    static int quitSignal(int round)
    {
        constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
        return kSignals[round % 3];
    }

    // Quits `kestrova` by `signal` or by "Quit Kestrova" typed into the palette (shown over what
    // is in front), timed from the signal or the Return.
    Round quit(QProcess& kestrova, bool bySignal, int signal = SIGTERM)
    {
        QByteArray& m_output = this->m_output;
        const qsizetype from = m_output.size();
        Round round;
        const QList<qint64> children = descendantsOf(kestrova.processId());
        QElapsedTimer quitting;
        if (bySignal) {
            quitting.start();
            ::kill(pid_t(kestrova.processId()), signal);
        } else {
            this->press({kXCtrlL, kXAltL, kXKeyK});
            if (!testing::waitUntil([&] { return this->paletteShown(kestrova); }, 30s))
                ADD_FAILURE() << "the palette did not appear for the quit";
            // Return only once the palette has drawn the typed text: a Return before that would run
            // whatever row the palette showed, and a palette that did not take the keys is the fault
            // to report, not the hang that would follow.
            if (!this->typeIntoPalette(kestrova, QStringLiteral("quit kes"))) {
                m_output += QByteArray::fromStdString(this->keyboardDiagnosis(kestrova)) + '\n';
                kestrova.kill();
                kestrova.waitForFinished(10000);
                m_output += kestrova.readAll();
                ADD_FAILURE() << "the palette did not take \"quit kes\" typed for the quit\n" << m_output.toStdString();
                return round;
            }
            quitting.start();
            this->press({kXReturn});
        }
        const bool ended = testing::waitUntil([&] {
            m_output += kestrova.readAll();
            return kestrova.state() == QProcess::NotRunning;
        }, 60s);
        round.ms = quitting.elapsed();
        if (!ended) {
            kestrova.kill();
            kestrova.waitForFinished(10000);
            ADD_FAILURE() << "the quit hung\n" << m_output.toStdString();
        }
        m_output += kestrova.readAll();
        round.status = kestrova.exitCode();
        round.normalExit = kestrova.exitStatus() == QProcess::NormalExit;
        round.watchdog = m_output.indexOf("quitting took longer than", from) >= 0;
        testing::waitUntil([&] { return std::ranges::none_of(children, alive); }, 3s);
        round.left = int(std::ranges::count_if(children, alive));
        EXPECT_TRUE(ended && round.normalExit && round.status == 0 && !round.watchdog && round.left == 0)
            << (bySignal ? strsignal(signal) : "Quit Kestrova") << ": status " << round.status << ", left " << round.left << "\n"
            << m_output.toStdString();
        return round;
    }

    static void report(const char* what, const std::vector<Round>& list)
    {
        qint64 slowest = 0;
        std::map<int, int> statuses;
        int left = 0;
        int watchdog = 0;
        for (const Round& round : list) {
            slowest = std::max(slowest, round.ms);
            ++statuses[round.normalExit ? round.status : 1000 + round.status];
            left += round.left;
            watchdog += round.watchdog;
        }
        QStringList status;
        for (const auto& [code, count] : statuses)
            status << QStringLiteral("%1x%2").arg(code >= 1000 ? QStringLiteral("signal %1").arg(code - 1000) : QString::number(code)).arg(count);
        QStringList times;
        for (const Round& round : list)
            times << QString::number(round.ms);
        std::printf("QUIT %s: %zu rounds, slowest %lld ms, statuses %s, left %d, watchdog %d, times %s\n", what, list.size(),
                    static_cast<long long>(slowest), qPrintable(status.join(u' ')), left, watchdog, qPrintable(times.join(u',')));
        std::fflush(stdout);
    }
};

} // namespace kv::desktop_test
