#pragma once
// The real program as a child of one test, in a session the test made (its compositor or X
// server, its private bus, its home): started as the session's autostart would start it, known
// ready by its "ready" line, handed commands as a second start hands them, and stopped when the
// fixture ends.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kv::testing {

class KestrovaChild {
public:
    KestrovaChild(QString binary, QProcessEnvironment environment);
    ~KestrovaChild();
    KestrovaChild(const KestrovaChild&) = delete;
    KestrovaChild& operator=(const KestrovaChild&) = delete;

    // Starts the program and answers once it says it is ready, or false when it did not start
    // or did not get ready within `deadline`.
    bool start(std::chrono::milliseconds deadline = std::chrono::seconds(60));
    // Runs a second start with `arguments` (a link, "toggle") and answers whether it ended with 0,
    // which the running instance's acknowledgement gives.
    bool handOver(const QStringList& arguments, std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
    bool toggle() const { return handOver({QStringLiteral("toggle")}); }
    // Hands `arguments` over and waits until the program says `said` after it (what it shows the
    // user is written to its log too); false when the hand-over failed or nothing was said in time.
    bool handOverAndHear(const QStringList& arguments, const QString& said, std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // Asks the program to quit and waits for it; kills it when it does not end in time. A program
    // that did not end as it should (abnormalEnd) fails the running test, with its output.
    void stop();

    // Everything the program printed so far.
    const QByteArray& output();
    std::string outputText() { return output().toStdString(); }
    qint64 processId() const { return m_process.processId(); }
    QProcess& process() { return m_process; }
    const QProcessEnvironment& environment() const { return m_environment; }

private:
    QString m_binary;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_output;
    bool m_stopped = false;
};

// Lets `program`, when started after this, leave a core file if it crashes (as far as the hard
// limit allows), so that abnormalEnd can tell where it crashed.
void keepCoreOnCrash(QProcess& program);
// What was wrong with how `program` ended, or nothing when it ended as it should. Asked to quit
// with SIGTERM (`terminated`), it ends by itself with 0 (or with 128 + SIGTERM when it was
// quitting already); `killed`: it had not ended by the stop's deadline and was killed. Found
// ended before the stop, it ended by a signal other than the SIGKILL tests send it themselves:
// a crash or an abort, told with its stacks where it left a core file and gdb is installed.
std::optional<QString> abnormalEnd(const QProcess& program, bool terminated, bool killed);
// Asks `program` to quit with SIGTERM and waits up to `deadline` for it, killing it after; what
// was wrong with how it ended (abnormalEnd), or nothing.
std::optional<QString> stopAndJudge(QProcess& program, std::chrono::milliseconds deadline);

// The node of `swaymsg -t get_tree`'s tree that shows a visible window of `pid`.
std::optional<QJsonObject> visibleSwayWindowOf(const QJsonObject& tree, qint64 pid);

} // namespace kv::testing
