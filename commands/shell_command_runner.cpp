/*
 * Runs a custom command through a shell, either streamed live from a pseudo-terminal or captured
 * through pipes with only the tail of each output kept. Both ways begin with prepareLaunch, which
 * turns a request into shell arguments and may write a script file that has to be removed after
 * the run. When streaming, a reader thread cuts the bytes into text chunks and gathers them in a
 * queue, which the receiver's thread empties; the finished event follows the last output. Stopping
 * asks the command to end and kills it after a grace period, and the reader reaps the shell only
 * once it has dealt with the rest of its process group.
 */
#include "commands/shell_command_runner.h"
#include "platform/user_account.h"

#include "core/process_runners.h"
#include "platform/async.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/pseudo_terminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace kv {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 0x4000;
// Text without a line feed is held back until it reaches this many bytes or the output pauses for
// kQuiet, so a flood is cut at line ends where it has them.
constexpr std::size_t kPartialLineLimit = 4096;
constexpr auto kQuiet = std::chrono::milliseconds(40);

QString runnerText(const char* text)
{
    return QCoreApplication::translate("CustomCommands", text);
}

// Builds the child's environment as NAME=value strings from `base`, or from this process's own
// environment when `base` is empty. An entry is split at its first equals sign, so "A=b=c" is A
// with the value "b=c"; one without an equals sign is left out.
std::vector<std::string> environmentWith(const ShellEnvironment& environment, bool terminal)
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (environment.base.empty()) {
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString& name : system.keys())
            entries.emplace_back(name.toStdString(), system.value(name).toStdString());
    } else {
        for (const std::string& entry : environment.base) {
            const auto equals = entry.find('=');
            if (equals != std::string::npos)
                entries.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    // Removes each earlier entry of the name before adding the new one, so the child cannot find
    // an older value first.
    auto set = [&entries](const std::string& name, const std::string& value) {
        std::erase_if(entries, [&](const auto& e) { return e.first == name; });
        entries.emplace_back(name, value);
    };
    set("KESTROVA", "1");
    if (terminal)
        set("TERM", "xterm-256color");
    std::vector<std::string> list;
    list.reserve(entries.size());
    for (const auto& [name, value] : entries)
        list.push_back(name + '=' + value);
    return list;
}

// Turns captured bytes into trimmed text, or nothing when only white space is left. `cut` says
// that the front was dropped and may have split a character: if only the A9 of "é" (C3 A9) is
// left, it is a continuation byte and is skipped instead of showing up as a replacement character.
std::optional<QString> decodedTail(std::string bytes, bool cut)
{
    if (cut) {
        std::size_t skip = 0;
        while (skip < bytes.size() && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80)
            ++skip;
        bytes.erase(0, skip);
    }
    if (bytes.empty())
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Output on its way from a reader thread to the receiver's thread.
struct OutputQueue {
    std::mutex mutex;
    std::condition_variable drained;
    QString text;
    // True from the moment a take is posted until the text is taken. Meanwhile the reader only
    // appends, so at most one posted take is under way.
    bool posted = false;
    // Receiver's thread only.
    std::chrono::milliseconds interval {0};
    std::optional<SteadyClock::time_point> lastTaken;
};

// The state one streaming run shares between its reader thread and its stop action.
struct StreamState {
    // Set before the reader thread starts and not replaced afterwards, so it is used without the
    // mutex, which guards the three fields at the end.
    std::unique_ptr<PseudoTerminal> terminal;
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool stopped = false;
    bool finished = false;
    // Has a meaning only once `stopped` is true. It is the time of the first stop, from which the
    // grace period counts.
    SteadyClock::time_point stoppedAt;
};

// Whether a process other than `leader` that has not ended yet belongs to process group
// `group`: one that let go of the terminal and ignores SIGTERM would otherwise outlive a stop.
bool groupHasOtherLiveMembers(pid_t group, pid_t leader)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // Entries of /proc that are not processes, such as "self", do not convert to a number and
        // are passed over.
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric || pid == leader)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process may end between the listing and this line; it then no longer counts.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // After the name in parentheses (which may itself hold spaces or parentheses): state,
        // parent, process group.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // For "42 (a) b) S 1 40 ..." the last parenthesis is the one before " S", which leaves
        // "S", "1", "40": the group is fields[2]. Z and X mark processes that have already ended
        // and hold nothing up.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 3 || fields[0] == "Z" || fields[0] == "X")
            continue;
        if (fields[2].toInt() == group)
            return true;
    }
    return false;
}

} // namespace

QString ShellEnvironment::userShell(const std::optional<QString>& loginShell)
{
    // Shells of the sh family read `-l`, `-i`, `-c`, `--` and the positional parameters alike;
    // fish, csh and the like do not, so commands written for sh run in bash or sh instead.
    static constexpr std::string_view kShFamily[] = {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ksh93", "yash", "posh"};
    // Only an absolute path to an executable is considered, and its file name must match a known
    // one in full. With /usr/bin/fish the search finds nothing and bash is used, or /bin/sh where
    // bash is missing.
    if (loginShell && loginShell->startsWith(u'/') && QFileInfo(*loginShell).isExecutable()) {
        const QByteArray name = QFileInfo(*loginShell).fileName().toUtf8();
        for (std::string_view known : kShFamily)
            if (std::string_view(name.constData(), std::size_t(name.size())) == known)
                return *loginShell;
    }
    if (QFileInfo(QStringLiteral("/bin/bash")).isExecutable())
        return QStringLiteral("/bin/bash");
    return QStringLiteral("/bin/sh");
}

// Goes by the shell's file name alone and does not check that the file exists. A shell other than
// zsh and bash, dash for example, gives ~/.profile.
QString ShellEnvironment::startupFile() const
{
    // Until the account's shell is known, the session's stands in.
    const QString name = QFileInfo(shell.isEmpty() ? userShell(qEnvironmentVariable("SHELL")) : shell).fileName();
    if (name == QLatin1String("zsh"))
        return QStringLiteral("~/.zshrc");
    if (name == QLatin1String("bash"))
        return QStringLiteral("~/.bashrc");
    return QStringLiteral("~/.profile");
}

ShellEnvironment ShellEnvironment::standard()
{
    const Paths paths = Paths::fromEnvironment();
    ShellEnvironment environment;
    // Left empty for the caller to fill: stream and runBlocking start exactly this path and have
    // no fallback of their own.
    environment.shell.clear();
    environment.home = paths.home();
    environment.scriptFolder = paths.runtimeDir().isEmpty() ? paths.caches() + QStringLiteral("/scripts")
                                                            : paths.runtimeDir() + u'/' + QLatin1String(kBundleIdentifier);
    return environment;
}

namespace ShellCommandRunner {

// "~" and "~/x" take `home`. For "~name/x" the slash is at 5, so mid(1, 4) gives "name", whose
// account is looked up. An unknown account leaves the path as it was, and the folder check in
// prepareLaunch then decides.
QString expandLeadingTilde(const QString& path, const QString& home)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString name = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (name.isEmpty())
        return home + rest;
    const std::optional<QString> theirs = accountHomeFolder(name);
    return theirs ? *theirs + rest : path;
}

// Builds the shell's argument list: options, "--", the command text, the word for $0, then the
// request's arguments. On failure it returns nothing and, if `failure` is not null, says why. A
// returned `script` belongs to the caller, who must pass the launch to removeScript after the run.
std::optional<Launch> prepareLaunch(const ShellCommandRequest& request, const ShellEnvironment& environment, QString* failure)
{
    Launch launch;
    const QString folder = request.workingDirectory.value_or(QString());
    if (!folder.isEmpty()) {
        const QString expanded = expandLeadingTilde(folder, environment.home);
        // The expanded path is checked, but the message names the folder as it was entered.
        if (!QFileInfo(expanded).isDir()) {
            if (failure)
                *failure = runnerText("The folder “%1” no longer exists.").arg(folder);
            return std::nullopt;
        }
        launch.directory = expanded;
    } else {
        launch.directory = environment.home;
    }
    // -l makes it a login shell. -i adds the startup files that only an interactive shell reads,
    // such as ~/.bashrc for bash.
    launch.arguments.push_back(request.loadsShellEnvironment ? "-ilc" : "-lc");
    // Ends the shell's options: a text such as "--version" is the command to run, not an
    // option that would make the shell run "kestrova" instead.
    launch.arguments.push_back("--");
    if (!request.command.startsWith(QStringLiteral("#!"))) {
        launch.arguments.push_back(request.command.toStdString());
        // The shell takes the first word after the text as $0. Without this one, the first
        // argument would end up there and $1 would hold the second.
        launch.arguments.push_back("kestrova");
    } else {
        // A text that begins with "#!" names its own interpreter, which the system honours only
        // for an executable file, so the text is saved to one under a name of its own.
        const QString path = environment.scriptFolder + QStringLiteral("/kestrova-command-script-")
                             + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        bool written = ensurePrivateDirectory(environment.scriptFolder).has_value();
        if (written) {
            // NewOnly refuses a file that already exists. The permissions are narrowed to the
            // owner before any text is written. The inner block matters too: it closes the file,
            // and Linux refuses to execute a file that is still open for writing.
            QFile file(path);
            written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
                      && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
                      && file.write(request.command.toUtf8()) == request.command.toUtf8().size();
            if (!written && file.exists())
                file.remove();
        }
        if (!written) {
            if (failure)
                *failure = runnerText("The script could not be written.");
            return std::nullopt;
        }
        // $0 is the script's path here. exec replaces the shell with the script, so signals and
        // the exit status are the script's own and no shell waits beside it.
        launch.arguments.push_back("exec \"$0\" \"$@\"");
        launch.arguments.push_back(path.toStdString());
        launch.script = path;
    }
    // Each value stays an argument of its own and is not parsed as shell text, so spaces and
    // quotes in it need no escaping.
    for (const QString& value : request.arguments)
        launch.arguments.push_back(value.toStdString());
    return launch;
}

// Does nothing for a command that needed no file. Call it only after the run has ended or failed
// to start, since the interpreter opens the file by its path.
void removeScript(const Launch& launch)
{
    if (launch.script)
        QFile::remove(*launch.script);
}

// Counts the bytes up to the end of the last complete character, so that a character split between
// two reads can wait for its rest. For "a" E2 82 the walk back stops at E2, which announces 3
// bytes while only 2 are there, so the result is 1; once AC has arrived it is 4. A lone unfinished
// character gives 0.
std::size_t completeUTF8Length(const std::string& bytes)
{
    const std::size_t n = bytes.size();
    if (n == 0)
        return 0;
    std::size_t lead = n - 1;
    std::size_t looked = 1;
    while ((static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80) {
        // Four continuation bytes in a row, or nothing but continuation bytes, cannot be the start
        // of a character still arriving, so waiting would not help and all bytes are released.
        if (lead == 0 || looked == 4)
            return n;
        --lead;
        ++looked;
    }
    const unsigned char byte = static_cast<unsigned char>(bytes[lead]);
    const std::size_t announced = byte >= 0xF5 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return n - lead < announced ? lead : n;
}

// Takes the next piece of text off the front of `pending`. "ab\ncd" gives "ab\n" and leaves "cd",
// even with `flush`, which matters only when no line feed is left. A line feed is never part of a
// longer UTF-8 character, so cutting after one splits nothing.
std::optional<QString> takeChunk(std::string& pending, bool flush)
{
    if (pending.empty())
        return std::nullopt;
    std::size_t length = 0;
    if (const auto lineFeed = pending.rfind('\n'); lineFeed != std::string::npos) {
        length = lineFeed + 1;
    } else {
        if (!flush && pending.size() < kPartialLineLimit)
            return std::nullopt;
        length = completeUTF8Length(pending);
        if (length == 0)
            return std::nullopt;
    }
    const std::string chunk = pending.substr(0, length);
    pending.erase(0, length);
    return ToolRunner::decodeOutput(chunk);
}

// Starts the command on the calling thread and reads it on a thread of its own; events reach
// `onEvent` on the receiver's thread. A failed launch is also reported as a finished event,
// together with a session that has no stop action. When the receiver is destroyed, its events are
// dropped, but the command runs on until it ends or is stopped.
ShellCommandSession stream(const ShellCommandRequest& request, const ShellEnvironment& environment, QObject* receiver,
                           std::function<void(const ShellCommandEvent&)> onEvent, StreamPacing pacing)
{
    QPointer<QObject> guard(receiver);
    // Output waiting for the receiver travels in one event: a flood reaches it once per turn
    // of its event loop (or per interval) rather than once per read.
    auto queue = std::make_shared<OutputQueue>();
    queue->interval = std::chrono::milliseconds(std::max(0, pacing.intervalMilliseconds));
    // Empties the queue under its lock but calls `onEvent` after releasing it, so a slow callback
    // does not block the reader's next append. Clearing `posted` in the same locked step means
    // that text arriving later posts a new take.
    auto takeNow = [guard, onEvent, queue] {
        queue->lastTaken = SteadyClock::now();
        QString taken;
        {
            std::lock_guard taking(queue->mutex);
            taken = std::move(queue->text);
            queue->text = QString();
            queue->posted = false;
        }
        queue->drained.notify_all();
        // The text may be empty because a finished event, or an earlier take, has already carried
        // it along.
        if (guard && !taken.isEmpty())
            onEvent(ShellCommandEvent{ShellCommandEvent::Kind::output, std::move(taken), {}});
    };
    auto take = std::make_shared<std::function<void()>>();
    *take = [guard, queue, takeNow, weakTake = std::weak_ptr<std::function<void()>>(take)] {
        const auto now = SteadyClock::now();
        // With an interval of 100 ms and a last take 30 ms ago, the next one waits 70 ms. `posted`
        // stays true meanwhile, so the reader adds text without posting again. The wait is rounded
        // up, as a timer that fired early would only have to be set once more.
        if (queue->interval.count() > 0 && queue->lastTaken && now < *queue->lastTaken + queue->interval) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*queue->lastTaken + queue->interval - now);
            // The function refers to itself weakly, since a strong reference would keep it alive
            // forever. The timer holds a strong one until it has fired, because the reader thread
            // may be gone by then.
            if (QObject* target = guard.data())
                QTimer::singleShot(wait, target, [again = weakTake.lock()] {
                    if (again)
                        (*again)();
                });
            return;
        }
        takeNow();
    };
    // Everything else comes after the output before it.
    auto deliver = [guard, onEvent, takeNow](ShellCommandEvent event) {
        QObject* target = guard.data();
        if (!target)
            return;
        // Queued even when called on the receiver's own thread, so the caller has its session
        // before the first event arrives. takeNow ignores the interval, and the guard is checked
        // again because its callback may have destroyed the receiver.
        QMetaObject::invokeMethod(target, [guard, onEvent, takeNow, event = std::move(event)] {
            takeNow();
            if (guard)
                onEvent(event);
        }, Qt::QueuedConnection);
    };
    auto deliverOutput = [guard, queue, take](QString text) {
        QObject* target = guard.data();
        std::unique_lock lock(queue->mutex);
        // Nobody will take this text. Clearing it also keeps waitForReceiver from waiting for
        // room.
        if (!target) {
            queue->text.clear();
            return;
        }
        queue->text += text;
        if (queue->posted)
            return;
        queue->posted = true;
        lock.unlock();
        QMetaObject::invokeMethod(target, [take] { (*take)(); }, Qt::QueuedConnection);
    };
    // A receiver that falls behind holds the reader back, and with it the command, instead of
    // letting unread output pile up without bound.
    auto waitForReceiver = [guard, queue, limit = std::max<qsizetype>(1, pacing.queuedCharacters)] {
        // Waits in steps of 50 ms because the destruction of the receiver notifies no one; the
        // guard has to be looked at again now and then.
        std::unique_lock lock(queue->mutex);
        while (queue->text.size() > limit && !guard.isNull())
            queue->drained.wait_for(lock, std::chrono::milliseconds(50));
    };
    auto failed = [&deliver](const QString& reason) {
        deliver(ShellCommandEvent{ShellCommandEvent::Kind::finished, {}, ShellCommandTermination::launchFailed(reason)});
        return ShellCommandSession{};
    };

    QString failure;
    const auto launch = prepareLaunch(request, environment, &failure);
    if (!launch)
        return failed(failure);
    auto state = std::make_shared<StreamState>();
    state->terminal = PseudoTerminal::spawn(environment.shell.toStdString(), launch->arguments,
                                            environmentWith(environment, true), launch->directory.toStdString());
    if (!state->terminal) {
        // No reader thread will run, so the script has to be removed here.
        removeScript(*launch);
        return failed(runnerText("The shell could not be started."));
    }

    // This thread reads the terminal, reaps the shell and removes the script. It holds `state`
    // strongly, which keeps the terminal alive until the end of the run even if the caller has
    // dropped the session.
    startOwnThread([state, deliver, deliverOutput, waitForReceiver, launch = *launch] {
        PseudoTerminal& terminal = *state->terminal;
        ChildProcess& child = terminal.process();
        const int fd = terminal.parentEnd();
        const int exitFd = child.exitNotificationFd();
        std::string pending;
        std::vector<char> buffer(kReadSize);
        auto lastOutput = SteadyClock::now();
        std::optional<SteadyClock::time_point> exitedAt;
        auto send = [&](bool flush) {
            if (auto chunk = takeChunk(pending, flush)) {
                deliverOutput(std::move(*chunk));
                lastOutput = SteadyClock::now();
                waitForReceiver();
            }
        };
        // The exit descriptor says when asking is worth a system call.
        bool mayHaveExited = true;
        for (;;) {
            // Without an exit descriptor the question is asked on each turn, and the 100 ms
            // timeout below makes sure that turns keep coming.
            if (!exitedAt && (mayHaveExited || exitFd < 0) && child.hasExited())
                exitedAt = SteadyClock::now();
            mayHaveExited = false;
            // Once the shell has ended, children it left in the background may hold the
            // terminal open; they get a short while to finish their output, not forever.
            int timeout = -1;
            if (exitedAt) {
                // The time left counts from the shell's exit and is not renewed by further output,
                // so a chatty background child cannot prolong the run.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *exitedAt + std::chrono::milliseconds(drainMilliseconds) - SteadyClock::now());
                if (left.count() <= 0)
                    break;
                timeout = int(left.count());
            } else if (exitFd < 0) {
                timeout = 100;
            }
            // A lone unfinished character does not count as text: nothing of it could be sent, and
            // the short timeout would only wake the thread again and again.
            const bool holdsText = completeUTF8Length(pending) > 0;
            if (holdsText)
                timeout = timeout < 0 ? int(kQuiet.count()) : std::min(timeout, int(kQuiet.count()));
            pollfd fds[2] = {{fd, POLLIN, 0}, {exitFd, POLLIN, 0}};
            // Once the exit is noted, its descriptor is left out. It would stay readable and make
            // each poll return at once.
            const nfds_t count = exitFd >= 0 && !exitedAt ? 2 : 1;
            const int ready = ::poll(fds, count, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0 && count == 2 && fds[1].revents != 0)
                mayHaveExited = true;
            if (ready == 0) {
                // A prompt such as "Name: " ends without a line feed; after 40 ms without output
                // it is sent as it is, or the user would not see what the command is waiting for.
                if (holdsText && SteadyClock::now() - lastOutput >= kQuiet)
                    send(true);
                continue;
            }
            if (ready > 0 && fds[0].revents == 0)
                continue; // only the exit: noted at the top
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            // On Linux a pseudo-terminal whose other end has been closed reports an error here
            // rather than a read of 0 bytes, so both count as the normal end of output.
            if (n <= 0)
                break;
            pending.append(buffer.data(), std::size_t(n));
            // The first bytes after a pause go out at once, even as part of a line. In a steady
            // flow, less than 40 ms after the last chunk, a partial line waits for its end.
            send(SteadyClock::now() - lastOutput >= kQuiet);
        }
        send(true);
        // What is left can never be completed. With "cd" and a lone E2 pending, the flush has sent
        // "cd", and the stray byte is now decoded by itself.
        if (!pending.empty()) {
            deliverOutput(ToolRunner::decodeOutput(pending));
            pending.clear();
        }
        // Background children still holding the terminal lose it now.
        terminal.closeParentEnd();
        // A stopped run's group gets its grace period and then SIGKILL even when the shell
        // ended at once; the unreaped shell keeps the group's number from being reused.
        std::optional<SteadyClock::time_point> killAt;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped)
                killAt = state->stoppedAt + std::chrono::milliseconds(stopGraceMilliseconds);
        }
        if (killAt) {
            // The shell leads its process group, so its process number is the group's number as
            // well.
            const pid_t group = terminal.processID();
            bool members = groupHasOtherLiveMembers(group, group);
            // Ends early once the group is empty, so a command that obeys the stop does not have
            // to sit out the grace period.
            while (members && SteadyClock::now() < *killAt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                members = groupHasOtherLiveMembers(group, group);
            }
            if (members)
                child.kill();
        }
        // Reaps the shell, so the group check above has to come first. It also waits for a shell
        // that closed its terminal but is still running.
        const int code = terminal.waitForExit();
        bool stopped = false;
        {
            // Read again, since a stop may have come during the wait. Setting `finished` under the
            // same lock makes any later stop return without sending a signal.
            std::lock_guard lock(state->mutex);
            stopped = state->stopped;
            state->finished = true;
        }
        state->finishedChanged.notify_all();
        removeScript(launch);
        // A stop takes precedence over the exit code. The script is removed before this event is
        // queued, so the receiver does not find it any more.
        deliver(ShellCommandEvent{ShellCommandEvent::Kind::finished, {},
                                  stopped ? ShellCommandTermination::stopped() : ShellCommandTermination::exited(code)});
    });

    ShellCommandSession session;
    // Weak, so that a session kept after the run does not hold on to the terminal.
    std::weak_ptr<StreamState> weak = state;
    session.stop = [weak] {
        auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            if (state->finished)
                return;
            // Only the first stop sets the time; repeating it does not extend the grace period.
            if (!state->stopped)
                state->stoppedAt = SteadyClock::now();
            state->stopped = true;
        }
        // Nothing is signalled once the shell is reaped: its number may belong to another.
        state->terminal->process().terminate();
        // The grace period passes on another thread, so stop() returns at once. The thread ends as
        // soon as the reader reports the finish, and otherwise kills the process.
        startOwnThread([state] {
            std::unique_lock lock(state->mutex);
            if (state->finishedChanged.wait_for(lock, std::chrono::milliseconds(stopGraceMilliseconds),
                                                [&] { return state->finished; }))
                return;
            lock.unlock();
            state->terminal->process().kill();
        });
    };
    return session;
}

// Blocks until the command has ended or `stop` takes effect, and keeps only the end of each
// output. It uses pipes instead of a terminal, so TERM is not set for the command.
ShellCommandResult runBlocking(const ShellCommandRequest& request, const ShellEnvironment& environment,
                               std::shared_ptr<CaptureStop> stop)
{
    QString failure;
    const auto launch = prepareLaunch(request, environment, &failure);
    if (!launch)
        return {ShellCommandTermination::launchFailed(failure), std::nullopt, std::nullopt};
    ProcessSpec spec;
    spec.executable = environment.shell.toStdString();
    spec.arguments = launch->arguments;
    spec.workingDirectory = launch->directory.toStdString();
    spec.environment = environmentWith(environment, false);
    // A command that reads its input finds the end of it at once instead of waiting for someone to
    // type.
    spec.standardInput = ProcessSpec::Stream::null;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::pipe;
    // One byte more than each tail is captured: a stream that fills it was longer than its tail,
    // and one that prints exactly the tail's length is whole.
    constexpr std::size_t outputTail = 4096, errorTail = 8192;
    CaptureLimits limits;
    limits.keep = CaptureLimits::Keep::tail;
    limits.outputCap = outputTail + 1;
    limits.errorOutputCap = errorTail + 1;
    limits.drainLimit = std::chrono::milliseconds(drainMilliseconds);
    limits.grace = std::chrono::milliseconds(stopGraceMilliseconds);
    limits.stop = std::move(stop);
    auto captured = runCaptured(std::move(spec), limits);
    // Done before the result is examined, so the script is gone whether or not the shell could be
    // started.
    removeScript(*launch);
    if (!captured)
        return {ShellCommandTermination::launchFailed(QString::fromStdString(captured.error().message())), std::nullopt,
                std::nullopt};
    // Shortens to the last `kept` bytes and says whether anything was dropped. For output, 4097
    // captured bytes lose their first and count as cut, while 4096 stay as they are.
    const auto tail = [](std::string& bytes, std::size_t kept) {
        if (bytes.size() <= kept)
            return false;
        bytes.erase(0, bytes.size() - kept);
        return true;
    };
    const bool cutOutput = tail(captured->output, outputTail);
    const bool cutError = tail(captured->errorOutput, errorTail);
    return {captured->stopped ? ShellCommandTermination::stopped() : ShellCommandTermination::exited(captured->status.code), decodedTail(std::move(captured->output), cutOutput),
            decodedTail(std::move(captured->errorOutput), cutError)};
}

// Runs runBlocking on a thread of its own. The request and the environment are copied into the
// work, so the caller's objects may go away meanwhile; the session and the work share one stop
// object.
ShellCommandSession run(const ShellCommandRequest& request, const ShellEnvironment& environment, QObject* receiver,
                        std::function<void(const ShellCommandResult&)> done)
{
    auto stop = std::make_shared<CaptureStop>();
    runOnOwnThread(receiver, [request, environment, stop] { return runBlocking(request, environment, stop); },
                   [done = std::move(done)](ShellCommandResult result) { done(result); });
    ShellCommandSession session;
    session.stop = [stop] { stop->stop(); };
    return session;
}

// Carriage returns separate lines too, so a progress display such as "10%\r100%" gives "100%".
// Empty lines are skipped, but a last line of mere blanks gives nothing; the line before it is not
// used instead.
std::optional<QString> lastLine(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    const QStringList lines = text->split(breaks, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    QString last = lines.last();
    qsizetype start = 0;
    qsizetype end = last.size();
    // The Unicode class covers wider and no-break spaces as well. The tab is named separately
    // because it counts as a control character there.
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && isBlank(last[start]))
        ++start;
    while (end > start && isBlank(last[end - 1]))
        --end;
    if (start == end)
        return std::nullopt;
    return last.mid(start, end - start);
}

} // namespace ShellCommandRunner
} // namespace kv
