#include "workers/treescan/treescan.h"

#include "files/core/crawl.h"
#include "files/core/name_bytes.h"
#include "files/core/search_policy.h"
#include "files/core/snapshot_layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <mutex>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace kv::treescan {

namespace {

void printCount(std::int64_t count)
{
    char line[24];
    auto [end, ec] = std::to_chars(line, line + sizeof line - 1, count);
    if (ec != std::errc())
        return;
    *end++ = '\n';
    // One unbuffered write per line; a reader that went away is not our concern.
    const ssize_t ignored = ::write(STDOUT_FILENO, line, static_cast<std::size_t>(end - line));
    (void)ignored;
}

std::uint64_t nowNanoseconds()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

// One line that is not a count, so that a reader that knows only counts passes over it:
// {"refused":[{"root":"/home/u","count":12,"first":["/home/u/a",…]}]}. A root left out as a
// whole adds "lost" ("refused", "vanished", "failed" or "notAnswering") and, when opening it
// failed, "error" with the system's words for why.
void printRefused(const std::vector<files::FileIndexCrawler::RefusedFolders>& refused, const files::FileIndexCrawler::Crawl* crawl,
                  const std::vector<std::string>& notAnswering)
{
    if (refused.empty() && notAnswering.empty())
        return;
    QJsonArray list;
    for (const std::string& root : notAnswering) {
        QJsonObject entry;
        entry.insert(QStringLiteral("root"), files::pathBytesToText(root));
        entry.insert(QStringLiteral("count"), 0);
        entry.insert(QStringLiteral("first"), QJsonArray());
        entry.insert(QStringLiteral("lost"), QStringLiteral("notAnswering"));
        list.append(entry);
    }
    for (const auto& root : refused) {
        QJsonArray first;
        for (const std::string& path : root.first)
            first.append(files::pathBytesToText(path));
        QJsonObject entry;
        entry.insert(QStringLiteral("root"), files::pathBytesToText(crawl->scopePath(root.root)));
        entry.insert(QStringLiteral("count"), static_cast<qint64>(root.count));
        entry.insert(QStringLiteral("first"), first);
        using files::FileIndexCrawler::RootLoss;
        switch (root.loss) {
        case RootLoss::none: break;
        case RootLoss::refused: entry.insert(QStringLiteral("lost"), QStringLiteral("refused")); break;
        case RootLoss::vanished: entry.insert(QStringLiteral("lost"), QStringLiteral("vanished")); break;
        case RootLoss::failed:
            entry.insert(QStringLiteral("lost"), QStringLiteral("failed"));
            entry.insert(QStringLiteral("error"), QString::fromLocal8Bit(std::strerror(root.error)));
            break;
        }
        list.append(entry);
    }
    QJsonObject report;
    report.insert(QStringLiteral("refused"), list);
    QByteArray line = QJsonDocument(report).toJson(QJsonDocument::Compact);
    line.append('\n');
    const ssize_t ignored = ::write(STDOUT_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
    (void)ignored;
}

// Why the snapshot could not be written, in the system's words, on a line of its own before the
// failing exit: {"writeFailed":"No space left on device","diskFull":true}.
void printWriteFailure(int error)
{
    QJsonObject report;
    report.insert(QStringLiteral("writeFailed"), QString::fromLocal8Bit(std::strerror(error)));
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        report.insert(QStringLiteral("diskFull"), true);
    QByteArray line = QJsonDocument(report).toJson(QJsonDocument::Compact);
    line.append('\n');
    const ssize_t ignored = ::write(STDOUT_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
    (void)ignored;
}

} // namespace

int activeProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int run(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) fails the write with a reason to tell, not the process.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc != 3)
        return BadInput;
    auto request = files::FileSearchPolicy::Request::fromJson(QByteArray(argv[2]));
    if (!request)
        return BadInput;
    const files::FileSearchPolicy policy(*request);
    // A scope on a share whose server does not answer is left out of this build and named; the
    // thread still held on it ends with the process.
    std::vector<std::string> notAnswering;
    const auto roots = files::FileIndexCrawler::resolveRoots(policy, &notAnswering);
    if (roots.empty()) {
        printRefused({}, nullptr, notAnswering);
        return BadInput;
    }
    // A run stopped while it wrote (the program quit, or gave up on it) left its temporary
    // file, as large as a whole snapshot, beside the index.
    files::removeStalePartialSnapshots(argv[1]);

    // Linux keeps no file-system event history; the main program catches up on what changed
    // during the crawl by comparing folder times against this moment.
    const std::uint64_t eventID = nowNanoseconds();
    files::FileIndexCrawler::Crawl crawl(roots, policy);

    std::mutex timerMutex;
    std::condition_variable timerWake;
    bool crawlDone = false;
    std::thread timer([&] {
        std::unique_lock lock(timerMutex);
        for (;;) {
            lock.unlock();
            printCount(crawl.listedCount());
            lock.lock();
            if (timerWake.wait_for(lock, std::chrono::milliseconds(100), [&] { return crawlDone; }))
                return;
        }
    });
    std::vector<files::FileIndexCrawler::Listing> listings;
    const bool complete = crawl.run(std::min(activeProcessorCount(), 8), listings);
    {
        std::lock_guard lock(timerMutex);
        crawlDone = true;
    }
    timerWake.notify_all();
    timer.join();
    if (!complete)
        return WriteFailed;
    // A root that could not be listed is laid out as an empty folder and said to be left out:
    // the other roots stay searchable.
    for (const std::string& scope : crawl.nestedScopesNotAnswering())
        if (std::find(notAnswering.begin(), notAnswering.end(), scope) == notAnswering.end())
            notAnswering.push_back(scope);
    printRefused(crawl.refusedFolders(), &crawl, notAnswering);

    const std::int64_t listed = crawl.listedCount();
    files::SnapshotLayout layout(roots.size() + static_cast<std::uint64_t>(listed));
    if (!layout.build(listings, roots))
        return WriteFailed;
    listings = {};
    const double builtAt = static_cast<double>(nowNanoseconds()) / 1e9;
    errno = 0;
    if (!files::writeSnapshot(eventID, policy.fingerprint(), builtAt, argv[1], layout)) {
        if (errno != 0)
            printWriteFailure(errno);
        return WriteFailed;
    }
    printCount(listed);
    return Written;
}

} // namespace kv::treescan
