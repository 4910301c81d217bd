/*
 * Opens a link with the desktop's default program or a chosen application and reports the outcome
 * through a callback. open classifies the link and turns away what names nothing; if an
 * application is named or a new window is wanted, a lookup passed to runOffMain finds a desktop
 * file, and the finish step starts that application or falls back to runXdgOpen. Each xdg-open run
 * is watched by an object that deletes itself once the child has ended. Failures carry a kind, a
 * subject and a detail, from which message builds the text for the user.
 */
#include "quicklinks/quicklink_launcher.h"

#include "core/localized_text.h"
#include "launcher/apps/application_scan.h"
#include "launcher/apps/desktop_entry.h"
#include "platform/async.h"
#include "platform/process.h"
#include "platform/web_link.h"
#include "quicklinks/quicklink_destination.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <poll.h>
#include <unistd.h>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcQuicklinkLauncher, "com.kestrova.quicklinks.launcher")

// One xdg-open run: the output is read as it comes (an application that xdg-open runs in the
// foreground writes to the same pipe, and must never block on it) and the end is watched on
// the main thread. The child is wrapped in "setsid --wait", so the application ends up in a
// session of its own and outlives this program, while the exit status still comes back.
class XdgOpenRun : public QObject {
public:
    XdgOpenRun(std::unique_ptr<ChildProcess> child, QString shownTarget, QuicklinkLauncher::Done done, QObject* parent)
        : QObject(parent), m_child(std::move(child)), m_shown(std::move(shownTarget)), m_done(std::move(done))
    {
        // Without a descriptor m_output stays null, and finish then has nothing to drain.
        if (const int fd = m_child->standardOutputFd(); fd >= 0) {
            m_output = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_output, &QSocketNotifier::activated, this, [this] { readOutput(); });
        }
        if (const int fd = m_child->exitNotificationFd(); fd >= 0) {
            auto* exited = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(exited, &QSocketNotifier::activated, this, [this, exited] {
                // Switched off first: the descriptor can stay readable after the exit, and finish
                // must not run again before the deferred deletion.
                exited->setEnabled(false);
                finish();
            });
        } else {
            // With no descriptor to wait on, the child is asked every 50 ms whether it has ended.
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, poll] {
                if (m_child->hasExited()) {
                    poll->stop();
                    finish();
                }
            });
            poll->start(50);
        }
        // A child still running after kSettleMs counts as a success, since it may be the
        // application itself in the foreground. The object lives on to empty the pipe, but a
        // failure after this point is no longer reported.
        QTimer::singleShot(QuicklinkLauncher::kSettleMs, this, [this] { report({}); });
    }

private:
    void readOutput()
    {
        char buffer[4096];
        const ssize_t count = ::read(m_child->standardOutputFd(), buffer, sizeof buffer);
        // Zero is the end of the output and a negative count an error. Switching the notifier off
        // keeps it from firing without end and also stops the loop in finish.
        if (count <= 0) {
            m_output->setEnabled(false);
            return;
        }
        // Beyond the limit, bytes are still read but dropped, which keeps the pipe from filling
        // up. The size is tested before the append, so m_text can pass the limit by at most 4095
        // bytes.
        if (m_text.size() < QuicklinkLauncher::kDetailLimit * 4)
            m_text.append(buffer, std::size_t(count));
    }

    void finish()
    {
        // The exit can be noticed before the notifier has delivered the last output, so the rest
        // is fetched here.
        while (m_output && m_output->isEnabled()) {
            // Whatever is left in the pipe; a grandchild may keep it open, so stop at "nothing yet".
            pollfd descriptor{m_child->standardOutputFd(), POLLIN, 0};
            if (::poll(&descriptor, 1, 0) <= 0)
                break;
            readOutput();
        }
        const auto status = m_child->tryWait();
        // A status that cannot be had is treated like success; only a known failure is shown.
        if (!status || status->succeeded()) {
            report({});
        } else {
            // xdg-open names each browser it tried before its conclusion: the last lines say why.
            QStringList lines = QString::fromUtf8(m_text).trimmed().split(u'\n', Qt::SkipEmptyParts);
            if (lines.size() > QuicklinkLauncher::kDetailLines) {
                lines = lines.mid(lines.size() - QuicklinkLauncher::kDetailLines);
                // The mark is an extra line, so up to kDetailLines + 1 lines are joined.
                lines.prepend(QStringLiteral("…"));
            }
            QString detail = lines.join(u'\n');
            // The right end is kept for the same reason as the last lines: the conclusion stands
            // there.
            if (detail.size() > QuicklinkLauncher::kDetailLimit)
                detail = u'…' + detail.right(QuicklinkLauncher::kDetailLimit);
            if (detail.isEmpty())
                detail = tr("xdg-open ended with status %1.").arg(status->code);
            // Status 3 is xdg-open's "no tool for this": no program is set for such targets, which
            // its list of browsers it could not find ("lynx: not found") would never tell a user.
            const auto kind = status->code == 3 ? QuicklinkLaunchFailure::Kind::noDefaultApplication
                                                : QuicklinkLaunchFailure::Kind::openFailed;
            report(std::unexpected(QuicklinkLaunchFailure{kind, m_shown, detail}));
        }
        // Deferred, because finish is called from a signal of a notifier or timer that this object
        // owns.
        deleteLater();
    }

    void report(std::expected<void, QuicklinkLaunchFailure> outcome)
    {
        // The first outcome wins. m_done is emptied before the call, so the settle timer and the
        // end of the child can both come here, in either order, and the callback runs once.
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(outcome));
    }

    std::unique_ptr<ChildProcess> m_child;
    QString m_shown;
    QuicklinkLauncher::Done m_done;
    QSocketNotifier* m_output = nullptr;
    std::string m_text;
};

// Runs a short query and returns the first line of its output. A tool that does not start, fails,
// takes longer than five seconds or prints nothing gives nullopt, which resolve takes as "not
// known" and not as an error.
std::optional<QString> runTool(const std::string& tool, std::vector<std::string> arguments,
                               const std::optional<std::vector<std::string>>& environment)
{
    ProcessSpec spec;
    spec.executable = tool;
    spec.arguments = std::move(arguments);
    spec.environment = environment;
    CaptureLimits limits;
    limits.timeLimit = std::chrono::seconds(5);
    auto run = runCaptured(spec, limits);
    if (!run || !run->status.succeeded() || run->timedOut)
        return std::nullopt;
    const QString answer = QString::fromUtf8(run->output).trimmed();
    if (answer.isEmpty())
        return std::nullopt;
    return answer.section(u'\n', 0, 0).trimmed();
}

} // namespace

QString QuicklinkLaunchFailure::message() const
{
    switch (kind) {
    case Kind::unresolvable: return tr("“%1” isn't a URL, file path, or deeplink.").arg(subject);
    case Kind::missingFile: return tr("Nothing exists at %1 any more.").arg(subject);
    case Kind::missingApplication: return tr("The app this quicklink opens with isn't installed any more.");
    // The arguments go in with one call, which replaces all markers in a single pass. With chained
    // calls, the "%20" of an encoded address would itself be taken for a marker.
    case Kind::openFailed: return tr("The desktop could not open %1.\n\n%2").arg(subject, detail);
    case Kind::noDefaultApplication: {
        const QUrl url(subject);
        // The subject is a plain path or an encoded address. The leading slash is tested first, so
        // a path such as "/tmp/a#b" counts as a file however QUrl reads it.
        const bool isFile = subject.startsWith(u'/') || url.isLocalFile() || url.scheme().isEmpty();
        // A folder needs a file manager, another file an application for its type, and the rest a
        // handler for the scheme. Both markers in that last sentence take the scheme: "mailto"
        // gives x-scheme-handler/mailto.
        const QString advice = isFile && QFileInfo(subject).isDir()
            ? noFileManagerSentence()
            : isFile
            ? noFileApplicationSentence()
            : tr("No program is set to open %1 links. Choose one in your desktop's Default Applications "
                 "settings, or run:\nxdg-mime default PROGRAM.desktop x-scheme-handler/%1")
                  .arg(url.scheme());
        return tr("The desktop could not open %1.\n\n%2\n\nDetails:\n%3").arg(subject, advice, detail);
    }
    }
    return {};
}

QuicklinkLauncher::Environment QuicklinkLauncher::Environment::fromProcess()
{
    // The folders come from the same input as the application scan. Fields not set here keep the
    // defaults of Environment.
    const ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
    Environment environment;
    environment.home = input.home;
    environment.dataHome = input.dataHome;
    environment.dataDirs = input.dataDirs;
    environment.launch.searchPath = input.searchPath;
    environment.launch.terminal = defaultTerminal(input.searchPath);
    return environment;
}

QuicklinkLauncher::QuicklinkLauncher(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

QuicklinkLauncher::~QuicklinkLauncher() = default;

std::optional<QString> QuicklinkLauncher::desktopFileFor(const QString& bundleID, const QString& dataHome,
                                                         const QStringList& dataDirs)
{
    // The ID becomes a file name below: a slash would lead into another folder, and a NUL does not
    // belong in a path.
    if (bundleID.isEmpty() || bundleID.contains(u'/') || bundleID.contains(QChar(0)))
        return std::nullopt;
    // The first entry of the ID wins; one marked Hidden says the application was deleted, and
    // hides the entries of the same ID in the folders after it.
    const auto found = [](const QString& path) -> std::optional<QString> {
        if (const auto text = readDesktopFile(path))
            if (const auto entry = DesktopEntry::parse(*text); entry && entry->boolean(QStringLiteral("Hidden")))
                return std::nullopt;
        return path;
    };
    // The user's own folder comes first, so an entry there outranks one of the same ID in the
    // shared folders.
    QStringList roots{dataHome};
    roots += dataDirs;
    for (const QString& base : roots) {
        // An empty base would make the path relative and search the current directory.
        if (base.isEmpty())
            continue;
        const QString root = QDir(base).filePath(QStringLiteral("applications"));
        // The plain name is tried before the walk through the sub-folders, which costs far more.
        const QString direct = QDir(root).filePath(bundleID + QStringLiteral(".desktop"));
        if (QFileInfo(direct).isFile())
            return found(direct);
        // A file in a sub-folder has the folders, joined by "-", in front of its name.
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // With sub-folders, applications/tools/editor.desktop answers to the ID
            // "tools-editor".
            if (desktopFileID(root, path) == bundleID)
                return found(path);
        }
    }
    return std::nullopt;
}

void QuicklinkLauncher::open(const QString& link, const std::optional<QString>& bundleID, bool newWindow, Done done)
{
    using Kind = QuicklinkLaunchFailure::Kind;
    const auto destination = QuicklinkDestination::classify(link, m_environment.home);
    if (!destination) {
        done(std::unexpected(QuicklinkLaunchFailure{Kind::unresolvable, link, {}}));
        return;
    }
    const bool isPath = destination->kind() == QuicklinkDestination::Kind::path;
    QString target;
    ExecFields fields;
    if (isPath) {
        const QFileInfo info(destination->filePath());
        // exists() follows symbolic links and is false for one whose target is gone. Such a link
        // is still let through, since the link itself is there.
        if (!info.exists() && !info.isSymLink()) {
            done(std::unexpected(QuicklinkLaunchFailure{Kind::missingFile, destination->filePath(), {}}));
            return;
        }
        target = destination->filePath();
        // A path is offered both as a file and as a URL, so a command line that takes either form
        // can use it. Other links are offered as a URL only.
        fields.files = {target};
        fields.urls = {QUrl::fromLocalFile(target)};
    } else {
        // Encoded, so braces or non-ASCII letters reach the opener as percent escapes.
        target = QString::fromUtf8(destination->url().toEncoded());
        fields.urls = {destination->url()};
    }

    // No desktop file with missing unset means "use xdg-open"; missing is set only when an
    // application was named and not found.
    struct Resolution {
        std::optional<QString> desktopFile;
        bool missing = false;
    };
    // Copied so that resolve captures values alone and does not touch the launcher while it runs
    // elsewhere.
    const Environment environment = m_environment;
    const QString scheme = isPath ? QString() : destination->url().scheme().toLower();
    auto resolve = [environment, bundleID, newWindow, isPath, target, scheme]() -> Resolution {
        Resolution resolution;
        // A named application settles the lookup, whether found or not. The lookups below are
        // different: where they come to nothing, xdg-open takes over.
        if (bundleID) {
            resolution.desktopFile = desktopFileFor(*bundleID, environment.dataHome, environment.dataDirs);
            resolution.missing = !resolution.desktopFile;
            return resolution;
        }
        // The default application has to be known by its entry for a new window, because xdg-open
        // takes the target and no option to pass on.
        if (!newWindow)
            return resolution;
        std::optional<QString> type;
        // A file's type has to be asked for; a link's type follows from its scheme, such as
        // "x-scheme-handler/https".
        if (isPath)
            type = runTool(environment.xdgMime, {"query", "filetype", QFile::encodeName(target).toStdString()},
                           environment.processEnvironment);
        else
            type = QStringLiteral("x-scheme-handler/") + scheme;
        if (!type)
            return resolution;
        const auto handler = runTool(environment.xdgMime, {"query", "default", type->toStdString()},
                                     environment.processEnvironment);
        if (!handler || !handler->endsWith(QLatin1StringView(".desktop")))
            return resolution;
        // ".desktop" has 8 characters, so "editor.desktop" leaves "editor".
        const QString id = handler->chopped(8);
        // If this program is itself the default, it is not started directly and xdg-open gets the
        // target.
        if (id == environment.ownBundleID)
            return resolution;
        resolution.desktopFile = desktopFileFor(id, environment.dataHome, environment.dataDirs);
        return resolution;
    };
    // mutable, because done is moved out of the capture when it goes to runXdgOpen.
    auto finish = [this, bundleID, newWindow, target, fields, done](Resolution resolution) mutable {
        if (resolution.missing) {
            done(std::unexpected(QuicklinkLaunchFailure{Kind::missingApplication, bundleID.value_or(QString()), {}}));
            return;
        }
        if (!resolution.desktopFile) {
            runXdgOpen(target, target, std::move(done));
            return;
        }
        LaunchContext context = m_environment.launch;
        // The command is built twice, without and with the target, and the arguments are compared.
        // For a web link, "viewer %u" gives one argument and then two, while "viewer %f" gives the
        // same list both times.
        auto bare = launchCommandForFile(*resolution.desktopFile, context);
        context.open = fields;
        auto command = launchCommandForFile(*resolution.desktopFile, context);
        if (command && bare && command->arguments == bare->arguments) {
            // Its command line has no place for this target (a web link for an application
            // that takes only files): started, it would open without it.
            if (!bundleID) {
                runXdgOpen(target, target, std::move(done));
                return;
            }
            done(std::unexpected(QuicklinkLaunchFailure{
                Kind::openFailed, target, tr("The app this quicklink opens with doesn't accept this kind of link.")}));
            return;
        }
        // Position 1 is right behind the program, ahead of the target.
        if (command && newWindow)
            command->arguments.insert(1, QStringLiteral("--new-window"));
        // A command that could not be built and a start that failed end up in one result, so the
        // checks below handle both.
        std::expected<void, AppLaunchError> started = command ? startDetached(*command, context)
                                                              : std::expected<void, AppLaunchError>(std::unexpected(command.error()));
        if (!started && bundleID && started.error() == AppLaunchError::programMissing) {
            // An entry left behind by an application whose program is gone: the application is
            // not installed any more, and the default one may still open the link.
            done(std::unexpected(QuicklinkLaunchFailure{Kind::missingApplication, *bundleID, {}}));
            return;
        }
        if (!started) {
            done(std::unexpected(QuicklinkLaunchFailure{Kind::openFailed, target, appLaunchErrorMessage(started.error())}));
            return;
        }
        // Success means that the program was started, not that it has shown the target.
        done({});
    };
    // Nothing has to be looked up, so finish runs at once, and done may be called before open
    // returns.
    if (!bundleID && !newWindow) {
        finish(Resolution{});
        return;
    }
    runOffMain(this, std::move(resolve), std::move(finish));
}

void QuicklinkLauncher::runXdgOpen(const QString& target, const QString& shownTarget, Done done)
{
    ProcessSpec spec;
    spec.executable = "setsid";
    // "--" ends the options of setsid, and encodeName turns the target into the bytes the file
    // system uses.
    spec.arguments = {"--wait", "--", m_environment.xdgOpen, QFile::encodeName(target).toStdString()};
    spec.environment = m_environment.processEnvironment;
    // Error messages have to arrive in the one pipe that XdgOpenRun reads, as they make up the
    // detail of a failure.
    spec.mergeStandardError = true;
    auto child = ChildProcess::spawn(spec);
    // This catches a setsid that cannot be started. A missing xdg-open shows later, as a failing
    // exit status of setsid.
    if (!child) {
        qCWarning(lcQuicklinkLauncher) << "xdg-open could not be started:" << child.error().message().c_str();
        done(std::unexpected(QuicklinkLaunchFailure{QuicklinkLaunchFailure::Kind::openFailed, shownTarget,
                                                    QString::fromStdString(child.error().message())}));
        return;
    }
    // The launcher is the parent and the run deletes itself in finish. If the launcher goes first,
    // the run goes with it, and a callback still waiting is not called.
    new XdgOpenRun(std::move(*child), shownTarget, std::move(done), this);
}

} // namespace kv
