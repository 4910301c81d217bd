#pragma once
// Runs a custom command's text under the login shell, two ways:
//  - stream: under a new pseudo-terminal, its output delivered in chunks while it runs (whole
//    lines at once, a partial line after 40 ms of quiet or once 4,096 bytes gathered, never a
//    split UTF-8 character), stoppable: SIGTERM to its group, SIGKILL 2 s later;
//  - run: without a terminal, its standard input the null device; the result carries the exit
//    status and the last 4,096 bytes of standard output and 8,192 of standard error.
// A text that starts with "#!" runs as a script file written for the run (0700, deleted after).
//
// Threads: stream, run and their callbacks belong to the main thread; reading and waiting
// happen on a thread of each run's own. stop may be called from any thread.

#include <QObject>
#include "platform/process.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct ShellCommandTermination {
    enum class Kind { exited, launchFailed, stopped };
    Kind kind = Kind::exited;
    int code = 0;   // exited
    QString reason; // launchFailed: the whole sentence for the user

    static ShellCommandTermination exited(int code) { return {Kind::exited, code, {}}; }
    static ShellCommandTermination launchFailed(QString reason) { return {Kind::launchFailed, 0, std::move(reason)}; }
    static ShellCommandTermination stopped() { return {Kind::stopped, 0, {}}; }
    bool isExit(int status) const { return kind == Kind::exited && code == status; }
    friend bool operator==(const ShellCommandTermination&, const ShellCommandTermination&) = default;
};

struct ShellCommandEvent {
    enum class Kind { output, finished };
    Kind kind = Kind::output;
    QString text;                        // output
    ShellCommandTermination termination; // finished
};

struct ShellCommandResult {
    ShellCommandTermination termination;
    std::optional<QString> standardOutput;
    std::optional<QString> standardError;
    friend bool operator==(const ShellCommandResult&, const ShellCommandResult&) = default;
};

// What a run is made of.
struct ShellCommandRequest {
    QString command;
    std::vector<QString> arguments;
    bool loadsShellEnvironment = false;
    std::optional<QString> workingDirectory;
};

// Where runs happen: the shell, the home folder a "~" and no folder mean, and the private
// folder script files are written to (never the shared temporary folder, which may be
// mounted noexec).
struct ShellEnvironment {
    QString shell = QStringLiteral("/bin/zsh");
    QString home;
    QString scriptFolder;
    // The environment the shell starts from ("NAME=value"); this process's when empty.
    std::vector<std::string> base;

    // The program's own: the user's shell, its home and $XDG_RUNTIME_DIR/com.lornquist.kestrova.
    // The shell is left empty for whoever runs commands to look up off the main thread
    // (`userShell(userLoginShell())`), as the password database may be served over the network.
    static ShellEnvironment standard();
    // The shell commands run in: the login shell of the user's account when it takes a command
    // the way sh does (`-lc -- text`), otherwise bash, otherwise /bin/sh. `loginShell` is the
    // account's, absent when it names none.
    static QString userShell(const std::optional<QString>& loginShell);
    // The file an interactive login of `shell` reads the user's aliases, functions and PATH
    // from, as the editor names it: "~/.zshrc", "~/.bashrc" (which Debian's ~/.profile and most
    // ~/.bash_profile files read), else "~/.profile". The session's shell ($SHELL) stands in
    // for an account's shell not looked up yet.
    QString startupFile() const;
};

class ShellCommandSession {
public:
    // Ends the run: SIGTERM to its process group, SIGKILL 2 s later; the run then finishes as
    // stopped. Nothing once the run has finished. Any thread, any number of times.
    std::function<void()> stop = [] {};
};

namespace ShellCommandRunner {

inline constexpr int stopGraceMilliseconds = 2000;
// After the shell ended, how long its background children may keep the terminal open.
inline constexpr int drainMilliseconds = 2000;

struct Launch {
    std::vector<std::string> arguments; // after the shell's name
    QString directory;
    std::optional<QString> script;
};

// `path` with a leading "~" (the user's home) or "~name" (that user's home folder) expanded;
// a name with no account on this computer leaves the path as typed.
QString expandLeadingTilde(const QString& path, const QString& home);

// The shell's arguments, folder and script file, or the sentence why the run cannot start.
std::optional<Launch> prepareLaunch(const ShellCommandRequest& request, const ShellEnvironment& environment,
                                    QString* failure);
void removeScript(const Launch& launch);

// How fast a receiver takes output. Output waiting for it travels in one event; once more than
// `queuedCharacters` wait, the reader (and with it the command, as under any terminal) waits
// too. With an interval, output is taken at most once per interval: a window that shows a
// flood takes it a frame at a time instead of reading as fast as the command writes.
struct StreamPacing {
    int intervalMilliseconds = 0;
    qsizetype queuedCharacters = qsizetype(1) << 20;
};

// The "Command Output" window's pace: a frame's worth at most every frame (about 4 MB of
// output a second), so a flood costs the program less than a terminal showing it.
inline constexpr StreamPacing outputWindowPacing {16, qsizetype(1) << 16};

// Starts a run under a pseudo-terminal. `onEvent` receives, on `receiver`'s thread and in
// order, the output chunks and then exactly one finished event; nothing once `receiver` is
// gone. A run that cannot start sends only its finished event (launchFailed).
ShellCommandSession stream(const ShellCommandRequest& request, const ShellEnvironment& environment, QObject* receiver,
                           std::function<void(const ShellCommandEvent&)> onEvent, StreamPacing pacing = {});

// Runs without a terminal; `done` receives the result on `receiver`'s thread. The session's
// stop (used when the program quits) ends the run as stopped.
ShellCommandSession run(const ShellCommandRequest& request, const ShellEnvironment& environment, QObject* receiver,
                        std::function<void(const ShellCommandResult&)> done);
// The same, blocking the calling thread (never the main thread); `stop`, when given, can end it
// from another thread.
ShellCommandResult runBlocking(const ShellCommandRequest& request, const ShellEnvironment& environment,
                               std::shared_ptr<CaptureStop> stop = nullptr);

// The last non-empty line, trimmed of spaces and tabs; none when the last line is blank.
std::optional<QString> lastLine(const std::optional<QString>& text);

// The length of the prefix of `bytes` that does not end inside a UTF-8 sequence.
std::size_t completeUTF8Length(const std::string& bytes);
// The next chunk to send from `pending`: through its last line feed, or with `flush` (or
// 4,096 bytes gathered) everything up to a character boundary; removed from `pending`.
std::optional<QString> takeChunk(std::string& pending, bool flush);

} // namespace ShellCommandRunner
} // namespace kv
