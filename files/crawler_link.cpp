/*
 * Runs a worker process that builds the index, and turns what it prints into progress counts, a
 * list of refused folders and a failure reason. runCrawler gives it a pipe for standard output,
 * passes what it reads to a ProgressLineReader and hands on the newest count. A line that starts
 * with a brace is a report; the reader holds what it said until the reading loop ends, and then it
 * is copied out to the caller. Success rests on the exit status and on not having been stopped or
 * cancelled, not on the reports. The remaining functions edit such a refused list and write it in
 * the JSON form the reader takes.
 */
#include "files/crawler_link.h"

#include "files/core/name_bytes.h"

#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <unistd.h>

namespace kv::files {

namespace {

Q_LOGGING_CATEGORY(lcCrawler, "com.kestrova.files.crawler")

bool isDecimal(std::string_view line)
{
    std::size_t i = 0;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        ++i;
    // An empty line or a sign alone is no number: "-" ends here with i equal to the size.
    if (i == line.size())
        return false;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    return true;
}

// A worker's line is a count or its one report: a whole line longer than this is neither.
constexpr std::size_t kCrawlerLineLimit = 1 << 20;
// More scopes than anyone lists; a report naming more is cut here.
constexpr qsizetype kRefusedScopeLimit = 256;

} // namespace

std::vector<RefusedScope> refusedScopesFromJson(const QJsonValue& list)
{
    std::vector<RefusedScope> scopes;
    // A value that is not an array gives an empty one here, so a malformed report yields no
    // scopes.
    const QJsonArray entries = list.toArray();
    // The limit is on entries looked at, not on scopes kept, so passed-over entries use it up too.
    for (qsizetype i = 0; i < entries.size() && i < kRefusedScopeLimit; ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        const QJsonValue root = entry.value(QStringLiteral("root"));
        const std::optional<std::int64_t> count =
            entry.value(QStringLiteral("count")).isDouble() ? checkedInt64(entry.value(QStringLiteral("count")).toDouble()) : std::nullopt;
        QString lost = entry.value(QStringLiteral("lost")).toString();
        // An unknown word is cleared, not passed on, so the entry is then held to the rule for a
        // listed scope.
        if (lost != u"refused" && lost != u"vanished" && lost != u"failed" && lost != u"notAnswering")
            lost.clear();
        if (!root.isString() || root.toString().isEmpty() || !count)
            continue;
        const std::int64_t folders = *count;
        // A count of 0 means something only when the scope itself was lost:
        // {"root":"/x","count":0} is dropped, while the same entry with "lost":"failed" is kept.
        if (folders < 0 || (folders == 0 && lost.isEmpty()))
            continue;
        RefusedScope scope {pathBytesFromText(root.toString()), folders, {}, lost.toStdString(), {}};
        if (!lost.isEmpty())
            scope.error = entry.value(QStringLiteral("error")).toString().left(200).toStdString();
        const QJsonArray first = entry.value(QStringLiteral("first")).toArray();
        for (const QJsonValue& path : first) {
            // Keeps no more names than the count claims: a count of 1 with two names keeps the
            // first, and a count of 0 keeps none.
            if (scope.first.size() == RefusedScope::kNamedLimit || static_cast<std::int64_t>(scope.first.size()) == scope.count)
                break;
            if (path.isString() && !path.toString().isEmpty())
                scope.first.push_back(pathBytesFromText(path.toString()));
        }
        scopes.push_back(std::move(scope));
    }
    return scopes;
}

bool addRefusedFolder(std::vector<RefusedScope>& refused, const std::string& scope, const std::string& folder)
{
    auto it = std::find_if(refused.begin(), refused.end(), [&](const RefusedScope& s) { return s.root == scope; });
    if (it == refused.end())
        it = refused.insert(refused.end(), RefusedScope {scope, 0, {}});
    // Taken only after the possible insert above, which may move the elements of `refused`.
    auto& first = it->first;
    // The binary search needs `first` in ascending order; inserting at the position found keeps it
    // so.
    const auto at = std::lower_bound(first.begin(), first.end(), folder);
    if (at != first.end() && *at == folder)
        return false;
    ++it->count;
    first.insert(at, folder);
    // The name that sorts last falls off but stays counted: adding /h/b to a count of 4 naming
    // /h/a, /h/c and /h/d gives 5, naming /h/a, /h/b and /h/c.
    if (first.size() > RefusedScope::kNamedLimit)
        first.pop_back();
    return true;
}

bool forgetRefusedFolders(std::vector<RefusedScope>& refused, const std::vector<std::string>& gone)
{
    if (gone.empty())
        return false;
    // The slash test keeps siblings apart: /h/b takes /h/b/x with it, but not /h/bb.
    auto isGone = [&gone](const std::string& path) {
        return std::any_of(gone.begin(), gone.end(), [&](const std::string& folder) {
            return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
        });
    };
    bool changed = false;
    for (RefusedScope& scope : refused) {
        // A scope left out as a whole is the build's to tell again.
        if (!scope.lost.empty())
            continue;
        const auto before = scope.first.size();
        std::erase_if(scope.first, isGone);
        const auto dropped = static_cast<std::int64_t>(before - scope.first.size());
        if (dropped > 0) {
            // Only named folders can be matched, so the unnamed ones stay in the count: 5 with
            // three names, one of them dropped, becomes 4. The lower bound stops the count from
            // falling below the names still listed.
            scope.count = std::max<std::int64_t>(scope.count - dropped, static_cast<std::int64_t>(scope.first.size()));
            changed = true;
        }
    }
    // A scope with a `lost` word may rightly have a count of 0, so it is kept whatever its count.
    std::erase_if(refused, [](const RefusedScope& scope) { return scope.lost.empty() && scope.count <= 0; });
    return changed;
}

QJsonValue refusedScopesToJson(const std::vector<RefusedScope>& scopes)
{
    QJsonArray list;
    for (const RefusedScope& scope : scopes) {
        QJsonArray first;
        // Paths go through pathBytesToText, the counterpart of the reader's pathBytesFromText, so
        // that a name that is not UTF-8 survives the JSON text.
        for (const std::string& path : scope.first)
            first.append(pathBytesToText(path));
        list.append(QJsonObject {{QStringLiteral("root"), pathBytesToText(scope.root)},
                                 {QStringLiteral("count"), static_cast<qint64>(scope.count)},
                                 {QStringLiteral("first"), first}});
        if (!scope.lost.empty()) {
            // toObject() gives a copy, so the changed entry has to be put back with replace().
            QJsonObject entry = list.last().toObject();
            entry.insert(QStringLiteral("lost"), QString::fromStdString(scope.lost));
            if (!scope.error.empty())
                entry.insert(QStringLiteral("error"), QString::fromStdString(scope.error));
            list.replace(list.size() - 1, entry);
        }
    }
    return list;
}

std::optional<std::int64_t> ProgressLineReader::feed(std::string_view chunk)
{
    // Only the last count of a chunk is returned: "10\n20\n30\n" gives 30. After a chunk "1", the
    // chunk "0\n2" gives 10 and leaves "2" in m_line for the next call.
    std::optional<std::int64_t> latest;
    for (char c : chunk) {
        if (c != '\n') {
            if (m_line.size() < kCrawlerLineLimit)
                m_line.push_back(c);
            else
                m_overlong = true;
            continue;
        }
        // The stored start of an overlong line is thrown away at its newline; parsed, it could
        // pass for a shorter number or a broken report.
        if (m_overlong) {
            m_overlong = false;
            m_line.clear();
            continue;
        }
        if (m_line.starts_with('{')) {
            const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(m_line));
            // Each key is looked at on its own, so a report of a failed write alone leaves the
            // refused folders told earlier in place. A later "refused" list replaces the earlier
            // one whole.
            if (report.isObject() && report.object().contains(QStringLiteral("refused")))
                m_refused = refusedScopesFromJson(report.object().value(QStringLiteral("refused")));
            if (report.isObject() && report.object().value(QStringLiteral("writeFailed")).isString())
                m_failure = CrawlerFailure {report.object().value(QStringLiteral("writeFailed")).toString().left(200).toStdString(),
                                            report.object().value(QStringLiteral("diskFull")).toBool()};
            m_line.clear();
            continue;
        }
        std::string_view line = m_line;
        if (line.starts_with('+'))
            line.remove_prefix(1);
        // Tests the line with its sign still on: "+-5" is turned down here, although "-5" is what
        // is left once the plus is removed.
        if (isDecimal(m_line)) {
            if (auto value = parseInt64(line))
                latest = *value;
        }
        m_line.clear();
    }
    return latest;
}

bool runCrawler(const CrawlerRunOptions& options, const FileSearchPolicy::Request& request, const std::string& output,
                const std::function<void(std::int64_t)>& progress, CancellationToken token, std::vector<RefusedScope>* refused,
                std::optional<CrawlerFailure>* failure)
{
    // Returns before the folder is touched or a process started; `refused` and `failure` keep what
    // the caller had in them.
    if (token.isCancelled())
        return false;
    const QByteArray json = request.toJson();
    const std::string folder = output.substr(0, output.rfind('/'));
    if (!folder.empty()) {
        const QString path = QString::fromStdString(folder);
        (void)ensurePrivateDirectory(path);
        // A folder left by an older build with wider rights is made private too: the index
        // names every file of the user.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    ProcessSpec spec;
    spec.executable = options.executable;
    spec.arguments = {output, QString::fromUtf8(json).toStdString()};
    spec.standardInput = ProcessSpec::Stream::null;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    // Standard error is discarded, so whatever the worker has to tell must come as a line on
    // standard output.
    spec.standardError = ProcessSpec::Stream::null;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned) {
        qCWarning(lcCrawler) << "the crawler could not be started:" << QString::fromStdString(spawned.error().message());
        if (failure)
            *failure = CrawlerFailure {"the indexer program " + options.executable + " could not be started: " + spawned.error().message()};
        return false;
    }
    ChildProcess& child = **spawned;
    // The descriptor is closed here, once, after the loop; the loop is therefore left by break and
    // not by return.
    const int fd = child.takeStandardOutputFd();

    ProgressLineReader reader;
    char buffer[4096];
    auto lastProgress = std::chrono::steady_clock::now();
    // Starts below zero so that a first count of 0 already registers as progress.
    std::int64_t lastCount = -1;
    bool stopped = false;
    for (;;) {
        if (token.isCancelled()) {
            child.stop(options.grace);
            stopped = true;
            break;
        }
        // Checked on every pass and not just when poll times out, since a worker that repeats its
        // count keeps the pipe readable.
        if (std::chrono::steady_clock::now() - lastProgress > options.stallLimit) {
            qCWarning(lcCrawler) << "the crawler made no progress for too long; stopping it";
            child.stop(options.grace);
            stopped = true;
            break;
        }
        pollfd pfd {fd, POLLIN, 0};
        // The 200 ms timeout bounds the wait before cancellation and the stall limit are looked at
        // again while the worker is silent.
        const int ready = ::poll(&pfd, 1, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is the end of the pipe, reached once no process holds its writing end; an
        // unfinished last line is never parsed.
        if (count <= 0)
            break;
        // The worker repeats its count while it waits: only a count that moved is progress, so
        // that a crawl held on a folder that never answers is stopped after the stall limit.
        if (auto latest = reader.feed(std::string_view(buffer, static_cast<std::size_t>(count)))) {
            if (*latest != lastCount) {
                lastCount = *latest;
                lastProgress = std::chrono::steady_clock::now();
            }
            // Called for a repeated count too, on this thread, so a slow callback delays the next
            // look at the token.
            progress(*latest);
        }
    }
    ::close(fd);
    if (refused)
        *refused = reader.refused();
    // Overwrites the caller's value even when the worker gave no reason, so an earlier failure
    // does not linger.
    if (failure)
        *failure = reader.failure();
    // The worker closed its output; it ends at once, but a stuck one is still stopped in time.
    std::optional<ExitStatus> status = stopped ? std::optional<ExitStatus>(child.wait()) : child.waitFor(options.stallLimit);
    if (!status)
        status = child.stop(options.grace);
    // The token is asked again because a cancellation may come after the pipe has closed; the run
    // then fails even if the worker exited with 0.
    return !stopped && !token.isCancelled() && status->succeeded();
}

} // namespace kv::files
