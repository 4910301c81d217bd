/*
 * Turns a tool name into the path of an executable file, and builds the environment that the tool
 * is then started in. The login shell is asked first: it runs a short script that prints a marker
 * and a path, and the parser picks that line out of whatever the start-up files print. The answer
 * counts if it names an executable file; otherwise a list of likely places is tried in order. The
 * blocking shell call runs on its own thread while the coroutine waits for it.
 */
#include "core/executable_locator.h"

#include "platform/async.h"
#include "platform/process.h"
#include "platform/user_account.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

// Declared outside the namespace, because inside it the name would mean a different variable,
// kv::environ.
extern char** environ;

namespace kv {

namespace {

// The tool name arrives as $1 and stays quoted, so spaces and shell characters in it are plain
// text. For an unknown tool the substitution is empty and printf still succeeds, so the marker
// stands alone on its line.
const QString kPosixScript = QStringLiteral("printf 'kestrova-locator:%s\\n' \"$(command -v -- \"$1\")\"");
// In fish the arguments after the script start at $argv[1], and an expanded variable is not split
// at spaces, so it needs no quotes.
const QString kFishScript = QStringLiteral("printf 'kestrova-locator:%s\\n' (command -v -- $argv[1])");

// Below the home folder, where per-user installers put their tools.
const char* const kHomeFallbackFolders[] = {".local/bin", ".npm-global/bin", ".volta/bin", ".bun/bin",
                                            ".cargo/bin", ".local/share/mise/shims", ".asdf/shims"};
// Where system packages, hand installs and snaps put theirs.
const char* const kSystemFolders[] = {"/usr/local/bin", "/usr/bin", "/bin", "/snap/bin"};

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // Both checks are needed: folders usually carry the execute bit too. QFileInfo follows
    // symbolic links, so a link to an executable passes.
    return info.isFile() && info.isExecutable();
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n': case u'\v': case u'\f': case u'\r': case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isHorizontalSpace(QChar c)
{
    // The separator category covers the no-break space but not the tab, which Unicode counts as a
    // control character.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

Environment currentEnvironment()
{
    Environment environment;
    // environ may itself be null, for example after clearenv().
    for (char** entry = environ; entry && *entry; ++entry) {
        const QString text = QFile::decodeName(*entry);
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // Splits at the first "=", so "A=b=c" gives A the value "b=c". Entries without "=" or with
        // an empty name are left out.
        if (equals > 0)
            environment.insert_or_assign(text.left(equals), text.mid(equals + 1));
    }
    return environment;
}

std::vector<std::string> environmentEntries(const Environment& environment)
{
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment)
        entries.push_back((QFile::encodeName(name) + '=' + QFile::encodeName(value)).toStdString());
    return entries;
}

ShellInvocation loginShellInvocation(const QString& shell, const QString& toolName)
{
    const QString name = QFileInfo(shell).fileName();
    if (name == QLatin1String("fish"))
        return {shell, {QStringLiteral("-ilc"), kFishScript, toolName}};
    static const QStringList posixShells = {QStringLiteral("zsh"), QStringLiteral("bash"), QStringLiteral("sh"),
                                            QStringLiteral("ksh"), QStringLiteral("dash")};
    // With -c, the first argument after the script becomes $0 and the next one $1. The marker word
    // fills $0 so that the tool name lands in $1; fish has no such slot.
    if (posixShells.contains(name))
        return {shell, {QStringLiteral("-ilc"), kPosixScript, QStringLiteral("kestrova-locator"), toolName}};
    // Recurses once at most: the fallback's file name is "sh", which the list above contains.
    return loginShellInvocation(QString::fromLatin1(kFallbackLoginShell), toolName);
}

std::optional<QString> parseLocatorOutput(const QString& output)
{
    QStringList lines;
    qsizetype begin = 0;
    // Runs one step past the end so that a last line without a line break is still collected.
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output.at(i)))
            continue;
        if (i > begin)
            lines.append(output.mid(begin, i - begin));
        begin = i + 1;
    }
    const QLatin1String marker(kLocatorMarker);
    // Searches from the end, since start-up files print before the script does. The first marker
    // met decides: if its path is unusable, earlier markers are not tried.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->startsWith(marker))
            continue;
        QString path = line->mid(marker.size());
        qsizetype first = 0, last = path.size();
        while (first < last && isHorizontalSpace(path.at(first)))
            ++first;
        while (last > first && isHorizontalSpace(path.at(last - 1)))
            --last;
        path = path.mid(first, last - first);
        // Refuses an empty answer, a bare name such as a builtin, and alias text like "alias
        // codex='npx codex'".
        if (path.startsWith(QLatin1Char('/')))
            return path;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> loginShellLookup(const QString& toolName, const QString& shell, std::chrono::milliseconds timeLimit)
{
    const ShellInvocation invocation = loginShellInvocation(shell, toolName);
    ProcessSpec spec;
    spec.executable = QFile::encodeName(invocation.program).toStdString();
    for (const QString& argument : invocation.arguments)
        spec.arguments.push_back(argument.toStdString());
    Environment environment = currentEnvironment();
    // Start-up files can test this variable to tell that this program started the shell.
    environment.insert_or_assign(QStringLiteral("KESTROVA"), QStringLiteral("1"));
    spec.environment = environmentEntries(environment);
    spec.workingDirectory = QFile::encodeName(QDir::homePath()).toStdString();
    // With no input to read, a start-up file that asks a question cannot wait for the user. Error
    // output is dropped so that it cannot mix with the answer.
    spec.standardInput = ProcessSpec::Stream::null;
    spec.standardError = ProcessSpec::Stream::null;
    CaptureLimits limits;
    limits.timeLimit = timeLimit;
    // An interactive shell may ignore SIGTERM; it gets a moment, then its group is killed.
    limits.grace = std::chrono::milliseconds(500);
    limits.drainLimit = std::chrono::milliseconds(500);
    limits.outputCap = 1 << 20;
    auto run = runCaptured(std::move(spec), limits);
    if (!run || !run->status.succeeded())
        return std::nullopt;
    // A shell that exited with 0 printed its marker last; a background job of its start-up
    // files that still holds the pipe (the drain limit ran out) does not change that answer.
    return parseLocatorOutput(QString::fromUtf8(run->output.data(), static_cast<qsizetype>(run->output.size())));
}

int numericCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    // Walks both strings together, taking a run of digits as one step when both have one. For
    // "v1.2" and "v1.10" the runs 2 and 10 differ in length, so the first is smaller. Digits are
    // never turned into an integer, so long runs cannot overflow.
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < a.size() && a.at(iEnd).isDigit())
                ++iEnd;
            while (jEnd < b.size() && b.at(jEnd).isDigit())
                ++jEnd;
            // Compare by value: drop leading zeros, then longer is larger, then digit by digit.
            qsizetype iStart = i, jStart = j;
            // Keeps at least one digit, so "000" is compared as "0".
            while (iStart + 1 < iEnd && a.at(iStart).digitValue() == 0)
                ++iStart;
            while (jStart + 1 < jEnd && b.at(jStart).digitValue() == 0)
                ++jStart;
            if (iEnd - iStart != jEnd - jStart)
                return iEnd - iStart < jEnd - jStart ? -1 : 1;
            for (qsizetype k = 0; k < iEnd - iStart; ++k) {
                const int da = a.at(iStart + k).digitValue(), db = b.at(jStart + k).digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    // One string is a prefix of the other, or equal to it by value; the one with text left over is
    // larger.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QStringList nvmNodeCandidates(const QString& toolName)
{
    const QString nvm = QDir::homePath() + QStringLiteral("/.nvm/versions/node");
    // A missing nvm folder gives an empty list and so no candidates. Nothing here checks that an
    // entry holds the tool; the caller tests each path.
    QStringList names = QDir(nvm).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return numericCompare(a, b) > 0; });
    QStringList candidates;
    for (const QString& name : names)
        candidates.append(nvm + QLatin1Char('/') + name + QStringLiteral("/bin/") + toolName);
    return candidates;
}

QStringList executableCandidates(const QString& toolName, const QStringList& extraLocations, const Environment& environment)
{
    QStringList candidates;
    if (auto path = environment.find(QStringLiteral("PATH")); path != environment.end()) {
        // Empty parts, which a shell reads as the current folder, are skipped: "/a::/b/" gives
        // only /a and /b.
        for (const QString& folder : path->second.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            candidates.append(joinPath(folder, toolName));
    }
    for (const char* folder : kSystemFolders)
        candidates.append(joinPath(QString::fromLatin1(folder), toolName));
    const QString home = QDir::homePath();
    for (const char* folder : kHomeFallbackFolders)
        candidates.append(home + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + toolName);
    for (const QString& location : extraLocations)
        candidates.append(joinPath(home, location));
    candidates.append(nvmNodeCandidates(toolName));
    return candidates;
}

QString loginShellPath()
{
    return userLoginShell().value_or(QString::fromLatin1(kFallbackLoginShell));
}

// The parameters are taken by value because the coroutine outlives the call expression; references
// could dangle once it is suspended.
QCoro::Task<std::optional<QString>> locateExecutableWithShell(QString toolName, QStringList extraLocations,
                                                              Environment environment, QString shell,
                                                              std::chrono::milliseconds timeLimit)
{
    QFuture<std::optional<QString>> lookup =
        // Not the shared pool: the login shell may take seconds and must not hold a pool thread.
        futureOnOwnThread([toolName, shell, timeLimit] { return loginShellLookup(toolName, shell, timeLimit); });
    const std::optional<QString> found = co_await lookup;
    // A path that merely looks right is not enough: the shell may name a folder or a file that is
    // gone. Then the search goes on as if it had not answered.
    if (found && isExecutableFile(*found))
        co_return found;
    for (const QString& candidate : executableCandidates(toolName, extraLocations, environment)) {
        if (isExecutableFile(candidate))
            co_return candidate;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> locateExecutable(QString toolName, QStringList extraLocations, Environment environment)
{
    // The login shell is looked up here, before the coroutine starts.
    return locateExecutableWithShell(std::move(toolName), std::move(extraLocations), std::move(environment),
                                     loginShellPath(), kLoginShellTimeLimit);
}

Environment childProcessEnvironment(const QString& executablePath, const Environment& overrides, const Environment& base)
{
    Environment result = base;
    for (const auto& [name, value] : overrides)
        result.insert_or_assign(name, value);
    // The search path is taken from the base, not from the merged result, so a PATH among the
    // overrides has no effect. For /opt/x/tool and a base of /p:/q this gives
    // /opt/x:/usr/local/bin:/p:/q.
    const auto basePath = base.find(QStringLiteral("PATH"));
    const QStringList parts = {QFileInfo(executablePath).path(), QStringLiteral("/usr/local/bin"),
                               basePath != base.end() ? basePath->second : QStringLiteral("/usr/bin:/bin")};
    // Set after the overrides, so these two entries win over them.
    result.insert_or_assign(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    result.insert_or_assign(QStringLiteral("PATH"), parts.join(QLatin1Char(':')));
    return result;
}

} // namespace kv
