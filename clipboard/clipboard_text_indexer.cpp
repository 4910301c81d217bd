#include "clipboard/clipboard_text_indexer.h"

#include "clipboard/clipboard_store.h"
#include "platform/async.h"
#include "platform/boottime_wait.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kv {

Q_LOGGING_CATEGORY(lcClipboardText, "com.kestrova.clipboard.text")

namespace clipboard_text {

using namespace std::chrono_literals;

Mode modeFor(const ClipboardItem& entry, QString* path)
{
    QString file;
    if (entry.imagePath)
        file = *entry.imagePath;
    else if (entry.kind == ClipboardItem::Kind::file && entry.text)
        file = *entry.text;
    else
        return Mode::none;
    if (path)
        *path = file;
    if (entry.kind == ClipboardItem::Kind::image && entry.imagePath)
        return Mode::image;
    const QString mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
    if (mime == u"application/pdf")
        return Mode::pdf;
    if (mime.startsWith(u"image/"))
        return Mode::image;
    return Mode::none;
}

std::expected<QString, Failure> extract(const QString& executable, Mode mode, const QString& path,
                                        std::chrono::milliseconds timeout, const std::function<bool()>& cancelled,
                                        const std::function<Duration()>& now)
{
    const auto clock = [&now] { return now ? now() : continuousClockNow(); };
    if (cancelled && cancelled())
        return std::unexpected(Failure::cancelled);
    ProcessSpec spec;
    // The lowest CPU priority and the idle I/O class, so that recognition never competes with
    // the user's work.
    spec.executable = "nice";
    spec.arguments = {"-n", "19", "ionice", "-c", "3", executable.toStdString(), mode == Mode::pdf ? "pdf" : "image",
                      path.toStdString()};
    spec.standardInput = ProcessSpec::Stream::null;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned)
        return std::unexpected(Failure::recognition);
    std::unique_ptr<ChildProcess> child = std::move(*spawned);
    const int fd = child->standardOutputFd();
    const Duration deadline = clock() + timeout;
    QByteArray output;
    char buffer[4096];
    for (;;) {
        if (cancelled && cancelled()) {
            child->stop(1s);
            return std::unexpected(Failure::cancelled);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock());
        if (left <= 0ms) {
            child->stop(1s);
            return std::unexpected(Failure::recognition);
        }
        pollfd descriptor{fd, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(std::min<std::int64_t>(left.count(), 100)));
        if (ready < 0 && errno != EINTR) {
            child->stop(1s);
            return std::unexpected(Failure::recognition);
        }
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            child->stop(1s);
            return std::unexpected(Failure::recognition);
        }
        if (count == 0)
            break;
        output.append(buffer, count);
        if (std::size_t(output.size()) > kOutputLimit) {
            child->stop(1s);
            return std::unexpected(Failure::outputLimit);
        }
    }
    const Duration left = deadline - clock();
    auto status = child->waitFor(std::max(left, Duration(0)));
    if (!status)
        status = child->stop(1s);
    if (!status->succeeded())
        return std::unexpected(Failure::recognition);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        return std::unexpected(Failure::recognition);
    return text;
}

std::expected<QString, Failure> extractEntryText(const QString& executable, const ClipboardItem& entry,
                                                 const std::function<bool()>& cancelled)
{
    QString path;
    const Mode mode = modeFor(entry, &path);
    if (mode == Mode::none)
        return QString();
    // Regular files only: reading a FIFO named by a file entry would wait forever.
    if (!QFileInfo(path).isFile())
        return std::unexpected(Failure::recognition);
    return extract(executable, mode, path, kTimeout, cancelled);
}

QString inkgleanerPath()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {here + QStringLiteral("/../libexec/kestrova/inkgleaner"),
                                     here + QStringLiteral("/../workers/inkgleaner/inkgleaner")}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return here + QStringLiteral("/../libexec/kestrova/inkgleaner");
}

} // namespace clipboard_text

using namespace std::chrono_literals;

namespace {

constexpr int kRetryDelaySeconds = 30;

} // namespace

ClipboardTextIndexer::ClipboardTextIndexer(Services services) : m_services(std::move(services)), m_next(m_services.scheduler)
{
}

ClipboardTextIndexer::~ClipboardTextIndexer()
{
    if (m_cancel)
        m_cancel->store(true);
}

double ClipboardTextIndexer::now() const
{
    return std::chrono::duration<double>(m_services.clock.now().time_since_epoch()).count();
}

void ClipboardTextIndexer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled)
        return;
    // Switching off ends the worker under way; its result is dropped.
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    m_next.cancel();
    m_running = false;
    m_waitingForRetry = false;
}

void ClipboardTextIndexer::wake()
{
    if (!m_enabled)
        return;
    if (m_waitingForRetry) {
        // A new entry is looked at now rather than after the retry time.
        m_waitingForRetry = false;
        m_next.arm(250ms, [this] { pass(); });
        return;
    }
    if (m_running)
        return;
    m_running = true;
    m_next.arm(250ms, [this] { pass(); });
}

void ClipboardTextIndexer::finish()
{
    m_running = false;
    m_waitingForRetry = false;
}

void ClipboardTextIndexer::pass()
{
    if (!m_enabled) {
        finish();
        return;
    }
    ClipboardStore& store = m_services.store;
    const auto candidate = store.nextTextCandidate(now());
    if (!candidate) {
        if (const auto retry = store.nextRetryTime()) {
            m_waitingForRetry = true;
            // The retry time is a calendar time and a sleep counts towards it, while the
            // scheduler's clock stops in suspend: the wait goes in short slices, each ending
            // with a new look at the calendar.
            constexpr Duration slice = std::chrono::seconds(5);
            const Duration remaining = secondsToDuration(std::max(0.0, *retry - now()));
            const bool reaches = remaining <= slice;
            m_next.arm(std::min<Duration>(remaining, slice), [this, reaches] {
                m_waitingForRetry = false;
                // The retry time reached, the next pass starts after its own 0.25 s.
                if (reaches)
                    m_next.arm(250ms, [this] { pass(); });
                else
                    pass();
            });
            return;
        }
        finish();
        return;
    }
    if (m_services.canRun && !m_services.canRun()) {
        // 2 s for the user, then the pass's own 0.25 s.
        m_next.arm(2s + 250ms, [this] { pass(); });
        return;
    }
    const QUuid generation = store.extractionGeneration();
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    // Recognition runs the worker for up to a minute: on a thread of its own, or on a computer of
    // one or two processors it would hold the shared pool (one thread per processor) and every
    // search, icon and save behind it would wait for the worker.
    runOnOwnThread(
        &m_context,
        [extract = m_services.extract, entry = *candidate, cancel] { return extract(entry, [cancel] { return cancel->load(); }); },
        [this, entry = *candidate, generation, cancel](std::expected<QString, clipboard_text::Failure> result) {
            if (cancel->load() || m_cancel != cancel) {
                return;
            }
            m_cancel.reset();
            ClipboardStore& store = m_services.store;
            if (result) {
                store.recordText(*result, entry, generation);
            } else if (result.error() != clipboard_text::Failure::cancelled) {
                qCWarning(lcClipboardText) << "Clipboard text extraction failed";
                store.recordTextFailure(entry, generation, now() + kRetryDelaySeconds);
            }
            // Offered again at once under the same generation, the outcome was not stored (the
            // database refuses writes): reading the entry again now would only repeat the work.
            const auto next = store.nextTextCandidate(now());
            const bool refused = next && next->id == entry.id && generation == store.extractionGeneration();
            if (refused)
                qCWarning(lcClipboardText) << "Clipboard text could not be stored; trying again later";
            m_next.arm(refused ? std::chrono::milliseconds(std::chrono::seconds(kRetryDelaySeconds)) : 250ms, [this] { pass(); });
        });
}

} // namespace kv
