#include "files/crawler_link.h"

#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <QFile>
#include <QLoggingCategory>
#include <QString>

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
    if (i == line.size())
        return false;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    return true;
}

} // namespace

std::optional<std::int64_t> ProgressLineReader::feed(std::string_view chunk)
{
    std::optional<std::int64_t> latest;
    for (char c : chunk) {
        if (c != '\n') {
            m_line.push_back(c);
            continue;
        }
        std::string_view line = m_line;
        if (line.starts_with('+'))
            line.remove_prefix(1);
        if (isDecimal(m_line)) {
            if (auto value = parseInt64(line))
                latest = *value;
        }
        m_line.clear();
    }
    return latest;
}

bool runCrawler(const CrawlerRunOptions& options, const FileSearchPolicy::Request& request, const std::string& output,
                const std::function<void(std::int64_t)>& progress, CancellationToken token)
{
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
    spec.standardError = ProcessSpec::Stream::null;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned) {
        qCWarning(lcCrawler) << "the crawler could not be started:" << QString::fromStdString(spawned.error().message());
        return false;
    }
    ChildProcess& child = **spawned;
    const int fd = child.takeStandardOutputFd();

    ProgressLineReader reader;
    char buffer[4096];
    auto lastProgress = std::chrono::steady_clock::now();
    bool stopped = false;
    for (;;) {
        if (token.isCancelled()) {
            child.stop(options.grace);
            stopped = true;
            break;
        }
        if (std::chrono::steady_clock::now() - lastProgress > options.stallLimit) {
            qCWarning(lcCrawler) << "the crawler made no progress for too long; stopping it";
            child.stop(options.grace);
            stopped = true;
            break;
        }
        pollfd pfd {fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        lastProgress = std::chrono::steady_clock::now();
        if (auto latest = reader.feed(std::string_view(buffer, static_cast<std::size_t>(count))))
            progress(*latest);
    }
    ::close(fd);
    // The worker closed its output; it ends at once, but a stuck one is still stopped in time.
    std::optional<ExitStatus> status = stopped ? std::optional<ExitStatus>(child.wait()) : child.waitFor(options.stallLimit);
    if (!status)
        status = child.stop(options.grace);
    return !stopped && !token.isCancelled() && status->succeeded();
}

} // namespace kv::files
